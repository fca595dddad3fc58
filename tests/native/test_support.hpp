// Helpers shared by the native tests.
#ifndef KVEL_TEST_SUPPORT_HPP
#define KVEL_TEST_SUPPORT_HPP

#include <mosk/legacy/basic_matrix.hpp>
#include <mosk/runtime/cancellation.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/complex/flag_complex.hpp>
#include <mosk/complex/simplex_stream.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/metric/metric_spaces.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace kvel_test {

using edge_list = std::vector<std::pair<unsigned long long, std::vector<std::pair<unsigned long long, double>>>>;

// Every outer entry of the graph with its lower neighbours, in map order.
inline edge_list graph_contents(const mosk::basic_graph<double, unsigned long long>& g) {
    edge_list out;
    for (auto entry : g.lower_neighbours) {
        out.push_back({entry.first, {}});
        for (auto e : *entry.second) out.back().second.emplace_back(e.first, e.second);
    }
    return out;
}

// An explicit space over a copy of `d`, read as stored.
inline std::unique_ptr<mosk::explicit_metric_space<double>> matrix_space(const std::vector<std::vector<double>>& d) {
    const std::size_t n = d.size();
    auto* m = new mosk::basic_matrix<double>(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m->rows[i][j] = d[i][j];
    return std::unique_ptr<mosk::explicit_metric_space<double>>(new mosk::explicit_metric_space<double>(m));
}

// `count` points of `dimension` normal coordinates with deviation `sd`.
inline std::vector<std::vector<double>> normal_points(unsigned seed, std::size_t count, std::size_t dimension,
                                                      double sd) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal(0, sd);
    std::vector<std::vector<double>> rows(count, std::vector<double>(dimension));
    for (auto& row : rows)
        for (double& v : row) v = normal(gen);
    return rows;
}

// normal_points(seed, n, dim, 1) as a Euclidean metric space.
inline std::unique_ptr<mosk::euclidean_metric_space<double>> normal_cloud(unsigned seed, std::size_t n,
                                                                         std::size_t dim) {
    const auto rows = normal_points(seed, n, dim, 1.0);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < dim; ++j) m->rows[i][j] = rows[i][j];
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 2));
}

// Fills a flag complex's stream with its expansion up to dimension k and
// sorts it into filtration order.
template <typename Complex>
void expand_and_sort(Complex& complex, unsigned long long k) {
    auto* graph = complex.create_1_skeleton();
    try {
        complex.incremental_expansion(graph, k);
    } catch (...) {
        delete graph;
        throw;
    }
    delete graph;
    mosk::sort_filtration(complex);
}

// Connects a cancellation hook, called at every check of the clock, for one
// scope; the previous hook and interval come back at its end.
class connected_hook {
public:
    explicit connected_hook(mosk::cancellation_hook hook)
        : previous_hook_(mosk::set_cancellation_hook(hook)),
          previous_interval_(mosk::set_cancellation_interval(std::chrono::microseconds(0))) {}
    ~connected_hook() {
        mosk::set_cancellation_hook(previous_hook_);
        mosk::set_cancellation_interval(previous_interval_);
    }
    connected_hook(const connected_hook&) = delete;
    connected_hook& operator=(const connected_hook&) = delete;

private:
    mosk::cancellation_hook previous_hook_;
    std::chrono::microseconds previous_interval_;
};

// Sets the memory limit for one scope.
struct limit_guard {
    std::uint64_t previous;
    explicit limit_guard(std::uint64_t bytes) : previous(mosk::set_memory_limit(bytes)) {}
    ~limit_guard() { mosk::set_memory_limit(previous); }
};

// Sets the library's thread count for one scope, with every bit of work
// worth a thread, so that small inputs take the parallel paths too.
class thread_setting {
public:
    explicit thread_setting(unsigned count)
        : previous_(mosk::set_thread_count(count)), previous_work_(mosk::set_work_per_thread(1)) {}
    ~thread_setting() {
        mosk::set_thread_count(previous_);
        mosk::set_work_per_thread(previous_work_);
    }
    thread_setting(const thread_setting&) = delete;
    thread_setting& operator=(const thread_setting&) = delete;

private:
    unsigned previous_;
    double previous_work_;
};

// Adds to `stream` every clique of the weighted graph `w` (w[a][b] < 0: no
// edge) with at most top + 1 vertices, valued by the largest of its edges
// and its vertices' values (`vertex_values`, all 0 when empty), in
// lexicographic order of the vertex lists; cliques above `cut_off` are
// left out.
inline void add_cliques(mosk::simplex_stream<mosk::simplex<unsigned long long>, double>& stream,
                        const std::vector<std::vector<double>>& w, unsigned long long top,
                        const std::vector<double>& vertex_values = {},
                        double cut_off = std::numeric_limits<double>::infinity()) {
    const unsigned long long n = w.size();
    auto vertex_value = [&](unsigned long long v) { return vertex_values.empty() ? 0.0 : vertex_values[v]; };
    std::vector<unsigned long long> current;
    std::function<void(unsigned long long, double)> grow = [&](unsigned long long next, double value) {
        if (value > cut_off) return;
        mosk::simplex<unsigned long long> s;
        for (unsigned long long v : current) s.vertices.push_back(v);
        stream.add_simplex(s, value);
        if (current.size() > top) return;
        for (unsigned long long v = next; v < n; ++v) {
            double joined = std::max(value, vertex_value(v));
            bool clique = true;
            for (unsigned long long u : current) {
                if (w[u][v] < 0) clique = false;
                else joined = std::max(joined, w[u][v]);
            }
            if (!clique) continue;
            current.push_back(v);
            grow(v + 1, joined);
            current.pop_back();
        }
    };
    for (unsigned long long v = 0; v < n; ++v) {
        current = {v};
        grow(v + 1, vertex_value(v));
    }
}

}  // namespace kvel_test

#endif
