// The .Call entry points of the vectorisations computed in C++: the exact
// persistence landscape of a set of intervals, its values on a grid, and the
// silhouette on a grid (mosk/statistics/landscape.hpp). Registered in the
// table of registration.cpp; errors and interrupts cross into R through
// r_boundary.h.
#include "r_boundary.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <mosk/statistics/landscape.hpp>

using namespace kvel_boundary;

namespace {

// Landscape levels, 1-based, as 0-based indices.
std::vector<std::size_t> levels(SEXP x) {
    if (TYPEOF(x) != INTSXP) throw std::invalid_argument("levels must be an integer vector");
    std::vector<std::size_t> result;
    const int* values = INTEGER(x);
    for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
        if (values[i] == NA_INTEGER || values[i] < 1) throw std::invalid_argument("levels must be positive");
        result.push_back(static_cast<std::size_t>(values[i]) - 1);
    }
    return result;
}

}  // namespace

// list(level 1, ..., level m) of the intervals [birth, death), each level a
// two-column matrix of its breakpoints (x, y); m is `level_count` or, when
// smaller, the number of intervals of positive length.
KVEL_EXPORT SEXP kvel_landscape_internal(SEXP birth, SEXP death, SEXP level_count) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = decode_exact_doubles(birth, "birth");
        const std::vector<double> d = decode_exact_doubles(death, "death");
        const int count = decode_exact_count(level_count, "level_count");
        const std::vector<mosk::landscape_function> landscape =
            mosk::exact_landscape(b, d, static_cast<std::size_t>(count));
        for (const mosk::landscape_function& f : landscape) check_matrix_size(f.x.size(), 2);
        auto level = [&landscape](list_slot slot) {
            const mosk::landscape_function& f = landscape[static_cast<std::size_t>(slot.index)];
            const int n = static_cast<int>(f.x.size());
            double* out = REAL(slot.put(Rf_allocMatrix(REALSXP, n, 2)));
            std::copy(f.x.begin(), f.x.end(), out);
            std::copy(f.y.begin(), f.y.end(), out + n);
        };
        return encode_list(landscape.size(), level);
    });
}

// The landscape levels `levels` (1-based) of the intervals on `grid`: a
// length(grid) x length(levels) matrix.
KVEL_EXPORT SEXP kvel_landscape_grid_internal(SEXP birth, SEXP death, SEXP level_indices, SEXP grid) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = decode_exact_doubles(birth, "birth");
        const std::vector<double> d = decode_exact_doubles(death, "death");
        const std::vector<std::size_t> wanted = levels(level_indices);
        const std::vector<double> t = decode_exact_doubles(grid, "grid");
        check_matrix_size(t.size(), wanted.size());
        const std::size_t count = wanted.empty() ? 0 : *std::max_element(wanted.begin(), wanted.end()) + 1;
        const std::vector<mosk::landscape_function> landscape = mosk::exact_landscape(b, d, count);
        // The values are computed here, where the loop can poll for an
        // interrupt, and copied into the result.
        const std::size_t rows = t.size();
        std::vector<double> values(rows * wanted.size(), 0.0);
        mosk::cancellation_poller poller;
        for (std::size_t j = 0; j < wanted.size(); ++j) {
            if (wanted[j] >= landscape.size()) continue;
            const mosk::landscape_function& f = landscape[wanted[j]];
            double* column = values.data() + j * rows;
            for (std::size_t i = 0; i < rows; ++i) {
                column[i] = f(t[i]);
                poller.tick(16);
            }
        }
        return encode_matrix(rows, wanted.size(), values);
    });
}

// The silhouette of power `power` of the intervals on `grid`.
KVEL_EXPORT SEXP kvel_silhouette_internal(SEXP birth, SEXP death, SEXP power, SEXP grid) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = decode_exact_doubles(birth, "birth");
        const std::vector<double> d = decode_exact_doubles(death, "death");
        const double p = decode_exact_double(power, "power");
        const std::vector<double> t = decode_exact_doubles(grid, "grid");
        return encode_doubles(mosk::silhouette(b, d, p, t));
    });
}
