// Distance matrices given by a caller, before they become an
// explicit_metric_space: the checks that they are distances at all (no
// missing value, no negative distance, symmetric) and the full square
// matrix that the space reads (it reads both triangles), made from the lower
// triangle. Matrices are column-major n x n arrays: element (i, j) at
// offset i + j * n.
//
// May include: runtime/.
#ifndef MOSK_METRIC_DISTANCE_MATRIX_HPP
#define MOSK_METRIC_DISTANCE_MATRIX_HPP

#include <cmath>
#include <cstddef>

#include "../runtime/cancellation.hpp"

namespace mosk {

// The first kind of fault a distance matrix has, in this order of
// precedence; the codes are those the R package reads.
enum class distance_matrix_fault { none = 0, missing = 1, negative = 2, asymmetric = 3 };

// The relative difference up to which two distances (i, j) and (j, i) are
// taken as equal: the rounding of a matrix computed in two ways.
constexpr double distance_symmetry_tolerance = 1e-12;

// The fault of the n x n matrix `values`: a NaN anywhere on or below the
// diagonal or above it (missing), a negative value off the diagonal, or a
// pair (i, j), (j, i) that differs by more than distance_symmetry_tolerance
// relative to the larger of the two (infinite values must be equal). The
// diagonal is checked for missing values only.
inline distance_matrix_fault find_distance_matrix_fault(const double* values, std::size_t n) {
    bool missing = false;
    bool negative = false;
    bool asymmetric = false;
    cancellation_poller poller;
    for (std::size_t c = 0; c < n; ++c) {
        if (std::isnan(values[c + c * n])) missing = true;
        for (std::size_t r = c + 1; r < n; ++r) {
            const double lower = values[r + c * n];
            const double upper = values[c + r * n];
            if (std::isnan(lower) || std::isnan(upper)) {
                missing = true;
                continue;
            }
            if (lower < 0 || upper < 0) negative = true;
            if (!(lower == upper)) {
                const double a = std::fabs(lower);
                const double b = std::fabs(upper);
                const bool finite = std::isfinite(lower) && std::isfinite(upper);
                const double difference = std::fabs(lower - upper);
                if (!(finite && difference <= distance_symmetry_tolerance * (a > b ? a : b))) asymmetric = true;
            }
        }
        poller.tick(n - c);
    }
    if (missing) return distance_matrix_fault::missing;
    if (negative) return distance_matrix_fault::negative;
    if (asymmetric) return distance_matrix_fault::asymmetric;
    return distance_matrix_fault::none;
}

// out (n x n) = `values` with its upper triangle copied from the lower one
// and a zero diagonal. out may not be values.
inline void symmetrise_distance_matrix(const double* values, std::size_t n, double* out) {
    cancellation_poller poller;
    for (std::size_t c = 0; c < n; ++c) {
        out[c + c * n] = 0;
        for (std::size_t r = c + 1; r < n; ++r) out[r + c * n] = out[c + r * n] = values[r + c * n];
        poller.tick(n - c);
    }
}

// out (n x n) = the symmetric matrix with a zero diagonal whose lower
// triangle, column by column, is `lower` (n (n - 1) / 2 values, the layout
// of R's dist objects). Each value is written as value + 0, so that a -0
// becomes 0, as the sum m + t(m) of a triangle and its transpose makes it.
inline void distance_matrix_from_lower_triangle(const double* lower, std::size_t n, double* out) {
    cancellation_poller poller;
    std::size_t k = 0;
    for (std::size_t c = 0; c < n; ++c) {
        out[c + c * n] = 0;
        for (std::size_t r = c + 1; r < n; ++r) out[r + c * n] = out[c + r * n] = lower[k++] + 0.0;
        poller.tick(n - c);
    }
}

}  // namespace mosk

#endif
