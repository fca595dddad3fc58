// The weighted graph of lower neighbours and the flag complex built from it
// by incremental clique expansion.
#ifndef MOSK_FLAG_COMPLEX_HPP
#define MOSK_FLAG_COMPLEX_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "../metric/metric_spaces.hpp"
#include "../detail/prefault.hpp"
#include "simplex_stream.hpp"
#include "../detail/sorted_vector_map.hpp"

namespace mosk {

// An undirected weighted graph. Each edge {a, b} with a < b is stored once,
// as the entry a (weight) of the inner map under b. A vertex is an outer key
// only when it has a lower neighbour, so no inner map is empty. The graph
// owns its inner maps.
template <typename T, typename V>
class basic_graph {
public:
    using neighbour_map = sorted_vector_map<V, T>;

    sorted_vector_map<V, neighbour_map*> lower_neighbours;

    basic_graph() = default;
    basic_graph(const basic_graph&) = delete;
    basic_graph& operator=(const basic_graph&) = delete;

    virtual ~basic_graph() {
        for (auto entry : lower_neighbours)
            if (entry.second != nullptr) delete entry.second;
    }
};

// Adds the edge {a, b} with weight w: the entry min(a, b) of the inner map
// under max(a, b), made when that vertex has none yet. An earlier weight of
// the same edge is replaced.
template <typename T, typename V>
void store_edge(basic_graph<T, V>& graph, V a, V b, T w) {
    using neighbour_map = typename basic_graph<T, V>::neighbour_map;
    const V hi = a < b ? b : a;
    const V lo = a < b ? a : b;
    auto& outer = graph.lower_neighbours;
    neighbour_map* inner = nullptr;
    if (!outer.empty() && !(outer.keys().back() < hi) && !(hi < outer.keys().back())) {
        inner = outer.values().back();
    } else {
        auto it = outer.find(hi);
        if (it != outer.end()) inner = it->second;
    }
    if (inner == nullptr) {
        std::unique_ptr<neighbour_map> made(new neighbour_map());
        outer.insert_or_assign(hi, made.get());
        inner = made.release();
    }
    inner->insert_or_assign(lo, w);
}

// The common lower neighbours of a simplex tau, handed down the expansion:
// ascending vertices (each smaller than every vertex of tau and joined to
// all of them) and, parallel to them, `weights[j]`: for a single-vertex tau
// the weight of the edge from vertices[j] to it; for a larger tau the first
// greatest of the weights of the edges from vertices[j] to tau's vertices in
// the order of tau's array, NaN weights skipped (NaN when all are NaN, which
// then acts as -infinity: it never exceeds a value). These NaN rules of the
// expansion are kept for the entry points' results (COMPATIBILITY.md,
// `flag-expansion-nan`).
template <typename T>
struct lower_neighbour_set {
    const unsigned long long* vertices;
    const T* weights;
    std::size_t size;
};

// A simplex stream filled with the cliques of a weighted graph: the flag
// filtration, in which a vertex has the value 0 (or its own, vertex_value)
// and every other simplex the largest weight among its edges. Subclasses
// build the graph.
template <typename T>
class flag_complex : public simplex_stream<simplex<unsigned long long>, T> {
public:
    using vertex_type = unsigned long long;
    using simplex_type = simplex<vertex_type>;
    using graph_type = basic_graph<T, vertex_type>;
    using neighbour_map = typename graph_type::neighbour_map;

    const finite_metric_space<T>* metric_space;
    T max_filtration_value;
    unsigned long long max_simplex_dimension;
    unsigned long long vertex_count;

    flag_complex(const finite_metric_space<T>* metric_space_, T max_filtration_value_,
                 unsigned long long max_simplex_dimension_, unsigned long long vertex_count_)
        : metric_space(metric_space_),
          max_filtration_value(max_filtration_value_),
          max_simplex_dimension(max_simplex_dimension_),
          vertex_count(vertex_count_) {}

    flag_complex(const flag_complex&) = delete;
    flag_complex& operator=(const flag_complex&) = delete;
    ~flag_complex() override = default;

    // A new graph on the vertices 0 .. vertex_count - 1; the caller owns it.
    virtual graph_type* create_1_skeleton() = 0;

    // The value at which vertex v enters; 0 unless a subclass gives vertices
    // values of their own (its edges then weigh at least their vertices').
    virtual T vertex_value(vertex_type v) const {
        (void)v;
        return T(0);
    }

    // Adds every clique of `graph` with at most k + 1 vertices among the
    // vertices 0 .. vertex_count - 1, once each, depth-first: for i
    // ascending, [i], then for each lower neighbour v of i ascending the edge
    // [v, i] followed by all of its cofaces in the same manner.
    void incremental_expansion(const graph_type* graph, unsigned long long k) {
        if (vertex_count == 0) return;
        scratch_guard guard(*this, graph);
        reserve_for(guard.scratch, k);
        const std::vector<const neighbour_map*>& by_vertex = guard.scratch.by_vertex;
        simplex_type tau;
        tau.vertices.push_back(0);
        for (vertex_type i = 0; i < vertex_count; ++i) {
            tau.vertices[0] = i;
            lower_neighbour_set<T> n{nullptr, nullptr, 0};
            const neighbour_map* inner = i < by_vertex.size() ? by_vertex[i] : nullptr;
            if (inner != nullptr && !inner->empty()) {
                n.vertices = inner->keys().data();
                n.weights = inner->values().data();
                n.size = inner->size();
            }
            add_cofaces(graph, k, tau, &n, vertex_value(i));
        }
    }

    // Adds tau with `value`, then, unless tau has dimension k or more, each
    // coface v + tau for v in N ascending with its own cofaces. N holds the
    // common lower neighbours of tau (see lower_neighbour_set).
    void add_cofaces(const graph_type* graph, unsigned long long k, const simplex_type& tau,
                     const lower_neighbour_set<T>* N, T value) {
        this->add_simplex(tau, value);
        if (scratch_ != nullptr) scratch_->poller.tick(16);
        const std::size_t tau_size = tau.vertices.size();
        if (!(static_cast<unsigned long long>(tau_size) - 1 < k)) return;
        if (N == nullptr || N->size == 0) return;

        scratch_guard guard(*this, graph);
        expansion_scratch& scratch = guard.scratch;
        level& here = scratch.level_at(tau_size);
        simplex_type& sigma = here.sigma;
        sigma.vertices.resize(tau_size + 1);
        std::memcpy(sigma.vertices.data() + 1, tau.vertices.data(), tau_size * sizeof(vertex_type));
        // The cofaces of sigma are built only below dimension k.
        const bool expand_sigma = static_cast<unsigned long long>(tau_size) < k;
        if (expand_sigma) {
            if (here.vertices.size() < N->size) here.vertices.resize(N->size);
            if (here.weights.size() < N->size) here.weights.resize(N->size);
        }

        for (std::size_t a = 0; a < N->size; ++a) {
            const vertex_type v = N->vertices[a];
            sigma.vertices[0] = v;
            const T reach = N->weights[a];
            T sigma_value;
            if (tau_size == 1) {
                sigma_value = reach;  // the edge weight itself
            } else {
                sigma_value = reach > value ? reach : value;
            }
            lower_neighbour_set<T> m{here.vertices.data(), here.weights.data(), 0};
            if (expand_sigma) {
                const neighbour_map* inner = v < scratch.by_vertex.size() ? scratch.by_vertex[v] : nullptr;
                if (inner != nullptr && a > 0)
                    m.size = intersect_into<true>(N->vertices, N->weights, a, *inner, here.vertices.data(),
                                                  here.weights.data());
            }
            add_cofaces(graph, k, sigma, &m, sigma_value);
        }
    }

private:
    struct level {
        simplex_type sigma;
        std::vector<vertex_type> vertices;
        std::vector<T> weights;
    };

    struct expansion_scratch {
        std::vector<const neighbour_map*> by_vertex;
        std::vector<std::unique_ptr<level>> levels;
        cancellation_poller poller;
        std::size_t counted = 0;     // simplices counted before the expansion
        std::size_t affordable = 0;  // the most the memory limit holds

        level& level_at(std::size_t depth) {
            while (levels.size() <= depth) levels.emplace_back(new level());
            return *levels[depth];
        }
    };

    // Makes the per-vertex lookup table and the per-depth buffers available
    // to a run of the expansion; a nested use shares the outer one.
    struct scratch_guard {
        flag_complex& owner;
        std::unique_ptr<expansion_scratch> made;
        expansion_scratch& scratch;

        scratch_guard(flag_complex& owner_, const graph_type* graph)
            : owner(owner_), made(owner_.scratch_ == nullptr ? make(owner_, graph) : nullptr),
              scratch(owner_.scratch_ != nullptr ? *owner_.scratch_ : *made) {
            if (made) owner.scratch_ = made.get();
        }
        ~scratch_guard() {
            if (made) owner.scratch_ = nullptr;
        }

        static expansion_scratch* make(flag_complex& owner, const graph_type* graph) {
            std::unique_ptr<expansion_scratch> s(new expansion_scratch());
            s->by_vertex.assign(static_cast<std::size_t>(owner.vertex_count), nullptr);
            if (graph != nullptr) {
                const auto& outer = graph->lower_neighbours;
                const std::size_t count = outer.size();
                const vertex_type* keys = outer.keys().data();
                neighbour_map* const* maps = outer.values().data();
                for (std::size_t j = 0; j < count && keys[j] < owner.vertex_count; ++j)
                    s->by_vertex[static_cast<std::size_t>(keys[j])] = maps[j];
            }
            return s.release();
        }
    };

    // The first greatest, NaN skipped, of the sequence w followed by a
    // sequence whose own such value is `rest`. NaN stands for "nothing" on
    // both sides; it acts as -infinity wherever the result is used.
    static T combine(T w, T rest) noexcept {
        if (w != w) return rest;
        return rest > w ? rest : w;
    }

    // The common lower neighbours of v + tau: the first `prefix` entries of
    // N (those below v) that are lower neighbours of v, with their weights
    // extended by the edge to v (when out_weights is not null). Returns
    // their number.
    template <bool with_weights>
    static std::size_t intersect_into(const vertex_type* nv, const T* nw, std::size_t prefix,
                                      const neighbour_map& inner, vertex_type* out_vertices, T* out_weights) {
        const vertex_type* kv = inner.keys().data();
        const T* kw = inner.values().data();
        const std::size_t kn = inner.size();
        std::size_t out = 0;
        if (prefix * 16 < kn) {
            // Few candidates, many neighbours: search each candidate.
            std::size_t from = 0;
            for (std::size_t x = 0; x < prefix && from < kn; ++x) {
                const vertex_type u = nv[x];
                std::size_t lo = from, hi = kn;
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (kv[mid] < u) lo = mid + 1; else hi = mid;
                }
                from = lo;
                if (lo < kn && kv[lo] == u) {
                    out_vertices[out] = u;
                    if (with_weights) out_weights[out] = combine(kw[lo], nw[x]);
                    ++out;
                    ++from;
                }
            }
            return out;
        }
        std::size_t x = 0, y = 0;
        while (x < prefix && y < kn) {
            const vertex_type u = nv[x];
            const vertex_type w = kv[y];
            if (u < w) {
                ++x;
            } else if (w < u) {
                ++y;
            } else {
                out_vertices[out] = u;
                if (with_weights) out_weights[out] = combine(kw[y], nw[x]);
                ++out;
                ++x;
                ++y;
            }
        }
        return out;
    }

    // The number of simplices that add_cofaces adds for a simplex of
    // tau_size vertices whose common lower neighbours are
    // candidates[0 .. size).
    static std::size_t count_cofaces(expansion_scratch& scratch, unsigned long long k, std::size_t tau_size,
                                     const vertex_type* candidates, std::size_t size) {
        if (!(static_cast<unsigned long long>(tau_size) - 1 < k)) return counted(scratch, 1);
        if (static_cast<unsigned long long>(tau_size) == k) return counted(scratch, 1 + size);  // cofaces of dimension k
        scratch.poller.tick(size);
        level& here = scratch.level_at(tau_size);
        if (here.vertices.size() < size) here.vertices.resize(size);
        std::size_t total = counted(scratch, 1);
        for (std::size_t a = 0; a < size; ++a) {
            const vertex_type v = candidates[a];
            const neighbour_map* inner = v < scratch.by_vertex.size() ? scratch.by_vertex[v] : nullptr;
            std::size_t m = 0;
            if (inner != nullptr && a > 0)
                m = intersect_into<false>(candidates, nullptr, a, *inner, here.vertices.data(), nullptr);
            total += count_cofaces(scratch, k, tau_size + 1, here.vertices.data(), m);
        }
        return total;
    }

    // Adds `n` to the running count of the filtration's simplices; a count
    // past what the memory limit can hold stops the expansion before any of
    // it is stored.
    static std::size_t counted(expansion_scratch& scratch, std::size_t n) {
        scratch.counted += n;
        if (scratch.counted > scratch.affordable)
            throw memory_limit_exceeded(static_cast<std::uint64_t>(scratch.counted) * bytes_per_simplex,
                                        memory_limit(),
                                        "more than " + std::to_string(scratch.counted) + " simplices in the filtration");
        return n;
    }

    // Room for every simplex the expansion adds, counted beforehand, so
    // that the stream's arrays never grow while they are filled.
    void reserve_for(expansion_scratch& scratch, unsigned long long k) {
        // The stream, its sort and its reduction hold about bytes_per_simplex
        // per simplex at their peak.
        scratch.counted = 0;
        scratch.affordable = static_cast<std::size_t>(memory_limit() / bytes_per_simplex);
        std::size_t expected = 0;
        for (std::size_t i = 0; i < scratch.by_vertex.size(); ++i) {
            const neighbour_map* inner = scratch.by_vertex[i];
            if (inner == nullptr || inner->empty()) {
                expected += counted(scratch, 1);
                continue;
            }
            expected += count_cofaces(scratch, k, 1, inner->keys().data(), inner->size());
        }
        auto& simplices = this->simplices;
        auto& entries = this->filtration_values.log_entries();
        const std::size_t simplices_before = simplices.size();
        const std::size_t entries_before = entries.size();
        simplices.reserve(simplices_before + expected);
        this->filtration_values.reserve(entries_before + expected);
        // Both arrays are about to be filled up to there: map their pages at once.
        detail::prefault_for_writing(simplices.data() + simplices_before, expected * sizeof(simplex_type));
        detail::prefault_for_writing(entries.data() + entries_before, expected * sizeof(entries[0]));
    }

    static constexpr std::size_t bytes_per_simplex = 160;

    expansion_scratch* scratch_ = nullptr;
};

}  // namespace mosk

#endif
