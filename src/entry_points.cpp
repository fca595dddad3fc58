// The six .Call entry points of kvel, and the call that seeds the C
// library's generator they draw from.
//
// Six functions, one per method (Vietoris-Rips, lazy witness, default
// choice) and input kind (points with a distance code, explicit distances).
// Every function decodes its arguments from the first to the last, copies the input matrix into a
// mosk::basic_matrix owned by a metric space on its own stack, runs the
// library's planned pipeline (mosk::planned_persistent_homology) and copies
// the endpoint matrix into a new R numeric matrix.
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

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <mosk/legacy/entry_point_pipelines.hpp>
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
// point members). landmark_count is checked as a count for the witness
// method only.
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
        mosk::persistence_report report;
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
