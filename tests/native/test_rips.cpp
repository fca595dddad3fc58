/*
 * Checks the Rips skeleton, its expansion into simplices and the resulting persistence barcodes
 * against answers worked out by hand or by a plain loop over pairs. Point lists go through
 * make_matrix into a metric space; the skeleton tests build a complex over it and compare graph
 * and simplex stream, while the pipeline tests run vr_persistent_homology and compare endpoint
 * rows. A space has to outlive the complex that points at it, and the skeleton has to be checked
 * before the expansion fills the stream. Doubles are compared exactly, without tolerance.
 */
#include <mosk/legacy/barcode_collection.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>
#include <mosk/complex/vietoris_rips_complex.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using vertex = unsigned long long;
using matrix = mosk::basic_matrix<double>;
using rips = mosk::vietoris_rips_complex<double>;
using graph = rips::graph_type;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The width comes from the first row, so the other rows need at least as many entries; no rows
// give a 0 by 0 matrix. The caller gets a raw pointer, which the tests hand straight to a space
// constructor and do not delete themselves.
matrix* make_matrix(const std::vector<std::vector<double>>& rows) {
    const unsigned long long columns = rows.empty() ? 0 : rows[0].size();
    auto* m = new matrix(rows.size(), columns);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (unsigned long long j = 0; j < columns; ++j) m->rows[i][j] = rows[i][j];
    return m;
}

// An explicit space that logs its distance calls.
class logging_space : public mosk::explicit_metric_space<double> {
public:
    explicit logging_space(matrix* m) : mosk::explicit_metric_space<double>(m) {}
    double distance(unsigned long long i, unsigned long long j) const override {
        calls.emplace_back(i, j);
        return mosk::explicit_metric_space<double>::distance(i, j);
    }
    // Mutable because distance() is const. Pairs are kept in call order and with their arguments
    // as given, so a test can check both.
    mutable std::vector<std::pair<unsigned long long, unsigned long long>> calls;
};

using kvel_test::edge_list;

edge_list contents(const graph& g) { return kvel_test::graph_contents(g); }

using stream_contents = std::vector<std::pair<std::vector<vertex>, double>>;

// The simplices are read in stream order without sorting, so an expected list fixes the order of
// insertion as well as the values. The stream must be empty beforehand, or older simplices would
// show up in the result.
stream_contents expanded(rips& complex, const graph* g) {
    complex.incremental_expansion(g, complex.max_simplex_dimension);
    stream_contents out;
    for (const auto& s : complex.simplices)
        out.emplace_back(std::vector<vertex>(s.vertices.begin(), s.vertices.end()), complex.filtration_values.at(s));
    return out;
}

TEST(RipsSkeleton, EdgesWithinTheCutOff) {
    struct skeleton_case {
        const char* what;
        std::vector<std::vector<double>> points;  // on a line, or an explicit matrix
        bool explicit_matrix;
        double cut_off;
        edge_list expected_graph;
        stream_contents expected_stream;  // with max_simplex_dimension 2
    };
    // The distances are 1 for points 0 and 1, 2 for 1 and 2, and 3 for 0 and 2. Cut-off 2
    // therefore leaves two edges and no triangle, while cut-off 3 adds the last edge and the
    // triangle, valued max(1, 2, 3) = 3.
    const std::vector<std::vector<double>> line = {{0}, {1}, {3}};
    // NaN fails every <= comparison, so a NaN distance makes no edge even when the cut-off is
    // infinite or NaN, whereas inf <= inf holds. In the streams each vertex is followed by the
    // simplices joining it to smaller vertices, such as {2}, {0, 2}, {1, 2}, {0, 1, 2}.
    const std::vector<skeleton_case> cases = {
        {"no points", {}, false, 1, {}, {}},
        {"one point", {{4}}, false, 1, {}, {{{0}, 0}}},
        {"line, cut-off 2", line, false, 2, {{1, {{0, 1}}}, {2, {{1, 2}}}},
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{1, 2}, 2}}},
        {"line, cut-off 3 (inclusive)", line, false, 3, {{1, {{0, 1}}}, {2, {{0, 3}, {1, 2}}}},
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{0, 2}, 3}, {{1, 2}, 2}, {{0, 1, 2}, 3}}},
        {"negative cut-off", line, false, -1, {}, {{{0}, 0}, {{1}, 0}, {{2}, 0}}},
        {"upper triangle of an asymmetric matrix", {{0, 0.5}, {9, 0}}, true, 1, {{1, {{0, 0.5}}}},
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 0.5}}},
        {"lower triangle never read", {{0, 9}, {0.5, 0}}, true, 1, {}, {{{0}, 0}, {{1}, 0}}},
        {"NaN is no edge, infinity is within an infinite cut-off",
         {{0, nan, inf}, {nan, 0, 1}, {inf, 1, 0}}, true, inf, {{2, {{0, inf}, {1, 1}}}},
         {{{0}, 0}, {{1}, 0}, {{2}, 0}, {{0, 2}, inf}, {{1, 2}, 1}}},
        {"NaN with a NaN cut-off", {{0, nan}, {nan, 0}}, true, nan, {}, {{{0}, 0}, {{1}, 0}}},
    };
    for (const auto& c : cases) {
        // Declared before the complex so that it is destroyed after it; the complex refers to this
        // very object, as the pointer check below shows.
        std::unique_ptr<mosk::finite_metric_space<double>> space;
        if (c.explicit_matrix) space.reset(new mosk::explicit_metric_space<double>(make_matrix(c.points)));
        else space.reset(new mosk::euclidean_metric_space<double>(make_matrix(c.points), 1, 0));
        rips complex(*space, c.cut_off, 2);
        EXPECT_EQ(complex.vertex_count, c.points.size()) << c.what;
        EXPECT_EQ(complex.metric_space, space.get());
        std::unique_ptr<graph> g(complex.create_1_skeleton());
        EXPECT_EQ(contents(*g), c.expected_graph) << c.what;
        // This has to come before expanded(), which fills the same list.
        EXPECT_TRUE(complex.simplices.empty()) << c.what << ": the skeleton adds nothing";
        EXPECT_EQ(expanded(complex, g.get()), c.expected_stream) << c.what;
    }
}

// All distances are 1 and the cut-off is 0.5, so no edge survives, yet each pair must still be
// measured: 10 calls for 5 points, none for 0 or 1. Diagonal entries and reversed pairs would show
// up as extra calls.
TEST(RipsSkeleton, MeasuresEachPairOnceSmallerIndexFirst) {
    for (std::size_t n : {0u, 1u, 2u, 5u}) {
        std::vector<std::vector<double>> d(n, std::vector<double>(n, 1.0));
        logging_space space(make_matrix(d));
        rips complex(space, 0.5, 1);
        std::unique_ptr<graph> g(complex.create_1_skeleton());
        std::vector<std::pair<unsigned long long, unsigned long long>> expected;
        // Written as c + 1 < n because n - 1 would wrap around for n = 0.
        for (unsigned long long c = 0; c + 1 < n; ++c)
            for (unsigned long long i = c + 1; i < n; ++i) expected.emplace_back(c, i);
        EXPECT_EQ(space.calls, expected) << n << " points";
        EXPECT_TRUE(g->lower_neighbours.empty());
    }
}

TEST(RipsSkeleton, MatchesAllPairsOnRandomClouds) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 20; ++round) {
        const std::size_t n = 2 + gen() % 40;
        std::vector<std::vector<double>> points(n, std::vector<double>(3));
        for (auto& p : points)
            for (double& v : p) v = unit(gen);
        mosk::euclidean_metric_space<double> space(make_matrix(points), 1, 0);
        const double cut_off = unit(gen);
        rips complex(space, cut_off, 1);
        std::unique_ptr<graph> g(complex.create_1_skeleton());
        edge_list expected;
        // An entry is keyed by the larger vertex and lists its smaller neighbours in ascending
        // order. Vertex 0 has none, so the loop starts at 1, and a vertex without neighbours gets
        // no entry at all.
        for (vertex i = 1; i < n; ++i) {
            std::vector<std::pair<vertex, double>> lower;
            for (vertex c = 0; c < i; ++c)
                if (space.distance(c, i) <= cut_off) lower.emplace_back(c, space.distance(c, i));
            if (!lower.empty()) expected.push_back({i, lower});
        }
        EXPECT_EQ(contents(*g), expected) << "round " << round;
    }
}

// The result is the low 32 bits of the argument plus one, read as a signed 32-bit number and
// widened to 64 bits. So 2^32 + 5 gives 6, 2^32 - 1 gives 0, and 2^31 - 1 gives -2^31, which is
// 2^64 - 2^31 once unsigned.
TEST(RipsPipeline, ExpansionDimensionWrapsLikeA32BitSum) {
    const unsigned long long two32 = 1ull << 32;
    const std::vector<std::pair<unsigned long long, unsigned long long>> cases = {
        {0, 1},
        {1, 2},
        {2147483646ull, 2147483647ull},
        {2147483647ull, ~0ull - 2147483647ull},  // -2^31 widened
        {two32 - 1, 0},
        {~0ull, 0},
        {two32, 1},
        {two32 + 5, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(mosk::detail::expansion_dimension(c.first), c.second) << c.first;
}

// The rows of the endpoint matrix for x, as (dimension, birth, death).
using rows_t = std::vector<std::vector<double>>;

rows_t endpoint_rows(const mosk::barcode_collection<double>& barcode, double x) {
    const matrix m = barcode.get_endpoint_matrix(x);
    rows_t out;
    for (unsigned long long r = 0; r < m.row_count; ++r) out.push_back({m.rows[r][0], m.rows[r][1], m.rows[r][2]});
    return out;
}

std::string show(const rows_t& rows) {
    std::ostringstream out;
    for (const auto& r : rows) out << "(" << r[0] << ", " << r[1] << ", " << r[2] << ") ";
    return out.str();
}

TEST(RipsPipeline, BarcodesOfSmallSpaces) {
    const std::vector<std::vector<double>> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<std::vector<double>> pair = {{0, 0}, {3, 4}};
    const double r2 = std::sqrt(2.0);
    struct pipeline_case {
        const char* what;
        std::vector<std::vector<double>> points;
        unsigned long long max_dimension;
        double cut_off;
        rows_t expected;  // endpoint matrix for the cut-off
    };
    // The square's loop is born at 1 with its four sides and dies at sqrt 2, when the diagonals
    // bring in triangles. Bars still open end at the cut-off: with 1.2 the loop ends there, and
    // the pair at distance 5 gives two equal rows for cut-off 5, one merged and one open. Bars of
    // length zero are not listed, so the coincident points give two rows instead of three.
    const std::vector<pipeline_case> cases = {
        {"empty space", {}, 1, inf, {}},
        {"square", square, 1, inf, {{1, 1, r2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, inf}}},
        {"square below the diagonal", square, 1, 1.2,
         {{1, 1, 1.2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1.2}}},
        {"square, dimension 0 only", square, 0, inf, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, inf}}},
        {"square, vertices only", square, ~0ull, inf, {{0, 0, inf}, {0, 0, inf}, {0, 0, inf}, {0, 0, inf}}},
        {"cut-off below every distance", square, 2, 0.5,
         {{0, 0, 0.5}, {0, 0, 0.5}, {0, 0, 0.5}, {0, 0, 0.5}}},
        {"pair at exactly the cut-off", pair, 1, 5, {{0, 0, 5}, {0, 0, 5}}},
        {"pair just beyond the cut-off", pair, 1, 4.999, {{0, 0, 4.999}, {0, 0, 4.999}}},
        {"coincident points", {{1, 1}, {1, 1}, {2, 1}}, 1, inf, {{0, 0, 1}, {0, 0, inf}}},
    };
    for (const auto& c : cases) {
        mosk::euclidean_metric_space<double> space(make_matrix(c.points), 1, 0);
        const auto barcode = mosk::vr_persistent_homology(space, c.max_dimension, c.cut_off);
        rows_t got = endpoint_rows(barcode, c.cut_off);
        // The order within a dimension is the reduction's; compare sorted.
        std::sort(got.begin(), got.end());
        // Copied because the cases are const and the rows have to be sorted.
        rows_t expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << c.what << "\n got " << show(got);
        // Dimension 0 comes last.
        const rows_t raw = endpoint_rows(barcode, c.cut_off);
        // Forbidding a dimension 0 row directly before a higher one is enough to put all of them
        // at the end. Starting at 1 avoids wrapping on an empty barcode.
        for (std::size_t i = 1; i < raw.size(); ++i)
            EXPECT_FALSE(raw[i - 1][0] == 0 && raw[i][0] != 0) << c.what;
    }
}

TEST(RipsPipeline, OctahedronHasATwoSphere) {
    // The six points +-e_i: every pair at sqrt 2 except the three antipodal
    // pairs at 2. Below 2 the complex is the octahedron boundary.
    std::vector<std::vector<double>> points;
    for (int axis = 0; axis < 3; ++axis)
        for (double s : {1.0, -1.0}) {
            std::vector<double> p(3, 0.0);
            p[axis] = s;
            points.push_back(p);
        }
    mosk::euclidean_metric_space<double> space(make_matrix(points), 1, 0);
    const double r2 = std::sqrt(2.0);
    rows_t got = endpoint_rows(mosk::vr_persistent_homology(space, 2, inf), inf);
    // Five merges at sqrt 2 leave one open component. No row of dimension 1 appears, because the
    // triangles enter at the same value as the edges and loops get length zero; the sphere is
    // filled at 2 by the antipodal edges.
    rows_t expected = {{2, r2, 2}, {0, 0, r2}, {0, 0, r2}, {0, 0, r2}, {0, 0, r2}, {0, 0, r2}, {0, 0, inf}};
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << show(got);
}

// The rows are compared unsorted, so their order must repeat as well.
TEST(RipsPipeline, RepeatedCallsAgree) {
    const std::vector<std::vector<double>> points = kvel_test::normal_points(99, 30, 2, 1);
    mosk::euclidean_metric_space<double> space(make_matrix(points), 3, 0);
    const rows_t first = endpoint_rows(mosk::vr_persistent_homology(space, 1, 1.5), 1.5);
    const rows_t second = endpoint_rows(mosk::vr_persistent_homology(space, 1, 1.5), 1.5);
    EXPECT_EQ(first, second);
    // Two empty results would also be equal, so this keeps the comparison meaningful.
    EXPECT_FALSE(first.empty());
}

}  // namespace
