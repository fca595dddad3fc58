// Persistent homology of a cubical grid (cubical_grid.hpp).
//
// Dimension 0 is a union-find over the edges in filtration order (the elder
// rule: of two merging components the later born ends). For each dimension
// d >= 1 the columns are the d-cells that did not end a (d-1)-class
// (clearing), taken in reverse filtration order; the pivot of a coboundary
// column is its earliest coface in filtration order. A column whose earliest
// coface is no pivot yet is paired at once (an emergent pair); only the other
// columns go through a heap, and only their reduced columns are stored.
//
// Apparent pairs of length 0 (sigma, tau: tau the earliest coface of sigma,
// sigma the latest face of tau, of one value) are never columns: sigma is
// skipped, tau is cleared from the next dimension, and a pivot found in no
// table is looked up as such a pair.
//
// Within a dimension the finite intervals come in the filtration order of
// the cell that ends them, then the infinite ones in the order of the cell
// that starts them; pairs of length 0 are not recorded.
#ifndef MOSK_CUBICAL_ENGINE_REDUCTION_HPP
#define MOSK_CUBICAL_ENGINE_REDUCTION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../barcode_collection.hpp"
#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "cubical_grid.hpp"

namespace mosk {
namespace cubical_engine {

// Figures of one run, per dimension.
struct statistics {
    struct dimension {
        std::uint64_t cells = 0;     // present cells of the dimension
        std::uint64_t columns = 0;   // columns left after clearing and apparent pairs
        std::uint64_t apparent = 0;  // apparent pairs of length 0 started here
        std::uint64_t emergent = 0;  // paired at their earliest coface
        std::uint64_t reduced = 0;   // columns that needed additions
        std::uint64_t additions = 0; // columns added in all
    };
    std::vector<dimension> dimensions;
};

class reduction {
public:
    reduction(const cubical_grid& grid, memory_account& account, cancellation_poller& poller)
        : grid_(grid), account_(account), poller_(poller), ended_(account, "the pairs of the cubical reduction") {
        const std::size_t n = static_cast<std::size_t>(grid.cell_count());
        ended_.reserve(n);
        ended_.items().assign(n, 0);
    }

    // Dimensions 0 to max_dimension (cells of dimension up to
    // max_dimension + 1 are looked at).
    barcode_collection<double> compute(unsigned long long max_dimension, statistics* figures = nullptr) {
        barcode_collection<double> result;
        const unsigned top = static_cast<unsigned>(grid_.axis_count());
        if (figures != nullptr) figures->dimensions.assign(static_cast<std::size_t>(std::min<unsigned long long>(max_dimension, top)) + 1, {});
        dimension_zero(result, max_dimension >= 1 && top >= 1, figures);
        // Without a periodic axis the top dimension has no homology.
        const unsigned last = grid_.any_periodic() ? top : top - 1;
        for (unsigned d = 1; d <= max_dimension && d <= last; ++d)
            cohomology(d, result, figures != nullptr ? &figures->dimensions[d] : nullptr);
        return result;
    }

private:
    using cells = accounted_vector<cell>;

    // The present cells of dimension d.
    void cells_of_dimension(unsigned d, cells& out) {
        const cell n = grid_.cell_count();
        for (cell c = 0; c < n; ++c) {
            poller_.tick();
            if (grid_.present(c) && grid_.dimension(c) == d) out.push_back(c);
        }
    }

    void sort_cells(cells& list) {
        std::sort(list.items().begin(), list.items().end(), [&](cell a, cell b) { return grid_.before(a, b); });
        poller_.check();
    }

    // The union-find over the edges. With `mark`, the edges that end a
    // component are cleared from dimension 1.
    void dimension_zero(barcode_collection<double>& result, bool mark, statistics* figures) {
        cells edges(account_, "the edges of the cubical complex");
        cells vertices(account_, "the vertices of the cubical complex");
        cells_of_dimension(0, vertices);
        cells_of_dimension(1, edges);
        sort_cells(edges);
        if (figures != nullptr) figures->dimensions[0].cells = vertices.size();
        // Vertices by number, for the union-find.
        accounted_vector<std::uint64_t> parent(account_, "the components of the cubical complex");
        parent.reserve(vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) parent.push_back(i);
        auto place = [&](cell v) {
            return static_cast<std::uint64_t>(
                std::lower_bound(vertices.items().begin(), vertices.items().end(), v) - vertices.items().begin());
        };
        auto find = [&](std::uint64_t x) {
            while (parent[x] != x) {
                parent[x] = parent[parent[x]];
                x = parent[x];
            }
            return x;
        };
        // The root of a component is its earliest vertex.
        for (std::size_t i = 0; i < edges.size(); ++i) {
            poller_.tick(8);
            const cell e = edges[i];
            cell ends[2];
            int k = 0;
            grid_.for_each_face(e, [&](cell v) { ends[k++] = v; });
            std::uint64_t a = find(place(ends[0])), b = find(place(ends[1]));
            if (a == b) continue;
            if (grid_.before(vertices[a], vertices[b])) std::swap(a, b);
            // a is the later born: it ends.
            const double birth = grid_.value(vertices[a]), death = grid_.value(e);
            if (death > birth) result.add_interval(0, right_open_interval<double>(birth, death));
            parent[a] = b;
            if (mark) ended_[e] = 1;
        }
        cells roots(account_, "the components of the cubical complex");
        for (std::size_t i = 0; i < vertices.size(); ++i)
            if (parent[i] == i) roots.push_back(vertices[i]);
        sort_cells(roots);
        for (std::size_t i = 0; i < roots.size(); ++i)
            result.add_interval(0, right_open_interval<double>(grid_.value(roots[i])));
    }

    // sigma starts an apparent pair of length 0 with tau.
    bool apparent_birth(cell sigma, cell& tau) const {
        if (!grid_.earliest_coface(sigma, tau) || grid_.value(tau) != grid_.value(sigma)) return false;
        cell rho = 0;
        grid_.latest_face(tau, rho);
        return rho == sigma;
    }

    // tau ends an apparent pair of length 0 with sigma.
    bool apparent_death(cell tau, cell& sigma) const {
        cell back = 0;
        grid_.latest_face(tau, sigma);
        if (grid_.value(tau) != grid_.value(sigma)) return false;
        return grid_.earliest_coface(sigma, back) && back == tau;
    }

    struct later {
        const cubical_grid* grid;
        bool operator()(cell a, cell b) const { return grid->before(b, a); }
    };
    using column_heap = std::priority_queue<cell, std::vector<cell>, later>;

    // The earliest cell of the heap in odd number (Z/2), popped; false when
    // the column is zero.
    static bool pop_pivot(column_heap& heap, cell& pivot) {
        while (!heap.empty()) {
            pivot = heap.top();
            heap.pop();
            if (heap.empty() || heap.top() != pivot) return true;
            heap.pop();
        }
        return false;
    }

    // The column of `owner` (a column already reduced, or one whose
    // coboundary is its column) into the heap.
    void add_column(cell owner, column_heap& heap) {
        const auto kept = reduced_.find(owner);
        if (kept != reduced_.end()) {
            for (cell t : kept->second) heap.push(t);
        } else {
            grid_.for_each_coface(owner, [&](cell t) { heap.push(t); });
        }
    }

    // The owner of pivot tau: the column whose pivot it is, or the start of
    // its apparent pair; false when it is free.
    bool owner_of(cell tau, cell& owner) const {
        const auto it = owner_.find(tau);
        if (it != owner_.end()) {
            owner = it->second;
            return true;
        }
        return apparent_death(tau, owner);
    }

    void cohomology(unsigned d, barcode_collection<double>& result, statistics::dimension* figures) {
        cells columns(account_, "the columns of the cubical reduction");
        std::uint64_t present = 0, apparent = 0;
        const cell n = grid_.cell_count();
        for (cell c = 0; c < n; ++c) {
            poller_.tick();
            if (!grid_.present(c) || grid_.dimension(c) != d) continue;
            ++present;
            if (ended_[c]) continue;
            cell tau = 0;
            if (apparent_birth(c, tau)) {
                ended_[tau] = 1;
                ++apparent;
                continue;
            }
            columns.push_back(c);
        }
        sort_cells(columns);
        owner_.clear();
        reduced_.clear();
        struct finite { cell death; double birth; };
        std::vector<finite> pairs;
        cells essential(account_, "the essential classes of the cubical reduction");
        std::uint64_t emergent = 0, reduced = 0, additions = 0;
        column_heap heap(later{&grid_});
        for (std::size_t i = columns.size(); i-- > 0;) {
            poller_.tick(4);
            const cell sigma = columns[i];
            cell pivot = 0, owner = 0;
            if (!grid_.earliest_coface(sigma, pivot)) {
                essential.push_back(sigma);
                continue;
            }
            if (!owner_of(pivot, owner)) {
                ++emergent;
                pair(sigma, pivot, pairs);
                continue;
            }
            heap = column_heap(later{&grid_});
            grid_.for_each_coface(sigma, [&](cell t) { heap.push(t); });
            bool nonzero = pop_pivot(heap, pivot);
            std::uint64_t added = 0;
            while (nonzero && owner_of(pivot, owner)) {
                poller_.tick(16);
                heap.push(pivot);
                add_column(owner, heap);
                ++added;
                nonzero = pop_pivot(heap, pivot);
            }
            ++reduced;
            additions += added;
            if (!nonzero) {
                essential.push_back(sigma);
                continue;
            }
            // The reduced column: its pivot, then the rest of the heap.
            std::vector<cell> kept{pivot};
            cell t = 0;
            while (pop_pivot(heap, t)) kept.push_back(t);
            stored_ += kept.size();
            charge_entries(owner_.size() + reduced_.size() + stored_ / 6 + 1);
            reduced_.emplace(sigma, std::move(kept));
            pair(sigma, pivot, pairs);
        }
        std::sort(pairs.begin(), pairs.end(),
                  [&](const finite& a, const finite& b) { return grid_.before(a.death, b.death); });
        for (const finite& p : pairs) result.add_interval(d, right_open_interval<double>(p.birth, grid_.value(p.death)));
        sort_cells(essential);
        for (std::size_t i = 0; i < essential.size(); ++i)
            result.add_interval(d, right_open_interval<double>(grid_.value(essential[i])));
        if (figures != nullptr) {
            figures->cells = present;
            figures->columns = columns.size();
            figures->apparent = apparent;
            figures->emergent = emergent;
            figures->reduced = reduced;
            figures->additions = additions;
        }
    }

public:
    ~reduction() { account_.release(map_bytes_); }

private:
    // Charges the tables' growth in steps of map_step entries.
    void charge_entries(std::size_t entries) {
        while (entries > map_entries_) {
            account_.charge(map_step * map_entry_bytes, "the pivots of the cubical reduction");
            map_bytes_ += map_step * map_entry_bytes;
            map_entries_ += map_step;
        }
    }

    template <typename Pairs>
    void pair(cell sigma, cell tau, Pairs& pairs) {
        owner_[tau] = sigma;
        charge_entries(owner_.size() + reduced_.size() + stored_ / 6);
        ended_[tau] = 1;
        const double birth = grid_.value(sigma), death = grid_.value(tau);
        if (death > birth) pairs.push_back({tau, birth});
    }

    const cubical_grid& grid_;
    memory_account& account_;
    cancellation_poller& poller_;
    accounted_vector<std::uint8_t> ended_;  // by cell: ends a pair (cleared from its dimension)
    std::unordered_map<cell, cell> owner_;  // pivot -> its column, this dimension
    std::unordered_map<cell, std::vector<cell>> reduced_;  // column -> its reduced coboundary
    static constexpr std::size_t map_step = 4096;
    static constexpr std::size_t map_entry_bytes = 48;  // about one entry of a table, with its node
    std::size_t map_entries_ = 0;
    std::size_t stored_ = 0;  // cells kept in the reduced columns
    std::uint64_t map_bytes_ = 0;
};

}  // namespace cubical_engine
}  // namespace mosk

#endif
