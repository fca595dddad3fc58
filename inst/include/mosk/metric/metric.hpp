// metric/: finite metric spaces and what is chosen on them before any
// complex is built: the space interface and its two implementations (points
// with a distance function, an explicit distance matrix) in
// metric_spaces.hpp, and the randomised max-min choice of landmarks in
// landmark_selection.hpp.
//
// A new distance function for points goes in metric_spaces.hpp: its kernel
// and its row in the table of distance functions, from which the R package
// reads the names and codes.
//
// May include: detail/, runtime/ and metric/ itself.
#ifndef MOSK_METRIC_METRIC_HPP
#define MOSK_METRIC_METRIC_HPP

#include "landmark_selection.hpp"
#include "metric_spaces.hpp"

#endif
