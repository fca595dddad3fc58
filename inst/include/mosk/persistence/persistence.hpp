// persistence/: from a filtration to its barcode over Z/2 or Z/p. The result
// type, barcode_collection, is in legacy/.
//   prime_field.hpp             the coefficient fields, z2_field and
//                               prime_field, as a policy the reductions take
//   z2_column.hpp               the rules every working column over Z/2 with
//                               repeated entries shares
//   representative.hpp          an interval's representative, one shape for
//                               every engine (simplices or cubical cells)
//   persistence_algorithm.hpp   the explicit engine, behind which a coboundary
//                               matrix built from a simplex stream
//                               (coboundary_matrix.hpp, its faces looked up in
//                               simplex_index.hpp) is reduced with clearing
//                               (cohomology_reduction.hpp, its working columns
//                               in column_heap.hpp)
//   flag_persistence_engine.hpp the seam of the implicit engine for flag
//                               filtrations, which never builds the filtration
//                               (flag_engine/, its folder header
//                               flag_engine/flag_engine.hpp), with
//                               representative cycles
//   flag_filtration.hpp         the seam between the pipelines and every flag
//                               filtration: the choice between the two
//                               engines, the cut at the enclosing radius and
//                               the edge collapse of a skeleton
//   cubical_persistence_engine.hpp the seam of the cubical engine for arrays
//                               (cubical_engine/, its folder header
//                               cubical_engine/cubical_engine.hpp)
//   graded_persistence_engine.hpp the engine of complexes given dimension by
//                               dimension with their facets (the alpha
//                               complex), which makes the explicit engine's
//                               coboundary matrix without looking faces up,
//                               and finds representative cycles
//
// A new reduction or engine goes here, with a seam of its own that the
// pipelines call.
//
// May include: detail/, legacy/, runtime/, metric/, complex/ and persistence/ itself.
#ifndef MOSK_PERSISTENCE_PERSISTENCE_HPP
#define MOSK_PERSISTENCE_PERSISTENCE_HPP

#include "../legacy/barcode_collection.hpp"
#include "coboundary_matrix.hpp"
#include "cohomology_reduction.hpp"
#include "flag_filtration.hpp"
#include "cubical_persistence_engine.hpp"
#include "flag_persistence_engine.hpp"
#include "graded_persistence_engine.hpp"
#include "persistence_algorithm.hpp"
#include "prime_field.hpp"

#endif
