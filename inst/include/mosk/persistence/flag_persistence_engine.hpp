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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../legacy/barcode_collection.hpp"
#include "../runtime/cancellation.hpp"
#include "flag_engine/binomial_table.hpp"
#include "flag_engine/flag_skeleton.hpp"
#include "flag_engine/reduction.hpp"
#include "flag_engine/representatives.hpp"
#include "representative.hpp"
#include "../runtime/memory_budget.hpp"

namespace mosk {

// Highest homology dimension the engine computes.
constexpr unsigned long long flag_engine_max_dimension = flag_engine::max_dimension;

// Whether the engine can number every simplex of the flag filtration on n
// vertices up to dimension max_dimension + 1 in 63 bits. Otherwise the
// explicit pipeline takes the input.
inline bool flag_engine_accepts(unsigned long long n, unsigned long long max_dimension) {
    return max_dimension <= flag_engine_max_dimension && n < UINT32_MAX &&
           flag_engine::binomial_table::fits(n, static_cast<std::size_t>(max_dimension) + 2);
}

// The bytes of the simplices below the top dimension of a complete flag
// complex (every pair of its n vertices an edge, so that the number of
// simplices of each dimension is a binomial coefficient, known before any
// is made), 16 each: the reduction pairs or keeps each of them, while the
// simplices of the top dimension are enumerated as they are needed (below
// dimension 2 at least, the edges). Compared with the limit before the
// reduction starts; what it holds beyond is charged as it goes.
inline double complete_flag_complex_bytes(unsigned long long n, unsigned long long max_dimension) {
    const unsigned long long sizes = std::min<unsigned long long>(std::max<unsigned long long>(max_dimension, 2), n);
    double count = 0;
    double c = 1;  // C(n, k), in doubles: the sum may pass 2^64
    for (unsigned long long k = 1; k <= sizes; ++k) {
        c = c * static_cast<double>(n - k + 1) / static_cast<double>(k);
        count += c;
    }
    return count * static_cast<double>(sizeof(flag_engine::entry));
}

// Refuses at once, with memory_limit_exceeded, a complete flag complex whose
// simplices cannot fit what is left of the account's limit.
inline void check_complete_flag_complex(const flag_engine::flag_skeleton& skeleton, unsigned long long max_dimension,
                                        const memory_account& account) {
    const unsigned long long n = skeleton.size();
    if (n < 2 || skeleton.edges != n * (n - 1) / 2) return;
    const double bytes = complete_flag_complex_bytes(n, max_dimension);
    const double room = static_cast<double>(account.limit()) - static_cast<double>(account.held());
    if (bytes <= room) return;
    const double needed = std::min(bytes + static_cast<double>(account.held()), 0x1p63);
    throw memory_limit_exceeded(static_cast<std::uint64_t>(needed), account.limit(),
                                "the simplices of the complete flag complex on " + std::to_string(n) +
                                    " vertices up to dimension " + std::to_string(max_dimension));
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

// Records in `figures` (when kept) that the engine ran on `skeleton`, and
// the time since `start`.
inline void note_engine_figures(flag_pipeline_figures* figures, const flag_engine::flag_skeleton& skeleton,
                                std::chrono::steady_clock::time_point start) {
    if (figures == nullptr) return;
    figures->engine = true;
    figures->dense = static_cast<bool>(skeleton.dense);
    figures->edges = skeleton.edges;
    figures->skeleton_bytes = skeleton.bytes();
    figures->reduction_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The barcode of the flag filtration of `skeleton` (which must be plain) in
// dimensions 0 to max_dimension (flag_engine_accepts must hold), with
// coefficients in Z/prime.
inline barcode_collection<double> flag_engine_barcode(const flag_engine::flag_skeleton& skeleton,
                                                      unsigned long long max_dimension, memory_account& account,
                                                      flag_pipeline_figures* figures = nullptr,
                                                      unsigned long long prime = 2) {
    const auto start = std::chrono::steady_clock::now();
    try {
        barcode_collection<double> result = skeleton.visit([&](const auto& g) {
            using skeleton_type = typename std::decay<decltype(g)>::type;
            flag_engine::flag_reduction<skeleton_type> reduction(g, max_dimension, account,
                                                                 figures ? &figures->reduction : nullptr, nullptr,
                                                                 prime);
            return reduction.run();
        });
        note_engine_figures(figures, skeleton, start);
        return result;
    } catch (const std::bad_alloc&) {
        throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
    }
}

using flag_engine::representative_kind;
using flag_engine::representative_request;

// A barcode and one representative per row of its endpoint matrix
// (barcode.get_endpoint_matrix: dimension 1, 2, ... first, 0 last).
struct barcode_with_representatives {
    barcode_collection<double> barcode;
    std::vector<representative> representatives;
};

// Puts each dimension's intervals in order of birth, then death
// (barcode_collection::sort_by_endpoints), the representatives (when there
// are any, one per row) with their rows.
inline void order_by_endpoints(barcode_with_representatives& found) {
    if (found.representatives.empty()) {
        found.barcode.sort_by_endpoints();
        return;
    }
    using interval = right_open_interval<double>;
    std::vector<representative> moved;
    moved.reserve(found.representatives.size());
    std::size_t at = 0;
    for (auto& entry : found.barcode.intervals_by_dimension) {
        std::vector<interval> items(entry.second->begin(), entry.second->end());
        std::vector<std::size_t> order(items.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return barcode_collection<double>::endpoints_less(items[a], items[b]);
        });
        entry.second->clear();
        for (std::size_t i : order) {
            entry.second->push_back(items[i]);
            moved.push_back(std::move(found.representatives[at + i]));
        }
        at += items.size();
    }
    found.representatives = std::move(moved);
}

// flag_engine_barcode with the representatives of `request`. Vertex v of
// the skeleton's caller becomes (*vertex_rows)[v], or v without a list.
inline barcode_with_representatives flag_engine_representatives_barcode(
    const flag_engine::flag_skeleton& skeleton, unsigned long long max_dimension, memory_account& account,
    const representative_request& request, const std::vector<unsigned long long>* vertex_rows = nullptr,
    flag_pipeline_figures* figures = nullptr, unsigned long long prime = 2) {
    const auto start = std::chrono::steady_clock::now();
    try {
        flag_engine::engine_result found = skeleton.visit([&](const auto& g) {
            return flag_engine::barcode_with_representatives(g, max_dimension, account, request,
                                                             figures ? &figures->reduction : nullptr, prime);
        });
        barcode_with_representatives out;
        out.barcode = std::move(found.barcode);
        out.representatives.reserve(static_cast<std::size_t>(out.barcode.interval_count));
        const unsigned long long n = skeleton.size();
        flag_engine::vertex b[flag_engine::max_simplex_vertices];
        for (const auto& list : out.barcode.intervals_by_dimension) {
            if (list.first == barcode_collection<double>::dimension_zero_key) {
                out.representatives.resize(out.representatives.size() + list.second->size());
                continue;
            }
            const std::size_t d = static_cast<std::size_t>(list.first);
            const auto& chains = found.representatives.at(d);
            if (request.kind == representative_kind::none) {
                out.representatives.resize(out.representatives.size() + list.second->size(),
                                           representative{d, {}, {}, {}});
                continue;
            }
            if (chains.size() != list.second->size())
                throw flag_engine::flag_reduction_error("representatives: one per interval was not found");
            flag_engine::binomial_table binomial(n, d + 1);
            for (const auto& chain : chains) {
                representative r;
                r.dimension = d;
                r.values.reserve(chain.simplices.size());
                r.vertices.reserve(chain.simplices.size() * (d + 1));
                r.coefficients = chain.coefficients;
                for (std::size_t s = 0; s < chain.simplices.size(); ++s) {
                    const auto& e = chain.simplices[s];
                    flag_engine::vertices_of(e.index, d + 1, static_cast<flag_engine::vertex>(n), binomial, b);
                    const std::size_t first = r.vertices.size();
                    for (std::size_t i = 0; i <= d; ++i) {
                        const unsigned long long v = n - 1 - b[i];
                        r.vertices.push_back(vertex_rows ? (*vertex_rows)[static_cast<std::size_t>(v)] : v);
                    }
                    if (!r.coefficients.empty() && vertex_rows != nullptr) {
                        // The engine orients a simplex by its ascending vertices; sorting
                        // the caller's numbers permutes them, with this sign.
                        std::size_t inversions = 0;
                        for (std::size_t i = first; i < r.vertices.size(); ++i)
                            for (std::size_t j = i + 1; j < r.vertices.size(); ++j)
                                if (r.vertices[j] < r.vertices[i]) ++inversions;
                        if (inversions % 2 == 1) r.coefficients[s] = static_cast<std::uint32_t>(prime) - r.coefficients[s];
                    }
                    std::sort(r.vertices.begin() + static_cast<std::ptrdiff_t>(first), r.vertices.end());
                    r.values.push_back(e.value);
                }
                out.representatives.push_back(std::move(r));
            }
        }
        note_engine_figures(figures, skeleton, start);
        return out;
    } catch (const std::bad_alloc&) {
        throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
    }
}

}  // namespace mosk

#endif
