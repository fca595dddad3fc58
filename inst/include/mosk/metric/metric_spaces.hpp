// Finite metric spaces: the abstract interface, points with a distance code,
// and an explicit matrix of pairwise distances.
#ifndef MOSK_METRIC_SPACES_HPP
#define MOSK_METRIC_SPACES_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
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
        : points(points_), distance_code(distance_code_), power(power_) {}

    euclidean_metric_space(const euclidean_metric_space&) = delete;
    euclidean_metric_space& operator=(const euclidean_metric_space&) = delete;

    ~euclidean_metric_space() override { delete points; }

    T distance(unsigned long long i, unsigned long long j) const override {
        const T* x = points->rows[i];
        const T* y = points->rows[j];
        const unsigned long long n = points->column_count;
        switch (distance_code) {
            case distance_codes::euclidean: return detail::euclidean_distance(x, y, n);
            case distance_codes::maximum: return detail::maximum_distance(x, y, n);
            case distance_codes::manhattan: return detail::manhattan_distance(x, y, n);
            case distance_codes::canberra: return detail::canberra_distance(x, y, n);
            case distance_codes::binary: return detail::binary_distance(x, y, n);
            case distance_codes::minkowski: return detail::minkowski_distance(x, y, n, power);
            default: return 0;
        }
    }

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
        for (std::size_t a = 0; a < from_count; ++a)
            detail::euclidean_row(points->rows[from[a]], by_coordinate.data(), dim, to_count, out[a]);
    }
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
