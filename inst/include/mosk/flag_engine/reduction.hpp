// Persistent homology of the flag filtration of a weighted graph, without
// building the filtration: simplices are combinatorial indices, their
// cofaces are enumerated from the 1-skeleton when needed, and the coboundary
// matrix is reduced dimension by dimension with clearing.
//
// Dimension 0 is a union-find over the edges in filtration order (the elder
// rule). For each dimension d >= 1 the columns are the d-simplices that did
// not end a (d-1)-class, taken in reverse filtration order; the pivot of a
// coboundary column is its earliest coface in filtration order. A column
// whose earliest coface has its own value and is no pivot yet is paired at
// once, before the rest of its coboundary is looked at; only the other
// columns are held in a heap and reduced, and of those only the simplices
// added to them are stored (the reduction matrix), not the reduced columns.
//
// Apparent pairs of length 0 (sigma, tau: tau is the earliest coface of
// sigma and sigma the latest face of tau, both of one value) are never
// stored: sigma is no column, tau is no column of the next dimension, and
// a pivot tau found in no table is looked up as such a pair on the fly.
//
// The pairs are those of the boundary reduction of the same filtration, so
// the intervals and their order are those of persistence_algorithm on the
// sorted stream: within a dimension, finite intervals in the filtration
// order of the simplex that ends them, then infinite ones in simplex order
// of the simplex that starts them; pairs of length 0 are not recorded.
#ifndef MOSK_FLAG_ENGINE_REDUCTION_HPP
#define MOSK_FLAG_ENGINE_REDUCTION_HPP

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "../barcode_collection.hpp"
#include "../cancellation.hpp"
#include "../memory_budget.hpp"
#include "binomial_table.hpp"
#include "cofaces.hpp"
#include "pivot_table.hpp"
#include "pollable_sort.hpp"
#include "quad_heap.hpp"
#include "skeleton.hpp"

namespace mosk {
namespace flag_engine {

// Figures of one run, for benchmarks and for choosing the next step.
struct statistics {
    struct dimension {
        std::uint64_t simplices = 0;   // d-simplices of the filtration
        std::uint64_t columns = 0;     // of those, the columns left after clearing
        std::uint64_t apparent = 0;    // apparent pairs of length 0, never columns
        std::uint64_t emergent = 0;    // paired at their earliest coface, without a heap
        std::uint64_t first_pivot = 0; // paired at the first pivot of their heap, without additions
        std::uint64_t reduced = 0;     // columns that needed additions
        std::uint64_t additions = 0;   // columns added in all
        std::uint64_t stored = 0;      // simplices kept in the reduction matrix
        std::uint64_t essential = 0;
        std::uint64_t reduction_bytes = 0;  // pivot table, reduction matrix and heap at their largest
        double seconds = 0;
    };
    std::vector<dimension> by_dimension;  // index d: the reduction of d-simplices
    std::uint64_t peak_bytes = 0;
};

class flag_reduction_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <typename Skeleton>
class flag_reduction {
public:
    // `max_dimension` at most 60; the binomial table must cover simplices of
    // max_dimension + 2 vertices without wrap-around.
    flag_reduction(const Skeleton& skeleton, unsigned long long max_dimension, memory_account& account,
                   statistics* figures = nullptr)
        : g_(skeleton),
          n_(skeleton.size()),
          top_(static_cast<std::size_t>(max_dimension)),
          binomial_(skeleton.size(), static_cast<std::size_t>(max_dimension) + 2),
          account_(account),
          figures_(figures) {
        if (max_dimension > 60 || !binomial_.fits())
            throw flag_reduction_error("flag_reduction: simplex indices of this size do not fit 63 bits");
        account_.charge(binomial_.bytes(), "the binomial table");
    }
    ~flag_reduction() { account_.release(binomial_.bytes()); }

    barcode_collection<double> run() {
        barcode_collection<double> result;
        if (n_ == 0) return result;
        if (figures_ != nullptr) figures_->by_dimension.assign(top_ + 1, statistics::dimension());

        accounted_vector<entry> simplices(account_, "the simplices of one dimension");
        std::vector<bool> ended;  // by position in the sorted edges: the edge ended a component
        dimension_zero(simplices, ended, result);

        // For each dimension d: its columns (a copy: the d-simplices make
        // those of d + 1 afterwards), the reduction, then the simplices of
        // d + 1. Those of the top dimension are only ever columns, so they
        // are filtered as they are made.
        pivot_table previous(account_);
        bool simplices_are_columns = false;
        for (std::size_t d = 1; d <= top_ && !simplices.empty(); ++d) {
            const auto start = std::chrono::steady_clock::now();
            accounted_vector<entry> columns(account_, "the columns of one dimension");
            if (d == 1) {
                edge_columns(simplices, ended, columns);
                ended = std::vector<bool>();
            } else if (simplices_are_columns) {
                columns = std::move(simplices);
                sort_columns(columns);
            } else {
                columns_after_clearing(simplices, previous, d, columns);
            }
            previous.release();
            if (d == top_) simplices.clear_and_release();  // no dimension above to make
            pivot_table pivots(account_);
            reduce(d, columns, pivots, result);
            accounted_vector<entry> next(account_, "the simplices of one dimension");
            const auto made = std::chrono::steady_clock::now();
            if (figures_ != nullptr) figures_->by_dimension[d].seconds += seconds_between(start, made);
            if (d < top_) {
                simplices_are_columns = d + 1 == top_;
                next_dimension(simplices, d + 2, next, simplices_are_columns ? &pivots : nullptr);
                // Making the simplices of d + 1 counts as their dimension's work.
                if (figures_ != nullptr)
                    figures_->by_dimension[d + 1].seconds += seconds_between(made, std::chrono::steady_clock::now());
            }
            simplices = std::move(next);
            previous = std::move(pivots);
        }
        if (figures_ != nullptr) figures_->peak_bytes = account_.peak();
        return result;
    }

private:
    // The figures of dimension d, or a scratch record when none are kept.
    statistics::dimension& figures_of(std::size_t d) {
        return figures_ != nullptr ? figures_->by_dimension[d] : scratch_figures_;
    }

    static double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }

    struct finite_pair {
        double birth;
        entry death;
    };

    // Union-find over the edges in filtration order; each component is
    // named by its earliest vertex, the largest engine label.
    void dimension_zero(accounted_vector<entry>& edges, std::vector<bool>& ended,
                        barcode_collection<double>& result) {
        const auto start = std::chrono::steady_clock::now();
        all_edges(edges);
        radix_sort_by_value(edges.items().data(), edges.items().data() + edges.size(), poller_);
        poller_.tick(edges.size());
        std::vector<vertex> parent(n_);
        std::iota(parent.begin(), parent.end(), vertex(0));
        auto find = [&parent](vertex x) {
            vertex root = x;
            while (parent[root] != root) root = parent[root];
            while (parent[x] != root) {
                const vertex up = parent[x];
                parent[x] = root;
                x = up;
            }
            return root;
        };
        if (top_ >= 1) ended.assign(edges.size(), false);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if ((i & 0xfff) == 0) poller_.tick(4096);
            const entry& e = edges[i];
            vertex b[2];
            vertices_of(e.index, 2, n_, binomial_, b);
            const vertex ra = find(b[0]);
            const vertex rb = find(b[1]);
            if (ra == rb) continue;
            // The later component (smaller label) ends here.
            if (ra < rb) parent[ra] = rb;
            else parent[rb] = ra;
            if (top_ >= 1) ended[i] = true;
            if (e.value - 0.0 > 0) result.add_interval(0, right_open_interval<double>(0.0, e.value));
        }
        std::uint64_t essential = 0;
        for (vertex u = n_; u-- > 0;)
            if (find(u) == u) {
                result.add_interval(0, right_open_interval<double>(0.0));
                ++essential;
            }
        if (top_ == 0) edges.clear_and_release();
        if (figures_ != nullptr) {
            statistics::dimension& f = figures_->by_dimension[0];
            f.simplices = n_;
            f.columns = n_;
            f.essential = essential;
            f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }

    void all_edges(accounted_vector<entry>& edges) {
        std::size_t count = 0;
        for (vertex a = 1; a < n_; ++a) for_each_lower_edge(g_, a, [&count](vertex, double) { ++count; });
        edges.reserve(count);
        for (vertex a = 1; a < n_; ++a) {
            poller_.tick(a);
            for_each_lower_edge(g_, a, [&](vertex b, double w) {
                edges.push_back(entry{w, binomial_(a, 2) + b});
            });
        }
    }

    template <typename F>
    static void for_each_lower_edge(const dense_skeleton& g, vertex a, F&& f) {
        const double* row = g.row(a);
        for (vertex b = a; b-- > 0;)
            if (row[b] == row[b]) f(b, row[b]);
    }
    template <typename F>
    static void for_each_lower_edge(const sparse_skeleton& g, vertex a, F&& f) {
        for (auto* c = g.begin(a); c != g.end(a); ++c)
            if (c->u < a) f(c->u, c->weight);
    }

    // The simplices with k vertices, from those with k - 1; with `ended`,
    // only those that are columns after clearing by it.
    void next_dimension(const accounted_vector<entry>& faces, std::size_t k, accounted_vector<entry>& out,
                        const pivot_table* ended) {
        statistics::dimension& f = figures_of(k - 1);
        vertex b[64];
        vertex c[64];
        for (const entry& sigma : faces.items()) {
            vertices_of(sigma.index, k - 1, n_, binomial_, b);
            // The added vertex is above b[0], so the coface's vertices are
            // u, b[0], b[1], ...
            std::copy(b, b + k - 1, c + 1);
            poller_.tick(for_each_coface(g_, binomial_, b, k - 1, sigma, true, [&](const entry& tau, vertex u) {
                ++f.simplices;
                if (ended == nullptr) {
                    out.push_back(tau);
                } else if (!ended->contains(tau.index)) {
                    c[0] = u;
                    if (is_column(tau, c, k, f)) out.push_back(tau);
                }
                return true;
            }));
        }
        if (ended != nullptr) out.shrink_to_fit();
    }

    // Columns of dimension 1: the edges that ended no component, in
    // reverse filtration order (the edges are sorted ascending).
    void edge_columns(const accounted_vector<entry>& edges, const std::vector<bool>& ended,
                      accounted_vector<entry>& columns) {
        statistics::dimension& f = figures_of(1);
        f.simplices = edges.size();
        vertex b[2];
        for (std::size_t i = edges.size(); i-- > 0;) {
            if (ended[i]) continue;
            vertices_of(edges[i].index, 2, n_, binomial_, b);
            if (apparent_birth(edges[i], b, 2)) {
                ++f.apparent;
                continue;
            }
            columns.push_back(edges[i]);
        }
        columns.shrink_to_fit();
    }

    // Whether a simplex that ended no class of the dimension below is a
    // column: not in an apparent pair of length 0 with a face or a coface.
    bool is_column(const entry& sigma, const vertex* b, std::size_t k, statistics::dimension& f) {
        if (apparent_birth(sigma, b, k)) {
            ++f.apparent;
            return false;
        }
        entry face{0, 0};
        return !apparent_face(sigma, b, k, face);
    }

    void columns_after_clearing(const accounted_vector<entry>& simplices, const pivot_table& ended, std::size_t d,
                                accounted_vector<entry>& columns) {
        statistics::dimension& f = figures_of(d);
        f.simplices = simplices.size();
        vertex b[64];
        for (const entry& sigma : simplices.items()) {
            if (ended.contains(sigma.index)) continue;
            vertices_of(sigma.index, d + 1, n_, binomial_, b);
            if (is_column(sigma, b, d + 1, f)) columns.push_back(sigma);
        }
        columns.shrink_to_fit();
        sort_columns(columns);
    }

    // Reverse filtration order.
    void sort_columns(accounted_vector<entry>& columns) {
        pollable_sort(columns.items().begin(), columns.items().end(),
                      [](const entry& x, const entry& y) { return earlier(y, x); }, poller_);
        poller_.tick(columns.size());
    }

    // The earliest coface of sigma (k vertices b) when it has sigma's value,
    // with its added vertex.
    bool zero_coface(const entry& sigma, const vertex* b, std::size_t k, entry& tau, vertex& added) {
        bool found = false;
        poller_.tick(for_each_coface(g_, binomial_, b, k, sigma, false, [&](const entry& c, vertex u) {
            if (!(c.value == sigma.value)) return true;
            tau = c;
            added = u;
            found = true;
            return false;
        }));
        return found;
    }

    // The latest face of tau (k >= 3 vertices c, descending) when it has
    // tau's value, and the position of the vertex it leaves out. Faces
    // without a larger vertex have smaller indices, so the latest of that
    // value leaves out the first c[m] that some edge of tau's value avoids.
    bool zero_face(const entry& tau, const vertex* c, std::size_t k, entry& rho, std::size_t& m) const {
        if (k < 3) return false;
        // The positions common to every edge of tau's value, as a bit mask.
        std::uint64_t common = ~std::uint64_t(0);
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i + 1; j < k; ++j)
                if (g_.weight(c[i], c[j]) == tau.value) common &= (std::uint64_t(1) << i) | (std::uint64_t(1) << j);
        if (common == ~std::uint64_t(0)) return false;  // no edge of tau's value
        // The first position not on every such edge.
        for (m = 0; m < k && ((common >> m) & 1) != 0; ++m) {
        }
        if (m == k) return false;
        std::uint64_t index = 0;
        for (std::size_t i = 0; i < k; ++i)
            if (i != m) index += binomial_(c[i], i < m ? k - 1 - i : k - i);
        rho = entry{tau.value, index};
        return true;
    }

    // Whether sigma (k >= 2 vertices b) starts an apparent pair of length 0.
    bool apparent_birth(const entry& sigma, const vertex* b, std::size_t k) {
        entry tau{0, 0};
        vertex u = 0;
        if (!zero_coface(sigma, b, k, tau, u)) return false;
        std::size_t j = 0;  // u's position in tau
        while (j < k && b[j] > u) ++j;
        // Leaving out u, tau's first vertex, gives its face of least index,
        // and sigma has tau's value: the latest face.
        if (j == 0) return true;
        vertex c[65];
        std::copy(b, b + j, c);
        c[j] = u;
        std::copy(b + j, b + k, c + j + 1);
        entry rho{0, 0};
        std::size_t m = 0;
        return zero_face(tau, c, k + 1, rho, m) && m == j;
    }

    // Whether tau (k vertices c) ends an apparent pair of length 0, with
    // rho, its face in the pair.
    bool apparent_face(const entry& tau, const vertex* c, std::size_t k, entry& rho) {
        std::size_t m = 0;
        if (!zero_face(tau, c, k, rho, m)) return false;
        vertex b[64];
        std::copy(c, c + m, b);
        std::copy(c + m + 1, c + k, b + m);
        entry back{0, 0};
        vertex u = 0;
        return zero_coface(rho, b, k - 1, back, u) && back.index == tau.index;
    }

    // The face of tau (k vertices) in an apparent pair of length 0 with it.
    bool apparent_partner(const entry& tau, std::size_t k, entry& rho) {
        vertex c[65];
        vertices_of(tau.index, k, n_, binomial_, c);
        return apparent_face(tau, c, k, rho);
    }

    void heap_push(accounted_vector<entry>& heap, const entry& e) {
        heap.push_back(e);
        quad_heap_sift_up(heap.items());
    }

    // The earliest entry of odd multiplicity, removed from the heap; false
    // when the column is zero.
    static bool pop_pivot(accounted_vector<entry>::storage& heap, entry& pivot) {
        while (!heap.empty()) {
            pivot = quad_heap_pop(heap);
            if (!heap.empty() && heap.front().index == pivot.index) {
                (void)quad_heap_pop(heap);
                continue;
            }
            return true;
        }
        return false;
    }

    void reduce(std::size_t d, accounted_vector<entry>& columns, pivot_table& pivots,
                barcode_collection<double>& result) {
        if (columns.size() >= pivot_table::none)
            throw memory_limit_exceeded(static_cast<std::uint64_t>(columns.size()) * 16, account_.limit(),
                                        "more columns than one reduction can number");
        statistics::dimension& f = figures_of(d);
        f.columns = columns.size();
        const std::size_t k = d + 1;

        accounted_vector<std::uint64_t> starts(account_, "the reduction matrix");
        accounted_vector<entry> stored(account_, "the reduction matrix");
        accounted_vector<entry> heap(account_, "a working column");
        accounted_vector<entry> added(account_, "a working column");
        accounted_vector<finite_pair> finite(account_, "the intervals");
        accounted_vector<entry> essential(account_, "the intervals");
        starts.reserve(columns.size() + 1);
        vertex b[64];
        std::uint64_t largest_heap = 0;

        for (std::size_t p = 0; p < columns.size(); ++p) {
            starts.push_back(stored.size());
            const entry sigma = columns[p];
            vertices_of(sigma.index, k, n_, binomial_, b);

            // The earliest coface decides at once when it has sigma's value
            // and is no pivot yet; otherwise the whole coboundary goes into
            // the heap.
            heap.clear();
            compact_at_ = std::size_t(1) << 20;
            bool check = true;
            entry partner{0, 0};
            bool emergent = false;
            entry pivot{0, 0};
            poller_.tick(for_each_coface(g_, binomial_, b, k, sigma, false, [&](const entry& c, vertex) {
                if (check && c.value == sigma.value) {
                    if (!pivots.contains(c.index) && !apparent_partner(c, k + 1, partner)) {
                        pivot = c;
                        emergent = true;
                        return false;
                    }
                    check = false;
                }
                heap.push_back(c);
                return true;
            }));
            if (emergent) {
                pivots.insert(pivot.index, static_cast<std::uint32_t>(p));
                ++f.emergent;
                continue;
            }
            quad_heap_make(heap.items());

            added.clear();
            bool nonzero = pop_pivot(heap.items(), pivot);
            bool reduced = false;
            while (nonzero) {
                // The column that owns the pivot: a reduced one, with the
                // simplices stored for it, or the face of an apparent pair
                // of length 0, whose column is its coboundary alone.
                const std::uint32_t q = pivots.find(pivot.index);
                entry owner{0, 0};
                std::uint64_t first_stored = 0;
                std::uint64_t last_stored = 0;
                if (q != pivot_table::none) {
                    owner = columns[q];
                    first_stored = starts[q];
                    last_stored = starts[q + 1];
                } else if (!apparent_partner(pivot, k + 1, owner)) {
                    break;
                }
                reduced = true;
                ++f.additions;
                heap_push(heap, pivot);  // the pivot cancels against the added column's
                add_column(owner, k, heap);
                added.push_back(owner);
                for (std::uint64_t s = first_stored; s < last_stored; ++s) {
                    add_column(stored[s], k, heap);
                    added.push_back(stored[s]);
                }
                nonzero = pop_pivot(heap.items(), pivot);
            }
            if (heap.size() > largest_heap) largest_heap = heap.size();

            if (!nonzero) {
                essential.push_back(sigma);
                ++f.essential;
                continue;
            }
            pivots.insert(pivot.index, static_cast<std::uint32_t>(p));
            if (pivot.value - sigma.value > 0) finite.push_back(finite_pair{sigma.value, pivot});
            if (!reduced) {
                ++f.first_pivot;
                continue;
            }
            ++f.reduced;
            // Keep the added simplices of odd multiplicity.
            drop_pairs(added.items());
            for (const entry& e : added.items()) stored.push_back(e);
        }
        starts.push_back(stored.size());
        f.stored = stored.size();
        f.reduction_bytes = pivots.bytes() + starts.bytes() + stored.bytes() + largest_heap * sizeof(entry);

        std::sort(finite.items().begin(), finite.items().end(),
                  [](const finite_pair& x, const finite_pair& y) { return earlier(x.death, y.death); });
        for (const finite_pair& pair : finite.items())
            result.add_interval(d, right_open_interval<double>(pair.birth, pair.death.value));
        // Simplex order is descending index.
        std::sort(essential.items().begin(), essential.items().end(),
                  [](const entry& x, const entry& y) { return x.index > y.index; });
        for (const entry& e : essential.items()) result.add_interval(d, right_open_interval<double>(e.value));
        columns.clear_and_release();
    }

    // Pushes the coboundary of rho (k vertices) onto the heap. A large heap
    // loses its cancelling pairs now and then.
    void add_column(const entry& rho, std::size_t k, accounted_vector<entry>& heap) {
        vertex b[64];
        vertices_of(rho.index, k, n_, binomial_, b);
        poller_.tick(for_each_coface(g_, binomial_, b, k, rho, false, [&](const entry& c, vertex) {
            heap_push(heap, c);
            return true;
        }));
        // Compacting sorts the heap, so it is done only when the heap holds
        // as much as everything else and has grown fourfold since the last
        // time.
        if (heap.size() > compact_at_ && heap.bytes() * 2 > account_.held()) {
            compact(heap.items());
            compact_at_ = std::max<std::size_t>(4 * heap.size(), std::size_t(1) << 20);
        }
    }

    static void compact(accounted_vector<entry>::storage& heap) {
        drop_pairs(heap);
        quad_heap_make(heap);
    }

    // Sorts by index and keeps one of each simplex that occurs an odd number
    // of times: the sum over Z/2.
    static void drop_pairs(accounted_vector<entry>::storage& items) {
        std::sort(items.begin(), items.end(), [](const entry& x, const entry& y) { return x.index < y.index; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items.size();) {
            std::size_t j = i;
            while (j < items.size() && items[j].index == items[i].index) ++j;
            if ((j - i) % 2 == 1) items[kept++] = items[i];
            i = j;
        }
        items.resize(kept);
    }

    const Skeleton& g_;
    vertex n_;
    std::size_t top_;
    binomial_table binomial_;
    memory_account& account_;
    statistics* figures_;
    cancellation_poller poller_;
    statistics::dimension scratch_figures_;
    std::size_t compact_at_ = std::size_t(1) << 20;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
