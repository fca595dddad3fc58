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
#include <cfloat>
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

// The refusal of a filtration value past the largest double.
[[noreturn]] inline void refuse_dtm_past_range(std::size_t x) {
    throw detail::distance_range_error("the DTM filtration value of point " + std::to_string(x + 1) +
                                       " is past the largest double (1.797693e+308): the distances are on too large a scale; divide them by a "
                                       "common factor (for instance 1e10) and scale the results back");
}

// Distances are read once per pair, smaller index first, as the Rips
// skeleton reads them.
inline double pair_distance(const finite_metric_space<double>& space, unsigned long long a, unsigned long long b) {
    return a < b ? space.distance(a, b) : space.distance(b, a);
}

// f(x) as distance_to_measure computes it, with each of the `others`
// nearest distances multiplied by 2^-e, e the exponent of the largest, before
// it is squared, and the root multiplied back: the same bits where the plain
// sum stays in range, and no spurious overflow or underflow where it does
// not. `work` has room for every point.
inline double scaled_distance_to_measure(const finite_metric_space<double>& space, std::size_t x, std::size_t others,
                                         unsigned long long k, std::vector<double>& work) {
    const std::size_t n = static_cast<std::size_t>(space.size());
    std::size_t m = 0;
    for (std::size_t y = 0; y < n; ++y)
        if (y != x) work[m++] = pair_distance(space, x, y);
    if (others < m)
        std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(others - 1),
                         work.begin() + static_cast<std::ptrdiff_t>(m));
    std::sort(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(others));
    const double largest = work[others - 1];
    if (largest == 0 || !(largest <= DBL_MAX)) return largest;
    const int e = std::ilogb(largest);
    double sum = 0;
    for (std::size_t j = 0; j < others; ++j) {
        const double t = std::ldexp(work[j], -e);
        sum += t * t;
    }
    const double value = std::ldexp(std::sqrt(sum / static_cast<double>(k)), e);
    if (!(value <= DBL_MAX / 2)) refuse_dtm_past_range(x);
    return value;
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
            // A sum of squares that overflowed or may have underflowed: the
            // same mean on the distances scaled by a power of two.
            if (others > 0 && !(sum >= detail::plain_square_floor && sum <= DBL_MAX) && !std::isnan(sum))
                values[x] = scaled_distance_to_measure(space, x, others, k, squares);
        }
    });
    return values;
}

// The value at which the edge of two points at distance d enters, their
// distances to measure fx and fy, for p = 1, 2 or infinity: twice the time
// at which their balls meet, at least 2 max(fx, fy). For p = 2 the products
// of squares leave the range of doubles for values outside about 2^+-240:
// there the same formula runs on fx, fy and d scaled by a power of two
// (exactly), and its value is scaled back. A value past the largest double
// is refused (a, b: the points, for the message).
inline double dtm_edge_value_in_range(double fx, double fy, double d, double p) {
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

inline double dtm_edge_value(double fx, double fy, double d, double p, std::size_t a = 0, std::size_t b = 0) {
    double largest = fx > fy ? fx : fy;
    if (d > largest) largest = d;
    if (!(largest <= DBL_MAX)) return dtm_edge_value_in_range(fx, fy, d, p);  // Inf or NaN as before
    const bool plain = p == 2 ? (largest <= 0x1p240 && (largest >= 0x1p-240 || largest == 0))
                              : largest <= 0x1p1020;
    double value;
    if (plain) {
        value = dtm_edge_value_in_range(fx, fy, d, p);
    } else {
        // fx, fy and d of one point pair, each at most `largest`.
        const int e = std::ilogb(largest) - 2;
        value = std::ldexp(dtm_edge_value_in_range(std::ldexp(fx, -e), std::ldexp(fy, -e), std::ldexp(d, -e), p), e);
    }
    if (!(value <= DBL_MAX)) {
        throw detail::distance_range_error("the DTM filtration value of the edge of points " + std::to_string(a + 1) +
                                           " and " + std::to_string(b + 1) +
                                           " is past the largest double (1.797693e+308): the distances are on too "
                                           "large a scale; divide them by a common factor (for instance 1e10) and "
                                           "scale the results back");
    }
    return value;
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
                const double value = dtm_edge_value(values[a], values[b], space.distance(a, b), p, a, b);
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
