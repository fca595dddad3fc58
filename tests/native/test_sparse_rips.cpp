// The greedy permutation against the literal max-min selection, and the
// sparse Rips filtration: exact at eps = 0, and within its bound of the
// Vietoris-Rips barcode (a bottleneck check in log scale) for eps > 0, on
// any thread count.
#include <mosk/complex/sparse_rips.hpp>
#include <mosk/metric/landmark_selection.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>
#include <mosk/statistics/bottleneck.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ull = unsigned long long;
const double inf = std::numeric_limits<double>::infinity();

// With grid > 0 the coordinates become whole numbers below grid, for example 0.7 * 6 = 4.2 gives
// 4, which produces tied distances and repeated points. The same seed and sizes give the same
// cloud on each call.
std::unique_ptr<mosk::euclidean_metric_space<double>> cloud(unsigned seed, std::size_t n, std::size_t dim, int code,
                                                            int grid = 0) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < dim; ++k)
            m->rows[i][k] = grid > 0 ? std::floor(uniform(gen) * grid) : uniform(gen);
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, code, 0));
}

// The literal greedy permutation from point 0: each pass measures every
// point's distance to every chosen one and takes the smallest index among
// the farthest, while that is positive.
struct literal_order {
    std::vector<ull> order;
    // radius[k] is the distance from order[k] to the nearest point chosen before it: infinite for
    // the first point, 0 for points that coincide with a chosen one.
    std::vector<double> radius;
};
// Recomputes each nearest distance from scratch in every pass, which is slow but leaves no running
// state to get wrong. The space needs at least one point, since point 0 is taken unconditionally.
literal_order literal_greedy(const mosk::finite_metric_space<double>& space) {
    literal_order out;
    const ull n = space.size();
    out.order.push_back(0);
    out.radius.push_back(inf);
    std::vector<bool> chosen(n, false);
    chosen[0] = true;
    for (;;) {
        double best = 0;
        ull at = 0;
        for (ull x = 0; x < n; ++x) {
            if (chosen[x]) continue;
            double nearest = inf;
            for (ull c : out.order) nearest = std::min(nearest, space.distance(c, x));
            // The strict comparison keeps the smallest index among ties, and starting from 0 means
            // a point lying on a chosen one is not picked.
            if (nearest > best) {
                best = nearest;
                at = x;
            }
        }
        if (!(best > 0)) break;
        chosen[at] = true;
        out.order.push_back(at);
        out.radius.push_back(best);
    }
    // Whatever is left coincides with a chosen point. Appending it in index order makes the result
    // a permutation of all points, with the zero radii at the end.
    for (ull x = 0; x < n; ++x)
        if (!chosen[x]) {
            out.order.push_back(x);
            out.radius.push_back(0);
        }
    return out;
}

struct cloud_case {
    const char* name;
    unsigned seed;
    std::size_t n;
    std::size_t dim;
    int code;
    int grid;
};

// The grid cases force ties and repeats: 200 points share at most 36 positions in grid_ties, and
// 80 points at most 9 in coincident, so at least 71 of the latter get radius 0.
const cloud_case clouds[] = {
    {"plane", 1, 300, 2, 1, 0},       {"space", 2, 200, 3, 1, 0},          {"line", 3, 100, 1, 1, 0},
    {"grid_ties", 4, 200, 2, 1, 6},   {"manhattan_grid", 5, 150, 2, 3, 5}, {"maximum", 6, 150, 3, 2, 0},
    {"coincident", 7, 80, 2, 1, 3},   {"r8", 8, 120, 8, 1, 0},
};

class GreedyPermutation : public ::testing::TestWithParam<cloud_case> {};

// Order and radii must match the literal version exactly, ties included. The landmark selection is
// asked just for the points with positive radius, which form a prefix because the zeros come last.
TEST_P(GreedyPermutation, SameAsTheLiteralAndTheLandmarkSelection) {
    const cloud_case& c = GetParam();
    const auto space = cloud(c.seed, c.n, c.dim, c.code, c.grid);
    const mosk::greedy_permutation g = mosk::greedy_permutation_of(*space, 0);
    const literal_order literal = literal_greedy(*space);
    ASSERT_EQ(g.order, literal.order);
    ASSERT_EQ(g.radius, literal.radius);
    std::size_t positive = 0;
    while (positive < g.radius.size() && g.radius[positive] > 0) ++positive;
    // The landmark selection with every point a candidate, from point 0.
    const std::vector<ull> landmarks =
        mosk::select_landmarks(*space, positive, c.n, [](ull) -> ull { return 0; });
    EXPECT_EQ(landmarks, std::vector<ull>(g.order.begin(), g.order.begin() + static_cast<std::ptrdiff_t>(positive)));
    // The parent of each point is at its insertion radius, and the reach
    // bounds the distance to every point of the subtree.
    for (std::size_t k = 1; k < g.order.size(); ++k) {
        // Parents are positions in the order, not point indices. Each lies before its child, so
        // the walk below moves steadily towards position 0.
        EXPECT_LT(g.parent[k], k);
        EXPECT_EQ(space->distance(g.order[g.parent[k]], g.order[k]), g.radius[k]);
        // Climbs from the parent of k to the root and checks the reach of each ancestor on the
        // way. The exit sits after the check so that the root is tested too, without its own
        // parent being followed.
        for (std::size_t up = g.parent[k];; up = g.parent[up]) {
            EXPECT_LE(space->distance(g.order[up], g.order[k]), g.reach[up] * (1 + 1e-12));
            if (up == 0) break;
        }
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Clouds, GreedyPermutation, ::testing::ValuesIn(clouds),
                         [](const ::testing::TestParamInfo<cloud_case>& info) { return std::string(info.param.name); });

// One infinite pair is enough for a refusal, while a space without points is accepted and gives an
// empty order.
TEST(GreedyPermutation, RefusesDistancesThatAreNotFinite) {
    const auto space = kvel_test::matrix_space({{0, 1, inf}, {1, 0, 1}, {inf, 1, 0}});
    EXPECT_THROW(mosk::greedy_permutation_of(*space, 0), std::invalid_argument);
    const auto empty = kvel_test::matrix_space({});
    EXPECT_TRUE(mosk::greedy_permutation_of(*empty, 0).order.empty());
}

// Every sparse edge enters no earlier than in the Rips filtration, and the
// sparse graph finds every pair the literal double loop keeps.
TEST(SparseRips, EdgesAgainstTheLiteralDoubleLoop) {
    for (const double eps : {0.1, 0.5, 0.9}) {
        const auto space = cloud(11, 250, 2, 1);
        const mosk::greedy_permutation g = mosk::greedy_permutation_of(*space, 0);
        std::vector<mosk::graph_edge> literal;
        for (std::size_t j = 1; j < g.order.size(); ++j)
            for (std::size_t i = 0; i < j; ++i) {
                // The radii follow the order of the permutation, but an edge is stored with its
                // smaller point index first, so the two are ordered separately.
                const ull a = std::min(g.order[i], g.order[j]), b = std::max(g.order[i], g.order[j]);
                const double v = mosk::sparse_rips_edge_value(space->distance(a, b), g.radius[i], g.radius[j], eps);
                // The edge value is NaN when the pair has no edge, and NaN is the one value that
                // differs from itself.
                if (v == v) literal.push_back(mosk::graph_edge{a, b, v});
            }
        // The loop emits edges by position in the permutation, while the check below compares
        // index by index, so after this call the list has to be in the order
        // sparse_rips_filtration uses.
        mosk::detail::keep_smallest_of_repeats(literal);
        for (unsigned threads : {1u, 3u}) {
            kvel_test::thread_setting setting(threads);
            const mosk::edge_filtration f = mosk::sparse_rips_filtration(*space, g, eps, inf);
            ASSERT_EQ(f.edges.size(), literal.size()) << "eps " << eps;
            for (std::size_t e = 0; e < literal.size(); ++e) {
                EXPECT_EQ(f.edges[e].lo, literal[e].lo);
                EXPECT_EQ(f.edges[e].hi, literal[e].hi);
                EXPECT_EQ(f.edges[e].value, literal[e].value);
                EXPECT_GE(f.edges[e].value, space->distance(literal[e].lo, literal[e].hi));
            }
        }
        // All pairs would be 31125 edges; a large eps has to drop some, or the comparison would
        // say nothing about sparseness.
        if (eps == 0.9) {
            EXPECT_LT(literal.size(), 250u * 249u / 2);
        }
    }
}

// The report is required by the call but discarded here.
mosk::barcode_collection<double> by_plan(const mosk::finite_metric_space<double>& space, ull dim, double cut,
                                         const mosk::method_plan& plan) {
    mosk::persistence_report report;
    return mosk::planned_persistent_homology(space, dim, cut, plan, report);
}

// An eps of 0 turns into the plain Vietoris-Rips plan, hence the comparison by bits instead of by
// bound. The range includes 0 and excludes 1.
TEST(SparseRips, ZeroIsTheExactFiltration) {
    const auto space = cloud(12, 120, 3, 1);
    EXPECT_EQ(mosk::method_plan::sparse_rips(0).method, mosk::filtration_method::vietoris_rips);
    EXPECT_TRUE(kvel_test::same_bits(by_plan(*space, 2, inf, mosk::method_plan::sparse_rips(0)),
                                     mosk::vr_persistent_homology(*space, 2, inf)));
    EXPECT_THROW(mosk::method_plan::sparse_rips(1), std::invalid_argument);
    EXPECT_THROW(mosk::method_plan::sparse_rips(-0.1), std::invalid_argument);
}

// Checks the bound of complex/sparse_rips.hpp between `exact` and `sparse`
// in dimension d with factor c: in dimension 0 (births 0) the sorted deaths
// pair up with d <= d' <= c d; above, the log-scale diagrams, the sparse one
// shifted down by log(c) / 2, are within log(c) / 2 in bottleneck distance.
// The edges of dead points left out change nothing: the barcode of the
// filtration with every edge of the balls r_p(t) = min(t / 2, l(p) / eps)
// (a literal double loop here) is the sparse one bit for bit, whose edges
// are some of those, with the same values.
TEST(SparseRips, EdgesOfDeadPointsChangeNoBar) {
    struct dead_case {
        unsigned seed;
        std::size_t n;
        std::size_t dim;
        ull top;
        double eps;
        int grid;
    };
    const dead_case cases[] = {{41, 300, 2, 1, 0.5, 0}, {42, 200, 2, 2, 0.2, 0}, {43, 120, 3, 2, 0.8, 0},
                               {44, 250, 2, 1, 0.9, 0}, {45, 150, 3, 1, 0.5, 6}, {46, 80, 4, 3, 0.3, 0}};
    for (const dead_case& k : cases) {
        SCOPED_TRACE("seed " + std::to_string(k.seed) + " eps " + std::to_string(k.eps));
        const auto space = cloud(k.seed, k.n, k.dim, 1, k.grid);
        const mosk::greedy_permutation g = mosk::greedy_permutation_of(*space, 0);
        mosk::weighted_graph every;
        every.vertex_count = k.n;
        for (std::size_t j = 1; j < g.order.size(); ++j)
            for (std::size_t i = 0; i < j; ++i) {
                const ull a = std::min(g.order[i], g.order[j]), b = std::max(g.order[i], g.order[j]);
                const double d = space->distance(a, b);
                const double li = g.radius[i], lj = g.radius[j];
                // The edge enters at the t where the two ball radii add up to d. While both grow
                // that is t = d; once the ball of j has stopped at lj / eps, t / 2 must cover the
                // rest; if both have stopped short there is no edge. With eps 0.5, li 2 and lj 1,
                // d = 4 gives 4, d = 5 gives (5 - 2) * 2 = 6, and d = 7 gives none.
                double v = NAN;
                if (d * k.eps <= 2 * lj)
                    v = d;
                else if (d * k.eps <= li + lj && k.eps * (d - lj / k.eps) * 2 <= 2 * li)
                    v = (d - lj / k.eps) * 2;
                if (v == v) every.edges.push_back(mosk::graph_edge{a, b, v});
            }
        const mosk::edge_filtration sparse = mosk::sparse_rips_filtration(*space, g, k.eps, inf);
        mosk::weighted_graph kept;
        kept.vertex_count = k.n;
        kept.edges = sparse.edges;
        // The request holds a pointer to the graph, so the graph has to stay alive until
        // compute_persistence returns.
        auto barcode_of = [&](const mosk::weighted_graph& graph) {
            mosk::persistence_request r;
            r.input = mosk::graph_input{&graph};
            r.plan = mosk::method_plan::graph();
            r.max_dimension = k.top;
            r.cut_off = inf;
            mosk::persistence_report report;
            return mosk::to_barcode_collection(mosk::compute_persistence(r, report));
        };
        EXPECT_TRUE(kvel_test::same_bits(barcode_of(kept), barcode_of(every)));
        std::map<std::pair<ull, ull>, double> all;
        for (const mosk::graph_edge& e : every.edges) {
            // emplace leaves an existing entry alone and returns it, so the minimum on the next
            // line works for new and repeated pairs alike.
            auto at = all.emplace(std::make_pair(e.lo, e.hi), e.value).first;
            at->second = std::min(at->second, e.value);
        }
        for (const mosk::graph_edge& e : sparse.edges) {
            const auto at = all.find(std::make_pair(e.lo, e.hi));
            ASSERT_NE(at, all.end());
            EXPECT_EQ(at->second, e.value);
        }
        // Without a grid the sparse filtration must really leave edges out, otherwise the equal
        // barcodes would prove nothing.
        if (k.grid == 0) {
            EXPECT_LT(sparse.edges.size(), all.size());
        }
    }
}

// A factor of c between values becomes a shift of log(c) on the log scale, and moving the sparse
// diagram down by half of it centres the error. For c = 4, h is about 0.693: a sparse death equal
// to the exact one ends up h below it, and one four times larger ends up h above.
void expect_within_bound(const mosk::barcode_collection<double>& exact, const mosk::barcode_collection<double>& sparse,
                         ull top, double c) {
    const auto a = kvel_test::rows_of(exact);
    const auto b = kvel_test::rows_of(sparse);
    for (ull d = 0; d <= top; ++d) {
        SCOPED_TRACE("dimension " + std::to_string(d));
        if (d == 0) {
            std::vector<double> x, y;
            for (const auto& r : a)
                if (r[0] == 0) x.push_back(r[2]);
            for (const auto& r : b)
                if (r[0] == 0) y.push_back(r[2]);
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // same i.
            ASSERT_EQ(x.size(), y.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                EXPECT_LE(x[i], y[i]);
                EXPECT_LE(y[i], c * x[i] * (1 + 1e-12));
            }
            continue;
        }
        const double h = std::log(c) / 2;
        mosk::persistence_diagram x, y;
        for (const auto& r : a)
            if (r[0] == d) x.add(std::log(r[1]), std::log(r[2]));
        for (const auto& r : b)
            if (r[0] == d) y.add(std::log(r[1]) - h, std::log(r[2]) - h);
        EXPECT_LE(mosk::bottleneck_distance(x, y), h + 1e-9);
    }
}

TEST(SparseRips, WithinTheBoundOfTheExactBarcode) {
    struct bound_case {
        unsigned seed;
        std::size_t n;
        std::size_t dim;
        ull top;
        double eps;
    };
    const bound_case cases[] = {{21, 200, 2, 1, 0.5}, {22, 150, 2, 1, 0.2}, {23, 90, 3, 2, 0.5},
                                {24, 80, 3, 2, 0.8},  {25, 250, 2, 1, 0.9}, {26, 60, 4, 3, 0.3}};
    for (const bound_case& k : cases) {
        SCOPED_TRACE("seed " + std::to_string(k.seed) + " eps " + std::to_string(k.eps));
        const auto space = cloud(k.seed, k.n, k.dim, 1);
        const auto exact = mosk::vr_persistent_homology(*space, k.top, inf);
        mosk::barcode_collection<double> one;
        {
            kvel_test::thread_setting setting(1);
            one = by_plan(*space, k.top, inf, mosk::method_plan::sparse_rips(k.eps));
        }
        expect_within_bound(exact, one, k.top, mosk::sparse_rips_factor(k.eps));
        // The single-thread setting above ends with its block, so the two settings do not nest and
        // this one starts from the original thread count. Four threads must reproduce the
        // single-thread barcode bit for bit.
        kvel_test::thread_setting setting(4);
        EXPECT_TRUE(kvel_test::same_bits(by_plan(*space, k.top, inf, mosk::method_plan::sparse_rips(k.eps)), one));
    }
}

}  // namespace
