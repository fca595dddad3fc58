// Persistent homology of the cubical complex of an n-dimensional array
// (cubical_engine/): the grid of cells by index arithmetic, then the
// union-find and the cohomology reduction with clearing.
//
// May include: detail/, runtime/, persistence/ itself.
#ifndef MOSK_CUBICAL_PERSISTENCE_ENGINE_HPP
#define MOSK_CUBICAL_PERSISTENCE_ENGINE_HPP

#include <cstddef>
#include <vector>

#include "barcode_collection.hpp"
#include "cubical_engine/cubical_grid.hpp"
#include "cubical_engine/reduction.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"

namespace mosk {

using cubical_construction = cubical_engine::construction;

// The barcode in dimensions 0 to max_dimension of the array of `shape`
// (`entries` first axis fastest; NaN entries absent) by `how`, the cells of
// value above cut_off left out, the axes marked in `periodic` (none when it
// is empty) wrapping around. Figures of the run go to `figures` if given.
inline barcode_collection<double> cubical_persistence(const std::vector<std::size_t>& shape, const double* entries,
                                                      cubical_construction how, unsigned long long max_dimension,
                                                      double cut_off,
                                                      cubical_engine::statistics* figures = nullptr,
                                                      const std::vector<bool>& periodic = {}) {
    memory_account account;
    cancellation_poller poller;
    const cubical_engine::cubical_grid grid(shape, entries, how, cut_off, account, poller, periodic);
    cubical_engine::reduction engine(grid, account, poller);
    return engine.compute(max_dimension, figures);
}

}  // namespace mosk

#endif
