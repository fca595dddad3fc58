// complex/: filtrations and how they are built from a metric space. The
// explicit representation (simplex_stream.hpp: simplices, their order and
// the filtration container), the flag complex of a weighted graph
// (flag_complex.hpp) and the two flag filtrations built on it: Vietoris-Rips
// (vietoris_rips_complex.hpp, its edges found once for every builder of
// them in rips_edges.hpp) and lazy witness (lazy_witness_complex.hpp,
// whose vectorised edge step is witness_kernels.hpp, one generic body per
// kernel in witness_kernel_bodies.hpp, and its phase timing for benchmarks
// witness_profile.hpp). Flag filtrations given by their edges
// (edge_filtration.hpp: a graph of the caller's, values on the vertices) and
// the distance-to-measure filtration built as one (distance_to_measure.hpp);
// the sparse Rips filtration on the greedy permutation (sparse_rips.hpp);
// filtrations written down simplex by simplex (simplicial_filtration.hpp);
// complexes held dimension by dimension with their facets
// (graded_complex.hpp); a view of points by their coordinates, the alpha
// filtration's input (point_cloud.hpp).
//
// A new filtration goes here as a builder of a simplex_stream; if it is the
// flag complex of a graph, as a flag_complex whose create_1_skeleton() makes
// that graph, so that the pipelines can hand it to the implicit engine.
//
// May include: detail/, legacy/, runtime/, metric/ and complex/ itself; never
// persistence/ or the pipelines.
#ifndef MOSK_COMPLEX_COMPLEX_HPP
#define MOSK_COMPLEX_COMPLEX_HPP

#include "distance_to_measure.hpp"
#include "edge_filtration.hpp"
#include "flag_complex.hpp"
#include "graded_complex.hpp"
#include "lazy_witness_complex.hpp"
#include "simplex_stream.hpp"
#include "simplicial_filtration.hpp"
#include "vietoris_rips_complex.hpp"
#include "witness_kernels.hpp"

#endif
