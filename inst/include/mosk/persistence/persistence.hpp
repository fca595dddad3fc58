// persistence/: from a filtration to its barcode over Z/2 or Z/p (the
// fields, prime_field.hpp). The result type, barcode_collection, is in legacy/. The
// explicit engine: a coboundary matrix built from a simplex stream (coboundary_matrix.hpp, with simplex_index.hpp)
// reduced with clearing (cohomology_reduction.hpp, column_heap.hpp), behind
// persistence_algorithm.hpp. The implicit engine for flag filtrations, which
// never builds the filtration (flag_engine/: 1-skeleton, simplex numbering,
// cofaces, apparent pairs, reduction, representative cycles), behind its
// seam flag_persistence_engine.hpp. The seam between the pipelines and
// every flag filtration, which holds the choice between the two engines
// (flag_filtration.hpp). The graded engine for complexes given dimension by
// dimension with their facets (graded_persistence_engine.hpp: the alpha
// complex), which makes the explicit engine's coboundary matrix without
// looking faces up, and finds representative cycles.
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
