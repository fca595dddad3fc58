// Finite metric spaces: the abstract interface, points with a distance code,
// and an explicit matrix of pairwise distances.
#ifndef MOSK_METRIC_SPACES_HPP
#define MOSK_METRIC_SPACES_HPP

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(__FMA__)
#include <immintrin.h>
#endif

#include "../legacy/basic_matrix.hpp"

namespace mosk {

// A finite metric space on the points 0 .. size() - 1. When thread_count()
// is above 1 the library calls distance() from several threads at once: it
// must not change anything shared without synchronising.
template <typename T>
class finite_metric_space {
public:
    finite_metric_space() = default;
    finite_metric_space(const finite_metric_space&) = delete;
    finite_metric_space& operator=(const finite_metric_space&) = delete;
    virtual ~finite_metric_space() {}

    virtual T distance(unsigned long long i, unsigned long long j) const = 0;
    virtual unsigned long long size() const = 0;

    // out[a][b] = distance(from[a], to[b]) for a < from_count, b < to_count:
    // the numbers of distance() bit for bit, in one call (a space may
    // compute them faster together).
    virtual void distance_table(const unsigned long long* from, std::size_t from_count, const unsigned long long* to,
                                std::size_t to_count, T* const* out) const {
        for (std::size_t a = 0; a < from_count; ++a)
            for (std::size_t b = 0; b < to_count; ++b) out[a][b] = distance(from[a], to[b]);
    }
};

namespace detail {

// The distance functions below are the literal loops, with their NaN and
// signed-zero behaviour (noted where it matters), kept for the entry points'
// results: the Rips engine and the witness kernels reproduce them bit for
// bit (COMPATIBILITY.md, `distance-loops`).

// |v| as v negated when v < 0 (so -0.0 and NaN pass unchanged).
template <typename T>
inline T negate_if_negative(T v) noexcept {
    return v < 0 ? -v : v;
}

template <typename T>
T euclidean_distance(const T* x, const T* y, unsigned long long n) noexcept {
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T d = x[k] - y[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// row[b] = euclidean_distance(x, y_b) for b < count, where coordinate k of
// y_b is by_coordinate[k * count + b]: the same operations in the same order
// (0, then each squared difference added, then the correctly rounded square
// root), packs of lanes at a time where the instruction set has them.
template <typename T>
inline void euclidean_row(const T* x, const T* by_coordinate, std::size_t dim, std::size_t count, T* row) noexcept {
    for (std::size_t b = 0; b < count; ++b) {
        T sum = 0;
        for (std::size_t k = 0; k < dim; ++k) {
            const T d = x[k] - by_coordinate[k * count + b];
            sum += d * d;
        }
        row[b] = std::sqrt(sum);
    }
}

// Not where fused multiply-adds may be formed: whether a compiler fuses the
// scalar loop's product and sum and those of the intrinsics alike is its own
// choice, and the template above is the scalar loop's expression itself.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(__FMA__)
inline void euclidean_row(const double* x, const double* by_coordinate, std::size_t dim, std::size_t count,
                          double* row) noexcept {
    std::size_t b = 0;
#if defined(__AVX__)
    for (; b + 4 <= count; b += 4) {
        __m256d sum = _mm256_setzero_pd();
        for (std::size_t k = 0; k < dim; ++k) {
            const __m256d d = _mm256_sub_pd(_mm256_set1_pd(x[k]), _mm256_loadu_pd(by_coordinate + k * count + b));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(d, d));
        }
        _mm256_storeu_pd(row + b, _mm256_sqrt_pd(sum));
    }
#endif
    for (; b + 2 <= count; b += 2) {
        __m128d sum = _mm_setzero_pd();
        for (std::size_t k = 0; k < dim; ++k) {
            const __m128d d = _mm_sub_pd(_mm_set1_pd(x[k]), _mm_loadu_pd(by_coordinate + k * count + b));
            sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
        }
        _mm_storeu_pd(row + b, _mm_sqrt_pd(sum));
    }
    for (; b < count; ++b) {
        double sum = 0;
        for (std::size_t k = 0; k < dim; ++k) {
            const double d = x[k] - by_coordinate[k * count + b];
            sum += d * d;
        }
        row[b] = std::sqrt(sum);
    }
}
#endif

template <typename T>
T maximum_distance(const T* x, const T* y, unsigned long long n) noexcept {
    T best = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T a = negate_if_negative(x[k] - y[k]);
        if (a > best) best = a;  // a NaN difference never wins
    }
    return best;
}

template <typename T>
T manhattan_distance(const T* x, const T* y, unsigned long long n) noexcept {
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) sum += negate_if_negative(x[k] - y[k]);
    return sum;
}

template <typename T>
T canberra_distance(const T* x, const T* y, unsigned long long n) noexcept {
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T denominator = negate_if_negative(x[k] + y[k]);
        if (denominator != 0)  // NaN is not 0, so it is not skipped
            sum += negate_if_negative(x[k] - y[k]) / denominator;
    }
    return sum;
}

template <typename T>
T binary_distance(const T* x, const T* y, unsigned long long n) noexcept {
    unsigned long long total = 0;
    unsigned long long differing = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const bool in_x = x[k] != 0;  // NaN counts as set
        const bool in_y = y[k] != 0;
        total += (in_x || in_y) ? 1 : 0;
        differing += (in_x != in_y) ? 1 : 0;
    }
    if (total > 0) return static_cast<T>(differing) / static_cast<T>(total);
    return 0;
}

template <typename T>
T minkowski_distance(const T* x, const T* y, unsigned long long n, T p) noexcept {
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) sum += std::pow(negate_if_negative(x[k] - y[k]), p);
    return std::pow(sum, 1 / p);
}

// --- Distances past the plain loops' range ---------------------------------
//
// The loops above square, raise to powers and add up differences, which
// overflow (to Inf, read as "no edge") or underflow (to 0, merging distinct
// points) far inside the range of doubles: a Euclidean distance of 1e200,
// or of 1e-170. Where a loop's result shows that it left its safe range, the
// pair is measured again on its differences scaled by a power of two (an
// exact scaling, so a cloud scaled by 2^k gets its distances scaled by 2^k
// bit for bit), and a distance truly past the largest double is refused.
// A pair whose loop stayed in range keeps the loop's bits. Pairs with an
// infinite or NaN coordinate keep the loop's result as it is.

// A plain sum of squares at least this large lost nothing to underflow
// that its rounding would show; its square root is plain_root_floor.
constexpr double plain_square_floor = 0x1p-968;
constexpr double plain_root_floor = 0x1p-484;

// The error of a distance past the largest double.
class distance_range_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

[[noreturn]] inline void refuse_distance_past_range(const char* name, unsigned long long i, unsigned long long j,
                                                    double log2_distance) {
    // log2_distance is the base-2 logarithm of the distance, known when the
    // value itself is not.
    const double decimal = log2_distance * 0.30102999566398120;
    const double exponent = std::floor(decimal);
    char text[400];
    std::snprintf(text, sizeof text,
                  "the %s distance between points %llu and %llu is about %.3fe+%.0f, past the largest double "
                  "(%.6g): the coordinates are on too large a scale; divide them by a common factor (for "
                  "instance 1e%.0f) and scale the results back",
                  name, i + 1, j + 1, std::pow(10.0, decimal - exponent), exponent, DBL_MAX, exponent - 300);
    throw distance_range_error(text);
}

template <typename T>
inline bool all_finite(const T* x, const T* y, unsigned long long n) noexcept {
    for (unsigned long long k = 0; k < n; ++k)
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return false;
    return true;
}

// The largest |x_k - y_k| of finite coordinates, computed as
// |x_k / 2^shift - y_k / 2^shift| with shift 1 where some plain difference
// overflows (halving first is exact for coordinates that large).
template <typename T>
inline T largest_difference(const T* x, const T* y, unsigned long long n, int& shift) noexcept {
    T largest = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T a = std::fabs(x[k] - y[k]);
        if (a > largest) largest = a;
    }
    shift = 0;
    if (largest <= std::numeric_limits<T>::max()) return largest;
    shift = 1;
    largest = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T a = std::fabs(x[k] / 2 - y[k] / 2);
        if (a > largest) largest = a;
    }
    return largest;
}

// Multiplies by 2^-e, exactly (but for results below the normal range), by
// at most two multiplications with powers of two that are doubles.
template <typename T>
struct power_of_two_scaling {
    T first = 1;
    T second = 1;

    explicit power_of_two_scaling(int e) noexcept {
        if (e > -1000) {
            first = std::ldexp(T(1), -e);
        } else {
            first = std::ldexp(T(1), 100);
            second = std::ldexp(T(1), -e - 100);
        }
    }

    T operator()(T v) const noexcept { return (v * first) * second; }
};

// The Euclidean distance of x and y (points i and j) where the plain loop
// left its range: the sum of the squares of the differences scaled to
// [1, 2) at the largest, in coordinate order, its square root scaled back.
template <typename T>
T euclidean_distance_scaled(const T* x, const T* y, unsigned long long n, unsigned long long i,
                            unsigned long long j) {
    if (!all_finite(x, y, n)) return euclidean_distance(x, y, n);
    int shift;
    const T largest = largest_difference(x, y, n, shift);
    if (largest == 0) return 0;
    const int e = std::ilogb(largest);
    const power_of_two_scaling<T> scale(e);
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T t = scale(shift ? std::fabs(x[k] / 2 - y[k] / 2) : x[k] - y[k]);
        sum += t * t;
    }
    const T root = std::sqrt(sum);
    const T value = std::ldexp(root, e + shift);
    if (!(value <= std::numeric_limits<T>::max()))
        refuse_distance_past_range("euclidean", i, j, std::log2(static_cast<double>(root)) + e + shift);
    return value;
}

// The Minkowski distance where the plain loop left its range: the powers of
// the differences divided by the largest one, summed, the root multiplied
// back (pow is not exact, so neither is the scaling).
template <typename T>
T minkowski_distance_scaled(const T* x, const T* y, unsigned long long n, T p, unsigned long long i,
                            unsigned long long j) {
    if (!all_finite(x, y, n) || !(p > 0) || !std::isfinite(p)) return minkowski_distance(x, y, n, p);
    int shift;
    const T largest = largest_difference(x, y, n, shift);
    if (largest == 0) return 0;
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T d = shift ? std::fabs(x[k] / 2 - y[k] / 2) : std::fabs(x[k] - y[k]);
        sum += std::pow(d / largest, p);
    }
    const T root = std::pow(sum, 1 / p);
    const T value = std::ldexp(root * largest, shift);
    if (!(value <= std::numeric_limits<T>::max()))
        refuse_distance_past_range("minkowski", i, j,
                                   std::log2(static_cast<double>(sum)) / static_cast<double>(p) +
                                       std::log2(static_cast<double>(largest)) + shift);
    return value;
}

// The maximum (manhattan when `sum`) distance where the plain loop gave Inf
// for finite coordinates: the same on the halved differences, refused when
// twice that is past the largest double.
template <typename T>
T halved_maximum_or_sum(const T* x, const T* y, unsigned long long n, bool sum, unsigned long long i,
                        unsigned long long j) {
    if (!all_finite(x, y, n)) return sum ? manhattan_distance(x, y, n) : maximum_distance(x, y, n);
    T total = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        const T a = std::fabs(x[k] / 2 - y[k] / 2);
        if (sum)
            total += a;
        else if (a > total)
            total = a;
    }
    if (!(total <= std::numeric_limits<T>::max() / 2))
        refuse_distance_past_range(sum ? "manhattan" : "maximum", i, j, std::log2(static_cast<double>(total)) + 1);
    return 2 * total;
}

// The Canberra distance with the coordinates of a term halved where their
// difference or sum could overflow: the same ratio, exactly (a term that
// did not overflow keeps its bits).
template <typename T>
T canberra_distance_halving(const T* x, const T* y, unsigned long long n) noexcept {
    const T large = std::numeric_limits<T>::max() / 4;
    T sum = 0;
    for (unsigned long long k = 0; k < n; ++k) {
        T a = x[k];
        T b = y[k];
        if (std::fabs(a) > large || std::fabs(b) > large) {
            a /= 2;
            b /= 2;
        }
        const T denominator = negate_if_negative(a + b);
        if (denominator != 0) sum += negate_if_negative(a - b) / denominator;
    }
    return sum;
}

}  // namespace detail

// The distance functions of points, by code: what euclidean_metric_space
// computes for each code, and the names under which the R package offers
// them (it reads this table). A new distance function gets a kernel above,
// a row here and a case in euclidean_metric_space::distance.
namespace distance_codes {
constexpr std::int32_t euclidean = 1;
constexpr std::int32_t maximum = 2;
constexpr std::int32_t manhattan = 3;
constexpr std::int32_t canberra = 4;  // denominator |x + y|, coordinates with x + y = 0 skipped
constexpr std::int32_t binary = 5;    // share of the coordinates non-zero in at least one point
                                      // that are non-zero in exactly one
constexpr std::int32_t minkowski = 6; // with exponent `power`
}  // namespace distance_codes

struct distance_function {
    std::int32_t code;
    const char* name;
};

inline constexpr distance_function distance_functions[] = {
    {distance_codes::euclidean, "euclidean"}, {distance_codes::maximum, "maximum"},
    {distance_codes::manhattan, "manhattan"}, {distance_codes::canberra, "canberra"},
    {distance_codes::binary, "binary"},       {distance_codes::minkowski, "minkowski"},
};

// Points given by coordinates, one point per row of `points`, measured with
// the distance function of `distance_code` (the table above); every other
// code gives 0, kept for the entry points' results (COMPATIBILITY.md,
// `unknown-distance-code`).
// The space owns the matrix, handed over as a raw basic_matrix*: a shape of
// the entry points' interface (legacy/legacy.hpp) that new spaces do not
// copy.
template <typename T>
class euclidean_metric_space : public finite_metric_space<T> {
public:
    basic_matrix<T>* points;
    std::int32_t distance_code;
    T power;

    euclidean_metric_space(basic_matrix<T>* points_, std::int32_t distance_code_, T power_)
        : points(points_), distance_code(distance_code_), power(power_) {
        scan_magnitudes();
    }

    euclidean_metric_space(const euclidean_metric_space&) = delete;
    euclidean_metric_space& operator=(const euclidean_metric_space&) = delete;

    ~euclidean_metric_space() override { delete points; }

    T distance(unsigned long long i, unsigned long long j) const override {
        const T* x = points->rows[i];
        const T* y = points->rows[j];
        const unsigned long long n = points->column_count;
        switch (distance_code) {
            case distance_codes::euclidean: {
                const T d = detail::euclidean_distance(x, y, n);
                if (plain_euclidean_ || euclidean_in_range(d)) return d;
                return detail::euclidean_distance_scaled(x, y, n, i, j);
            }
            case distance_codes::maximum: {
                const T d = detail::maximum_distance(x, y, n);
                if (d <= std::numeric_limits<T>::max()) return d;
                return detail::halved_maximum_or_sum(x, y, n, false, i, j);
            }
            case distance_codes::manhattan: {
                const T d = detail::manhattan_distance(x, y, n);
                if (d <= std::numeric_limits<T>::max()) return d;
                return detail::halved_maximum_or_sum(x, y, n, true, i, j);
            }
            case distance_codes::canberra:
                if (plain_canberra_) return detail::canberra_distance(x, y, n);
                return detail::canberra_distance_halving(x, y, n);
            case distance_codes::binary: return detail::binary_distance(x, y, n);
            case distance_codes::minkowski: {
                const T d = detail::minkowski_distance(x, y, n, power);
                if (minkowski_in_range(d)) return d;
                return detail::minkowski_distance_scaled(x, y, n, power, i, j);
            }
            default: return 0;
        }
    }

    // Whether every pair's Euclidean (Canberra) loop stays in its safe range,
    // by the scan of the coordinates' magnitudes made with the space.
    bool plain_euclidean() const noexcept { return plain_euclidean_; }
    bool plain_canberra() const noexcept { return plain_canberra_; }

    unsigned long long size() const override { return points->row_count; }

    // The Euclidean table point by point as euclidean_distance adds it up
    // (0, then the squared differences in coordinate order, then the square
    // root), many `to` points at once: their coordinates are laid out one
    // coordinate after another first.
    void distance_table(const unsigned long long* from, std::size_t from_count, const unsigned long long* to,
                        std::size_t to_count, T* const* out) const override {
        if (distance_code != distance_codes::euclidean) {
            finite_metric_space<T>::distance_table(from, from_count, to, to_count, out);
            return;
        }
        const std::size_t dim = static_cast<std::size_t>(points->column_count);
        std::vector<T> by_coordinate(dim * to_count);
        for (std::size_t b = 0; b < to_count; ++b) {
            const T* y = points->rows[to[b]];
            for (std::size_t k = 0; k < dim; ++k) by_coordinate[k * to_count + b] = y[k];
        }
        for (std::size_t a = 0; a < from_count; ++a) {
            detail::euclidean_row(points->rows[from[a]], by_coordinate.data(), dim, to_count, out[a]);
            if (!plain_euclidean_) remeasure_out_of_range(from[a], to, to_count, out[a]);
        }
    }

private:
    // The entries of a row of the Euclidean table whose loop left its range,
    // measured again (kept out of the table's loop, which stays as small as
    // it was).
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void remeasure_out_of_range(unsigned long long from, const unsigned long long* to, std::size_t to_count,
                                T* row) const {
        for (std::size_t b = 0; b < to_count; ++b)
            if (!euclidean_in_range(row[b]))
                row[b] = detail::euclidean_distance_scaled(points->rows[from], points->rows[to[b]],
                                                           points->column_count, from, to[b]);
    }

    // One scan of the finite coordinates: the largest magnitude and the
    // smallest non-zero one. A difference of two coordinates is at most
    // twice the largest and, when not zero, at least 2^-53 times the
    // smallest (a multiple of its unit in the last place), so with
    //     largest <= 2^510 / sqrt(dimension), smallest >= 2^-431
    // no Euclidean sum of squares leaves [plain_square_floor, largest
    // double] but a zero one of equal points; and with largest <= max / 4
    // no Canberra difference or sum overflows. Infinite and NaN coordinates
    // keep the loops' results either way.
    void scan_magnitudes() noexcept {
        if (points == nullptr) return;
        T largest = 0;
        T smallest = std::numeric_limits<T>::infinity();
        const unsigned long long rows = points->row_count;
        const unsigned long long n = points->column_count;
        for (unsigned long long r = 0; r < rows; ++r) {
            const T* row = points->rows[r];
            for (unsigned long long k = 0; k < n; ++k) {
                const T a = std::fabs(row[k]);
                if (!(a <= std::numeric_limits<T>::max())) continue;
                if (a > largest) largest = a;
                if (a != 0 && a < smallest) smallest = a;
            }
        }
        const double root = std::sqrt(static_cast<double>(n > 0 ? n : 1));
        plain_euclidean_ = static_cast<double>(largest) <= 0x1p510 / root && static_cast<double>(smallest) >= 0x1p-431;
        plain_canberra_ = largest <= std::numeric_limits<T>::max() / 4;
    }

    // A Euclidean loop's result that needs no second look: its square was
    // at least plain_square_floor and finite.
    static bool euclidean_in_range(T d) noexcept {
        return d > static_cast<T>(detail::plain_root_floor) && d <= std::numeric_limits<T>::max();
    }

    // The same for the Minkowski loop, whose sum of powers is not at hand:
    // the result is its root, sum^(1 / p), so p log2(result) is the sum's
    // logarithm (to a rounding the margins below absorb). A sum that
    // overflowed, or fell below plain_square_floor where underflow shows,
    // is measured again; so are results of 0, Inf and NaN.
    bool minkowski_in_range(T d) const noexcept {
        const double log2_sum = static_cast<double>(power) * std::log2(static_cast<double>(d));
        return log2_sum > -968 && log2_sum < 1023;
    }

    bool plain_euclidean_ = true;
    bool plain_canberra_ = true;
};

// Distances given outright: distance(i, j) is distances->rows[i][j] exactly
// as stored (no symmetry imposed, kept for the entry points' results:
// COMPATIBILITY.md, `explicit-distances-as-stored`). The matrix needs at
// least as many columns as rows. The space owns the matrix (a raw
// basic_matrix*, as above).
template <typename T>
class explicit_metric_space : public finite_metric_space<T> {
public:
    basic_matrix<T>* distances;

    explicit explicit_metric_space(basic_matrix<T>* distances_) : distances(distances_) {}

    explicit_metric_space(const explicit_metric_space&) = delete;
    explicit_metric_space& operator=(const explicit_metric_space&) = delete;

    ~explicit_metric_space() override { delete distances; }

    T distance(unsigned long long i, unsigned long long j) const override { return distances->rows[i][j]; }

    void distance_table(const unsigned long long* from, std::size_t from_count, const unsigned long long* to,
                        std::size_t to_count, T* const* out) const override {
        for (std::size_t a = 0; a < from_count; ++a) {
            const T* row = distances->rows[from[a]];
            for (std::size_t b = 0; b < to_count; ++b) out[a][b] = row[to[b]];
        }
    }

    unsigned long long size() const override { return distances->row_count; }
};

}  // namespace mosk

#endif
