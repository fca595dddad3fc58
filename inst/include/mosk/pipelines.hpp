// The one way into persistent homology: a persistence_request (the input,
// one of the kinds of persistence_input, and the options every engine
// shares), compute_persistence, and what comes back: a persistence_result
// (the barcode's rows and their representatives, in one shape for every
// engine) and a persistence_report (what the library chose and why, and
// what it counted; what does not apply stays empty).
//
// Each input kind has one engine family behind a seam, the abstract class
// persistence_engine<Input>: metric_space_engine (the Vietoris-Rips, lazy
// witness, DTM and sparse Rips filtrations and the automatic choice among
// them, cost_model.hpp), graph_engine, filtration_engine (a written
// filtration) and array_engine (cubical) are the library's own;
// compute_persistence dispatches with one visit over the request's input.
// The alpha engine needs CGAL, which only alpha_pipeline.hpp includes: its
// engine (alpha_complex_engine there) is handed to the call in the
// persistence_context by the translation unit that includes it, and a call
// without one refuses alpha input (unsupported_request).
//
// Adding an engine (zigzag, extended or two-parameter persistence, say)
// takes three steps:
//   1. one member of persistence_input: a struct of the new input kind,
//      holding views of its data (pointers, sizes), not copies;
//   2. one engine behind the seam: a class derived from
//      persistence_engine<that struct> whose compute() checks what it
//      cannot take, fills the report's fields that apply (report.method
//      first) and returns detail::finished_result of what it found (which
//      orders the rows when the request asks for it);
//   3. one branch of the visit in compute_persistence calling it (the visit
//      does not compile without it). An engine whose headers the library
//      must not include (as CGAL's) gets a pointer in persistence_context
//      instead of a static instance, and the branch refuses a call without.
// The shared options (max_dimension, cut_off, field, representatives,
// vertex_values, order_by_endpoints, collapse_edges) are read by each
// engine as they apply to it; an engine refuses one that does not apply
// rather than ignore it.
//
// Below the seam every function that computes a barcode is named for its
// engine or input and ends in `_barcode` (flag_filtration_barcode,
// flag_engine_barcode, cubical_barcode, graded_barcode, ...; one that finds
// representatives as well says which: flag_engine_representatives_barcode,
// cubical_cycles_barcode, graded_cycles_barcode). The entry points' wrappers
// (vr_/lw_/planned_/default_persistent_homology and their
// *_with_representatives) keep their names in legacy/entry_point_pipelines.hpp.
//
// May include: every folder of the library, method_plan.hpp, cost_model.hpp.
#ifndef MOSK_PIPELINES_HPP
#define MOSK_PIPELINES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "complex/distance_to_measure.hpp"
#include "complex/edge_filtration.hpp"
#include "complex/flag_complex.hpp"
#include "complex/lazy_witness_complex.hpp"
#include "complex/point_cloud.hpp"
#include "complex/simplex_stream.hpp"
#include "complex/simplicial_filtration.hpp"
#include "complex/sparse_rips.hpp"
#include "complex/vietoris_rips_complex.hpp"
#include "cost_model.hpp"
#include "legacy/barcode_collection.hpp"
#include "method_plan.hpp"
#include "metric/landmark_selection.hpp"
#include "metric/metric_spaces.hpp"
#include "persistence/cubical_persistence_engine.hpp"
#include "persistence/flag_filtration.hpp"
#include "persistence/flag_persistence_engine.hpp"
#include "persistence/persistence_algorithm.hpp"
#include "persistence/prime_field.hpp"
#include "persistence/representative.hpp"
#include "runtime/memory_budget.hpp"
#include "runtime/unsupported_request.hpp"

namespace mosk {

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

// A weighted graph as given: vertex_count vertices and edges (lo, hi,
// weight) in any order, self-loops and repeats allowed (graph_filtration).
struct weighted_graph {
    unsigned long long vertex_count = 0;
    std::vector<graph_edge> edges;
};

// ---------------------------------------------------------------------------
// The inputs, one kind per engine family. Each is a view: the caller keeps
// the data alive for the call.

// A metric space (points, or a matrix of distances: metric_spaces.hpp) for
// the filtrations of the request's plan.
struct metric_space_input {
    const finite_metric_space<double>* space = nullptr;
};

// A weighted graph, for its flag filtration (graph_filtration).
struct graph_input {
    const weighted_graph* graph = nullptr;
};

// A written filtration: a simplex list checked by
// check_simplicial_filtration, through the explicit pipeline.
struct filtration_input {
    const simplex_list* simplices = nullptr;
};

// An n-dimensional array for its cubical complex: its shape, its entries
// first axis fastest (NaN for a missing entry), the construction (values on
// the top cells or on the vertices), the axes marked in `periodic` (none
// when it is empty) wrapping around. Sublevel sets: the cells of value
// above the cut-off never enter. Superlevel sets: the barcode of the
// negated array with its values negated back (births above deaths; an
// infinite interval then ends at -inf), the cells of value below the
// cut-off never entering.
struct array_input {
    std::vector<std::size_t> shape;
    const double* entries = nullptr;
    cubical_construction construction = cubical_construction::top_cells;
    std::vector<bool> periodic;
    bool superlevel = false;
};

// The engines that take an alpha complex: the graded engine
// (graded_persistence_engine.hpp), which reads the facets the triangulation
// gives, and the explicit pipeline (persistence_algorithm.hpp), which looks
// them up; the same barcode, row for row.
enum class alpha_engine { graded, explicit_pipeline };

// Points in the plane or in space (2 or 3 coordinates each) for their alpha
// filtration, and the engine that reduces the complex.
struct alpha_input {
    point_cloud points;
    alpha_engine engine = alpha_engine::graded;
};

using persistence_input = std::variant<metric_space_input, graph_input, filtration_input, array_input, alpha_input>;

// One computation: the input; for a metric space the plan (the method and
// its parameters; method_plan::automatic() for the choice by cost); the top
// dimension and the cut-off (nothing above it enters; for superlevel sets,
// nothing below); the coefficient field Z/field, a prime (check_field);
// the representatives when asked for (cycles or cocycles, and the passes
// that shorten cycles; the flag engine takes every kind, an array and the
// alpha filtration cycles over Z/2 only); the vertex values of a flag
// filtration (one per point or graph vertex; a landmark takes its point's);
// whether the intervals of each dimension are put in order of birth, then
// death (order_by_endpoints); and whether the Vietoris-Rips and sparse Rips
// skeletons may be collapsed (without vertex values or representatives; the
// barcode is the same as a multiset, its rows may come from other
// simplices).
struct persistence_request {
    persistence_input input;
    method_plan plan;
    unsigned long long max_dimension = 1;
    double cut_off = INFINITY;
    unsigned long long field = 2;
    std::optional<representative_request> representatives;
    const std::vector<double>* vertex_values = nullptr;
    bool order_by_endpoints = false;
    bool collapse_edges = false;
};

// What a computation did, for hosts to read instead of working it out again:
//   method           the filtration computed (for an automatic plan, the one
//                    chosen), and `reason`, why the automatic plan chose it
//                    (empty for any other plan);
//   approximation    the eps of the sparse Rips filtration, asked for or
//                    chosen (absent for the others);
//   landmarks        the lazy witness filtration's landmarks (point indices,
//                    in the order of the vertices) and candidate_count, the
//                    candidates of their selection (0 when given);
//   vertex_count     the vertices of the complex (flag filtrations, written
//                    filtrations; the distinct points of the alpha
//                    filtration);
//   edge_count       the edges of a flag filtration given by its edges (a
//                    graph, vertex values, the DTM and sparse Rips
//                    filtrations; absent for the others);
//   simplex_count    the simplices of a written filtration within the
//                    cut-off (absent for the others);
//   cell_counts      the cells of the cubical complex in each dimension;
//   point_count, triangulation_dimension, simplex_counts: the alpha
//                    filtration's rows given, the dimension of its Delaunay
//                    triangulation (-1 without points; below the ambient one
//                    for collinear or coplanar points) and the simplices of
//                    each dimension that entered it (within the cut-off, up
//                    to max_dimension + 1).
struct persistence_report {
    filtration_method method = filtration_method::vietoris_rips;
    std::string reason;
    std::optional<double> approximation;
    std::vector<unsigned long long> landmarks;
    unsigned long long candidate_count = 0;
    std::optional<unsigned long long> vertex_count;
    std::optional<unsigned long long> edge_count;
    std::optional<unsigned long long> simplex_count;
    std::vector<unsigned long long> cell_counts;
    std::optional<unsigned long long> point_count;
    std::optional<int> triangulation_dimension;
    std::vector<unsigned long long> simplex_counts;
};

// One interval: its dimension, birth and death, and whether it never ends
// (its death then +inf, or -inf for superlevel sets; an interval that ends
// may end at an infinite value too, killed by a cell or simplex of that
// value).
struct barcode_row {
    unsigned long long dimension = 0;
    double birth = 0;
    double death = 0;
    bool never_ends = false;
};

// What every engine returns: the rows in the entry points' order
// (dimension 1, 2, ... first, 0 last, each dimension's in the order the
// engine found them, or by birth then death when the request asks), and,
// when representatives were asked for, one per row (representative.hpp;
// empty for dimension 0), else none.
struct persistence_result {
    std::vector<barcode_row> rows;
    std::vector<representative> representatives;
};

namespace detail {

// The rows of `barcode` in its endpoint matrix's order, `never` for the
// deaths that never happen.
inline std::vector<barcode_row> rows_of(const barcode_collection<double>& barcode, double never = INFINITY) {
    std::vector<barcode_row> rows;
    rows.reserve(static_cast<std::size_t>(barcode.interval_count));
    for (const auto& entry : barcode.intervals_by_dimension) {
        const unsigned long long d = entry.first == barcode_collection<double>::dimension_zero_key ? 0 : entry.first;
        for (const auto& interval : *entry.second)
            rows.push_back({d, interval.left_endpoint, interval.right_infinite ? never : interval.right_endpoint,
                            interval.right_infinite});
    }
    return rows;
}

// What an engine found as its result: its rows put in order of birth, then
// death when the request asks (order_by_endpoints), with their
// representatives.
inline persistence_result finished_result(barcode_with_representatives&& found, const persistence_request& request,
                                          double never = INFINITY) {
    if (request.order_by_endpoints) order_by_endpoints(found);
    persistence_result out;
    out.rows = rows_of(found.barcode, never);
    out.representatives = std::move(found.representatives);
    return out;
}

// An empty representative for each row of `barcode` (representatives of
// kind none).
inline std::vector<representative> empty_representatives(const barcode_collection<double>& barcode) {
    std::vector<representative> out;
    out.reserve(static_cast<std::size_t>(barcode.interval_count));
    for (const auto& entry : barcode.intervals_by_dimension) {
        const unsigned long long d = entry.first == barcode_collection<double>::dimension_zero_key ? 0 : entry.first;
        out.resize(out.size() + entry.second->size(), representative{d, {}, {}, {}});
    }
    return out;
}

[[noreturn]] inline void request_error(const std::string& why) { throw std::invalid_argument(why); }

// Whether `request` asks for the cycles of an engine that finds cycles only
// (`what`: an array, alpha barcodes), refusing what such an engine cannot
// take: vertex values, cocycles, shortened cycles.
inline bool cycles_asked(const persistence_request& request, const std::string& what) {
    if (request.vertex_values != nullptr) request_error("vertex values apply to flag filtrations only");
    if (request.representatives && request.representatives->kind == representative_kind::cocycles)
        throw unsupported_request(what + " keep representative cycles only, not cocycles");
    if (request.representatives && request.representatives->shorten_passes > 0)
        throw unsupported_request("the cycles of " + what + " are not shortened");
    return request.representatives && request.representatives->kind == representative_kind::cycles;
}

// The representative request as the engines below the seam take it.
inline const representative_request* asked_representatives(const persistence_request& request) {
    return request.representatives ? &*request.representatives : nullptr;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The seam.

template <typename Input>
class persistence_engine;

// The landmark choice of a call: choose(space, landmark_count,
// candidate_count).
using landmark_chooser = std::function<std::vector<unsigned long long>(const finite_metric_space<double>&,
                                                                       unsigned long long, unsigned long long)>;

// What a call brings besides the request: the landmark choice, the figures
// of the flag pipeline (for benchmarks; none when null), and the engines the
// library does not include itself (the alpha engine: alpha_pipeline.hpp).
struct persistence_context {
    landmark_chooser choose = c_library_landmarks{};
    flag_pipeline_figures* figures = nullptr;
    const persistence_engine<alpha_input>* alpha = nullptr;
};

// The engine of one input kind: the barcode of `request`, whose input is
// `input`, with what was done in `report` (reset by compute_persistence).
template <typename Input>
class persistence_engine {
public:
    virtual ~persistence_engine() = default;
    virtual persistence_result compute(const Input& input, const persistence_request& request,
                                       persistence_report& report, const persistence_context& context) const = 0;
};

namespace detail {

// The landmarks of `plan` on `space`, chosen by `choose`, recorded in
// `report` (an empty space has none).
template <typename T, typename Choose>
const std::vector<unsigned long long>& planned_landmarks(const finite_metric_space<T>& space,
                                                         const method_plan& plan, Choose& choose,
                                                         persistence_report& report) {
    report.method = plan.method;
    report.candidate_count = plan.method == filtration_method::lazy_witness ? plan.candidate_count : 0;
    report.landmarks.clear();
    if (plan.method == filtration_method::lazy_witness)
        report.landmarks = choose(space, plan.landmark_count, plan.candidate_count);
    return report.landmarks;
}

// The barcode of a checked simplex list by the explicit pipeline.
inline barcode_collection<double> simplicial_barcode(const simplex_list& list, unsigned long long max_dimension,
                                                     double cut_off, persistence_report& report,
                                                     unsigned long long prime = 2) {
    simplex_stream<simplex<unsigned long long>, double> stream;
    fill_stream(list, cut_off, stream);
    report.simplex_count = stream.simplices.size();
    unsigned long long vertices = 0;
    for (const auto& s : stream.simplices)
        if (s.vertices.size() == 1) ++vertices;
    report.vertex_count = vertices;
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

// A filtration given by its edges, whose edges the report counts.
inline std::unique_ptr<flag_filtration_source> edge_source(edge_filtration f, unsigned long long expansion,
                                                           persistence_report& report) {
    report.edge_count = f.edges.size();
    return std::unique_ptr<flag_filtration_source>(new edge_filtration_source(std::move(f), expansion));
}

// The barcode of `source` with the representatives of `request`, through
// flag_filtration_barcode, which holds the choice between the engine and
// the explicit pipeline; the Vietoris-Rips and sparse Rips skeletons
// collapsed where the request allows it.
inline barcode_with_representatives flag_source_barcode(std::unique_ptr<flag_filtration_source> source,
                                                        const persistence_request& request, filtration_method method,
                                                        persistence_report& report, flag_pipeline_figures* figures) {
    if (request.collapse_edges && request.vertex_values == nullptr && !request.representatives &&
        (method == filtration_method::vietoris_rips || method == filtration_method::sparse_rips))
        source.reset(new collapsed_filtration_source(std::move(source), request.max_dimension));
    report.vertex_count = source->vertex_count();
    return flag_filtration_barcode(*source, request.max_dimension, asked_representatives(request), figures,
                                       request.field);
}

// The barcode of `request` on `space` by its plan (an automatic plan
// chosen by choose_method_by_cost, its reason in the report), the landmarks
// (if any) chosen by `choose`, in the order the engine found the rows.
template <typename Choose>
barcode_with_representatives metric_space_barcode(const finite_metric_space<double>& space,
                                                  const persistence_request& request, persistence_report& report,
                                                  Choose& choose, flag_pipeline_figures* figures) {
    check_field(request.field);
    method_plan plan = request.plan;
    if (plan.method == filtration_method::automatic) {
        automatic_choice chosen = choose_method_by_cost(space, request.max_dimension, request.cut_off);
        plan = chosen.plan;
        report.reason = std::move(chosen.reason);
    }
    report.method = plan.method;
    if (plan.method == filtration_method::sparse_rips) report.approximation = plan.approximation;
    if (plan.method == filtration_method::simplicial) request_error("a filtration of simplices is needed");
    if (plan.method == filtration_method::graph) request_error("a graph is needed");
    if (plan.method == filtration_method::cubical || plan.method == filtration_method::alpha)
        request_error(std::string("method \"") + method_name(plan.method) + "\" does not take a metric space");
    const unsigned long long expansion = expansion_dimension(request.max_dimension);
    const std::vector<double>* values = request.vertex_values;
    const bool representatives = static_cast<bool>(request.representatives);
    if (values != nullptr && values->size() != space.size())
        throw filtration_input_error("there are " + std::to_string(values->size()) + " vertex values for " +
                                     std::to_string(space.size()) + " points");
    std::unique_ptr<flag_filtration_source> source;
    if (plan.method == filtration_method::distance_to_measure) {
        if (values != nullptr) request_error("the DTM filtration makes its own vertex values");
        cancellation_poller poller;
        source = edge_source(dtm_filtration(space, plan.dtm_neighbours, plan.dtm_power, request.cut_off, poller),
                             expansion, report);
    } else if (plan.method == filtration_method::sparse_rips) {
        if (values != nullptr) request_error("vertex values do not apply to the sparse Rips filtration");
        source = edge_source(sparse_rips_filtration(space, plan.approximation, request.cut_off), expansion, report);
    } else {
        const std::vector<unsigned long long>& landmarks = planned_landmarks(space, plan, choose, report);
        if (plan.method == filtration_method::vietoris_rips && values == nullptr && !representatives)
            source.reset(new enclosed_rips_filtration_source(space, request.cut_off, expansion));
        else if (plan.method == filtration_method::vietoris_rips)
            source.reset(new rips_filtration_source(space, request.cut_off, expansion));
        else
            source.reset(new witness_filtration_source(space, request.cut_off, expansion, landmarks,
                                                       pipeline_witness_nu, values == nullptr && !representatives));
        if (values != nullptr) source = edge_source(lifted_filtration(*source, *values, request.cut_off), expansion, report);
    }
    return flag_source_barcode(std::move(source), request, plan.method, report, figures);
}

// The barcode of an array (array_input) on thread_count() threads, the same
// for any number; with `cycles`, a representative cycle of every interval of
// dimension 1 or more goes there (cubical_cycles_barcode; for
// superlevel sets the cells' values negated back). The cells of each
// dimension go to the report.
inline barcode_collection<double> array_barcode(const array_input& input, const persistence_request& request,
                                                  persistence_report& report, cubical_representatives* cycles) {
    if (input.shape.empty()) detail::request_error("the array has no dimensions");
    std::size_t count = 1;
    for (std::size_t n : input.shape) {
        if (n == 0) detail::request_error("the array has no cells");
        count *= n;
    }
    if (input.entries == nullptr) detail::request_error("the array's entries are needed");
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
    if (!input.superlevel) {
        if (cycles != nullptr)
            found = cubical_cycles_barcode(input.shape, input.entries, input.construction,
                                                    request.max_dimension, request.cut_off, *cycles, account,
                                                    &figures, input.periodic);
        else
            found = cubical_barcode(input.shape, input.entries, input.construction, request.max_dimension,
                                        request.cut_off, account, &figures, input.periodic, field);
    } else {
        accounted_vector<double> negated(account, "the negated array");
        negated.reserve(count);
        for (std::size_t i = 0; i < count; ++i) negated.push_back(-input.entries[i]);
        barcode_collection<double> low =
            cycles != nullptr
                ? cubical_cycles_barcode(input.shape, negated.items().data(), input.construction,
                                                  request.max_dimension, -request.cut_off, *cycles, account,
                                                  &figures, input.periodic)
                : cubical_barcode(input.shape, negated.items().data(), input.construction,
                                      request.max_dimension, -request.cut_off, account, &figures, input.periodic,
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
    report.cell_counts.clear();
    for (const auto& d : figures.dimensions) report.cell_counts.push_back(d.cells);
    return found;
}

// The cycles of `cycles` (by dimension, in the barcode's order within each)
// as one representative per row of `barcode` (empty for dimension 0).
inline std::vector<representative> cubical_row_representatives(const barcode_collection<double>& barcode,
                                                               cubical_representatives& cycles) {
    std::vector<representative> out;
    out.reserve(static_cast<std::size_t>(barcode.interval_count));
    for (const auto& entry : barcode.intervals_by_dimension) {
        const bool zero = entry.first == barcode_collection<double>::dimension_zero_key || entry.first == 0;
        if (zero) {
            out.resize(out.size() + entry.second->size());
            continue;
        }
        std::vector<cubical_representative>& kept = cycles[static_cast<unsigned>(entry.first)];
        if (kept.size() != entry.second->size())
            throw std::logic_error("cubical representatives: one per interval was not found");
        for (cubical_representative& c : kept) {
            representative r;
            r.dimension = c.dimension;
            r.axis_count = c.axis_count;
            r.vertices.assign(c.coordinates.begin(), c.coordinates.end());
            r.values = std::move(c.values);
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The library's engines.

// A metric space by the request's plan: every flag filtration goes through
// flag_filtration_barcode, which holds the choice between the engine and
// the explicit pipeline.
class metric_space_engine final : public persistence_engine<metric_space_input> {
public:
    persistence_result compute(const metric_space_input& input, const persistence_request& request,
                               persistence_report& report, const persistence_context& context) const override {
        if (input.space == nullptr) detail::request_error("a metric space is needed");
        return detail::finished_result(
            detail::metric_space_barcode(*input.space, request, report, context.choose, context.figures), request);
    }
};

// A weighted graph by its flag filtration (with vertex values, if given).
class graph_engine final : public persistence_engine<graph_input> {
public:
    persistence_result compute(const graph_input& input, const persistence_request& request,
                               persistence_report& report, const persistence_context& context) const override {
        check_field(request.field);
        report.method = filtration_method::graph;
        if (input.graph == nullptr) detail::request_error("a graph is needed");
        edge_filtration f = graph_filtration(input.graph->vertex_count, input.graph->edges, request.cut_off);
        if (request.vertex_values != nullptr) apply_vertex_values(f, *request.vertex_values, request.cut_off);
        auto source = detail::edge_source(std::move(f), detail::expansion_dimension(request.max_dimension), report);
        return detail::finished_result(
            detail::flag_source_barcode(std::move(source), request, filtration_method::graph, report, context.figures),
            request);
    }
};

// A written filtration by the explicit pipeline.
class filtration_engine final : public persistence_engine<filtration_input> {
public:
    persistence_result compute(const filtration_input& input, const persistence_request& request,
                               persistence_report& report, const persistence_context&) const override {
        check_field(request.field);
        report.method = filtration_method::simplicial;
        if (input.simplices == nullptr) detail::request_error("a filtration of simplices is needed");
        if (request.vertex_values != nullptr) detail::request_error("vertex values apply to flag filtrations only");
        if (request.representatives)
            detail::representatives_unavailable("a filtration of simplices goes through the explicit pipeline");
        barcode_with_representatives found;
        found.barcode = detail::simplicial_barcode(*input.simplices, request.max_dimension, request.cut_off, report,
                                                   request.field);
        return detail::finished_result(std::move(found), request);
    }
};

// An array by its cubical complex; representative cycles over Z/2 only.
class array_engine final : public persistence_engine<array_input> {
public:
    persistence_result compute(const array_input& input, const persistence_request& request,
                               persistence_report& report, const persistence_context&) const override {
        report.method = filtration_method::cubical;
        const bool cycles = detail::cycles_asked(request, "arrays");
        cubical_representatives kept;
        barcode_with_representatives found;
        found.barcode = detail::array_barcode(input, request, report, cycles ? &kept : nullptr);
        if (cycles) found.representatives = detail::cubical_row_representatives(found.barcode, kept);
        else if (request.representatives) found.representatives = detail::empty_representatives(found.barcode);
        return detail::finished_result(std::move(found), request, input.superlevel ? -INFINITY : INFINITY);
    }
};

namespace detail {

template <typename... F>
struct input_branches : F... {
    using F::operator()...;
};
template <typename... F>
input_branches(F...) -> input_branches<F...>;

}  // namespace detail

// The barcode of `request`, with representatives when asked; what was done
// in `report`; the landmarks, figures and the engines the library does not
// include from `context`.
inline persistence_result compute_persistence(const persistence_request& request, persistence_report& report,
                                              const persistence_context& context) {
    report = persistence_report();
    return std::visit(
        detail::input_branches{
            [&](const metric_space_input& in) { return metric_space_engine().compute(in, request, report, context); },
            [&](const graph_input& in) { return graph_engine().compute(in, request, report, context); },
            [&](const filtration_input& in) { return filtration_engine().compute(in, request, report, context); },
            [&](const array_input& in) { return array_engine().compute(in, request, report, context); },
            [&](const alpha_input& in) {
                if (context.alpha == nullptr)
                    throw unsupported_request(
                        "the alpha filtration needs the alpha engine (alpha_complex_engine, alpha_pipeline.hpp) "
                        "in the call's context");
                return context.alpha->compute(in, request, report, context);
            },
        },
        request.input);
}

// The same with the landmarks chosen by `choose` (called as choose(space,
// landmark_count, candidate_count)) and the flag pipeline's figures in
// `figures` (if given), without the alpha engine.
template <typename Choose = c_library_landmarks>
persistence_result compute_persistence(const persistence_request& request, persistence_report& report,
                                       Choose choose = Choose{}, flag_pipeline_figures* figures = nullptr) {
    persistence_context context;
    context.choose = std::move(choose);
    context.figures = figures;
    return compute_persistence(request, report, context);
}

}  // namespace mosk

#endif
