// Helpers shared by the native tests.
#ifndef KVEL_TEST_SUPPORT_HPP
#define KVEL_TEST_SUPPORT_HPP

#include <mosk/basic_matrix.hpp>
#include <mosk/flag_complex.hpp>
#include <mosk/metric_spaces.hpp>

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

}  // namespace kvel_test

#endif
