// Everything of the mosk library.
#ifndef MOSK_MOSK_HPP
#define MOSK_MOSK_HPP

#include "basic_matrix.hpp"
#include "small_vector.hpp"
#include "simplex_stream.hpp"
#include "barcode_collection.hpp"
#include "coboundary_matrix.hpp"
#include "cohomology_reduction.hpp"
#include "persistence_algorithm.hpp"
#include "metric_spaces.hpp"
#include "sorted_vector_map.hpp"
#include "flag_complex.hpp"
#include "vietoris_rips_complex.hpp"
#include "landmark_selection.hpp"
#include "witness_kernels.hpp"
#include "lazy_witness_complex.hpp"
#include "cancellation.hpp"
#include "parallel.hpp"
#include "statistics/landscape.hpp"
#include "memory_budget.hpp"
#include "flag_persistence_engine.hpp"
#include "pipelines.hpp"
#include "statistics/diagram.hpp"
#include "statistics/point_tree.hpp"
#include "statistics/bottleneck.hpp"
#include "statistics/wasserstein.hpp"

#endif
