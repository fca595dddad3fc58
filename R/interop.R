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
#' @param x A `kvel_barcode`, as returned by [persistent_homology()].
#' @param infinite_death The death value written for classes that never die:
#'   by default the threshold of the computation when it is finite, else the
#'   largest finite birth or death value. `Inf` keeps them infinite.
#' @return A matrix of class `"diagram"`, with rows ordered by dimension, and
#'   the attributes `maxdimension` (the highest dimension computed), `scale`
#'   (`c(0, infinite_death)`, or the finite range when `infinite_death` is
#'   `Inf`), `field` (the prime of the coefficients, as in the barcode) and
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
    kvel_abort(sprintf("`x` must be a `kvel_barcode`, not %s.",
                       describe_object(x)))
  }
  infinite <- is.infinite(x$death)
  finite_values <- c(x$birth, x$death[!infinite])
  largest <- if (length(finite_values)) max(finite_values, 0) else 0
  if (is.null(infinite_death)) {
    threshold <- barcode_threshold(x)
    infinite_death <- if (is.finite(threshold)) threshold else largest
  } else if (!is.numeric(infinite_death) || length(infinite_death) != 1L ||
             is.na(infinite_death)) {
    kvel_abort(sprintf("`infinite_death` must be a single number, not %s.",
                       describe_value(infinite_death)))
  }
  death <- x$death
  death[infinite] <- infinite_death
  ord <- order(x$dimension)
  diagram <- cbind(dimension = as.double(x$dimension[ord]),
                   Birth = x$birth[ord], Death = death[ord])
  max_dimension <- attr(x, "max_dimension")
  if (is.null(max_dimension)) {
    max_dimension <- if (nrow(x)) max(x$dimension) else 0L
  }
  attr(diagram, "maxdimension") <- as.integer(max_dimension)
  attr(diagram, "scale") <- c(0, if (is.finite(infinite_death)) {
    infinite_death
  } else {
    largest
  })
  attr(diagram, "field") <- barcode_field(x)
  attr(diagram, "call") <- match.call()
  class(diagram) <- "diagram"
  diagram
}
