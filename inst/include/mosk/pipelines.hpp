// End-to-end persistent homology pipelines: a metric space to its barcode by
// the Vietoris-Rips or the lazy witness filtration, the default choice
// between them, and the report of what a pipeline did (the method, the
// landmarks, the candidate count), which hosts read instead of working it
// out again.
//
// May include: every folder of the library.
#ifndef MOSK_PIPELINES_HPP
#define MOSK_PIPELINES_HPP

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <new>
#include <vector>
#include <type_traits>

#include "persistence/barcode_collection.hpp"
#include "complex/flag_complex.hpp"
#include "persistence/flag_persistence_engine.hpp"
#include "complex/lazy_witness_complex.hpp"
#include "metric/landmark_selection.hpp"
#include "metric/metric_spaces.hpp"
#include "persistence/persistence_algorithm.hpp"
#include "complex/simplex_stream.hpp"
#include "complex/vietoris_rips_complex.hpp"

namespace mosk {

namespace detail {

// The Rips 1-skeleton of `space`, a failed allocation reported as the
// memory bound reached with what the account holds.
inline flag_engine::flag_skeleton accounted_rips_skeleton(const finite_metric_space<double>& space,
                                                          double max_filtration_value, memory_account& account,
                                                          cancellation_poller& poller) {
    try {
        return flag_engine::rips_skeleton(space, max_filtration_value, account, poller);
    } catch (const std::bad_alloc&) {
        throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
    }
}

// max_dimension + 1 formed in signed 32-bit arithmetic on the low 32 bits of
// max_dimension and widened with its sign: the plain sum for every
// max_dimension up to 2^31 - 2, and 0 when the low 32 bits are all ones.
// Kept for the entry points' results.
inline unsigned long long expansion_dimension(unsigned long long max_dimension) noexcept {
    const std::uint32_t sum = static_cast<std::uint32_t>(max_dimension) + 1u;
    const std::int64_t widened = sum <= 0x7fffffffu ? static_cast<std::int64_t>(sum)
                                                    : static_cast<std::int64_t>(sum) - (std::int64_t(1) << 32);
    return static_cast<unsigned long long>(widened);
}

// The explicit steps once the complex and its 1-skeleton are made: the
// expansion up to max_simplex_dimension, the sort into filtration order, the
// graph (owned, deleted here) gone before the reduction, and the intervals.
template <typename T>
barcode_collection<T> explicit_flag_persistence(flag_complex<T>& complex,
                                                typename flag_complex<T>::graph_type* graph,
                                                unsigned long long max_dimension) {
    try {
        complex.incremental_expansion(graph, complex.max_simplex_dimension);
        if (!complex.simplices.empty()) sort_filtration(complex);
    } catch (...) {
        delete graph;
        throw;
    }
    delete graph;
    persistence_algorithm<simplex<unsigned long long>, T> algorithm(max_dimension);
    return algorithm.compute_intervals(complex);
}

template <typename T>
barcode_collection<T> flag_persistence(flag_complex<T>& complex, unsigned long long max_dimension) {
    return explicit_flag_persistence(complex, complex.create_1_skeleton(), max_dimension);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The Rips pipeline. The engine takes every input whose simplices it can
// number and whose distances under the cut-off are plain (numbers >= 0, sign
// bit clear); the explicit pipeline, on the same edges, takes the rest.
template <typename T>
barcode_collection<T> vr_barcode(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                 T max_filtration_value, flag_pipeline_figures* figures) {
    if constexpr (std::is_same<T, double>::value) {
        if (flag_engine_accepts(space.size(), max_dimension)) {
            const auto start = std::chrono::steady_clock::now();
            memory_account account;
            cancellation_poller poller;
            flag_engine::flag_skeleton skeleton =
                detail::accounted_rips_skeleton(space, max_filtration_value, account, poller);
            if (figures != nullptr) figures->skeleton_seconds = seconds_since(start);
            if (skeleton.plain) return flag_engine_barcode(skeleton, max_dimension, account, figures);
            vietoris_rips_complex<T> complex(space, max_filtration_value, expansion_dimension(max_dimension));
            return explicit_flag_persistence(complex, skeleton.to_graph(), max_dimension);
        }
    }
    vietoris_rips_complex<T> complex(space, max_filtration_value, expansion_dimension(max_dimension));
    return flag_persistence(complex, max_dimension);
}

// Any flag complex whose 1-skeleton is a graph (the lazy witness complex):
// the graph is built as always, then the engine takes it on the same terms
// as in vr_barcode.
template <typename T>
barcode_collection<T> graph_barcode(flag_complex<T>& complex, unsigned long long max_dimension,
                                    flag_pipeline_figures* figures) {
    const auto start = std::chrono::steady_clock::now();
    typename flag_complex<T>::graph_type* graph = complex.create_1_skeleton();
    if constexpr (std::is_same<T, double>::value) {
        if (flag_engine_accepts(complex.vertex_count, max_dimension)) {
            memory_account account;
            flag_engine::flag_skeleton skeleton;
            try {
                skeleton = flag_engine::graph_skeleton(*graph, complex.vertex_count, account);
            } catch (...) {
                delete graph;
                throw;
            }
            if (skeleton.plain) {
                delete graph;
                if (figures != nullptr) figures->skeleton_seconds = seconds_since(start);
                return flag_engine_barcode(skeleton, max_dimension, account, figures);
            }
        }
    }
    return explicit_flag_persistence(complex, graph, max_dimension);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Methods, the default choice, and the report of what was done.

// The filtration a pipeline computes; the names are those under which the R
// package offers them.
enum class filtration_method { vietoris_rips, lazy_witness };

inline const char* method_name(filtration_method method) noexcept {
    return method == filtration_method::vietoris_rips ? "rips" : "witness";
}

// What to compute: the method, and for the lazy witness filtration how many
// landmarks to choose (0 means 1) examining how many random candidates each.
struct method_plan {
    filtration_method method = filtration_method::vietoris_rips;
    unsigned long long landmark_count = 0;
    unsigned long long candidate_count = 0;

    static method_plan rips() { return {filtration_method::vietoris_rips, 0, 0}; }
    static method_plan witness(unsigned long long landmarks, unsigned long long candidates) {
        return {filtration_method::lazy_witness, landmarks, candidates};
    }
};

// What a pipeline did: the method, and for the lazy witness filtration its
// landmarks (point indices, in the order of the vertices) and the candidate
// count of their selection (0 when the landmarks were given).
struct pipeline_report {
    filtration_method method = filtration_method::vietoris_rips;
    std::vector<unsigned long long> landmarks;
    unsigned long long candidate_count = 0;
};

// The number of random candidates per landmark of the default choice.
constexpr unsigned long long default_candidate_count = 1000;

// The landmark counts of the lazy witness filtration on n points when none
// are given: 2 * ceil(sqrt(n)) in double precision up to 1000 points, 100
// above, never more than n; 1000 candidates per landmark, so that up to 1000
// points every selection pass examines every point. The bands and the double
// arithmetic are kept for the entry points' results.
inline method_plan default_witness_plan(unsigned long long n) noexcept {
    unsigned long long landmarks =
        n <= 1000 ? static_cast<unsigned long long>(2.0 * std::ceil(std::sqrt(static_cast<double>(n)))) : 100;
    if (landmarks > n) landmarks = n;
    return method_plan::witness(landmarks, default_candidate_count);
}

// The default choice for n points: the Vietoris-Rips filtration up to 100
// points, the lazy witness filtration of default_witness_plan beyond (the
// switch at 100 is kept for the entry points' results).
inline method_plan default_method_plan(unsigned long long n) noexcept {
    return n <= 100 ? method_plan::rips() : default_witness_plan(n);
}

// The number of landmarks of the default choice for n points (0 for the
// Vietoris-Rips filtration).
inline unsigned long long default_landmark_count(unsigned long long n) noexcept {
    return default_method_plan(n).landmark_count;
}

// The landmark choice of the pipelines that choose their landmarks:
// select_landmarks with the C library's generator. A host passes its own to
// planned_persistent_homology (the R package passes R's generator).
struct c_library_landmarks {
    template <typename T>
    std::vector<unsigned long long> operator()(const finite_metric_space<T>& space, unsigned long long landmark_count,
                                               unsigned long long candidate_count) const {
        return select_landmarks(space, landmark_count, candidate_count);
    }
};

namespace detail {

// The landmarks of `plan` on `space`, chosen by `choose`, recorded in
// `report` (an empty space has none).
template <typename T, typename Choose>
const std::vector<unsigned long long>& planned_landmarks(const finite_metric_space<T>& space,
                                                         const method_plan& plan, Choose& choose,
                                                         pipeline_report& report) {
    report.method = plan.method;
    report.candidate_count = plan.method == filtration_method::lazy_witness ? plan.candidate_count : 0;
    report.landmarks.clear();
    if (plan.method == filtration_method::lazy_witness)
        report.landmarks = choose(space, plan.landmark_count, plan.candidate_count);
    return report.landmarks;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The pipelines.

// The Vietoris-Rips persistent homology of `space` in dimensions 0 to
// max_dimension, on the edges of length at most max_filtration_value.
template <typename T>
barcode_collection<T> vr_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value) {
    return detail::vr_barcode(space, max_dimension, max_filtration_value, static_cast<flag_pipeline_figures*>(nullptr));
}

// The nu of the pipelines' lazy witness filtration: each witness's second
// nearest landmark. Kept for the entry points' results.
constexpr unsigned long long pipeline_witness_nu = 2;

// The lazy witness persistent homology of `space` in dimensions 0 to
// max_dimension on the given landmarks (point indices of `space`), every
// point a witness, nu = pipeline_witness_nu, the edges of value below
// max_filtration_value.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, const std::vector<unsigned long long>& landmarks) {
    lazy_witness_complex<T> complex(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                    &landmarks, pipeline_witness_nu);
    return detail::graph_barcode(complex, max_dimension, static_cast<flag_pipeline_figures*>(nullptr));
}

// The persistent homology of `space` by `plan`, the landmarks (if any) chosen
// by `choose` (called as choose(space, landmark_count, candidate_count)),
// and what was done in `report`. Every other pipeline of this file is this
// one with a plan of its own and the C library's generator.
template <typename T, typename Choose = c_library_landmarks>
barcode_collection<T> planned_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value,
                                                  const method_plan& plan, pipeline_report& report,
                                                  Choose choose = Choose{}) {
    const std::vector<unsigned long long>& landmarks = detail::planned_landmarks(space, plan, choose, report);
    if (plan.method == filtration_method::vietoris_rips)
        return vr_persistent_homology(space, max_dimension, max_filtration_value);
    return lw_persistent_homology(space, max_dimension, max_filtration_value, landmarks);
}

// The same on landmark_count landmarks (at least one) chosen by
// select_landmarks with candidate_count and the C library's generator. An
// empty space has no landmark and gives the barcode of the empty filtration,
// without a draw.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, unsigned long long landmark_count,
                                             unsigned long long candidate_count) {
    pipeline_report report;
    return planned_persistent_homology(space, max_dimension, max_filtration_value,
                                       method_plan::witness(landmark_count, candidate_count), report);
}

// Persistent homology by the method that suits the size of `space`
// (default_method_plan).
template <typename T>
barcode_collection<T> default_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value) {
    pipeline_report report;
    return planned_persistent_homology(space, max_dimension, max_filtration_value, default_method_plan(space.size()),
                                       report);
}

// Representatives come from the flag engine only: the input must be one
// the engine takes (see vr_barcode).
namespace detail {
[[noreturn]] inline void representatives_unavailable(const char* why) {
    throw std::invalid_argument(std::string("representatives need the flag engine, which cannot take this input: ") +
                                why);
}
}  // namespace detail

// vr_persistent_homology with a representative of every interval of
// dimension 1 or more (flag_engine/representatives.hpp); the barcode is the
// same, bit for bit. Vertices are the points' positions in `space`.
inline barcode_with_representatives vr_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const representative_request& request, flag_pipeline_figures* figures = nullptr) {
    if (!flag_engine_accepts(space.size(), max_dimension))
        detail::representatives_unavailable("too many points or too high a dimension to number the simplices");
    const auto start = std::chrono::steady_clock::now();
    memory_account account;
    cancellation_poller poller;
    flag_engine::flag_skeleton skeleton = detail::accounted_rips_skeleton(space, max_filtration_value, account, poller);
    if (figures != nullptr) figures->skeleton_seconds = detail::seconds_since(start);
    if (!skeleton.plain) detail::representatives_unavailable("a distance that is not a plain non-negative number");
    return flag_engine_representatives(skeleton, max_dimension, account, request, nullptr, figures);
}

// lw_persistent_homology with representatives; their vertices are the
// landmarks' positions in `space` (their rows), not their places in the
// landmark list.
inline barcode_with_representatives lw_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const std::vector<unsigned long long>& landmarks, const representative_request& request,
    flag_pipeline_figures* figures = nullptr) {
    lazy_witness_complex<double> complex(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                         &landmarks, pipeline_witness_nu);
    if (!flag_engine_accepts(complex.vertex_count, max_dimension))
        detail::representatives_unavailable("too many landmarks or too high a dimension to number the simplices");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<flag_complex<double>::graph_type> graph(complex.create_1_skeleton());
    memory_account account;
    flag_engine::flag_skeleton skeleton = flag_engine::graph_skeleton(*graph, complex.vertex_count, account);
    graph.reset();
    if (figures != nullptr) figures->skeleton_seconds = detail::seconds_since(start);
    if (!skeleton.plain) detail::representatives_unavailable("a witness value that is not a plain non-negative number");
    return flag_engine_representatives(skeleton, max_dimension, account, request, &landmarks, figures);
}

// planned_persistent_homology with representatives.
template <typename Choose = c_library_landmarks>
barcode_with_representatives planned_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const method_plan& plan, const representative_request& request, pipeline_report& report,
    Choose choose = Choose{}) {
    const std::vector<unsigned long long>& landmarks = detail::planned_landmarks(space, plan, choose, report);
    if (plan.method == filtration_method::vietoris_rips)
        return vr_persistent_homology_with_representatives(space, max_dimension, max_filtration_value, request);
    return lw_persistent_homology_with_representatives(space, max_dimension, max_filtration_value, landmarks, request);
}

// The same on landmark_count landmarks chosen by select_landmarks with
// candidate_count and the C library's generator.
inline barcode_with_representatives lw_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    unsigned long long landmark_count, unsigned long long candidate_count, const representative_request& request,
    flag_pipeline_figures* figures = nullptr) {
    const std::vector<unsigned long long> landmarks = select_landmarks(space, landmark_count, candidate_count);
    return lw_persistent_homology_with_representatives(space, max_dimension, max_filtration_value, landmarks, request,
                                                       figures);
}

// The automatic method of the package's R interface (not of the default_*
// entry points, which keep default_method_plan): the Vietoris-Rips
// filtration wherever the default choice takes it and wherever the engine can
// take it cheaply, the default choice (the lazy witness filtration) beyond.
struct automatic_method {
    bool rips;
    std::string reason;
};

// Vietoris-Rips is cheap when its columns of the top dimension, counted
// without a cut-off, are at most this many (about a second of reduction).
constexpr double cheap_rips_columns = 1.5e6;

inline automatic_method choose_automatic_method(unsigned long long n, unsigned long long max_dimension) {
    if (default_method_plan(n).method == filtration_method::vietoris_rips) return {true, "at most 100 points"};
    // C(n, max_dimension + 1): the simplices of the top dimension.
    double columns = 1;
    for (unsigned long long k = 0; k <= max_dimension && k < n; ++k)
        columns = columns * static_cast<double>(n - k) / static_cast<double>(k + 1);
    char count[64];
    std::snprintf(count, sizeof count, "%.3g", columns);
    if (flag_engine_accepts(n, max_dimension) && columns <= cheap_rips_columns)
        return {true, std::string("cheap for the Rips engine: ") + count + " simplices of dimension " +
                          std::to_string(max_dimension)};
    return {false, std::string("Vietoris-Rips would reduce up to ") + count + " simplices of dimension " +
                       std::to_string(max_dimension)};
}

}  // namespace mosk

#endif
