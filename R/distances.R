#' Distances between persistence diagrams
#'
#' The bottleneck and Wasserstein distances between two persistence diagrams:
#' the cost of the best matching of their points, in which a point may also
#' be matched to the diagonal (the line `death = birth`).
#'
#' * `bottleneck_distance()` is the least, over all matchings, of the largest
#'   distance of the matching, with the L-infinity distance between points,
#'   `max(|birth - birth'|, |death - death'|)`, and `|death - birth| / 2` from
#'   a point to the diagonal. It is computed exactly.
#' * `wasserstein_distance()` is the least, over all matchings, of
#'   `(sum of d^order)^(1 / order)`, where `d` is the L`ground` distance
#'   between matched points and, for a point matched to the diagonal, its
#'   distance to the nearest point of the diagonal,
#'   `2^(1 / ground) |death - birth| / 2`.
#'
#' Points on the diagonal cost nothing. A death before its birth (a point
#' below the diagonal) is an error: such input is not a diagram, for
#' instance a data frame of points passed by mistake.
#'
#' @section Classes that never die:
#' Classes with `death = Inf` are matched among themselves: their births
#' sorted in each diagram, the i-th with the i-th, which is the best matching
#' for both distances. Each pair adds `|birth - birth'|` to the largest
#' distance (bottleneck) or `|birth - birth'|^order` to the sum (Wasserstein).
#' Two diagrams with different numbers of such classes are infinitely far
#' apart (`Inf`).
#'
#' @section Superlevel barcodes:
#' A barcode of superlevel sets (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`: births above deaths, `-Inf` for a class that never
#' dies) is the sublevel barcode of `-x`, negated. Two superlevel barcodes
#' are compared as the sublevel barcodes of the negated arrays (the
#' distances do not change when both diagrams are negated), and their
#' classes with death `-Inf` as the classes with death `Inf` above. A
#' superlevel barcode and a sublevel one (or a two-column matrix, which is a
#' sublevel diagram) are not compared: that is an error of class
#' `kvel_input_error`. TDA's diagrams of superlevel sets (the columns
#' `dimension`, `Death`, `Birth`, as [as_tda_diagram()] writes them) and
#' diagrams with dimensions whose deaths are at or below their births, one
#' of them `-Inf` ([as_phom()], `as.matrix()` of a superlevel barcode), are
#' superlevel too; a two-column matrix of deaths below births is an error.
#'
#' @section Inputs and dimensions:
#' `x` and `y` are each a [`kvel_barcode`][kvel_barcode] (or a data frame with
#' the columns `dimension`, `birth` and `death`, or a diagram of the TDA
#' package), or a two-column numeric matrix (or data frame) of births and
#' deaths.
#' * Barcodes are compared in homology dimension `dimension`: only their rows
#'   of that dimension count (a barcode without such rows is an empty
#'   diagram).
#' * A two-column matrix is a diagram of a single dimension and is taken
#'   whole; `dimension` is ignored for it. A barcode and a matrix can be
#'   compared, the barcode's rows of `dimension` against the matrix.
#' * `dimension = NULL` compares two barcodes in every dimension present in
#'   either: the bottleneck distance is the largest of the distances of the
#'   dimensions, and the Wasserstein distance the order-`order` combination
#'   `(sum over dimensions of W^order)^(1 / order)`, which is the
#'   Wasserstein distance of the matchings that keep dimensions apart. (Two
#'   matrices are compared whole; a barcode and a matrix need a dimension.)
#'
#' @section Methods and accuracy:
#' The bottleneck distance is exact: a binary search over the candidate
#' values (distances between points and to the diagonal), each tested with
#' a maximum matching by Hopcroft and Karp's algorithm whose neighbours are
#' found by a k-d tree (Kerber, Morozov and Nigmetov, 2017). It is one of
#' the candidate values, bit for bit.
#'
#' The Wasserstein distance is exact when `relative_error = 0`, by the
#' Hungarian method (shortest augmenting paths with dual potentials) on the
#' problem with the diagonal projections, its searches finding the points
#' through a k-d tree rather than scanning a cost matrix, and started from
#' the prices of an auction to 1%: memory linear in the number of points,
#' and about a second for two diagrams of 2000 points (its worst case
#' remains cubic). For `relative_error > 0`, diagrams of at most 100 points in all
#' still get the exact value, and larger ones an auction with
#' epsilon-scaling (Bertsekas; Kerber, Morozov and Nigmetov, 2017) that
#' stops once its dual lower bound proves the result within the bound: the
#' value returned `W` satisfies `W* <= W <= (1 + relative_error) W*`, where
#' `W*` is the exact distance (up to floating-point rounding). With
#' `dimension = NULL` the same bound holds for the combination.
#'
#' The Wasserstein distance is computed on the diagrams divided by a scale
#' near the distance (a power of two of the largest coordinate, then of the
#' largest distance to the diagonal or of the bottleneck distance), so
#' that no `d^order` overflows or underflows: every finite `order` and
#' `ground`, and coordinates up to the largest double, give the right
#' value. Large orders tend to the bottleneck distance.
#'
#' @param x,y The two diagrams: `kvel_barcode`s or two-column matrices of
#'   births and deaths (see Inputs and dimensions). For
#'   `diagram_distances()`, `y` is `NULL` or a second list of diagrams (new
#'   ones, in any layout `barcodes` takes): the result is then the matrix
#'   between `y` and `barcodes` (see Between two lists).
#' @param dimension The homology dimension compared, a whole number; `NULL`
#'   for every dimension. Ignored for two-column matrices.
#' @param order The order `q` of the Wasserstein distance, a number, at
#'   least 1.
#' @param ground The `p` of the L`p` distance between points: `Inf` (the
#'   default, as for the bottleneck distance), 1, 2, or any number at least 1.
#' @param relative_error The relative error allowed, a number, 0 or more: 0
#'   for the exact distance.
#' @return A single number, `Inf` when the numbers of classes that never
#'   die differ.
#' @references
#' Kerber, M., Morozov, D. and Nigmetov, A. (2017). Geometry helps to compare
#' persistence diagrams. *ACM Journal of Experimental Algorithmics* 22.
#'
#' Bertsekas, D. P. (1988). The auction algorithm: a distributed relaxation
#' method for the assignment problem. *Annals of Operations Research* 14.
#' @seealso [confidence_band()] and [permutation_test()], built on these
#'   distances.
#' @examples
#' set.seed(1)
#' angle <- runif(40, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(80, sd = 0.05)
#' blob <- matrix(rnorm(80, sd = 0.5), ncol = 2)
#' a <- persistent_homology(circle)
#' b <- persistent_homology(blob)
#' bottleneck_distance(a, b)                  # dimension 1
#' bottleneck_distance(a, b, dimension = 0)
#' bottleneck_distance(a, b, dimension = NULL) # the largest over dimensions
#' wasserstein_distance(a, b)                 # order 1, L-infinity
#' wasserstein_distance(a, b, order = 2, ground = 2, relative_error = 0)
#'
#' # two-column matrices of births and deaths
#' bottleneck_distance(cbind(c(0, 1), c(2, 1.5)), cbind(0.1, 2))
#' wasserstein_distance(cbind(0, 1), cbind(0, Inf))  # Inf
#' @name diagram_distances
NULL

#' @rdname diagram_distances
#' @export
bottleneck_distance <- function(x, y, dimension = 1) {
  pair <- diagram_pair(x, y, dimension)
  if (length(pair$x) == 0L) return(0)
  distances <- vapply(seq_along(pair$x), function(k) {
    native_distance(.Call(kvel_bottleneck_internal, pair$x[[k]], pair$y[[k]]))
  }, double(1))
  max(distances)
}

#' @rdname diagram_distances
#' @export
wasserstein_distance <- function(x, y, dimension = 1, order = 1,
                                 ground = Inf, relative_error = 0.01) {
  order <- check_number(order, "order", minimum = 1, finite = TRUE)
  ground <- check_number(ground, "ground", minimum = 1, finite = FALSE)
  relative_error <- check_number(relative_error, "relative_error",
                                 minimum = 0, finite = TRUE)
  pair <- diagram_pair(x, y, dimension)
  if (length(pair$x) == 0L) return(0)
  distances <- vapply(seq_along(pair$x), function(k) {
    native_distance(.Call(kvel_wasserstein_internal, pair$x[[k]], pair$y[[k]],
                          order, ground, relative_error))[1L]
  }, double(1))
  if (length(distances) == 1L) return(distances)
  # The largest factored out, so that no power overflows or underflows.
  largest <- max(distances)
  if (largest == 0 || is.infinite(largest)) return(largest)
  largest * sum((distances / largest)^order)^(1 / order)
}

# --- diagrams ---------------------------------------------------------------

# The two inputs as lists of two-column (birth, death) matrices, one pair
# per dimension compared.
diagram_pair <- function(x, y, dimension) {
  a <- diagram_input(x, "x")
  b <- diagram_input(y, "y")
  check_one_direction(list(a, b), c("`x`", "`y`"))
  if (!is.null(dimension)) {
    dimension <- check_count(dimension, "dimension", minimum = 0)
  } else if (a$kind != b$kind) {
    argument_error(paste0("`dimension = NULL` compares two barcodes in every dimension; ",
                      "a two-column matrix is a diagram of one dimension, so give `dimension`."))
  }
  if (a$kind == "matrix" && b$kind == "matrix") {
    return(list(x = list(a$points), y = list(b$points)))
  }
  dims <- if (is.null(dimension)) {
    sort(unique(c(a$dimension, b$dimension)))
  } else {
    dimension
  }
  list(x = lapply(dims, function(d) diagram_rows(a, d)),
       y = lapply(dims, function(d) diagram_rows(b, d)))
}

# diagram_rows() and diagram_input(), the one reading of every layout of a
# diagram, are in diagram_input.R.

# A distance from the library (`call`, evaluated here); its errors come
# classed by the binding, interrupts pass unchanged.
native_distance <- function(call) {
  library_errors(call)
}
