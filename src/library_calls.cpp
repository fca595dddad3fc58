// The .Call functions that read and set the library's settings and
// defaults for the R code: the automatic method's choices, the codes the
// calls take, the memory limit, the thread count, and the checked distance
// matrices.
#include "call_support.h"

#include <algorithm>
#include <cstdint>

#include <mosk/metric/distance_matrix.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/pipelines.hpp>

using namespace kvel_boundary;
using namespace kvel_binding;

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
        const char* too_large = "the default counts do not fit an R integer";
        list_encoder result;
        result.add("rips", encode_logical(choice.rips))
            .add("reason", encode_string(choice.reason))
            .add("landmarks", encode_count(witness.landmark_count, too_large))
            .add("candidates", encode_count(witness.candidate_count, too_large));
        return result.encode();
    });
}

// The codes the internal calls take, by name: list(distance = the library's
// distance functions, method = the method codes, input_kind = the input
// kinds), each c(name = code, ...).
KVEL_EXPORT SEXP kvel_call_codes_internal() {
    return guarded([&]() -> SEXP {
        std::vector<const char*> distance_names;
        std::vector<int> distance_codes;
        for (const auto& f : mosk::distance_functions) {
            distance_names.push_back(f.name);
            distance_codes.push_back(f.code);
        }
        list_encoder result;
        result.add("distance", encode_named_ints(distance_names, distance_codes))
            .add("method", encode_named_ints({"default", "rips", "witness"},
                                             {static_cast<int>(method::default_choice), static_cast<int>(method::rips),
                                              static_cast<int>(method::witness)}))
            .add("input_kind", encode_named_ints({"points", "distances"}, {static_cast<int>(input_kind::points),
                                                                           static_cast<int>(input_kind::distances)}));
        return result.encode();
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
        return encode_doubles({static_cast<double>(setting), in_force});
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
        return encode_ints({static_cast<int>(before), static_cast<int>(cores)});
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
        list_encoder result;
        result.add("problem", encode_int(static_cast<int>(fault)));
        if (valid) {
            const held_object full(encode_unfilled_matrix(m.rows, m.rows));
            mosk::symmetrise_distance_matrix(m.values, n, REAL(full.get()));
            result.add("matrix", full.get());
        } else {
            result.add("matrix", R_NilValue);
        }
        return result.encode();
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
        const held_object full(encode_unfilled_matrix(n, n));
        mosk::distance_matrix_from_lower_triangle(REAL(values), static_cast<std::size_t>(n), REAL(full.get()));
        return full.get();
    });
}
