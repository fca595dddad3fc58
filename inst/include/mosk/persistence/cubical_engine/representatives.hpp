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

#include "../../legacy/barcode_collection.hpp"
#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "cubical_grid.hpp"
#include "parallel_steps.hpp"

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
    cycle_finder(const cubical_grid& grid, memory_account& account, cancellation_poller& poller)
        : grid_(grid), account_(account), poller_(poller) {}

    // The cycles of the intervals of `barcode` (computed from grid) in
    // dimensions 1 and up, by dimension, in the barcode's order within each.
    std::map<unsigned, std::vector<cycle>> find(const barcode_collection<double>& barcode) {
        std::map<unsigned, std::vector<cycle>> result;
        team_context ctx(threads_for(static_cast<double>(grid_.cell_count()) * 16), poller_);
        ctx_ = &ctx;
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
        ctx_ = nullptr;
        return result;
    }

private:
    using column = std::vector<std::uint64_t>;  // places in the sorted face list, ascending

    using cells = accounted_vector<cell>;

    // The present cells of dimension d in filtration order.
    void sorted_cells(unsigned d, cells& out) {
        accounted_vector<cell_key> found(account_, "the cells of the homology pass");
        present_cells(*ctx_, grid_, d, account_, "the cells of the homology pass", found);
        out.clear_and_release();
        out.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) out.push_back(found[i].c);
    }

    // Charges a stored column (its entries and its place in the tables).
    void charge_column(std::size_t entries, std::uint64_t& held) {
        const std::uint64_t bytes = entries * sizeof(std::uint64_t) + 96;
        account_.charge(bytes, "the columns of the homology pass");
        held += bytes;
    }

    // a + b over Z/2, into a.
    static void add_into(column& a, const column& b, column& scratch) {
        scratch.clear();
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(scratch));
        a.swap(scratch);
    }

    // The boundary of `c` as places in `faces` (sorted by filtration order).
    column boundary(cell c, const cells& faces) const {
        column out;
        grid_.for_each_face(c, [&](cell f) {
            const auto it = std::lower_bound(faces.items().begin(), faces.items().end(), f,
                                             [&](cell a, cell b) { return grid_.before(a, b); });
            out.push_back(static_cast<std::uint64_t>(it - faces.items().begin()));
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

    // Releases what of_dimension charged for its stored columns.
    struct held_bytes {
        memory_account& account;
        std::uint64_t bytes = 0;
        ~held_bytes() { account.release(bytes); }
    };

    std::vector<cycle> of_dimension(unsigned k, std::size_t infinite) {
        std::vector<cycle> result;
        cells faces(account_, "the cells of the homology pass");
        sorted_cells(k, faces);
        accounted_vector<char> is_low(account_, "the cells of the homology pass");
        is_low.reserve(faces.size());
        is_low.items().assign(faces.size(), 0);
        held_bytes held{account_};
        // The (k + 1)-cells' boundaries reduced: the finite intervals.
        if (k < grid_.axis_count()) {
            cells columns(account_, "the cells of the homology pass");
            sorted_cells(k + 1, columns);
            std::unordered_map<std::uint64_t, std::size_t> owner;  // low -> its reduced column
            std::vector<column> reduced;
            column scratch;
            for (cell tau : columns.items()) {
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
                charge_column(r.size(), held.bytes);
                owner.emplace(low, reduced.size());
                reduced.push_back(std::move(r));
            }
        }
        // The finite columns are no longer needed.
        account_.release(held.bytes);
        held.bytes = 0;
        if (infinite == 0) return result;
        // The k-cells' boundaries reduced with V kept: the infinite intervals.
        cells lower(account_, "the cells of the homology pass");
        if (k > 0) sorted_cells(k - 1, lower);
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
            charge_column(r.size() + v.size(), held.bytes);
            owner.emplace(r.back(), reduced.size());
            reduced.push_back(std::move(r));
            added.push_back(std::move(v));
        }
        return result;
    }

    const cubical_grid& grid_;
    memory_account& account_;
    cancellation_poller& poller_;
    team_context* ctx_ = nullptr;
};

}  // namespace cubical_engine
}  // namespace mosk

#endif
