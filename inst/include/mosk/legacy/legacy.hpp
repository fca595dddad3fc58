// legacy/: the types in the shapes of the six entry points' interface,
// fenced here so that new code does not copy them:
//   basic_matrix        a dense matrix as `T** rows`, each row a separate
//                       allocation owned through a raw pointer
//                       (basic_matrix.hpp);
//   barcode_collection  intervals in a map of raw owning pointers to lists,
//                       with dimension 0 under key 9999, and its three-column
//                       endpoint matrix, a basic_matrix
//                       (barcode_collection.hpp);
// and, in metric/metric_spaces.hpp, the two metric spaces that take
// ownership of a raw `basic_matrix*`. Apart, not included here because it
// includes pipelines.hpp:
//   entry_point_pipelines.hpp  the pipelines in the entry points' shapes
//                       (vr_, lw_, planned_ and default_persistent_homology,
//                       their *_with_representatives), and
//                       to_barcode_collection, a persistence_result in the
//                       entry points' barcode type.
//
// They stay as they are because the six entry points' results are defined
// through them: their row order, their key for dimension 0 and the matrix
// they return (kept for the entry points' results: COMPATIBILITY.md,
// `dimension-zero-last`, `interval-row-order`). Every engine still reports
// into a barcode_collection, and the binding reads it once, at the edge.
//
// New code does not take these shapes further:
//  * a new container holds its values in a std::vector (or a
//    small_vector, detail/) and owns nothing through a raw pointer;
//  * a new engine or pipeline may fill a barcode_collection as its result,
//    through add_interval, but keeps its own state in its own types, and
//    reads a barcode through intervals_by_dimension and dimension_zero_key,
//    never through the key 9999 written out;
//  * a new input is passed as a view (a pointer, a size and strides, as the
//    alpha pipeline's point cloud is), not as a basic_matrix handed over.
//
// May include: the standard library only (entry_point_pipelines.hpp:
// pipelines.hpp too). Everything else may include it.
#ifndef MOSK_LEGACY_LEGACY_HPP
#define MOSK_LEGACY_LEGACY_HPP

#include "barcode_collection.hpp"
#include "basic_matrix.hpp"

#endif
