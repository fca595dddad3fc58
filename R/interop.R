#' Convert a barcode to the diagram layout of the TDA package
#'
#' Gives the persistence diagram in the layout that the functions of the TDA
#' package return and accept (for instance its `plot()` method, `bottleneck()`
#' and `wasserstein()`): a numeric matrix with the columns `dimension`,
#' `Birth` and `Death`, the class `"diagram"` and the attributes
#' `maxdimension` and `scale`. TDA is not needed to make it.
#'
#' TDA writes the largest filtration value of the computation (its
#' `maxscale`) as the death of the classes that never die; so does this
#' conversion, with `infinite_death`.
#'
#' A barcode of superlevel sets (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`) is laid out as TDA's `gridDiag(sublevel = FALSE)`
#' lays out its diagrams: the columns `dimension`, `Death` and `Birth`, in
#' that order, each death below its birth, the classes that never die ending
#' at the least value (by default the threshold when it is finite, else the
#' least finite value of the barcode; TDA writes the least value of the
#' function, which `infinite_death = min(x)` gives), and `scale` the range of
#' the values. kvel's statistics read this layout back as superlevel.
#'
#' @param x A `kvel_barcode`, as returned by [persistent_homology()].
#' @param infinite_death The death value written for classes that never die:
#'   by default the threshold of the computation when it is finite, else the
#'   largest finite birth or death value (the least for a superlevel
#'   barcode). `Inf` keeps them infinite (`-Inf` for a superlevel barcode).
#' @return A matrix of class `"diagram"`, with rows ordered by dimension, and
#'   the attributes `maxdimension` (the highest dimension computed), `scale`
#'   (`c(0, infinite_death)`, or the finite range when `infinite_death` is
#'   `Inf`; for a superlevel barcode `c(infinite_death, largest value)`), `field` (the prime of the coefficients, as in the barcode) and
#'   `call`.
#' @seealso The section "Other packages" of [`kvel_barcode`][kvel_barcode],
#'   for TDAstats too.
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 21)[-1]
#' circle <- cbind(cos(angle), sin(angle))
#' diagram <- as_tda_diagram(persistent_homology(circle))
#' diagram
#' attributes(diagram)[c("maxdimension", "scale")]
#'
#' # TDA's functions take the converted diagram, not the barcode itself
#' if (requireNamespace("TDA", quietly = TRUE)) {
#'   wider <- as_tda_diagram(persistent_homology(circle * 1.5))
#'   TDA::bottleneck(diagram, wider, dimension = 1)
#'   TDA::wasserstein(diagram, wider, p = 2, dimension = 1)
#'   plot(diagram)
#' }
#' @export
as_tda_diagram <- function(x, infinite_death = NULL) {
  if (!inherits(x, "kvel_barcode")) {
    argument_error(sprintf("`x` must be a `kvel_barcode`, not %s.",
                       describe_object(x)))
  }
  superlevel <- is_superlevel(x)
  infinite <- is.infinite(x$death)
  finite_values <- c(x$birth, x$death[!infinite])
  largest <- if (length(finite_values)) max(finite_values, 0) else 0
  if (superlevel) {
    # Superlevel sets: the classes that never die end at the lowest value,
    # below every other, and the scale is the range of the values.
    smallest <- if (length(finite_values)) min(finite_values) else 0
    largest <- if (length(finite_values)) max(finite_values) else 0
  }
  if (is.null(infinite_death)) {
    threshold <- barcode_threshold(x)
    infinite_death <- if (is.finite(threshold)) threshold else if (superlevel) smallest else largest
  } else if (!is.numeric(infinite_death) || length(infinite_death) != 1L ||
             is.na(infinite_death)) {
    argument_error(sprintf("`infinite_death` must be a single number, not %s.",
                       describe_value(infinite_death)))
  }
  if (superlevel && is.infinite(infinite_death)) infinite_death <- -Inf
  death <- x$death
  death[infinite] <- infinite_death
  ord <- order(x$dimension)
  diagram <- if (superlevel) {
    # TDA's layout of superlevel sets: the deaths, below the births, first.
    cbind(dimension = as.double(x$dimension[ord]), Death = death[ord], Birth = x$birth[ord])
  } else {
    cbind(dimension = as.double(x$dimension[ord]), Birth = x$birth[ord], Death = death[ord])
  }
  max_dimension <- attr(x, "max_dimension")
  if (is.null(max_dimension)) {
    max_dimension <- if (nrow(x)) max(x$dimension) else 0L
  }
  attr(diagram, "maxdimension") <- as.integer(max_dimension)
  attr(diagram, "scale") <- if (superlevel) {
    c(if (is.finite(infinite_death)) infinite_death else smallest, largest)
  } else {
    c(0, if (is.finite(infinite_death)) infinite_death else largest)
  }
  attr(diagram, "field") <- barcode_field(x)
  attr(diagram, "call") <- match.call()
  class(diagram) <- "diagram"
  diagram
}

#' Convert a diagram to ripserr's PHom or phutil's persistence class
#'
#' The layouts in which the tdaverse packages pass persistence diagrams:
#'
#' * `as_phom()` gives ripserr's `PHom`: a data frame of class
#'   `c("PHom", "data.frame")` with the columns `dimension` (integer),
#'   `birth` and `death`, one row per interval, by dimension. ripserr is not
#'   needed to make it.
#' * `as_persistence()` gives phutil's `persistence` object (a list of
#'   `pairs`, one two-column matrix of births and deaths per dimension from
#'   0 to the highest computed, and `metadata`), made by phutil's own
#'   constructor: phutil must be installed. On anything other than a
#'   `kvel_barcode` it is phutil's `as_persistence()`; phutil's generic
#'   function dispatches to this method for barcodes, so the two give the
#'   same result whichever is found first on the search path.
#'
#' Classes that never die keep their infinite death in both. Every statistic
#' of kvel takes both classes back (and TDA's diagrams, TDAstats' matrices
#' and plain matrices of births and deaths).
#'
#' A barcode of superlevel sets (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`) keeps its rows in `as_phom()` as they are, births
#' above deaths and `-Inf` for the classes that never die (ripserr has no
#' layout of its own for them); kvel's statistics read such a frame back as
#' superlevel by its death of `-Inf`, so keep the rows of dimension 0 with
#' the others. phutil's pairs have births below deaths: `as_persistence()`
#' gives the pairs of the sublevel barcode of `-x` (the rows negated), marks
#' them in the metadata (`parameters$superlevel = TRUE`, and the
#' `filtration`), and kvel reads them back as the superlevel barcode.
#'
#' @param x A `kvel_barcode`, or for `as_phom()` any diagram with dimensions
#'   (a TDA diagram, a TDAstats matrix, a phutil `persistence` object).
#' @param ... For `as_persistence()` on other objects, passed to phutil's
#'   function; unused otherwise.
#' @return `as_phom()`: a `PHom` data frame. `as_persistence()`: a
#'   `persistence` object whose metadata name kvel as the engine and the
#'   filtration computed.
#' @seealso [as_tda_diagram()] for TDA; [as_tdastats_matrix()] for TDAstats;
#'   `as.matrix()` of a [`kvel_barcode`][kvel_barcode] for its rows.
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 21)[-1]
#' bars <- persistent_homology(cbind(cos(angle), sin(angle)))
#' as_phom(bars)
#' if (requireNamespace("phutil", quietly = TRUE)) {
#'   p <- as_persistence(bars)
#'   p$pairs
#'   bottleneck_distance(p, bars)  # 0: kvel reads the class back
#' }
#' @export
as_phom <- function(x) {
  input <- barcode_rows(x)
  # A superlevel barcode keeps its own values, `-Inf` for the classes that
  # never die (diagram_input() reads them back so).
  if (input$superlevel) input$points <- -input$points
  ord <- order(input$dimension)
  structure(data.frame(dimension = input$dimension[ord],
                       birth = input$points[ord, 1L],
                       death = input$points[ord, 2L]),
            class = c("PHom", "data.frame"))
}

#' @rdname as_phom
#' @export
as_persistence <- function(x, ...) {
  if (!requireNamespace("phutil", quietly = TRUE)) {
    kvel_abort("as_persistence() makes phutil's `persistence` objects and needs the phutil package; install it with install.packages(\"phutil\").")
  }
  if (!inherits(x, "kvel_barcode")) return(phutil::as_persistence(x, ...))
  as_persistence.kvel_barcode(x, ...)
}

#' @rdname as_phom
#' @exportS3Method phutil::as_persistence
as_persistence.kvel_barcode <- function(x, ...) {
  if (!requireNamespace("phutil", quietly = TRUE)) {
    kvel_abort("as_persistence() makes phutil's `persistence` objects and needs the phutil package; install it with install.packages(\"phutil\").")
  }
  check_dots_empty(...)
  input <- barcode_rows(x)
  top <- attr(x, "max_dimension")
  if (!is.numeric(top) || length(top) != 1L || is.na(top)) top <- 0L
  top <- max(c(top, input$dimension))
  pairs <- lapply(0:top, function(d) {
    rows <- input$dimension == d
    matrix(input$points[rows, , drop = FALSE], ncol = 2L)
  })
  method <- attr(x, "method")
  filtration <- switch(if (is.character(method)) method[1L] else "",
                       rips = "Vietoris-Rips", witness = "lazy witness",
                       dtm = "distance to measure", graph = "clique (weighted graph)",
                       filtration = "given simplex by simplex",
                       if (is.character(method)) method[1L] else "?")
  parameters <- list(threshold = barcode_threshold(x), max_dimension = top)
  if (input$superlevel) {
    # phutil's pairs have births below deaths: those of a superlevel
    # barcode are its negated rows, the sublevel barcode of -x, which
    # diagram_input() reads back as superlevel by this mark.
    filtration <- paste0(filtration, ", superlevel sets (the pairs of -x)")
    parameters$superlevel <- TRUE
  }
  phutil::as_persistence(pairs, engine = "kvel::persistent_homology",
                         filtration = filtration, parameters = parameters)
}

# The rows of a diagram with dimensions, read by diagram_input().
barcode_rows <- function(x) {
  input <- diagram_input(x, "x")
  if (input$kind != "barcode") {
    argument_error(paste0("`x` is a two-column matrix, a diagram of one dimension; ",
                      "give a `kvel_barcode` (or a diagram with dimensions)."))
  }
  input
}

#' Convert a barcode to the matrix of TDAstats
#'
#' Gives the barcode in the layout of `TDAstats::calculate_homology()`, which
#' TDAstats' `plot_barcode()` and `plot_persist()` draw: a numeric matrix
#' with the columns `dimension`, `birth` and `death`, one row per interval,
#' in the order of the barcode. TDAstats is not needed to make it.
#'
#' TDAstats' plots need finite deaths (`plot_persist()` fails on an `Inf`),
#' so the classes that never die get the death [as_tda_diagram()] writes: by
#' default the threshold of the computation when it is finite, else the
#' largest finite birth or death value (the least for a superlevel barcode),
#' the births and deaths staying in their columns in either direction.
#' (`calculate_homology()` itself leaves
#' the class of dimension 0 that never dies out;
#' `m[is.finite(bars$death), ]` does the same.) [`as.matrix()`][kvel_barcode]
#' gives the same rows with their `Inf` deaths.
#'
#' @inheritParams as_tda_diagram
#' @return A numeric matrix with the columns `dimension`, `birth` and
#'   `death`.
#' @seealso [as_tda_diagram()] for TDA, [as_phom()] for ripserr and phutil.
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 21)[-1]
#' bars <- persistent_homology(cbind(cos(angle), sin(angle)))
#' m <- as_tdastats_matrix(bars)
#' tail(m)
#' if (requireNamespace("TDAstats", quietly = TRUE)) {
#'   TDAstats::plot_persist(m)
#'   TDAstats::plot_barcode(m)
#' }
#' @export
as_tdastats_matrix <- function(x, infinite_death = NULL) {
  diagram <- as_tda_diagram(x, infinite_death = infinite_death)
  # By name: TDA's layout puts the deaths first for superlevel sets.
  cbind(dimension = as.double(diagram[, "dimension"]), birth = as.double(diagram[, "Birth"]),
        death = as.double(diagram[, "Death"]))
}
