// The .Call entry point of the barcode with representative cycles or
// cocycles, for persistent_homology(representatives = ...). The R function
// passes a checked double matrix (points, or a full symmetric distance
// matrix) and the decoded options; the library computes the barcode and a
// representative per interval (mosk/flag_engine/representatives.hpp), and
// this file only copies them into R objects.
#include <Rcpp.h>

#include <climits>
#include <cstdio>
#include <cstddef>
#include <memory>
#include <stdexcept>

#include <mosk/barcode_collection.hpp>
#include <mosk/basic_matrix.hpp>
#include <mosk/metric_spaces.hpp>
#include <mosk/pipelines.hpp>

#include "r_boundary.h"
#include "r_generator.h"

using namespace kvel_boundary;

namespace {

std::unique_ptr<mosk::finite_metric_space<double>> decode_space(SEXP x, int input_kind, int distance_code,
                                                                double power) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) throw std::invalid_argument("expected a double matrix");
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    const R_xlen_t n = INTEGER(dim)[0];
    const R_xlen_t m = INTEGER(dim)[1];
    if (n < 0 || m < 0 || Rf_xlength(x) != n * m) {
        char text[200];
        std::snprintf(text, sizeof text, "the matrix has %lld elements, but its dim attribute says %lld x %lld",
                      static_cast<long long>(Rf_xlength(x)), static_cast<long long>(n), static_cast<long long>(m));
        throw std::invalid_argument(text);
    }
    if (input_kind == 1 && m != n) throw std::invalid_argument("a distance matrix must be square");
    std::unique_ptr<mosk::basic_matrix<double>> copy(
        new mosk::basic_matrix<double>(static_cast<unsigned long long>(n), static_cast<unsigned long long>(m)));
    const double* source = REAL(x);
    for (R_xlen_t i = 0; i < n; ++i)
        for (R_xlen_t k = 0; k < m; ++k) copy->rows[i][k] = source[i + k * n];
    if (input_kind == 0)
        return std::unique_ptr<mosk::finite_metric_space<double>>(
            new mosk::euclidean_metric_space<double>(copy.release(), distance_code, power));
    return std::unique_ptr<mosk::finite_metric_space<double>>(new mosk::explicit_metric_space<double>(copy.release()));
}

// The representative as an integer matrix of 1-based rows, one simplex per
// row, with its simplices' values in the attribute "value"; NULL for an
// interval of dimension 0. Plain R API calls: to be run through call_r.
SEXP representative_matrix(const mosk::representative& r) {
    const R_xlen_t rows = static_cast<R_xlen_t>(r.simplex_count());
    if (rows == 0) return R_NilValue;
    const R_xlen_t columns = static_cast<R_xlen_t>(r.dimension + 1);
    SEXP m = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), static_cast<int>(columns)));
    int* out = INTEGER(m);
    for (R_xlen_t s = 0; s < rows; ++s)
        for (R_xlen_t c = 0; c < columns; ++c)
            out[s + c * rows] = static_cast<int>(r.vertices[static_cast<std::size_t>(s * columns + c)] + 1);
    SEXP values = PROTECT(Rf_allocVector(REALSXP, rows));
    for (R_xlen_t s = 0; s < rows; ++s) REAL(values)[s] = r.values[static_cast<std::size_t>(s)];
    Rf_setAttrib(m, Rf_install("value"), values);
    UNPROTECT(2);
    return m;
}

}  // namespace

// method 1 Vietoris-Rips, 2 lazy witness, 0 the default choice; input_kind
// 0 points (with distance_code and power), 1 distances; kind 1 cycles, 2
// cocycles; shorten: the passes that shorten the cycles. Returns
// list(barcode = the endpoint matrix with Inf for the deaths that never
// happen, representatives = a list parallel to its rows, landmark_count =
// the number of landmarks used, 0 for Rips).
KVEL_EXPORT SEXP kvel_representatives_internal(SEXP x, SEXP method_code, SEXP input_kind_code, SEXP max_dimension,
                                               SEXP max_filtration_value, SEXP landmark_count, SEXP candidate_count,
                                               SEXP distance_code, SEXP power, SEXP kind_code, SEXP shorten) {
    return guarded([&]() -> SEXP {
        const int how = decode_int(method_code);
        if (how < 0 || how > 2) throw std::invalid_argument("method must be 0, 1 or 2");
        const int input_kind = decode_int(input_kind_code);
        if (input_kind != 0 && input_kind != 1) throw std::invalid_argument("input_kind must be 0 or 1");
        const int dimension = decode_int(max_dimension);
        if (dimension < 0) throw std::invalid_argument("max_dimension must not be negative");
        const double cut_off = decode_double(max_filtration_value);
        const int landmarks = decode_int(landmark_count);
        const int candidates = decode_int(candidate_count);
        if (how == 2 && (landmarks < 0 || candidates < 0)) throw std::invalid_argument("counts must not be negative");
        const int code = decode_int(distance_code);
        const double p = decode_double(power);
        const int kind = decode_int(kind_code);
        if (kind != 1 && kind != 2) throw std::invalid_argument("kind must be 1 (cycles) or 2 (cocycles)");
        const int passes = decode_int(shorten);
        if (passes < 0) throw std::invalid_argument("shorten must not be negative");
        const std::unique_ptr<mosk::finite_metric_space<double>> space = decode_space(x, input_kind, code, p);

        mosk::representative_request request;
        request.kind = kind == 1 ? mosk::representative_kind::cycles : mosk::representative_kind::cocycles;
        request.shorten_passes = static_cast<unsigned>(passes);
        const unsigned long long top = static_cast<unsigned long long>(dimension);
        // The witness landmarks are drawn from R's generator, as for the
        // barcode alone, so that both give the same landmarks under set.seed().
        const mosk::barcode_with_representatives found = [&] {
            unsigned long long landmark_total = static_cast<unsigned long long>(landmarks);
            unsigned long long candidate_total = static_cast<unsigned long long>(candidates);
            if (how == 0) {
                landmark_total = mosk::default_landmark_count(space->size());
                candidate_total = mosk::default_candidate_count;
            }
            if (how == 1 || (how == 0 && landmark_total == 0))
                return mosk::vr_persistent_homology_with_representatives(*space, top, cut_off, request);
            return mosk::lw_persistent_homology_with_representatives(
                *space, top, cut_off, r_landmarks(*space, landmark_total, candidate_total), request);
        }();
        const unsigned long long points = space->size();
        const unsigned long long used =
            how == 1 ? 0
            : how == 2 ? (points == 0 ? 0 : landmarks == 0 ? 1 : static_cast<unsigned long long>(landmarks))
                       : (points <= 100 ? 0 : mosk::default_landmark_count(points));
        const mosk::basic_matrix<double> endpoints = found.barcode.get_endpoint_matrix(R_PosInf);
        if (endpoints.row_count > static_cast<unsigned long long>(INT_MAX))
            throw std::length_error("the barcode has more intervals than an R matrix can hold");
        for (const auto& r : found.representatives)
            if (r.simplex_count() > static_cast<std::size_t>(INT_MAX))
                throw std::length_error("a representative has more simplices than an R matrix can hold");

        auto build = [&]() -> SEXP {
            const R_xlen_t n = static_cast<R_xlen_t>(endpoints.row_count);
            SEXP barcode = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(n), 3));
            for (R_xlen_t i = 0; i < n; ++i)
                for (R_xlen_t j = 0; j < 3; ++j) REAL(barcode)[i + j * n] = endpoints.rows[i][j];
            SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
            for (R_xlen_t i = 0; i < n; ++i)
                SET_VECTOR_ELT(list, i, representative_matrix(found.representatives[static_cast<std::size_t>(i)]));
            SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
            SET_VECTOR_ELT(result, 0, barcode);
            SET_VECTOR_ELT(result, 1, list);
            SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(static_cast<int>(used)));
            SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
            SET_STRING_ELT(names, 0, Rf_mkChar("barcode"));
            SET_STRING_ELT(names, 1, Rf_mkChar("representatives"));
            SET_STRING_ELT(names, 2, Rf_mkChar("landmark_count"));
            Rf_setAttrib(result, R_NamesSymbol, names);
            UNPROTECT(4);
            return result;
        };
        return call_r(build);
    });
}
