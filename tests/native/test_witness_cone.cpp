// The lazy witness filtration with the edges above its cone value left out:
// the same rows, bit for bit, as with every edge, on clouds, ties, cut-offs
// and inputs that are not plain (where nothing is left out), for any thread
// count; and fewer edges where the cone value is below the largest value.
#include <mosk/persistence/flag_filtration.hpp>
#include <mosk/metric/landmark_selection.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ull = unsigned long long;
const double inf = std::numeric_limits<double>::infinity();

struct run {
    mosk::barcode_collection<double> barcode;
    std::uint64_t edges;
};

run witness_rows(const mosk::finite_metric_space<double>& space, const std::vector<ull>& landmarks, ull dim,
                 double cut, bool cone) {
    mosk::witness_filtration_source source(space, cut, mosk::detail::expansion_dimension(dim), landmarks,
                                           mosk::pipeline_witness_nu, cone);
    mosk::flag_pipeline_figures figures;
    run r{mosk::flag_filtration_barcode(source, dim, nullptr, &figures).barcode, 0};
    r.edges = figures.edges;
    return r;
}

std::unique_ptr<mosk::euclidean_metric_space<double>> cloud(unsigned seed, std::size_t n, std::size_t dim, int grid,
                                                            int code = 1) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < dim; ++k) m->rows[i][k] = grid > 0 ? std::floor(u(gen) * grid) : u(gen);
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, code, 0));
}

void expect_same(const mosk::finite_metric_space<double>& space, ull landmarks, ull dim, double cut,
                 bool expect_fewer) {
    std::srand(3);
    const std::vector<ull> list = mosk::select_landmarks(space, landmarks, 1000);
    run whole;
    {
        kvel_test::thread_setting one(1);
        whole = witness_rows(space, list, dim, cut, false);
    }
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " cut " + std::to_string(cut));
        kvel_test::thread_setting setting(threads);
        const run pruned = witness_rows(space, list, dim, cut, true);
        EXPECT_TRUE(kvel_test::same_bits(pruned.barcode, whole.barcode));
        if (expect_fewer) {
            EXPECT_LT(pruned.edges, whole.edges);
        }
        // The entry point's pipeline.
        EXPECT_TRUE(kvel_test::same_bits(mosk::lw_persistent_homology(space, dim, cut, list), whole.barcode));
    }
}

TEST(WitnessCone, SameRowsAsWithEveryEdge) {
    struct witness_case {
        unsigned seed;
        std::size_t n;
        std::size_t coordinates;
        int grid;
        int code;
        ull landmarks;
        ull dim;
        bool fewer;
    };
    const witness_case cases[] = {
        {1, 3000, 3, 0, 1, 60, 1, true},  {2, 2000, 2, 0, 1, 40, 2, true}, {3, 1500, 3, 0, 2, 50, 2, true},
        {4, 2000, 2, 12, 1, 40, 2, false}, {5, 1000, 2, 5, 3, 30, 2, false}, {6, 800, 4, 0, 1, 3, 1, false},
        {7, 500, 2, 0, 1, 120, 1, true},
        // Enough witnesses that the bound comes from a sample of them.
        {8, 70000, 3, 0, 1, 40, 1, true},  {9, 140000, 2, 0, 1, 24, 1, true},
    };
    for (const witness_case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const auto space = cloud(c.seed, c.n, c.coordinates, c.grid, c.code);
        expect_same(*space, c.landmarks, c.dim, inf, c.fewer);
        expect_same(*space, c.landmarks, c.dim, 0.3 * c.coordinates * (c.grid > 0 ? c.grid : 1), false);
        expect_same(*space, c.landmarks, c.dim, 0.05, false);
    }
}

// A circle: its loop lives until the landmarks' triangles close the disc,
// late in the filtration, so that an edge wrongly left out shows.
TEST(WitnessCone, LateDeathsOnACircle) {
    for (unsigned seed : {11u, 12u}) {
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> angle(0, 2 * M_PI), noise(-0.05, 0.05);
        const std::size_t n = 2000;
        auto* m = new mosk::basic_matrix<double>(n, 2);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = angle(gen);
            m->rows[i][0] = std::cos(t) + noise(gen);
            m->rows[i][1] = std::sin(t) + noise(gen);
        }
        mosk::euclidean_metric_space<double> space(m, 1, 0);
        for (ull landmarks : {8ull, 20ull, 60ull}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(landmarks) + " landmarks");
            expect_same(space, landmarks, 2, inf, false);
        }
    }
}

// The graph itself: the pruned edges are exactly the edges of the whole
// graph up to the largest pruned value, with the same bits, and one
// landmark is joined to every other (the cone).
TEST(WitnessCone, TheEdgesUpToTheConeValue) {
    for (unsigned seed : {21u, 22u, 23u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto space = cloud(seed, 4000, 3, 0);
        std::srand(seed);
        const std::vector<ull> list = mosk::select_landmarks(*space, 80, 1000);
        for (unsigned threads : {1u, 4u}) {
            kvel_test::thread_setting setting(threads);
            mosk::lazy_witness_complex<double> whole(*space, inf, 2, &list, mosk::pipeline_witness_nu);
            mosk::lazy_witness_complex<double> pruned(*space, inf, 2, &list, mosk::pipeline_witness_nu);
            pruned.cut_at_cone = true;
            std::unique_ptr<mosk::lazy_witness_complex<double>::graph_type> a(whole.create_1_skeleton());
            std::unique_ptr<mosk::lazy_witness_complex<double>::graph_type> b(pruned.create_1_skeleton());
            double top = 0;
            std::vector<std::size_t> degree(list.size(), 0);
            for (const auto& row : kvel_test::graph_contents(*b))
                for (const auto& e : row.second) {
                    top = std::max(top, e.second);
                    ++degree[row.first];
                    ++degree[e.first];
                }
            EXPECT_NE(std::find(degree.begin(), degree.end(), list.size() - 1), degree.end());
            kvel_test::edge_list kept;
            for (const auto& row : kvel_test::graph_contents(*a)) {
                std::vector<std::pair<ull, double>> low;
                for (const auto& e : row.second)
                    if (e.second <= top) low.push_back(e);
                if (!low.empty()) kept.push_back({row.first, low});
            }
            const kvel_test::edge_list got = kvel_test::graph_contents(*b);
            ASSERT_EQ(got.size(), kept.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, kept[i].first);
                ASSERT_EQ(got[i].second.size(), kept[i].second.size());
                for (std::size_t j = 0; j < got[i].second.size(); ++j) {
                    EXPECT_EQ(got[i].second[j].first, kept[i].second[j].first);
                    EXPECT_TRUE(std::memcmp(&got[i].second[j].second, &kept[i].second[j].second, sizeof(double)) == 0);
                }
            }
        }
    }
}

// Among enough witnesses that the bound comes from a sample, one point with a
// coordinate that is not finite, sampled or not: every edge as before.
TEST(WitnessCone, OnePointNotPlainAmongMany) {
    for (const double odd : {std::nan(""), inf}) {
        for (const std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(50001)}) {
            SCOPED_TRACE("point " + std::to_string(at) + " at " + std::to_string(odd));
            auto space = cloud(31, 70000, 2, 0);
            space->points->rows[at][1] = odd;
            expect_same(*space, 16, 1, inf, false);
        }
    }
}

// Not plain (an Inf distance, NaN): every edge is computed as before.
TEST(WitnessCone, InputsThatAreNotPlain) {
    std::mt19937_64 gen(9);
    std::uniform_int_distribution<int> level(1, 8);
    const std::size_t n = 60;
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const int l = level(gen);
            d[i][j] = d[j][i] = l == 8 ? inf : l == 7 && j % 2 ? std::nan("") : l / 4.0;
        }
    expect_same(*kvel_test::matrix_space(d), 12, 2, inf, false);
}

}  // namespace
