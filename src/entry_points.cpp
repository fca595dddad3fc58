// The six .Call entry points of kvel, and the internal calls that decode
// their arguments the same way.
//
// Six functions, one per method (Vietoris-Rips, lazy witness, default
// choice) and input kind (points with a distance code, explicit distances).
// Every function decodes its arguments from the first to the last, copies the input matrix into a
// mosk::basic_matrix owned by a metric space on its own stack, runs the
// library's planned pipeline (mosk::planned_persistent_homology) and copies
// the endpoint matrix into a new R numeric matrix. What the method, the
// default choice and the landmarks were, the internal calls pass on from the
// pipeline's report; nothing here works them out again.
//
// The functions are registered with their argument counts in
// registration.cpp, the one table of every .Call function of src/.
//
// Errors. Every function runs inside `guarded` and calls R through
// `call_r` (r_boundary.h, shared by every file of src/): no R error ever
// jumps over a C++ object.
//
// Random draws. The six entry points choose their witness landmarks with the
// C library's generator, rand() as the caller left it (kept for the entry
// points' results: inst/include/mosk/COMPATIBILITY.md, `landmark-c-rand`).
// persistent_homology(), through kvel_persistence_internal, draws from R's own
// generator instead (r_generator.h), so that set.seed() decides its
// landmarks on every platform.
//
// Sizes. Element offsets into R vectors are R_xlen_t (64-bit), so input
// matrices of 2^31 elements or more (R long vectors) are read correctly. The
// result is an R matrix, whose dimensions are R integers: a barcode of more
// than INT_MAX intervals is reported as an error.
#include "call_support.h"
#include "r_generator.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <mosk/pipelines.hpp>

static_assert(sizeof(R_xlen_t) >= 8, "element offsets must be 64-bit");

using namespace kvel_boundary;
using namespace kvel_binding;

namespace {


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
