#' Feature vectors of barcodes
#'
#' Fixed-length vectors of numbers read off the intervals of one dimension
#' of a barcode, one row per barcode, for a model or a classifier:
#'
#' * `tropical_coordinates()`: the seven tropical coordinates of Kališnik
#'   (2019), of the lengths \eqn{l_i = d_i - b_i}{l_i = d_i - b_i}: the
#'   largest sum of one, two, three and four lengths (`F1` to `F4`), the sum
#'   of all (`F5`), \eqn{\sum_i \min(r l_i, b_i)}{sum_i min(r l_i, b_i)}
#'   (`F6`) and \eqn{\sum_j (\max_i m_i - m_j)}{sum_j (max_i m_i - m_j)}
#'   with \eqn{m_i = \min(r l_i, b_i) + l_i}{m_i = min(r l_i, b_i) + l_i}
#'   (`F7`).
#' * `template_functions()`: tent template functions (Perea, Munch and
#'   Khasawneh 2023) in the birth-persistence plane. The tent of the centre
#'   \eqn{(b, p)} is \eqn{\max(0, 1 - \max(|b_i - b|, |p_i - p|) / \delta)}{
#'   max(0, 1 - max(|b_i - b|, |p_i - p|) / delta)} at the interval of birth
#'   \eqn{b_i} and persistence \eqn{p_i = d_i - b_i}; the feature of a centre
#'   is the sum of its tents. The centres are \eqn{(\delta i, \delta j +
#'   \epsilon)}{(delta i, delta j + epsilon)}, `i = 0, ..., resolution`,
#'   `j = 1, ..., resolution`; the column `b<i>p<j>` holds the centre `(i,
#'   j)`, with `j` running fastest. With `persistence_only`, the tents of the
#'   persistence alone, \eqn{\max(0, 1 - |p_i - p| / \delta)}{max(0, 1 - |p_i
#'   - p| / delta)}, at \eqn{p = \delta j + \epsilon}{p = delta j + epsilon}
#'   (columns `p<j>`).
#' * `complex_polynomial()`: the first `coefficients` coefficients
#'   \eqn{a_1, a_2, \ldots}{a_1, a_2, ...} of \eqn{\prod_i (z - X(b_i, d_i))
#'   = z^N + a_1 z^{N-1} + \cdots + a_N}{prod_i (z - X(b_i, d_i)) = z^N + a_1
#'   z^(N-1) + ... + a_N} (Ferri and Landi 1999; Di Fabio and Ferri 2015),
#'   with \eqn{\alpha = \sqrt{x^2 + y^2}}{alpha = sqrt(x^2 + y^2)} and the
#'   maps `type = "R"`: \eqn{R(x, y) = x + iy}; `"S"`: \eqn{S(x, y) = (y - x)
#'   (x + iy) / (\alpha \sqrt 2)}{S(x, y) = (y - x) (x + iy) / (alpha sqrt
#'   2)}, 0 at the origin; `"T"`: \eqn{T(x, y) = (y - x) ((\cos\alpha -
#'   \sin\alpha) + i (\cos\alpha + \sin\alpha)) / 2}{T(x, y) = (y - x) ((cos
#'   alpha - sin alpha) + i (cos alpha + sin alpha)) / 2}. The columns
#'   `re1`, `re2`, ... hold the real parts, then `im1`, `im2`, ... the
#'   imaginary parts. A barcode of fewer than `coefficients` intervals has
#'   the coefficients beyond its degree 0.
#' * `algebraic_functions()`: the four functions of Adcock, Carlsson and
#'   Carlsson (2016), with \eqn{d_{max}}{d_max} the largest death: \eqn{f_1
#'   = \sum b_i (d_i - b_i)}{f1 = sum b_i (d_i - b_i)}, \eqn{f_2 = \sum
#'   (d_{max} - d_i)(d_i - b_i)}{f2 = sum (d_max - d_i)(d_i - b_i)},
#'   \eqn{f_3 = \sum b_i^2 (d_i - b_i)^4}{f3 = sum b_i^2 (d_i - b_i)^4},
#'   \eqn{f_4 = \sum (d_{max} - d_i)^2 (d_i - b_i)^4}{f4 = sum (d_max -
#'   d_i)^2 (d_i - b_i)^4}.
#' * `persistence_blocks()`: the vectorised persistence block of Chan,
#'   Islambekov, Luchinsky and Sanders (2022). The interval of birth
#'   \eqn{b} and persistence \eqn{p} covers the square \eqn{[b - \tau p, b +
#'   \tau p] \times [p - \tau p, p + \tau p]}{[b - tau p, b + tau p] x [p -
#'   tau p, p + tau p]}; with \eqn{f} the number of squares over a point,
#'   the feature of each cell of the grids is \eqn{\int f(x, y) (x + y)\,dx\,
#'   dy}{the integral of f(x, y) (x + y)} over the cell divided by its area,
#'   computed exactly; the column `b<k>p<j>` is the cell `k` of
#'   `birth_grid` and `j` of `persistence_grid`, `k` running fastest. With
#'   `persistence_only`, the segments \eqn{[p - \tau p, p + \tau p]}{[p - tau
#'   p, p + tau p]} and \eqn{\int f(y) y\,dy}{the integral of f(y) y} over
#'   each cell of `persistence_grid` divided by its length (columns `p<j>`).
#' * `barcode_statistics()`: the mean, standard deviation (divisor
#'   \eqn{n - 1}{n - 1}; 0 for one interval), median, interquartile range,
#'   range and the quantiles 0.1, 0.25, 0.75 and 0.9 ([stats::quantile()]
#'   of `type = 5`) of the births, the deaths, the midpoints \eqn{(b + d) /
#'   2}{(b + d) / 2} and the lifespans, then the number of intervals
#'   (`total_bars`) and the entropy of the lifespans in bits
#'   (`entropy`: \eqn{-\sum_i (l_i / L) \log_2(l_i / L)}{-sum_i (l_i / L)
#'   log2(l_i / L)}, \eqn{L = \sum_i l_i}{L = sum_i l_i}; 0 when `L` is 0,
#'   and an interval of length 0 adds 0).
#'
#' A barcode without intervals in `dimension` gives a row of zeros.
#'
#' **Classes that never die** are cut at `infinite_death`, as in
#' [persistence_landscape()]: by default the threshold of the computation
#' when it is finite, else the largest finite birth or death value of the
#' barcode, the value [as_tda_diagram()] writes for them; a class born at
#' or after the cut gets length 0. Intervals of length 0 count as intervals
#' (in `total_bars`, and in the polynomials, where they are roots).
#'
#' **Superlevel barcodes** (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`, births above deaths). The functions of points of the
#' birth-persistence plane, `template_functions()` and
#' `persistence_blocks()`, place the interval of birth `b` and death `d` at
#' \eqn{(b, b - d)}{(b, b - d)} as [persistence_image()] does: the birth
#' axis is the value axis of `x`. `barcode_statistics()` gives the births,
#' deaths and midpoints on that axis too, and the lifespans \eqn{b - d}. The
#' tropical coordinates, the polynomials and the algebraic functions, whose
#' definitions take births at or below deaths, are those of the sublevel
#' barcode of `-x` (births \eqn{-b}, deaths \eqn{-d}), as
#' [persistence_entropy()] takes them. `infinite_death` is a value on the
#' barcode's own axis, below the births. The barcodes of a list are all of
#' one direction.
#'
#' **Many barcodes.** `x` may be a [`kvel_barcode_list`][kvel_barcode_list]
#' or a plain list of any diagrams these functions take; the rows are
#' computed in the C++ library, split over `threads` threads, and do not
#' depend on the number of threads. The rows are named by the names of the
#' list.
#'
#' @section TDAvec's conventions:
#' These are TDAvec's `computeTropicalCoordinates()`,
#' `computeTemplateFunction()`, `computeComplexPolynomial()`,
#' `computeAlgebraicFunctions()`, `computePersistenceBlock()` and
#' `computeStats()` (version 0.1.41), with which they agree to rounding on
#' diagrams of finite deaths, as the tests check, except where noted here.
#'
#' * TDAvec leaves classes of infinite death out; here they are cut at
#'   `infinite_death` (on a diagram of TDA, whose deaths are already cut at
#'   the largest scale, the two agree). TDAvec's `total_bars` counts them
#'   even so.
#' * Tropical coordinates of fewer than four intervals: TDAvec's `F2` to
#'   `F4` are then not defined (they read memory outside the lengths); here a
#'   barcode is padded with intervals of length 0, as in Kališnik (2019), so
#'   that `F2` to `F4` are the sum of all the lengths.
#' * TDAvec's `computeTemplateFunction()` and `computePersistenceBlock()`
#'   switch to the functions of the persistence alone when `homDim` is 0 and
#'   all births are equal, which changes the length of the vector from one
#'   diagram to the next. Here `persistence_only = NULL` (the default) makes
#'   that choice once for the whole list: the functions of the persistence
#'   alone when `dimension` is 0 and, in every barcode, all births are equal
#'   (as in the dimension 0 of a Rips barcode); `TRUE` or `FALSE` makes it
#'   for any input (a two-column matrix, whose dimension is unknown, takes
#'   the plane by default).
#' * `complex_polynomial()`: TDAvec stops when `m` is above the number of
#'   intervals; here the coefficients beyond the degree are 0. TDAvec's `S`
#'   is NaN at the point (0, 0), where its definition (and Di Fabio and
#'   Ferri's) is 0, as here. TDAvec returns an `m` x 2 matrix; a row here is
#'   its [as.vector()].
#' * `barcode_statistics()`: TDAvec's entropy is NaN when a lifespan is 0;
#'   here such an interval adds 0 (the limit of \eqn{p \log p}{p log p}).
#' * `persistence_blocks()` takes births and deaths, as every function of
#'   kvel does, where `computePersistenceBlock()` takes births and
#'   persistences; `tau` is in (0, 1] as in Chan et al. (2022) (TDAvec takes
#'   any value). The weight \eqn{x + y} of the cells' averages is TDAvec's.
#' * `barcode_statistics()`: TDAvec's quantiles are those of
#'   [stats::quantile()] of `type = 5`, and its standard deviation is 0 for
#'   one interval (where [stats::sd()] is `NA`), as here.
#'
#' The definitions of the papers are followed where TDAvec departs from
#' them: the tropical coordinates of fewer than four intervals (Kališnik's
#' barcodes may always be padded with intervals of length 0), `S` at the
#' origin (0 in Di Fabio and Ferri) and `tau` above 1 (outside Chan et al.'s
#' range). The switch to the functions of the persistence alone, in
#' dimension 0 with all births equal, is TDAvec's rule: it is kept as the
#' default so that the vectors match TDAvec's, and `persistence_only =
#' FALSE` keeps every interval in the plane.
#'
#' @param x A [`kvel_barcode`][kvel_barcode] or any diagram
#'   [persistence_landscape()] takes (a diagram of TDA, ripserr, TDAstats or
#'   phutil, a two-column matrix of births and deaths); or a list of them (a
#'   [`kvel_barcode_list`][kvel_barcode_list] or a plain list).
#' @param dimension The homology dimension whose intervals are used
#'   (ignored for two-column matrices, which are taken whole).
#' @param infinite_death The finite death given to classes that never die;
#'   `NULL` for the default of [persistence_landscape()].
#' @param threads The number of threads: by default (`NULL`) the count in
#'   force, [kvel_threads()].
#' @param r A positive whole number, the factor of the lengths in `F6` and
#'   `F7`.
#' @param delta The size of the tents, a positive number.
#' @param resolution The number of centres along the persistence axis (and
#'   one less than along the birth axis), a positive whole number.
#' @param epsilon The persistence of the centres below the first row, a
#'   finite number (best below the smallest persistence of interest).
#' @param persistence_only `NULL`, `TRUE` or `FALSE`: whether the functions
#'   of the persistence alone are used (see TDAvec's conventions).
#' @param coefficients The number of coefficients, a positive whole number.
#' @param type The map of the intervals to complex numbers: `"R"`, `"S"` or
#'   `"T"`.
#' @param birth_grid,persistence_grid Increasing finite values, at least two
#'   each: the edges of the cells along the birth and the persistence axes
#'   (`birth_grid` is unused, and may be `NULL`, with `persistence_only`).
#' @param tau The size of the blocks, a number in (0, 1].
#' @return A numeric matrix with one row per barcode (one for a single
#'   barcode), named by the names of a list, and named columns:
#'   `tropical_coordinates()` `F1` to `F7`; `template_functions()`
#'   `(resolution + 1) * resolution` columns (or `resolution`);
#'   `complex_polynomial()` `2 * coefficients`; `algebraic_functions()` `f1`
#'   to `f4`; `persistence_blocks()` one per cell; `barcode_statistics()` 38,
#'   named as TDAvec names them.
#' @references
#' Kališnik, S. (2019). Tropical coordinates on the space of persistence
#' barcodes. *Foundations of Computational Mathematics* 19(1), 101–129.
#'
#' Perea, J. A., Munch, E. and Khasawneh, F. A. (2023). Approximating
#' continuous functions on persistence diagrams using template functions.
#' *Foundations of Computational Mathematics* 23(4), 1215–1272.
#'
#' Ferri, M. and Landi, C. (1999). Representing size functions by complex
#' polynomials. *Proc. Math. Met. in Pattern Recognition* 9, 16–19.
#'
#' Di Fabio, B. and Ferri, M. (2015). Comparing persistence diagrams
#' through complex vectors. *Image Analysis and Processing — ICIAP 2015*,
#' 294–305.
#'
#' Adcock, A., Carlsson, E. and Carlsson, G. (2016). The ring of algebraic
#' functions on persistence bar codes. *Homology, Homotopy and Applications*
#' 18(1), 381–402.
#'
#' Chan, K. C., Islambekov, U., Luchinsky, A. and Sanders, R. (2022). A
#' computationally efficient framework for vector representation of
#' persistence diagrams. *Journal of Machine Learning Research* 23, 1–33.
#' @seealso [persistence_landscape()], [persistence_image()],
#'   [betti_curve()], [persistence_entropy()].
#' @examples
#' set.seed(1)
#' clouds <- lapply(1:3, function(i) {
#'   a <- runif(30, 0, 2 * pi)
#'   cbind(cos(a), sin(a)) + rnorm(60, sd = 0.1)
#' })
#' bars <- persistent_homology(clouds)
#' tropical_coordinates(bars, dimension = 1)
#' algebraic_functions(bars, dimension = 1)
#' barcode_statistics(bars[[1]], dimension = 0)[, 1:5]
#' complex_polynomial(bars, dimension = 1, coefficients = 2, type = "S")
#' dim(template_functions(bars, dimension = 1, delta = 0.1, resolution = 5,
#'                        epsilon = 0.01))
#' persistence_blocks(bars, dimension = 0, persistence_grid = seq(0, 0.5, 0.1))
#' @name feature_vectors
NULL

#' @rdname feature_vectors
#' @export
tropical_coordinates <- function(x, dimension = 1, r = 1, infinite_death = NULL,
                                 threads = NULL) {
  r <- check_count(r, "r", minimum = 1)
  input <- feature_input(x, dimension, infinite_death)
  feature_matrix(input, 0L, list(r = as.double(r)), paste0("F", 1:7), threads)
}

#' @rdname feature_vectors
#' @export
template_functions <- function(x, dimension = 1, delta, resolution, epsilon,
                               persistence_only = NULL, infinite_death = NULL,
                               threads = NULL) {
  check_given(missing(delta), "delta")
  check_given(missing(resolution), "resolution")
  check_given(missing(epsilon), "epsilon")
  delta <- check_positive(delta, "delta")
  resolution <- check_count(resolution, "resolution", minimum = 1)
  epsilon <- check_finite_number(epsilon, "epsilon")
  input <- feature_input(x, dimension, infinite_death)
  only <- persistence_only_choice(persistence_only, input, threads)
  check_allocation(8 * as.double(length(input$items)) * if (only) resolution else (resolution + 1) * resolution,
                   "the template functions")
  columns <- if (only) {
    paste0("p", seq_len(resolution))
  } else {
    paste0("b", rep(0:resolution, each = resolution), "p", rep(seq_len(resolution), resolution + 1L))
  }
  feature_matrix(input, 1L, list(delta = delta, resolution = as.double(resolution),
                                epsilon = epsilon, persistence_only = only),
                 columns, threads)
}

#' @rdname feature_vectors
#' @export
complex_polynomial <- function(x, dimension = 1, coefficients = 1,
                               type = c("R", "S", "T"), infinite_death = NULL,
                               threads = NULL) {
  coefficients <- check_count(coefficients, "coefficients", minimum = 1)
  type <- match_choice(type, c("R", "S", "T"), "type")
  input <- feature_input(x, dimension, infinite_death)
  check_allocation(16 * as.double(length(input$items)) * coefficients, "the coefficients")
  k <- seq_len(coefficients)
  feature_matrix(input, 2L, list(map = match(type, c("R", "S", "T")) - 1L,
                                coefficients = as.double(coefficients)),
                 c(paste0("re", k), paste0("im", k)), threads)
}

#' @rdname feature_vectors
#' @export
algebraic_functions <- function(x, dimension = 1, infinite_death = NULL,
                                threads = NULL) {
  input <- feature_input(x, dimension, infinite_death)
  feature_matrix(input, 3L, list(), paste0("f", 1:4), threads)
}

#' @rdname feature_vectors
#' @export
persistence_blocks <- function(x, dimension = 1, birth_grid = NULL,
                               persistence_grid, tau = 0.3,
                               persistence_only = NULL, infinite_death = NULL,
                               threads = NULL) {
  check_given(missing(persistence_grid), "persistence_grid")
  persistence_grid <- check_cell_edges(persistence_grid, "persistence_grid")
  ok <- is.numeric(tau) && !is.object(tau) && length(tau) == 1L && !is.na(tau) &&
    tau > 0 && tau <= 1
  if (!ok) {
    argument_error(sprintf("`tau` must be a single number in (0, 1], not %s.", describe_value(tau)))
  }
  input <- feature_input(x, dimension, infinite_death)
  only <- persistence_only_choice(persistence_only, input, threads)
  if (!only) {
    if (is.null(birth_grid)) {
      argument_error(paste0("`birth_grid` is needed for the blocks in the birth-persistence plane ",
                            "(`persistence_only = TRUE` for those of the persistence alone)."))
    }
    birth_grid <- check_cell_edges(birth_grid, "birth_grid")
  }
  cells <- length(persistence_grid) - 1L
  columns <- if (only) {
    paste0("p", seq_len(cells))
  } else {
    across <- length(birth_grid) - 1L
    paste0("b", rep(seq_len(across), cells), "p", rep(seq_len(cells), each = across))
  }
  check_allocation(8 * as.double(length(input$items)) * length(columns), "the persistence blocks")
  feature_matrix(input, 4L, list(birth_grid = if (only) double(0) else birth_grid,
                                persistence_grid = persistence_grid, tau = as.double(tau),
                                persistence_only = only),
                 columns, threads)
}

#' @rdname feature_vectors
#' @export
barcode_statistics <- function(x, dimension = 1, infinite_death = NULL,
                               threads = NULL) {
  input <- feature_input(x, dimension, infinite_death)
  values <- c("births", "deaths", "midpoints", "lifespans")
  statistics <- c("mean", "stddev", "median", "iqr", "range", "p10", "p25", "p75", "p90")
  columns <- c(paste0(rep(statistics, length(values)), "_", rep(values, each = length(statistics))),
               "total_bars", "entropy")
  feature_matrix(input, 5L, list(), columns, threads)
}

# --- the barcodes ------------------------------------------------------------

# The diagrams of `x` (one diagram, or a list of them) as the library's
# feature matrix reads them (src/feature_vectors.cpp): first as they are,
# `kvel_barcode`s read in place (the library selects the dimension, cuts
# the deaths that never happen at `infinite_death` or by default as
# selected_bars() does, and negates a superlevel barcode); when one of them
# is another diagram, each through finite_bars() (feature_rows()).
feature_input <- function(x, dimension, infinite_death) {
  single <- inherits(x, "kvel_barcode") || is.data.frame(x) || is.matrix(x) ||
    inherits(x, "persistence") || !is.list(x)
  items <- if (single) list(x) else x
  if (!is.null(infinite_death)) infinite_death <- check_cut(infinite_death)
  count <- tryCatch(check_count(dimension, "dimension", minimum = 0), kvel_error = function(e) NULL)
  list(items = items, superlevel = rep(NA, length(items)),
       given = if (is.null(infinite_death)) NaN else infinite_death,
       infinite_death = infinite_death, argument = dimension,
       dimension = if (is.null(count)) NA_integer_ else count, fast = !is.null(count),
       single = single, names = if (single) NULL else names(x))
}

# The same with every diagram read by finite_bars(): its intervals of the
# dimension (every row of a two-column matrix), cut, on its own value axis,
# at the dimension selected (0 when every diagram is a matrix); an error
# names the diagram.
feature_rows <- function(input) {
  items <- input$items
  labels <- feature_labels(input)
  read <- lapply(seq_along(items), function(k) {
    tryCatch(finite_bars(items[[k]], input$argument, input$infinite_death), kvel_error = function(e) {
      if (input$single) stop(e)
      rethrow_as(e, sprintf("In %s: %s", labels[k], conditionMessage(e)))
    })
  })
  matrices <- all(vapply(read, function(b) is.na(b$dimension), NA))
  selected <- if (matrices) NA_integer_ else check_count(input$argument, "dimension", minimum = 0)
  at <- if (is.na(selected)) 0L else selected
  input$items <- lapply(read, function(b) {
    sign <- if (b$superlevel) -1 else 1
    list(rep.int(at, length(b$birth)), sign * b$birth, sign * b$death)
  })
  input$superlevel <- vapply(read, `[[`, NA, "superlevel")
  input$given <- NaN
  input$dimension <- selected
  input$fast <- FALSE
  input
}

feature_labels <- function(input) {
  if (input$single) "x" else sprintf("%s of `x`", element_labels(input$items))
}

# Whether the functions of the persistence alone are used: the argument, or
# by default when the dimension is 0 and every barcode has all its births
# equal.
persistence_only_choice <- function(persistence_only, input, threads) {
  if (!is.null(persistence_only)) {
    check_flag(persistence_only, "persistence_only")
    return(persistence_only)
  }
  if (input$fast && input$dimension != 0L) return(FALSE)
  spread <- feature_matrix(input, 6L, list(), "spread", threads, with_dimension = TRUE)
  dimension <- attr(spread, "dimension")
  !is.na(dimension) && dimension == 0L && all(spread == 0)
}

# The matrix of the library's vectorisation `code` of the diagrams of
# `input`, with its names (and `with_dimension`, the attribute `dimension`:
# the one selected, NA when every diagram is a two-column matrix). The diagrams are read as
# they are first; any the library does not read or refuses, and every
# other with it, are read by feature_rows(), whose errors name them.
feature_matrix <- function(input, code, parameters, columns, threads, with_dimension = FALSE) {
  threads <- resolve_threads(threads)
  previous <- native_threads(threads)[1L]
  on.exit(native_threads(previous), add = TRUE)
  run <- function(input) {
    library_errors(.Call(kvel_feature_vectors_internal, input$items, input$superlevel, input$given,
                         if (is.na(input$dimension)) 0L else input$dimension, as.integer(code), parameters))
  }
  values <- NULL
  if (input$fast) values <- tryCatch(run(input), kvel_input_error = function(e) NULL)
  if (is.null(values)) {
    input <- feature_rows(input)
    values <- run(input)
  }
  superlevel <- attr(values, "superlevel")
  if (length(unique(superlevel)) > 1L) {
    check_one_direction(lapply(superlevel, function(s) list(superlevel = s)), feature_labels(input))
  }
  attributes(values) <- c(list(dim = dim(values), dimnames = list(input$names, columns)),
                          if (with_dimension) list(dimension = input$dimension))
  values
}

# `infinite_death` checked as finite_bars() checks it.
check_cut <- function(infinite_death) {
  finite_bars(matrix(0, 0, 2), 0L, infinite_death)
  as.double(infinite_death)
}

# --- argument checks -----------------------------------------------------------

# The edges of the cells of an axis: increasing finite values, at least two.
check_cell_edges <- function(value, name) {
  ok <- is.numeric(value) && !is.object(value) && is.null(dim(value)) && length(value) >= 2L &&
    !anyNA(value) && all(is.finite(value)) && all(diff(value) > 0)
  if (!ok) {
    argument_error(sprintf("`%s` must be an increasing numeric vector of at least two finite values, not %s.",
                           name, describe_value(value)))
  }
  as.double(value)
}

