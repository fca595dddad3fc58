#' Persistent homology of an image or a volume
#'
#' The barcode of the cubical complex of a numeric array: a matrix (a 2-D
#' image, given with `method = "cubical"`; without it a matrix is a point
#' cloud), a 3-D volume or an array of any dimension. Integer, double and
#' logical arrays are taken; `NA` cells are absent from the complex (they
#' never enter), `Inf` cells enter at `Inf`, and a `NaN` cell is an error.
#'
#' @section Constructions:
#' * `construction = "T"` (the default, as GUDHI's `CubicalComplex` with
#'   `top_dimensional_cells`): every entry is a top-dimensional cube (a
#'   pixel, a voxel), and a lower cell (an edge, a vertex) enters with the
#'   first of the cubes about it.
#' * `construction = "V"` (as cubical Ripser): every entry is a vertex, and a
#'   cell (an edge between two neighbouring entries, a square of four, ...)
#'   enters with the last of its vertices.
#'
#' With `superlevel = TRUE` the filtration is by superlevel sets: the cells
#' of high value enter first. The barcode is that of `-x`, reported in the
#' scale of `x`: births above deaths, and a class that never dies ends at
#' `-Inf`. Every statistic takes such a barcode (as the sublevel barcode of
#' `-x`, reported on the value axis of `x` where the statistic lives on it,
#' as [betti_curve()] tells), and refuses to compare it with a sublevel
#' one.
#'
#' `periodic = TRUE` (or one flag per axis) makes the marked axes wrap
#' around: the last entry along such an axis is a neighbour of the first, so
#' that a 2-D array periodic in both axes is a torus. A periodic axis needs
#' at least two entries.
#'
#' `threshold` is a cut-off: by sublevel sets the cells of value above it
#' never enter, by superlevel sets those below it; the classes alive there
#' never die. An infinite `threshold` means no cut-off. `max_dimension`
#' (by default the highest dimension with any homology: the number of
#' dimensions of the array minus one, or the number of dimensions with a
#' periodic axis) bounds the work: cells of dimension above
#' `max_dimension + 1` are never looked at.
#'
#' @section Representative cycles:
#' With `representatives = TRUE` every interval of dimension 1 or more keeps
#' a representative cycle, read with [representative()] and drawn on a 2-D
#' image with `plot(bars, type = "cycle", data = x)`: a set of cells of the
#' interval's dimension whose boundary is zero mod 2, every cell entering by
#' the birth and the last one at it, no boundary before the death. They
#' come from a homology pass after the reduction that makes the barcode
#' (which stays the same): the reduced boundary column of the cell that
#' ends the class, or, for a class that never dies, its birth cell plus the
#' cells that a reduction of its boundary adds. Cocycles are not kept for
#' arrays.
#'
#' A cycle is a numeric matrix with one row per cell, in filtration order,
#' and `2 * length(dim(x))` columns: `lower_1`, `lower_2`, ... the cell's
#' lower corner along each axis, then `extent_1`, `extent_2`, ... its extent
#' along each axis (0 or 1). Positions are in the array's index space, where
#' entry `x[i, j]` sits at `(i, j)`. With `construction = "V"` the vertices
#' are the entries, so the corners are whole indices and an edge of extent
#' `(1, 0)` at `(i, j)` joins `x[i, j]` to `x[i + 1, j]`. With
#' `construction = "T"` the entries are the pixels and the vertices their
#' corners, at halves: the edge of extent `(0, 1)` at `(i + 0.5, j - 0.5)`
#' is the side between pixels `x[i, j]` and `x[i + 1, j]`. Along a periodic
#' axis of `n` entries the cell at the last corner with extent 1 wraps around
#' to the first. The attribute `value` holds the cells' values.
#'
#' @param x A numeric or logical array, a matrix given with
#'   `method = "cubical"`, or, with `method = "cubical"`, anything that
#'   [as.array()] turns into a numeric array (a `table`, say).
#' @param method `"cubical"`, the only method of arrays.
#' @param construction `"T"` (values on the top cells) or `"V"` (values on
#'   the vertices).
#' @param superlevel `TRUE` for superlevel sets.
#' @param periodic `TRUE`, `FALSE`, or one of them per axis.
#' @param max_dimension Highest homology dimension computed.
#' @param threshold Cut-off (see Details); `Inf` for none.
#' @param threads Number of threads of the computation (see
#'   [kvel_threads()]); the barcode, its rows and its cycles are the same,
#'   bit for bit, for any number.
#' @param representatives `TRUE` (or `"cycles"`) to keep a representative
#'   cycle of every interval of dimension 1 or more (see Representative
#'   cycles); `FALSE`, the default, for none.
#' @param field The prime p of the coefficients, Z/p (2 by default; see
#'   the section Coefficients of [persistent_homology()]). Cycles are found
#'   over Z/2 only.
#' @param ... Unused.
#' @return A [`kvel_barcode`][kvel_barcode] with `method = "cubical"` and
#'   the attribute `cubical`, `list(dim, construction, superlevel, periodic)`;
#'   with `representatives`, the attribute `representatives` too.
#' @seealso [persistent_homology()] for point clouds, graphs and
#'   filtrations.
#' @examples
#' # a ring: one loop, born with the ring and filled in with its hole
#' ring <- as.matrix(read.csv(system.file("extdata", "ring.csv", package = "kvel"),
#'                            header = FALSE))
#' bars <- persistent_homology(ring, method = "cubical")
#' bars
#' bars[bars$dimension == 1, ]
#'
#' # the cycle of the long loop, drawn on the image
#' with_cycles <- persistent_homology(ring, method = "cubical", representatives = TRUE)
#' loop <- which.max(ifelse(with_cycles$dimension == 1,
#'                          with_cycles$death - with_cycles$birth, -Inf))
#' head(representative(with_cycles, loop))
#' plot(with_cycles, type = "cycle", data = ring, which = loop)
#'
#' # superlevel sets, and the vertex construction
#' persistent_homology(ring, method = "cubical", superlevel = TRUE)
#' persistent_homology(ring, method = "cubical", construction = "V")
#'
#' # a volume: a hollow cube encloses one cavity (an H2 class)
#' shell <- array(2, c(7, 7, 7))
#' shell[2:6, 2:6, 2:6] <- 0
#' shell[3:5, 3:5, 3:5] <- 1
#' persistent_homology(shell)
#'
#' # a torus: two loops and the torus itself never die
#' persistent_homology(matrix(0, 4, 4), method = "cubical", periodic = TRUE)
#' @name cubical_persistence
NULL

#' @rdname cubical_persistence
#' @export
persistent_homology.array <- function(x, method = "cubical", construction = "T",
                                      superlevel = FALSE, periodic = FALSE,
                                      max_dimension = length(dim(x)) - 1L + any(periodic),
                                      threshold = Inf,
                                      threads = NULL,
                                      representatives = FALSE,
                                      field = 2, ...) {
  if (!identical(method, "cubical")) {
    match_choice(method, "cubical", "method")
  }
  force(max_dimension)
  cubical_barcode(x, construction = construction, superlevel = superlevel,
                  periodic = periodic, max_dimension = max_dimension,
                  threshold = threshold, threads = threads,
                  representatives = representatives, field = field, ...)
}

# The barcode of an array's cubical complex: the checks, the library's call
# and the barcode object.
cubical_barcode <- function(x, construction = "T", superlevel = FALSE,
                            periodic = FALSE, max_dimension = NULL,
                            threshold = Inf, threads = NULL,
                            representatives = FALSE, field = 2, ...) {
  check_dots_empty(...)
  field <- check_field(field)
  representatives <- check_representatives(representatives)
  if (representatives == "cocycles") {
    argument_error(paste0("Cubical barcodes keep representative cycles only; use ",
                      "`representatives = TRUE`, not \"cocycles\"."))
  }
  if (!(is.numeric(x) || is.logical(x)) || is.factor(x)) {
    argument_error(sprintf("`x` must be a numeric or logical array, not %s (of type %s).",
                       describe_object(x), typeof(x)))
  }
  shape <- dim(x)
  if (is.null(shape)) shape <- length(x)
  if (length(x) == 0L) {
    input_error(sprintf("`x` has no cells: its dimensions are %s.",
                       paste(shape, collapse = " x ")))
  }
  construction <- match_choice(construction, c("T", "V"), "construction")
  check_flag(superlevel, "superlevel")
  if (!is.logical(periodic) || anyNA(periodic) ||
      !(length(periodic) %in% c(1L, length(shape)))) {
    argument_error(sprintf(
      "`periodic` must be TRUE, FALSE or one of them per axis (%d), not %s.",
      length(shape), describe_value(periodic)))
  }
  periodic <- rep_len(periodic, length(shape))
  short <- periodic & shape < 2L
  if (any(short)) {
    input_error(sprintf("A periodic axis needs at least two entries; axis %d of `x` has one.",
                       which(short)[1L]))
  }
  if (is.null(max_dimension)) max_dimension <- length(shape) - 1L + any(periodic)
  max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold)) {
    argument_error(sprintf("`threshold` must be a single number (Inf for none), not %s.",
                       describe_value(threshold)))
  }
  threads <- resolve_threads(threads)
  # An infinite cut-off is none, in either direction.
  cut_off <- if (is.infinite(threshold)) (if (superlevel) -Inf else Inf) else as.double(threshold)
  # A double array goes as it is (the library only reads it): no copy.
  values <- x
  if (!is.double(x) || is.null(dim(x))) {
    values <- as_doubles(x)
    attributes(values) <- list(dim = shape)
  }
  request <- list(input = "array", method = "cubical",
                  max_dimension = as.integer(max_dimension),
                  threshold = cut_off, construction = construction,
                  superlevel = superlevel, periodic = periodic,
                  representatives = if (representatives == "cycles") 1L else 0L,
                  field = field)
  result <- native_persistence(values, request, threads)
  kept <- NULL
  if (representatives == "cycles") {
    axes <- length(shape)
    names <- c(paste0("lower_", seq_len(axes)), paste0("extent_", seq_len(axes)))
    kept <- lapply(result$representatives, function(m) {
      if (!is.null(m)) colnames(m) <- names
      m
    })
  }
  bars <- new_kvel_barcode(result$barcode, method = "cubical",
                           threshold = as.double(threshold), distance = NULL,
                           n_points = if (length(x) <= .Machine$integer.max) length(x) else NA_integer_,
                           n_landmarks = NA_integer_,
                           max_dimension = max_dimension,
                           representatives = kept,
                           representative_kind = representatives,
                           field = field)
  attr(bars, "cubical") <- list(dim = as.integer(shape),
                                construction = construction,
                                superlevel = superlevel,
                                periodic = periodic)
  bars
}

# "cubical complex of a 100 x 100 array (T-construction)".
cubical_header <- function(x) {
  about <- attr(x, "cubical")
  periodic <- about$periodic
  wrap <- if (!any(periodic)) "" else if (all(periodic)) ", periodic" else {
    sprintf(", periodic along axis %s", paste(which(periodic), collapse = " and "))
  }
  sprintf("cubical complex of a %s array (%s-construction%s%s)",
          paste(about$dim, collapse = " x "), about$construction, wrap,
          if (isTRUE(about$superlevel)) ", superlevel sets" else "")
}
