// The edge collapse: its kept edges and values against a literal
// implementation of the domination rule on small graphs, and the barcode of
// the collapsed filtration, as a multiset, against the uncollapsed one in
// dimensions 1 to 3 on clouds, integer grids with ties, coincident points
// and distance matrices with Inf, with and without cut-offs, for any thread
// count; then the pipeline's seam (Rips and sparse Rips).
#include <mosk/persistence/flag_engine/edge_collapse.hpp>
#include <mosk/persistence/flag_filtration.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using barcode = mosk::barcode_collection<double>;
using mosk::flag_engine::weighted_edge;
const double inf = std::numeric_limits<double>::infinity();

bool before(const weighted_edge& a, const weighted_edge& b) {
    return std::make_tuple(a.weight, a.lo, a.hi) < std::make_tuple(b.weight, b.lo, b.hi);
}

// The rule read literally: edges in filtration order, taken from the last;
// edge p moves to the first step s >= p at which, in the complex of the
// edges before p, p itself and the later edges whose new step is at most s,
// no vertex w is a common neighbour of its ends with every other common
// neighbour adjacent to w; it is left out when there is no such step.
std::vector<weighted_edge> literal_collapse(unsigned n, std::vector<weighted_edge> edges) {
    std::sort(edges.begin(), edges.end(), before);
    const long m = static_cast<long>(edges.size());
    const long gone = -1;
    std::vector<long> step(edges.size());
    for (long p = 0; p < m; ++p) step[p] = p;
    for (long p = m - 1; p >= 0; --p) {
        long found = gone;
        for (long s = p; s < m && found == gone; ++s) {
            std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
            for (long q = 0; q < m; ++q)
                if (q <= p || (step[q] != gone && step[q] <= s)) adj[edges[q].lo][edges[q].hi] = adj[edges[q].hi][edges[q].lo] = 1;
            const unsigned u = edges[p].lo, v = edges[p].hi;
            bool dominated = false;
            for (unsigned w = 0; w < n && !dominated; ++w) {
                if (w == u || w == v || !adj[u][w] || !adj[v][w]) continue;
                bool all = true;
                for (unsigned x = 0; x < n && all; ++x)
                    if (x != u && x != v && x != w && adj[u][x] && adj[v][x] && !adj[w][x]) all = false;
                dominated = all;
            }
            if (!dominated) found = s;
        }
        step[p] = found;
    }
    std::vector<weighted_edge> kept;
    for (long p = 0; p < m; ++p)
        if (step[p] != gone) kept.push_back(weighted_edge{edges[p].lo, edges[p].hi, edges[step[p]].weight});
    std::sort(kept.begin(), kept.end(), before);
    return kept;
}

// The library's collapse; a nonzero `batch` runs it on the team of the
// current thread count in batches of that many edges.
std::vector<weighted_edge> fast_collapse(unsigned n, const std::vector<weighted_edge>& given,
                                         std::size_t kept_limit = SIZE_MAX, std::size_t batch = 0) {
    mosk::memory_account account;
    mosk::cancellation_poller poller;
    mosk::accounted_vector<weighted_edge> edges(account, "test");
    for (const weighted_edge& e : given) edges.push_back(e);
    mosk::flag_engine::collapse_edges(n, edges, account, poller, kept_limit, batch);
    return std::vector<weighted_edge>(edges.items().begin(), edges.items().end());
}

void expect_same_edges(const std::vector<weighted_edge>& a, const std::vector<weighted_edge>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].lo, b[i].lo);
        EXPECT_EQ(a[i].hi, b[i].hi);
        EXPECT_EQ(a[i].weight, b[i].weight);
    }
}

// Random graphs on n vertices, each pair an edge with probability `density`,
// weights from `levels` integer levels (ties), Inf for the top level when
// `with_inf`.
std::vector<weighted_edge> random_graph(std::mt19937_64& gen, unsigned n, double density, int levels, bool with_inf) {
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<int> level(0, levels - 1);
    std::vector<weighted_edge> edges;
    for (unsigned lo = 0; lo < n; ++lo)
        for (unsigned hi = lo + 1; hi < n; ++hi) {
            if (coin(gen) > density) continue;
            const int l = level(gen);
            edges.push_back(weighted_edge{lo, hi, with_inf && l == levels - 1 ? inf : static_cast<double>(l)});
        }
    return edges;
}

TEST(EdgeCollapse, KeepsWhatTheLiteralRuleKeeps) {
    struct graph_case {
        unsigned n;
        double density;
        int levels;
        bool with_inf;
    };
    const graph_case cases[] = {{6, 1.0, 3, false}, {9, 1.0, 4, false}, {10, 0.7, 5, true},
                                {12, 0.5, 100, false}, {13, 0.9, 2, true}, {14, 1.0, 1000, false},
                                // below a quarter of the pairs: neighbour lists
                                {16, 0.2, 4, false}, {20, 0.15, 50, true}};
    for (const graph_case& c : cases)
        for (unsigned seed = 0; seed < 6; ++seed) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " density " + std::to_string(c.density) + " seed " +
                         std::to_string(seed));
            std::mt19937_64 gen(seed * 31 + c.n);
            const std::vector<weighted_edge> edges = random_graph(gen, c.n, c.density, c.levels, c.with_inf);
            expect_same_edges(literal_collapse(c.n, edges), fast_collapse(c.n, edges));
        }
}

// On a team the edges go in batches, each edge's first test made from the
// bit rows of the edges before the batch's end: the kept edges and values
// are those of one thread, for batches of one edge, of a few and of more
// than the graph has, with and without a stop, on dense graphs (the
// triangle of edge numbers) and sparse ones (neighbour lists), with ties
// and Inf.
TEST(EdgeCollapse, AnyTeamAndBatchKeepsTheEdgesOfOneThread) {
    struct graph_case {
        unsigned n;
        double density;
        int levels;
        bool with_inf;
    };
    const graph_case cases[] = {{14, 1.0, 3, false}, {40, 0.8, 6, true}, {90, 0.6, 1000, false},
                                {120, 1.0, 12, false}, {150, 0.15, 20, true}};
    for (const graph_case& c : cases)
        for (std::size_t kept_limit : {SIZE_MAX, std::size_t(7)}) {
            std::mt19937_64 gen(c.n * 7 + c.levels);
            const std::vector<weighted_edge> edges = random_graph(gen, c.n, c.density, c.levels, c.with_inf);
            std::vector<weighted_edge> one;
            {
                kvel_test::thread_setting setting(1);
                one = fast_collapse(c.n, edges, kept_limit);
            }
            for (unsigned threads : {2u, 5u})
                for (std::size_t batch : {std::size_t(1), std::size_t(3), std::size_t(64), std::size_t(1) << 20}) {
                    SCOPED_TRACE("n " + std::to_string(c.n) + " density " + std::to_string(c.density) + " threads " +
                                 std::to_string(threads) + " batch " + std::to_string(batch) + " limit " +
                                 std::to_string(kept_limit));
                    kvel_test::thread_setting setting(threads);
                    expect_same_edges(fast_collapse(c.n, edges, kept_limit, batch), one);
                }
        }
}

// Small fixtures: a triangle's last edge is dominated by the third vertex to
// the end and goes; a four-cycle keeps its edges; with one diagonal the
// cycle dies when it enters, so it stays; with both, the later one goes.
TEST(EdgeCollapse, SmallFixtures) {
    const std::vector<weighted_edge> triangle = {{0, 1, 1}, {1, 2, 2}, {0, 2, 3}};
    const std::vector<weighted_edge> two = fast_collapse(3, triangle);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].weight, 1);
    EXPECT_EQ(two[1].weight, 2);
    const std::vector<weighted_edge> square = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 1}};
    EXPECT_EQ(fast_collapse(4, square).size(), 4u);
    std::vector<weighted_edge> filled = square;
    filled.push_back({0, 2, 2});
    EXPECT_EQ(fast_collapse(4, filled).size(), 5u);
    filled.push_back({1, 3, 2});
    EXPECT_EQ(fast_collapse(4, filled).size(), 5u);
}

// A hook that stops the computation ends the collapse with
// computation_cancelled; a memory limit below its buffers ends it with
// memory_limit_exceeded, everything charged given back.
TEST(EdgeCollapse, StopsWhenCancelledOrOutOfMemory) {
    std::mt19937_64 gen(3);
    const std::vector<weighted_edge> edges = random_graph(gen, 600, 1.0, 1000, false);
    {
        kvel_test::connected_hook hook([]() { return true; });
        EXPECT_THROW(fast_collapse(600, edges), mosk::computation_cancelled);
    }
    {
        kvel_test::limit_guard limit(static_cast<std::uint64_t>(edges.size()) * sizeof(weighted_edge) + 1000);
        mosk::memory_account small;
        mosk::cancellation_poller poller;
        mosk::accounted_vector<weighted_edge> list(small, "test");
        list.reserve(edges.size());
        for (const weighted_edge& e : edges) list.push_back(e);
        EXPECT_THROW(mosk::flag_engine::collapse_edges(600, list, small, poller, SIZE_MAX), mosk::memory_limit_exceeded);
        list.clear_and_release();
        EXPECT_EQ(small.held(), 0u);
    }
}

// The engine's barcode of the Rips skeleton of `space` up to `cut`, collapsed
// (stopping once `kept_limit` edges are kept) or not, its intervals in order
// of birth and death.
barcode skeleton_barcode(const mosk::finite_metric_space<double>& space, unsigned long long dim, double cut,
                         bool collapse, std::size_t kept_limit = SIZE_MAX) {
    mosk::memory_account account;
    mosk::cancellation_poller poller;
    mosk::flag_engine::flag_skeleton skeleton = mosk::flag_engine::rips_skeleton(space, cut, account, poller);
    EXPECT_TRUE(skeleton.plain);
    if (collapse) {
        mosk::accounted_vector<weighted_edge> edges(account, "test");
        mosk::flag_engine::skeleton_edge_list(skeleton, edges, poller);
        const std::size_t before_count = edges.size();
        mosk::flag_engine::collapse_edges(skeleton.size(), edges, account, poller, kept_limit);
        EXPECT_LE(edges.size(), before_count);
        mosk::flag_engine::flag_skeleton collapsed;
        collapsed.edges = edges.size();
        mosk::flag_engine::fill_skeleton(collapsed, skeleton.size(), edges.items(), account);
        skeleton = std::move(collapsed);
    }
    barcode b = mosk::flag_engine_barcode(skeleton, dim, account);
    b.sort_by_endpoints();
    return b;
}

void expect_same_multiset(const mosk::finite_metric_space<double>& space, double cut) {
    for (unsigned long long dim : {1ull, 2ull}) {
        barcode whole;
        {
            kvel_test::thread_setting one(1);
            whole = skeleton_barcode(space, dim, cut, false);
        }
        for (unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE("dimension " + std::to_string(dim) + " threads " + std::to_string(threads) + " cut " +
                         std::to_string(cut));
            kvel_test::thread_setting setting(threads);
            EXPECT_TRUE(kvel_test::same_bits(skeleton_barcode(space, dim, cut, true), whole));
        }
        // A collapse that stops part way leaves a filtration of the same
        // persistence too.
        for (std::size_t kept_limit : {std::size_t(0), std::size_t(3), std::size_t(40)}) {
            SCOPED_TRACE("dimension " + std::to_string(dim) + " stopped after " + std::to_string(kept_limit) +
                         " kept edges, cut " + std::to_string(cut));
            EXPECT_TRUE(kvel_test::same_bits(skeleton_barcode(space, dim, cut, true, kept_limit), whole));
        }
    }
}

// Dimension 3 on clouds in R^4, and on an integer grid with ties.
TEST(EdgeCollapse, SameBarcodeInDimension3) {
    for (int grid : {0, 3}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        std::mt19937_64 gen(21 + grid);
        std::uniform_real_distribution<double> uniform(0, 1);
        const std::size_t n = 36;
        auto* m = new mosk::basic_matrix<double>(n, 4);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < 4; ++j) m->rows[i][j] = grid > 0 ? std::floor(uniform(gen) * grid) : uniform(gen);
        mosk::euclidean_metric_space<double> space(m, 1, 0);
        const barcode whole = skeleton_barcode(space, 3, inf, false);
        EXPECT_TRUE(kvel_test::same_bits(skeleton_barcode(space, 3, inf, true), whole));
    }
}

struct cloud {
    const char* name;
    unsigned seed;
    std::size_t n;
    std::size_t coordinates;
    int distance_code;
    int grid;  // > 0: integer coordinates below grid (ties, coincident points)
};

const cloud clouds[] = {
    {"plane", 1, 90, 2, 1, 0},          {"space", 2, 60, 3, 1, 0},
    {"maximum_grid_ties", 6, 70, 3, 2, 4}, {"manhattan_grid_ties", 7, 80, 2, 3, 6},
    {"coincident_points", 11, 50, 2, 1, 2}, {"euclidean_grid", 13, 64, 2, 1, 8},
};

class EdgeCollapseClouds : public ::testing::TestWithParam<cloud> {};

TEST_P(EdgeCollapseClouds, SameBarcodeAsAMultiset) {
    const cloud& c = GetParam();
    std::mt19937_64 gen(c.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    auto* m = new mosk::basic_matrix<double>(c.n, c.coordinates);
    for (std::size_t i = 0; i < c.n; ++i)
        for (std::size_t j = 0; j < c.coordinates; ++j) {
            const double x = uniform(gen);
            m->rows[i][j] = c.grid > 0 ? std::floor((x + 1) / 2 * c.grid) : x;
        }
    mosk::euclidean_metric_space<double> space(m, c.distance_code, 0);
    expect_same_multiset(space, inf);
    // Cut-offs at the median distance and at the fifth quantile (fewer
    // than a quarter of the pairs, found in the neighbour lists).
    std::vector<double> d;
    for (std::size_t i = 0; i < c.n; ++i)
        for (std::size_t j = i + 1; j < c.n; ++j) d.push_back(space.distance(i, j));
    std::sort(d.begin(), d.end());
    expect_same_multiset(space, d[d.size() / 2]);
    expect_same_multiset(space, d[d.size() / 5]);
}

INSTANTIATE_TEST_SUITE_P(Clouds, EdgeCollapseClouds, ::testing::ValuesIn(clouds),
                         [](const ::testing::TestParamInfo<cloud>& info) { return std::string(info.param.name); });

// Distance matrices on a few levels with Inf: components that never merge
// keep their infinite bars, and classes born before an Inf stay.
TEST(EdgeCollapse, DistanceMatricesWithInfinities) {
    for (unsigned seed = 50; seed < 54; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 gen(seed);
        std::uniform_int_distribution<int> level(1, 8);
        const std::size_t n = 36;
        std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) {
                const int l = level(gen);
                d[i][j] = d[j][i] = l == 8 ? inf : l / 2.0;
            }
        // Seeds 52, 53: two blocks joined only at Inf.
        if (seed >= 52)
            for (std::size_t i = 0; i < n / 2; ++i)
                for (std::size_t j = n / 2; j < n; ++j) d[i][j] = d[j][i] = inf;
        const auto space = kvel_test::matrix_space(d);
        expect_same_multiset(*space, inf);
        expect_same_multiset(*space, 2.5);
    }
}

// The pipeline's seam: the R interface's request (collapse, rows in order
// of birth and death) against the uncollapsed rows put in the same order,
// where the rule fires, for the Rips filtration with and without a cut-off
// and for the sparse Rips filtration.
TEST(EdgeCollapse, ThePipelineCollapsesWhereItPays) {
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> uniform(0, 1);
    const std::size_t n = 160;
    auto* m = new mosk::basic_matrix<double>(n, 3);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < 3; ++j) m->rows[i][j] = uniform(gen);
    mosk::euclidean_metric_space<double> space(m, 1, 0);
    {
        mosk::memory_account account;
        EXPECT_TRUE(mosk::flag_engine::edge_collapse_pays(n, n * (n - 1) / 2, 2, account));
        EXPECT_FALSE(mosk::flag_engine::edge_collapse_pays(n, n * (n - 1) / 2, 1, account));
        EXPECT_FALSE(mosk::flag_engine::edge_collapse_pays(n, n * (n - 1) / 2, 0, account));
        // A sparse skeleton: fewer than one pair in 128 an edge.
        EXPECT_FALSE(mosk::flag_engine::edge_collapse_pays(20000, 20000 * 60, 2, account));
    }
    for (const mosk::method_plan& plan : {mosk::method_plan::rips(), mosk::method_plan::sparse_rips(0.3)})
        for (double cut : {inf, 0.6}) {
            SCOPED_TRACE(std::string(mosk::method_name(plan.method)) + " cut " + std::to_string(cut));
            mosk::persistence_request r;
            r.input = mosk::metric_space_input{&space};
            r.plan = plan;
            r.max_dimension = 2;
            r.cut_off = cut;
            r.order_by_endpoints = true;
            mosk::persistence_report report;
            const barcode plain = std::move(mosk::to_barcode_collection(mosk::compute_persistence(r, report)));
            r.collapse_edges = true;
            for (unsigned threads : {1u, 4u}) {
                kvel_test::thread_setting setting(threads);
                EXPECT_TRUE(kvel_test::same_bits(mosk::to_barcode_collection(mosk::compute_persistence(r, report)), plain));
            }
        }
    // The source says whether it collapsed.
    mosk::collapsed_filtration_source source(
        std::unique_ptr<mosk::flag_filtration_source>(new mosk::enclosed_rips_filtration_source(space, inf, 3)), 2);
    barcode b = mosk::flag_filtration_barcode(source, 2, nullptr).barcode;
    EXPECT_TRUE(source.collapsed());
    b.sort_by_endpoints();
    barcode oracle = mosk::vr_persistent_homology(space, 2, inf);
    oracle.sort_by_endpoints();
    EXPECT_TRUE(kvel_test::same_bits(b, oracle));
}

}  // namespace
