// Flag filtrations given by their edges (graphs, vertex values, the
// distance to measure) and filtrations written down simplex by simplex:
// the engine against the explicit pipeline and against a literal clique
// filtration reduced by marking, bit for bit; the request's pipeline
// against the Rips pipeline where both apply; and the checks of a written
// filtration.
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using barcode = mosk::barcode_collection<double>;
using stream_type = mosk::simplex_stream<mosk::simplex<unsigned long long>, double>;
const double inf = std::numeric_limits<double>::infinity();

using kvel_test::rows_of;
using kvel_test::same_bits;

// A random graph on n vertices with about `density` of the pairs, weights
// drawn from `levels` values (ties when few), and vertex values from
// `vertex_levels` values below `vertex_top` (none when vertex_levels is 0).
struct random_graph {
    mosk::weighted_graph graph;
    std::vector<double> vertex_values;
};

random_graph make_graph(unsigned seed, unsigned long long n, double density, int levels, int vertex_levels,
                        double vertex_top = 1.0) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    random_graph g;
    g.graph.vertex_count = n;
    for (unsigned long long a = 0; a < n; ++a)
        for (unsigned long long b = a + 1; b < n; ++b)
            if (unit(gen) < density) {
                const double w = levels > 0 ? std::floor(unit(gen) * levels) / levels : unit(gen);
                // Either orientation: the filtration does not care.
                g.graph.edges.push_back(unit(gen) < 0.5 ? mosk::graph_edge{a, b, w} : mosk::graph_edge{b, a, w});
            }
    if (vertex_levels > 0)
        for (unsigned long long v = 0; v < n; ++v)
            g.vertex_values.push_back(std::floor(unit(gen) * vertex_levels) / vertex_levels * vertex_top);
    return g;
}

// The weights of a graph as a matrix (-1: no edge), self-loops dropped,
// the smallest weight of repeated edges.
std::vector<std::vector<double>> weight_matrix(const mosk::weighted_graph& graph) {
    const unsigned long long n = graph.vertex_count;
    std::vector<std::vector<double>> w(n, std::vector<double>(n, -1));
    for (const auto& e : graph.edges) {
        if (e.lo == e.hi) continue;
        double& slot = w[e.lo][e.hi];
        if (slot < 0 || e.value < slot) slot = w[e.hi][e.lo] = e.value;
    }
    return w;
}

// The clique filtration written out literally (kvel_test::add_cliques: a
// vertex at its value, a clique at the largest of its edges' weights and
// its vertices' values, nothing above cut_off), reduced by marking.
barcode literal_barcode(const random_graph& g, unsigned long long top, double cut_off) {
    stream_type stream;
    kvel_test::add_cliques(stream, weight_matrix(g.graph), top + 1, g.vertex_values, cut_off);
    mosk::sort_filtration(stream);
    mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(top);
    return algorithm.compute_intervals_by_marking(stream);
}

barcode graph_request(const random_graph& g, unsigned long long top, double cut_off,
                      mosk::persistence_report* report = nullptr) {
    mosk::persistence_request r;
    r.input = mosk::graph_input{&g.graph};
    r.plan = mosk::method_plan::graph();
    r.max_dimension = top;
    r.cut_off = cut_off;
    if (!g.vertex_values.empty()) r.vertex_values = &g.vertex_values;
    mosk::persistence_report own;
    return mosk::to_barcode_collection(mosk::compute_persistence(r, report != nullptr ? *report : own));
}

// The explicit pipeline on the same edge filtration.
barcode explicit_graph_barcode(const random_graph& g, unsigned long long top, double cut_off) {
    mosk::edge_filtration f = mosk::graph_filtration(g.graph.vertex_count, g.graph.edges, cut_off);
    if (!g.vertex_values.empty()) mosk::apply_vertex_values(f, g.vertex_values, cut_off);
    mosk::edge_flag_complex complex(f, mosk::detail::expansion_dimension(top));
    return mosk::detail::flag_persistence(complex, top);
}

struct graph_case {
    const char* name;
    unsigned seed;
    unsigned long long n;
    double density;
    int levels;         // edge weight levels (0: continuous)
    int vertex_levels;  // 0: no vertex values
    double vertex_top;  // vertex values below this
    unsigned long long top;
    double cut_off;
};

const graph_case graph_cases[] = {
    {"plain_graph", 1, 24, 0.4, 0, 0, 1, 2, inf},
    {"tied_weights", 2, 30, 0.5, 4, 0, 1, 2, inf},
    {"sparse_many_vertices", 3, 120, 0.03, 0, 0, 1, 1, inf},
    {"vertex_values", 4, 24, 0.4, 0, 50, 1, 2, inf},
    {"tied_vertex_values", 5, 28, 0.45, 5, 3, 1, 2, inf},
    {"lower_star_zero_weights", 6, 30, 0.3, 1, 40, 1, 2, inf},
    {"vertices_above_the_cut_off", 7, 26, 0.5, 0, 20, 1.5, 2, 0.8},
    {"cut_off_only", 8, 26, 0.5, 0, 0, 1, 3, 0.6},
    // Independent weights on a sparse graph: long chains of additions,
    // whose reduced coboundaries the engine keeps.
    {"long_chains", 9, 160, 0.1, 0, 0, 1, 1, inf},
};

class GraphFiltrations : public ::testing::TestWithParam<graph_case> {};

TEST_P(GraphFiltrations, EngineExplicitAndLiteralAgree) {
    const graph_case& c = GetParam();
    const random_graph g = make_graph(c.seed, c.n, c.density, c.levels, c.vertex_levels, c.vertex_top);
    const barcode engine = graph_request(g, c.top, c.cut_off);
    EXPECT_TRUE(same_bits(engine, explicit_graph_barcode(g, c.top, c.cut_off)));
    EXPECT_TRUE(same_bits(engine, literal_barcode(g, c.top, c.cut_off)));
}

TEST_P(GraphFiltrations, SameBitsOnEveryThreadCount) {
    const graph_case& c = GetParam();
    const random_graph g = make_graph(c.seed, c.n, c.density, c.levels, c.vertex_levels, c.vertex_top);
    barcode one;
    {
        kvel_test::thread_setting threads(1);
        one = graph_request(g, c.top, c.cut_off);
    }
    kvel_test::thread_setting threads(4);
    EXPECT_TRUE(same_bits(graph_request(g, c.top, c.cut_off), one));
}

TEST(GraphFiltration, KeptCofacesChangeNoBit) {
    const random_graph g = make_graph(9, 160, 0.1, 0, 0);
    mosk::persistence_request r;
    r.input = mosk::graph_input{&g.graph};
    r.plan = mosk::method_plan::graph();
    mosk::persistence_report report;
    for (unsigned threads : {1u, 4u}) {
        kvel_test::thread_setting setting(threads);
        mosk::flag_pipeline_figures kept;
        const barcode with = mosk::to_barcode_collection(mosk::compute_persistence(r, report, mosk::c_library_landmarks{}, &kept));
        ASSERT_GT(kept.reduction.by_dimension.at(1).kept_cofaces, 0u) << threads;
        const bool previous = mosk::flag_engine::set_keep_short_cofaces(false);
        mosk::flag_pipeline_figures none;
        const barcode without = mosk::to_barcode_collection(mosk::compute_persistence(r, report, mosk::c_library_landmarks{}, &none));
        mosk::flag_engine::set_keep_short_cofaces(previous);
        EXPECT_EQ(none.reduction.by_dimension.at(1).kept_cofaces, 0u);
        EXPECT_TRUE(same_bits(with, without)) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphFiltrations, ::testing::ValuesIn(graph_cases),
                         [](const ::testing::TestParamInfo<graph_case>& info) { return info.param.name; });

TEST(GraphFiltration, LowerStarOfAPathHasTheBarsOfItsMinima) {
    // Values 3 1 4 1 5 9 2 6 along a path, edges at weight 0: the
    // components born at the minima 1, 1, 2 die where they meet.
    random_graph g;
    g.graph.vertex_count = 8;
    for (unsigned long long v = 0; v + 1 < 8; ++v) g.graph.edges.push_back({v, v + 1, 0.0});
    g.vertex_values = {3, 1, 4, 1, 5, 9, 2, 6};
    const auto rows = rows_of(graph_request(g, 1, inf));
    // (1, 4): the minimum at vertex 3 meets the elder one at vertex 1 over 4;
    // (2, 9): the minimum at vertex 6 over 9; (1, inf) the elder.
    const std::vector<std::vector<double>> expected = {{0, 1, 4}, {0, 2, 9}, {0, 1, inf}};
    EXPECT_EQ(rows, expected);
}

TEST(GraphFiltration, RepeatsSelfLoopsAndTheCutOff) {
    // A triangle given with a repeated edge (smallest weight counts), a
    // self-loop (ignored) and an edge above the cut-off.
    mosk::weighted_graph graph;
    graph.vertex_count = 4;
    graph.edges = {{0, 1, 0.5}, {1, 0, 0.2}, {1, 2, 0.3}, {2, 0, 0.4}, {3, 3, 0.0}, {2, 3, 5.0}};
    const mosk::edge_filtration f = mosk::graph_filtration(4, graph.edges, 1.0);
    ASSERT_EQ(f.edges.size(), 3u);
    EXPECT_EQ(f.edges[0].lo, 0u);
    EXPECT_EQ(f.edges[0].hi, 1u);
    EXPECT_EQ(f.edges[0].value, 0.2);
    mosk::persistence_request r;
    r.input = mosk::graph_input{&graph};
    r.plan = mosk::method_plan::graph();
    r.cut_off = 1.0;
    mosk::persistence_report report;
    const auto rows = rows_of(mosk::to_barcode_collection(mosk::compute_persistence(r, report)));
    EXPECT_EQ(report.vertex_count, 4u);
    EXPECT_TRUE(report.edge_count.has_value());
    EXPECT_EQ(report.edge_count, 3u);
    // The triangle fills its loop as it closes; vertex 3 stays alone.
    const std::vector<std::vector<double>> expected = {{0, 0, 0.2}, {0, 0, 0.3}, {0, 0, inf}, {0, 0, inf}};
    EXPECT_EQ(rows, expected);
}

TEST(GraphFiltration, BadInputsAreNamed) {
    EXPECT_THROW(mosk::graph_filtration(3, {{0, 3, 1.0}}, inf), mosk::filtration_input_error);
    EXPECT_THROW(mosk::graph_filtration(3, {{0, 1, std::nan("")}}, inf), mosk::filtration_input_error);
    mosk::edge_filtration f = mosk::graph_filtration(3, {{0, 1, 1.0}}, inf);
    EXPECT_THROW(mosk::apply_vertex_values(f, {1.0, 2.0}, inf), mosk::filtration_input_error);
    EXPECT_THROW(mosk::apply_vertex_values(f, {1.0, std::nan(""), 0.0}, inf), mosk::filtration_input_error);
    try {
        (void)mosk::graph_filtration(3, {{0, 1, 1.0}, {1, 5, 1.0}}, inf);
        FAIL();
    } catch (const mosk::filtration_input_error& e) {
        EXPECT_EQ(std::string(e.what()), "edge 2 joins a vertex outside 1..3");
    }
}

// ---------------------------------------------------------------------------
// Vertex values on metric spaces; the graph against the Rips pipeline.

std::unique_ptr<mosk::euclidean_metric_space<double>> cloud(unsigned seed, std::size_t n, std::size_t dim) {
    return kvel_test::normal_cloud(seed, n, dim);
}

// The graph of every pair of points of `space`, weighted by their distance.
random_graph every_pair(const mosk::finite_metric_space<double>& space) {
    random_graph g;
    g.graph.vertex_count = space.size();
    for (unsigned long long a = 0; a < space.size(); ++a)
        for (unsigned long long b = a + 1; b < space.size(); ++b) g.graph.edges.push_back({a, b, space.distance(a, b)});
    return g;
}

TEST(EdgeFiltrations, AGraphOfEveryPairIsTheRipsFiltration) {
    const auto space = cloud(11, 30, 2);
    for (double cut : {inf, 1.2}) {
        const random_graph g = every_pair(*space);
        EXPECT_TRUE(same_bits(graph_request(g, 2, cut), mosk::vr_persistent_homology(*space, 2, cut))) << cut;
    }
}

TEST(EdgeFiltrations, VertexValuesOnRipsAndWitnessFollowTheLiteralFiltration) {
    const auto space = cloud(12, 28, 2);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> unit(0, 1.5);
    std::vector<double> values(space->size());
    for (double& v : values) v = unit(gen);
    for (double cut : {inf, 1.0}) {
        // The same as a graph of every pair with those vertex values.
        random_graph g = every_pair(*space);
        g.vertex_values = values;
        mosk::persistence_request r;
        r.input = mosk::metric_space_input{space.get()};
        r.plan = mosk::method_plan::rips();
        r.max_dimension = 2;
        r.cut_off = cut;
        r.vertex_values = &values;
        mosk::persistence_report report;
        const barcode rips = mosk::to_barcode_collection(mosk::compute_persistence(r, report));
        EXPECT_TRUE(same_bits(rips, literal_barcode(g, 2, cut))) << cut;

        // Witness: landmark l takes the value of its point.
        const std::vector<unsigned long long> landmarks = {3, 0, 17, 9, 21, 5, 12, 26, 14};
        r.plan = mosk::method_plan::witness(landmarks.size(), 0);
        const auto given = [&](const mosk::finite_metric_space<double>&, unsigned long long, unsigned long long) {
            return landmarks;
        };
        const barcode witness = mosk::to_barcode_collection(mosk::compute_persistence(r, report, given));
        mosk::witness_filtration_source plain(*space, cut, 3, landmarks, mosk::pipeline_witness_nu);
        random_graph w;
        const mosk::edge_filtration edges = mosk::flag_filtration_edges(plain);
        w.graph.vertex_count = edges.vertex_count;
        w.graph.edges = edges.edges;
        for (unsigned long long l : landmarks) w.vertex_values.push_back(values[l]);
        EXPECT_TRUE(same_bits(witness, literal_barcode(w, 2, cut))) << cut;
    }
}

TEST(EdgeFiltrations, RepresentativesOfLiftedVerticesAreTheCallersRows) {
    // A square 0-1-2-3 (and a vertex 4 above the cut-off, left out): the
    // cycle's vertices are the caller's numbers, not the renumbered ones.
    mosk::weighted_graph graph;
    graph.vertex_count = 5;
    graph.edges = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {4, 0, 0.5}};
    const std::vector<double> values = {0, 0, 0, 0, 9};
    mosk::persistence_request r;
    r.input = mosk::graph_input{&graph};
    r.plan = mosk::method_plan::graph();
    r.cut_off = 2;
    r.vertex_values = &values;
    mosk::representative_request cycles;
    cycles.kind = mosk::representative_kind::cycles;
    r.representatives = cycles;
    mosk::persistence_report report;
    const mosk::barcode_with_representatives found =
        mosk::to_barcode_with_representatives(mosk::compute_persistence(r, report));
    EXPECT_EQ(report.vertex_count, 4u);
    ASSERT_EQ(found.representatives.size(), 5u);  // the loop, then four rows of dimension 0
    EXPECT_EQ(found.representatives[0].dimension, 1u);
    std::vector<unsigned long long> vertices = found.representatives[0].vertices;
    std::sort(vertices.begin(), vertices.end());
    const std::vector<unsigned long long> expected = {0, 0, 1, 1, 2, 2, 3, 3};
    EXPECT_EQ(vertices, expected);
}

// ---------------------------------------------------------------------------
// The distance to measure.

TEST(DistanceToMeasure, FollowsTheFormulasLiterally) {
    const auto space = cloud(21, 25, 3);
    const unsigned long long n = space->size();
    const unsigned long long k = 4;
    // f(x) from every sorted distance, x itself first at 0.
    std::vector<double> f(n);
    for (unsigned long long x = 0; x < n; ++x) {
        std::vector<double> d;
        for (unsigned long long y = 0; y < n; ++y) d.push_back(x == y ? 0.0 : mosk::pair_distance(*space, x, y));
        std::sort(d.begin(), d.end());
        double sum = 0;
        for (unsigned long long j = 0; j < k; ++j) sum += d[j] * d[j];
        f[x] = std::sqrt(sum / k);
    }
    for (double p : {1.0, 2.0, inf}) {
        mosk::cancellation_poller poller;
        const mosk::edge_filtration dtm = mosk::dtm_filtration(*space, k, p, inf, poller);
        ASSERT_EQ(dtm.vertex_count, n);
        for (unsigned long long x = 0; x < n; ++x) EXPECT_NEAR(dtm.vertex_values[x], 2 * f[x], 1e-12);
        ASSERT_EQ(dtm.edges.size(), n * (n - 1) / 2);
        for (const auto& e : dtm.edges) {
            const double fx = f[e.lo], fy = f[e.hi], d = space->distance(e.lo, e.hi);
            // The smallest t >= max(fx, fy) at which the balls of radius
            // (t^p - f^p)^(1/p) meet, found by bisection; the value is 2t.
            auto radius = [p](double t, double fv) {
                return p == inf ? t : std::pow(std::max(0.0, std::pow(t, p) - std::pow(fv, p)), 1 / p);
            };
            double lo = std::max(fx, fy), hi = lo + d + 1;
            if (radius(lo, fx) + radius(lo, fy) >= d) hi = lo;
            for (int i = 0; i < 200 && hi > lo; ++i) {
                const double mid = (lo + hi) / 2;
                if (radius(mid, fx) + radius(mid, fy) >= d) hi = mid;
                else lo = mid;
            }
            EXPECT_NEAR(e.value, 2 * hi, 1e-9) << "p = " << p << " edge " << e.lo << "-" << e.hi;
        }
    }
}

TEST(DistanceToMeasure, OneNeighbourIsTheRipsFiltration) {
    const auto space = cloud(22, 30, 2);
    mosk::persistence_request r;
    r.input = mosk::metric_space_input{space.get()};
    r.max_dimension = 2;
    mosk::persistence_report report;
    for (double p : {1.0, inf}) {
        r.plan = mosk::method_plan::distance_to_measure(1, p);
        EXPECT_TRUE(same_bits(mosk::to_barcode_collection(mosk::compute_persistence(r, report)), mosk::vr_persistent_homology(*space, 2, inf)))
            << p;
        EXPECT_EQ(report.method, mosk::filtration_method::distance_to_measure);
    }
    r.plan = mosk::method_plan::distance_to_measure(0, 1);
    EXPECT_THROW((void)mosk::compute_persistence(r, report), mosk::filtration_input_error);
    r.plan = mosk::method_plan::distance_to_measure(31, 1);
    EXPECT_THROW((void)mosk::compute_persistence(r, report), mosk::filtration_input_error);
    r.plan = mosk::method_plan::distance_to_measure(3, 3);
    EXPECT_THROW((void)mosk::compute_persistence(r, report), mosk::filtration_input_error);
}

// ---------------------------------------------------------------------------
// Filtrations written down simplex by simplex.

mosk::simplex_list list_of(const std::vector<std::vector<unsigned long long>>& simplices,
                           const std::vector<double>& values) {
    mosk::simplex_list list;
    for (const auto& s : simplices) {
        list.sizes.push_back(s.size());
        list.vertices.insert(list.vertices.end(), s.begin(), s.end());
    }
    list.values = values;
    return list;
}

std::string check_message(mosk::simplex_list list, bool complete) {
    try {
        mosk::check_simplicial_filtration(list, complete);
    } catch (const mosk::filtration_input_error& e) {
        return e.what();
    }
    return "";
}

TEST(SimplicialFiltration, NamesTheFirstOffendingSimplex) {
    struct error_case {
        std::vector<std::vector<unsigned long long>> simplices;
        std::vector<double> values;
        std::string message;
    };
    const std::vector<error_case> cases = {
        {{{1}, {2}, {2, 1}, {1, 2}}, {0, 0, 1, 2}, "simplex 4 (vertices 1, 2) is listed twice: also as simplex 3"},
        {{{1}, {2}, {1, 2, 2}}, {0, 0, 1}, "simplex 3 (vertices 1, 2, 2) repeats vertex 2"},
        {{{1}, {2}, {1, 2}}, {0, std::nan(""), 1}, "simplex 2 (vertices 2) has a NaN value"},
        {{{1}, {2}, {3}, {1, 2}, {2, 3}, {1, 3}, {3, 2, 1}}, {0, 0, 0, 1, 2, 0.8, 0.5},
         "simplex 7 (vertices 1, 2, 3) enters at 0.5, before its face (2, 3) at 2"},
        {{{1}, {2}, {1, 2}, {1, 3}}, {0, 0, 1, 1}, "simplex 4 (vertices 1, 3) lacks its face (3)"},
        {{{1}, {}}, {0, 0}, "simplex 2 has no vertex"},
        // Vertex 0: (0, 1) packs to the number that (1) packs to.
        {{{1}, {0, 1}}, {0, 1}, "simplex 2 (vertices 0, 1) lacks its face (0)"},
        {{{0}, {1}, {1, 0}, {0, 1}}, {0, 0, 1, 1}, "simplex 4 (vertices 0, 1) is listed twice: also as simplex 3"},
        // The earliest position decides among problems of different kinds.
        {{{1}, {1, 2}, {1}, {2}}, {0, 1, 0, std::nan("")}, "simplex 3 (vertices 1) is listed twice: also as simplex 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_message(list_of(c.simplices, c.values), false), c.message);
}

TEST(SimplicialFiltration, CompletionAddsFacesAtTheirEarliestCoface) {
    // Two triangles sharing the edge (2, 3), only the triangles and one
    // vertex given.
    mosk::simplex_list list = list_of({{1, 2, 3}, {4, 3, 2}, {1}}, {0.7, 0.4, 0.1});
    EXPECT_EQ(check_message(list, false), "simplex 1 (vertices 1, 2, 3) lacks its face (2, 3)");
    mosk::check_simplicial_filtration(list, true);
    ASSERT_EQ(list.size(), 3u + 3 + 5);  // given, then vertices 2, 3, 4, then five edges
    std::vector<std::pair<std::vector<unsigned long long>, double>> added;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<unsigned long long> v(list.vertices.begin() + offset, list.vertices.begin() + offset + list.sizes[i]);
        offset += list.sizes[i];
        if (i >= 3) added.emplace_back(v, list.values[i]);
    }
    const std::vector<std::pair<std::vector<unsigned long long>, double>> expected = {
        {{2}, 0.4}, {{3}, 0.4}, {{4}, 0.4}, {{1, 2}, 0.7}, {{1, 3}, 0.7}, {{2, 3}, 0.4}, {{2, 4}, 0.4}, {{3, 4}, 0.4}};
    EXPECT_EQ(added, expected);
    // A given face later than the value its added coface takes.
    EXPECT_NE(check_message(list_of({{1, 2, 3}, {1}}, {0.5, 0.9}), true), "");
}

TEST(SimplicialFiltration, TheCliquesOfAGraphGiveTheGraphsBarcode) {
    const random_graph g = make_graph(31, 16, 0.5, 3, 4);
    // The cliques written out, in a shuffled order, through the request.
    stream_type stream;
    kvel_test::add_cliques(stream, weight_matrix(g.graph), 3, g.vertex_values);
    std::vector<std::pair<std::vector<unsigned long long>, double>> cliques;
    for (std::size_t i = 0; i < stream.simplices.size(); ++i) {
        const auto& v = stream.simplices[i].vertices;
        cliques.emplace_back(std::vector<unsigned long long>(v.begin(), v.end()),
                             stream.filtration_values.log_entries()[i].second);
    }
    std::shuffle(cliques.begin(), cliques.end(), std::mt19937_64(5));
    std::vector<std::vector<unsigned long long>> simplices;
    std::vector<double> values;
    for (auto& c : cliques) {
        std::reverse(c.first.begin(), c.first.end());  // vertices in any order
        simplices.push_back(c.first);
        values.push_back(c.second);
    }
    mosk::simplex_list list = list_of(simplices, values);
    mosk::check_simplicial_filtration(list, false);
    mosk::persistence_request r;
    r.input = mosk::filtration_input{&list};
    r.plan = mosk::method_plan::simplicial();
    r.max_dimension = 2;
    mosk::persistence_report report;
    const barcode written = mosk::to_barcode_collection(mosk::compute_persistence(r, report));
    EXPECT_EQ(report.simplex_count, cliques.size());
    EXPECT_EQ(report.vertex_count, g.graph.vertex_count);
    EXPECT_TRUE(same_bits(written, graph_request(g, 2, inf)));
    // With a cut-off, the simplices above it are left out.
    r.cut_off = 0.5;
    EXPECT_TRUE(same_bits(mosk::to_barcode_collection(mosk::compute_persistence(r, report)), graph_request(g, 2, 0.5)));
    // No representatives: the explicit pipeline takes written filtrations.
    mosk::representative_request cycles;
    cycles.kind = mosk::representative_kind::cycles;
    r.representatives = cycles;
    EXPECT_THROW((void)mosk::compute_persistence(r, report), std::invalid_argument);
}

// The simplex (first, first + 1, ..., first + count - 1).
std::vector<unsigned long long> run_of(unsigned long long first, unsigned long long count) {
    std::vector<unsigned long long> s(count);
    for (unsigned long long i = 0; i < count; ++i) s[i] = first + i;
    return s;
}

// The triangles (i, i + 1, i + 2) of a strip, completed or as given.
mosk::simplex_list strip(unsigned long long triangles, bool completed) {
    mosk::simplex_list list;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0, 1);
    for (unsigned long long i = 0; i < triangles; ++i) {
        const auto t = run_of(i, 3);
        list.vertices.insert(list.vertices.end(), t.begin(), t.end());
        list.sizes.push_back(3);
        list.values.push_back(unit(rng));
    }
    if (completed) mosk::check_simplicial_filtration(list, true);
    return list;
}

int hook_calls = 0;
int cancel_at = 0;  // 0: never
bool count_and_maybe_cancel() { return ++hook_calls == cancel_at; }

// Runs `run` with a hook called at every check of the clock that cancels at
// its k-th call (0: never); returns the calls and whether it was cancelled.
std::pair<int, bool> run_with_hook(const std::function<void()>& run, int k) {
    const kvel_test::connected_hook connected(&count_and_maybe_cancel);
    hook_calls = 0;
    cancel_at = k;
    try {
        run();
    } catch (const mosk::computation_cancelled&) {
        return {hook_calls, true};
    }
    return {hook_calls, false};
}

TEST(SimplicialFiltration, EveryPhaseStopsWhenCancelled) {
    const mosk::simplex_list given = strip(60000, false);
    const mosk::simplex_list completed = strip(60000, true);
    // Vertex numbers of 21 bits (a triangle fills a 64-bit key, ranked
    // within its vertex count), and too large for any key.
    auto shifted = [&](unsigned bits) {
        mosk::simplex_list list = completed;
        for (auto& v : list.vertices) v += std::uint64_t(1) << bits;
        return list;
    };
    const mosk::simplex_list wide = shifted(20);
    const mosk::simplex_list far = shifted(60);
    auto stream_of = [](const mosk::simplex_list& list) {
        stream_type stream;
        mosk::fill_stream(list, inf, stream);
        return stream;
    };
    // A copy of `list` checked (and completed), and a copy of its stream
    // sorted, on each run.
    auto checking = [](const mosk::simplex_list& list, bool complete) -> std::function<void()> {
        return [list, complete] {
            mosk::simplex_list copy = list;
            mosk::check_simplicial_filtration(copy, complete);
        };
    };
    auto sorting = [&](const mosk::simplex_list& list) -> std::function<void()> {
        return [s = stream_of(list)] {
            stream_type copy = s;
            mosk::sort_filtration(copy);
        };
    };
    const stream_type sorted = [&] {
        stream_type s = stream_of(completed);
        mosk::sort_filtration(s);
        return s;
    }();
    const struct phase {
        const char* name;
        std::function<void()> run;
    } phases[] = {
        {"checking a filtration", checking(completed, false)},
        {"checking vertices that fill a key", checking(wide, false)},
        {"checking large vertex numbers", checking(far, false)},
        {"completing many small simplices", checking(given, true)},
        // One simplex given: all the work is in the completion.
        {"completing one large simplex", checking(list_of({run_of(1, 17)}, {1.0}), true)},
        {"filling the stream", [&] { (void)stream_of(completed); }},
        {"sorting by keys", sorting(completed)},
        {"sorting by ranks", sorting(wide)},
        {"sorting by comparisons", sorting(far)},
        {"building the coboundary matrix",
         [&] {
             const mosk::detail::values_by_position<mosk::simplex<unsigned long long>, double> values(sorted, true);
             mosk::detail::coboundary_matrix matrix;
             ASSERT_TRUE(mosk::detail::build_coboundary_matrix(sorted.simplices, values, 2, matrix));
         }},
        {"reducing",
         [&] {
             mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(2);
             (void)algorithm.compute_intervals(sorted);
         }},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.name);
        const auto uncancelled = run_with_hook(p.run, 0);
        EXPECT_FALSE(uncancelled.second);
        // Polled all along, not once at the start.
        EXPECT_GE(uncancelled.first, 2);
        // Every poll can stop it: the first and the last.
        EXPECT_EQ(run_with_hook(p.run, 1), std::make_pair(1, true));
        EXPECT_EQ(run_with_hook(p.run, uncancelled.first), std::make_pair(uncancelled.first, true));
    }
}

TEST(SimplicialFiltration, CompletionsOutOfReachAreRefusedBeforeAnything) {
    // 2^45 - 2 faces: refused with the count, before any poll of the
    // completion.
    {
        mosk::simplex_list list = list_of({run_of(1, 45)}, {1.0});
        const auto polls = run_with_hook(
            [&] {
                try {
                    mosk::check_simplicial_filtration(list, true);
                    ADD_FAILURE() << "not refused";
                } catch (const mosk::memory_limit_exceeded& e) {
                    EXPECT_NE(std::string(e.what()).find("may add up to 35184372088830 faces"), std::string::npos)
                        << e.what();
                    EXPECT_GT(e.needed, e.limit);
                }
            },
            0);
        EXPECT_EQ(polls.first, 0);
        EXPECT_EQ(list.size(), 1u);
    }
    // More faces than any list can hold.
    EXPECT_EQ(check_message(list_of({run_of(0, 70)}, {1.0}), true),
              "the completion would add at least 1.18e+21 faces, more than a filtration can hold");
    // A problem of the list itself is still named first.
    EXPECT_EQ(check_message(list_of({run_of(1, 45), {3, 3}}, {1.0, 2.0}), true),
              "simplex 2 (vertices 3, 3) repeats vertex 3");
    // Under a limit: the simplex of 12 vertices (4094 faces to add) is
    // refused, its faces given in full are not, nor is the completion under
    // a limit it fits.
    std::vector<std::vector<unsigned long long>> lattice;
    std::vector<double> values;
    for (unsigned mask = 1; mask < (1u << 12); ++mask) {
        std::vector<unsigned long long> s;
        for (unsigned v = 0; v < 12; ++v)
            if (mask & (1u << v)) s.push_back(v);
        lattice.push_back(s);
        values.push_back(static_cast<double>(s.size()));
    }
    {
        const kvel_test::limit_guard limit(512 << 10);
        mosk::simplex_list one = list_of({run_of(0, 12)}, {1.0});
        EXPECT_THROW(mosk::check_simplicial_filtration(one, true), mosk::memory_limit_exceeded);
        mosk::simplex_list full = list_of(lattice, values);
        mosk::check_simplicial_filtration(full, true);
        EXPECT_EQ(full.size(), lattice.size());
    }
    {
        const kvel_test::limit_guard limit(8 << 20);
        mosk::simplex_list one = list_of({run_of(0, 12)}, {1.0});
        mosk::check_simplicial_filtration(one, true);
        EXPECT_EQ(one.size(), lattice.size());
    }
}

TEST(Request, FieldMustBeAPrimeTheReductionsTake) {
    const auto space = cloud(41, 5, 2);
    mosk::persistence_request r;
    r.input = mosk::metric_space_input{space.get()};
    mosk::persistence_report report;
    for (unsigned long long p : {0ull, 1ull, 6ull, 65537ull}) {
        r.field = p;
        EXPECT_THROW((void)mosk::compute_persistence(r, report), std::invalid_argument) << p;
    }
    r.field = 3;
    EXPECT_NO_THROW((void)mosk::compute_persistence(r, report));
}

}  // namespace
