// metric/: finite metric spaces and what is chosen on them before any
// complex is built: the space interface and its two implementations (points
// with a distance function, an explicit distance matrix) in
// metric_spaces.hpp, and the randomised max-min choice of landmarks in
// landmark_selection.hpp; the checks of a distance matrix given by a caller
// and the full matrix made of its lower triangle in distance_matrix.hpp.
//
// A new distance function for points goes in metric_spaces.hpp: its kernel
// and its row in the table of distance functions, from which the R package
// reads the names and codes.
//
// May include: detail/, legacy/, runtime/ and metric/ itself.
#ifndef MOSK_METRIC_METRIC_HPP
#define MOSK_METRIC_METRIC_HPP

#include "distance_matrix.hpp"
#include "landmark_selection.hpp"
#include "metric_spaces.hpp"

#endif
