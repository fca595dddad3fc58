// The seam between the flag pipelines and the implicit flag engine: which
// inputs the engine takes, and the barcode of a 1-skeleton by the engine.
//
// The engine never builds the filtration: it holds the 1-skeleton, the
// simplices of one dimension at a time as (value, index) pairs, the pivots
// of the dimension it reduces and the columns it actually reduces. Its
// barcode is the one the explicit pipeline (expansion, sort,
// persistence_algorithm) gives for the same skeleton.
#ifndef MOSK_FLAG_PERSISTENCE_ENGINE_HPP
#define MOSK_FLAG_PERSISTENCE_ENGINE_HPP

#include <chrono>
#include <cstdint>
#include <new>

#include "barcode_collection.hpp"
#include "cancellation.hpp"
#include "flag_engine/binomial_table.hpp"
#include "flag_engine/flag_skeleton.hpp"
#include "flag_engine/reduction.hpp"
#include "memory_budget.hpp"

namespace mosk {

// Highest homology dimension the engine computes.
constexpr unsigned long long flag_engine_max_dimension = 60;

// Whether the engine can number every simplex of the flag filtration on n
// vertices up to dimension max_dimension + 1 in 63 bits. Otherwise the
// explicit pipeline takes the input.
inline bool flag_engine_accepts(unsigned long long n, unsigned long long max_dimension) {
    return max_dimension <= flag_engine_max_dimension && n < UINT32_MAX &&
           flag_engine::binomial_table::fits(n, static_cast<std::size_t>(max_dimension) + 2);
}

// What one pipeline run did, for benchmarks.
struct flag_pipeline_figures {
    bool engine = false;        // the engine ran (else the explicit pipeline)
    bool dense = false;         // the skeleton was dense
    std::uint64_t edges = 0;
    std::uint64_t skeleton_bytes = 0;
    double skeleton_seconds = 0;  // distances (or the witness graph) and the skeleton
    double reduction_seconds = 0;
    flag_engine::statistics reduction;
};

// The barcode of the flag filtration of `skeleton` (which must be plain) in
// dimensions 0 to max_dimension (flag_engine_accepts must hold).
inline barcode_collection<double> flag_engine_barcode(const flag_engine::flag_skeleton& skeleton,
                                                      unsigned long long max_dimension, memory_account& account,
                                                      flag_pipeline_figures* figures = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    try {
        barcode_collection<double> result = skeleton.visit([&](const auto& g) {
            using skeleton_type = typename std::decay<decltype(g)>::type;
            flag_engine::flag_reduction<skeleton_type> reduction(g, max_dimension, account,
                                                                 figures ? &figures->reduction : nullptr);
            return reduction.run();
        });
        if (figures != nullptr) {
            figures->engine = true;
            figures->dense = static_cast<bool>(skeleton.dense);
            figures->edges = skeleton.edges;
            figures->skeleton_bytes = skeleton.bytes();
            figures->reduction_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return result;
    } catch (const std::bad_alloc&) {
        throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
    }
}

}  // namespace mosk

#endif
