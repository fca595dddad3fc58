#' Kernels between persistence diagrams
#'
#' The matrix of a kernel between every two diagrams of a list, for kernel
#' methods such as support vector machines (`kernlab::ksvm(as.kernelMatrix(K),
#' y)`) or kernel principal components. Both kernels are positive
#' semi-definite.
#'
#' * `"sliced_wasserstein"`: the sliced Wasserstein kernel of Carrière,
#'   Cuturi and Oudot (2017), \eqn{k(x, y) = \exp(-SW(x, y) / (2
#'   h^2))}{k(x, y) = exp(-SW(x, y) / (2 h^2))}, `h = bandwidth`, with the
#'   sliced Wasserstein distance
#'   \deqn{SW(x, y) = \frac{1}{\pi} \int_{-\pi/2}^{\pi/2} W_1(\pi_\theta(x
#'   \cup \Delta_y), \pi_\theta(y \cup \Delta_x)) \, d\theta,}{SW(x, y) =
#'   1/pi integral over theta in [-pi/2, pi/2] of W1(proj_theta(x + Delta_y),
#'   proj_theta(y + Delta_x)),} where \eqn{\pi_\theta}{proj_theta} projects
#'   the points (birth, death) onto the line of direction
#'   \eqn{(\cos\theta, \sin\theta)}{(cos theta, sin theta)},
#'   \eqn{\Delta_y}{Delta_y} are the orthogonal projections of the points of
#'   `y` onto the diagonal, and \eqn{W_1}{W1} is the 1-Wasserstein distance
#'   on the line (the sum of the differences of the sorted values). With
#'   `directions = M` the integral is the mean over the `M` directions
#'   \eqn{\theta_k = -\pi/2 + k\pi/M}{theta_k = -pi/2 + k pi / M},
#'   \eqn{k = 0, \dots, M - 1}{k = 0, ..., M - 1}, the directions of
#'   GUDHI's `SlicedWassersteinKernel(num_directions = M)`; the kernel is
#'   positive semi-definite for every `M`. GUDHI writes the kernel
#'   \eqn{\exp(-SW / b)}{exp(-SW / b)}: its `bandwidth = b` is `bandwidth =
#'   sqrt(b / 2)` here. `directions = Inf`
#'   computes the integral exactly: the half circle is cut at each angle
#'   where the projections of two points meet, and on each arc between two
#'   cuts the sorted matching is fixed and the integral closed. That takes
#'   time cubic in the number of points of a pair: use it for diagrams of
#'   up to a few dozen points.
#' * `"persistence_scale_space"`: the persistence scale-space kernel of
#'   Reininghaus, Huber, Bauer and Kwitt (2015), in closed form,
#'   \deqn{k_\sigma(x, y) = \frac{1}{8\pi\sigma} \sum_{p \in x} \sum_{q \in y}
#'   \exp(-\|p - q\|^2 / (8\sigma)) - \exp(-\|p - \bar q\|^2 /
#'   (8\sigma)),}{k(x, y) = 1 / (8 pi s) sum over p in x, q in y of
#'   exp(-|p - q|^2 / (8 s)) - exp(-|p - q'|^2 / (8 s)),} `sigma = scale`,
#'   where \eqn{\bar q}{q'} is `q` mirrored across the diagonal (death,
#'   birth). GUDHI's `PersistenceScaleSpaceKernel(bandwidth = b)` is this
#'   kernel with \eqn{\sigma = b^2 / 4}{sigma = b^2 / 4} times the constant
#'   \eqn{\sqrt{2\pi} b}{sqrt(2 pi) b}.
#'
#' Both kernels are defined on diagrams of finite points: classes that never
#' die are left out, as are points on the diagonal (which add nothing). The
#' diagrams are read as by [diagram_distances()]: a `kvel_barcode_list` or a
#' list of barcodes, diagrams of other packages or two-column matrices, in
#' homology dimension `dimension`; superlevel barcodes are taken as the
#' sublevel barcodes of the negated arrays (both kernels are the same for
#' two negated diagrams), and a list that mixes superlevel and sublevel
#' diagrams is an error (see Superlevel barcodes in [bottleneck_distance()]).
#' The pairs are computed in the C++
#' library over `threads` threads; the values do not depend on their
#' number. Progress is reported through progressr, as by
#' [diagram_distances()].
#'
#' @section Names shared with other packages:
#' TDApplied exports a `diagram_kernel()` too, with other arguments: the
#' persistence Fisher kernel of two diagrams, `diagram_kernel(D1, D2, dim,
#' sigma, t)`, one value rather than a matrix. The package attached last
#' masks the other (R says so when it is attached): call
#' `kvel::diagram_kernel()` to be sure of this one.
#'
#' @inheritParams diagram_distances
#' @param barcodes A list of diagrams, as for [diagram_distances()].
#' @param kernel `"sliced_wasserstein"` or `"persistence_scale_space"`.
#' @param dimension The homology dimension of the diagrams compared (ignored
#'   for two-column matrices).
#' @param bandwidth The bandwidth `h` of the sliced Wasserstein kernel, a
#'   positive number.
#' @param directions The number of directions of the sliced Wasserstein
#'   distance, a positive whole number, or `Inf` for the exact integral.
#' @param scale The scale `sigma` of the persistence scale-space kernel, a
#'   positive number.
#' @param y `NULL`, or a second list of diagrams: the kernel matrix is then
#'   the one between `y` (rows) and `barcodes` (columns), entry `[i, j]`
#'   the kernel of `barcodes[[j]]` and `y[[i]]` in that order, as in
#'   Between two lists in [diagram_distances()]; pass it to kernlab's
#'   `predict()` through `kernlab::as.kernelMatrix()`.
#' @return A symmetric numeric matrix of `length(barcodes)` rows and columns,
#'   named by the names of `barcodes`, with the attribute `kernel`; with `y`,
#'   a matrix of `length(y)` rows and `length(barcodes)` columns.
#' @references
#' Carrière, M., Cuturi, M. and Oudot, S. (2017). Sliced Wasserstein kernel
#' for persistence diagrams. *Proceedings of the 34th International
#' Conference on Machine Learning*, PMLR 70, 664–673.
#'
#' Reininghaus, J., Huber, S., Bauer, U. and Kwitt, R. (2015). A stable
#' multi-scale kernel for topological machine learning. *Proceedings of the
#' IEEE Conference on Computer Vision and Pattern Recognition*, 4741–4748.
#' @seealso [diagram_distances()] for distance matrices.
#' @examples
#' set.seed(4)
#' clouds <- c(
#'   lapply(1:3, function(i) {
#'     a <- runif(25, 0, 2 * pi)
#'     cbind(cos(a), sin(a)) + rnorm(50, sd = 0.1)
#'   }),
#'   lapply(1:3, function(i) matrix(rnorm(50, sd = 0.6), ncol = 2))
#' )
#' bars <- persistent_homology(clouds)
#' K <- diagram_kernel(bars, bandwidth = 0.5)
#' round(K, 3)
#' eigen(K, only.values = TRUE)$values  # none below 0
#' diagram_kernel(bars, "persistence_scale_space", scale = 0.01)
#' @export
diagram_kernel <- function(barcodes, kernel = c("sliced_wasserstein", "persistence_scale_space"),
                           dimension = 1, ..., bandwidth = 1, directions = 10,
                           scale = 1, threads = NULL, y = NULL) {
  check_dots_empty(...)
  kernel <- match_choice(kernel, c("sliced_wasserstein", "persistence_scale_space"), "kernel")
  bandwidth <- check_positive(bandwidth, "bandwidth")
  scale <- check_positive(scale, "scale")
  ok <- is.numeric(directions) && !is.object(directions) && length(directions) == 1L &&
    !is.na(directions) && directions >= 1 &&
    (is.infinite(directions) || directions == trunc(directions))
  if (!ok) {
    argument_error(sprintf("`directions` must be a positive whole number or `Inf`, not %s.",
                       describe_value(directions)))
  }
  threads <- resolve_threads(threads, shares_cores = TRUE)
  inputs <- diagram_inputs(barcodes, "barcodes")
  dimension <- check_count(dimension, "dimension", minimum = 0)
  diagrams <- diagrams_by_dimension(inputs, dimension)[[1L]]
  arguments <- if (kernel == "sliced_wasserstein") {
    list(0L, if (is.infinite(directions)) 0 else as.double(directions), bandwidth)
  } else {
    list(1L, 0, scale)
  }
  if (!is.null(y)) {
    rows <- diagrams_by_dimension(cross_inputs(inputs, y, barcodes), dimension)[[1L]]
    entries <- length(rows) * length(diagrams)
    check_allocation(8 * 2 * entries, "the kernel matrix")
    progress <- progressr::progressor(steps = entries)
    values <- pair_values(diagrams, entries, threads, "kernel", arguments, progress, rows = rows)
    return(cross_matrix(values, y, barcodes, "kernel", kernel))
  }
  n <- length(diagrams)
  pairs <- n * (n + 1) / 2
  check_allocation(8 * (pairs + 2 * n * n), "the kernel matrix")
  progress <- progressr::progressor(steps = pairs)
  values <- pair_values(diagrams, pairs, threads, "kernel", arguments, progress)
  result <- matrix(0, n, n)
  result[lower.tri(result, diag = TRUE)] <- values
  result <- result + t(result)
  diag(result) <- diag(result) / 2
  if (!is.null(names(barcodes))) dimnames(result) <- list(names(barcodes), names(barcodes))
  attr(result, "kernel") <- kernel
  result
}
