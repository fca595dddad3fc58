#' A confidence band for a Vietoris-Rips persistence diagram
#'
#' Estimates how far the diagram of the sample could be from the diagram of
#' the space the sample was drawn from, by the subsampling method of Fasy,
#' Lecci, Rinaldo, Wasserman, Balakrishnan and Singh (2014), with the
#' bottleneck distance between the diagrams as the statistic: `B` subsamples
#' of `subsample` points are drawn without replacement from `data`, the
#' Vietoris-Rips diagram of each is computed, and `width` is the
#' `level`-quantile of their bottleneck distances to `x`. A point of the
#' diagram within bottleneck distance `width` of the diagonal, that is with
#' `death - birth <= 2 * width`, cannot be told apart from noise at that
#' level; the points beyond are the features the data support.
#'
#' @section Subsample size:
#' The method needs subsamples small beside the sample, `b = o(n / log n)`
#' for the coverage guarantee. The default is
#' `b = ceiling(n / log(n))` (at most `n - 1`): 22 of 100 points, 145 of
#' 1000. Smaller subsamples give wider, more conservative bands.
#'
#' @section The diagrams of the subsamples:
#' Each subsample's diagram is computed like `x`: Vietoris-Rips, with the
#' `max_dimension` (at least `dimension`), `threshold`, `distance`, `p` and
#' coefficient `field` that `x` was computed with, on one thread. Arguments in `...` are passed
#' to [persistent_homology()] and take precedence, for instance
#' `threads = 2`. With a finite `threshold` the numbers of classes that never
#' die may differ between a subsample and `x`, making their distance `Inf`.
#'
#' @section Parallel runs and progress:
#' The subsamples run through [future.apply::future_lapply()] with
#' `future.seed = TRUE`: the plan set with `future::plan()` applies (for
#' instance `future::plan("multisession")`), and the result is the same for
#' every plan under the same [set.seed()]. Progress is reported through
#' progressr: it is silent unless handlers are on, for instance inside
#' `progressr::with_progress()` or after `progressr::handlers(global = TRUE)`.
#'
#' @param x The [`kvel_barcode`][kvel_barcode] of `data` by the Vietoris-Rips
#'   filtration (as [persistent_homology()] returns it).
#' @param data The points (a numeric matrix or data frame, one point per
#'   row), a `dist` object, or a distance matrix when `x` was computed from
#'   distances: the data `x` was computed from.
#' @param level The confidence level, a number strictly between 0 and 1.
#' @param B The number of subsamples, a whole number, at least 1. A `B`
#'   whose distances alone would pass [kvel_memory_limit()] is refused at
#'   once with a `kvel_memory_error`.
#' @param subsample The number of points of each subsample, a whole number
#'   between 2 and `n - 1`; `NULL` for the default (see Subsample size).
#' @param dimension The homology dimension of the band, a whole number, or
#'   `NULL` for the bottleneck distance over every dimension (the largest).
#' @param ... Passed to [persistent_homology()] for the subsamples' diagrams.
#' @param digits Significant digits of the numbers printed.
#' @return A `kvel_band`: a list with
#'   * `width`: the half-width `c` of the band, the `level`-quantile (the
#'     empirical one, [stats::quantile()] type 1) of `distances`;
#'   * `level`, `B`, `subsample` (the subsample size used) and `dimension`;
#'   * `distances`: the `B` bottleneck distances between the subsamples'
#'     diagrams and `x`;
#'   * `n_points`: the number of points of `data`;
#'   * `outside`: the number of intervals of `x` in `dimension` with
#'     `death - birth > 2 * width`.
#'
#'   `print()` shows the band and returns it invisibly.
#' @references
#' Fasy, B. T., Lecci, F., Rinaldo, A., Wasserman, L., Balakrishnan, S. and
#' Singh, A. (2014). Confidence sets for persistence diagrams. *The Annals
#' of Statistics* 42(6), 2301-2339.
#' @seealso [bottleneck_distance()]; [permutation_test()] to compare two
#'   groups of diagrams.
#' @examples
#' set.seed(3)
#' angle <- runif(400, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(800, sd = 0.05)
#' bars <- persistent_homology(circle)
#' band <- confidence_band(bars, circle, B = 30)
#' band
#' # the loop is outside the band, the short bars inside
#' loops <- bars[bars$dimension == 1, ]
#' loops$death - loops$birth > 2 * band$width
#' @export
confidence_band <- function(x, data, level = 0.95, B = 100, subsample = NULL,
                            dimension = 1, ...) {
  if (!inherits(x, "kvel_barcode")) {
    argument_error(sprintf("`x` must be a `kvel_barcode`, not %s.", describe_object(x)))
  }
  made_by <- attr(x, "method")
  if (!identical(made_by, "rips") || isTRUE(attr(x, "vertex_values"))) {
    what <- switch(if (is.character(made_by) && length(made_by) == 1L) made_by else "",
                   witness = "the witness filtration", graph = "the filtration of a graph",
                   dtm = "the DTM filtration", filtration = "a filtration of simplices",
                   cubical = "the cubical complex of an array",
                   rips = "the Vietoris-Rips filtration with vertex values",
                   "another filtration")
    argument_error(sprintf(paste0("`x` was computed by %s; the band is for ",
                              "Vietoris-Rips diagrams of points (`method = \"rips\"`)."), what))
  }
  ok <- is.numeric(level) && length(level) == 1L && !is.na(level) &&
    level > 0 && level < 1
  if (!ok) {
    argument_error(sprintf("`level` must be a single number strictly between 0 and 1, not %s.",
                       describe_value(level)))
  }
  B <- check_count(B, "B", minimum = 1)
  # A list element and a distance for each subsample.
  check_allocation(64 * as.double(B), "the distances of the `B` subsamples")
  if (!is.null(dimension)) dimension <- check_count(dimension, "dimension", minimum = 0)
  space <- band_data(data, x)
  n <- nrow(space$m)
  expected <- attr(x, "n_points")
  if (!is.null(expected) && !is.na(expected) && expected != n) {
    argument_error(sprintf("`data` has %d points, but `x` was computed from %d.", n, expected))
  }
  if (n < 3L) {
    input_error(sprintf("`data` needs at least 3 points to be subsampled, not %d.", n))
  }
  subsample <- if (is.null(subsample)) {
    default_subsample_size(n)
  } else {
    check_count(subsample, "subsample", minimum = 2)
  }
  if (subsample >= n) {
    argument_error(sprintf("`subsample` must be smaller than the number of points (%d), not %d.",
                       n, subsample))
  }
  settings <- subsample_settings(x, space$kind, dimension, list(...))
  m <- space$m
  is_distance <- space$kind == "distances"
  progress <- progressr::progressor(steps = B)
  one <- function(i) {
    chosen <- sample.int(n, subsample)
    part <- if (is_distance) m[chosen, chosen, drop = FALSE] else m[chosen, , drop = FALSE]
    bars <- do.call(persistent_homology, c(list(part), settings))
    progress()
    bottleneck_distance(x, bars, dimension = dimension)
  }
  distances <- future.apply::future_lapply(seq_len(B), one, future.seed = TRUE)
  distances <- as.double(unlist(distances))
  width <- stats::quantile(distances, probs = level, type = 1, names = FALSE)
  in_dimension <- if (is.null(dimension)) rep(TRUE, nrow(x)) else x$dimension == dimension
  new_kvel_band(width, level, B = B, subsample = subsample,
                dimension = dimension, distances = distances, n_points = n,
                outside = sum(in_dimension & x$death - x$birth > 2 * width))
}

#' A band around the diagonal, for plots
#'
#' `kvel_band()` makes the band that [plot()][plot.kvel_barcode()] and
#' [autoplot()][autoplot.kvel_barcode()] draw on a diagram or a barcode: the
#' strip of half-width `width` (c) around the diagonal, whose intervals with
#' `death - birth <= 2 * width` are drawn faded, named in the legend by its
#' confidence `level` ("95% confidence band"). [confidence_band()] estimates
#' a band from the data and returns it with the subsamples behind it;
#' `kvel_band()` is for a band known otherwise (an estimate made elsewhere, a
#' bound on the noise of the measurements).
#'
#' @param width The half-width c of the band, a single finite number, at
#'   least 0.
#' @param level The confidence level that names the band, a single number
#'   in (0, 1].
#' @return A `kvel_band`: a list with `width` and `level` (a band of
#'   [confidence_band()] has more), which `print()` shows.
#' @seealso [confidence_band()], [plot.kvel_barcode()].
#' @examples
#' bars <- persistent_homology(matrix(runif(60), ncol = 2))
#' band <- kvel_band(0.1, level = 0.9)
#' band
#' plot(bars, type = "diagram", band = band)
#' @export
kvel_band <- function(width, level = 0.95) {
  width <- check_number(width, "width", minimum = 0, finite = TRUE)
  if (!valid_band_level(level)) {
    argument_error(sprintf("`level` must be a single number in (0, 1], not %s.",
                           describe_value(level)))
  }
  new_kvel_band(width, as.double(level))
}

# A kvel_band of checked parts; confidence_band() adds what it found.
new_kvel_band <- function(width, level, ...) {
  structure(list(width = width, level = level, ...), class = "kvel_band")
}

valid_band_level <- function(level) {
  is.numeric(level) && !is.object(level) && length(level) == 1L && !is.na(level) &&
    level > 0 && level <= 1
}

# Whether `band` is a kvel_band that the plots can draw: one non-negative
# finite width and one level in (0, 1], whoever made it.
is_valid_band <- function(band) {
  width <- if (is.list(band)) band$width
  inherits(band, "kvel_band") &&
    is.numeric(width) && length(width) == 1L && !is.na(width) &&
    is.finite(width) && width >= 0 && valid_band_level(if (is.list(band)) band$level)
}

#' @rdname confidence_band
#' @export
print.kvel_band <- function(x, digits = 3, ...) {
  if (is.null(x$B)) {
    # A band of kvel_band(): its width and level only.
    cat(sprintf("<kvel_band> %s%% confidence band\n", format(100 * x$level)))
    cat(sprintf("half-width %s: intervals with death - birth <= %s are not told apart from noise\n",
                format(signif(x$width, digits)), format(signif(2 * x$width, digits))))
    return(invisible(x))
  }
  dimension <- if (is.null(x$dimension)) "every dimension" else sprintf("dimension %d", x$dimension)
  cat(sprintf("<kvel_band> %s%% confidence band of a Vietoris-Rips diagram, %s\n",
              format(100 * x$level), dimension))
  cat(sprintf("half-width %s: intervals with death - birth <= %s are not told apart from noise\n",
              format(signif(x$width, digits)), format(signif(2 * x$width, digits))))
  if (!is.null(x$outside)) {
    cat(sprintf("%d %s outside the band\n", x$outside,
                if (x$outside == 1L) "interval" else "intervals"))
  }
  finite <- x$distances[is.finite(x$distances)]
  spread <- if (length(finite)) {
    sprintf("; distances from %s to %s, median %s",
            format(signif(min(finite), digits)), format(signif(max(finite), digits)),
            format(signif(stats::median(x$distances), digits)))
  } else {
    ""
  }
  cat(sprintf("%d subsamples of %d of %d points%s\n", x$B, x$subsample,
              x$n_points, spread))
  invisible(x)
}

# The rule of the documentation: ceiling(n / log(n)), at most n - 1.
default_subsample_size <- function(n) {
  as.integer(max(2, min(n - 1, ceiling(n / log(n)))))
}

# The data as list(kind = "points" or "distances", m = a matrix).
band_data <- function(data, x) {
  if (inherits(data, "dist")) {
    return(list(kind = "distances", m = as.matrix(data)))
  }
  if (is.data.frame(data)) {
    numeric <- vapply(data, function(column) is.numeric(column) || is.logical(column),
                      logical(1))
    if (!all(numeric)) argument_error("Every column of `data` must be numeric.")
    data <- as.matrix(data)
  }
  if (!is.matrix(data) || !(is.numeric(data) || is.logical(data))) {
    argument_error(sprintf("`data` must be the points (a numeric matrix or data frame) or a `dist` object, not %s.",
                       describe_object(data)))
  }
  storage.mode(data) <- "double"
  kind <- if (identical(attr(x, "distance"), "precomputed")) "distances" else "points"
  if (kind == "distances" && nrow(data) != ncol(data)) {
    argument_error("`x` was computed from distances, so `data` must be a square distance matrix.")
  }
  list(kind = kind, m = data)
}

# The arguments of persistent_homology() for a subsample: those x was
# computed with, on one thread, overridden by the user's.
subsample_settings <- function(x, kind, dimension, extra) {
  if (length(extra) && (is.null(names(extra)) || any(!nzchar(names(extra))))) {
    argument_error("The arguments in `...` must be named.")
  }
  max_dimension <- attr(x, "max_dimension")
  if (is.null(max_dimension)) max_dimension <- if (nrow(x)) max(x$dimension) else 1L
  if (!is.null(dimension)) max_dimension <- max(max_dimension, dimension)
  settings <- list(max_dimension = max_dimension, threshold = barcode_threshold(x),
                   method = "rips", threads = 1L, field = barcode_field(x))
  if (kind == "points") {
    distance <- attr(x, "distance")
    if (is.character(distance) && distance %in% distance_names()) {
      settings$distance <- distance
      if (identical(distance, "minkowski") && is.numeric(attr(x, "p"))) settings$p <- attr(x, "p")
    }
  } else {
    settings$is_distance <- TRUE
  }
  settings[names(extra)] <- extra
  settings
}

#' A permutation test for two groups of persistence diagrams
#'
#' Tests whether two groups of persistence diagrams come from the same
#' distribution, by the permutation test of Robinson and Turner (2017): the
#' statistic is the joint loss of the grouping,
#' `sum over groups g of 1 / (n_g (n_g - 1)) * sum over pairs i < j in g of W(D_i, D_j)^order`,
#' with `W` the Wasserstein distance of order `order` (L-infinity ground
#' metric) in `dimension`; diagrams of well separated groups have a small
#' joint loss. The p-value is `(k + 1) / (B + 1)`, where `k` is the number of
#' `B` random relabellings (the group sizes kept) whose joint loss is at most
#' the observed one.
#'
#' The distances between all the diagrams are computed once (with the
#' default `relative_error` of [wasserstein_distance()]), the relabellings
#' drawn with R's random number generator: [set.seed()] makes the p-value
#' repeatable.
#'
#' @param group1,group2 Lists of at least two diagrams each:
#'   [`kvel_barcode`][kvel_barcode]s (or two-column matrices of births and
#'   deaths, see [wasserstein_distance()]). Barcodes computed with
#'   coefficients in different fields (`field`) are not compared: an error.
#' @param dimension The homology dimension compared, a whole number, or
#'   `NULL` for every dimension (see [wasserstein_distance()]).
#' @param order The order of the Wasserstein distance, a number, at least 1.
#' @param B The number of random relabellings, a whole number, at least 1;
#'   refused with a `kvel_memory_error` when its losses would pass
#'   [kvel_memory_limit()].
#' @section Classes that never die:
#' Where two diagrams have different numbers of classes that never die in a
#' dimension compared, their Wasserstein distance is infinite and the
#' statistic meaningless: those classes are then left out of every diagram,
#' with a warning, and the test compares the finite intervals. The classes
#' of a superlevel barcode that never die (death `-Inf`) count as such too:
#' superlevel barcodes are compared as the sublevel barcodes of the negated
#' arrays, and the two groups must hold diagrams of one direction (see
#' Superlevel barcodes in [bottleneck_distance()]).
#'
#' @section Large orders:
#' The losses are computed relative to the largest distance, so the p-value
#' is right at every order. Where the joint loss itself is beyond the range
#' of a double (below about `1e-308` or above `1e308`, as at order 1000),
#' `statistic` and `losses` are its `order`-th root instead, named
#' `"joint loss^(1/order)"`.
#'
#' @section Progress:
#' Progress through the relabellings is reported through progressr (see
#' [confidence_band()]); the loop can be interrupted.
#'
#' @return An object of class `htest`: `statistic` (the joint loss),
#'   `parameter` (`B`, `order` and `dimension`, `NA` for every dimension),
#'   `p.value`, `method`, `data.name`, and `losses`, the joint losses of the
#'   relabellings.
#' @references
#' Robinson, A. and Turner, K. (2017). Hypothesis testing for topological
#' data analysis. *Journal of Applied and Computational Topology* 1, 241-261.
#' @seealso [wasserstein_distance()], [confidence_band()].
#' @examples
#' set.seed(4)
#' circle <- function() {
#'   angle <- runif(30, 0, 2 * pi)
#'   persistent_homology(cbind(cos(angle), sin(angle)) + rnorm(60, sd = 0.1))
#' }
#' blob <- function() persistent_homology(matrix(rnorm(60, sd = 0.6), ncol = 2))
#' circles <- replicate(5, circle(), simplify = FALSE)
#' blobs <- replicate(5, blob(), simplify = FALSE)
#' permutation_test(circles, blobs, B = 200)
#' @export
permutation_test <- function(group1, group2, dimension = 1, order = 1, B = 1000) {
  data_name <- paste(paste(deparse(substitute(group1)), collapse = " "), "and", paste(deparse(substitute(group2)), collapse = " "))
  check_group(group1, "group1")
  check_group(group2, "group2")
  fields <- unique(unlist(lapply(c(group1, group2), function(d) attr(d, "field"))))
  if (length(fields) > 1L) {
    input_error(sprintf(
      "The diagrams were computed with coefficients in different fields (%s): compare diagrams of one field.",
      paste0("Z/", sort(fields), collapse = ", ")))
  }
  if (!is.null(dimension)) dimension <- check_count(dimension, "dimension", minimum = 0)
  order <- check_number(order, "order", minimum = 1, finite = TRUE)
  B <- check_count(B, "B", minimum = 1)
  check_allocation(8 * as.double(B), "the joint losses of the `B` relabellings")
  diagrams <- finite_when_unmatched(c(group1, group2), dimension)
  count <- length(diagrams)
  distances <- matrix(0, count, count)
  for (j in seq_len(count - 1L)) {
    for (i in seq.int(j + 1L, count)) {
      distances[i, j] <- distances[j, i] <-
        wasserstein_distance(diagrams[[i]], diagrams[[j]], dimension = dimension, order = order)
    }
  }
  # The powers relative to the largest distance: the same ordering of the
  # losses, with no overflow or underflow at any order.
  largest <- max(distances)
  if (!is.finite(largest)) {
    input_error(paste0("A distance between two diagrams is beyond the largest double (Inf): ",
                      "rescale the diagrams for the test."))
  }
  powers <- if (largest > 0) (distances / largest)^order else distances
  labels <- rep(c(1L, 2L), c(length(group1), length(group2)))
  joint_loss <- function(labels) {
    total <- 0
    for (g in 1:2) {
      members <- which(labels == g)
      size <- length(members)
      total <- total + sum(powers[members, members]) / (2 * size * (size - 1))
    }
    total
  }
  observed <- joint_loss(labels)
  losses <- double(B)
  progress <- progressr::progressor(steps = B)
  chunk <- 1000L
  for (start in seq.int(1L, B, by = chunk)) {
    end <- min(start + chunk - 1L, B)
    for (b in start:end) losses[b] <- joint_loss(sample(labels))
    progress(amount = end - start + 1L)
  }
  p_value <- (sum(losses <= observed) + 1) / (B + 1)
  # The joint loss itself, or its order-th root where the loss is beyond
  # the range of a double.
  scale <- largest^order
  statistic <- c("joint loss" = observed * scale)
  if (observed > 0 && (statistic == 0 || !is.finite(statistic))) {
    statistic <- c("joint loss^(1/order)" = observed^(1 / order) * largest)
    losses <- losses^(1 / order) * largest
  } else {
    losses <- losses * scale
  }
  structure(list(
    statistic = statistic,
    parameter = c(B = B, order = order,
                  dimension = if (is.null(dimension)) NA_real_ else dimension),
    p.value = p_value,
    method = "Permutation test of two groups of persistence diagrams (Wasserstein joint loss)",
    data.name = data_name,
    losses = losses
  ), class = "htest")
}

# The diagrams, without their classes that never die (and a warning) when
# their numbers differ between two diagrams in a dimension compared, which
# would make the distance infinite.
finite_when_unmatched <- function(diagrams, dimension) {
  inputs <- lapply(seq_along(diagrams), function(k) diagram_input(diagrams[[k]], "a diagram"))
  check_one_direction(inputs, sprintf("diagram %d of the two groups", seq_along(inputs)))
  kept <- function(input) {
    if (is.null(dimension) || input$kind == "matrix") rep(TRUE, nrow(input$points))
    else input$dimension == dimension
  }
  dims <- sort(unique(unlist(lapply(inputs, function(input) input$dimension[kept(input)]))))
  # The numbers of such classes in each dimension compared.
  counts <- vapply(inputs, function(input) {
    infinite <- kept(input) & input$points[, 2L] == Inf
    if (input$kind == "matrix") return(as.character(sum(infinite)))
    paste(tabulate(match(input$dimension[infinite], dims), nbins = length(dims)), collapse = " ")
  }, character(1))
  if (length(unique(counts)) <= 1L) return(diagrams)
  warning(warningCondition(paste0(
    "The diagrams have different numbers of classes that never die, which would make their ",
    "distances infinite: those classes are left out of every diagram."),
    class = "kvel_warning", call = NULL))
  lapply(inputs, function(input) {
    finite <- input$points[, 2L] != Inf
    if (input$kind == "matrix") return(input$points[finite, , drop = FALSE])
    data.frame(dimension = input$dimension[finite], birth = input$points[finite, 1L],
               death = input$points[finite, 2L])
  })
}

check_group <- function(group, name) {
  if (!is.list(group) || is.data.frame(group) || inherits(group, "kvel_barcode") ||
      inherits(group, "persistence")) {
    argument_error(sprintf("`%s` must be a list of diagrams, not %s.", name, describe_object(group)))
  }
  if (length(group) < 2L) {
    argument_error(sprintf("`%s` must hold at least two diagrams, not %d.", name, length(group)))
  }
  for (k in seq_along(group)) diagram_input(group[[k]], sprintf("%s[[%d]]", name, k))
  invisible(group)
}
