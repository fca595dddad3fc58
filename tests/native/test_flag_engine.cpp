// The implicit flag engine against the explicit pipeline (expansion, sort,
// boundary reduction), bit for bit, and its fallbacks, memory bound and
// cancellation.
#include <mosk/runtime/cancellation.hpp>
#include <mosk/persistence/flag_engine/pollable_sort.hpp>
#include <mosk/persistence/flag_persistence_engine.hpp>
#include <mosk/complex/lazy_witness_complex.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>
#include <mosk/complex/vietoris_rips_complex.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using matrix = mosk::basic_matrix<double>;
using barcode = mosk::barcode_collection<double>;
const double inf = std::numeric_limits<double>::infinity();

using kvel_test::rows_of;
using kvel_test::same_bits;

// The reference side of the comparisons. The complex is made afresh in each call and given an
// expansion dimension derived from dim, because classes in dimension dim die only when simplices
// one dimension higher come in.
barcode explicit_rips(const mosk::finite_metric_space<double>& space, unsigned long long dim, double cut) {
    mosk::vietoris_rips_complex<double> complex(space, cut, mosk::detail::expansion_dimension(dim));
    return mosk::detail::flag_persistence(complex, dim);
}

// vr_barcode itself decides between the engine and its fallback, and the result alone doesn't show
// which one ran. A test that means to exercise one of them must pass figures and check
// figures.engine.
barcode engine_rips(const mosk::finite_metric_space<double>& space, unsigned long long dim, double cut,
                    mosk::flag_pipeline_figures* figures = nullptr) {
    return mosk::detail::vr_barcode(space, dim, cut, figures);
}

// The column count comes from the first row, so no later row may be longer than rows[0]. An empty
// list gives a 0 by 0 matrix. The matrix is made with new and not deleted here; callers pass it
// straight to a metric space.
matrix* points_matrix(const std::vector<std::vector<double>>& rows) {
    auto* m = new matrix(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) m->rows[i][j] = rows[i][j];
    return m;
}

// A quantile of the pairwise distances of `space`: a cut-off that is one of
// the edge lengths.
double distance_quantile(const mosk::finite_metric_space<double>& space, double q) {
    std::vector<double> d;
    for (unsigned long long i = 0; i < space.size(); ++i)
        for (unsigned long long j = i + 1; j < space.size(); ++j) d.push_back(space.distance(i, j));
    std::sort(d.begin(), d.end());
    // The product is truncated to an index: 60 points give 1770 distances, and q = 0.4 gives 0.4 *
    // 1769 = 707.6, so d[707]. This needs q within 0 to 1 and at least two points, since size() -
    // 1 wraps round on an empty list.
    return d[static_cast<std::size_t>(q * (d.size() - 1))];
}

struct cloud_case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    // Fixes the whole cloud, so a failing case can be run again on the same points.
    unsigned seed;
    std::size_t n;
    std::size_t coordinates;
    int distance_code;
    // Handed to the metric space for every distance code, but only the minkowski row sets it to
    // something other than 0.
    double power;
    unsigned long long max_dimension;
    double cut_quantile;  // > 1: no cut-off; else the cut-off is this quantile of the distances
    int grid;             // > 0: coordinates are integers below grid (ties, coincident points)
};

// Between them the rows use distance codes 0 to 6 and dimensions 0 to 3. The small grids force
// points to coincide: coincident_points has 40 points on 2 * 2 = 4 positions, maximum_grid_ties 80
// points on 4 * 4 * 4 = 64. Equal distances then leave the order to the tie-breaking, where two
// pipelines would most easily part.
const cloud_case cloud_cases[] = {
    {"euclidean_dim1", 1, 150, 3, 1, 0, 1, 2, 0},
    {"euclidean_dim2", 2, 70, 3, 1, 0, 2, 2, 0},
    {"euclidean_dim3_cut", 3, 60, 4, 1, 0, 3, 0.4, 0},
    {"euclidean_sparse_cut", 4, 150, 2, 1, 0, 2, 0.05, 0},
    {"euclidean_turns_dense", 5, 120, 3, 1, 0, 2, 0.3, 0},
    {"maximum_grid_ties", 6, 80, 3, 2, 0, 2, 2, 4},
    {"manhattan_grid_cut", 7, 90, 3, 3, 0, 2, 0.5, 5},
    {"canberra", 8, 60, 3, 4, 0, 2, 2, 0},
    {"binary_heavy_ties", 9, 50, 6, 5, 0, 3, 2, 2},
    {"minkowski", 10, 60, 3, 6, 3.0, 2, 0.6, 0},
    {"coincident_points", 11, 40, 2, 1, 0, 2, 2, 2},
    {"dimension0", 12, 100, 3, 1, 0, 0, 2, 0},
    {"small_dim3", 13, 20, 3, 1, 0, 3, 2, 0},
    {"unknown_code_all_zero", 14, 25, 2, 0, 0, 2, 2, 0},
};

// Each case on 1, 2, 3 and 8 threads: the engine's rows, whatever the
// thread count, are those of the explicit pipeline on one thread.
void PrintTo(const cloud_case& c, std::ostream* os) { *os << c.name; }

// The parameter pairs a cloud with a thread count, so the 14 clouds and 4 counts make 56 separate
// tests, and a failure names both.
class EngineAgainstExplicitRips : public ::testing::TestWithParam<std::tuple<cloud_case, unsigned>> {};

TEST_P(EngineAgainstExplicitRips, SameRowsSameBits) {
    const cloud_case& c = std::get<0>(GetParam());
    std::mt19937_64 gen(c.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<std::vector<double>> rows(c.n, std::vector<double>(c.coordinates));
    // On a grid, the uniform draw from [-1, 1) is moved to [0, 1), scaled and rounded down to an
    // integer from 0 to grid - 1. With grid 4, a draw of 0.3 becomes 0.65 * 4 = 2.6 and so 2.
    for (auto& row : rows)
        for (double& x : row) x = c.grid > 0 ? std::floor((uniform(gen) + 1) / 2 * c.grid) : uniform(gen);
    mosk::euclidean_metric_space<double> space(points_matrix(rows), c.distance_code, c.power);
    // A finite cut-off is exactly one of the distances, so both sides must also agree on whether
    // an edge lying right at the cut-off belongs to the complex.
    const double cut = c.cut_quantile > 1 ? inf : distance_quantile(space, c.cut_quantile);
    barcode oracle;
    {
        // The one-thread setting has a block of its own, so that it has ended before the engine's
        // thread count is set below.
        kvel_test::thread_setting one(1);
        oracle = explicit_rips(space, c.max_dimension, cut);
    }
    kvel_test::thread_setting threads(std::get<1>(GetParam()));
    mosk::flag_pipeline_figures figures;
    const barcode engine = engine_rips(space, c.max_dimension, cut, &figures);
    // Without this check a fallback would compare the explicit pipeline with itself, and the test
    // would pass without having run the engine.
    EXPECT_TRUE(figures.engine);
    EXPECT_TRUE(same_bits(engine, oracle));
}

INSTANTIATE_TEST_SUITE_P(Clouds, EngineAgainstExplicitRips,
                         ::testing::Combine(::testing::ValuesIn(cloud_cases), ::testing::Values(1u, 2u, 3u, 8u)),
                         [](const ::testing::TestParamInfo<std::tuple<cloud_case, unsigned>>& info) {
                             // Gives names such as canberra_threads8 in place of GoogleTest's
                             // running numbers.
                             return std::string(std::get<0>(info.param).name) + "_threads" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(EngineRepresentation, SparseAndDenseAreChosenBySize) {
    const auto rows = kvel_test::normal_points(21, 200, 2, 1.0);
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    mosk::flag_pipeline_figures sparse, dense;
    (void)engine_rips(space, 1, distance_quantile(space, 0.02), &sparse);
    (void)engine_rips(space, 1, inf, &dense);
    EXPECT_FALSE(sparse.dense);
    EXPECT_TRUE(dense.dense);
}

// Rounded distance matrices: many equal values, Inf entries, asymmetric
// storage (only the upper triangle is read).
TEST(EngineAgainstExplicitRips, RoundedDistanceMatricesWithInfinities) {
    for (unsigned seed = 30; seed < 36; ++seed) {
        std::mt19937_64 gen(seed);
        std::uniform_int_distribution<int> level(0, 6);
        const std::size_t n = 45;
        std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
        // The two calls of level are separate draws. The first makes an entry Inf one time in
        // seven; otherwise the second gives 0 to 3 in steps of 0.5, so a 6 there is simply 3.
        // Entries (i, j) and (j, i) are drawn independently, which is what makes the storage
        // asymmetric.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                if (i != j) d[i][j] = level(gen) == 6 ? inf : level(gen) / 2.0;
        const auto space = kvel_test::matrix_space(d);
        // 1.5 and 0.0 are both levels that the matrix can hold, so edges tie with the cut-off
        // itself; with inf, the cut-off equals the Inf entries.
        for (double cut : {inf, 1.5, 0.0}) {
            const barcode oracle = explicit_rips(*space, 2, cut);
            for (unsigned threads : {1u, 3u, 8u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " cut " + std::to_string(cut) + " threads " +
                             std::to_string(threads));
                kvel_test::thread_setting setting(threads);
                mosk::flag_pipeline_figures figures;
                const barcode engine = engine_rips(*space, 2, cut, &figures);
                EXPECT_TRUE(figures.engine);
                EXPECT_TRUE(same_bits(engine, oracle));
            }
        }
    }
}

// Hand-made filtrations with a known barcode, through the whole pipeline.
TEST(EngineAgainstExplicitRips, SquareWithDiagonals) {
    // The 4-cycle at 1 with diagonals at 2: one H1 class [1, 2).
    const double s = 1, t = 2;
    // Vertices 0, 1, 2, 3 go round the square: neighbours are s = 1 apart, and the pairs 0-2 and
    // 1-3 are t = 2 apart.
    const auto space = kvel_test::matrix_space({{0, s, t, s}, {s, 0, s, t}, {t, s, 0, s}, {s, t, s, 0}});
    const auto rows = rows_of(engine_rips(*space, 1, inf));
    // Each row is dimension, birth, death. At 1, three of the four sides join the four components
    // into one, giving three rows (0, 0, 1), and the fourth side closes the cycle. At 2 the
    // diagonals bring in the triangles that fill it. The order of the rows is part of the
    // expectation, dimension 1 first.
    const std::vector<std::vector<double>> expected = {{1, 1, 2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, inf}};
    EXPECT_EQ(rows, expected);
}

TEST(EngineEdgeCases, EmptyAndSingleSpaces) {
    // With no points there is not even a component, so the barcode is empty; a single point gives
    // one component that lives for ever.
    mosk::explicit_metric_space<double> empty(new matrix(0, 0));
    EXPECT_EQ(engine_rips(empty, 2, inf).interval_count, 0u);
    const auto one = kvel_test::matrix_space({{0}});
    EXPECT_EQ(rows_of(engine_rips(*one, 2, inf)), (std::vector<std::vector<double>>{{0, 0, inf}}));
}

// Inputs the engine leaves to the explicit pipeline, with the same result.
TEST(EngineFallback, NegativeAndNegativeZeroWeights) {
    // Negative zero compares equal to 0.0 and differs only in its sign bit, so a plain test for
    // weight < 0 would let it through.
    const double nz = -0.0;
    const auto negative = kvel_test::matrix_space({{0, -1, 2}, {-1, 0, 3}, {2, 3, 0}});
    const auto negative_zero = kvel_test::matrix_space({{0, nz, 1}, {nz, 0, nz}, {1, nz, 0}});
    for (const auto* space : {negative.get(), negative_zero.get()}) {
        mosk::flag_pipeline_figures figures;
        const barcode b = engine_rips(*space, 1, inf, &figures);
        // Here the flag must be false: the test is about the engine declining the input, while the
        // rows still match the explicit pipeline's.
        EXPECT_FALSE(figures.engine);
        EXPECT_TRUE(same_bits(b, explicit_rips(*space, 1, inf)));
    }
}

TEST(EngineFallback, IndexRangeTooLarge) {
    // The bound is on the index of the largest simplices needed, those with dimension + 2
    // vertices: C(100000, 3) is about 1.7e14 and fits well within 63 bits.
    EXPECT_TRUE(mosk::flag_engine_accepts(100000, 1));
    EXPECT_FALSE(mosk::flag_engine_accepts(100000, 3));  // C(100000, 5) > 2^63
    EXPECT_FALSE(mosk::flag_engine_accepts(3000, 10));
    // Ten points have no simplex of more than ten vertices, so it is the dimension 61 itself that
    // is refused here, not the number of points.
    EXPECT_FALSE(mosk::flag_engine_accepts(10, 61));
    // 3000 points, dimension 10, a cut-off below every distance: vertices
    // only, through the explicit pipeline.
    std::vector<std::vector<double>> rows(3000, std::vector<double>(1));
    // The points lie at 0, 1, 2 and so on, so the smallest distance is 1 and the cut-off of 0.5
    // admits no edge. Each of the 3000 points remains a component of its own, hence the 3000
    // intervals.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i][0] = static_cast<double>(i);
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    mosk::flag_pipeline_figures figures;
    const barcode b = engine_rips(space, 10, 0.5, &figures);
    EXPECT_FALSE(figures.engine);
    EXPECT_EQ(b.interval_count, 3000u);
}

// The Rips skeleton, with no cut-off, of n points drawn in the unit cube.
mosk::flag_engine::flag_skeleton random_cloud_skeleton(std::size_t n, std::mt19937& rng,
                                                       mosk::memory_account& account) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<double>> rows(n, std::vector<double>(3));
    for (auto& row : rows)
        for (double& x : row) x = unit(rng);
    // The space and the poller end with this function, so the skeleton is used without them
    // afterwards. The account is the caller's; both callers declare it before the skeleton, so it
    // is destroyed after it.
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    mosk::cancellation_poller poller;
    return mosk::flag_engine::rips_skeleton(space, inf, account, poller);
}

// A face's index and value against a literal: the face's own vertex array
// numbered by the combinatorial number system, its value the largest weight
// among its own pairs.
TEST(EngineFaces, FaceOfAgainstTheFacesVertexArray) {
    std::mt19937 rng(11);
    mosk::memory_account account;
    const mosk::flag_engine::flag_skeleton s = random_cloud_skeleton(13, rng, account);
    // Stops the test before the dereference below if the skeleton came out sparse.
    ASSERT_TRUE(s.dense);
    const mosk::flag_engine::dense_skeleton& g = *s.dense;
    const mosk::flag_engine::vertex n = g.size();
    const mosk::flag_engine::binomial_table binomial(n, 7);
    // Expects the vertices in decreasing order and adds C(v[j], size - j). The face {5, 3, 0}
    // gives C(5, 3) + C(3, 2) + C(0, 1) = 10 + 3 + 0 = 13.
    auto literal_index = [&](const std::vector<mosk::flag_engine::vertex>& v) {
        std::uint64_t index = 0;
        for (std::size_t j = 0; j < v.size(); ++j) index += binomial(v[j], v.size() - j);
        return index;
    };
    for (std::size_t k = 2; k <= 6; ++k)
        for (int trial = 0; trial < 40; ++trial) {
            // Shuffling all the vertices and keeping the first k gives k distinct ones. They are
            // then sorted in decreasing order, as the numbering requires; erasing one vertex below
            // keeps that order.
            std::vector<mosk::flag_engine::vertex> c(n);
            for (mosk::flag_engine::vertex v = 0; v < n; ++v) c[v] = v;
            std::shuffle(c.begin(), c.end(), rng);
            c.resize(k);
            std::sort(c.begin(), c.end(), std::greater<mosk::flag_engine::vertex>());
            for (std::size_t m = 0; m < k; ++m) {
                std::vector<mosk::flag_engine::vertex> face(c);
                face.erase(face.begin() + static_cast<std::ptrdiff_t>(m));
                // Stays 0 for k = 2, where the face is a single vertex and has no pairs.
                double value = 0;
                for (std::size_t i = 0; i < face.size(); ++i)
                    for (std::size_t j = i + 1; j < face.size(); ++j) value = std::max(value, g.weight(face[i], face[j]));
                const mosk::flag_engine::entry got = mosk::flag_engine::face_of(g, binomial, c.data(), k, m);
                EXPECT_EQ(got.index, literal_index(face)) << "k " << k << " m " << m;
                // Exact equality is right for these doubles: the value is one of the stored
                // weights picked by a maximum, with no arithmetic that could round.
                EXPECT_EQ(got.value, value) << "k " << k << " m " << m;
                // face_index finds the index without the value, and must agree with face_of on it.
                EXPECT_EQ(mosk::flag_engine::face_index(c.data(), k, m, binomial), got.index);
            }
        }
}

// The reduction on a binomial table of the caller's gives its rows and
// charges nothing for the table; one too small for the input is refused.
TEST(EngineBinomialTable, ReductionOnTheCallersTable) {
    std::mt19937 rng(5);
    mosk::memory_account account;
    const mosk::flag_engine::flag_skeleton s = random_cloud_skeleton(40, rng, account);
    ASSERT_TRUE(s.dense);
    const mosk::flag_engine::dense_skeleton& g = *s.dense;
    using reduction = mosk::flag_engine::flag_reduction<mosk::flag_engine::dense_skeleton>;
    barcode own;
    {
        reduction r(g, 2, account);
        own = r.run();
    }
    // Read after the first reduction has been destroyed, so this is the level that the account
    // must come back to after each later step.
    const std::uint64_t held = account.held();
    // Dimension 2 needs four columns, because the classes in dimension 2 die with tetrahedra,
    // which have four vertices.
    const mosk::flag_engine::binomial_table table(g.size(), 4);
    barcode borrowed;
    {
        reduction r(g, table, 2, account);
        // Checked between construction and run(), so that memory the run itself charges can't be
        // mistaken for a charge for the table.
        EXPECT_EQ(account.held(), held);
        borrowed = r.run();
    }
    EXPECT_EQ(account.held(), held);
    EXPECT_TRUE(same_bits(borrowed, own));
    // Each of these two tables is short by just one, in the vertices or in the columns, so the
    // tests sit right at the edge of what is accepted.
    const mosk::flag_engine::binomial_table few_vertices(g.size() - 1, 4);
    const mosk::flag_engine::binomial_table few_columns(g.size(), 3);
    EXPECT_THROW((void)reduction(g, few_vertices, 2, account), mosk::flag_engine::flag_reduction_error);
    EXPECT_THROW((void)reduction(g, few_columns, 2, account), mosk::flag_engine::flag_reduction_error);
    // A constructor that throws must also leave nothing charged to the account.
    EXPECT_EQ(account.held(), held);
}

TEST(EngineAgainstExplicitWitness, SeededLandmarks) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto rows = kvel_test::normal_points(seed, 300, 3, 1.0);
        mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
        // Reset just before the landmarks are picked, so that a choice drawn from std::rand is the
        // same on each run.
        std::srand(seed);
        const std::vector<unsigned long long> landmarks = mosk::select_landmarks(space, 30, 1000);
        for (unsigned long long dim : {1ull, 2ull}) {
            for (double cut : {inf, 0.5}) {
                // Two equal complexes, one for each pipeline, so that whatever one does to its
                // complex can't reach the other. Both are given the address of the same landmark
                // list.
                mosk::lazy_witness_complex<double> a(space, cut, mosk::detail::expansion_dimension(dim), &landmarks, 2);
                mosk::lazy_witness_complex<double> b(space, cut, mosk::detail::expansion_dimension(dim), &landmarks, 2);
                mosk::flag_pipeline_figures figures;
                const barcode engine = mosk::detail::graph_barcode(a, dim, &figures);
                EXPECT_TRUE(figures.engine);
                EXPECT_TRUE(same_bits(engine, mosk::detail::flag_persistence(b, dim)));
            }
        }
    }
}

// The literal reduction (marking, chains in a table) on the expanded
// stream, against the engine.
TEST(EngineAgainstLiteralReduction, SmallClouds) {
    for (unsigned seed = 40; seed < 44; ++seed) {
        const auto rows = kvel_test::normal_points(seed, 18, 2, 1.0);
        mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
        // Expanded to dimension 3 although the barcode stops at 2, since tetrahedra end the
        // classes in dimension 2. With 18 points that makes 18 + 153 + 816 + 3060 = 4047
        // simplices, few enough for the literal reduction.
        mosk::vietoris_rips_complex<double> complex(space, inf, 3);
        kvel_test::expand_and_sort(complex, 3);
        mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> literal(2);
        EXPECT_TRUE(same_bits(engine_rips(space, 2, inf), literal.compute_intervals_by_marking(complex)));
    }
}

TEST(EngineMemoryBound, TinyLimitStopsWithTheNeededBytes) {
    const auto rows = kvel_test::normal_points(50, 400, 3, 1.0);
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    {
        // 400 points have 79800 pairs, whose distances alone would take 638400 bytes as doubles,
        // more than three times this limit.
        kvel_test::limit_guard limit(200000);
        try {
            (void)mosk::vr_persistent_homology(space, 1ull, inf);
            FAIL() << "no memory_limit_exceeded";
        } catch (const mosk::memory_limit_exceeded& e) {
            EXPECT_GT(e.needed, 200000u);
            EXPECT_EQ(e.limit, 200000u);
            EXPECT_NE(std::string(e.what()).find("of memory"), std::string::npos);
        }
    }
    // The same call succeeds once the guard has gone, so it was the limit that stopped it, and the
    // stopped run left nothing behind that hinders the next.
    EXPECT_NO_THROW((void)mosk::vr_persistent_homology(space, 1ull, inf));
}

// Every pair an edge: the simplices' count is known before the reduction,
// which is refused at once when they cannot fit (here about 2^30 of them).
// The corners of a regular simplex keep every edge at the enclosing radius.
TEST(EngineMemoryBound, CompleteComplexTooLargeIsRefusedBeforeItIsMade) {
    std::vector<std::vector<double>> rows(30, std::vector<double>(30, 0.0));
    // Row i is the i-th unit vector, so any two points are sqrt(2) apart. The 30 vertices have
    // 2^30 - 1 non-empty subsets, and dimension 28 calls for simplices of up to 30 vertices, thus
    // all of them.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i][i] = 1.0;
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    for (std::uint64_t bytes : {std::uint64_t(1) << 31, std::uint64_t(1) << 24}) {
        kvel_test::limit_guard limit(bytes);
        try {
            (void)mosk::vr_persistent_homology(space, 28ull, inf);
            FAIL() << "no memory_limit_exceeded";
        } catch (const mosk::memory_limit_exceeded& e) {
            // The same lower bound holds under both limits, as it follows from the simplices'
            // count: 2^34 bytes is 16 bytes for each of about 2^30 simplices.
            EXPECT_GT(e.needed, std::uint64_t(1) << 34);
            // The wording tells the refusal made from the count apart from a run that hits the
            // limit midway.
            EXPECT_NE(std::string(e.what()).find("complete flag complex"), std::string::npos);
        }
    }
}

TEST(EnginePollableSort, SameOrderAsStdSortAcrossSplits) {
    // Entries of few distinct values and distinct indices, more than one
    // split's worth, in the filtration order.
    std::mt19937_64 gen(77);
    // About 3.1 million entries with 50 values, so some 63000 share each value and the index
    // settles most of the order. As the indices are distinct, there is only one sorted order, and
    // an unstable sort can be compared entry by entry.
    std::vector<mosk::flag_engine::entry> a(3u << 20);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = {static_cast<double>(gen() % 50), i};
    std::shuffle(a.begin(), a.end(), gen);
    std::vector<mosk::flag_engine::entry> b = a;
    auto less = [](const mosk::flag_engine::entry& x, const mosk::flag_engine::entry& y) {
        return mosk::flag_engine::earlier(x, y);
    };
    std::sort(b.begin(), b.end(), less);
    // On the calling thread, and on teams that split by pivots level by
    // level and sort the parts side by side.
    for (unsigned threads : {0u, 2u, 5u}) {
        SCOPED_TRACE(threads == 0 ? std::string("plain") : std::to_string(threads) + " threads");
        std::vector<mosk::flag_engine::entry> c = a;
        mosk::cancellation_poller poller;
        if (threads == 0) {
            mosk::flag_engine::pollable_sort(c.begin(), c.end(), less, poller);
        } else {
            mosk::thread_team team(threads);
            mosk::flag_engine::pollable_sort(c.begin(), c.end(), less, team, poller);
        }
        // The index alone identifies an entry, so the values needn't be compared. ASSERT stops at
        // the first mismatch instead of reporting millions.
        for (std::size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i].index, b[i].index) << i;
    }
}

TEST(EngineRadixSort, SameOrderAsStdSort) {
    // Values with many ties, zeros, infinities and neighbouring doubles.
    std::mt19937_64 gen(78);
    std::vector<mosk::flag_engine::entry> a(200000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned r = static_cast<unsigned>(gen() % 100);
        // In a hundred draws about 5 are zero, 5 infinite and 30 whole numbers from 0 to 125 (999
        // / 8 = 124.875 rounds to 125); the rest are 53 random bits scaled into [0, 1).
        double v = r < 5 ? 0.0 : r < 10 ? inf : r < 40 ? std::round(std::ldexp(static_cast<double>(gen() % 1000), -3)) : std::ldexp(static_cast<double>(gen() >> 11), -53);
        // 0.5 and the next double above it differ only in the last bit, so a sort that passed over
        // the lowest bits would mix the two groups.
        if (r == 99) v = std::nextafter(0.5, 1.0);
        if (r == 98) v = 0.5;
        // The indices are random and not forced to be distinct. Two entries alike in both value
        // and index are interchangeable, so the comparison with std::sort still holds.
        a[i] = {v, gen() >> 2};
    }
    std::vector<mosk::flag_engine::entry> expected = a;
    std::sort(expected.begin(), expected.end(),
              [](const mosk::flag_engine::entry& x, const mosk::flag_engine::entry& y) {
                  return mosk::flag_engine::earlier(x, y);
              });
    // On the calling thread, and on teams whose threads sort the buckets.
    for (unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads == 0 ? std::string("plain") : std::to_string(threads) + " threads");
        std::vector<mosk::flag_engine::entry> b = a;
        if (threads == 0) {
            mosk::cancellation_poller poller;
            mosk::flag_engine::radix_sort_by_value(b.data(), b.data() + b.size(), poller);
        } else {
            mosk::thread_team team(threads);
            // The team overload takes one poller for each thread, where the plain one takes a
            // single poller.
            std::vector<mosk::cancellation_poller> pollers(team.size());
            mosk::flag_engine::radix_sort_by_value(b.data(), b.data() + b.size(), team, pollers);
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            ASSERT_EQ(b[i].index, expected[i].index) << i;
            ASSERT_EQ(b[i].value, expected[i].value) << i;
        }
    }
}


// The hook is a plain function that takes no arguments, so its count and its threshold have to
// live outside it.
int hook_calls = 0;
int cancel_at = 0;
// Answers true from call number cancel_at onwards: with 3, the answers are false, false, true.
bool cancel_after_some_calls() { return ++hook_calls >= cancel_at; }

TEST(EngineCancellation, HookStopsTheComputation) {
    const auto rows = kvel_test::normal_points(60, 300, 3, 1.0);
    mosk::euclidean_metric_space<double> space(points_matrix(rows), 1, 0);
    for (int k : {1, 3, 10}) {
        // Connects the hook for this pass of the loop only. The counters are set before the
        // computation starts, as the hook reads them from its first call.
        kvel_test::connected_hook guard(&cancel_after_some_calls);
        hook_calls = 0;
        cancel_at = k;
        EXPECT_THROW((void)mosk::vr_persistent_homology(space, 2ull, inf), mosk::computation_cancelled);
        // Exactly k calls means that the first true answer ends the work and the hook isn't asked
        // again.
        EXPECT_EQ(hook_calls, k);
    }
    // cancel_at is still 10 from the last pass, so a hook left connected would show up in the
    // count even if it were called too seldom to cancel.
    hook_calls = 0;
    EXPECT_NO_THROW((void)mosk::vr_persistent_homology(space, 1ull, inf));
    EXPECT_EQ(hook_calls, 0);  // no hook connected any more
}

}  // namespace
