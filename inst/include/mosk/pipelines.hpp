// End-to-end persistent homology pipelines, from a request to its barcode:
//  * the methods (filtration_method), what to compute (method_plan) and the
//    report of what a pipeline did (pipeline_report: the method, the
//    landmarks, the candidate count, the vertices, edges and simplices),
//    which hosts read instead of working it out again;
//  * one request (persistence_request: a metric space, a weighted graph or a
//    checked simplex list, with vertex values, representatives, the field,
//    the collapse) through compute_persistence, by the Vietoris-Rips, lazy
//    witness, sparse Rips, graph, distance-to-measure or written filtration;
//    and the functions of a metric space the entry points call
//    (vr_persistent_homology, lw_persistent_homology, ...);
//  * the default choice between Vietoris-Rips and lazy witness by the point
//    count (default_method_plan), and the R interface's automatic method by
//    a cost model: the estimates of the Vietoris-Rips and sparse Rips work
//    from a sample of the points (estimate_rips_cost,
//    estimate_sparse_rips_cost) and the choice they make
//    (choose_method_by_cost);
//  * the cubical pipeline: an n-dimensional array to the barcode of its
//    cubical complex (cubical_request, cubical_persistent_homology).
// The alpha pipeline, which needs CGAL, is apart, in alpha_pipeline.hpp.
//
// May include: every folder of the library.
#ifndef MOSK_PIPELINES_HPP
#define MOSK_PIPELINES_HPP

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <iterator>
#include <new>
#include <utility>
#include <vector>
#include <type_traits>

#include "complex/distance_to_measure.hpp"
#include "complex/edge_filtration.hpp"
#include "complex/flag_complex.hpp"
#include "complex/lazy_witness_complex.hpp"
#include "complex/simplex_stream.hpp"
#include "complex/simplicial_filtration.hpp"
#include "complex/sparse_rips.hpp"
#include "complex/vietoris_rips_complex.hpp"
#include "metric/landmark_selection.hpp"
#include "metric/metric_spaces.hpp"
#include "legacy/barcode_collection.hpp"
#include "persistence/cubical_persistence_engine.hpp"
#include "persistence/flag_filtration.hpp"
#include "persistence/flag_persistence_engine.hpp"
#include "persistence/persistence_algorithm.hpp"
#include "persistence/prime_field.hpp"
#include "runtime/unsupported_request.hpp"

namespace mosk {

namespace detail {

template <typename T>
barcode_collection<T> flag_persistence(flag_complex<T>& complex, unsigned long long max_dimension) {
    return explicit_flag_persistence(complex, complex.create_1_skeleton(), max_dimension);
}

// The Rips pipeline: the engine takes every input whose simplices it can
// number and whose distances under the cut-off are plain (numbers >= 0, sign
// bit clear), its work cut at the enclosing radius; the explicit pipeline,
// on the same edges, takes the rest.
template <typename T>
barcode_collection<T> vr_barcode(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                 T max_filtration_value, flag_pipeline_figures* figures) {
    if constexpr (std::is_same<T, double>::value) {
        enclosed_rips_filtration_source source(space, max_filtration_value, expansion_dimension(max_dimension));
        return flag_filtration_persistence(source, max_dimension, nullptr, figures).barcode;
    } else {
        vietoris_rips_complex<T> complex(space, max_filtration_value, expansion_dimension(max_dimension));
        return flag_persistence(complex, max_dimension);
    }
}

// Any flag complex that makes its own graph (the lazy witness complex): the
// graph is built as always, then the engine takes it on the same terms as
// in vr_barcode.
inline barcode_collection<double> graph_barcode(flag_complex<double>& complex, unsigned long long max_dimension,
                                                flag_pipeline_figures* figures) {
    complex_filtration_source source(complex);
    return flag_filtration_persistence(source, max_dimension, nullptr, figures).barcode;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Methods, the default choice, and the report of what was done.

// The filtration a pipeline computes; the names are those under which the R
// package offers them.
enum class filtration_method { vietoris_rips, lazy_witness, graph, distance_to_measure, simplicial, sparse_rips };

inline const char* method_name(filtration_method method) noexcept {
    switch (method) {
        case filtration_method::vietoris_rips: return "rips";
        case filtration_method::lazy_witness: return "witness";
        case filtration_method::graph: return "graph";
        case filtration_method::distance_to_measure: return "dtm";
        case filtration_method::sparse_rips: return "sparse_rips";
        case filtration_method::simplicial: default: return "filtration";
    }
}

// What to compute: the method; for the lazy witness filtration how many
// landmarks to choose (0 means 1) examining how many random candidates
// each; for the distance to measure the neighbours k and the power p; for
// the sparse Rips filtration its eps (complex/sparse_rips.hpp).
struct method_plan {
    filtration_method method = filtration_method::vietoris_rips;
    unsigned long long landmark_count = 0;
    unsigned long long candidate_count = 0;
    unsigned long long dtm_neighbours = 0;
    double dtm_power = 1;
    double approximation = 0;

    static method_plan rips() { return {filtration_method::vietoris_rips, 0, 0, 0, 1}; }
    static method_plan witness(unsigned long long landmarks, unsigned long long candidates) {
        return {filtration_method::lazy_witness, landmarks, candidates, 0, 1};
    }
    static method_plan graph() { return {filtration_method::graph, 0, 0, 0, 1}; }
    static method_plan distance_to_measure(unsigned long long k, double p) {
        return {filtration_method::distance_to_measure, 0, 0, k, p};
    }
    static method_plan simplicial() { return {filtration_method::simplicial, 0, 0, 0, 1}; }
    // The sparse Rips filtration for 0 < eps < 1; eps = 0 is the exact
    // Vietoris-Rips filtration.
    static method_plan sparse_rips(double eps) {
        if (eps == 0) return rips();
        if (!(eps > 0 && eps < 1)) throw std::invalid_argument("the approximation must be at least 0 and below 1");
        return {filtration_method::sparse_rips, 0, 0, 0, 1, eps};
    }
};

// What a pipeline did: the method; for the lazy witness filtration its
// landmarks (point indices, in the order of the vertices) and the candidate
// count of their selection (0 when the landmarks were given); the vertices
// and edges of a flag filtration given by its edges (a graph, vertex
// values, the distance to measure; edges are not counted for the others),
// and the simplices of a filtration of the caller's.
struct pipeline_report {
    filtration_method method = filtration_method::vietoris_rips;
    std::vector<unsigned long long> landmarks;
    unsigned long long candidate_count = 0;
    unsigned long long vertex_count = 0;
    bool edges_counted = false;
    unsigned long long edge_count = 0;
    unsigned long long simplex_count = 0;
};

// The number of random candidates per landmark of the default choice.
constexpr unsigned long long default_candidate_count = 1000;

// The landmark counts of the lazy witness filtration on n points when none
// are given: 2 * ceil(sqrt(n)) in double precision up to 1000 points, 100
// above, never more than n; 1000 candidates per landmark, so that up to 1000
// points every selection pass examines every point. The bands and the double
// arithmetic are kept for the entry points' results (COMPATIBILITY.md,
// `default-witness-bands`).
inline method_plan default_witness_plan(unsigned long long n) noexcept {
    unsigned long long landmarks =
        n <= 1000 ? static_cast<unsigned long long>(2.0 * std::ceil(std::sqrt(static_cast<double>(n)))) : 100;
    if (landmarks > n) landmarks = n;
    return method_plan::witness(landmarks, default_candidate_count);
}

// The default choice for n points: the Vietoris-Rips filtration up to 100
// points, the lazy witness filtration of default_witness_plan beyond (the
// switch at 100 is kept for the entry points' results: COMPATIBILITY.md,
// `default-switch-100`).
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
// compute_persistence (the R package passes R's generator).
struct c_library_landmarks {
    template <typename T>
    std::vector<unsigned long long> operator()(const finite_metric_space<T>& space, unsigned long long landmark_count,
                                               unsigned long long candidate_count) const {
        return select_landmarks(space, landmark_count, candidate_count);
    }
};

// The nu of the pipelines' lazy witness filtration: each witness's second
// nearest landmark. Kept for the entry points' results (COMPATIBILITY.md,
// `witness-nu-2`).
constexpr unsigned long long pipeline_witness_nu = 2;

// A weighted graph as given: vertex_count vertices and edges (lo, hi,
// weight) in any order, self-loops and repeats allowed (graph_filtration).
struct weighted_graph {
    unsigned long long vertex_count = 0;
    std::vector<graph_edge> edges;
};

// One computation: the input (a metric space for the Vietoris-Rips, lazy
// witness and DTM filtrations, a graph, or a checked simplex list), the
// plan, the top dimension and the cut-off (nothing above it enters), the
// vertex values of a flag filtration (one per point or graph vertex; a
// landmark takes its point's), whether to find representatives, the
// coefficient field: Z/field for a prime field (check_field), whether the
// Vietoris-Rips and sparse Rips skeletons may be collapsed (without vertex
// values or representatives; the barcode is the same as a multiset, its rows
// may come from other simplices), and whether the intervals of each
// dimension are put in order of birth, then death (order_by_endpoints).
struct persistence_request {
    const finite_metric_space<double>* space = nullptr;
    const weighted_graph* graph = nullptr;
    const simplex_list* simplices = nullptr;
    method_plan plan;
    unsigned long long max_dimension = 1;
    double cut_off = INFINITY;
    const std::vector<double>* vertex_values = nullptr;
    const representative_request* representatives = nullptr;
    unsigned long long field = 2;
    bool collapse_edges = false;
    bool order_by_endpoints = false;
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

[[noreturn]] inline void request_error(const std::string& why) { throw std::invalid_argument(why); }

// The barcode of a checked simplex list by the explicit pipeline.
inline barcode_collection<double> simplicial_barcode(const simplex_list& list, unsigned long long max_dimension,
                                                     double cut_off, pipeline_report& report,
                                                     unsigned long long prime = 2) {
    simplex_stream<simplex<unsigned long long>, double> stream;
    fill_stream(list, cut_off, stream);
    report.simplex_count = stream.simplices.size();
    for (const auto& s : stream.simplices)
        if (s.vertices.size() == 1) ++report.vertex_count;
    if (!stream.simplices.empty()) sort_filtration(stream);
    persistence_algorithm<simplex<unsigned long long>, double> algorithm(max_dimension, prime);
    return algorithm.compute_intervals(stream);
}

// `inner`'s filtration with vertex values: values[rows[v]] for its vertex v
// (rows null: values[v]).
inline edge_filtration lifted_filtration(flag_filtration_source& inner, const std::vector<double>& values,
                                         double cut_off) {
    const std::vector<unsigned long long>* rows = inner.vertex_rows();
    edge_filtration f = flag_filtration_edges(inner);
    std::vector<double> own(static_cast<std::size_t>(f.vertex_count));
    for (std::size_t v = 0; v < own.size(); ++v) own[v] = values[static_cast<std::size_t>(rows ? (*rows)[v] : v)];
    if (rows != nullptr) f.vertex_rows = *rows;
    apply_vertex_values(f, own, cut_off);
    return f;
}

}  // namespace detail

// The barcode of `request`, with representatives when asked; what was done
// in `report`. Landmarks (if any) are chosen by `choose`, called as
// choose(space, landmark_count, candidate_count). Every flag filtration
// goes through flag_filtration_persistence, which holds the choice between
// the engine and the explicit pipeline; a filtration of the caller's goes
// to the explicit pipeline.
template <typename Choose = c_library_landmarks>
barcode_with_representatives compute_persistence(const persistence_request& request, pipeline_report& report,
                                                 Choose choose = Choose{},
                                                 flag_pipeline_figures* figures = nullptr) {
    check_field(request.field);
    const method_plan& plan = request.plan;
    report = pipeline_report();
    report.method = plan.method;
    const unsigned long long expansion = detail::expansion_dimension(request.max_dimension);
    const std::vector<double>* values = request.vertex_values;

    if (plan.method == filtration_method::simplicial) {
        if (request.simplices == nullptr) detail::request_error("a filtration of simplices is needed");
        if (values != nullptr) detail::request_error("vertex values apply to flag filtrations only");
        if (request.representatives != nullptr)
            detail::representatives_unavailable("a filtration of simplices goes through the explicit pipeline");
        barcode_with_representatives out;
        out.barcode = detail::simplicial_barcode(*request.simplices, request.max_dimension, request.cut_off, report,
                                                 request.field);
        if (request.order_by_endpoints) order_by_endpoints(out);
        return out;
    }

    std::unique_ptr<flag_filtration_source> source;
    // A filtration given by its edges, whose edges the report counts.
    auto by_edges = [&](edge_filtration f) {
        report.edges_counted = true;
        report.edge_count = f.edges.size();
        source.reset(new edge_filtration_source(std::move(f), expansion));
    };
    if (plan.method == filtration_method::graph) {
        if (request.graph == nullptr) detail::request_error("a graph is needed");
        edge_filtration f = graph_filtration(request.graph->vertex_count, request.graph->edges, request.cut_off);
        if (values != nullptr) apply_vertex_values(f, *values, request.cut_off);
        by_edges(std::move(f));
    } else {
        if (request.space == nullptr) detail::request_error("a metric space is needed");
        const finite_metric_space<double>& space = *request.space;
        if (values != nullptr && values->size() != space.size())
            throw filtration_input_error("there are " + std::to_string(values->size()) + " vertex values for " +
                                         std::to_string(space.size()) + " points");
        if (plan.method == filtration_method::distance_to_measure) {
            if (values != nullptr) detail::request_error("the DTM filtration makes its own vertex values");
            cancellation_poller poller;
            by_edges(dtm_filtration(space, plan.dtm_neighbours, plan.dtm_power, request.cut_off, poller));
        } else if (plan.method == filtration_method::sparse_rips) {
            if (values != nullptr) detail::request_error("vertex values do not apply to the sparse Rips filtration");
            by_edges(sparse_rips_filtration(space, plan.approximation, request.cut_off));
        } else {
            const std::vector<unsigned long long>& landmarks = detail::planned_landmarks(space, plan, choose, report);
            if (plan.method == filtration_method::vietoris_rips && values == nullptr && request.representatives == nullptr)
                source.reset(new enclosed_rips_filtration_source(space, request.cut_off, expansion));
            else if (plan.method == filtration_method::vietoris_rips)
                source.reset(new rips_filtration_source(space, request.cut_off, expansion));
            else
                source.reset(new witness_filtration_source(space, request.cut_off, expansion, landmarks,
                                                           pipeline_witness_nu,
                                                           values == nullptr && request.representatives == nullptr));
            if (values != nullptr) by_edges(detail::lifted_filtration(*source, *values, request.cut_off));
        }
    }
    if (request.collapse_edges && values == nullptr && request.representatives == nullptr &&
        (plan.method == filtration_method::vietoris_rips || plan.method == filtration_method::sparse_rips))
        source.reset(new collapsed_filtration_source(std::move(source), request.max_dimension));
    report.vertex_count = source->vertex_count();
    barcode_with_representatives out = flag_filtration_persistence(*source, request.max_dimension,
                                                                   request.representatives, figures, request.field);
    if (request.order_by_endpoints) order_by_endpoints(out);
    return out;
}

// ---------------------------------------------------------------------------
// The pipelines of a metric space, each compute_persistence with a plan of
// its own.

// The Vietoris-Rips persistent homology of `space` in dimensions 0 to
// max_dimension, on the edges of length at most max_filtration_value.
template <typename T>
barcode_collection<T> vr_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value) {
    return detail::vr_barcode(space, max_dimension, max_filtration_value, static_cast<flag_pipeline_figures*>(nullptr));
}

// The lazy witness persistent homology of `space` in dimensions 0 to
// max_dimension on the given landmarks (point indices of `space`), every
// point a witness, nu = pipeline_witness_nu, the edges of value below
// max_filtration_value.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, const std::vector<unsigned long long>& landmarks) {
    static_assert(std::is_same<T, double>::value, "the pipelines compute in double");
    witness_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                     landmarks, pipeline_witness_nu, true);
    return flag_filtration_persistence(source, max_dimension, nullptr).barcode;
}

namespace detail {
inline persistence_request space_request(const finite_metric_space<double>& space, unsigned long long max_dimension,
                                         double max_filtration_value, const method_plan& plan,
                                         const representative_request* representatives) {
    persistence_request r;
    r.space = &space;
    r.plan = plan;
    r.max_dimension = max_dimension;
    r.cut_off = max_filtration_value;
    r.representatives = representatives;
    return r;
}
}  // namespace detail

// The persistent homology of `space` by `plan`, the landmarks (if any)
// chosen by `choose` (called as choose(space, landmark_count,
// candidate_count)), and what was done in `report`.
template <typename T, typename Choose = c_library_landmarks>
barcode_collection<T> planned_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value,
                                                  const method_plan& plan, pipeline_report& report,
                                                  Choose choose = Choose{}) {
    static_assert(std::is_same<T, double>::value, "the pipelines compute in double");
    return compute_persistence(detail::space_request(space, max_dimension, max_filtration_value, plan, nullptr), report,
                               choose)
        .barcode;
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

// vr_persistent_homology with a representative of every interval of
// dimension 1 or more (flag_engine/representatives.hpp); the barcode is the
// same, bit for bit. Vertices are the points' positions in `space`.
inline barcode_with_representatives vr_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const representative_request& request, flag_pipeline_figures* figures = nullptr) {
    rips_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension));
    return flag_filtration_persistence(source, max_dimension, &request, figures);
}

// lw_persistent_homology with representatives; their vertices are the
// landmarks' positions in `space` (their rows), not their places in the
// landmark list.
inline barcode_with_representatives lw_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const std::vector<unsigned long long>& landmarks, const representative_request& request,
    flag_pipeline_figures* figures = nullptr) {
    witness_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                     landmarks, pipeline_witness_nu);
    return flag_filtration_persistence(source, max_dimension, &request, figures);
}

// planned_persistent_homology with representatives.
template <typename Choose = c_library_landmarks>
barcode_with_representatives planned_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const method_plan& plan, const representative_request& request, pipeline_report& report,
    Choose choose = Choose{}) {
    return compute_persistence(detail::space_request(space, max_dimension, max_filtration_value, plan, &request),
                               report, choose);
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

// The part of the R interface's automatic method (not of the default_*
// entry points, which keep default_method_plan) that the point count alone
// decides: the Vietoris-Rips filtration wherever the default choice takes
// it. Beyond, choose_method_by_cost decides on the points.
struct automatic_method {
    bool rips;
    std::string reason;
};

inline automatic_method choose_automatic_method(unsigned long long n, unsigned long long) {
    if (default_method_plan(n).method == filtration_method::vietoris_rips) return {true, "at most 100 points"};
    return {false, "chosen by an estimate of the cost on the points"};
}

// The automatic method by cost: the Vietoris-Rips filtration wherever an
// estimate of its time and memory fits, else the sparse Rips filtration with
// automatic_sparse_rips_eps wherever its own estimate fits the same budget
// (estimate_sparse_rips_cost), the lazy witness filtration of
// default_witness_plan beyond. The estimate of Vietoris-Rips, from a fixed
// sample (no random draw of the caller's):
//  * the work's cut-off: the smaller of the cut-off and an upper bound of
//    the enclosing radius (the least largest distance of 16 sampled points);
//  * the fractions of pairs, and of sets of max_dimension + 1 and
//    max_dimension + 2 points, whose every pair is within it (sampled);
//  * time: every distance once, then every simplex of dimension
//    max_dimension + 1 under the cut-off looked at once (the cofaces the
//    columns of the top dimension visit), at rates measured on one thread;
//  * memory: the 1-skeleton (dense or sparse) and the columns of the top
//    dimension, 16 bytes each, against the memory limit.
struct rips_cost_estimate {
    double cut = INFINITY;       // the work's cut-off
    double edges = 0;            // pairs within it
    double columns = 0;          // simplices of dimension max_dimension
    double cofaces = 0;          // simplices of dimension max_dimension + 1
    double seconds = 0;
    double bytes = 0;
};

// Distances per second, and simplices of the dimension above the top one per
// second, on one thread (measured on clouds in R^2, R^3 and R^10).
constexpr double rips_distance_rate = 2e8;
constexpr double rips_coface_rate = 2.5e8;
// The time the automatic method allows the Vietoris-Rips filtration.
constexpr double automatic_budget_seconds = 3;

inline rips_cost_estimate estimate_rips_cost(const finite_metric_space<double>& space, unsigned long long max_dimension,
                                             double cut_off) {
    rips_cost_estimate e;
    const unsigned long long n = space.size();
    const double pairs = static_cast<double>(n) * (n > 0 ? n - 1 : 0) / 2;
    e.seconds = pairs / rips_distance_rate;
    if (n < 3 || e.seconds > 1e3) {
        e.edges = pairs;
        e.bytes = 8 * pairs;
        return e;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto draw = [&state, n]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    auto within = [&](unsigned long long a, unsigned long long b, double cut) {
        const double x = a < b ? space.distance(a, b) : space.distance(b, a);
        return cut >= x;
    };
    double radius = INFINITY;
    for (int s = 0; s < 16; ++s) {
        const unsigned long long p = draw();
        double top = 0;
        for (unsigned long long q = 0; q < n; ++q) {
            if (q == p) continue;
            const double x = p < q ? space.distance(p, q) : space.distance(q, p);
            top = x > top || x != x ? (x == x ? x : INFINITY) : top;
        }
        radius = std::min(radius, top);
    }
    e.cut = std::min(cut_off, radius);
    // The fraction of sets of k points with every pair within the cut.
    auto clique_fraction = [&](unsigned long long k) {
        if (k > n) return 0.0;
        const int samples = 4096;
        int hits = 0;
        unsigned long long v[64];
        for (int s = 0; s < samples; ++s) {
            for (unsigned long long i = 0; i < k; ++i) {
                bool fresh;
                do {
                    v[i] = draw();
                    fresh = true;
                    for (unsigned long long j = 0; j < i; ++j) fresh = fresh && v[j] != v[i];
                } while (!fresh);
            }
            bool all = true;
            for (unsigned long long i = 0; i < k && all; ++i)
                for (unsigned long long j = i + 1; j < k && all; ++j) all = within(v[i], v[j], e.cut);
            if (all) ++hits;
        }
        return (hits + 1.0) / (samples + 1.0);
    };
    auto choose = [n](unsigned long long k) {
        double c = 1;
        for (unsigned long long i = 0; i < k && i < n; ++i) c = c * static_cast<double>(n - i) / static_cast<double>(i + 1);
        return k > n ? 0.0 : c;
    };
    const unsigned long long top = std::min<unsigned long long>(max_dimension, 60);
    e.edges = pairs * clique_fraction(2);
    e.columns = top == 0 ? static_cast<double>(n) : choose(top + 1) * clique_fraction(top + 1);
    e.cofaces = choose(top + 2) * clique_fraction(top + 2);
    e.seconds += e.cofaces / rips_coface_rate;
    e.bytes = std::min(8 * pairs, 40 * e.edges) + 16 * e.columns;
    return e;
}

// The approximation the automatic method gives the sparse Rips filtration:
// its barcode within a factor 1 / (1 - eps) = 2 of the exact one.
constexpr double automatic_sparse_rips_eps = 0.5;

// An estimate of the sparse Rips filtration of `space` for `eps`, from the
// filtration of a fixed sample of the points (no random draw of the
// caller's). Its edges per point, counted on sample_points and on half as
// many, grow at most with the logarithm of the number of points (as the
// share of points near the boundary falls): the count on the larger sample
// goes on at the rate between the two, up to the size of the space. The
// simplices of dimension max_dimension (above 1) per point scale with that
// growth to the power max_dimension. The cut-off is left out (an upper
// bound). Time: the greedy permutation, then each edge and each simplex of
// the top dimension at rates measured on one thread; memory: the greedy
// permutation, the edges as a list and as the skeleton, and the columns of
// the top dimension, 16 bytes each.
struct sparse_rips_cost_estimate {
    double edges = 0;
    double columns = 0;  // simplices of dimension max_dimension
    double seconds = 0;
    double bytes = 0;
};

constexpr unsigned long long sparse_rips_sample_points = 512;
// Per point (the greedy permutation), per edge (its value, the skeleton and
// the columns of dimension 1 it heads) and per simplex of dimension 2 or more.
constexpr double sparse_rips_point_seconds = 1e-5;
constexpr double sparse_rips_edge_seconds = 3e-6;
constexpr double sparse_rips_simplex_seconds = 3e-7;

namespace detail {

// The points at `points` (ascending) of `space`, in that order.
class sampled_space : public finite_metric_space<double> {
public:
    sampled_space(const finite_metric_space<double>& space, std::vector<unsigned long long> points)
        : space_(space), points_(std::move(points)) {}
    double distance(unsigned long long i, unsigned long long j) const override {
        return space_.distance(points_[i], points_[j]);
    }
    unsigned long long size() const override { return points_.size(); }

private:
    const finite_metric_space<double>& space_;
    std::vector<unsigned long long> points_;
};

// The sets of k vertices of the graph `edges` on n vertices with every
// pair joined, counted up to `limit` (past it, some number above it).
inline double count_cliques(std::size_t n, const std::vector<graph_edge>& edges, unsigned long long k,
                            double limit = INFINITY) {
    if (k <= 1) return k == 1 ? static_cast<double>(n) : 1.0;
    if (k == 2) return static_cast<double>(edges.size());
    std::vector<std::vector<std::size_t>> above(n);
    for (const graph_edge& e : edges) above[e.lo].push_back(e.hi);
    for (auto& list : above) std::sort(list.begin(), list.end());
    double count = 0;
    // Extends `common` (the vertices above the last one taken, joined to all
    // taken so far) by `left` more vertices.
    std::vector<std::vector<std::size_t>> level(k);
    auto extend = [&](auto& self, const std::vector<std::size_t>& common, unsigned long long left) -> void {
        if (left == 0) {
            count += 1;
            return;
        }
        if (left == 1) {
            count += static_cast<double>(common.size());
            return;
        }
        std::vector<std::size_t>& next = level[left];
        for (std::size_t v : common) {
            if (count > limit) return;
            next.clear();
            std::set_intersection(common.begin(), common.end(), above[v].begin(), above[v].end(),
                                  std::back_inserter(next));
            self(self, next, left - 1);
        }
    };
    for (std::size_t v = 0; v < n && !(count > limit); ++v) extend(extend, above[v], k - 1);
    return count;
}

// The edges per point and the simplices of dimension `top` per point of the
// sparse Rips filtration of the first `count` points of `sample`, the latter
// counted up to `per_point` each.
inline std::pair<double, double> sparse_rips_sample_counts(const finite_metric_space<double>& space,
                                                           const std::vector<unsigned long long>& sample,
                                                           std::size_t count, double eps, unsigned long long top,
                                                           double per_point) {
    const sampled_space part(space, std::vector<unsigned long long>(sample.begin(), sample.begin() + count));
    const edge_filtration f = sparse_rips_filtration(part, eps, INFINITY);
    const double per = 1.0 / static_cast<double>(count);
    return {static_cast<double>(f.edges.size()) * per,
            top >= 2 ? count_cliques(count, f.edges, top + 1, per_point * static_cast<double>(count)) * per : 0.0};
}

// Whether every distance the sparse Rips filtration reads (i < j) is finite
// and not negative, as its greedy permutation needs: checked on a matrix of
// distances, taken as so for points (whose coordinates are checked finite).
inline bool sparse_rips_applies(const finite_metric_space<double>& space) {
    const auto* given = dynamic_cast<const explicit_metric_space<double>*>(&space);
    if (given == nullptr) return true;
    const std::size_t n = static_cast<std::size_t>(space.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = given->distances->rows[i];
        for (std::size_t j = i + 1; j < n; ++j)
            if (!(row[j] >= 0) || row[j] == INFINITY) return false;
    }
    return true;
}

}  // namespace detail

inline sparse_rips_cost_estimate estimate_sparse_rips_cost(const finite_metric_space<double>& space,
                                                           unsigned long long max_dimension, double eps) {
    sparse_rips_cost_estimate e;
    const unsigned long long n = space.size();
    if (n < 2) return e;
    const unsigned long long top = std::min<unsigned long long>(max_dimension, 60);
    // One point drawn from each of m equal runs of the indices, so that the
    // sample spreads over the points in whatever order they come.
    const unsigned long long m = std::min(n, sparse_rips_sample_points);
    std::vector<unsigned long long> sample(m);
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (unsigned long long k = 0; k < m; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned long long begin = k * n / m, end = (k + 1) * n / m;
        sample[k] = begin + (state >> 33) % (end - begin);
    }
    // Half as many: every other one of those, spread out as well.
    std::vector<unsigned long long> spread;
    for (unsigned long long k = 0; k < m; k += 2) spread.push_back(sample[k]);
    const std::size_t half = spread.size();
    // Simplices per point past which the time is over the automatic
    // method's budget (the count only grows beyond the sample): the count
    // stops there.
    const double enough = automatic_budget_seconds / sparse_rips_simplex_seconds / static_cast<double>(n);
    const std::pair<double, double> large = detail::sparse_rips_sample_counts(space, sample, m, eps, top, enough);
    double edges = large.first, columns = large.second;
    if (n > m && half >= 2) {
        const std::pair<double, double> small = detail::sparse_rips_sample_counts(space, spread, half, eps, 1, enough);
        const double rate = std::max(0.0, large.first - small.first) / std::log2(static_cast<double>(m) / half);
        const double grown = large.first + rate * std::log2(static_cast<double>(n) / m);
        if (large.first > 0) columns *= std::pow(grown / large.first, static_cast<double>(top));
        edges = grown;
    }
    const double points = static_cast<double>(n);
    e.edges = std::min(edges * points, points * (points - 1) / 2);
    e.columns = top <= 1 ? (top == 0 ? points : e.edges) : columns * points;
    e.seconds = points * sparse_rips_point_seconds + e.edges * sparse_rips_edge_seconds +
                (top >= 2 ? e.columns * sparse_rips_simplex_seconds : 0.0);
    e.bytes = 96 * points + 64 * e.edges + 16 * e.columns;
    return e;
}

namespace detail {

// A count of simplices in words for the reasons of the automatic method:
// "about 2.7 million triangles", "about 420 edges", "about 31 thousand
// simplices of dimension 4".
inline std::string simplex_count_in_words(double count, unsigned long long dimension) {
    static const char* const names[] = {"vertices", "edges", "triangles", "tetrahedra"};
    char name[64];
    if (dimension < 4)
        std::snprintf(name, sizeof name, "%s", names[dimension]);
    else
        std::snprintf(name, sizeof name, "simplices of dimension %llu", dimension);
    static const char* const units[] = {"thousand", "million", "billion", "trillion"};
    double value = count < 0 ? 0 : count;
    int unit = -1;
    // Two significant digits, rounded before the unit is chosen so that
    // 999,999 reads "1 million".
    auto rounded = [](double v) {
        if (v < 10) return std::round(v * 10) / 10;
        return std::round(v);
    };
    while (unit < 3 && rounded(value) >= 1000) {
        value /= 1000;
        ++unit;
    }
    value = rounded(value);
    char number[64];
    if (value >= 10 || value == std::floor(value))
        std::snprintf(number, sizeof number, "%.0f", value);
    else
        std::snprintf(number, sizeof number, "%.1f", value);
    char text[192];
    if (unit < 0)
        std::snprintf(text, sizeof text, "about %s %s", number, name);
    else
        std::snprintf(text, sizeof text, "about %s %s %s", number, units[unit], name);
    return text;
}

}  // namespace detail

// What the automatic method takes on `space`, and why.
struct automatic_choice {
    method_plan plan;
    std::string reason;
};

inline automatic_choice choose_method_by_cost(const finite_metric_space<double>& space,
                                              unsigned long long max_dimension, double cut_off) {
    const unsigned long long n = space.size();
    if (default_method_plan(n).method == filtration_method::vietoris_rips)
        return {method_plan::rips(), "at most 100 points"};
    if (!flag_engine_accepts(n, max_dimension))
        return {default_witness_plan(n), "too many points or too high a dimension for the Rips engine"};
    const rips_cost_estimate e = estimate_rips_cost(space, max_dimension, cut_off);
    char text[512];
    const double limit = static_cast<double>(memory_limit());
    if (e.bytes <= limit / 2 && e.seconds <= automatic_budget_seconds) {
        std::snprintf(text, sizeof text, "Vietoris-Rips estimated at %.2g s and %.3g MB (%s under the cut-off %.3g)",
                      e.seconds, e.bytes / 1e6, detail::simplex_count_in_words(e.cofaces, max_dimension + 1).c_str(),
                      e.cut);
        return {method_plan::rips(), text};
    }
    // Why not exact: memory first, as it would fail where time only waits.
    char exact[256];
    if (e.bytes > limit / 2)
        std::snprintf(exact, sizeof exact,
                      "Vietoris-Rips would need about %.3g MB (half the memory limit is %.3g MB)", e.bytes / 1e6,
                      limit / 2e6);
    else
        std::snprintf(exact, sizeof exact,
                      "Vietoris-Rips would take about %.2g s (%s under the cut-off %.3g), over %.0f s", e.seconds,
                      detail::simplex_count_in_words(e.cofaces, max_dimension + 1).c_str(), e.cut,
                      automatic_budget_seconds);
    const double eps = automatic_sparse_rips_eps;
    if (!detail::sparse_rips_applies(space)) {
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g needs finite distances", exact, eps);
        return {default_witness_plan(n), text};
    }
    const sparse_rips_cost_estimate s = estimate_sparse_rips_cost(space, max_dimension, eps);
    if (s.bytes <= limit / 2 && s.seconds <= automatic_budget_seconds) {
        std::snprintf(text, sizeof text,
                      "%s; sparse Rips with eps = %g (within a factor %g) estimated at %.2g s and %.3g MB (%s)",
                      exact, eps, sparse_rips_factor(eps), s.seconds, s.bytes / 1e6,
                      detail::simplex_count_in_words(s.edges, 1).c_str());
        return {method_plan::sparse_rips(eps), text};
    }
    if (s.bytes > limit / 2)
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g would need about %.3g MB (%s)", exact, eps,
                      s.bytes / 1e6, detail::simplex_count_in_words(s.edges, 1).c_str());
    else
        std::snprintf(text, sizeof text, "%s; sparse Rips with eps = %g would take about %.2g s (%s)", exact, eps,
                      s.seconds, detail::simplex_count_in_words(s.edges, 1).c_str());
    return {default_witness_plan(n), text};
}

// ---------------------------------------------------------------------------
// The cubical pipeline: an n-dimensional array to the barcode of its cubical
// complex.

// One cubical computation: the array (its shape, its entries first axis
// fastest, NaN for a missing entry), the construction (values on the top
// cells or on the vertices), the top dimension, the cut-off and the
// direction. Sublevel sets: the cells of value above cut_off never enter.
// Superlevel sets: the barcode of the negated array with its values negated
// back (births above deaths; an infinite interval then ends at -inf), the
// cells of value below cut_off never entering. The axes marked in
// `periodic` (none when it is empty) wrap around.
struct cubical_request {
    std::vector<std::size_t> shape;
    const double* entries = nullptr;
    cubical_construction construction = cubical_construction::top_cells;
    unsigned long long max_dimension = 0;
    double cut_off = INFINITY;
    bool superlevel = false;
    std::vector<bool> periodic;
    unsigned long long field = 2;  // coefficients in Z/field, a prime (cycles: 2 only)
};

// What the cubical pipeline did: the cells of the complex in each dimension.
struct cubical_report {
    std::vector<unsigned long long> cell_counts;
};

// On thread_count() threads, the same barcode for any number. With
// `cycles`, a representative cycle of every interval of dimension 1 or
// more goes there (cubical_persistence_with_cycles; for superlevel sets the
// cells' values negated back).
inline barcode_collection<double> cubical_persistent_homology(const cubical_request& request,
                                                              cubical_report* report = nullptr,
                                                              cubical_representatives* cycles = nullptr) {
    if (request.shape.empty()) detail::request_error("the array has no dimensions");
    std::size_t count = 1;
    for (std::size_t n : request.shape) {
        if (n == 0) detail::request_error("the array has no cells");
        count *= n;
    }
    if (request.entries == nullptr) detail::request_error("the array's entries are needed");
    check_field(request.field);
    if (cycles != nullptr && request.field != 2)
        throw unsupported_request("representative cycles of an array are found over Z/2 only, not Z/" +
                                  std::to_string(request.field) + ": compute the cycles over Z/2, or the barcode over Z/" +
                                  std::to_string(request.field) + " without them");
    const std::uint32_t field = static_cast<std::uint32_t>(request.field);
    cubical_engine::statistics figures;
    barcode_collection<double> found;
    // One account for the computation: the negated array too.
    memory_account account;
    if (!request.superlevel) {
        if (cycles != nullptr)
            found = cubical_persistence_with_cycles(request.shape, request.entries, request.construction,
                                                    request.max_dimension, request.cut_off, *cycles, account,
                                                    &figures, request.periodic);
        else
            found = cubical_persistence(request.shape, request.entries, request.construction, request.max_dimension,
                                        request.cut_off, account, &figures, request.periodic, field);
    } else {
        accounted_vector<double> negated(account, "the negated array");
        negated.reserve(count);
        for (std::size_t i = 0; i < count; ++i) negated.push_back(-request.entries[i]);
        barcode_collection<double> low =
            cycles != nullptr
                ? cubical_persistence_with_cycles(request.shape, negated.items().data(), request.construction,
                                                  request.max_dimension, -request.cut_off, *cycles, account,
                                                  &figures, request.periodic)
                : cubical_persistence(request.shape, negated.items().data(), request.construction,
                                      request.max_dimension, -request.cut_off, account, &figures, request.periodic,
                                      field);
        if (cycles != nullptr)
            for (auto& entry : *cycles)
                for (auto& r : entry.second)
                    for (double& v : r.values) v = -v;
        for (const auto& entry : low.intervals_by_dimension) {
            const unsigned long long d =
                entry.first == barcode_collection<double>::dimension_zero_key ? 0 : entry.first;
            for (const auto& interval : *entry.second) {
                if (interval.right_infinite) found.add_interval(d, right_open_interval<double>(-interval.left_endpoint));
                else found.add_interval(d, right_open_interval<double>(-interval.left_endpoint, -interval.right_endpoint));
            }
        }
    }
    if (report != nullptr) {
        report->cell_counts.clear();
        for (const auto& d : figures.dimensions) report->cell_counts.push_back(d.cells);
    }
    return found;
}

}  // namespace mosk

#endif
