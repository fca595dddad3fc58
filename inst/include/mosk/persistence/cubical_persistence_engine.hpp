// Persistent homology of the cubical complex of an n-dimensional array
// (cubical_engine/): the grid of cells by index arithmetic, then the
// union-find and the cohomology reduction with clearing; representative
// cycles by a homology pass after it.
//
// May include: detail/, legacy/, runtime/, persistence/ itself.
#ifndef MOSK_CUBICAL_PERSISTENCE_ENGINE_HPP
#define MOSK_CUBICAL_PERSISTENCE_ENGINE_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "../legacy/barcode_collection.hpp"
#include "cubical_engine/cubical_grid.hpp"
#include "cubical_engine/reduction.hpp"
#include "cubical_engine/representatives.hpp"
#include "prime_field.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"

namespace mosk {

using cubical_construction = cubical_engine::construction;

// The barcode in dimensions 0 to max_dimension of the array of `shape`
// (`entries` first axis fastest; NaN entries absent) by `how`, the cells of
// value above cut_off left out, the axes marked in `periodic` (none when it
// is empty) wrapping around, on thread_count() threads (the same barcode
// for any number), with coefficients in Z/field (check_field(field) must
// hold, std::invalid_argument otherwise). Figures of the run go to
// `figures` if given; the buffers are charged to `account`.
inline barcode_collection<double> cubical_barcode(const std::vector<std::size_t>& shape, const double* entries,
                                                      cubical_construction how, unsigned long long max_dimension,
                                                      double cut_off, memory_account& account,
                                                      cubical_engine::statistics* figures = nullptr,
                                                      const std::vector<bool>& periodic = {},
                                                      std::uint32_t field = 2) {
    cancellation_poller poller;
    const cubical_engine::cubical_grid grid(shape, entries, how, cut_off, account, poller, periodic);
    return with_field(field, [&](const auto& coefficients) {
        cubical_engine::reduction<std::decay_t<decltype(coefficients)>> engine(grid, account, poller, coefficients);
        return engine.compute(max_dimension, figures);
    });
}

// The same on an account of its own.
inline barcode_collection<double> cubical_barcode(const std::vector<std::size_t>& shape, const double* entries,
                                                      cubical_construction how, unsigned long long max_dimension,
                                                      double cut_off,
                                                      cubical_engine::statistics* figures = nullptr,
                                                      const std::vector<bool>& periodic = {}) {
    memory_account account;
    return cubical_barcode(shape, entries, how, max_dimension, cut_off, account, figures, periodic);
}

// A representative cycle of a cubical interval: its cells as coordinates on
// the doubled grid (axis_count() of them per cell, cubical_grid.hpp) with
// their values, in filtration order, the last cell the birth cell.
struct cubical_representative {
    unsigned dimension = 0;
    std::size_t axis_count = 0;
    std::vector<std::uint64_t> coordinates;
    std::vector<double> values;
    std::size_t cell_count() const noexcept { return values.size(); }
};

using cubical_representatives = std::map<unsigned, std::vector<cubical_representative>>;

// cubical_barcode, and into `cycles` a representative cycle of every
// interval of dimension 1 or more: by dimension, in the barcode's order
// within each. The homology pass's buffers are charged to `account` too.
inline barcode_collection<double> cubical_cycles_barcode(
    const std::vector<std::size_t>& shape, const double* entries, cubical_construction how,
    unsigned long long max_dimension, double cut_off, cubical_representatives& cycles, memory_account& account,
    cubical_engine::statistics* figures = nullptr, const std::vector<bool>& periodic = {}) {
    cancellation_poller poller;
    const cubical_engine::cubical_grid grid(shape, entries, how, cut_off, account, poller, periodic);
    barcode_collection<double> found;
    {
        cubical_engine::reduction<z2_field> engine(grid, account, poller, z2_field{});
        found = engine.compute(max_dimension, figures);
    }
    cubical_engine::cycle_finder finder(grid, account, poller);
    cycles.clear();
    const std::size_t axes = grid.axis_count();
    for (auto& entry : finder.find(found)) {
        std::vector<cubical_representative>& out = cycles[entry.first];
        for (const cubical_engine::cycle& c : entry.second) {
            cubical_representative r;
            r.dimension = c.dimension;
            r.axis_count = axes;
            r.coordinates.resize(c.cells.size() * axes);
            for (std::size_t i = 0; i < c.cells.size(); ++i) {
                grid.coordinates(c.cells[i], r.coordinates.data() + i * axes);
                r.values.push_back(grid.value(c.cells[i]));
            }
            out.push_back(std::move(r));
        }
    }
    return found;
}

}  // namespace mosk

#endif
