// The distance-to-measure (DTM) filtration of Anai, Chazal, Glisse, Ike,
// Inakoshi, Tinarrage and Umeda (2020), "DTM-based filtrations". With the
// empirical distance to measure of k neighbours,
//
//     f(x) = sqrt(mean of d(x, y)^2 over the k points y nearest to x),
//
// x itself counted among them, the ball about x grows as
// r_x(t) = (t^p - f(x)^p)^(1/p) from t = f(x), and an edge xy enters when
// the two balls meet, a clique at its largest edge. Values are given on the
// scale of distances, as the Rips filtration's are: twice the radius t of
// the paper, so that a point enters at 2 f(x) and, with k = 1 (f = 0), the
// filtration is the Rips filtration.
#ifndef MOSK_DISTANCE_TO_MEASURE_HPP
#define MOSK_DISTANCE_TO_MEASURE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "../metric/metric_spaces.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "../runtime/parallel.hpp"
#include "edge_filtration.hpp"

namespace mosk {

// Distances are read once per pair, smaller index first, as the Rips
// skeleton reads them.
inline double pair_distance(const finite_metric_space<double>& space, unsigned long long a, unsigned long long b) {
    return a < b ? space.distance(a, b) : space.distance(b, a);
}

// f(x) for every point x of `space` (1 <= k <= size), on thread_count()
// threads; the calling thread polls for interrupts.
inline std::vector<double> distance_to_measure(const finite_metric_space<double>& space, unsigned long long k,
                                               cancellation_poller& poller) {
    const unsigned long long n = space.size();
    if (k < 1 || k > n)
        throw filtration_input_error("k must be between 1 and the number of points (" + std::to_string(n) + ")");
    std::vector<double> values(static_cast<std::size_t>(n));
    parallel_for(static_cast<std::size_t>(n), 16, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        cancellation_poller own;
        cancellation_poller& check = worker == 0 ? poller : own;
        std::vector<double> squares(static_cast<std::size_t>(n));
        for (std::size_t x = lo; x < hi; ++x) {
            check.tick(n);
            std::size_t m = 0;
            for (std::size_t y = 0; y < n; ++y) {
                if (y == x) continue;
                const double d = pair_distance(space, x, y);
                squares[m++] = d * d;
            }
            // The point itself is the nearest, at 0.
            const std::size_t others = static_cast<std::size_t>(k - 1);
            if (others > 0 && others < m)
                std::nth_element(squares.begin(), squares.begin() + static_cast<std::ptrdiff_t>(others - 1),
                                 squares.begin() + static_cast<std::ptrdiff_t>(m));
            std::sort(squares.begin(), squares.begin() + static_cast<std::ptrdiff_t>(others));
            double sum = 0;
            for (std::size_t j = 0; j < others; ++j) sum += squares[j];
            values[x] = std::sqrt(sum / static_cast<double>(k));
        }
    });
    return values;
}

// The value at which the edge of two points at distance d enters, their
// distances to measure fx and fy, for p = 1, 2 or infinity: twice the time
// at which their balls meet, at least 2 max(fx, fy).
inline double dtm_edge_value(double fx, double fy, double d, double p) {
    const double ends = 2 * (fx > fy ? fx : fy);
    if (p == 1) {
        const double meet = fx + fy + d;
        return meet > ends ? meet : ends;
    }
    if (p == 2) {
        // The balls meet as soon as the later one starts when the earlier
        // one has grown past d by then.
        if (d * d <= std::fabs(fx * fx - fy * fy)) return ends;
        const double s = fx + fy;
        const double t = fx - fy;
        const double meet = std::sqrt((s * s + d * d) * (t * t + d * d)) / d;
        return meet > ends ? meet : ends;
    }
    return d > ends ? d : ends;
}

// The DTM filtration of `space` with k neighbours and power p (1, 2 or
// infinity), up to the cut-off.
inline edge_filtration dtm_filtration(const finite_metric_space<double>& space, unsigned long long k, double p,
                                      double cut_off, cancellation_poller& poller) {
    if (!(p == 1 || p == 2 || p == INFINITY)) throw filtration_input_error("the DTM power must be 1, 2 or Inf");
    std::vector<double> values = distance_to_measure(space, k, poller);
    const unsigned long long n = space.size();
    edge_filtration f;
    f.vertex_count = n;
    // Rows of pairs found side by side, joined in row order.
    std::vector<std::vector<graph_edge>> rows(static_cast<std::size_t>(n));
    parallel_for(static_cast<std::size_t>(n), 16, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        cancellation_poller own;
        cancellation_poller& check = worker == 0 ? poller : own;
        for (std::size_t a = lo; a < hi; ++a) {
            check.tick(n - a);
            std::vector<graph_edge>& row = rows[a];
            for (std::size_t b = a + 1; b < n; ++b) {
                const double value = dtm_edge_value(values[a], values[b], space.distance(a, b), p);
                if (value <= cut_off) row.push_back(graph_edge{a, b, value});
            }
        }
    });
    std::size_t total = 0;
    for (const auto& row : rows) total += row.size();
    detail::refuse_unaffordable(static_cast<std::uint64_t>(total) * sizeof(graph_edge), "the edges of the DTM filtration");
    f.edges.reserve(total);
    for (auto& row : rows) {
        f.edges.insert(f.edges.end(), row.begin(), row.end());
        std::vector<graph_edge>().swap(row);
    }
    for (double& v : values) v *= 2;
    apply_vertex_values(f, values, cut_off);
    return f;
}

}  // namespace mosk

#endif
