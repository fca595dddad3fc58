// The .Call entry point of the alpha filtration. The only file of the
// package that includes the alpha pipeline, and so CGAL: compiled once, with
// the flags CGAL needs (Makevars), and registered with the others in
// entry_points.cpp.

// CGAL's failure handlers can abort or exit the process when asked to (by
// default they throw, and the library never asks otherwise); R refuses
// compiled code that links abort or exit, so after the C library's own
// declarations they are names of this file, defined at its end as R errors.
#include <cstdlib>
namespace std {
[[noreturn]] void kvel_cgal_abort() noexcept;
[[noreturn]] void kvel_cgal_exit(int) noexcept;
}  // namespace std
#define abort kvel_cgal_abort
#define exit kvel_cgal_exit

#include "r_boundary.h"

#include <climits>
#include <cstddef>
#include <stdexcept>

#include <mosk/alpha_pipeline.hpp>

using namespace kvel_boundary;

// The alpha barcode of the points x (a double matrix, one point per row, 2
// or 3 columns) in dimensions 0 to max_dimension, the simplices of radius
// above threshold left out; with representatives (1, else 0) a cycle of
// every interval of dimension 1 or more. Returns list(barcode = the endpoint
// matrix, Inf for the deaths that never happen; vertex_count = the distinct
// points; triangulation_dimension; simplex_counts = the simplices that
// entered, by dimension from 0; cycle_sizes = the simplices of each row's
// cycle, 0 for dimension 0, cycle_vertices = their vertices as 1-based rows
// of x, cycle after cycle, simplex after simplex, cycle_values = their
// values; the last three NULL without representatives).
KVEL_EXPORT SEXP kvel_alpha_internal(SEXP x, SEXP max_dimension, SEXP threshold, SEXP representatives,
                                     SEXP field) {
    return guarded([&]() -> SEXP {
        const double_matrix_view points = decode_exact_double_matrix(x, "the points must be a double matrix");
        const int top = decode_int(max_dimension);
        if (top == NA_INTEGER || top < 0) throw std::invalid_argument("max_dimension must be a non-negative whole number");
        mosk::alpha_request request;
        request.points.data = points.values;
        request.points.point_count = static_cast<std::size_t>(points.rows);
        request.points.dimension = static_cast<unsigned>(points.columns);
        request.points.point_stride = 1;
        request.points.coordinate_stride = static_cast<std::size_t>(points.rows);
        request.max_dimension = static_cast<unsigned long long>(top);
        request.cut_off = decode_double(threshold);
        if (!(request.cut_off >= 0)) throw std::invalid_argument("the threshold must not be negative");
        const int cycles = decode_int(representatives);
        if (cycles != 0 && cycles != 1) throw std::invalid_argument("representatives must be 0 or 1");
        request.representatives = cycles == 1;
        const int prime = decode_int(field);
        if (prime == NA_INTEGER || prime < 0)
            throw std::invalid_argument("the coefficient field must be Z/p for " + mosk::accepted_fields());
        request.field = static_cast<unsigned long long>(prime);

        mosk::alpha_report report;
        const mosk::barcode_with_representatives found = mosk::alpha_persistence(request, &report);
        std::size_t cycle_vertices = 0;
        for (const auto& r : found.representatives) cycle_vertices += r.vertices.size();
        if (cycle_vertices > static_cast<std::size_t>(INT_MAX) || report.point_count > static_cast<unsigned long long>(INT_MAX))
            throw std::length_error("the representatives do not fit an R vector");
        SEXP barcode = PROTECT(encode_endpoints(found.barcode, R_PosInf));
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"barcode", "vertex_count", "triangulation_dimension",
                                                  "simplex_counts", "cycle_sizes", "cycle_vertices",
                                                  "cycle_values"}));
            SET_VECTOR_ELT(result, 0, barcode);
            SET_VECTOR_ELT(result, 1, Rf_ScalarReal(static_cast<double>(report.vertex_count)));
            SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(report.triangulation_dimension));
            const R_xlen_t levels = static_cast<R_xlen_t>(report.simplex_counts.size());
            SEXP counts = Rf_allocVector(REALSXP, levels);
            SET_VECTOR_ELT(result, 3, counts);
            for (R_xlen_t k = 0; k < levels; ++k)
                REAL(counts)[k] = static_cast<double>(report.simplex_counts[static_cast<std::size_t>(k)]);
            if (request.representatives) {
                const R_xlen_t rows_kept = static_cast<R_xlen_t>(found.representatives.size());
                SEXP sizes = Rf_allocVector(INTSXP, rows_kept);
                SET_VECTOR_ELT(result, 4, sizes);
                SEXP vertices = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cycle_vertices));
                SET_VECTOR_ELT(result, 5, vertices);
                std::size_t simplices = 0;
                for (const auto& r : found.representatives) simplices += r.values.size();
                SEXP values = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(simplices));
                SET_VECTOR_ELT(result, 6, values);
                R_xlen_t v = 0;
                R_xlen_t s = 0;
                for (R_xlen_t i = 0; i < rows_kept; ++i) {
                    const mosk::representative& r = found.representatives[static_cast<std::size_t>(i)];
                    INTEGER(sizes)[i] = static_cast<int>(r.values.size());
                    for (unsigned long long row : r.vertices) INTEGER(vertices)[v++] = static_cast<int>(row + 1);
                    for (double value : r.values) REAL(values)[s++] = value;
                }
            }
            UNPROTECT(1);
            return result;
        };
        SEXP result = call_r(build);
        UNPROTECT(1);
        return result;
    });
}

#undef abort
#undef exit

// The abort and exit of this file (see the top), reached only if CGAL were
// told to abort or exit on a failure.
[[noreturn]] void std::kvel_cgal_abort() noexcept { Rf_error("the geometry library stopped on a failure"); }
[[noreturn]] void std::kvel_cgal_exit(int) noexcept { Rf_error("the geometry library stopped on a failure"); }
