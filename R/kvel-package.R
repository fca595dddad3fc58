#' kvel: persistent homology of finite metric spaces, networks and filtrations
#'
#' Barcodes (Z/2 coefficients) of point clouds and distance matrices, by the
#' Vietoris-Rips, the lazy witness or the distance-to-measure filtration; of
#' weighted graphs (the clique filtration), with values on the points or
#' vertices (the lower-star rule); of time series through their delay
#' embedding; and of filtrations written down simplex by simplex
#' ([simplicial_filtration()]). The work is done by the
#' header-only C++ library in `inst/include/mosk`, which other packages can
#' use through `LinkingTo: kvel`.
#'
#' Start with [persistent_homology()], which takes a matrix or data frame of
#' points, a `dist` object, a distance matrix, an `igraph` graph or an edge
#' list, a time series or a `kvel_filtration` and returns a
#' [`kvel_barcode`][kvel_barcode]; draw it with [plot()][plot.kvel_barcode()]
#' or [autoplot()][autoplot.kvel_barcode()], convert it with `as.matrix()` or
#' [as_tda_diagram()].
#'
#' @keywords internal
#' @useDynLib kvel, .registration = TRUE
"_PACKAGE"
