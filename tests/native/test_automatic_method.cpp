// The R interface's automatic method, chosen by estimates of the cost of
// the Vietoris-Rips and of the sparse Rips filtrations on the points: which
// method each estimate gives, that the estimates draw nothing and depend on
// no thread count.
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <memory>
#include <random>
#include <string>

namespace {

std::unique_ptr<mosk::euclidean_metric_space<double>> uniform_cloud(unsigned seed, std::size_t n, std::size_t dim) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < dim; ++k) m->rows[i][k] = u(gen);
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 0));
}

TEST(AutomaticMethod, EachEstimateDecides) {
    struct choice_case {
        std::size_t n;
        std::size_t dim;
        unsigned long long max_dimension;
        double cut;
        mosk::filtration_method method;
        const char* reason;
    };
    const double inf = INFINITY;
    const choice_case cases[] = {
        {60, 2, 3, inf, mosk::filtration_method::vietoris_rips, "at most 100 points"},
        {300, 2, 2, inf, mosk::filtration_method::vietoris_rips, "estimated at"},
        // Too slow exact, cheap sparse.
        {5000, 3, 1, inf, mosk::filtration_method::sparse_rips, "would take about"},
        {2000, 3, 1, inf, mosk::filtration_method::sparse_rips, "sparse Rips with eps = 0.5 (within a factor 2)"},
        // A small cut-off makes the large cloud cheap.
        {5000, 3, 1, 0.02, mosk::filtration_method::vietoris_rips, "estimated at"},
        // Time or memory, as the memory limit of the machine has it; the
        // sparse filtration of the plane is small.
        {400, 2, 3, inf, mosk::filtration_method::sparse_rips, "Vietoris-Rips would"},
        // Beyond the budget of both.
        {100000, 3, 1, inf, mosk::filtration_method::lazy_witness, "sparse Rips with eps = 0.5 would take about"},
        {4000, 3, 2, inf, mosk::filtration_method::lazy_witness, "sparse Rips with eps = 0.5 would"},
        // A high dimension: the count of the sample's simplices stops early.
        {2000, 3, 4, inf, mosk::filtration_method::lazy_witness, "sparse Rips with eps = 0.5 would take about"},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " points, dimension " + std::to_string(c.max_dimension));
        const auto space = uniform_cloud(static_cast<unsigned>(c.n), c.n, c.dim);
        mosk::automatic_choice one;
        {
            kvel_test::thread_setting setting(1);
            one = mosk::choose_method_by_cost(*space, c.max_dimension, c.cut);
        }
        EXPECT_EQ(one.plan.method, c.method) << one.reason;
        if (c.method == mosk::filtration_method::sparse_rips) {
            EXPECT_EQ(one.plan.approximation, mosk::automatic_sparse_rips_eps);
            EXPECT_NE(one.reason.find("eps = 0.5"), std::string::npos) << one.reason;
        }
        EXPECT_NE(one.reason.find(c.reason), std::string::npos) << one.reason;
        kvel_test::thread_setting setting(8);
        EXPECT_EQ(mosk::choose_method_by_cost(*space, c.max_dimension, c.cut).reason, one.reason);
    }
}

// The counts of the reasons read in words, the simplices named.
TEST(AutomaticMethod, CountsInWords) {
    struct words_case {
        double count;
        unsigned long long dimension;
        const char* text;
    };
    const words_case cases[] = {
        {0, 1, "about 0 edges"},
        {420.4, 2, "about 420 triangles"},
        {999.4, 1, "about 999 edges"},
        {999.6, 1, "about 1 thousand edges"},
        {2.73e6, 2, "about 2.7 million triangles"},
        {2e6, 2, "about 2 million triangles"},
        {9.96e6, 3, "about 10 million tetrahedra"},
        {31400, 4, "about 31 thousand simplices of dimension 4"},
        {5.5e9, 2, "about 5.5 billion triangles"},
        {7e17, 2, "about 700000 trillion triangles"},
        {-1, 0, "about 0 vertices"},
    };
    for (const words_case& c : cases) EXPECT_EQ(mosk::detail::simplex_count_in_words(c.count, c.dimension), c.text);
    // The reasons use them, with the cut-off named.
    const auto space = uniform_cloud(300, 300, 2);
    const std::string reason = mosk::choose_method_by_cost(*space, 1, INFINITY).reason;
    EXPECT_NE(reason.find(" triangles under the cut-off "), std::string::npos) << reason;
    EXPECT_EQ(reason.find("simplices of dimension"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("e+"), std::string::npos) << reason;
}

TEST(AutomaticMethod, TheMemoryLimitDecides) {
    // Exact Rips is quick on these points but large; the sparse filtration
    // fits a few megabytes.
    struct limit_case {
        std::uint64_t limit;
        mosk::filtration_method method;
        const char* reason;
    };
    const limit_case cases[] = {
        {std::uint64_t(16) << 20, mosk::filtration_method::sparse_rips, "sparse Rips with eps = 0.5 (within"},
        {std::uint64_t(1) << 20, mosk::filtration_method::lazy_witness, "sparse Rips with eps = 0.5 would need"},
    };
    const auto space = uniform_cloud(3, 300, 2);
    const std::uint64_t previous = mosk::memory_limit_setting();
    for (const limit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " bytes");
        mosk::set_memory_limit(c.limit);
        const mosk::automatic_choice chosen = mosk::choose_method_by_cost(*space, 2, INFINITY);
        mosk::set_memory_limit(previous);
        EXPECT_EQ(chosen.plan.method, c.method) << chosen.reason;
        EXPECT_NE(chosen.reason.find("Vietoris-Rips would need about"), std::string::npos) << chosen.reason;
        EXPECT_NE(chosen.reason.find(c.reason), std::string::npos) << chosen.reason;
    }
}

// Given distances: the sparse filtration as for the points, but not with an
// infinite distance, which its greedy permutation cannot take.
TEST(AutomaticMethod, SparseRipsNeedsFiniteDistances) {
    const std::size_t n = 2000;
    const auto points = uniform_cloud(static_cast<unsigned>(n), n, 3);
    for (const bool infinite : {false, true}) {
        SCOPED_TRACE(infinite ? "an infinite distance" : "finite distances");
        auto* d = new mosk::basic_matrix<double>(n, n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                d->rows[i][j] = i < j ? points->distance(i, j) : i > j ? points->distance(j, i) : 0.0;
        if (infinite) d->rows[1][1998] = d->rows[1998][1] = INFINITY;
        const mosk::explicit_metric_space<double> space(d);
        const mosk::automatic_choice chosen = mosk::choose_method_by_cost(space, 1, INFINITY);
        EXPECT_EQ(chosen.plan.method,
                  infinite ? mosk::filtration_method::lazy_witness : mosk::filtration_method::sparse_rips)
            << chosen.reason;
        if (infinite) EXPECT_NE(chosen.reason.find("eps = 0.5 needs finite distances"), std::string::npos);
        if (!infinite) EXPECT_EQ(chosen.reason, mosk::choose_method_by_cost(*points, 1, INFINITY).reason);
    }
}

// The estimate of the sparse filtration against its edges on whole clouds:
// within a small factor either way, and the count of cliques of the sample
// against a literal count.
TEST(AutomaticMethod, TheSparseEstimateFollowsTheFiltration) {
    struct size_case {
        std::size_t n;
        std::size_t dim;
    };
    const size_case cases[] = {{300, 2}, {3000, 2}, {3000, 3}, {6000, 3}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " points in dimension " + std::to_string(c.dim));
        const auto space = uniform_cloud(static_cast<unsigned>(c.n + c.dim), c.n, c.dim);
        const mosk::sparse_rips_cost_estimate e =
            mosk::estimate_sparse_rips_cost(*space, 1, mosk::automatic_sparse_rips_eps);
        const double edges = static_cast<double>(
            mosk::sparse_rips_filtration(*space, mosk::automatic_sparse_rips_eps, INFINITY).edges.size());
        EXPECT_GT(e.edges, edges / 2);
        EXPECT_LT(e.edges, edges * 2);
    }
    // Triangles and tetrahedra of a small graph, against every set of vertices.
    const auto space = uniform_cloud(5, 40, 2);
    const mosk::edge_filtration f = mosk::sparse_rips_filtration(*space, 0.3, INFINITY);
    std::vector<std::vector<bool>> joined(40, std::vector<bool>(40, false));
    for (const mosk::graph_edge& e : f.edges) joined[e.lo][e.hi] = joined[e.hi][e.lo] = true;
    double triangles = 0, tetrahedra = 0;
    for (int a = 0; a < 40; ++a)
        for (int b = a + 1; b < 40; ++b)
            for (int c = b + 1; c < 40; ++c) {
                if (!(joined[a][b] && joined[a][c] && joined[b][c])) continue;
                ++triangles;
                for (int d = c + 1; d < 40; ++d) tetrahedra += joined[a][d] && joined[b][d] && joined[c][d];
            }
    EXPECT_EQ(mosk::detail::count_cliques(40, f.edges, 3), triangles);
    EXPECT_EQ(mosk::detail::count_cliques(40, f.edges, 4), tetrahedra);
    EXPECT_EQ(mosk::detail::count_cliques(40, f.edges, 2), static_cast<double>(f.edges.size()));
    // Counted up to a limit, some number past it.
    ASSERT_GT(triangles, 5);
    EXPECT_GT(mosk::detail::count_cliques(40, f.edges, 3, 5), 5);
    EXPECT_LE(mosk::detail::count_cliques(40, f.edges, 3, 5), triangles);
}

}  // namespace
