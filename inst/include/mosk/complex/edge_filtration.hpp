// Flag filtrations given by their weighted 1-skeleton: a graph of the
// caller's, values on the vertices of any flag filtration, and the complex
// the explicit pipeline expands from such a skeleton.
//
// An edge_filtration holds vertices 0 .. vertex_count - 1, each entering at
// its value (0 when there are none), and edges lo < hi, each pair once,
// entering at a value no smaller than their vertices'. A clique enters at
// its largest edge. Nothing above the cut-off is held: vertices whose value
// is above it are left out and the rest renumbered in order, with the
// caller's number of each kept in vertex_rows.
#ifndef MOSK_EDGE_FILTRATION_HPP
#define MOSK_EDGE_FILTRATION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "../runtime/memory_budget.hpp"
#include "flag_complex.hpp"

namespace mosk {

// One edge, lo < hi once normalised, entering at `value`.
struct graph_edge {
    unsigned long long lo;
    unsigned long long hi;
    double value;
};

// An input that does not describe a filtration (a vertex out of range, a
// missing value, a face after its coface ...); the message says which part.
class filtration_input_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct edge_filtration {
    unsigned long long vertex_count = 0;
    std::vector<double> vertex_values;  // empty: every vertex at 0
    std::vector<graph_edge> edges;      // lo < hi, each pair once
    // The caller's number of each vertex, when some were left out (else empty).
    std::vector<unsigned long long> vertex_rows;

    double vertex_value(unsigned long long v) const noexcept {
        return vertex_values.empty() ? 0.0 : vertex_values[static_cast<std::size_t>(v)];
    }
    unsigned long long row_of(unsigned long long v) const noexcept {
        return vertex_rows.empty() ? v : vertex_rows[static_cast<std::size_t>(v)];
    }
};

namespace detail {

inline std::string number_text(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// Stops, before the allocation, when `bytes` alone pass the memory limit.
inline void refuse_unaffordable(std::uint64_t bytes, const char* what_for) {
    const std::uint64_t limit = memory_limit();
    if (bytes > limit) throw memory_limit_exceeded(bytes, limit, what_for);
}

// Sorts edges by (lo, hi) and keeps, of each pair, the smallest value.
inline void keep_smallest_of_repeats(std::vector<graph_edge>& edges) {
    std::sort(edges.begin(), edges.end(), [](const graph_edge& a, const graph_edge& b) {
        if (a.lo != b.lo) return a.lo < b.lo;
        if (a.hi != b.hi) return a.hi < b.hi;
        return a.value < b.value;
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (out > 0 && edges[out - 1].lo == edges[i].lo && edges[out - 1].hi == edges[i].hi) continue;
        edges[out++] = edges[i];
    }
    edges.resize(out);
}

}  // namespace detail

// The clique filtration of a graph on `vertex_count` vertices: edge i joins
// from[i] and to[i] (0-based) at weight[i]. Self-loops are dropped; of the
// edges joining the same two vertices the smallest weight counts; edges
// above the cut-off are left out. A vertex out of range or a NaN weight is
// a filtration_input_error naming the edge (1-based).
inline edge_filtration graph_filtration(unsigned long long vertex_count, const std::vector<graph_edge>& given,
                                        double cut_off) {
    edge_filtration f;
    f.vertex_count = vertex_count;
    detail::refuse_unaffordable(static_cast<std::uint64_t>(given.size()) * sizeof(graph_edge), "the edges of the graph");
    f.edges.reserve(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        const graph_edge& e = given[i];
        if (e.lo >= vertex_count || e.hi >= vertex_count)
            throw filtration_input_error("edge " + std::to_string(i + 1) + " joins a vertex outside 1.." +
                                         std::to_string(vertex_count));
        if (e.value != e.value) throw filtration_input_error("edge " + std::to_string(i + 1) + " has a NaN weight");
        if (e.lo == e.hi) continue;
        if (!(e.value <= cut_off)) continue;
        f.edges.push_back(e.lo < e.hi ? e : graph_edge{e.hi, e.lo, e.value});
    }
    detail::keep_smallest_of_repeats(f.edges);
    return f;
}

// Gives the vertices of `f` the values `values` (one per vertex, in f's
// numbering; NaN is a filtration_input_error): an edge then enters at the
// largest of its value and its vertices' values. Vertices and edges that
// come out above the cut-off are left out, and the vertices renumbered.
inline void apply_vertex_values(edge_filtration& f, const std::vector<double>& values, double cut_off) {
    if (values.size() != f.vertex_count)
        throw filtration_input_error("there are " + std::to_string(values.size()) + " vertex values for " +
                                     std::to_string(f.vertex_count) + " vertices");
    for (std::size_t v = 0; v < values.size(); ++v)
        if (values[v] != values[v]) throw filtration_input_error("vertex value " + std::to_string(v + 1) + " is NaN");
    for (graph_edge& e : f.edges) {
        const double a = values[static_cast<std::size_t>(e.lo)];
        const double b = values[static_cast<std::size_t>(e.hi)];
        const double ends = a > b ? a : b;
        if (ends > e.value) e.value = ends;
    }
    // The vertices kept, renumbered in order.
    const unsigned long long none = ~0ull;
    std::vector<unsigned long long> number(values.size(), none);
    std::vector<unsigned long long> rows;
    std::vector<double> kept;
    for (std::size_t v = 0; v < values.size(); ++v) {
        if (!(values[v] <= cut_off)) continue;
        number[v] = kept.size();
        kept.push_back(values[v]);
        rows.push_back(f.row_of(v));
    }
    std::size_t out = 0;
    for (const graph_edge& e : f.edges) {
        if (!(e.value <= cut_off)) continue;
        f.edges[out++] = graph_edge{number[static_cast<std::size_t>(e.lo)], number[static_cast<std::size_t>(e.hi)], e.value};
    }
    f.edges.resize(out);
    if (kept.size() != values.size()) {
        f.vertex_rows = std::move(rows);
    }
    f.vertex_count = kept.size();
    f.vertex_values = std::move(kept);
}

// The flag complex of an edge_filtration, for the explicit pipeline.
class edge_flag_complex : public flag_complex<double> {
public:
    edge_flag_complex(const edge_filtration& filtration, unsigned long long max_simplex_dimension)
        : flag_complex<double>(nullptr, INFINITY, max_simplex_dimension, filtration.vertex_count),
          filtration_(&filtration) {}

    graph_type* create_1_skeleton() override {
        std::unique_ptr<graph_type> graph(new graph_type());
        // store_edge appends fastest in order of the larger vertex.
        std::vector<graph_edge> by_hi(filtration_->edges);
        std::sort(by_hi.begin(), by_hi.end(), [](const graph_edge& a, const graph_edge& b) {
            return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
        });
        for (const graph_edge& e : by_hi) store_edge<double, vertex_type>(*graph, e.lo, e.hi, e.value);
        return graph.release();
    }

    double vertex_value(vertex_type v) const override { return filtration_->vertex_value(v); }

private:
    const edge_filtration* filtration_;
};

}  // namespace mosk

#endif
