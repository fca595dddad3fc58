// statistics/: what is computed from barcodes: the diagram of one dimension
// (diagram.hpp), the exact bottleneck distance and the Wasserstein distance
// (bottleneck.hpp, wasserstein.hpp, on the k-d trees of point_tree.hpp), and
// persistence landscapes and silhouettes (landscape.hpp); the matrices of
// distances between many diagrams (diagram_matrix.hpp) and of kernels
// (diagram_kernels.hpp); fixed-length feature vectors of barcodes: tropical
// coordinates, template functions, complex polynomials, algebraic functions,
// persistence blocks and summary statistics (vectorisations.hpp).
//
// A new statistic of diagrams goes here, one header per statistic, taking
// diagrams or intervals as plain arrays.
//
// May include: detail/, runtime/ and statistics/ itself; it does not depend on
// how the barcode was computed.
#ifndef MOSK_STATISTICS_STATISTICS_HPP
#define MOSK_STATISTICS_STATISTICS_HPP

#include "bottleneck.hpp"
#include "diagram.hpp"
#include "diagram_kernels.hpp"
#include "diagram_matrix.hpp"
#include "landscape.hpp"
#include "point_tree.hpp"
#include "wasserstein.hpp"

#endif
