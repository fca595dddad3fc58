// The cost model of the automatic method: estimates of the time and memory
// of the Vietoris-Rips and sparse Rips filtrations of a metric space from a
// fixed sample of its points, and the choice between them and the lazy
// witness filtration that the pipelines make for filtration_method::automatic
// (compute_persistence, pipelines.hpp), with its reason in words.
//
// Its constants (rates, the budget, the sample size, the eps it gives the
// sparse Rips filtration) are in runtime/tuning.hpp with their figures.
//
// May include: every folder of the library, method_plan.hpp.
#ifndef MOSK_COST_MODEL_HPP
#define MOSK_COST_MODEL_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "complex/edge_filtration.hpp"
#include "complex/sparse_rips.hpp"
#include "metric/metric_spaces.hpp"
#include "method_plan.hpp"
#include "persistence/flag_persistence_engine.hpp"
#include "runtime/memory_budget.hpp"
#include "runtime/tuning.hpp"

namespace mosk {

// The part of the R interface's automatic method (not of the default_*
// entry points, which keep default_method_plan) that the point count alone
// decides: the Vietoris-Rips filtration wherever the default choice takes
// it. Beyond, choose_method_by_cost decides on the points.
struct automatic_method {
    bool rips;
    std::string reason;
};

inline automatic_method choose_automatic_method(unsigned long long n, unsigned long long) {
    if (default_method_plan(n).method == filtration_method::vietoris_rips) return {true, "at most 100 points"};
    return {false, "chosen by an estimate of the cost on the points"};
}

// The automatic method by cost: the Vietoris-Rips filtration wherever an
// estimate of its time and memory fits, else the sparse Rips filtration with
// automatic_sparse_rips_eps wherever its own estimate fits the same budget
// (estimate_sparse_rips_cost), the lazy witness filtration of
// default_witness_plan beyond. The estimate of Vietoris-Rips, from a fixed
// sample (no random draw of the caller's):
//  * the work's cut-off: the smaller of the cut-off and an upper bound of
//    the enclosing radius (the least largest distance of 16 sampled points);
//  * the fractions of pairs, and of sets of max_dimension + 1 and
//    max_dimension + 2 points, whose every pair is within it (sampled);
//  * time: every distance once, then every simplex of dimension
//    max_dimension + 1 under the cut-off looked at once (the cofaces the
//    columns of the top dimension visit), at rates measured on one thread;
//  * memory: the 1-skeleton (dense or sparse) and the columns of the top
//    dimension, 16 bytes each, against the memory limit.
struct rips_cost_estimate {
    double cut = INFINITY;       // the work's cut-off
    double edges = 0;            // pairs within it
    double columns = 0;          // simplices of dimension max_dimension
    double cofaces = 0;          // simplices of dimension max_dimension + 1
    double seconds = 0;
    double bytes = 0;
};

inline rips_cost_estimate estimate_rips_cost(const finite_metric_space<double>& space, unsigned long long max_dimension,
                                             double cut_off) {
    rips_cost_estimate e;
    const unsigned long long n = space.size();
    const double pairs = static_cast<double>(n) * (n > 0 ? n - 1 : 0) / 2;
    e.seconds = pairs / rips_distance_rate;
    if (n < 3 || e.seconds > 1e3) {
        e.edges = pairs;
        e.bytes = 8 * pairs;
        return e;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto draw = [&state, n]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    auto within = [&](unsigned long long a, unsigned long long b, double cut) {
        const double x = a < b ? space.distance(a, b) : space.distance(b, a);
        return cut >= x;
    };
    double radius = INFINITY;
    for (int s = 0; s < 16; ++s) {
        const unsigned long long p = draw();
        double top = 0;
        for (unsigned long long q = 0; q < n; ++q) {
            if (q == p) continue;
            const double x = p < q ? space.distance(p, q) : space.distance(q, p);
            top = x > top || x != x ? (x == x ? x : INFINITY) : top;
        }
        radius = std::min(radius, top);
    }
    e.cut = std::min(cut_off, radius);
    // The fraction of sets of k points with every pair within the cut.
    auto clique_fraction = [&](unsigned long long k) {
        if (k > n) return 0.0;
        const int samples = 4096;
        int hits = 0;
        unsigned long long v[64];
        for (int s = 0; s < samples; ++s) {
            for (unsigned long long i = 0; i < k; ++i) {
                bool fresh;
                do {
                    v[i] = draw();
                    fresh = true;
                    for (unsigned long long j = 0; j < i; ++j) fresh = fresh && v[j] != v[i];
                } while (!fresh);
            }
            bool all = true;
            for (unsigned long long i = 0; i < k && all; ++i)
                for (unsigned long long j = i + 1; j < k && all; ++j) all = within(v[i], v[j], e.cut);
            if (all) ++hits;
        }
        return (hits + 1.0) / (samples + 1.0);
    };
    auto choose = [n](unsigned long long k) {
        double c = 1;
        for (unsigned long long i = 0; i < k && i < n; ++i) c = c * static_cast<double>(n - i) / static_cast<double>(i + 1);
        return k > n ? 0.0 : c;
    };
    const unsigned long long top = std::min<unsigned long long>(max_dimension, 60);
    e.edges = pairs * clique_fraction(2);
    e.columns = top == 0 ? static_cast<double>(n) : choose(top + 1) * clique_fraction(top + 1);
    e.cofaces = choose(top + 2) * clique_fraction(top + 2);
    e.seconds += e.cofaces / rips_coface_rate;
    e.bytes = std::min(8 * pairs, 40 * e.edges) + 16 * e.columns;
    return e;
}

// An estimate of the sparse Rips filtration of `space` for `eps`, from the
// filtration of a fixed sample of the points (no random draw of the
// caller's). Its edges per point, counted on sample_points and on half as
// many, grow at most with the logarithm of the number of points (as the
// share of points near the boundary falls): the count on the larger sample
// goes on at the rate between the two, up to the size of the space. The
// simplices of dimension max_dimension (above 1) per point scale with that
// growth to the power max_dimension. The cut-off is left out (an upper
// bound). Time: the greedy permutation, then each edge and each simplex of
// the top dimension at rates measured on one thread; memory: the greedy
// permutation, the edges as a list and as the skeleton, and the columns of
// the top dimension, 16 bytes each.
struct sparse_rips_cost_estimate {
    double edges = 0;
    double columns = 0;  // simplices of dimension max_dimension
    double seconds = 0;
    double bytes = 0;
};

namespace detail {

// The points at `points` (ascending) of `space`, in that order.
class sampled_space : public finite_metric_space<double> {
public:
    sampled_space(const finite_metric_space<double>& space, std::vector<unsigned long long> points)
        : space_(space), points_(std::move(points)) {}
    double distance(unsigned long long i, unsigned long long j) const override {
        return space_.distance(points_[i], points_[j]);
    }
    unsigned long long size() const override { return points_.size(); }

private:
    const finite_metric_space<double>& space_;
    std::vector<unsigned long long> points_;
};

// The sets of k vertices of the graph `edges` on n vertices with every
// pair joined, counted up to `limit` (past it, some number above it).
inline double count_cliques(std::size_t n, const std::vector<graph_edge>& edges, unsigned long long k,
                            double limit = INFINITY) {
    if (k <= 1) return k == 1 ? static_cast<double>(n) : 1.0;
    if (k == 2) return static_cast<double>(edges.size());
    std::vector<std::vector<std::size_t>> above(n);
    for (const graph_edge& e : edges) above[e.lo].push_back(e.hi);
    for (auto& list : above) std::sort(list.begin(), list.end());
    double count = 0;
    // Extends `common` (the vertices above the last one taken, joined to all
    // taken so far) by `left` more vertices.
    std::vector<std::vector<std::size_t>> level(k);
    auto extend = [&](auto& self, const std::vector<std::size_t>& common, unsigned long long left) -> void {
        if (left == 0) {
            count += 1;
            return;
        }
        if (left == 1) {
            count += static_cast<double>(common.size());
            return;
        }
        std::vector<std::size_t>& next = level[left];
        for (std::size_t v : common) {
            if (count > limit) return;
            next.clear();
            std::set_intersection(common.begin(), common.end(), above[v].begin(), above[v].end(),
                                  std::back_inserter(next));
            self(self, next, left - 1);
        }
    };
    for (std::size_t v = 0; v < n && !(count > limit); ++v) extend(extend, above[v], k - 1);
    return count;
}

// The edges per point and the simplices of dimension `top` per point of the
// sparse Rips filtration of the first `count` points of `sample`, the latter
// counted up to `per_point` each.
inline std::pair<double, double> sparse_rips_sample_counts(const finite_metric_space<double>& space,
                                                           const std::vector<unsigned long long>& sample,
                                                           std::size_t count, double eps, unsigned long long top,
                                                           double per_point) {
    const sampled_space part(space, std::vector<unsigned long long>(sample.begin(), sample.begin() + count));
    const edge_filtration f = sparse_rips_filtration(part, eps, INFINITY);
    const double per = 1.0 / static_cast<double>(count);
    return {static_cast<double>(f.edges.size()) * per,
            top >= 2 ? count_cliques(count, f.edges, top + 1, per_point * static_cast<double>(count)) * per : 0.0};
}

// Whether every distance the sparse Rips filtration reads (i < j) is finite
// and not negative, as its greedy permutation needs: checked on a matrix of
// distances, taken as so for points (whose coordinates are checked finite).
inline bool sparse_rips_applies(const finite_metric_space<double>& space) {
    const auto* given = dynamic_cast<const explicit_metric_space<double>*>(&space);
    if (given == nullptr) return true;
    const std::size_t n = static_cast<std::size_t>(space.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = given->distances->rows[i];
        for (std::size_t j = i + 1; j < n; ++j)
            if (!(row[j] >= 0) || row[j] == INFINITY) return false;
    }
    return true;
}

}  // namespace detail

inline sparse_rips_cost_estimate estimate_sparse_rips_cost(const finite_metric_space<double>& space,
                                                           unsigned long long max_dimension, double eps) {
    sparse_rips_cost_estimate e;
    const unsigned long long n = space.size();
    if (n < 2) return e;
    const unsigned long long top = std::min<unsigned long long>(max_dimension, 60);
    // One point drawn from each of m equal runs of the indices, so that the
    // sample spreads over the points in whatever order they come.
    const unsigned long long m = std::min(n, sparse_rips_sample_points);
    std::vector<unsigned long long> sample(m);
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (unsigned long long k = 0; k < m; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned long long begin = k * n / m, end = (k + 1) * n / m;
        sample[k] = begin + (state >> 33) % (end - begin);
    }
    // Half as many: every other one of those, spread out as well.
    std::vector<unsigned long long> spread;
    for (unsigned long long k = 0; k < m; k += 2) spread.push_back(sample[k]);
    const std::size_t half = spread.size();
    // Simplices per point past which the time is over the automatic
    // method's budget (the count only grows beyond the sample): the count
    // stops there.
    const double enough = automatic_budget_seconds / sparse_rips_simplex_seconds / static_cast<double>(n);
    const std::pair<double, double> large = detail::sparse_rips_sample_counts(space, sample, m, eps, top, enough);
    double edges = large.first, columns = large.second;
    if (n > m && half >= 2) {
        const std::pair<double, double> small = detail::sparse_rips_sample_counts(space, spread, half, eps, 1, enough);
        const double rate = std::max(0.0, large.first - small.first) / std::log2(static_cast<double>(m) / half);
        const double grown = large.first + rate * std::log2(static_cast<double>(n) / m);
        if (large.first > 0) columns *= std::pow(grown / large.first, static_cast<double>(top));
        edges = grown;
    }
    const double points = static_cast<double>(n);
    e.edges = std::min(edges * points, points * (points - 1) / 2);
    e.columns = top <= 1 ? (top == 0 ? points : e.edges) : columns * points;
    e.seconds = points * sparse_rips_point_seconds + e.edges * sparse_rips_edge_seconds +
                (top >= 2 ? e.columns * sparse_rips_simplex_seconds : 0.0);
    e.bytes = 96 * points + 64 * e.edges + 16 * e.columns;
    return e;
}

namespace detail {

// A count of simplices in words for the reasons of the automatic method:
// "about 2.7 million triangles", "about 420 edges", "about 31 thousand
// simplices of dimension 4".
inline std::string simplex_count_in_words(double count, unsigned long long dimension) {
    static const char* const names[] = {"vertices", "edges", "triangles", "tetrahedra"};
    char name[64];
    if (dimension < 4)
        std::snprintf(name, sizeof name, "%s", names[dimension]);
    else
        std::snprintf(name, sizeof name, "simplices of dimension %llu", dimension);
    static const char* const units[] = {"thousand", "million", "billion", "trillion"};
    double value = count < 0 ? 0 : count;
    int unit = -1;
    // Two significant digits, rounded before the unit is chosen so that
    // 999,999 reads "1 million".
    auto rounded = [](double v) {
        if (v < 10) return std::round(v * 10) / 10;
        return std::round(v);
    };
    while (unit < 3 && rounded(value) >= 1000) {
        value /= 1000;
        ++unit;
    }
    value = rounded(value);
    char number[64];
    if (value >= 10 || value == std::floor(value))
        std::snprintf(number, sizeof number, "%.0f", value);
    else
        std::snprintf(number, sizeof number, "%.1f", value);
    char text[192];
    if (unit < 0)
        std::snprintf(text, sizeof text, "about %s %s", number, name);
    else
        std::snprintf(text, sizeof text, "about %s %s %s", number, units[unit], name);
    return text;
}

}  // namespace detail

// What the automatic method takes on `space`, and why.
struct automatic_choice {
    method_plan plan;
    std::string reason;
};

inline automatic_choice choose_method_by_cost(const finite_metric_space<double>& space,
                                              unsigned long long max_dimension, double cut_off) {
    const unsigned long long n = space.size();
    if (default_method_plan(n).method == filtration_method::vietoris_rips)
        return {method_plan::rips(), "at most 100 points"};
    if (!flag_engine_accepts(n, max_dimension))
        return {default_witness_plan(n), "too many points or too high a dimension for the Rips engine"};
    const rips_cost_estimate e = estimate_rips_cost(space, max_dimension, cut_off);
    char text[512];
    const double limit = static_cast<double>(memory_limit());
    if (e.bytes <= limit / 2 && e.seconds <= automatic_budget_seconds) {
        std::snprintf(text, sizeof text, "Vietoris-Rips estimated at %.2g s and %.3g MB (%s under the cut-off %.3g)",
                      e.seconds, e.bytes / 1e6, detail::simplex_count_in_words(e.cofaces, max_dimension + 1).c_str(),
                      e.cut);
        return {method_plan::rips(), text};
    }
    // Why not exact: memory first, as it would fail where time only waits.
    char exact[256];
    if (e.bytes > limit / 2)
        std::snprintf(exact, sizeof exact,
                      "Vietoris-Rips would need about %.3g MB (half the memory limit is %.3g MB)", e.bytes / 1e6,
                      limit / 2e6);
    else
        std::snprintf(exact, sizeof exact,
                      "Vietoris-Rips would take about %.2g s (%s under the cut-off %.3g), over %.0f s", e.seconds,
                      detail::simplex_count_in_words(e.cofaces, max_dimension + 1).c_str(), e.cut,
                      automatic_budget_seconds);
    const double eps = automatic_sparse_rips_eps;
    if (!detail::sparse_rips_applies(space)) {
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g needs finite distances", exact, eps);
        return {default_witness_plan(n), text};
    }
    const sparse_rips_cost_estimate s = estimate_sparse_rips_cost(space, max_dimension, eps);
    if (s.bytes <= limit / 2 && s.seconds <= automatic_budget_seconds) {
        std::snprintf(text, sizeof text,
                      "%s; sparse Rips with eps = %g (within a factor %g) estimated at %.2g s and %.3g MB (%s)",
                      exact, eps, sparse_rips_factor(eps), s.seconds, s.bytes / 1e6,
                      detail::simplex_count_in_words(s.edges, 1).c_str());
        return {method_plan::sparse_rips(eps), text};
    }
    if (s.bytes > limit / 2)
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g would need about %.3g MB (%s)", exact, eps,
                      s.bytes / 1e6, detail::simplex_count_in_words(s.edges, 1).c_str());
    else
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g would take about %.2g s (%s)", exact, eps,
                      s.seconds, detail::simplex_count_in_words(s.edges, 1).c_str());
    return {default_witness_plan(n), text};
}

}  // namespace mosk

#endif
