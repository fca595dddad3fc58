#' kvel: persistent homology of finite metric spaces
#'
#' Barcodes (Z/2 coefficients) of point clouds and distance matrices, by the
#' Vietoris-Rips or the lazy witness filtration. The work is done by the
#' header-only C++ library in `inst/include/mosk`, which other packages can
#' use through `LinkingTo: kvel`.
#'
#' Start with [persistent_homology()], which takes a matrix or data frame of
#' points, a `dist` object or a distance matrix and returns a
#' [`kvel_barcode`][kvel_barcode]; draw it with [plot()][plot.kvel_barcode()]
#' or [autoplot()][autoplot.kvel_barcode()], convert it with `as.matrix()` or
#' [as_tda_diagram()].
#'
#' @keywords internal
#' @useDynLib kvel
#' @importFrom Rcpp evalCpp
"_PACKAGE"
