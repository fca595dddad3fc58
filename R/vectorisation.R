#' Persistence landscapes
#'
#' The persistence landscape (Bubenik 2015) of the intervals of one
#' dimension: the sequence of functions \eqn{\lambda_k}, where
#' \eqn{\lambda_k(t)} is the `k`-th largest of the tent values
#' \eqn{\max(0, \min(t - b_j, d_j - t))} of the intervals \eqn{[b_j, d_j)}
#' (0 where fewer than `k` of them are positive). Each \eqn{\lambda_k} is
#' piecewise linear with slopes -1, 0 and 1, and is computed exactly by a
#' sweep in the manner of Bubenik and Dłotko (2017): one sort of the
#' intervals, then one pass per level over the intervals left by the level
#' before, so that thousands of intervals take milliseconds.
#'
#' **Classes that never die** are cut at `infinite_death`: by default the
#' threshold of the computation when it is finite, else the largest finite
#' birth or death value of the whole barcode (of the matrix, for a matrix),
#' the value [as_tda_diagram()] writes for them. A class born at or after the
#' cut adds nothing. Intervals of length 0 add nothing either.
#'
#' **Superlevel barcodes** (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`, births above deaths) are reported on their own value
#' axis, that of `x`: the tent of an interval of birth `b` and death `d`
#' rises over `[d, b]`, which is the landscape of the sublevel barcode of
#' `-x` at `-t`. A class that never dies (death `-Inf`) is cut at
#' `infinite_death`, a value below the births: by default the threshold when
#' it is finite, else the least finite value of the barcode; a class born at
#' or below the cut adds nothing.
#'
#' @param x A [`kvel_barcode`][kvel_barcode] (or a diagram of TDA, ripserr,
#'   TDAstats or phutil: see [as_phom()]), or a numeric matrix of two
#'   columns, births and deaths (`Inf` for a class that never dies), whose
#'   rows are taken whatever `dimension` says.
#' @param dimension The homology dimension whose intervals are used.
#' @param k The levels wanted: distinct positive whole numbers.
#' @param grid `NULL` for the exact functions, or a numeric vector of
#'   filtration values at which to evaluate them.
#' @param infinite_death The finite death given to classes that never die
#'   (see Details); `NULL` for the default.
#' @return Without `grid`, a `kvel_landscape`: a list with one element per
#'   level in `k`, named `"k1"`, `"k2"`, ..., each a two-column matrix
#'   (`x`, `y`) of the breakpoints of \eqn{\lambda_k} in increasing `x`; the
#'   function is linear between them and 0 outside (no rows: the zero
#'   function). Its attributes are `k`, `dimension` (`NA` for a matrix),
#'   `infinite_death` and `intervals` (the number of intervals used). It has
#'   `print()`, `plot()`, [autoplot()][autoplot.kvel_landscape()] and
#'   `as.data.frame()` (columns `k`, `x`, `y`) methods.
#'
#'   With `grid`, a numeric matrix of `length(grid)` rows and `length(k)`
#'   columns (named `"k1"`, ...): the values \eqn{\lambda_k(t)} at the grid
#'   points, ready for a model or a mean over samples.
#' @references
#' Bubenik, P. (2015). Statistical topological data analysis using
#' persistence landscapes. *Journal of Machine Learning Research* 16, 77–102.
#'
#' Bubenik, P. and Dłotko, P. (2017). A persistence landscapes toolbox for
#' topological statistics. *Journal of Symbolic Computation* 78, 91–114.
#' @seealso [persistence_silhouette()], [persistence_image()].
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 25)[-1]
#' bars <- persistent_homology(cbind(cos(angle), 2 * sin(angle)))
#' landscape <- persistence_landscape(bars, dimension = 0, k = 1:3)
#' landscape
#' landscape$k1
#' plot(landscape)
#'
#' # values on a grid: one column per level
#' grid <- seq(0, 1.5, by = 0.25)
#' persistence_landscape(bars, dimension = 0, k = 1:2, grid = grid)
#'
#' # a matrix of births and deaths
#' persistence_landscape(cbind(c(0, 1, 2), c(4, 3, 6)), k = 1:2)
#' @export
persistence_landscape <- function(x, dimension = 1, k = 1:5, grid = NULL,
                                  infinite_death = NULL) {
  k <- check_levels(k)
  if (!is.null(grid)) grid <- check_grid(grid)
  bars <- finite_bars(x, dimension, infinite_death)
  if (!is.null(grid)) {
    # The values of every level asked for at every grid value, computed
    # and then copied into the result.
    check_allocation(16 * as.double(length(grid)) * length(k), "the landscape's values on the grid")
    values <- .Call(kvel_landscape_grid_internal, bars$birth, bars$death, k,
                    value_axis(grid, bars$superlevel))
    colnames(values) <- paste0("k", k)
    return(values)
  }
  # A function (a matrix with its names) for each level asked for.
  check_allocation(640 * as.double(length(k)), "the landscape's levels `k`")
  levels <- .Call(kvel_landscape_internal, bars$birth, bars$death,
                  max(k))
  functions <- lapply(k, function(level) {
    m <- if (level <= length(levels)) levels[[level]] else matrix(0, 0, 2)
    # Back on the value axis of a superlevel barcode, still in increasing x.
    if (bars$superlevel) m <- cbind(-m[rev(seq_len(nrow(m))), 1L], m[rev(seq_len(nrow(m))), 2L])
    colnames(m) <- c("x", "y")
    m
  })
  names(functions) <- paste0("k", k)
  structure(functions, k = k, dimension = bars$dimension,
            infinite_death = bars$infinite_death,
            intervals = length(bars$birth), class = "kvel_landscape")
}

#' Persistence silhouettes
#'
#' The power-weighted silhouette (Chazal, Fasy, Lecci, Rinaldo and Wasserman
#' 2014) of the intervals \eqn{[b_j, d_j)} of one dimension:
#' \deqn{\phi(t) = \sum_j w_j \Lambda_j(t) / \sum_j w_j,}{phi(t) = sum_j w_j
#' Lambda_j(t) / sum_j w_j,} with the tents \eqn{\Lambda_j(t) = \max(0,
#' \min(t - b_j, d_j - t))} and the weights \eqn{w_j = (d_j - b_j)^p}, `p =
#' power`. A small power gives the short intervals a say; a large one leaves
#' the picture to the longest.
#'
#' Classes that never die are cut at `infinite_death` as in
#' [persistence_landscape()], and a superlevel barcode is reported on its own
#' value axis as there. Intervals of length 0 have no tent but count in
#' the denominator (each with weight 1 when `power` is 0). The silhouette is 0
#' everywhere when the weights sum to 0 (no intervals, or only intervals of
#' length 0 and a positive power).
#'
#' The silhouette is piecewise linear, with its breakpoints among the births,
#' deaths and midpoints of the intervals: its values there (the default
#' `grid`) give the whole function, 0 outside them.
#'
#' @inheritParams persistence_landscape
#' @param power The power \eqn{p \ge 0} of the weights.
#' @param grid `NULL` for the values at the silhouette's breakpoints (the
#'   exact function), or a numeric vector of filtration values at which to
#'   evaluate it.
#' @return A `kvel_curve` (see [betti_curve()]): a numeric vector of the
#'   silhouette's values at the `grid` points, with the attributes `grid`,
#'   `knots` (a two-column matrix `x`, `y` of the breakpoints of the exact
#'   function, linear between them and 0 outside), `curve`
#'   (`"silhouette"`), `dimension`, `power` and `average` (`FALSE`). It has
#'   `print()`, `plot()` and [autoplot()][autoplot.kvel_curve()] methods;
#'   `as.vector()` gives the values alone.
#' @references
#' Chazal, F., Fasy, B. T., Lecci, F., Rinaldo, A. and Wasserman, L. (2014).
#' Stochastic convergence of persistence landscapes and silhouettes.
#' *Proceedings of the thirtieth annual Symposium on Computational Geometry*,
#' 474–483.
#' @seealso [persistence_landscape()], [persistence_image()].
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 25)[-1]
#' bars <- persistent_homology(cbind(cos(angle), 2 * sin(angle)))
#' silhouette <- persistence_silhouette(bars, dimension = 0)
#' silhouette
#' plot(silhouette)
#' grid <- seq(0, 2, length.out = 101)
#' flat <- persistence_silhouette(bars, dimension = 0, power = 0, grid = grid)
#' steep <- persistence_silhouette(bars, dimension = 0, power = 2, grid = grid)
#' matplot(grid, cbind(as.vector(flat), as.vector(steep)), type = "l", lty = 1,
#'         ylab = "silhouette")
#' @export
persistence_silhouette <- function(x, dimension = 1, power = 1, grid = NULL,
                                   infinite_death = NULL) {
  ok <- is.numeric(power) && length(power) == 1L && !is.na(power) &&
    is.finite(power) && power >= 0
  if (!ok) {
    argument_error(sprintf("`power` must be a single non-negative finite number, not %s.",
                       describe_value(power)))
  }
  if (!is.null(grid)) grid <- check_grid(grid)
  bars <- finite_bars(x, dimension, infinite_death)
  # The breakpoints: the ends and midpoints of the tents (on the axis of
  # the intervals, which is the negated value axis of a superlevel barcode).
  tents <- bars$death > bars$birth
  knots <- sort(unique(c(bars$birth[tents], bars$death[tents],
                         bars$birth[tents] / 2 + bars$death[tents] / 2)))
  # The grid's copy, its order, its sorted values, the sums and the result,
  # for the grid and for the breakpoints.
  check_allocation(40 * (as.double(length(grid)) + length(knots)),
                   "the silhouette's values on the grid")
  silhouette_at <- function(t) {
    tryCatch(
      .Call(kvel_silhouette_internal, bars$birth, bars$death, as.double(power), t),
      # Values past the range of a double; any other error keeps its class.
      kvel_input_error = function(e) input_error(paste0(
        "The silhouette cannot be computed: ", conditionMessage(e),
        " (a smaller `power` or rescaled values help)."))
    )
  }
  at_knots <- silhouette_at(knots)
  # The breakpoints on the value axis, in increasing order.
  if (bars$superlevel) {
    knots <- -rev(knots)
    at_knots <- rev(at_knots)
  }
  values <- if (is.null(grid)) at_knots else silhouette_at(value_axis(grid, bars$superlevel))
  structure(values, grid = if (is.null(grid)) knots else grid,
            knots = cbind(x = knots, y = at_knots), curve = "silhouette",
            dimension = bars$dimension, power = as.double(power), average = FALSE,
            class = "kvel_curve")
}

#' Persistence images
#'
#' The persistence image (Adams et al. 2017) of the intervals of one
#' dimension. Each interval \eqn{[b, d)} becomes the point \eqn{(b, d - b)}
#' in birth-persistence coordinates and spreads as a Gaussian of standard
#' deviation `bandwidth` in both coordinates, scaled by its weight; the image
#' holds the integral of the sum of these surfaces over each pixel, computed
#' exactly (as products of differences of [stats::pnorm()]).
#'
#' Classes that never die have no finite persistence and are left out.
#'
#' An interval of a superlevel barcode (`persistent_homology(x, method =
#' "cubical", superlevel = TRUE)`), born at `b` above its death `d`, is the
#' point \eqn{(b, b - d)}: the birth axis is the value axis of `x`, and the
#' persistence is the length of the interval, as in the sublevel barcode of
#' `-x`. `weight` gets these births and persistences, and `limits` is on
#' these axes.
#'
#' **Defaults.** The weight is linear in the persistence, `p / max(p)` over
#' the intervals used, so that it vanishes on the diagonal and the longest
#' interval weighs 1. The bandwidth is 1/20 of the larger of the range of the
#' births and the largest persistence. The image covers the births from 3
#' bandwidths below the first to 3 above the last, and the persistence from 0
#' to 3 bandwidths above the largest. The bandwidth is 1 when that range and
#' persistence are both 0; without any interval the image covers
#' \eqn{[0, 1]^2} and is 0.
#'
#' @inheritParams persistence_landscape
#' @param resolution The number of pixels along the birth axis and along the
#'   persistence axis (one number for both).
#' @param bandwidth The standard deviation of the Gaussians, a positive
#'   number; `NULL` for the default.
#' @param weight `NULL` for the default, or a function giving the weights:
#'   called with the persistence values when it takes one argument, with the
#'   births and the persistence values (in that order) when it takes more.
#'   It must return one finite non-negative number per interval, and should
#'   vanish at persistence 0.
#' @param limits `NULL`, or `c(birth_min, birth_max, persistence_min,
#'   persistence_max)`: the region of the image.
#' @return A numeric matrix of `resolution[2]` rows and `resolution[1]`
#'   columns: column `j` is the `j`-th birth interval from the left and row
#'   `i` the `i`-th persistence interval **from the bottom** (row 1 holds the
#'   smallest persistence). Its attributes `birth` and `persistence` hold the
#'   pixel boundaries along each axis (lengths `resolution + 1`), and
#'   `bandwidth` the bandwidth used. To draw it the usual way up:
#'   `image(attr(m, "birth"), attr(m, "persistence"), t(m))`.
#' @references
#' Adams, H., Emerson, T., Kirby, M., Neville, R., Peterson, C., Shipman, P.,
#' Chepushtanova, S., Hanson, E., Motta, F. and Ziegelmeier, L. (2017).
#' Persistence images: a stable vector representation of persistent
#' homology. *Journal of Machine Learning Research* 18(8), 1–35.
#' @seealso [persistence_landscape()], [persistence_silhouette()].
#' @examples
#' set.seed(3)
#' angle <- runif(40, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(80, sd = 0.1)
#' bars <- persistent_homology(circle)
#' img <- persistence_image(bars, dimension = 1, resolution = c(10, 10))
#' image(attr(img, "birth"), attr(img, "persistence"), t(img),
#'       xlab = "birth", ylab = "persistence")
#'
#' # a quadratic weight, a given bandwidth and region, one vector per diagram
#' v <- as.vector(persistence_image(bars, dimension = 0, weight = function(p) p^2,
#'                                  bandwidth = 0.05, limits = c(-0.1, 0.1, 0, 1)))
#' @export
persistence_image <- function(x, dimension = 1, resolution = c(20, 20),
                              bandwidth = NULL, weight = NULL, limits = NULL) {
  resolution <- check_resolution(resolution)
  # Checked only: the barcode's attribute keeps the value as given.
  if (!is.null(bandwidth)) check_positive(bandwidth, "bandwidth")
  if (!is.null(weight) && !is.function(weight)) {
    argument_error(sprintf("`weight` must be NULL or a function, not %s.",
                       describe_object(weight)))
  }
  if (!is.null(limits)) limits <- check_limits(limits)
  bars <- selected_bars(x, dimension)
  finite <- is.finite(bars$death)
  birth <- bars$birth[finite]
  persistence <- bars$death[finite] - birth
  # The birth axis is the barcode's own value axis.
  if (bars$superlevel) birth <- -birth

  largest <- if (length(persistence)) max(persistence) else 0
  spread <- if (length(birth)) max(diff(range(birth)), largest) else 0
  if (is.null(bandwidth)) bandwidth <- if (spread > 0) spread / 20 else 1
  if (is.null(limits)) {
    limits <- if (length(birth)) {
      c(min(birth) - 3 * bandwidth, max(birth) + 3 * bandwidth, 0,
        largest + 3 * bandwidth)
    } else {
      c(0, 1, 0, 1)
    }
  }
  if (!all(is.finite(c(limits, bandwidth, persistence)))) {
    input_error(paste0("The image cannot be placed on pixels: the births or persistences of `x` are too large ",
                      "for finite pixel limits; give `limits` and `bandwidth`, or rescale `x`."))
  }
  # The image, the product of each block and their sum; two blocks of
  # pixel masses.
  check_allocation(3 * 8 * prod(as.double(resolution)) + 2 * 8 * 4e6, "the pixels of the image")
  w <- image_weights(weight, birth, persistence, largest)

  birth_breaks <- seq(limits[1L], limits[2L], length.out = resolution[1L] + 1L)
  persistence_breaks <- seq(limits[3L], limits[4L],
                            length.out = resolution[2L] + 1L)
  img <- matrix(0, resolution[2L], resolution[1L])
  used <- which(w > 0)
  # Blocks of intervals keep the pixel-by-interval matrices small.
  block <- max(1L, floor(4e6 / (sum(resolution) + 2)))
  starts <- if (length(used)) seq(1L, length(used), by = block) else integer(0)
  for (start in starts) {
    j <- used[start:min(start + block - 1L, length(used))]
    across <- pixel_masses(birth_breaks, birth[j], bandwidth)
    up <- pixel_masses(persistence_breaks, persistence[j], bandwidth)
    img <- img + up %*% (t(across) * w[j])
  }
  attr(img, "birth") <- birth_breaks
  attr(img, "persistence") <- persistence_breaks
  attr(img, "bandwidth") <- bandwidth
  img
}

# --- the intervals of one dimension ----------------------------------------

# The births and deaths of the intervals of `dimension` in a barcode or any
# diagram diagram_input() reads (all rows of a two-column matrix), checked;
# deaths may be Inf.
selected_bars <- function(x, dimension) {
  input <- diagram_input(x, "x")
  if (input$kind == "barcode") {
    dimension <- check_count(dimension, "dimension", minimum = 0)
  } else {
    dimension <- NA_integer_
  }
  rows <- diagram_rows(input, dimension)
  all_values <- as.vector(input$points)
  finite_values <- all_values[is.finite(all_values)]
  largest <- if (length(finite_values)) max(finite_values) else 0
  threshold <- input$threshold
  list(birth = rows[, 1L], death = rows[, 2L], dimension = dimension,
       default_cut = if (is.finite(threshold)) threshold else largest,
       superlevel = input$superlevel)
}

# The points `t` of a barcode's value axis where its bars are read: the
# bars of a superlevel barcode are negated, and so are its points.
value_axis <- function(t, superlevel) if (superlevel) -t else t

# The same with the deaths that never happen cut at `infinite_death`, for
# the landscapes and silhouettes; a class born after the cut gets length 0.
finite_bars <- function(x, dimension, infinite_death) {
  bars <- selected_bars(x, dimension)
  if (is.null(infinite_death)) {
    infinite_death <- bars$default_cut
  } else {
    ok <- is.numeric(infinite_death) && length(infinite_death) == 1L &&
      !is.na(infinite_death) && is.finite(infinite_death)
    if (!ok) {
      argument_error(sprintf("`infinite_death` must be a single finite number, not %s.",
                         describe_value(infinite_death)))
    }
    infinite_death <- as.double(infinite_death)
    # Given on the barcode's own value axis; the bars of a superlevel
    # barcode are negated.
    if (bars$superlevel) infinite_death <- -infinite_death
  }
  infinite <- is.infinite(bars$death)
  bars$death[infinite] <- pmax(bars$birth[infinite], infinite_death)
  bars$infinite_death <- if (bars$superlevel) -infinite_death else infinite_death
  bars
}

describe_shape <- function(x) {
  if (is.matrix(x)) {
    return(sprintf("a %s matrix with %d columns", typeof(x), ncol(x)))
  }
  describe_object(x)
}

# --- argument checks -------------------------------------------------------

check_levels <- function(k) {
  # The checks below make a few copies of `k`.
  if (is.numeric(k)) check_allocation(32 * as.double(length(k)), "the checks of the levels `k`")
  ok <- is.numeric(k) && !is.object(k) && length(k) >= 1L && !anyNA(k) &&
    all(is.finite(k)) && all(k == trunc(k)) && all(k >= 1) &&
    all(k <= .Machine$integer.max - 1)
  if (!ok) {
    argument_error(sprintf("`k` must be a vector of positive whole numbers, not %s.",
                       describe_value(k)))
  }
  if (anyDuplicated(k)) {
    argument_error(sprintf("`k` must not repeat a level; %s appears twice.",
                       format(k[anyDuplicated(k)])))
  }
  as.integer(k)
}

check_grid <- function(grid) {
  start <- "`grid` must be a numeric vector of finite values"
  if (!is.numeric(grid) || is.object(grid)) {
    argument_error(sprintf("%s, not %s.", start, describe_object(grid)))
  }
  # The checks below and the copy make a few vectors of its length.
  check_allocation(16 * as.double(length(grid)), "the checks of `grid`")
  if (!is.null(dim(grid))) {
    argument_error(sprintf("%s, not an array of dimensions %s.", start,
                       paste(dim(grid), collapse = " x ")))
  }
  bad <- which(!is.finite(grid))
  if (length(bad)) {
    argument_error(sprintf("%s; element %d is %s%s.", start, bad[1L], format(grid[bad[1L]]),
                       if (length(bad) > 1L) sprintf(" (and %d more are not finite)", length(bad) - 1L) else ""))
  }
  as.double(grid)
}

check_resolution <- function(resolution) {
  ok <- is.numeric(resolution) && length(resolution) %in% 1:2 &&
    !anyNA(resolution) && all(is.finite(resolution)) &&
    all(resolution == trunc(resolution)) && all(resolution >= 1) &&
    all(resolution <= 1e5)
  if (!ok) {
    argument_error(sprintf(
      "`resolution` must be one or two whole numbers of pixels between 1 and 100000, not %s.",
      describe_value(resolution)))
  }
  rep_len(as.integer(resolution), 2L)
}

check_limits <- function(limits) {
  ok <- is.numeric(limits) && length(limits) == 4L && !anyNA(limits) &&
    all(is.finite(limits))
  if (!ok || limits[1L] >= limits[2L] || limits[3L] >= limits[4L]) {
    argument_error(sprintf(paste0(
      "`limits` must be c(birth_min, birth_max, persistence_min, persistence_max), ",
      "four finite numbers with each minimum below its maximum, not %s."),
      if (ok) paste(format(limits), collapse = ", ") else describe_value(limits)))
  }
  as.double(limits)
}

image_weights <- function(weight, birth, persistence, largest) {
  if (is.null(weight)) {
    return(if (largest > 0) persistence / largest else persistence * 0)
  }
  two <- length(formals(args(weight))) >= 2L
  w <- if (two) weight(birth, persistence) else weight(persistence)
  ok <- is.numeric(w) && length(w) == length(persistence) && !anyNA(w) &&
    all(is.finite(w)) && all(w >= 0)
  if (!ok) {
    input_error(sprintf(
      "`weight` must return one finite non-negative number per interval (%d), not %s.",
      length(persistence), describe_value(w)))
  }
  as.double(w)
}

# The Gaussian mass (mean `centres`, sd `bandwidth`) of each interval
# between consecutive `breaks`: a (length(breaks) - 1) x length(centres)
# matrix. One pnorm() per break and centre, of the tail beyond the break on
# the far side of the mean; the mass between two breaks on the same side is
# a difference of such tails, which keeps its precision far from the mean.
pixel_masses <- function(breaks, centres, bandwidth) {
  z <- outer(breaks, centres, "-") / bandwidth
  tail <- stats::pnorm(-abs(z))
  n <- length(breaks)
  # Along each column the breaks pass the mean once: pixels below it (the
  # tails are the distribution function there), at most one across it, and
  # pixels above it (the tails are the upper tails).
  side <- sign(z[-n, , drop = FALSE] + z[-1L, , drop = FALSE])
  mass <- (tail[-n, , drop = FALSE] - tail[-1L, , drop = FALSE]) * side
  below <- z < 0
  across <- which(below[-n, , drop = FALSE] & !below[-1L, , drop = FALSE])
  mass[across] <- 1 - tail[-n, , drop = FALSE][across] -
    tail[-1L, , drop = FALSE][across]
  mass
}

# --- kvel_landscape methods ------------------------------------------------

#' @rdname persistence_landscape
#' @param digits Significant digits of the numbers printed.
#' @param ... Unused.
#' @export
print.kvel_landscape <- function(x, digits = 3, ...) {
  dimension <- attr(x, "dimension")
  where <- if (is.na(dimension)) "" else sprintf(" of dimension %d", dimension)
  cat(sprintf("<kvel_landscape> %d %s, %d %s%s; infinite deaths cut at %s\n",
              length(x), if (length(x) == 1L) "level" else "levels",
              attr(x, "intervals"),
              if (identical(attr(x, "intervals"), 1L)) "interval" else "intervals",
              where, format(signif(attr(x, "infinite_death"), digits))))
  shown <- data.frame(
    k = attr(x, "k"),
    breakpoints = vapply(x, nrow, integer(1)),
    from = vapply(x, function(m) if (nrow(m)) m[1L, 1L] else NA_real_, 0),
    to = vapply(x, function(m) if (nrow(m)) m[nrow(m), 1L] else NA_real_, 0),
    maximum = vapply(x, function(m) if (nrow(m)) max(m[, 2L]) else 0, 0)
  )
  shown[c("from", "to", "maximum")] <- lapply(shown[c("from", "to", "maximum")],
                                              signif, digits = digits)
  cat("\n")
  print(shown, row.names = FALSE)
  invisible(x)
}

#' @rdname persistence_landscape
#' @param row.names,optional As in [as.data.frame()].
#' @export
as.data.frame.kvel_landscape <- function(x, row.names = NULL, optional = FALSE,
                                         ...) {
  k <- attr(x, "k")
  rows <- vapply(x, nrow, integer(1))
  result <- data.frame(
    k = rep(k, rows),
    x = unlist(lapply(x, function(m) m[, 1L]), use.names = FALSE),
    y = unlist(lapply(x, function(m) m[, 2L]), use.names = FALSE)
  )
  if (!is.null(row.names)) row.names(result) <- row.names
  result
}
