// Fixed-length feature vectors of barcodes of one dimension: tropical
// coordinates (Kalisnik 2019), tent template functions (Perea, Munch and
// Khasawneh 2023), the coefficients of complex polynomials (Di Fabio and
// Ferri 2015), the algebraic functions of Adcock, Carlsson and Carlsson
// (2016), persistence blocks (Chan, Islambekov, Luchinsky and Sanders 2022)
// and summary statistics of the births, deaths, midpoints and lifespans.
//
// Each vectorisation is a function of one barcode, a `bar_span` of finite
// births and deaths, that writes its `width` values into `out`.
// feature_matrix() runs one of them over many barcodes of every dimension
// (barcode_columns), each read by select_bars(): the intervals of one
// dimension, the classes that never die cut, a superlevel barcode negated.
// It runs on a thread team; every row is computed by the function of its
// barcode alone, so the matrix is the same, bit for bit, for any number of
// threads.
#ifndef MOSK_STATISTICS_VECTORISATIONS_HPP
#define MOSK_STATISTICS_VECTORISATIONS_HPP

#include "../runtime/cancellation.hpp"
#include "../runtime/parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace mosk {

// The intervals of one barcode: birth[i], death[i] for i < size; with
// `superlevel`, births at or above deaths (a superlevel barcode on its own
// value axis), else at or below.
struct bar_span {
    const double* birth = nullptr;
    const double* death = nullptr;
    std::size_t size = 0;
    bool superlevel = false;
};

namespace detail {

// Every value finite; with `ordered`, every death at or after its birth.
inline void check_bars(const bar_span& bars, bool ordered) {
    for (std::size_t i = 0; i < bars.size; ++i) {
        if (!std::isfinite(bars.birth[i]) || !std::isfinite(bars.death[i]))
            throw std::invalid_argument("a barcode's births and deaths must be finite (cut the deaths that never "
                                        "happen first)");
        if (ordered && bars.death[i] < bars.birth[i])
            throw std::invalid_argument("a barcode has a death before its birth");
    }
}

inline bool positive_finite(double x) { return x > 0 && std::isfinite(x); }

// An increasing grid of at least two finite points.
inline void check_grid(const std::vector<double>& grid, const char* name) {
    bool ok = grid.size() >= 2;
    for (std::size_t i = 0; ok && i < grid.size(); ++i)
        ok = std::isfinite(grid[i]) && (i == 0 || grid[i] > grid[i - 1]);
    if (!ok)
        throw std::invalid_argument(std::string(name) + " must be an increasing sequence of at least two finite values");
}

// The quantile of probability p of the sorted values x (n of them), by
// R's type 5 (piecewise linear through the points ((k - 1/2) / n, x_k)),
// with the rounding guard of R's quantile().
inline double hazen_quantile(const std::vector<double>& x, double p) {
    const std::size_t n = x.size();
    const double fuzz = 4 * std::numeric_limits<double>::epsilon();
    const double position = static_cast<double>(n) * p + 0.5;
    const double j = std::floor(position + fuzz);
    double h = position - j;
    if (std::fabs(h) < fuzz) h = 0;
    // x_0 = x_1 and x_{n+1} = x_n.
    auto at = [&](double k) {
        if (k < 1) return x.front();
        if (k > static_cast<double>(n)) return x.back();
        return x[static_cast<std::size_t>(k) - 1];
    };
    const double low = at(j);
    const double high = at(j + 1);
    if (h == 0 || low == high) return low;
    if (h == 1) return high;
    return (1 - h) * low + h * high;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Tropical coordinates. With the lengths l_i = d_i - b_i and
// m_i = min(r l_i, b_i) + l_i:
//   F1 .. F4: the largest sum of 1, 2, 3, 4 lengths (of all of them when
//             there are fewer: a barcode is padded with intervals of length 0),
//   F5: the sum of the lengths,
//   F6: the sum of min(r l_i, b_i),
//   F7: the sum of max_i m_i - m_j.
// 0 for a barcode without intervals.
constexpr std::size_t tropical_width = 7;

inline void tropical_coordinates(const bar_span& bars, double r, double* out) {
    if (!detail::positive_finite(r)) throw std::invalid_argument("r must be a positive finite number");
    detail::check_bars(bars, true);
    std::fill(out, out + tropical_width, 0.0);
    if (bars.size == 0) return;
    std::array<double, 4> top{};  // the largest lengths, decreasing (0 for none)
    double total = 0;
    double mixed = 0;
    double most = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < bars.size; ++i) {
        const double length = bars.death[i] - bars.birth[i];
        total += length;
        const double m = std::min(r * length, bars.birth[i]);
        mixed += m;
        most = std::max(most, m + length);
        double value = length;
        for (double& t : top)
            if (value > t) std::swap(value, t);
    }
    double running = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        running += top[k];
        out[k] = running;
    }
    out[4] = total;
    out[5] = mixed;
    double spread = 0;
    for (std::size_t j = 0; j < bars.size; ++j) {
        const double length = bars.death[j] - bars.birth[j];
        spread += most - (std::min(r * length, bars.birth[j]) + length);
    }
    out[6] = spread;
}

// ---------------------------------------------------------------------------
// Tent template functions. The tent of centre (b, p) and size delta at the
// point (b_i, p_i = d_i - b_i) of the birth-persistence plane is
// max(0, 1 - max(|b_i - b|, |p_i - p|) / delta); the feature of a centre is
// the sum of its tents over the intervals. The centres are (delta i,
// delta j + epsilon) for i = 0 .. resolution, j = 1 .. resolution, written
// with j running fastest. With `persistence_only` the tents are those of the
// persistence alone, max(0, 1 - |p_i - p| / delta), at p = delta j +
// epsilon, j = 1 .. resolution.
struct template_options {
    double delta = 0.1;
    std::size_t resolution = 10;
    double epsilon = 0;
    bool persistence_only = false;
};

inline std::size_t template_width(const template_options& o) {
    return o.persistence_only ? o.resolution : (o.resolution + 1) * o.resolution;
}

inline void check_template_options(const template_options& o) {
    if (!detail::positive_finite(o.delta)) throw std::invalid_argument("delta must be a positive finite number");
    if (!std::isfinite(o.epsilon)) throw std::invalid_argument("epsilon must be finite");
    if (o.resolution < 1) throw std::invalid_argument("the resolution must be at least 1");
}

namespace detail {
// The indices k in [first, last] whose centre offset + delta k may be within
// delta of `value` (a superset; the tents outside are 0), as [low, high).
inline void tent_range(double value, double offset, double delta, std::size_t first, std::size_t last,
                       std::size_t& low, std::size_t& high) {
    const double at = (value - offset) / delta;  // value's position on the centres
    const double from = std::floor(at) - 1;
    const double to = std::floor(at) + 2;
    if (!(to >= static_cast<double>(first)) || !(from <= static_cast<double>(last))) {
        low = high = 0;
        return;
    }
    low = from <= static_cast<double>(first) ? first : static_cast<std::size_t>(from);
    high = (to >= static_cast<double>(last) ? last : static_cast<std::size_t>(to)) + 1;
}

inline double tent(double distance, double delta) { return std::max(0.0, 1 - distance / delta); }
}  // namespace detail

inline void template_functions(const bar_span& bars, const template_options& o, double* out) {
    check_template_options(o);
    detail::check_bars(bars, true);
    const std::size_t d = o.resolution;
    std::fill(out, out + template_width(o), 0.0);
    for (std::size_t n = 0; n < bars.size; ++n) {
        const double b = bars.birth[n];
        const double p = bars.death[n] - b;
        std::size_t j_low, j_high;
        detail::tent_range(p, o.epsilon, o.delta, 1, d, j_low, j_high);
        if (o.persistence_only) {
            for (std::size_t j = j_low; j < j_high; ++j)
                out[j - 1] += detail::tent(std::fabs(p - (o.delta * static_cast<double>(j) + o.epsilon)), o.delta);
            continue;
        }
        std::size_t i_low, i_high;
        detail::tent_range(b, 0, o.delta, 0, d, i_low, i_high);
        for (std::size_t i = i_low; i < i_high; ++i) {
            const double across = std::fabs(b - o.delta * static_cast<double>(i));
            for (std::size_t j = j_low; j < j_high; ++j) {
                const double up = std::fabs(p - (o.delta * static_cast<double>(j) + o.epsilon));
                out[i * d + (j - 1)] += detail::tent(std::max(across, up), o.delta);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Complex polynomials. Each interval (x, y) = (b_i, d_i) becomes a complex
// number X(x, y), and the features are the first `count` coefficients a_1,
// a_2, ... of prod_i (z - X(b_i, d_i)) = z^N + a_1 z^(N-1) + ... + a_N:
// a_k = (-1)^k e_k, e_k the k-th elementary symmetric polynomial of the
// X's (0 for k > N). The maps, with alpha = sqrt(x^2 + y^2):
//   R(x, y) = x + iy,
//   S(x, y) = (y - x) / (alpha sqrt 2) (x + iy), and 0 at (0, 0),
//   T(x, y) = (y - x) / 2 ((cos alpha - sin alpha) + i (cos alpha + sin alpha)).
// Written as the real parts of a_1 .. a_count, then their imaginary parts.
enum class polynomial_map { r, s, t };

inline std::complex<double> polynomial_point(double x, double y, polynomial_map map) {
    switch (map) {
        case polynomial_map::r:
            return {x, y};
        case polynomial_map::s: {
            const double alpha = std::sqrt(x * x + y * y);
            if (alpha == 0) return {0, 0};
            const double factor = (y - x) / (alpha * std::sqrt(2.0));
            return {factor * x, factor * y};
        }
        case polynomial_map::t: {
            const double alpha = std::sqrt(x * x + y * y);
            const double factor = (y - x) / 2;
            const double c = std::cos(alpha);
            const double s = std::sin(alpha);
            return {factor * (c - s), factor * (c + s)};
        }
    }
    throw std::invalid_argument("unknown polynomial map");
}

inline void complex_polynomial(const bar_span& bars, polynomial_map map, std::size_t count, double* out) {
    if (count < 1) throw std::invalid_argument("at least one coefficient is wanted");
    detail::check_bars(bars, true);
    // a[k], k = 0 .. count, of the product so far; a[0] = 1. A factor's
    // coefficients of degree above `count` never reach the lower ones.
    std::vector<std::complex<double>> a(count + 1, std::complex<double>(0, 0));
    a[0] = 1;
    for (std::size_t n = 0; n < bars.size; ++n) {
        const std::complex<double> root = polynomial_point(bars.birth[n], bars.death[n], map);
        for (std::size_t k = std::min(count, n + 1); k >= 1; --k) a[k] -= root * a[k - 1];
    }
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = a[k + 1].real();
        out[count + k] = a[k + 1].imag();
    }
}

// ---------------------------------------------------------------------------
// The algebraic functions, with d_max the largest death:
//   f1 = sum b_i (d_i - b_i),          f2 = sum (d_max - d_i) (d_i - b_i),
//   f3 = sum b_i^2 (d_i - b_i)^4,      f4 = sum (d_max - d_i)^2 (d_i - b_i)^4.
constexpr std::size_t algebraic_width = 4;

inline void algebraic_functions(const bar_span& bars, double* out) {
    detail::check_bars(bars, true);
    std::fill(out, out + algebraic_width, 0.0);
    if (bars.size == 0) return;
    const double last = *std::max_element(bars.death, bars.death + bars.size);
    for (std::size_t i = 0; i < bars.size; ++i) {
        const double b = bars.birth[i];
        const double length = bars.death[i] - b;
        const double after = last - bars.death[i];
        const double fourth = length * length * length * length;
        out[0] += b * length;
        out[1] += after * length;
        out[2] += b * b * fourth;
        out[3] += after * after * fourth;
    }
}

// ---------------------------------------------------------------------------
// Persistence blocks. The interval of birth b and persistence p = d - b
// covers the square [b - tau p, b + tau p] x [p - tau p, p + tau p] of the
// birth-persistence plane; f counts the squares over a point. The feature of
// the cell [x_k, x_k+1] x [y_j, y_j+1] of the grids is the integral of
// f(x, y) (x + y) over it divided by its area, written with the birth cell k
// running fastest. With `persistence_only`, f(y) counts the segments
// [p - tau p, p + tau p] over y, and the feature of [y_j, y_j+1] is the
// integral of f(y) y over it divided by its length.
struct block_options {
    std::vector<double> birth_grid;
    std::vector<double> persistence_grid;
    double tau = 0.3;
    bool persistence_only = false;
};

inline std::size_t block_width(const block_options& o) {
    const std::size_t up = o.persistence_grid.size() < 2 ? 0 : o.persistence_grid.size() - 1;
    if (o.persistence_only) return up;
    const std::size_t across = o.birth_grid.size() < 2 ? 0 : o.birth_grid.size() - 1;
    return across * up;
}

inline void check_block_options(const block_options& o) {
    if (!(o.tau > 0 && o.tau <= 1)) throw std::invalid_argument("tau must be in (0, 1]");
    detail::check_grid(o.persistence_grid, "the persistence grid");
    if (!o.persistence_only) detail::check_grid(o.birth_grid, "the birth grid");
}

namespace detail {
// The cells [g_k, g_k+1] of the grid g that meet [from, to], as [low, high).
inline void cells_met(const std::vector<double>& g, double from, double to, std::size_t& low, std::size_t& high) {
    // The first cell whose right end is above `from`, the last whose left
    // end is below `to`.
    low = static_cast<std::size_t>(std::upper_bound(g.begin() + 1, g.end(), from) - (g.begin() + 1));
    high = static_cast<std::size_t>(std::lower_bound(g.begin(), g.end() - 1, to) - g.begin());
}
}  // namespace detail

inline void persistence_blocks(const bar_span& bars, const block_options& o, double* out) {
    check_block_options(o);
    detail::check_bars(bars, true);
    const std::vector<double>& xs = o.birth_grid;
    const std::vector<double>& ys = o.persistence_grid;
    const std::size_t across = o.persistence_only ? 0 : xs.size() - 1;
    std::fill(out, out + block_width(o), 0.0);
    for (std::size_t n = 0; n < bars.size; ++n) {
        const double b = bars.birth[n];
        const double p = bars.death[n] - b;
        const double half = o.tau * p;
        if (!(half > 0)) continue;
        std::size_t j_low, j_high;
        detail::cells_met(ys, p - half, p + half, j_low, j_high);
        if (o.persistence_only) {
            for (std::size_t j = j_low; j < j_high; ++j) {
                const double y0 = std::max(ys[j], p - half);
                const double y1 = std::min(ys[j + 1], p + half);
                if (y1 > y0) out[j] += (y1 - y0) * (y0 + y1) / 2 / (ys[j + 1] - ys[j]);
            }
            continue;
        }
        std::size_t i_low, i_high;
        detail::cells_met(xs, b - half, b + half, i_low, i_high);
        for (std::size_t j = j_low; j < j_high; ++j) {
            const double y0 = std::max(ys[j], p - half);
            const double y1 = std::min(ys[j + 1], p + half);
            if (!(y1 > y0)) continue;
            for (std::size_t i = i_low; i < i_high; ++i) {
                const double x0 = std::max(xs[i], b - half);
                const double x1 = std::min(xs[i + 1], b + half);
                if (!(x1 > x0)) continue;
                out[j * across + i] +=
                    (x1 - x0) * (y1 - y0) * ((x0 + x1) / 2 + (y0 + y1) / 2) / ((xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Summary statistics: for the births, the deaths, the midpoints (b + d) / 2
// and the lifespans, in that order, the mean, the standard deviation (of
// divisor n - 1; 0 for fewer than two intervals), the median, the
// interquartile range, the range and the quantiles 0.1, 0.25, 0.75 and 0.9
// (R's type 5); then the number of intervals and the entropy of the
// lifespans in bits, -sum l_i / L log2(l_i / L) with L = sum l_i (0 when
// L = 0; an interval of length 0 adds 0). All 0 for a barcode without
// intervals. The lifespans of a superlevel span are b - d.
constexpr std::size_t statistics_per_value = 9;
constexpr std::size_t statistics_width = 4 * statistics_per_value + 2;

namespace detail {
// The nine statistics of `values`, which are sorted here.
inline void value_statistics(std::vector<double>& values, double* out) {
    const std::size_t n = values.size();
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    std::sort(values.begin(), values.end());
    const double q25 = hazen_quantile(values, 0.25);
    const double q75 = hazen_quantile(values, 0.75);
    out[0] = mean;
    out[1] = n < 2 ? 0.0 : std::sqrt(squares / static_cast<double>(n - 1));
    out[2] = hazen_quantile(values, 0.5);
    out[3] = q75 - q25;
    out[4] = values.back() - values.front();
    out[5] = hazen_quantile(values, 0.1);
    out[6] = q25;
    out[7] = q75;
    out[8] = hazen_quantile(values, 0.9);
}
}  // namespace detail

inline void barcode_statistics(const bar_span& bars, double* out) {
    const bool superlevel = bars.superlevel;
    detail::check_bars(bars, false);
    std::fill(out, out + statistics_width, 0.0);
    const std::size_t n = bars.size;
    if (n == 0) return;
    std::vector<double> values(n);
    std::vector<double> lengths(n);
    for (std::size_t i = 0; i < n; ++i) {
        lengths[i] = superlevel ? bars.birth[i] - bars.death[i] : bars.death[i] - bars.birth[i];
        if (lengths[i] < 0) throw std::invalid_argument("a barcode has an interval of negative length");
    }
    std::copy(bars.birth, bars.birth + n, values.begin());
    detail::value_statistics(values, out);
    std::copy(bars.death, bars.death + n, values.begin());
    detail::value_statistics(values, out + statistics_per_value);
    for (std::size_t i = 0; i < n; ++i) values[i] = (bars.birth[i] + bars.death[i]) / 2;
    detail::value_statistics(values, out + 2 * statistics_per_value);
    double total = 0;
    for (double l : lengths) total += l;
    double entropy = 0;
    if (total > 0) {
        for (double l : lengths) {
            if (l > 0) {
                const double share = l / total;
                entropy -= share * std::log2(share);
            }
        }
    }
    values = lengths;
    detail::value_statistics(values, out + 3 * statistics_per_value);
    out[4 * statistics_per_value] = static_cast<double>(n);
    out[4 * statistics_per_value + 1] = entropy;
}

// ---------------------------------------------------------------------------
// The barcodes of a feature matrix, as their hosts hold them: every interval
// of every dimension, with the dimension of each. A barcode of superlevel
// sets (births above deaths, -Inf for a class that never dies) is read as
// the sublevel barcode of the negated function, its values negated. The
// deaths that never happen are cut at `cut` (on the negated axis for a
// superlevel barcode), an interval born at or after it getting length 0;
// a NaN cut stands for the largest finite value of the barcode, any
// dimension, on the axis read.
struct barcode_columns {
    const int* dimension = nullptr;
    const double* birth = nullptr;
    const double* death = nullptr;
    std::size_t rows = 0;
    bool superlevel = false;
    double cut = std::numeric_limits<double>::quiet_NaN();
};

// The axis the intervals of a superlevel barcode are given on to a
// vectorisation: `sublevel`, that of the negated function (births at or
// below deaths); `plane`, the births back on the barcode's own value axis
// and the deaths at the birth plus the length (the birth-persistence plane);
// `value`, births and deaths on the barcode's own value axis. A sublevel
// barcode is given as it is on every axis.
enum class bar_axis { sublevel, plane, value };

// The intervals of dimension `dimension` of `c`, negated, cut and placed on
// `axis`, into `birth` and `death`. Throws std::invalid_argument for a
// barcode that is not one: missing or infinite births, a death on the wrong
// side of its birth.
inline void select_bars(const barcode_columns& c, int dimension, bar_axis axis, std::vector<double>& birth,
                        std::vector<double>& death) {
    birth.clear();
    death.clear();
    const double sign = c.superlevel ? -1.0 : 1.0;
    double largest = -std::numeric_limits<double>::infinity();
    bool uncut = false;
    for (std::size_t i = 0; i < c.rows; ++i) {
        const double b = sign * c.birth[i];
        const double d = sign * c.death[i];
        if (std::isnan(b) || std::isnan(d))
            throw std::invalid_argument("a barcode contains missing values (NA or NaN)");
        if (!std::isfinite(b)) throw std::invalid_argument("a barcode contains an infinite birth; only deaths may be infinite");
        if (d < b || d == -std::numeric_limits<double>::infinity())
            throw std::invalid_argument(c.superlevel ? "a superlevel barcode has a death above its birth"
                                                     : "a barcode has a death before its birth");
        largest = std::max(largest, b);
        if (std::isfinite(d)) largest = std::max(largest, d);
        if (c.dimension[i] != dimension) continue;
        uncut = uncut || !std::isfinite(d);
        birth.push_back(b);
        death.push_back(d);
    }
    if (uncut) {
        const double cut = std::isnan(c.cut) ? (c.rows ? largest : 0.0) : c.cut;
        for (std::size_t i = 0; i < death.size(); ++i)
            if (!std::isfinite(death[i])) death[i] = std::max(birth[i], cut);
    }
    if (!c.superlevel || axis == bar_axis::sublevel) return;
    for (std::size_t i = 0; i < birth.size(); ++i) {
        const double length = death[i] - birth[i];
        birth[i] = -birth[i];
        death[i] = axis == bar_axis::plane ? birth[i] + length : -death[i];
    }
}

// The rows of many barcodes: row(intervals, buffer) writes the `width`
// values of the intervals of dimension `dimension` of barcode k (select_bars
// on `axis`), which go to row k of the column-major matrix `out`
// (barcodes.size() rows, `width` columns). The barcodes are split over up to
// `threads` threads in blocks; the calling thread polls the cancellation
// hook, the workers their team's stop flag, every few thousand intervals.
template <typename Row>
void feature_matrix(const std::vector<barcode_columns>& barcodes, int dimension, bar_axis axis, std::size_t width,
                    unsigned threads, const Row& row, double* out) {
    const std::size_t count = barcodes.size();
    if (count == 0 || width == 0) return;
    double intervals = 0;
    for (const barcode_columns& c : barcodes) intervals += static_cast<double>(c.rows);
    // A few nanoseconds per interval and per value written.
    const double work = 8 * intervals + 2 * static_cast<double>(count) * static_cast<double>(width);
    const unsigned used = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(std::min(threads, threads_for(work)), count)));
    const std::size_t grain = std::max<std::size_t>(1, count / (static_cast<std::size_t>(used) * 16));
    auto body = [&](std::size_t begin, std::size_t end, unsigned) {
        std::vector<double> buffer(width);
        std::vector<double> birth;
        std::vector<double> death;
        cancellation_poller poller;
        for (std::size_t k = begin; k < end; ++k) {
            select_bars(barcodes[k], dimension, axis, birth, death);
            const bool up = barcodes[k].superlevel && axis == bar_axis::value;
            row(bar_span{birth.data(), death.data(), birth.size(), up}, buffer.data());
            for (std::size_t c = 0; c < width; ++c) out[k + c * count] = buffer[c];
            poller.tick(1 + barcodes[k].rows);
        }
    };
    // One thread starts no worker: the blocks run on the calling thread, in
    // order, polling as they go.
    thread_team team(used);
    team.run(count, grain, body);
}

}  // namespace mosk

#endif
