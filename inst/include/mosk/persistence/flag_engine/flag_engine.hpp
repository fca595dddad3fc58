// persistence/flag_engine/: the implicit engine for flag filtrations, which
// never builds the filtration, behind its seam
// persistence/flag_persistence_engine.hpp:
//   flag_skeleton.hpp      the 1-skeleton as the engine takes it, dense or
//                          sparse, from a metric space or a graph
//   skeleton.hpp           its two representations and the relabelling of
//                          the vertices
//   binomial_table.hpp     binomial coefficients of the simplex numbering
//   cofaces.hpp            simplices as combinatorial indices, their cofaces
//                          enumerated from the 1-skeleton
//   apparent_pairs.hpp     apparent pairs of length 0, looked up on the
//                          1-skeleton and never stored
//   reduction.hpp          the reduction dimension by dimension with
//                          clearing, over Z/2 or Z/p
//   column_scheduler.hpp   the order in which a thread team takes the
//                          columns of one dimension, and its protocol
//   pivot_table.hpp        the pivots of one dimension: a hash map that one
//                          thread fills while the others read it
//   quad_heap.hpp          the 4-ary heap of a column under reduction
//   stable_list.hpp        a list that grows in blocks that never move
//   pollable_sort.hpp      sorts of long arrays that can be cancelled
//   representatives.hpp    representative cycles (and cocycles) from the
//                          pairs the reduction finds
//   enclosing_radius.hpp   the cut of a skeleton at its enclosing radius
//   edge_collapse.hpp      the strong edge collapse of a skeleton
//   tuning.hpp             the engine's tuning constants, none of which
//                          changes a result
//
// May include: detail/, legacy/, runtime/, metric/, complex/, the Z/2 and
// Z/p columns of persistence/ (z2_column.hpp, prime_field.hpp) and
// flag_engine/ itself.
#ifndef MOSK_PERSISTENCE_FLAG_ENGINE_FLAG_ENGINE_HPP
#define MOSK_PERSISTENCE_FLAG_ENGINE_FLAG_ENGINE_HPP

#include "apparent_pairs.hpp"
#include "binomial_table.hpp"
#include "cofaces.hpp"
#include "column_scheduler.hpp"
#include "edge_collapse.hpp"
#include "enclosing_radius.hpp"
#include "flag_skeleton.hpp"
#include "pivot_table.hpp"
#include "pollable_sort.hpp"
#include "quad_heap.hpp"
#include "reduction.hpp"
#include "representatives.hpp"
#include "skeleton.hpp"
#include "stable_list.hpp"
#include "tuning.hpp"

#endif
