// The Rips engine's work cut at the enclosing radius: the same rows, bit for
// bit, as without the cut and as the explicit pipeline, on clouds, ties at
// the radius and distance matrices with Inf, for any thread count.
#include <mosk/persistence/flag_engine/enclosing_radius.hpp>
#include <mosk/persistence/flag_filtration.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using barcode = mosk::barcode_collection<double>;
const double inf = std::numeric_limits<double>::infinity();
using kvel_test::same_bits;

// The barcode through `source`, and what the engine held.
barcode through(mosk::flag_filtration_source& source, unsigned long long dim, mosk::flag_pipeline_figures& figures) {
    return mosk::flag_filtration_barcode(source, dim, nullptr, &figures).barcode;
}

barcode explicit_rips(const mosk::finite_metric_space<double>& space, unsigned long long dim, double cut) {
    mosk::vietoris_rips_complex<double> complex(space, cut, mosk::detail::expansion_dimension(dim));
    return mosk::detail::flag_persistence(complex, dim);
}

// The literal enclosing radius: the least over points of the largest
// distance (a NaN one counting as infinite).
double literal_radius(const mosk::finite_metric_space<double>& space) {
    double best = inf;
    for (unsigned long long p = 0; p < space.size(); ++p) {
        double top = 0;
        for (unsigned long long q = 0; q < space.size(); ++q) {
            if (p == q) continue;
            const double x = p < q ? space.distance(p, q) : space.distance(q, p);
            top = std::max(top, x == x ? x : inf);
        }
        best = std::min(best, top);
    }
    return best;
}

// Checks, on 1, 3 and 8 threads, that the cut source gives the rows of the
// uncut one and of the explicit pipeline, and cuts at the literal radius.
void expect_same_rows(const mosk::finite_metric_space<double>& space, unsigned long long dim, double cut,
                      bool expect_trimmed) {
    barcode oracle;
    {
        kvel_test::thread_setting one(1);
        oracle = explicit_rips(space, dim, cut);
    }
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " cut " + std::to_string(cut));
        kvel_test::thread_setting setting(threads);
        const unsigned long long expansion = mosk::detail::expansion_dimension(dim);
        mosk::rips_filtration_source whole(space, cut, expansion);
        mosk::enclosed_rips_filtration_source enclosed(space, cut, expansion);
        mosk::flag_pipeline_figures all, trimmed;
        const barcode a = through(whole, dim, all);
        const barcode b = through(enclosed, dim, trimmed);
        EXPECT_TRUE(same_bits(b, a));
        EXPECT_TRUE(same_bits(b, oracle));
        if (expect_trimmed) {
            EXPECT_EQ(enclosed.radius(), literal_radius(space));
            EXPECT_LT(trimmed.edges, all.edges);
        }
        // The pipeline of the entry points.
        EXPECT_TRUE(same_bits(mosk::vr_persistent_homology(space, dim, cut), oracle));
    }
}

struct cloud {
    const char* name;
    unsigned seed;
    std::size_t n;
    std::size_t coordinates;
    int distance_code;
    unsigned long long dim;
    int grid;  // > 0: integer coordinates below grid (ties, coincident points)
};

const cloud clouds[] = {
    {"euclidean_dim1", 1, 120, 2, 1, 1, 0},
    {"euclidean_dim2", 2, 60, 3, 1, 2, 0},
    {"euclidean_dim3", 3, 30, 4, 1, 3, 0},
    {"maximum_grid_ties", 6, 80, 3, 2, 2, 4},
    {"manhattan_grid_ties", 7, 90, 2, 3, 2, 5},
    {"coincident_points", 11, 50, 2, 1, 2, 2},
    {"binary_heavy_ties", 9, 40, 6, 5, 2, 2},
    {"dimension0", 12, 100, 3, 1, 0, 0},
};

class EnclosingRadiusClouds : public ::testing::TestWithParam<cloud> {};

TEST_P(EnclosingRadiusClouds, SameRowsWithAndWithoutTheCut) {
    const cloud& c = GetParam();
    std::mt19937_64 gen(c.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<std::vector<double>> rows(c.n, std::vector<double>(c.coordinates));
    for (auto& row : rows)
        for (double& x : row) x = c.grid > 0 ? std::floor((uniform(gen) + 1) / 2 * c.grid) : uniform(gen);
    auto* m = new mosk::basic_matrix<double>(rows.size(), c.coordinates);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < c.coordinates; ++j) m->rows[i][j] = rows[i][j];
    mosk::euclidean_metric_space<double> space(m, c.distance_code, 0);
    const double radius = literal_radius(space);
    // No cut-off, and a cut-off above the radius (still a dense skeleton).
    expect_same_rows(space, c.dim, inf, c.grid == 0);
    expect_same_rows(space, c.dim, radius * 1.5, false);
}

INSTANTIATE_TEST_SUITE_P(Clouds, EnclosingRadiusClouds, ::testing::ValuesIn(clouds),
                         [](const ::testing::TestParamInfo<cloud>& info) { return std::string(info.param.name); });

// Ties at exactly the radius: the square with its diagonals (radius 2, the
// loop dies at 2), a regular polygon's chords, and a distance matrix on
// three levels where most pairs are at the radius.
TEST(EnclosingRadius, TiesAtTheRadius) {
    const auto square = kvel_test::matrix_space({{0, 1, 2, 1}, {1, 0, 1, 2}, {2, 1, 0, 1}, {1, 2, 1, 0}});
    expect_same_rows(*square, 2, inf, false);
    EXPECT_EQ(literal_radius(*square), 2.0);
    const std::vector<std::vector<double>> expected = {{1, 1, 2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, inf}};
    EXPECT_EQ(kvel_test::rows_of(mosk::vr_persistent_homology(*square, 2, inf)), expected);

    // The 12-gon with chord lengths rounded to four levels: every point's
    // largest distance is the radius.
    const std::size_t k = 12;
    std::vector<std::vector<double>> polygon(k, std::vector<double>(k, 0));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t diff = i > j ? i - j : j - i;
            const std::size_t step = std::min(diff, k - diff);
            polygon[i][j] = i == j ? 0 : std::ceil(step / 2.0);
        }
    expect_same_rows(*kvel_test::matrix_space(polygon), 2, inf, false);

    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> level(1, 3);
    const std::size_t n = 40;
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) d[i][j] = d[j][i] = level(gen);
    d[7].assign(n, 2);  // one point at 2 from all: the radius is 2, tied across the matrix
    for (std::size_t i = 0; i < n; ++i) d[i][7] = 2;
    d[7][7] = 0;
    expect_same_rows(*kvel_test::matrix_space(d), 2, inf, true);
}

// Distance matrices with Inf (and NaN, never an edge): a point with every
// distance finite gives a finite radius; with an Inf in every row nothing is
// cut, and the classes that never die stay.
TEST(EnclosingRadius, DistanceMatricesWithInfinities) {
    for (unsigned seed = 40; seed < 44; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 gen(seed);
        std::uniform_int_distribution<int> level(0, 7);
        const std::size_t n = 35;
        std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                if (i != j) {
                    const int l = level(gen);
                    d[i][j] = l == 7 ? inf : l == 6 && seed % 2 ? std::nan("") : l / 2.0;
                }
        // Seeds 40, 41: point 0 reaches every other at a finite distance.
        if (seed < 42) {
            for (std::size_t j = 1; j < n; ++j) d[0][j] = d[j][0] = 1.0 + (j % 3) / 2.0;
        } else {
            // Seeds 42, 43: an Inf in every row.
            for (std::size_t i = 0; i < n; ++i) d[i][(i + 1) % n] = d[(i + 1) % n][i] = inf;
        }
        const auto space = kvel_test::matrix_space(d);
        expect_same_rows(*space, 2, inf, false);
        expect_same_rows(*space, 2, 2.5, false);
        if (seed >= 42) {
            EXPECT_EQ(literal_radius(*space), inf);
        }
    }
    // Two clusters joined only at Inf: two components that never die.
    const auto apart = kvel_test::matrix_space({{0, 1, inf, inf}, {1, 0, inf, inf}, {inf, inf, 0, 1}, {inf, inf, 1, 0}});
    expect_same_rows(*apart, 1, inf, false);
}

}  // namespace
