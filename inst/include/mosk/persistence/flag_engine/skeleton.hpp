// The weighted 1-skeleton that the flag engine expands on the fly, in two
// representations: dense (every pair's weight) and sparse (each vertex's
// neighbour list).
//
// Vertices enter at 0, or at values of their own (vertex_births); every
// edge's weight is then at least the values of its two vertices.
//
// Vertices are relabelled: vertex v of the caller is u = n - 1 - v here.
// Then the lexicographic order of ascending vertex arrays, which breaks the
// ties of the filtration order, is the descending order of the simplices'
// combinatorial indices (see reduction.hpp). Weights are copied unchanged;
// a missing edge is NaN in the dense form and absent in the sparse one.
#ifndef MOSK_FLAG_ENGINE_SKELETON_HPP
#define MOSK_FLAG_ENGINE_SKELETON_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "../../runtime/tuning.hpp"

namespace mosk {
namespace flag_engine {

using vertex = std::uint32_t;

// An edge in the caller's labels, lo < hi.
struct weighted_edge {
    vertex lo;
    vertex hi;
    double weight;
};

// The values at which the vertices enter, in engine labels: every vertex at
// 0 unless values are set.
class vertex_births {
public:
    double vertex_value(vertex u) const noexcept { return values_.empty() ? 0.0 : values_[u]; }
    bool has_vertex_values() const noexcept { return !values_.empty(); }

    // values[v] for the caller's vertex v, of n vertices.
    void set_vertex_values(const std::vector<double>& values) {
        const std::size_t n = values.size();
        values_.resize(n);
        for (std::size_t v = 0; v < n; ++v) values_[n - 1 - v] = values[v];
    }

private:
    std::vector<double> values_;
};

// The weight of every pair {a, b}, a > b, at a (a - 1) / 2 + b.
class dense_skeleton : public vertex_births {
public:
    // All pairs missing (NaN); the pages are first written by the threads
    // of thread_count(), so that they are spread over them.
    dense_skeleton(vertex n, memory_account& account)
        : n_(n), count_(static_cast<std::size_t>(static_cast<std::uint64_t>(n) * (n == 0 ? 0 : n - 1) / 2)),
          account_(&account) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(count_) * sizeof(double);
        account_->charge(bytes, "the distance matrix");
        try {
            weights_ = page_allocator<double>().allocate(count_);
        } catch (...) {
            account_->release(bytes);
            throw;
        }
        double* w = weights_;
        parallel_for(count_, tuning::dense_fill_grain, [w](std::size_t lo, std::size_t hi, unsigned) {
            std::fill(w + lo, w + hi, std::numeric_limits<double>::quiet_NaN());
        });
    }
    dense_skeleton(const dense_skeleton&) = delete;
    dense_skeleton& operator=(const dense_skeleton&) = delete;
    ~dense_skeleton() {
        page_allocator<double>().deallocate(weights_, count_);
        account_->release(bytes());
    }

    vertex size() const noexcept { return n_; }

    // Sets the weight of the caller's pair {lo, hi}, lo < hi.
    void set(vertex lo, vertex hi, double w) noexcept { weights_[slot(n_ - 1 - lo, n_ - 1 - hi)] = w; }

    // Weight of {a, b} in engine labels, a != b; NaN when there is no edge.
    double weight(vertex a, vertex b) const noexcept {
        return a > b ? weights_[slot(a, b)] : weights_[slot(b, a)];
    }
    // Row a of the triangle: the weights of {a, b} for b < a.
    const double* row(vertex a) const noexcept { return weights_ + slot(a, 0); }

    std::uint64_t bytes() const noexcept { return static_cast<std::uint64_t>(count_) * sizeof(double); }

    static std::size_t slot(vertex a, vertex b) noexcept {
        return static_cast<std::size_t>(a) * (a - 1) / 2 + b;
    }

private:
    vertex n_;
    std::size_t count_;
    memory_account* account_;
    double* weights_ = nullptr;
};

class sparse_skeleton : public vertex_births {
public:
    struct neighbour {
        vertex u;
        double weight;
    };

    // From edges in the caller's labels (a container of weighted_edge),
    // each pair at most once.
    template <typename Edges>
    sparse_skeleton(vertex n, const Edges& edges, memory_account& account)
        : n_(n), offsets_(account, "the neighbour lists"), neighbours_(account, "the neighbour lists") {
        offsets_.reserve(static_cast<std::size_t>(n) + 1);
        offsets_.items().assign(static_cast<std::size_t>(n) + 1, 0);
        for (const weighted_edge& e : edges) {
            ++offsets_[n - 1 - e.lo + 1];
            ++offsets_[n - 1 - e.hi + 1];
        }
        for (std::size_t a = 0; a < n; ++a) offsets_[a + 1] += offsets_[a];
        neighbours_.reserve(static_cast<std::size_t>(offsets_[n]));
        neighbours_.items().resize(static_cast<std::size_t>(offsets_[n]));
        std::vector<std::uint64_t> fill(offsets_.items().begin(), offsets_.items().end() - 1);
        for (const weighted_edge& e : edges) {
            const vertex a = n - 1 - e.lo;
            const vertex b = n - 1 - e.hi;
            neighbours_[fill[a]++] = neighbour{b, e.weight};
            neighbours_[fill[b]++] = neighbour{a, e.weight};
        }
        for (std::size_t a = 0; a < n; ++a)
            std::sort(neighbours_.items().begin() + static_cast<std::ptrdiff_t>(offsets_[a]),
                      neighbours_.items().begin() + static_cast<std::ptrdiff_t>(offsets_[a + 1]),
                      [](const neighbour& x, const neighbour& y) { return x.u > y.u; });
    }

    vertex size() const noexcept { return n_; }
    const neighbour* begin(vertex a) const noexcept { return neighbours_.items().data() + offsets_[a]; }
    const neighbour* end(vertex a) const noexcept { return neighbours_.items().data() + offsets_[a + 1]; }
    std::size_t degree(vertex a) const noexcept { return static_cast<std::size_t>(offsets_[a + 1] - offsets_[a]); }

    // Weight of {a, b}, a != b; NaN when there is no edge.
    double weight(vertex a, vertex b) const noexcept {
        const neighbour* first = begin(a);
        const neighbour* last = end(a);
        const neighbour* it = std::lower_bound(first, last, b, [](const neighbour& x, vertex v) { return x.u > v; });
        return it != last && it->u == b ? it->weight : std::numeric_limits<double>::quiet_NaN();
    }

    std::uint64_t edge_count() const noexcept { return offsets_[n_] / 2; }
    std::uint64_t bytes() const noexcept { return offsets_.bytes() + neighbours_.bytes(); }

private:
    vertex n_;
    accounted_vector<std::uint64_t> offsets_;
    accounted_vector<neighbour> neighbours_;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
