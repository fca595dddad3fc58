#' kvel: persistent homology of finite metric spaces
#'
#' Barcodes (Z/2 coefficients) of point clouds and distance matrices, by the
#' Vietoris-Rips or the lazy witness filtration. The work is done by the
#' header-only C++ library in `inst/include/mosk`, which other packages can
#' use through `LinkingTo: kvel`.
#'
#' @keywords internal
#' @useDynLib kvel
#' @importFrom Rcpp evalCpp
"_PACKAGE"
