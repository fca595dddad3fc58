// What several .Call files of the binding share: the input matrix of
// points or distances as the calls read it, the method and input-kind codes,
// the metric space of a call, and the encoding of representatives.
//
// The texts of the errors raised while decoding are kept for the entry
// points' results, and so is the order in which the arguments are decoded
// (inst/include/mosk/COMPATIBILITY.md, `decoding-error-texts`).
#ifndef KVEL_CALL_SUPPORT_H
#define KVEL_CALL_SUPPORT_H

#include "r_boundary.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <mosk/legacy/basic_matrix.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/pipelines.hpp>

namespace kvel_binding {

using namespace kvel_boundary;


// A landmark count: negative or NA counts would reach the selection as
// counts near 2^64, which no memory holds.
inline unsigned long long decode_landmark_count(SEXP x) {
    const int value = decode_int(x);
    if (value == NA_INTEGER) throw std::invalid_argument("landmark_count must not be NA");
    if (value < 0) throw std::invalid_argument("landmark_count must not be negative");
    return static_cast<unsigned long long>(value);
}

enum class input_kind { points = 0, distances = 1 };

// The input matrix as an R double matrix, held for the call.
class input_matrix {
public:
    input_matrix(SEXP x, input_kind kind) : values_(decode(x)) {
        SEXP dim = Rf_getAttrib(values_.get(), R_DimSymbol);
        row_count_ = INTEGER(dim)[0];
        column_count_ = INTEGER(dim)[1];
        if (kind == input_kind::distances) check_distances();
    }

    R_xlen_t row_count() const { return row_count_; }

    // A new basic_matrix with the same elements: element (i, k) is the R
    // element at row i, column k, stored at offset i + k * nrow.
    std::unique_ptr<mosk::basic_matrix<double>> copy() const {
        const R_xlen_t n = row_count_;
        const R_xlen_t m = column_count_;
        std::unique_ptr<mosk::basic_matrix<double>> result(new mosk::basic_matrix<double>(
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(m)));
        const double* source = REAL(values_.get());
        for (R_xlen_t i = 0; i < n; ++i) {
            double* row = result->rows[i];
            for (R_xlen_t k = 0; k < m; ++k) row[k] = source[i + k * n];
        }
        return result;
    }

private:
    // Type first ("not compatible with REALSXP"), then shape ("not a
    // matrix"); a coerced copy keeps the dim attribute.
    static SEXP decode(SEXP x) {
        if (!is_coercible_atomic(x)) throw_not_double();
        if (!Rf_isMatrix(x)) throw_not_a_matrix();
        check_shape(x);
        return coerced(x, REALSXP);
    }

    // A dim attribute that does not match the length (a matrix restored from
    // a damaged file, say) would make every read past the end.
    static void check_shape(SEXP x) {
        SEXP dim = Rf_getAttrib(x, R_DimSymbol);
        const long long rows = INTEGER(dim)[0];
        const long long columns = INTEGER(dim)[1];
        const long long length = static_cast<long long>(Rf_xlength(x));
        if (rows < 0 || columns < 0 || rows * columns != length) {
            char text[200];
            std::snprintf(text, sizeof text, "the matrix has %lld elements, but its dim attribute says %lld x %lld",
                          length, rows, columns);
            throw std::invalid_argument(text);
        }
    }

    // distance(i, j) reads row i, column j for every j below the row count.
    void check_distances() const {
        if (column_count_ < row_count_) {
            char text[160];
            std::snprintf(text, sizeof text, "distance matrix has fewer columns (%lld) than rows (%lld)",
                          static_cast<long long>(column_count_), static_cast<long long>(row_count_));
            throw std::invalid_argument(text);
        }
    }

    held_object values_;
    R_xlen_t row_count_ = 0;
    R_xlen_t column_count_ = 0;
};

// ---------------------------------------------------------------------------
// The methods and the decoding of a call.

// The methods of the six entry points, one each (kvel_call_codes_internal
// tells R their codes).
enum class method { default_choice = 0, rips = 1, witness = 2 };

struct witness_counts {
    unsigned long long landmark_count;
    unsigned long long candidate_count;
};

// What the library is to compute for `how` on n points.
inline mosk::method_plan plan_of(method how, unsigned long long n, const witness_counts& counts) {
    switch (how) {
        case method::rips:
            return mosk::method_plan::rips();
        case method::witness:
            return mosk::method_plan::witness(counts.landmark_count, counts.candidate_count);
        case method::default_choice:
        default:
            return mosk::default_method_plan(n);
    }
}

inline std::unique_ptr<mosk::finite_metric_space<double>> make_space(input_kind kind, const input_matrix& input, int code,
                                                              double power) {
    if (kind == input_kind::points)
        return std::unique_ptr<mosk::finite_metric_space<double>>(
            new mosk::euclidean_metric_space<double>(input.copy().release(), code, power));
    return std::unique_ptr<mosk::finite_metric_space<double>>(
        new mosk::explicit_metric_space<double>(input.copy().release()));
}

// x as the persistence call takes it: a matrix, of any type R coerces to
// double.
inline void check_internal_matrix(SEXP x) {
    if (!is_coercible_atomic(x)) throw_not_double();
    if (!Rf_isMatrix(x)) throw_not_a_matrix();
}

// The representative as an integer matrix of 1-based rows, one simplex per
// row, with its simplices' values in the attribute "value"; over Z/p a last
// column "coefficient" holds each simplex's coefficient (the other columns
// unnamed). NULL (the slot left as it is) for an interval of dimension 0.
// Plain R API calls, for encode_list.
inline void put_representative(list_slot slot, const mosk::representative& r) {
    const R_xlen_t rows = static_cast<R_xlen_t>(r.simplex_count());
    if (rows == 0) return;
    const R_xlen_t columns = static_cast<R_xlen_t>(r.dimension + 1);
    const bool with_coefficients = !r.coefficients.empty();
    SEXP m = slot.put(Rf_allocMatrix(INTSXP, static_cast<int>(rows), static_cast<int>(columns + with_coefficients)));
    int* out = INTEGER(m);
    for (R_xlen_t s = 0; s < rows; ++s)
        for (R_xlen_t c = 0; c < columns; ++c)
            out[s + c * rows] = static_cast<int>(r.vertices[static_cast<std::size_t>(s * columns + c)] + 1);
    if (with_coefficients) {
        for (R_xlen_t s = 0; s < rows; ++s)
            out[s + columns * rows] = static_cast<int>(r.coefficients[static_cast<std::size_t>(s)]);
        auto name = [columns](R_xlen_t c) { return c == columns ? "coefficient" : ""; };
        set_column_names(m, columns + 1, name);
    }
    set_attribute(m, "value", new_doubles(r.values.data(), rows));
}

// The representatives, one per row of a barcode, as an R list parallel to
// its rows (put_representative each), unprotected.
inline SEXP representatives_list(const std::vector<mosk::representative>& representatives) {
    for (const auto& r : representatives)
        if (r.simplex_count() > static_cast<std::size_t>(INT_MAX))
            throw std::length_error("a representative has more simplices than an R matrix can hold");
    auto element = [&representatives](list_slot slot) {
        put_representative(slot, representatives[static_cast<std::size_t>(slot.index)]);
    };
    return encode_list(representatives.size(), element);
}

// The rows of a result as the endpoint matrix R receives (dimension,
// birth, death per row; the deaths that never happen as the rows hold them),
// with an integer dim attribute and nothing else, unprotected.
inline SEXP encode_rows(const std::vector<mosk::barcode_row>& rows) {
    if (rows.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("the barcode has more intervals than an R matrix can hold");
    const R_xlen_t n = static_cast<R_xlen_t>(rows.size());
    SEXP result = encode_unfilled_matrix(n, 3);
    double* target = REAL(result);
    for (R_xlen_t i = 0; i < n; ++i) {
        const mosk::barcode_row& row = rows[static_cast<std::size_t>(i)];
        target[i] = static_cast<double>(row.dimension);
        target[i + n] = row.birth;
        target[i + 2 * n] = row.death;
    }
    return result;
}

// The alpha engine, from the one file of the binding that includes CGAL
// (alpha.cpp), for the persistence call to hand to compute_persistence.
const mosk::persistence_engine<mosk::alpha_input>& alpha_engine();

}  // namespace kvel_binding

#endif
