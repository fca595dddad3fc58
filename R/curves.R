#' Betti, Euler characteristic and normalised life curves
#'
#' Step functions of the filtration value `t` read off a diagram, for
#' fixed-length vectors of topological features (one value per grid point):
#'
#' * `betti_curve()`: the Betti number \eqn{\beta(t)}, the number of
#'   intervals \eqn{[b, d)} of `dimension` with \eqn{b \le t < d}{b <= t < d};
#'   classes that never die count from their birth on.
#' * `euler_characteristic_curve()`: \eqn{\chi(t) = \sum_k (-1)^k
#'   \beta_k(t)}{chi(t) = sum over k of (-1)^k beta_k(t)} over the dimensions
#'   `0, ..., max_dimension` of the barcode (by default every dimension it
#'   has); this is the Euler characteristic of the complex at `t` when every
#'   dimension of the complex was computed.
#' * `normalised_life_curve()`: \eqn{sl(t) = \sum_{b \le t < d} (d - b) / L}{
#'   sl(t) = sum over b <= t < d of (d - b) / L}, with \eqn{L}{L} the sum of
#'   the lengths \eqn{d - b}{d - b} of the intervals of `dimension` (Chung
#'   and Lawson 2022); 0 when \eqn{L = 0}{L = 0}. Classes that never die are
#'   cut at `infinite_death`, as in [persistence_landscape()].
#'
#' Each curve is computed exactly, as a step function, by one sweep over the
#' sorted births and deaths; it is then evaluated at the `grid` points, or
#' averaged over the cells between consecutive grid points with `average =
#' TRUE` (its integral over the cell divided by the cell's length, also
#' exact). Intervals of length 0 add nothing.
#'
#' @section Superlevel barcodes:
#' A barcode of superlevel sets (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`: births above deaths, `-Inf` for a class that never
#' dies) is the sublevel barcode of `-x`, and its curves are reported on its
#' own value axis, that of `x`: an interval of birth `b` and death `d` is
#' alive for the values `t` with \eqn{d < t \le b}{d < t <= b} (where the
#' superlevel set \eqn{x \ge t}{x >= t} has it), and a class that never dies
#' for every `t` up to its birth. Each curve at `t` is the curve of the
#' barcode of `-x` at `-t`; the means over the cells of `grid` are those of
#' the negated cells. The exact step function (`grid = NULL`) is given in
#' increasing breakpoints with the attribute `superlevel = TRUE`, each value
#' holding from the breakpoint before it (excluded) up to its own (included)
#' and 0 above the last. `infinite_death` is a value on the same axis, below
#' the births (by default the threshold when it is finite, else the least
#' finite value of the barcode).
#'
#' @section TDAvec's conventions:
#' TDAvec's `computeBettiCurve()`, `computeEulerCharacteristic()` and
#' `computeNormalizedLife()` average over the cells between grid points by
#' default (`evaluate = "intervals"`), as these functions do with `average =
#' TRUE`, and evaluate at the grid points with `evaluate = "points"`, as
#' these do by default; the values agree in both cases on diagrams of
#' finite deaths, with the half-open intervals \eqn{[b, d)}. TDAvec takes
#' the intervals' deaths as given: an infinite death counts the interval
#' from its birth on in the Betti and Euler characteristic curves, as here,
#' and makes its normalised life curve infinite or undefined, where here it
#' is cut at `infinite_death`.
#'
#' @param x A diagram: a [`kvel_barcode`][kvel_barcode], a diagram of TDA,
#'   ripserr, TDAstats or phutil, or a two-column matrix of births and deaths
#'   (taken whole, whatever `dimension` says). `euler_characteristic_curve()`
#'   needs the dimensions of the rows, so not a two-column matrix.
#' @param dimension The homology dimension whose intervals are used.
#' @param grid `NULL` for the exact step function, or a numeric vector of
#'   filtration values at which to evaluate it (increasing, for `average =
#'   TRUE`).
#' @param average `FALSE` for the values at the grid points, `TRUE` for the
#'   means over the `length(grid) - 1` cells between them.
#' @param max_dimension The highest dimension in the alternating sum; `NULL`
#'   for the highest computed (the attribute `max_dimension` of a barcode,
#'   `maxdimension` of a TDA diagram), else the highest in `x`.
#' @param infinite_death The finite death given to classes that never die;
#'   `NULL` for the default of [persistence_landscape()].
#' @return A `kvel_curve`: a numeric vector of the values, with the
#'   attributes `grid` (the grid points, or the breakpoints of the step
#'   function when `grid` is `NULL`: the value at a breakpoint holds until the
#'   next one, and is 0 before the first), `steps` (a two-column matrix `x`,
#'   `y` of the exact step function), `curve`, `dimension` and `average`. It
#'   has `print()`, `plot()` and [autoplot()][autoplot.kvel_curve()] methods;
#'   `as.vector()` drops the attributes.
#' @references
#' Chung, Y.-M. and Lawson, A. (2022). Persistence curves: a canonical
#' framework for summarizing persistence diagrams. *Advances in
#' Computational Mathematics* 48, 6.
#' @seealso [persistence_entropy()], [persistence_landscape()],
#'   [persistence_image()].
#' @examples
#' set.seed(5)
#' angle <- runif(40, 0, 2 * pi)
#' bars <- persistent_homology(cbind(cos(angle), sin(angle)) + rnorm(80, sd = 0.1))
#' grid <- seq(0, 1.5, length.out = 51)
#' b1 <- betti_curve(bars, dimension = 1, grid = grid)
#' plot(b1)
#' euler_characteristic_curve(bars, grid = c(0, 0.1, 0.5, 1))
#' normalised_life_curve(bars, dimension = 0, grid = grid, average = TRUE)
#' # the exact step function
#' attr(betti_curve(bars, dimension = 1), "steps")
#'
#' # superlevel sets, on the value axis of the heights
#' up <- persistent_homology(volcano, method = "cubical", superlevel = TRUE)
#' betti_curve(up, dimension = 0, grid = c(100, 150, 170, 190))
#' @export
betti_curve <- function(x, dimension = 1, grid = NULL, average = FALSE) {
  check_flag(average, "average")
  grid <- curve_grid(grid, average)
  bars <- selected_bars(x, dimension)
  steps <- step_function(bars$birth, bars$death, rep(1, length(bars$birth)))
  new_curve(steps, grid, average, "Betti curve", bars$dimension, bars$superlevel)
}

#' @rdname betti_curve
#' @export
euler_characteristic_curve <- function(x, grid = NULL, average = FALSE,
                                       max_dimension = NULL) {
  check_flag(average, "average")
  grid <- curve_grid(grid, average)
  input <- diagram_input(x, "x")
  if (input$kind == "matrix") {
    argument_error(paste0("`x` is a two-column matrix, a diagram of one dimension; ",
                      "the Euler characteristic curve needs the dimension of each interval (a barcode)."))
  }
  if (is.null(max_dimension)) {
    # kvel's attribute, or TDA's
    max_dimension <- attr(x, "max_dimension")
    if (is.null(max_dimension)) max_dimension <- attr(x, "maxdimension")
    if (!is.numeric(max_dimension) || length(max_dimension) != 1L || is.na(max_dimension)) {
      max_dimension <- if (length(input$dimension)) max(input$dimension) else 0L
    }
  }
  max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  kept <- input$dimension <= max_dimension
  steps <- step_function(input$points[kept, 1L], input$points[kept, 2L],
                         (-1)^input$dimension[kept])
  new_curve(steps, grid, average, "Euler characteristic curve", NA_integer_,
            input$superlevel)
}

#' @rdname betti_curve
#' @export
normalised_life_curve <- function(x, dimension = 1, grid = NULL,
                                  average = FALSE, infinite_death = NULL) {
  check_flag(average, "average")
  grid <- curve_grid(grid, average)
  bars <- finite_bars(x, dimension, infinite_death)
  life <- bars$death - bars$birth
  total <- sum(life)
  weight <- if (total > 0) life / total else life * 0
  steps <- step_function(bars$birth, bars$death, weight)
  new_curve(steps, grid, average, "normalised life curve", bars$dimension,
            bars$superlevel)
}

#' Persistence entropy
#'
#' The persistent entropy of the intervals of a diagram (Chintakunta,
#' Gentimis, Gonzalez-Diaz, Jimenez and Krim 2015; Atienza, Gonzalez-Diaz
#' and Soriano-Trigueros 2020): with \eqn{l_i = d_i - b_i}{l_i = d_i - b_i}
#' the lengths of the intervals, \eqn{L = \sum l_i}{L = sum l_i} and
#' \eqn{p_i = l_i / L}{p_i = l_i / L},
#' \deqn{E = -\sum_i p_i \log p_i,}{E = -sum_i p_i log(p_i),}
#' one number per dimension. With `grid`, the entropy summary function of
#' one dimension, \eqn{S(t) = -\sum_{b_i \le t < d_i} p_i \log p_i}{S(t) =
#' -sum over b_i <= t < d_i of p_i log(p_i)}, a step function computed
#' exactly as the curves of [betti_curve()] are, at the grid points or
#' averaged over the cells between them.
#'
#' Classes that never die are cut at `infinite_death` (by default as in
#' [persistence_landscape()]); intervals of length 0 add nothing. The
#' entropy of a superlevel barcode is that of the sublevel barcode of `-x`
#' (the lengths are the same); its summary function lives on the value axis
#' of `x`, as the curves of [betti_curve()] do (see Superlevel barcodes
#' there). The
#' logarithm is natural by default (as in GUDHI's `Entropy`); TDAvec's
#' `computePersistentEntropy()` is the summary function with `base = 2`
#' (and its default `evaluate = "intervals"` is `average = TRUE` here).
#'
#' @inheritParams betti_curve
#' @param dimension The homology dimensions: `NULL` for every dimension of a
#'   barcode (a two-column matrix is one diagram, whatever `dimension`
#'   says). The summary function (`grid` given) needs a single dimension.
#' @param base The base of the logarithm, a number above 1.
#' @return Without `grid`, a numeric vector of the entropies, named `"H0"`,
#'   `"H1"`, ... by dimension (a single unnamed number for a two-column
#'   matrix); 0 for a dimension without intervals of positive length. With
#'   `grid`, a [`kvel_curve`][betti_curve()].
#' @references
#' Chintakunta, H., Gentimis, T., Gonzalez-Diaz, R., Jimenez, M.-J. and Krim,
#' H. (2015). An entropy-based persistence barcode. *Pattern Recognition*
#' 48(2), 391–401.
#'
#' Atienza, N., Gonzalez-Diaz, R. and Soriano-Trigueros, M. (2020). On the
#' stability of persistent entropy and new summary functions for
#' topological data analysis. *Pattern Recognition* 107, 107509.
#' @examples
#' set.seed(5)
#' angle <- runif(40, 0, 2 * pi)
#' bars <- persistent_homology(cbind(cos(angle), sin(angle)) + rnorm(80, sd = 0.1))
#' persistence_entropy(bars)
#' persistence_entropy(bars, dimension = 1, base = 2)
#' plot(persistence_entropy(bars, dimension = 0, grid = seq(0, 0.5, length.out = 101)))
#' @export
persistence_entropy <- function(x, dimension = NULL, grid = NULL,
                                average = FALSE, infinite_death = NULL,
                                base = exp(1)) {
  check_flag(average, "average")
  ok <- is.numeric(base) && !is.object(base) && length(base) == 1L &&
    !is.na(base) && is.finite(base) && base > 1
  if (!ok) {
    argument_error(sprintf("`base` must be a single finite number above 1, not %s.",
                       describe_value(base)))
  }
  input <- diagram_input(x, "x")
  if (!is.null(grid)) {
    if (is.null(dimension) && input$kind == "barcode") {
      argument_error("The entropy summary function (`grid`) is of one dimension: give `dimension`.")
    }
    grid <- curve_grid(grid, average)
    bars <- finite_bars(x, if (is.null(dimension)) 0L else dimension, infinite_death)
    weight <- entropy_terms(bars$death - bars$birth, base)
    steps <- step_function(bars$birth, bars$death, weight)
    return(new_curve(steps, grid, average, "entropy summary function", bars$dimension,
                     bars$superlevel))
  }
  if (input$kind == "matrix") {
    bars <- finite_bars(x, 0L, infinite_death)
    return(sum(entropy_terms(bars$death - bars$birth, base)))
  }
  dims <- if (is.null(dimension)) sort(unique(input$dimension)) else {
    vapply(dimension, check_count, integer(1), name = "dimension", minimum = 0)
  }
  values <- vapply(dims, function(d) {
    bars <- finite_bars(x, d, infinite_death)
    sum(entropy_terms(bars$death - bars$birth, base))
  }, double(1))
  names(values) <- paste0("H", dims)
  values
}

# -p log(p) / log(base) of each interval, p its share of the total length;
# 0 for the intervals of length 0.
entropy_terms <- function(life, base) {
  total <- sum(life)
  terms <- double(length(life))
  if (!(total > 0)) return(terms)
  positive <- life > 0
  p <- life[positive] / total
  terms[positive] <- -p * log(p) / log(base)
  terms
}

# --- the step functions ------------------------------------------------------

# The step function t -> sum of weight[i] over the intervals with
# start[i] <= t < end[i], by a sweep: list(x = the breakpoints, increasing,
# y = the value from each to the next; 0 before the first). Ends may be
# Inf; intervals of length 0 add nothing. Where no interval is open the
# value is 0 exactly.
step_function <- function(start, end, weight) {
  used <- end > start
  start <- start[used]
  end <- end[used]
  weight <- weight[used]
  closing <- is.finite(end)
  at <- c(start, end[closing])
  change <- c(weight, -weight[closing])
  open <- c(rep(1L, length(start)), rep(-1L, sum(closing)))
  if (!length(at)) return(list(x = double(0), y = double(0)))
  # rowsum() sums the changes at each breakpoint, in increasing order of
  # the breakpoints (of `group`, the breakpoints' ranks: its row names
  # would print them with 15 digits).
  x <- sort(unique(at))
  group <- match(at, x)
  change <- rowsum(change, group, reorder = TRUE)
  open <- rowsum(open, group, reorder = TRUE)
  y <- cumsum(as.vector(change))
  y[cumsum(as.vector(open)) == 0L] <- 0
  list(x = x, y = y)
}

# The step function at the points t.
step_values <- function(steps, t) {
  index <- findInterval(t, steps$x)
  c(0, steps$y)[index + 1L]
}

# Its means over the cells between consecutive points of `grid`
# (increasing): differences of its integral from the first breakpoint.
step_means <- function(steps, grid) {
  x <- steps$x
  y <- steps$y
  if (!length(x)) return(double(length(grid) - 1L))
  widths <- diff(x)
  cumulative <- c(0, cumsum(y[-length(y)] * widths))
  integral <- function(t) {
    index <- findInterval(t, x)
    value <- double(length(t))
    inside <- index > 0L
    value[inside] <- cumulative[index[inside]] + y[index[inside]] * (t[inside] - x[index[inside]])
    value
  }
  diff(integral(grid)) / diff(grid)
}

curve_grid <- function(grid, average) {
  if (is.null(grid)) {
    if (average) argument_error("`average = TRUE` averages over the cells of a grid: give `grid`.")
    return(NULL)
  }
  grid <- check_grid(grid)
  check_allocation(8 * 6 * as.double(length(grid)), "the curve's values on the grid")
  if (average) {
    if (length(grid) < 2L || any(diff(grid) <= 0)) {
      argument_error("With `average = TRUE`, `grid` must be increasing, with at least two points.")
    }
  }
  grid
}

# The curve of the step function `steps` of a diagram's bars. The bars of a
# superlevel barcode are negated (diagram_input()): its curve is that of
# the negated bars at the negated points, -t for each value t of the grid,
# and its steps are mirrored back, each value holding from the breakpoint
# before it (excluded) up to its own (included), 0 above the last: an
# interval is alive on (death, birth].
new_curve <- function(steps, grid, average, curve, dimension, superlevel = FALSE) {
  values <- if (is.null(grid)) {
    steps$y
  } else if (average) {
    if (superlevel) rev(step_means(steps, rev(-grid))) else step_means(steps, grid)
  } else {
    step_values(steps, value_axis(grid, superlevel))
  }
  if (superlevel) {
    steps <- list(x = rev(-steps$x), y = rev(steps$y))
    if (is.null(grid)) values <- steps$y
  }
  result <- structure(values, grid = if (is.null(grid)) steps$x else grid,
                      steps = cbind(x = steps$x, y = steps$y), curve = curve,
                      dimension = dimension, average = average, class = "kvel_curve")
  if (superlevel) attr(result, "superlevel") <- TRUE
  result
}

# --- kvel_curve methods --------------------------------------------------------

#' @rdname betti_curve
#' @param digits Significant digits of the numbers printed.
#' @param ... Unused (`print()`), or passed to [plot.default()] (`plot()`).
#' @export
print.kvel_curve <- function(x, digits = 3, ...) {
  dimension <- attr(x, "dimension")
  where <- if (is.na(dimension)) "" else sprintf(" of dimension %d", dimension)
  grid <- attr(x, "grid")
  what <- if (isTRUE(attr(x, "average"))) {
    sprintf("means over %d cells", length(x))
  } else {
    sprintf("%d values", length(x))
  }
  cat(sprintf("<kvel_curve> %s%s, %s on [%s, %s]\n", attr(x, "curve"), where, what,
              format(signif(if (length(grid)) min(grid) else NA, digits)),
              format(signif(if (length(grid)) max(grid) else NA, digits))))
  print(signif(as.vector(x), digits))
  invisible(x)
}

#' @rdname betti_curve
#' @param main,xlab,ylab Titles, as in [graphics::plot()].
#' @param col The colour of the curve.
#' @export
plot.kvel_curve <- function(x, main = NULL, xlab = "filtration value",
                            ylab = NULL, col = "black", ...) {
  frame <- curve_frame(x)
  if (is.null(main)) main <- curve_title(x)
  if (is.null(ylab)) ylab <- attr(x, "curve")
  graphics::plot(frame$steps$x, frame$steps$y, type = c(linear = "l", hv = "s", vh = "S")[[frame$shape]], col = col,
                 main = main, xlab = xlab, ylab = ylab, ...)
  if (nrow(frame$points)) {
    graphics::points(frame$points$x, frame$points$y, pch = 19, cex = 0.5, col = col)
  }
  invisible(x)
}

#' ggplot2 picture of a curve
#'
#' An `autoplot()` method for [ggplot2::autoplot()], available when ggplot2
#' is installed: the exact step function of a `kvel_curve` (the piecewise
#' linear function of a [persistence_silhouette()]) over the range of its
#' grid, with its values at the grid points (or its means over the cells)
#' as points. `plot()` draws the same with base graphics. The axis of the
#' filtration values runs over the grid and the breakpoints, from 0 when
#' they start at 0 or closer to it than a quarter of their spread. The steps
#' of a superlevel barcode's curve, each holding up to its breakpoint, are
#' drawn so: the rise or fall first, then the step.
#'
#' @param object A `kvel_curve`, from [betti_curve()] and its kin.
#' @param ... Not used.
#' @return A ggplot object.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   angle <- seq(0, 2 * pi, length.out = 25)[-1]
#'   bars <- persistent_homology(cbind(cos(angle), 2 * sin(angle)))
#'   ggplot2::autoplot(betti_curve(bars, dimension = 0, grid = seq(0, 2, 0.1)))
#' }
#' @method autoplot kvel_curve
#' @exportS3Method ggplot2::autoplot kvel_curve
autoplot.kvel_curve <- function(object, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    kvel_abort("autoplot() needs the ggplot2 package.")
  }
  x <- y <- NULL # columns, for R CMD check
  frame <- curve_frame(object)
  plot <- ggplot2::ggplot(frame$steps, ggplot2::aes(x = x, y = y)) +
    (if (frame$shape == "linear") ggplot2::geom_line() else ggplot2::geom_step(direction = frame$shape)) +
    ggplot2::labs(title = curve_title(object), x = "filtration value",
                  y = attr(object, "curve"))
  if (nrow(frame$points)) {
    plot <- plot + ggplot2::geom_point(data = frame$points, size = 1)
  }
  plot
}

curve_title <- function(x) {
  dimension <- attr(x, "dimension")
  title <- attr(x, "curve")
  title <- paste0(toupper(substr(title, 1L, 1L)), substring(title, 2L))
  if (is.na(dimension)) title else sprintf("%s, dimension %d", title, dimension)
}

# The curve over the range of the grid and its breakpoints: the exact step
# function (0 before the first breakpoint, or above the last one of a
# superlevel barcode), or the piecewise linear one of a silhouette (its
# `knots`); and the points of the values.
curve_frame <- function(x) {
  knots <- attr(x, "knots")
  linear <- !is.null(knots)
  steps <- if (linear) knots else attr(x, "steps")
  grid <- attr(x, "grid")
  # The axis of the filtration values runs over the grid and the
  # breakpoints, from 0 when they start near it (value_span()).
  span <- value_span(c(grid, steps[, 1L]))
  from <- span[1L]
  to <- span[2L]
  if (to <= from) to <- from + 1
  inside <- steps[, 1L] > from & steps[, 1L] < to
  # The steps of a superlevel barcode's curve hold from the breakpoint
  # before (excluded) up to their own (included), 0 above the last: drawn
  # up (down) first, then across.
  shape <- if (linear) "linear" else if (isTRUE(attr(x, "superlevel"))) "vh" else "hv"
  value_at <- switch(shape,
    linear = function(t) {
      if (nrow(steps)) stats::approx(steps[, 1L], steps[, 2L], t, yleft = 0, yright = 0)$y else 0 * t
    },
    vh = function(t) c(steps[, 2L], 0)[findInterval(t, steps[, 1L], left.open = TRUE) + 1L],
    hv = function(t) step_values(list(x = steps[, 1L], y = steps[, 2L]), t)
  )
  drawn <- data.frame(x = c(from, steps[inside, 1L], to),
                      y = c(value_at(from), steps[inside, 2L], value_at(to)))
  points <- if (isTRUE(attr(x, "average"))) {
    data.frame(x = (grid[-1L] + grid[-length(grid)]) / 2, y = as.vector(x))
  } else if (identical(unname(grid), unname(steps[, 1L]))) {
    data.frame(x = double(0), y = double(0))
  } else {
    data.frame(x = grid, y = as.vector(x))
  }
  list(steps = drawn, points = points, shape = shape)
}
