// The .Call entry points of kvel.
//
// Six functions, one per method (Vietoris-Rips, lazy witness, default
// choice) and input kind (points with a distance code, explicit distances),
// plus internal ones for the package's R code. Every function decodes
// its arguments from the first to the last, copies the input matrix into a
// mosk::basic_matrix owned by a metric space on its own stack, runs the
// library's planned pipeline (mosk::planned_persistent_homology) and copies
// the endpoint matrix into a new R numeric matrix. What the method, the
// default choice and the landmarks were, the internal calls pass on from the
// pipeline's report; nothing here works them out again.
//
// The functions are registered with their argument counts (R_init_kvel, at
// the end: the one table of every .Call function of src/), and dynamic
// symbol lookup is off, so R rejects a call with the wrong number of
// arguments before it reaches them. The package's R code calls them through
// the objects that useDynLib(kvel, .registration = TRUE) puts in its
// namespace (.Call(kvel_persistence_internal, ...)); a name with
// PACKAGE = "kvel" finds the same registered function.
//
// Errors. Every function runs inside `guarded` and calls R through
// `call_r` (r_boundary.h, shared with statistics.cpp, whose diagram
// distances are registered here too): no R error ever jumps over a C++
// object.
//
// Random draws. The six entry points choose their witness landmarks with the
// C library's generator, rand() as the caller left it (kept for the entry
// points' results: inst/include/mosk/COMPATIBILITY.md, `landmark-c-rand`).
// persistent_homology(), through kvel_barcode_internal, draws from R's own
// generator instead (r_generator.h), so that set.seed() decides its
// landmarks on every platform.
//
// Sizes. Element offsets into R vectors are R_xlen_t (64-bit), so input
// matrices of 2^31 elements or more (R long vectors) are read correctly. The
// result is an R matrix, whose dimensions are R integers: a barcode of more
// than INT_MAX intervals is reported as an error.
#include "r_boundary.h"
#include "r_generator.h"

#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <mosk/legacy/barcode_collection.hpp>
#include <mosk/legacy/basic_matrix.hpp>
#include <mosk/runtime/cancellation.hpp>
#include <mosk/metric/distance_matrix.hpp>
#include <mosk/metric/landmark_selection.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/pipelines.hpp>

static_assert(sizeof(R_xlen_t) >= 8, "element offsets must be 64-bit");

using namespace kvel_boundary;

namespace {

// The texts of the errors raised while decoding are kept for the entry
// points' results, and so is the order in which the arguments are decoded
// (inst/include/mosk/COMPATIBILITY.md, `decoding-error-texts`).

// A landmark count: negative or NA counts would reach the selection as
// counts near 2^64, which no memory holds.
unsigned long long decode_landmark_count(SEXP x) {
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

// The method codes of the calls: the six entry points have one each, the
// internal calls take it as an argument (kvel_call_codes_internal tells R).
enum class method { default_choice = 0, rips = 1, witness = 2 };

struct witness_counts {
    unsigned long long landmark_count;
    unsigned long long candidate_count;
};

// What the library is to compute for `how` on n points.
mosk::method_plan plan_of(method how, unsigned long long n, const witness_counts& counts) {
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

std::unique_ptr<mosk::finite_metric_space<double>> make_space(input_kind kind, const input_matrix& input, int code,
                                                              double power) {
    if (kind == input_kind::points)
        return std::unique_ptr<mosk::finite_metric_space<double>>(
            new mosk::euclidean_metric_space<double>(input.copy().release(), code, power));
    return std::unique_ptr<mosk::finite_metric_space<double>>(
        new mosk::explicit_metric_space<double>(input.copy().release()));
}

// The arguments of a call after the method and input kind, decoded strictly
// in order; the first that fails decides the error. An absent argument is
// null: the six entry points pass only those they have, in their own order
// (the matrix, max_dimension and max_filtration_value, then the witness
// counts for the witness members, then the distance code and power for the
// point members); the internal calls pass every one. landmark_count is
// checked as a count for the witness method only.
struct decoded_call {
    decoded_call(method how_, input_kind kind, SEXP x, SEXP max_dimension, SEXP max_filtration_value,
                 SEXP landmark_count, SEXP candidate_count, SEXP distance_code, SEXP power)
        : how(how_) {
        const input_matrix input(x, kind);
        dimension = decode_count(max_dimension);
        cut_off = decode_double(max_filtration_value);
        if (landmark_count != nullptr) {
            if (how == method::witness)
                counts.landmark_count = decode_landmark_count(landmark_count);
            else
                (void)decode_int(landmark_count);
        }
        if (candidate_count != nullptr) counts.candidate_count = decode_count(candidate_count);
        int code = 0;
        double p = 0.0;
        if (distance_code != nullptr) code = decode_int(distance_code);
        if (power != nullptr) p = decode_double(power);
        space = make_space(kind, input, code, p);
    }

    mosk::method_plan plan() const { return plan_of(how, space->size(), counts); }

    method how;
    unsigned long long dimension = 0;
    double cut_off = 0;
    witness_counts counts{0, 0};
    std::unique_ptr<mosk::finite_metric_space<double>> space;
};

// The endpoint matrix of the six entry points, with the cut-off for the
// deaths that never happen; their landmarks come from the C library's
// generator.
SEXP run_entry_point(method how, input_kind kind, SEXP x, SEXP max_dimension, SEXP max_filtration_value,
                     SEXP landmark_count, SEXP candidate_count, SEXP distance_code, SEXP power) {
    return guarded([&]() -> SEXP {
        const decoded_call call(how, kind, x, max_dimension, max_filtration_value, landmark_count, candidate_count,
                                distance_code, power);
        mosk::pipeline_report report;
        return encode_endpoints(
            mosk::planned_persistent_homology(*call.space, call.dimension, call.cut_off, call.plan(), report),
            call.cut_off);
    }, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// The six entry points.

KVEL_EXPORT SEXP vr_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP distance_code,
                                   SEXP power) {
    return run_entry_point(method::rips, input_kind::points, x, max_dimension, max_filtration_value, nullptr,
                           nullptr, distance_code, power);
}

KVEL_EXPORT SEXP vr_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value) {
    return run_entry_point(method::rips, input_kind::distances, x, max_dimension, max_filtration_value, nullptr,
                           nullptr, nullptr, nullptr);
}

KVEL_EXPORT SEXP lw_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP landmark_count,
                                   SEXP candidate_count, SEXP distance_code, SEXP power) {
    return run_entry_point(method::witness, input_kind::points, x, max_dimension, max_filtration_value,
                           landmark_count, candidate_count, distance_code, power);
}

KVEL_EXPORT SEXP lw_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP landmark_count,
                                SEXP candidate_count) {
    return run_entry_point(method::witness, input_kind::distances, x, max_dimension, max_filtration_value,
                           landmark_count, candidate_count, nullptr, nullptr);
}

KVEL_EXPORT SEXP default_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP distance_code,
                                        SEXP power) {
    return run_entry_point(method::default_choice, input_kind::points, x, max_dimension, max_filtration_value,
                           nullptr, nullptr, distance_code, power);
}

KVEL_EXPORT SEXP default_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value) {
    return run_entry_point(method::default_choice, input_kind::distances, x, max_dimension, max_filtration_value,
                           nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Internal entry points of the package's R code.

// Seeds the C library's generator, from which the six entry points' landmark
// selection draws (the tests of the entry points set it; the package's R
// code draws from R's generator instead).
KVEL_EXPORT SEXP kvel_seed_rand(SEXP seed) {
    return guarded([&]() -> SEXP {
        const int value = decode_int(seed);
        std::srand(static_cast<unsigned>(value));
        return R_NilValue;
    });
}

namespace {

// The input_kind argument of the internal entry points.
input_kind decode_input_kind(SEXP code) {
    const int kind_code = decode_int(code);
    if (kind_code != 0 && kind_code != 1)
        throw std::invalid_argument("input_kind must be 0 (points) or 1 (distances)");
    return kind_code == 0 ? input_kind::points : input_kind::distances;
}

// x as the internal entry points take it: a matrix first, then its kind.
void check_internal_matrix(SEXP x) {
    if (!is_coercible_atomic(x)) throw_not_double();
    if (!Rf_isMatrix(x)) throw_not_a_matrix();
}

// The representative as an integer matrix of 1-based rows, one simplex per
// row, with its simplices' values in the attribute "value"; over Z/p a last
// column "coefficient" holds each simplex's coefficient (the other columns
// unnamed). NULL for an interval of dimension 0. Plain R API calls: to be
// run through call_r.
SEXP representative_matrix(const mosk::representative& r) {
    const R_xlen_t rows = static_cast<R_xlen_t>(r.simplex_count());
    if (rows == 0) return R_NilValue;
    const R_xlen_t columns = static_cast<R_xlen_t>(r.dimension + 1);
    const bool with_coefficients = !r.coefficients.empty();
    SEXP m = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), static_cast<int>(columns + with_coefficients)));
    int* out = INTEGER(m);
    for (R_xlen_t s = 0; s < rows; ++s)
        for (R_xlen_t c = 0; c < columns; ++c)
            out[s + c * rows] = static_cast<int>(r.vertices[static_cast<std::size_t>(s * columns + c)] + 1);
    int protected_count = 1;
    if (with_coefficients) {
        for (R_xlen_t s = 0; s < rows; ++s)
            out[s + columns * rows] = static_cast<int>(r.coefficients[static_cast<std::size_t>(s)]);
        SEXP names = PROTECT(Rf_allocVector(STRSXP, columns + 1));
        for (R_xlen_t c = 0; c < columns; ++c) SET_STRING_ELT(names, c, Rf_mkChar(""));
        SET_STRING_ELT(names, columns, Rf_mkChar("coefficient"));
        SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(dimnames, 1, names);
        Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
        protected_count += 2;
    }
    SEXP values = PROTECT(Rf_allocVector(REALSXP, rows));
    for (R_xlen_t s = 0; s < rows; ++s) REAL(values)[s] = r.values[static_cast<std::size_t>(s)];
    Rf_setAttrib(m, Rf_install("value"), values);
    UNPROTECT(protected_count + 1);
    return m;
}

// The representatives of `found` as an R list parallel to its barcode's
// rows (representative_matrix each), unprotected.
SEXP representatives_list(const mosk::barcode_with_representatives& found) {
    for (const auto& r : found.representatives)
        if (r.simplex_count() > static_cast<std::size_t>(INT_MAX))
            throw std::length_error("a representative has more simplices than an R matrix can hold");
    auto build = [&]() -> SEXP {
        const R_xlen_t n = static_cast<R_xlen_t>(found.representatives.size());
        SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
        for (R_xlen_t i = 0; i < n; ++i)
            SET_VECTOR_ELT(list, i, representative_matrix(found.representatives[static_cast<std::size_t>(i)]));
        UNPROTECT(1);
        return list;
    };
    return call_r(build);
}

// The method argument of the internal entry points.
method decode_method(SEXP code) {
    const int how_code = decode_int(code);
    if (how_code < 0 || how_code > 2)
        throw std::invalid_argument("method must be 0 (default), 1 (Vietoris-Rips) or 2 (lazy witness)");
    return static_cast<method>(how_code);
}

// The arguments of kvel_barcode_internal and kvel_representatives_internal:
// the matrix checked first, then the method and the input kind, then every
// other argument in order (decoded_call), whether the method uses it or not.
decoded_call decode_internal_call(SEXP x, SEXP method_code, SEXP input_kind_code, SEXP max_dimension,
                                  SEXP max_filtration_value, SEXP landmark_count, SEXP candidate_count,
                                  SEXP distance_code, SEXP power) {
    check_internal_matrix(x);
    const method how = decode_method(method_code);
    const input_kind kind = decode_input_kind(input_kind_code);
    return decoded_call(how, kind, x, max_dimension, max_filtration_value, landmark_count, candidate_count,
                        distance_code, power);
}

// What the library reports it did, for R: list(barcode = `barcode`,
// landmark_count = the number of landmarks used, 0 for Rips,
// [representatives]) with the attribute method = "rips" or "witness".
// `barcode` and `representatives` are held protected by the caller.
SEXP reported_result(const mosk::pipeline_report& report, SEXP barcode, SEXP representatives) {
    if (report.landmarks.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("the landmark count does not fit an R integer");
    const int used = static_cast<int>(report.landmarks.size());
    const char* name = mosk::method_name(report.method);
    auto build = [&]() -> SEXP {
        const bool with_representatives = representatives != nullptr;
        SEXP result = PROTECT(with_representatives ? new_named_list({"barcode", "representatives", "landmark_count"})
                                                   : new_named_list({"barcode", "landmark_count"}));
        const R_xlen_t last = Rf_xlength(result) - 1;
        SET_VECTOR_ELT(result, 0, barcode);
        if (with_representatives) SET_VECTOR_ELT(result, 1, representatives);
        SET_VECTOR_ELT(result, last, Rf_ScalarInteger(used));
        SEXP method_symbol = Rf_install("method");
        Rf_setAttrib(result, method_symbol, Rf_mkString(name));
        UNPROTECT(1);
        return result;
    };
    return call_r(build);
}

}  // namespace

// One call for every method and input kind:
//   method      0 default choice, 1 Vietoris-Rips, 2 lazy witness;
//   input_kind  0 points (with distance_code and power), 1 distances.
// Every argument is decoded, in order, whether the method uses it or not;
// landmark_count is checked only for the witness method. The landmarks are
// drawn from R's generator (r_generator.h). Returns reported_result's list,
// the barcode an endpoint matrix with Inf for the deaths that never happen.
KVEL_EXPORT SEXP kvel_barcode_internal(SEXP x, SEXP method_code, SEXP input_kind_code, SEXP max_dimension,
                                       SEXP max_filtration_value, SEXP landmark_count, SEXP candidate_count,
                                       SEXP distance_code, SEXP power) {
    return guarded([&]() -> SEXP {
        const decoded_call call = decode_internal_call(x, method_code, input_kind_code, max_dimension,
                                                       max_filtration_value, landmark_count, candidate_count,
                                                       distance_code, power);
        mosk::pipeline_report report;
        SEXP barcode = PROTECT(encode_endpoints(
            mosk::planned_persistent_homology(*call.space, call.dimension, call.cut_off, call.plan(), report,
                                              r_landmarks()),
            R_PosInf));
        SEXP result = reported_result(report, barcode, nullptr);
        UNPROTECT(1);
        return result;
    });
}

// The landmarks that persistent_homology() chooses: landmark_count of them
// (at least one) by the randomised max-min selection with candidate_count,
// drawn from R's generator, as 1-based point indices in the order chosen;
// none for an empty space. Arguments decoded in order, as in
// kvel_barcode_internal.
KVEL_EXPORT SEXP kvel_landmarks_internal(SEXP x, SEXP input_kind_code, SEXP landmark_count, SEXP candidate_count,
                                         SEXP distance_code, SEXP power) {
    return guarded([&]() -> SEXP {
        check_internal_matrix(x);
        const input_kind kind = decode_input_kind(input_kind_code);
        const input_matrix input(x, kind);
        const unsigned long long count = decode_landmark_count(landmark_count);
        const unsigned long long candidates = decode_count(candidate_count);
        const int code = decode_int(distance_code);
        const double p = decode_double(power);
        const std::unique_ptr<mosk::finite_metric_space<double>> space = make_space(kind, input, code, p);
        const std::vector<unsigned long long> landmarks = r_landmarks()(*space, count, candidates);
        auto build = [&landmarks]() -> SEXP {
            SEXP result = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(landmarks.size())));
            for (std::size_t i = 0; i < landmarks.size(); ++i) INTEGER(result)[i] = static_cast<int>(landmarks[i] + 1);
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// The lazy witness barcode on given landmarks: `landmarks` holds 1-based
// point indices (in the order of the vertices, repeats allowed), every point
// is a witness, nu = 2. Returns the endpoint matrix with Inf for the deaths
// that never happen. Arguments decoded in order.
KVEL_EXPORT SEXP kvel_witness_internal(SEXP x, SEXP input_kind_code, SEXP landmarks, SEXP max_dimension,
                                       SEXP max_filtration_value, SEXP distance_code, SEXP power) {
    return guarded([&]() -> SEXP {
        check_internal_matrix(x);
        const input_kind kind = decode_input_kind(input_kind_code);
        const input_matrix input(x, kind);
        if (!is_coercible_atomic(landmarks)) throw_not_integer();
        SEXP indices = coerced(landmarks, INTSXP);
        const R_xlen_t count = Rf_xlength(indices);
        std::vector<unsigned long long> list(static_cast<std::size_t>(count));
        for (R_xlen_t i = 0; i < count; ++i) {
            const int index = INTEGER(indices)[i];
            if (index == NA_INTEGER || index < 1 || index > input.row_count())
                throw std::invalid_argument("landmarks must be point indices between 1 and the number of points");
            list[static_cast<std::size_t>(i)] = static_cast<unsigned long long>(index - 1);
        }
        const unsigned long long dimension = decode_count(max_dimension);
        const double cut_off = decode_double(max_filtration_value);
        const int code = decode_int(distance_code);
        const double p = decode_double(power);
        const std::unique_ptr<mosk::finite_metric_space<double>> space = make_space(kind, input, code, p);
        return encode_endpoints(mosk::lw_persistent_homology(*space, dimension, cut_off, list), R_PosInf);
    });
}

// The library's choices for n points up to max_dimension, for
// persistent_homology(): list(rips = whether the automatic method takes the
// Vietoris-Rips filtration whatever the points (else the persistence call
// decides on them), reason = a sentence saying why, landmarks and
// candidates = the counts of the witness method when none are given).
KVEL_EXPORT SEXP kvel_method_defaults_internal(SEXP n, SEXP max_dimension) {
    return guarded([&]() -> SEXP {
        const double points = decode_double(n);
        const unsigned long long dimension = decode_count(max_dimension);
        if (!(points >= 0)) throw std::invalid_argument("the number of points must not be negative");
        const unsigned long long count = static_cast<unsigned long long>(points);
        const mosk::automatic_method choice = mosk::choose_automatic_method(count, dimension);
        const mosk::method_plan witness = mosk::default_witness_plan(count);
        if (witness.landmark_count > static_cast<unsigned long long>(INT_MAX) ||
            witness.candidate_count > static_cast<unsigned long long>(INT_MAX))
            throw std::length_error("the default counts do not fit an R integer");
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"rips", "reason", "landmarks", "candidates"}));
            SET_VECTOR_ELT(result, 0, Rf_ScalarLogical(choice.rips ? TRUE : FALSE));
            SET_VECTOR_ELT(result, 1, Rf_mkString(choice.reason.c_str()));
            SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(static_cast<int>(witness.landmark_count)));
            SET_VECTOR_ELT(result, 3, Rf_ScalarInteger(static_cast<int>(witness.candidate_count)));
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

namespace {

// c(name = code, ...) as an R integer vector. Plain R API calls: to be run
// through call_r.
SEXP named_codes(const char* const* names, const int* codes, R_xlen_t count) {
    SEXP result = PROTECT(Rf_allocVector(INTSXP, count));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
    for (R_xlen_t i = 0; i < count; ++i) {
        INTEGER(result)[i] = codes[i];
        SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(result, R_NamesSymbol, labels);
    UNPROTECT(2);
    return result;
}

}  // namespace

// The codes the internal calls take, by name: list(distance = the library's
// distance functions, method = the method codes, input_kind = the input
// kinds), each c(name = code, ...).
KVEL_EXPORT SEXP kvel_call_codes_internal() {
    return guarded([&]() -> SEXP {
        constexpr std::size_t distances = sizeof mosk::distance_functions / sizeof mosk::distance_functions[0];
        const char* distance_names[distances];
        int distance_codes[distances];
        for (std::size_t i = 0; i < distances; ++i) {
            distance_names[i] = mosk::distance_functions[i].name;
            distance_codes[i] = mosk::distance_functions[i].code;
        }
        const char* method_names[] = {"default", "rips", "witness"};
        const int method_codes[] = {static_cast<int>(method::default_choice), static_cast<int>(method::rips),
                                    static_cast<int>(method::witness)};
        const char* kind_names[] = {"points", "distances"};
        const int kind_codes[] = {static_cast<int>(input_kind::points), static_cast<int>(input_kind::distances)};
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"distance", "method", "input_kind"}));
            SET_VECTOR_ELT(result, 0, named_codes(distance_names, distance_codes, distances));
            SET_VECTOR_ELT(result, 1, named_codes(method_names, method_codes, 3));
            SET_VECTOR_ELT(result, 2, named_codes(kind_names, kind_codes, 2));
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// Sets the memory limit of the library's computations in bytes (0: the
// default, three quarters of physical memory; NA: leave it) and returns
// c(setting, limit in force) before the change, in bytes.
KVEL_EXPORT SEXP kvel_memory_limit_internal(SEXP bytes) {
    return guarded([&]() -> SEXP {
        const double value = decode_double(bytes);
        if (value == value && !(value >= 0)) throw std::invalid_argument("the memory limit must not be negative");
        const double in_force = static_cast<double>(mosk::memory_limit());
        const std::uint64_t setting = mosk::memory_limit_setting();
        if (value == value) mosk::set_memory_limit(value >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(value));
        auto build = [setting, in_force]() -> SEXP {
            SEXP result = PROTECT(Rf_allocVector(REALSXP, 2));
            REAL(result)[0] = static_cast<double>(setting);
            REAL(result)[1] = in_force;
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// Sets the library's thread count (NA: leave it; at most 1024) and returns
// c(count before, cores available to the process).
KVEL_EXPORT SEXP kvel_threads_internal(SEXP count) {
    return guarded([&]() -> SEXP {
        const double value = decode_double(count);
        if (value == value && !(value >= 1)) throw std::invalid_argument("the thread count must be 1 or more");
        const unsigned before = mosk::thread_count();
        if (value == value) mosk::set_thread_count(static_cast<unsigned>(std::min(value, 1024.0)));
        const unsigned cores = mosk::available_cores();
        auto build = [before, cores]() -> SEXP {
            SEXP result = PROTECT(Rf_allocVector(INTSXP, 2));
            INTEGER(result)[0] = static_cast<int>(before);
            INTEGER(result)[1] = static_cast<int>(cores);
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// A square double matrix checked as a distance matrix in one pass
// (mosk/metric/distance_matrix.hpp): list(problem = 0 (none), 1 (a missing
// value), 2 (a negative distance off the diagonal) or 3 (not symmetric),
// matrix = the matrix with its upper triangle copied from the lower one and
// a zero diagonal, or NULL when there is a problem).
KVEL_EXPORT SEXP kvel_distance_matrix_internal(SEXP x) {
    return guarded([&]() -> SEXP {
        const double_matrix_view m = decode_exact_double_matrix(x, "expected a double matrix");
        if (m.columns != m.rows || Rf_xlength(x) != m.rows * m.rows) throw std::invalid_argument("expected a square matrix");
        const std::size_t n = static_cast<std::size_t>(m.rows);
        const mosk::distance_matrix_fault fault = mosk::find_distance_matrix_fault(m.values, n);
        const bool valid = fault == mosk::distance_matrix_fault::none;
        SEXP full = PROTECT(valid ? encode_unfilled_matrix(m.rows, m.rows) : R_NilValue);
        if (valid) mosk::symmetrise_distance_matrix(m.values, n, REAL(full));
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"problem", "matrix"}));
            SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(static_cast<int>(fault)));
            SET_VECTOR_ELT(result, 1, full);
            UNPROTECT(1);
            return result;
        };
        SEXP result = call_r(build);
        UNPROTECT(1);
        return result;
    });
}

// The full n x n distance matrix of a dist object's values (the lower
// triangle column by column, as stats::dist stores it), symmetric, with a
// zero diagonal, a -0 written as 0 (mosk/metric/distance_matrix.hpp).
KVEL_EXPORT SEXP kvel_dist_matrix_internal(SEXP values, SEXP size) {
    return guarded([&]() -> SEXP {
        if (TYPEOF(values) != REALSXP) throw std::invalid_argument("expected double values");
        const int n = decode_int(size);
        if (n < 0 || static_cast<double>(Rf_xlength(values)) != static_cast<double>(n) * (n - 1) / 2.0)
            throw std::invalid_argument("the values do not match the size");
        SEXP full = PROTECT(encode_unfilled_matrix(n, n));
        mosk::distance_matrix_from_lower_triangle(REAL(values), static_cast<std::size_t>(n), REAL(full));
        UNPROTECT(1);
        return full;
    });
}

// kvel_barcode_internal with a representative per interval: its arguments,
// then kind 1 cycles, 2 cocycles, and shorten, the passes that shorten the
// cycles. Returns reported_result's list with representatives = a list
// parallel to the barcode's rows.
KVEL_EXPORT SEXP kvel_representatives_internal(SEXP x, SEXP method_code, SEXP input_kind_code, SEXP max_dimension,
                                               SEXP max_filtration_value, SEXP landmark_count, SEXP candidate_count,
                                               SEXP distance_code, SEXP power, SEXP kind_code, SEXP shorten) {
    return guarded([&]() -> SEXP {
        const decoded_call call = decode_internal_call(x, method_code, input_kind_code, max_dimension,
                                                       max_filtration_value, landmark_count, candidate_count,
                                                       distance_code, power);
        const int kind = decode_int(kind_code);
        if (kind != 1 && kind != 2) throw std::invalid_argument("kind must be 1 (cycles) or 2 (cocycles)");
        const int passes = decode_int(shorten);
        if (passes < 0) throw std::invalid_argument("shorten must not be negative");
        mosk::representative_request request;
        request.kind = kind == 1 ? mosk::representative_kind::cycles : mosk::representative_kind::cocycles;
        request.shorten_passes = static_cast<unsigned>(passes);
        mosk::pipeline_report report;
        const mosk::barcode_with_representatives found = mosk::planned_persistent_homology_with_representatives(
            *call.space, call.dimension, call.cut_off, call.plan(), request, report, r_landmarks());
        SEXP barcode = PROTECT(encode_endpoints(found.barcode, R_PosInf));
        SEXP representatives = PROTECT(representatives_list(found));
        SEXP result = reported_result(report, barcode, representatives);
        UNPROTECT(2);
        return result;
    });
}

// ---------------------------------------------------------------------------
// One call for every input kind and method, its arguments in a named list.

namespace {

// list(n, from, to, weight) with 1-based vertex numbers, as a weighted graph.
mosk::weighted_graph decode_graph(SEXP input) {
    if (TYPEOF(input) != VECSXP) throw std::invalid_argument("a graph must be list(n, from, to, weight)");
    const int n = decode_int(required_field(input, "n"));
    if (n == NA_INTEGER || n < 0) throw std::invalid_argument("the number of vertices must not be negative");
    const std::vector<int> from = decode_ints(required_field(input, "from"), "from");
    const std::vector<int> to = decode_ints(required_field(input, "to"), "to");
    const std::vector<double> weight = decode_doubles(required_field(input, "weight"), "weight");
    if (to.size() != from.size() || weight.size() != from.size())
        throw std::invalid_argument("`from`, `to` and `weight` must have one element per edge");
    mosk::weighted_graph graph;
    graph.vertex_count = static_cast<unsigned long long>(n);
    graph.edges.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        // 0 stands for a vertex outside 1..n as much as n + 1 does.
        const auto number = [](int v) { return v < 1 ? ~0ull : static_cast<unsigned long long>(v) - 1; };
        graph.edges[i] = mosk::graph_edge{number(from[i]), number(to[i]), weight[i]};
    }
    return graph;
}

// list(vertices, sizes, values) as a simplex list; a negative vertex is an
// error naming its simplex.
mosk::simplex_list decode_simplices(SEXP input) {
    if (TYPEOF(input) != VECSXP) throw std::invalid_argument("a filtration must be list(vertices, sizes, values)");
    const std::vector<int> vertices = decode_ints(required_field(input, "vertices"), "vertices");
    const std::vector<int> sizes = decode_ints(required_field(input, "sizes"), "sizes");
    mosk::simplex_list list;
    list.values = decode_doubles(required_field(input, "values"), "values");
    list.sizes.reserve(sizes.size());
    list.vertices.reserve(vertices.size());
    std::size_t offset = 0;
    mosk::cancellation_poller poller;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] < 0) throw std::invalid_argument("simplex sizes must not be negative");
        const std::size_t k = static_cast<std::size_t>(sizes[i]);
        poller.tick(k + 1);
        if (offset + k > vertices.size()) throw std::invalid_argument("the simplex sizes add up to more than the vertices");
        for (std::size_t j = 0; j < k; ++j) {
            const int v = vertices[offset + j];
            if (v < 0)
                throw mosk::filtration_input_error("simplex " + std::to_string(i + 1) + " has a negative vertex (" +
                                                   std::to_string(v) + ")");
            list.vertices.push_back(static_cast<unsigned long long>(v));
        }
        list.sizes.push_back(k);
        offset += k;
    }
    if (offset != vertices.size()) throw std::invalid_argument("the simplex sizes add up to fewer than the vertices");
    return list;
}

// A digest of a simplex list as R holds it: 16 hexadecimal digits.
std::string digest_text(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

// A checked simplex list as list(vertices, sizes, values). Plain R API
// calls: to be run through call_r. R's interrupt check runs every 2^20
// elements copied.
SEXP simplex_list_object(const mosk::simplex_list& list) {
    for (unsigned long long v : list.vertices)
        if (v > static_cast<unsigned long long>(INT_MAX)) throw std::length_error("a vertex does not fit an R integer");
    constexpr std::size_t between_checks = std::size_t(1) << 20;
    SEXP result = PROTECT(new_named_list({"vertices", "sizes", "values"}));
    SEXP vertices = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(list.vertices.size()));
    SET_VECTOR_ELT(result, 0, vertices);
    for (std::size_t i = 0; i < list.vertices.size(); ++i) {
        if ((i + 1) % between_checks == 0) R_CheckUserInterrupt();
        INTEGER(vertices)[i] = static_cast<int>(list.vertices[i]);
    }
    SEXP sizes = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(list.sizes.size()));
    SET_VECTOR_ELT(result, 1, sizes);
    for (std::size_t i = 0; i < list.sizes.size(); ++i) {
        if ((i + 1) % between_checks == 0) R_CheckUserInterrupt();
        INTEGER(sizes)[i] = static_cast<int>(list.sizes[i]);
    }
    SEXP values = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(list.values.size()));
    SET_VECTOR_ELT(result, 2, values);
    std::copy(list.values.begin(), list.values.end(), REAL(values));
    UNPROTECT(1);
    return result;
}

// The plan named by `method` for an input of n points.
mosk::method_plan plan_named(const std::string& method, SEXP request, unsigned long long n) {
    if (method == "default") return mosk::default_method_plan(n);
    if (method == "rips") {
        // An approximation above 0 asks for the sparse Rips filtration.
        SEXP eps = list_field(request, "approximation");
        return eps == nullptr ? mosk::method_plan::rips() : mosk::method_plan::sparse_rips(decode_double(eps));
    }
    if (method == "witness")
        return mosk::method_plan::witness(decode_landmark_count(required_field(request, "landmarks")),
                                          decode_count(required_field(request, "candidates")));
    if (method == "dtm") {
        const int k = decode_int(required_field(request, "dtm_k"));
        if (k == NA_INTEGER || k < 1) throw std::invalid_argument("the DTM's k must be 1 or more");
        return mosk::method_plan::distance_to_measure(static_cast<unsigned long long>(k),
                                                      decode_double(required_field(request, "dtm_power")));
    }
    throw std::invalid_argument("method \"" + method + "\" does not take points or distances");
}


// A cubical cycle as a double matrix, one row per cell: the cell's lower
// corner along each axis in the array's 1-based index space (entry [i, j]
// centred at (i, j); the corners of the T-construction's pixels at the
// halves between), then its extent along each axis (0 or 1). The cells'
// values are in the attribute "value". Plain R API calls: to be run
// through call_r.
SEXP cubical_cycle_matrix(const mosk::cubical_representative& c, bool top_cells) {
    const R_xlen_t rows = static_cast<R_xlen_t>(c.cell_count());
    const R_xlen_t axes = static_cast<R_xlen_t>(c.axis_count);
    SEXP m = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(2 * axes)));
    double* out = REAL(m);
    const double first = top_cells ? 0.5 : 1.0;
    for (R_xlen_t s = 0; s < rows; ++s)
        for (R_xlen_t a = 0; a < axes; ++a) {
            const std::uint64_t x = c.coordinates[static_cast<std::size_t>(s * axes + a)];
            const std::uint64_t odd = x & 1;
            out[s + a * rows] = static_cast<double>((x - odd) / 2) + first;
            out[s + (axes + a) * rows] = static_cast<double>(odd);
        }
    SEXP values = PROTECT(Rf_allocVector(REALSXP, rows));
    for (R_xlen_t s = 0; s < rows; ++s) REAL(values)[s] = c.values[static_cast<std::size_t>(s)];
    Rf_setAttrib(m, Rf_install("value"), values);
    UNPROTECT(2);
    return m;
}

// An R array (double, with its dim) through the cubical pipeline: request
// list(input = "array", method = "cubical", max_dimension, threshold,
// construction = "T" or "V", superlevel, and optionally periodic: one
// logical per axis, and field: the prime of the coefficients, 2 when
// absent). NA entries are absent; a NaN entry
// is an error naming the first one by its index tuple. Returns
// list(barcode, cell_counts) with the attribute method; an infinite interval
// of superlevel sets ends at -Inf. With representatives = 1 in the request,
// list(barcode, cell_counts, representatives): one entry per row of the
// barcode, NULL for dimension 0, else cubical_cycle_matrix.
SEXP cubical_result(SEXP input, SEXP request) {
    const std::string method_text = decode_string(required_field(request, "method"), "method");
    if (method_text != "cubical") throw std::invalid_argument("an array takes method \"cubical\"");
    if (TYPEOF(input) != REALSXP) throw std::invalid_argument("the array must be of type double");
    SEXP dim = Rf_getAttrib(input, R_DimSymbol);
    mosk::cubical_request r;
    if (dim == R_NilValue) {
        r.shape.push_back(static_cast<std::size_t>(Rf_xlength(input)));
    } else {
        for (int n : decode_ints(dim, "dim")) {
            if (n < 0) throw std::invalid_argument("the array's dim must not be negative");
            r.shape.push_back(static_cast<std::size_t>(n));
        }
    }
    const R_xlen_t count = Rf_xlength(input);
    R_xlen_t expected = 1;
    for (std::size_t n : r.shape) expected *= static_cast<R_xlen_t>(n);
    if (r.shape.empty() || expected != count) throw std::invalid_argument("the array's dim does not match its length");
    if (count == 0) throw std::invalid_argument("the array has no cells");
    const double* entries = REAL(input);
    for (R_xlen_t i = 0; i < count; ++i) {
        if (!std::isnan(entries[i]) || R_IsNA(entries[i])) continue;
        std::string at;
        R_xlen_t rest = i;
        for (std::size_t a = 0; a < r.shape.size(); ++a) {
            const R_xlen_t n = static_cast<R_xlen_t>(r.shape[a]);
            at += (a == 0 ? "" : ", ") + std::to_string(rest % n + 1);
            rest /= n;
        }
        throw std::invalid_argument("`x` has a NaN cell at [" + at + "]; a missing cell must be NA");
    }
    r.entries = entries;
    r.max_dimension = decode_count(required_field(request, "max_dimension"));
    r.cut_off = decode_double(required_field(request, "threshold"));
    if (std::isnan(r.cut_off)) throw std::invalid_argument("the threshold must be a number");
    const std::string construction = decode_string(required_field(request, "construction"), "construction");
    if (construction == "T") r.construction = mosk::cubical_construction::top_cells;
    else if (construction == "V") r.construction = mosk::cubical_construction::vertices;
    else throw std::invalid_argument("construction must be \"T\" or \"V\"");
    const int superlevel = decode_int(required_field(request, "superlevel"));
    if (superlevel == NA_INTEGER) throw std::invalid_argument("superlevel must be TRUE or FALSE");
    r.superlevel = superlevel != 0;
    SEXP periodic = list_field(request, "periodic");
    if (periodic != nullptr && periodic != R_NilValue) {
        const std::vector<int> flags = decode_ints(periodic, "periodic");
        if (flags.size() != r.shape.size()) throw std::invalid_argument("periodic must have one flag per axis");
        for (int f : flags) r.periodic.push_back(f != 0);
    }

    SEXP field = list_field(request, "field");
    if (field != nullptr && field != R_NilValue) r.field = decode_count(field);

    SEXP rep_field = list_field(request, "representatives");
    const int rep = rep_field == nullptr || rep_field == R_NilValue ? 0 : decode_int(rep_field);
    if (rep != 0 && rep != 1) throw std::invalid_argument("an array takes representatives 0 (none) or 1 (cycles)");
    const bool top_cells = r.construction == mosk::cubical_construction::top_cells;

    mosk::cubical_report report;
    mosk::cubical_representatives cycles;
    const mosk::barcode_collection<double> found =
        mosk::cubical_persistent_homology(r, &report, rep != 0 ? &cycles : nullptr);
    for (const auto& entry : cycles)
        for (const auto& c : entry.second)
            if (c.cell_count() > static_cast<std::size_t>(INT_MAX))
                throw std::length_error("a representative has more cells than an R matrix can hold");
    SEXP barcode = PROTECT(encode_endpoints(found, r.superlevel ? R_NegInf : R_PosInf));
    auto build = [&]() -> SEXP {
        SEXP result = PROTECT(rep != 0 ? new_named_list({"barcode", "cell_counts", "representatives"})
                                       : new_named_list({"barcode", "cell_counts"}));
        SET_VECTOR_ELT(result, 0, barcode);
        SEXP counts = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(report.cell_counts.size()));
        SET_VECTOR_ELT(result, 1, counts);
        for (std::size_t d = 0; d < report.cell_counts.size(); ++d)
            REAL(counts)[d] = static_cast<double>(report.cell_counts[d]);
        if (rep != 0) {
            // In the order of the barcode's rows (get_endpoint_matrix).
            SEXP list = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(found.interval_count));
            SET_VECTOR_ELT(result, 2, list);
            R_xlen_t row = 0;
            for (const auto& entry : found.intervals_by_dimension) {
                const bool zero = entry.first == mosk::barcode_collection<double>::dimension_zero_key || entry.first == 0;
                std::size_t j = 0;
                for (std::size_t n = entry.second->size(); j < n; ++j, ++row) {
                    if (zero) continue;
                    const auto& kept = cycles[static_cast<unsigned>(entry.first)];
                    SET_VECTOR_ELT(list, row, cubical_cycle_matrix(kept[j], top_cells));
                }
            }
        }
        Rf_setAttrib(result, Rf_install("method"), Rf_mkString("cubical"));
        UNPROTECT(1);
        return result;
    };
    SEXP result = call_r(build);
    UNPROTECT(1);
    return result;
}

// A field's prime as a request gives it: a whole number, 0 or more (the
// library says which it takes).
unsigned long long decode_field(SEXP x) {
    const std::string refused = "the coefficient field must be Z/p for " + mosk::accepted_fields();
    return decode_whole_number(x, refused.c_str());
}

}  // namespace

// Whether the library computes with coefficients in Z/value:
// list(accepted = TRUE or FALSE, fields = the fields it takes, in words).
KVEL_EXPORT SEXP kvel_field_internal(SEXP value) {
    return guarded([&]() -> SEXP {
        const double v = decode_double(value);
        bool accepted = false;
        if (v >= 0 && v <= 9007199254740992.0 && v == std::floor(v)) {
            try {
                mosk::check_field(static_cast<unsigned long long>(v));
                accepted = true;
            } catch (const std::invalid_argument&) {
            }
        }
        const std::string fields = mosk::accepted_fields();
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"accepted", "fields"}));
            SET_VECTOR_ELT(result, 0, Rf_ScalarLogical(accepted ? TRUE : FALSE));
            SET_VECTOR_ELT(result, 1, Rf_mkString(fields.c_str()));
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// The persistent homology of `input` by `request` (a named list): input
// "points" (a matrix, with distance_code and power), "distances" (a square
// matrix), "graph" (list(n, from, to, weight), 1-based) or "filtration"
// (list(vertices, sizes, values), checked as kvel_filtration_internal
// does); method "default", "rips", "witness" (landmarks, candidates),
// "dtm" (dtm_k, dtm_power), "graph" or "filtration"; max_dimension,
// threshold, vertex_values (NULL or one per point or vertex),
// representatives (0 none, 1 cycles, 2 cocycles), shorten and field (the
// prime of the coefficient field, 2 when absent).
// Landmarks come from R's generator. Returns list(barcode, [representatives],
// landmark_count, vertex_count, edge_count (NA when not counted),
// simplex_count (NA but for filtrations)) with the attributes method,
// choice (why "auto" chose) and approximation (the eps of a sparse Rips
// filtration). Input "array" (a double array) goes to the cubical pipeline (cubical_result).
KVEL_EXPORT SEXP kvel_persistence_internal(SEXP input, SEXP request) {
    return guarded([&]() -> SEXP {
        if (TYPEOF(request) != VECSXP) throw std::invalid_argument("the request must be a named list");
        const std::string kind = decode_string(required_field(request, "input"), "input");
        SEXP field_value = list_field(request, "field");
        const unsigned long long field =
            field_value == nullptr || field_value == R_NilValue ? 2 : decode_field(field_value);
        if (kind == "array") return cubical_result(input, request);
        const std::string method_text = decode_string(required_field(request, "method"), "method");
        mosk::persistence_request r;
        r.field = field;
        r.max_dimension = decode_count(required_field(request, "max_dimension"));
        r.cut_off = decode_double(required_field(request, "threshold"));
        if (!(r.cut_off >= 0)) throw std::invalid_argument("the threshold must not be negative");

        std::unique_ptr<mosk::finite_metric_space<double>> space;
        std::string choice;  // why the automatic method chose, when it did
        mosk::weighted_graph graph;
        mosk::simplex_list simplices;
        if (kind == "points" || kind == "distances") {
            const input_kind how = kind == "points" ? input_kind::points : input_kind::distances;
            check_internal_matrix(input);
            const input_matrix matrix(input, how);
            int code = 0;
            double p = 0.0;
            if (how == input_kind::points) {
                code = decode_int(required_field(request, "distance_code"));
                p = decode_double(required_field(request, "power"));
            }
            space = make_space(how, matrix, code, p);
            r.space = space.get();
            if (method_text == "auto") {
                // The automatic method of the R interface, chosen by cost.
                mosk::automatic_choice chosen = mosk::choose_method_by_cost(*space, r.max_dimension, r.cut_off);
                r.plan = chosen.plan;
                choice = std::move(chosen.reason);
            } else {
                r.plan = plan_named(method_text, request, space->size());
            }
        } else if (kind == "graph") {
            if (method_text != "graph") throw std::invalid_argument("a graph takes method \"graph\"");
            graph = decode_graph(input);
            r.graph = &graph;
            r.plan = mosk::method_plan::graph();
        } else if (kind == "filtration") {
            if (method_text != "filtration") throw std::invalid_argument("a filtration takes method \"filtration\"");
            simplices = decode_simplices(input);
            // A list the library checked (its digest is the one reported
            // then) is not checked again.
            SEXP digest = list_field(request, "digest");
            const bool checked = digest != nullptr && TYPEOF(digest) == STRSXP && XLENGTH(digest) == 1 &&
                                 STRING_ELT(digest, 0) != NA_STRING &&
                                 digest_text(mosk::simplex_list_digest(simplices)) == CHAR(STRING_ELT(digest, 0));
            SEXP complete = list_field(request, "complete");
            if (!checked)
                mosk::check_simplicial_filtration(simplices, complete != nullptr && decode_int(complete) != 0);
            r.simplices = &simplices;
            r.plan = mosk::method_plan::simplicial();
        } else {
            throw std::invalid_argument("input must be \"points\", \"distances\", \"graph\", \"filtration\" or \"array\"");
        }

        std::vector<double> values;
        SEXP given_values = list_field(request, "vertex_values");
        if (given_values != nullptr && given_values != R_NilValue) {
            values = decode_doubles(given_values, "vertex_values");
            r.vertex_values = &values;
        }
        SEXP rep_field = list_field(request, "representatives");
        const int rep = rep_field == nullptr ? 0 : decode_int(rep_field);
        if (rep < 0 || rep > 2) throw std::invalid_argument("representatives must be 0 (none), 1 (cycles) or 2 (cocycles)");
        mosk::representative_request representatives;
        if (rep != 0) {
            SEXP shorten_field = list_field(request, "shorten");
            const int passes = shorten_field == nullptr ? 0 : decode_int(shorten_field);
            if (passes < 0) throw std::invalid_argument("shorten must not be negative");
            representatives.kind = rep == 1 ? mosk::representative_kind::cycles : mosk::representative_kind::cocycles;
            representatives.shorten_passes = static_cast<unsigned>(passes);
            r.representatives = &representatives;
        }

        // The R interface's rows are in order of dimension, birth and death,
        // whatever simplices close the classes: its Rips skeletons may be
        // collapsed (not with representatives, which the pipeline keeps).
        r.order_by_endpoints = true;
        r.collapse_edges = true;
        mosk::pipeline_report report;
        const mosk::barcode_with_representatives found = mosk::compute_persistence(r, report, r_landmarks());
        const mosk::basic_matrix<double> endpoints = found.barcode.get_endpoint_matrix(R_PosInf);
        SEXP barcode = PROTECT(encode_matrix(endpoints));
        SEXP kept = nullptr;
        if (rep != 0) kept = representatives_list(found);
        PROTECT(kept == nullptr ? R_NilValue : kept);
        if (report.landmarks.size() > static_cast<std::size_t>(INT_MAX) ||
            report.vertex_count > static_cast<unsigned long long>(INT_MAX))
            throw std::length_error("the counts do not fit an R integer");
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(kept != nullptr
                                      ? new_named_list({"barcode", "representatives", "landmark_count", "vertex_count",
                                                        "edge_count", "simplex_count"})
                                      : new_named_list({"barcode", "landmark_count", "vertex_count", "edge_count",
                                                        "simplex_count"}));
            R_xlen_t at = 0;
            SET_VECTOR_ELT(result, at++, barcode);
            if (kept != nullptr) SET_VECTOR_ELT(result, at++, kept);
            SET_VECTOR_ELT(result, at++, Rf_ScalarInteger(static_cast<int>(report.landmarks.size())));
            SET_VECTOR_ELT(result, at++, Rf_ScalarInteger(static_cast<int>(report.vertex_count)));
            SET_VECTOR_ELT(result, at++,
                           Rf_ScalarReal(report.edges_counted ? static_cast<double>(report.edge_count) : NA_REAL));
            SET_VECTOR_ELT(result, at++,
                           Rf_ScalarReal(report.method == mosk::filtration_method::simplicial
                                             ? static_cast<double>(report.simplex_count)
                                             : NA_REAL));
            SEXP method_symbol = Rf_install("method");
            Rf_setAttrib(result, method_symbol, Rf_mkString(mosk::method_name(report.method)));
            if (!choice.empty()) Rf_setAttrib(result, Rf_install("choice"), Rf_mkString(choice.c_str()));
            // The eps of the sparse Rips filtration, asked for or chosen.
            if (r.plan.method == mosk::filtration_method::sparse_rips)
                Rf_setAttrib(result, Rf_install("approximation"), Rf_ScalarReal(r.plan.approximation));
            UNPROTECT(1);
            return result;
        };
        SEXP result = call_r(build);
        UNPROTECT(2);
        return result;
    });
}

// A filtration of the caller's checked (and, with `complete`, completed)
// as kvel_persistence_internal reads it: `input` is list(vertices, sizes,
// values); returns the same layout with each simplex's vertices ascending
// and the faces added after the given simplices, with the attribute
// "digest": the library's digest of the checked list, as
// kvel_persistence_internal takes it back in the request's "digest".
KVEL_EXPORT SEXP kvel_filtration_internal(SEXP input, SEXP complete) {
    return guarded([&]() -> SEXP {
        mosk::simplex_list list = decode_simplices(input);
        const int add = decode_int(complete);
        if (add == NA_INTEGER) throw std::invalid_argument("complete must be TRUE or FALSE");
        mosk::check_simplicial_filtration(list, add != 0);
        const std::string digest = digest_text(mosk::simplex_list_digest(list));
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(simplex_list_object(list));
            Rf_setAttrib(result, Rf_install("digest"), Rf_mkString(digest.c_str()));
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// The simplices of a list of vertex vectors, for simplicial_filtration():
// list(bad = the position of the first element that is not a plain
// numeric vector (integer or double, or logical with every element NA,
// without a class or dim attribute), 0 when there is none; vertices = every
// vertex as a double, one simplex after the other; sizes = the vertex
// count of each). vertices and sizes are NULL when an element is bad.
KVEL_EXPORT SEXP kvel_simplex_vertices_internal(SEXP simplices) {
    return guarded([&]() -> SEXP {
        if (TYPEOF(simplices) != VECSXP) throw std::invalid_argument("expected a list");
        const R_xlen_t m = Rf_xlength(simplices);
        R_xlen_t bad = 0;
        R_xlen_t total = 0;
        mosk::cancellation_poller poller;
        for (R_xlen_t i = 0; i < m && bad == 0; ++i) {
            SEXP s = VECTOR_ELT(simplices, i);
            poller.tick(8);
            const int type = TYPEOF(s);
            bool plain = (type == INTSXP || type == REALSXP || type == LGLSXP) && !OBJECT(s) &&
                         Rf_getAttrib(s, R_DimSymbol) == R_NilValue;
            if (plain && type == LGLSXP) {
                const int* v = LOGICAL(s);
                for (R_xlen_t j = 0; j < Rf_xlength(s) && plain; ++j) plain = v[j] == NA_LOGICAL;
            }
            if (!plain) bad = i + 1;
            total += Rf_xlength(s);
        }
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(new_named_list({"bad", "vertices", "sizes"}));
            SET_VECTOR_ELT(result, 0, Rf_ScalarReal(static_cast<double>(bad)));
            if (bad == 0) {
                SEXP vertices = Rf_allocVector(REALSXP, total);
                SET_VECTOR_ELT(result, 1, vertices);
                SEXP sizes = Rf_allocVector(REALSXP, m);
                SET_VECTOR_ELT(result, 2, sizes);
                double* out = REAL(vertices);
                for (R_xlen_t i = 0; i < m; ++i) {
                    if ((i + 1) % 65536 == 0) R_CheckUserInterrupt();
                    SEXP s = VECTOR_ELT(simplices, i);
                    const R_xlen_t k = Rf_xlength(s);
                    REAL(sizes)[i] = static_cast<double>(k);
                    for (R_xlen_t j = 0; j < k; ++j) {
                        switch (TYPEOF(s)) {
                            case INTSXP: *out++ = INTEGER(s)[j] == NA_INTEGER ? NA_REAL : INTEGER(s)[j]; break;
                            case REALSXP: *out++ = REAL(s)[j]; break;
                            default: *out++ = NA_REAL; break;
                        }
                    }
                }
            }
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// ---------------------------------------------------------------------------
// Registration.

// Defined in vectorisation.cpp.
KVEL_EXPORT SEXP kvel_landscape_internal(SEXP birth, SEXP death, SEXP level_count);
KVEL_EXPORT SEXP kvel_landscape_grid_internal(SEXP birth, SEXP death, SEXP level_indices, SEXP grid);
KVEL_EXPORT SEXP kvel_silhouette_internal(SEXP birth, SEXP death, SEXP power, SEXP grid);
// The diagram distances, in statistics.cpp.
KVEL_EXPORT SEXP kvel_bottleneck_internal(SEXP x, SEXP y);
KVEL_EXPORT SEXP kvel_wasserstein_internal(SEXP x, SEXP y, SEXP order, SEXP ground, SEXP relative_error);
// The matrices of many diagrams, in diagram_matrix.cpp.
KVEL_EXPORT SEXP kvel_diagram_distances_internal(SEXP diagrams, SEXP metric, SEXP order, SEXP ground,
                                                 SEXP relative_error, SEXP first, SEXP count);
KVEL_EXPORT SEXP kvel_diagram_kernel_internal(SEXP diagrams, SEXP kernel, SEXP directions, SEXP parameter,
                                              SEXP first, SEXP count);
// The alpha filtration, in alpha.cpp (the one file that includes CGAL).
KVEL_EXPORT SEXP kvel_alpha_internal(SEXP x, SEXP max_dimension, SEXP threshold, SEXP representatives,
                                     SEXP field);

#define KVEL_CALL(name, count) {#name, reinterpret_cast<DL_FUNC>(&name), count}

static const R_CallMethodDef call_methods[] = {
    KVEL_CALL(vr_euclidean_kvel, 5),
    KVEL_CALL(vr_metric_kvel, 3),
    KVEL_CALL(lw_euclidean_kvel, 7),
    KVEL_CALL(lw_metric_kvel, 5),
    KVEL_CALL(default_euclidean_kvel, 5),
    KVEL_CALL(default_metric_kvel, 3),
    KVEL_CALL(kvel_seed_rand, 1),
    KVEL_CALL(kvel_barcode_internal, 9),
    KVEL_CALL(kvel_landmarks_internal, 6),
    KVEL_CALL(kvel_witness_internal, 7),
    KVEL_CALL(kvel_method_defaults_internal, 2),
    KVEL_CALL(kvel_call_codes_internal, 0),
    KVEL_CALL(kvel_memory_limit_internal, 1),
    KVEL_CALL(kvel_threads_internal, 1),
    KVEL_CALL(kvel_distance_matrix_internal, 1),
    KVEL_CALL(kvel_dist_matrix_internal, 2),
    KVEL_CALL(kvel_landscape_internal, 3),
    KVEL_CALL(kvel_landscape_grid_internal, 4),
    KVEL_CALL(kvel_silhouette_internal, 4),
    KVEL_CALL(kvel_bottleneck_internal, 2),
    KVEL_CALL(kvel_wasserstein_internal, 5),
    KVEL_CALL(kvel_diagram_distances_internal, 7),
    KVEL_CALL(kvel_diagram_kernel_internal, 6),
    KVEL_CALL(kvel_representatives_internal, 11),
    KVEL_CALL(kvel_persistence_internal, 2),
    KVEL_CALL(kvel_field_internal, 1),
    KVEL_CALL(kvel_filtration_internal, 2),
    KVEL_CALL(kvel_simplex_vertices_internal, 1),
    KVEL_CALL(kvel_alpha_internal, 5),
    {nullptr, nullptr, 0}};

#undef KVEL_CALL

KVEL_EXPORT void R_init_kvel(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
