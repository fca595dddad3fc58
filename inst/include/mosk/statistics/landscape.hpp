// Persistence landscapes and silhouettes of a finite set of intervals
// [birth, death): the exact piecewise-linear landscape functions, their
// values on a grid, and the power-weighted silhouette on a grid.
//
// The tent of an interval is t -> max(0, min(t - birth, death - t)); the
// k-th landscape function takes at every t the k-th largest tent value (0
// where fewer than k tents are positive). Every function is piecewise linear
// with slopes -1, 0 and 1, so a list of breakpoints describes it exactly.
//
// The levels are peeled off one after the other: the intervals, sorted by
// birth and, for equal births, by decreasing death, are swept once per level
// along a chain of ever later deaths. The upper envelope of the chain is the
// level; the intervals the chain skips (nested in its current member) and
// the overlaps of consecutive members (the tent of [later birth, earlier
// death), the lower of two crossing tents) are the intervals of the next
// level. A level therefore costs one pass over fewer intervals than the one
// before: O(n log n) for the sort and O(n) per level.
#ifndef MOSK_STATISTICS_LANDSCAPE_HPP
#define MOSK_STATISTICS_LANDSCAPE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "../runtime/cancellation.hpp"

namespace mosk {

// One landscape function: breakpoints with strictly increasing x (up to
// rounding of the midpoints), linear in between, zero outside [x.front(),
// x.back()]. No breakpoints: the zero function.
struct landscape_function {
    std::vector<double> x;
    std::vector<double> y;

    // The value at t.
    double operator()(double t) const {
        if (x.empty() || !(t > x.front()) || !(t < x.back())) return 0.0;
        // The first breakpoint beyond t: 1 <= upper < size.
        const std::size_t upper =
            static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
        const std::size_t lower = upper - 1;
        const double width = x[upper] - x[lower];
        if (!(width > 0)) return y[lower];
        return y[lower] + (y[upper] - y[lower]) * ((t - x[lower]) / width);
    }
};

namespace detail {

struct landscape_interval {
    double birth;
    double death;
};

// Birth ascending, then death descending: the order of the sweep.
inline bool sweep_order(const landscape_interval& a, const landscape_interval& b) {
    if (a.birth != b.birth) return a.birth < b.birth;
    return a.death > b.death;
}

inline void check_lengths(const std::vector<double>& birth, const std::vector<double>& death) {
    if (birth.size() != death.size()) throw std::invalid_argument("as many births as deaths are needed");
}

// Throws `not_finite` on a NaN or infinite endpoint, and on a death before
// its birth.
inline void check_interval(double birth, double death, const char* not_finite) {
    if (!std::isfinite(birth) || !std::isfinite(death)) throw std::invalid_argument(not_finite);
    if (death < birth) throw std::invalid_argument("a death precedes its birth");
}

// The intervals of positive length, in sweep order; throws on NaN, infinite
// values and deaths before births.
inline std::vector<landscape_interval> sweep_intervals(const std::vector<double>& birth,
                                                       const std::vector<double>& death) {
    check_lengths(birth, death);
    std::vector<landscape_interval> result;
    result.reserve(birth.size());
    for (std::size_t i = 0; i < birth.size(); ++i) {
        const double b = birth[i];
        const double d = death[i];
        check_interval(b, d, "landscapes need finite births and deaths");
        if (d > b) result.push_back(landscape_interval{b, d});
    }
    std::sort(result.begin(), result.end(), &sweep_order);
    return result;
}

// The upper envelope of `intervals` (non-empty, in sweep order) into `level`;
// the intervals left for the next level replace `intervals`, in sweep order.
inline void peel_level(std::vector<landscape_interval>& intervals, landscape_function& level,
                       cancellation_poller& poller) {
    std::vector<landscape_interval> skipped;
    std::vector<landscape_interval> overlaps;
    skipped.reserve(intervals.size());
    const auto add = [&level](double x, double y) {
        level.x.push_back(x);
        level.y.push_back(y);
    };
    landscape_interval current = intervals.front();
    add(current.birth, 0.0);
    add((current.birth + current.death) / 2, (current.death - current.birth) / 2);
    std::size_t next = 1;
    const std::size_t n = intervals.size();
    for (;;) {
        // Later intervals with no later death are nested in `current`.
        const std::size_t start = next;
        while (next < n && !(intervals[next].death > current.death)) skipped.push_back(intervals[next++]);
        poller.tick(next - start + 1);
        if (next == n) {
            add(current.death, 0.0);
            break;
        }
        const landscape_interval following = intervals[next++];
        if (following.birth > current.death) {
            add(current.death, 0.0);
            add(following.birth, 0.0);
        } else if (following.birth == current.death) {
            add(following.birth, 0.0);
        } else {
            // The tents cross where the descent of `current` meets the rise
            // of `following`; below the crossing lies the tent of the overlap.
            add((following.birth + current.death) / 2, (current.death - following.birth) / 2);
            overlaps.push_back(landscape_interval{following.birth, current.death});
        }
        add((following.birth + following.death) / 2, (following.death - following.birth) / 2);
        current = following;
    }
    // Both lists are in sweep order already (the overlaps' births and deaths
    // increase along the chain).
    intervals.resize(skipped.size() + overlaps.size());
    std::merge(skipped.begin(), skipped.end(), overlaps.begin(), overlaps.end(), intervals.begin(), &sweep_order);
}

}  // namespace detail

// The landscape functions 1, ..., min(level_count, m) of the intervals
// [birth[i], death[i]) (finite, death >= birth), m the number of intervals
// of positive length: those of length 0 add nothing, and the levels beyond m
// are zero functions, left out. The sweep may run out of intervals before
// level m; the levels after that have no breakpoints.
inline std::vector<landscape_function> exact_landscape(const std::vector<double>& birth,
                                                       const std::vector<double>& death,
                                                       std::size_t level_count) {
    std::vector<detail::landscape_interval> intervals = detail::sweep_intervals(birth, death);
    std::vector<landscape_function> levels(std::min(level_count, intervals.size()));
    cancellation_poller poller;
    for (std::size_t k = 0; k < levels.size() && !intervals.empty(); ++k)
        detail::peel_level(intervals, levels[k], poller);
    return levels;
}

// The silhouette of power `power` on `grid`: at t, the sum over the
// intervals of w * tent(t), w = (death - birth)^power, divided by the sum of
// the w (computed as powers of the lengths relative to the longest). Intervals of length 0 count in the denominator (with w = 1 when
// power is 0); zero everywhere when the weights sum to 0 or there are no
// intervals. Each tent is added only at the grid points inside its interval,
// found by binary search in the sorted grid.
inline std::vector<double> silhouette(const std::vector<double>& birth, const std::vector<double>& death,
                                      double power, const std::vector<double>& grid) {
    detail::check_lengths(birth, death);
    if (!std::isfinite(power) || power < 0) throw std::invalid_argument("the power must be finite and non-negative");
    for (double t : grid)
        if (std::isnan(t)) throw std::invalid_argument("the grid must not contain NaN");
    std::vector<std::size_t> order(grid.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&grid](std::size_t a, std::size_t b) { return grid[a] < grid[b]; });
    std::vector<double> sorted(grid.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = grid[order[i]];

    // The weights are taken relative to the longest interval's, which
    // leaves the ratio unchanged and keeps every power between 0 and 1: no
    // overflow, and no underflow of the intervals that matter.
    double longest = 0.0;
    for (std::size_t j = 0; j < birth.size(); ++j) {
        detail::check_interval(birth[j], death[j], "silhouettes need finite births and deaths");
        longest = std::max(longest, death[j] * 0.5 - birth[j] * 0.5);
    }
    std::vector<double> sums(grid.size(), 0.0);
    double total = 0.0;
    cancellation_poller poller;
    for (std::size_t j = 0; j < birth.size(); ++j) {
        const double b = birth[j];
        const double d = death[j];
        const double half = d * 0.5 - b * 0.5;
        const double w = longest > 0 ? std::pow(std::max(half, 0.0) / longest, power) : (power == 0 ? 1.0 : 0.0);
        total += w;
        if (!(d > b) || !(w > 0)) continue;
        const auto first = std::upper_bound(sorted.begin(), sorted.end(), b);
        const auto last = std::lower_bound(first, sorted.end(), d);
        const std::size_t lo = static_cast<std::size_t>(first - sorted.begin());
        const std::size_t hi = static_cast<std::size_t>(last - sorted.begin());
        const double* at = sorted.data();
        double* sum = sums.data();
        for (std::size_t i = lo; i < hi; ++i) sum[i] += w * std::min(at[i] - b, d - at[i]);
        poller.tick(static_cast<std::uint64_t>(last - first) + 16);
    }
    if (!std::isfinite(total)) throw std::overflow_error("the silhouette's weights overflow");
    std::vector<double> values(grid.size(), 0.0);
    if (total > 0)
        for (std::size_t i = 0; i < order.size(); ++i) values[order[i]] = sums[i] / total;
    return values;
}

}  // namespace mosk

#endif
