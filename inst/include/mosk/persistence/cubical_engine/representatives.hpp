// Representative cycles of the intervals of a cubical grid's barcode
// (cubical_grid.hpp), by a homology pass after the cohomology reduction
// that makes the barcode.
//
// The pass reduces the boundary matrix D of the cells of dimension k + 1
// in filtration order (R = D V, columns added from the left to clear each
// low, the latest cell of a column). The pairs (low, column) of a total
// order do not depend on the algorithm, so they are those of the barcode.
// The reduced column R[tau] of a death tau is a cycle whose latest cell is
// its birth sigma: it is born at sigma's value and is no boundary before
// tau (the boundaries before tau are spanned by the reduced columns of the
// deaths before it, whose lows differ from sigma), and a boundary at tau.
//
// The cycle of an interval that never dies (a k-cell sigma that ends no
// class and is no low) is the column V[sigma] of the reduction of the
// boundaries of the k-cells: sigma plus the earlier k-cells added to it,
// a cycle whose latest cell is sigma. This reduction keeps V and is made
// only for dimensions that have such intervals; the k-cells that are lows
// of the (k + 1)-reduction are left out of it (their reduced column is
// zero, and they are no essential births).
//
// Intervals come in the engine's order: within a dimension the finite
// ones by their death cell in filtration order (pairs of length 0 left
// out), then the infinite ones by their birth cell. Cells of a cycle are
// in filtration order; its last cell is the birth cell.
#ifndef MOSK_CUBICAL_ENGINE_REPRESENTATIVES_HPP
#define MOSK_CUBICAL_ENGINE_REPRESENTATIVES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../barcode_collection.hpp"
#include "../../runtime/cancellation.hpp"
#include "cubical_grid.hpp"

namespace mosk {
namespace cubical_engine {

// One interval's representative: cells of one dimension in filtration
// order, the last one the birth cell.
struct cycle {
    unsigned dimension = 0;
    std::vector<cell> cells;
};

class cycle_finder {
public:
    cycle_finder(const cubical_grid& grid, cancellation_poller& poller) : grid_(grid), poller_(poller) {}

    // The cycles of the intervals of `barcode` (computed from grid) in
    // dimensions 1 and up, by dimension, in the barcode's order within each.
    std::map<unsigned, std::vector<cycle>> find(const barcode_collection<double>& barcode) {
        std::map<unsigned, std::vector<cycle>> result;
        for (const auto& entry : barcode.intervals_by_dimension) {
            if (entry.first == barcode_collection<double>::dimension_zero_key || entry.first == 0) continue;
            const unsigned k = static_cast<unsigned>(entry.first);
            std::size_t infinite = 0;
            for (const auto& interval : *entry.second)
                if (interval.right_infinite) ++infinite;
            std::vector<cycle> found = of_dimension(k, infinite);
            if (found.size() != entry.second->size())
                throw std::logic_error("the homology pass found another number of intervals than the barcode");
            std::size_t j = 0;
            for (const auto& interval : *entry.second) {
                const cycle& c = found[j++];
                const bool same_birth = grid_.value(c.cells.back()) == interval.left_endpoint;
                if (!same_birth) throw std::logic_error("the homology pass found another interval than the barcode");
            }
            result.emplace(k, std::move(found));
        }
        return result;
    }

private:
    using column = std::vector<std::uint64_t>;  // places in the sorted face list, ascending

    // The present cells of dimension d in filtration order.
    std::vector<cell> sorted_cells(unsigned d) {
        std::vector<cell> out;
        const cell n = grid_.cell_count();
        for (cell c = 0; c < n; ++c) {
            poller_.tick();
            if (grid_.present(c) && grid_.dimension(c) == d) out.push_back(c);
        }
        std::sort(out.begin(), out.end(), [&](cell a, cell b) { return grid_.before(a, b); });
        return out;
    }

    // a + b over Z/2, into a.
    static void add_into(column& a, const column& b, column& scratch) {
        scratch.clear();
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(scratch));
        a.swap(scratch);
    }

    // The boundary of `c` as places in `faces` (sorted by filtration order).
    column boundary(cell c, const std::vector<cell>& faces) const {
        column out;
        grid_.for_each_face(c, [&](cell f) {
            const auto it = std::lower_bound(faces.begin(), faces.end(), f,
                                             [&](cell a, cell b) { return grid_.before(a, b); });
            out.push_back(static_cast<std::uint64_t>(it - faces.begin()));
        });
        std::sort(out.begin(), out.end());
        // A face met twice (an axis of two entries that wraps) cancels.
        column kept;
        for (std::size_t i = 0; i < out.size();) {
            std::size_t j = i;
            while (j < out.size() && out[j] == out[i]) ++j;
            if ((j - i) & 1) kept.push_back(out[i]);
            i = j;
        }
        return kept;
    }

    std::vector<cycle> of_dimension(unsigned k, std::size_t infinite) {
        std::vector<cycle> result;
        const std::vector<cell> faces = sorted_cells(k);
        std::vector<char> is_low(faces.size(), 0);
        // The (k + 1)-cells' boundaries reduced: the finite intervals.
        if (k < grid_.axis_count()) {
            const std::vector<cell> columns = sorted_cells(k + 1);
            std::unordered_map<std::uint64_t, std::size_t> owner;  // low -> its reduced column
            std::vector<column> reduced;
            column scratch;
            for (cell tau : columns) {
                poller_.tick(8);
                column r = boundary(tau, faces);
                while (!r.empty()) {
                    const auto it = owner.find(r.back());
                    if (it == owner.end()) break;
                    add_into(r, reduced[it->second], scratch);
                    poller_.tick(4);
                }
                if (r.empty()) continue;
                const std::uint64_t low = r.back();
                is_low[low] = 1;
                if (grid_.value(tau) > grid_.value(faces[low])) {
                    cycle c;
                    c.dimension = k;
                    for (std::uint64_t p : r) c.cells.push_back(faces[p]);
                    result.push_back(std::move(c));
                }
                owner.emplace(low, reduced.size());
                reduced.push_back(std::move(r));
            }
        }
        if (infinite == 0) return result;
        // The k-cells' boundaries reduced with V kept: the infinite intervals.
        const std::vector<cell> lower = k > 0 ? sorted_cells(k - 1) : std::vector<cell>{};
        std::unordered_map<std::uint64_t, std::size_t> owner;
        std::vector<column> reduced, added;  // R and V (places in `faces`) of the pivot columns
        column scratch;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (is_low[i]) continue;
            poller_.tick(8);
            column r = boundary(faces[i], lower);
            column v{static_cast<std::uint64_t>(i)};
            while (!r.empty()) {
                const auto it = owner.find(r.back());
                if (it == owner.end()) break;
                add_into(r, reduced[it->second], scratch);
                add_into(v, added[it->second], scratch);
                poller_.tick(4);
            }
            if (r.empty()) {
                cycle c;
                c.dimension = k;
                for (std::uint64_t p : v) c.cells.push_back(faces[p]);
                result.push_back(std::move(c));
                continue;
            }
            owner.emplace(r.back(), reduced.size());
            reduced.push_back(std::move(r));
            added.push_back(std::move(v));
        }
        return result;
    }

    const cubical_grid& grid_;
    cancellation_poller& poller_;
};

}  // namespace cubical_engine
}  // namespace mosk

#endif
