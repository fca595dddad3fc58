// The 1-skeleton of a flag filtration as the engine takes it: dense or
// sparse, chosen by its size, built from a metric space (the Vietoris-Rips
// edges) or from a basic_graph (any other flag complex).
#ifndef MOSK_FLAG_ENGINE_FLAG_SKELETON_HPP
#define MOSK_FLAG_ENGINE_FLAG_SKELETON_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../complex/edge_filtration.hpp"
#include "../../complex/flag_complex.hpp"
#include "../../complex/rips_edges.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../metric/metric_spaces.hpp"
#include "../../runtime/parallel.hpp"
#include "skeleton.hpp"

namespace mosk {
namespace flag_engine {

// A weight the engine takes: a number >= 0 with its sign bit clear.
inline bool plain_weight(double w) noexcept { return w >= 0 && !std::signbit(w); }

class flag_skeleton {
public:
    std::unique_ptr<dense_skeleton> dense;    // exactly one of the two is set
    std::unique_ptr<sparse_skeleton> sparse;
    // Every weight is a number >= 0 with its sign bit clear. Only then is
    // the largest weight of a simplex one and the same double whatever the
    // order of its edges, and every simplex comes after its faces; the
    // engine takes no other skeleton.
    bool plain = true;
    std::uint64_t edges = 0;

    vertex size() const noexcept { return dense ? dense->size() : sparse->size(); }
    std::uint64_t bytes() const noexcept { return dense ? dense->bytes() : sparse->bytes(); }

    template <typename F>
    auto visit(F&& f) const -> decltype(f(std::declval<const dense_skeleton&>())) {
        return dense ? f(*dense) : f(*sparse);
    }

    // The same edges as a basic_graph in the caller's labels.
    basic_graph<double, unsigned long long>* to_graph() const {
        std::unique_ptr<basic_graph<double, unsigned long long>> graph(new basic_graph<double, unsigned long long>());
        const vertex n = size();
        for (vertex hi = 1; hi < n; ++hi)
            for (vertex lo = 0; lo < hi; ++lo) {
                const double w = dense ? dense->weight(n - 1 - lo, n - 1 - hi) : sparse->weight(n - 1 - lo, n - 1 - hi);
                if (w == w) store_edge<double, unsigned long long>(*graph, lo, hi, w);
            }
        return graph.release();
    }

    void note_weight(double w) noexcept {
        ++edges;
        if (!plain_weight(w)) plain = false;
    }
};

// A sparse skeleton costs about 40 bytes per edge while it is built, the
// dense one 8 bytes per pair.
constexpr std::uint64_t sparse_share = 8;

// Stops before the distances are computed when a sample of pairs shows that
// the edges under the cut-off cannot fit the memory limit: a sparse
// skeleton holds about 40 bytes per edge, a dense one 8 per pair. The
// sample's fraction is lowered by three standard deviations first.
inline void refuse_if_too_large(const finite_metric_space<double>& space, const rips_edges<double>& edges,
                                std::uint64_t pairs, const memory_account& account) {
    const std::uint64_t n = space.size();
    const int samples = 4096;
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    int hits = 0;
    for (int s = 0; s < samples; ++s) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::uint64_t c = (state >> 33) % n;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::uint64_t i = (state >> 33) % n;
        if (c == i) i = (i + 1) % n;
        if (c > i) std::swap(c, i);
        if (edges.within(space.distance(c, i))) ++hits;
    }
    const double f = static_cast<double>(hits) / samples;
    const double low = std::max(0.0, f - 3 * std::sqrt(f * (1 - f) / samples));
    const double bytes = std::min(40 * low, 8.0) * static_cast<double>(pairs);
    if (bytes > static_cast<double>(account.limit()) - static_cast<double>(account.held()))
        throw memory_limit_exceeded(static_cast<std::uint64_t>(std::min(bytes, 1.8e19)), account.limit(),
                                    "about that much for the edges under the cut-off");
}

// What one range of rows found: its edges and whether all were plain.
struct row_range_tally {
    std::uint64_t edges = 0;
    bool plain = true;

    void note(double w) noexcept {
        ++edges;
        if (!plain_weight(w)) plain = false;
    }
};

// The Vietoris-Rips 1-skeleton: the edges of rips_edges.hpp, row c by row
// c. Starts sparse unless the cut-off is infinite, and turns dense as soon
// as more than one pair in sparse_share has an edge.
//
// The ranges of rows of pair_row_ranges run on thread_count() threads; each
// writes rows of its own (dense) or a list of its own (sparse), and the
// lists go into the skeleton in the order of the rows, so that the result
// is the same for every number of threads. While sparse, a range starts
// only as long as the edges found so far do not pass the dense threshold;
// once they do, the lists found go into a dense matrix and the ranges left
// over are written there. `poller` is the calling thread's.
inline flag_skeleton rips_skeleton(const finite_metric_space<double>& space, double cut_off,
                                   memory_account& account, cancellation_poller& poller) {
    const std::uint64_t n64 = space.size();
    if (n64 > UINT32_MAX - 1) throw memory_limit_exceeded(n64 * 8, account.limit(), "more points than one skeleton can number");
    const vertex n = static_cast<vertex>(n64);
    const std::uint64_t pairs = n64 * (n64 == 0 ? 0 : n64 - 1) / 2;
    flag_skeleton result;
    const bool start_dense = cut_off == INFINITY || pairs < 4096;
    const rips_edges<double> scan(space, cut_off, rips_rows::by_lower);
    if (!start_dense && pairs > (std::uint64_t(1) << 22)) refuse_if_too_large(space, scan, pairs, account);

    const std::size_t ranges = scan.ranges();
    std::vector<row_range_tally> tally(ranges);

    // The edges of range k, given to keep(c, i, distance); returns their tally.
    auto scan_range = [&](std::size_t k, cancellation_poller& check, auto&& keep) {
        row_range_tally t;  // kept here: the tallies of neighbouring ranges share cache lines
        scan.scan(k, check, [&](std::uint64_t c, std::uint64_t i, double x) {
            t.note(x);
            keep(static_cast<vertex>(c), static_cast<vertex>(i), x);
        });
        return t;
    };

    // Writes the ranges `which` into the dense matrix.
    auto fill_dense = [&](const std::vector<std::size_t>& which) {
        dense_skeleton& dense = *result.dense;
        rips_edges<double>::on_threads(which.size(), poller, [&](std::size_t r, cancellation_poller& check) {
            tally[which[r]] = scan_range(which[r], check, [&](vertex c, vertex i, double x) { dense.set(c, i, x); });
        });
    };

    std::vector<std::size_t> left;  // the ranges still to be written
    if (start_dense) {
        result.dense.reset(new dense_skeleton(n, account));
        for (std::size_t k = 0; k < ranges; ++k) left.push_back(k);
        fill_dense(left);
    } else {
        const std::uint64_t threshold = pairs / sparse_share;
        std::vector<accounted_vector<weighted_edge>> lists;
        lists.reserve(ranges);
        for (std::size_t k = 0; k < ranges; ++k) lists.emplace_back(account, "the edges under the cut-off");
        std::vector<char> done(ranges, 0);
        std::atomic<std::uint64_t> found{0};
        rips_edges<double>::on_threads(ranges, poller, [&](std::size_t k, cancellation_poller& check) {
            if (found.load(std::memory_order_relaxed) > threshold) return;
            accounted_vector<weighted_edge>& list = lists[k];
            tally[k] = scan_range(k, check, [&](vertex c, vertex i, double x) { list.push_back(weighted_edge{c, i, x}); });
            found.fetch_add(list.size(), std::memory_order_relaxed);
            done[k] = 1;
        });
        if (found.load() > threshold) {
            result.dense.reset(new dense_skeleton(n, account));
            for (std::size_t k = 0; k < ranges; ++k) {
                for (const weighted_edge& e : lists[k].items()) result.dense->set(e.lo, e.hi, e.weight);
                lists[k].clear_and_release();
                if (!done[k]) left.push_back(k);
            }
            fill_dense(left);
        } else {
            accounted_vector<weighted_edge> edges(account, "the edges under the cut-off");
            edges.reserve(static_cast<std::size_t>(found.load()));
            for (std::size_t k = 0; k < ranges; ++k) {
                for (const weighted_edge& e : lists[k].items()) edges.push_back(e);
                lists[k].clear_and_release();
            }
            result.sparse.reset(new sparse_skeleton(n, edges.items(), account));
        }
    }
    for (const row_range_tally& t : tally) {
        result.edges += t.edges;
        if (!t.plain) result.plain = false;
    }
    return result;
}

// The skeleton of n vertices with these edges (caller's labels, each pair
// once): dense when more than one pair in sparse_share has an edge or
// there are few pairs, sparse otherwise.
template <typename Edges>
void fill_skeleton(flag_skeleton& result, vertex n, const Edges& edges, memory_account& account) {
    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n == 0 ? 0 : n - 1) / 2;
    if (edges.size() > pairs / sparse_share || pairs < 4096) {
        result.dense.reset(new dense_skeleton(n, account));
        for (const weighted_edge& e : edges) result.dense->set(e.lo, e.hi, e.weight);
    } else {
        result.sparse.reset(new sparse_skeleton(n, edges, account));
    }
}

// The skeleton of a basic_graph on the vertices 0 .. vertex_count - 1;
// entries at or above vertex_count are left out, as the expansion does.
inline flag_skeleton graph_skeleton(const basic_graph<double, unsigned long long>& graph,
                                    unsigned long long vertex_count, memory_account& account) {
    if (vertex_count > UINT32_MAX - 1)
        throw memory_limit_exceeded(vertex_count * 8, account.limit(), "more vertices than one skeleton can number");
    const vertex n = static_cast<vertex>(vertex_count);
    std::vector<weighted_edge> edges;
    flag_skeleton result;
    for (auto outer : graph.lower_neighbours) {
        if (outer.first >= vertex_count) continue;
        for (auto inner : *outer.second) {
            edges.push_back(weighted_edge{static_cast<vertex>(inner.first), static_cast<vertex>(outer.first), inner.second});
            result.note_weight(inner.second);
        }
    }
    fill_skeleton(result, n, edges, account);
    return result;
}

// The skeleton of an edge filtration, its vertex values with it.
inline flag_skeleton edge_skeleton(const edge_filtration& filtration, memory_account& account) {
    if (filtration.vertex_count > UINT32_MAX - 1)
        throw memory_limit_exceeded(filtration.vertex_count * 8, account.limit(),
                                    "more vertices than one skeleton can number");
    const vertex n = static_cast<vertex>(filtration.vertex_count);
    flag_skeleton result;
    accounted_vector<weighted_edge> edges(account, "the edges of the filtration");
    edges.reserve(filtration.edges.size());
    for (const graph_edge& e : filtration.edges) {
        edges.push_back(weighted_edge{static_cast<vertex>(e.lo), static_cast<vertex>(e.hi), e.value});
        result.note_weight(e.value);
    }
    fill_skeleton(result, n, edges.items(), account);
    edges.clear_and_release();
    if (!filtration.vertex_values.empty()) {
        if (result.dense) result.dense->set_vertex_values(filtration.vertex_values);
        else result.sparse->set_vertex_values(filtration.vertex_values);
    }
    return result;
}

// The edges of a skeleton (caller's labels, lo < hi, by lo then hi), as an
// edge filtration with every vertex at 0.
inline edge_filtration skeleton_edges(const flag_skeleton& skeleton) {
    edge_filtration f;
    const vertex n = skeleton.size();
    f.vertex_count = n;
    f.edges.reserve(static_cast<std::size_t>(skeleton.edges));
    for (vertex lo = 0; lo + 1 < n; ++lo) {
        const vertex a = n - 1 - lo;
        if (skeleton.dense) {
            for (vertex hi = lo + 1; hi < n; ++hi) {
                const double w = skeleton.dense->weight(a, n - 1 - hi);
                if (w == w) f.edges.push_back(graph_edge{lo, hi, w});
            }
        } else {
            // Neighbours of a in descending engine labels: ascending caller labels.
            for (const sparse_skeleton::neighbour* x = skeleton.sparse->begin(a); x != skeleton.sparse->end(a); ++x)
                if (x->u < a) f.edges.push_back(graph_edge{lo, static_cast<unsigned long long>(n - 1 - x->u), x->weight});
        }
    }
    return f;
}

}  // namespace flag_engine
}  // namespace mosk

#endif
