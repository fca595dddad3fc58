// persistence/cubical_engine/: the engine for the cubical complex of an
// n-dimensional array, behind its seam
// persistence/cubical_persistence_engine.hpp:
//   cubical_grid.hpp       the complex addressed by index arithmetic on the
//                          doubled grid (no list of cells), in the T- and the
//                          V-construction, with periodic axes
//   parallel_steps.hpp     the steps a thread team shares: walking the cells
//                          of a dimension in blocks, gathering in cell order,
//                          sorting into filtration order
//   reduction.hpp          the reduction dimension by dimension with
//                          clearing, apparent and emergent pairs
//   representatives.hpp    representative cycles by a homology pass after
//                          the reduction
//
// Every step gives the same barcode for any number of threads.
//
// May include: detail/, legacy/, runtime/ and cubical_engine/ itself.
#ifndef MOSK_PERSISTENCE_CUBICAL_ENGINE_CUBICAL_ENGINE_HPP
#define MOSK_PERSISTENCE_CUBICAL_ENGINE_CUBICAL_ENGINE_HPP

#include "cubical_grid.hpp"
#include "parallel_steps.hpp"
#include "reduction.hpp"
#include "representatives.hpp"

#endif
