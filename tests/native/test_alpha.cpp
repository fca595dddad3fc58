// The alpha pipeline: its barcode against the Čech filtration computed
// literally (minimal enclosing balls of every simplex) on small clouds, the
// graded engine against the explicit pipeline row for row over Z/2, Z/3 and
// Z/5 (and on a projective plane, whose homology depends on the field),
// representative cycles, the degenerate inputs (collinear, coplanar, repeated points, too
// few points, grids in any order), the errors, cancellation and the memory
// limit.
#include <mosk/alpha_pipeline.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "barcode_bits.hpp"
#include "test_support.hpp"

namespace {

using points = std::vector<std::vector<double>>;
using rows = std::vector<std::vector<double>>;

// The alpha barcode over Z/field (with representatives when asked) of `p`,
// rows of equal length.
mosk::barcode_with_representatives alpha_of(const points& p, unsigned long long max_dimension, double cut_off,
                                            mosk::alpha_engine engine, bool representatives,
                                            mosk::persistence_report* report = nullptr, unsigned long long field = 2) {
    const unsigned d = p.empty() ? 2 : static_cast<unsigned>(p[0].size());
    std::vector<double> flat;
    for (const auto& x : p) flat.insert(flat.end(), x.begin(), x.end());
    mosk::alpha_input in;
    in.points.data = flat.data();
    in.points.point_count = p.size();
    in.points.dimension = d;
    in.points.point_stride = d;
    in.points.coordinate_stride = 1;
    in.engine = engine;
    mosk::persistence_request r;
    r.input = in;
    r.max_dimension = max_dimension;
    r.cut_off = cut_off;
    if (representatives) r.representatives = mosk::representative_request{mosk::representative_kind::cycles, 0};
    r.field = field;
    const mosk::alpha_complex_engine alpha;
    mosk::persistence_context context;
    context.alpha = &alpha;
    mosk::persistence_report own;
    return mosk::to_barcode_with_representatives(
        mosk::compute_persistence(r, report != nullptr ? *report : own, context));
}

// The alpha barcode of `p` by the graded engine as sorted rows.
rows alpha_rows(const points& p, unsigned long long max_dimension, double cut_off = INFINITY,
                mosk::persistence_report* report = nullptr) {
    rows out = kvel_test::rows_of(alpha_of(p, max_dimension, cut_off, mosk::alpha_engine::graded, false, report).barcode);
    std::sort(out.begin(), out.end());
    return out;
}

// The centre and squared radius of the smallest circumsphere of the points
// `s` (affinely independent), by the Gram system; false when degenerate.
bool circumsphere(const points& s, std::vector<double>& centre, double& r2) {
    // With v_i = s[i + 1] - s[0], the centre is s[0] + sum of l_i v_i, and equal distance to s[0]
    // and s[i + 1] gives the linear system sum over j of (v_i . v_j) l_j = |v_i|^2 / 2. Example:
    // for (0,0) and (4,0) the system is 16 l = 8, so l = 1/2, the centre is (2,0) and r2 is 4.
    const std::size_t k = s.size() - 1;
    const std::size_t d = s[0].size();
    std::vector<std::vector<double>> g(k, std::vector<double>(k + 1));
    std::vector<std::vector<double>> v(k, std::vector<double>(d));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < d; ++j) v[i][j] = s[i + 1][j] - s[0][j];
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            double dot = 0;
            for (std::size_t c = 0; c < d; ++c) dot += v[i][c] * v[j][c];
            g[i][j] = dot;
        }
        // The last column is the right-hand side. It is filled after the inner loop because it
        // needs the diagonal entry g[i][i].
        g[i][k] = g[i][i] / 2;
    }
    // Gauss-Jordan elimination with row pivoting. Column c is cleared above and below the pivot,
    // so the matrix ends up diagonal and no back substitution is needed.
    for (std::size_t c = 0; c < k; ++c) {
        std::size_t best = c;
        for (std::size_t r = c + 1; r < k; ++r)
            if (std::fabs(g[r][c]) > std::fabs(g[best][c])) best = r;
        std::swap(g[c], g[best]);
        // A vanishing pivot means that the points are affinely dependent, as three points on a
        // line are. The bound is absolute, which suits the coordinates of about unit size used
        // here.
        if (std::fabs(g[c][c]) < 1e-12) return false;
        for (std::size_t r = 0; r < k; ++r) {
            if (r == c) continue;
            const double f = g[r][c] / g[c][c];
            for (std::size_t j = c; j <= k; ++j) g[r][j] -= f * g[c][j];
        }
    }
    centre = s[0];
    // After the elimination row i reads g[i][i] l_i = g[i][k], so the quotient is the coefficient
    // of v_i.
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < d; ++j) centre[j] += g[i][k] / g[i][i] * v[i][j];
    r2 = 0;
    for (std::size_t j = 0; j < d; ++j) r2 += (centre[j] - s[0][j]) * (centre[j] - s[0][j]);
    return true;
}

// The radius of the smallest ball enclosing `s`: the least circumsphere of
// a subset that holds every point.
double enclosing_radius(const points& s) {
    double best = INFINITY;
    const std::size_t n = s.size();
    // Each bit pattern from 1 to 2^n - 1 is one non-empty subset. The shift needs n below the
    // width of unsigned; cech_rows passes at most max_dimension + 2 points.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        points subset;
        for (std::size_t i = 0; i < n; ++i)
            if (mask & (1u << i)) subset.push_back(s[i]);
        std::vector<double> c;
        double r2 = 0;
        // A degenerate subset is skipped without loss: the smallest ball is also the circumsphere
        // of an affinely independent subset of the points on its boundary.
        if (subset.size() > 1 && !circumsphere(subset, c, r2)) continue;
        // A single point is a ball of radius 0, r2 keeping its initial value. It can hold the
        // whole of s when the points coincide or s has one point.
        if (subset.size() == 1) c = subset[0];
        bool holds = true;
        for (const auto& x : s) {
            double e = 0;
            for (std::size_t j = 0; j < x.size(); ++j) e += (x[j] - c[j]) * (x[j] - c[j]);
            // The points of the subset lie on the sphere itself, so rounding may put them slightly
            // outside; the relative slack keeps them in.
            if (e > r2 * (1 + 1e-12) + 1e-300) holds = false;
        }
        // No ball that holds s is smaller than the smallest one, and that one is among the
        // candidates, so the minimum finds it. For (0,0), (4,0), (1,1) the pair (0,0), (4,0) gives
        // radius 2 and holds (1,1), whereas the circumsphere of the three has radius sqrt(5).
        if (holds) best = std::min(best, std::sqrt(r2));
    }
    return best;
}

// The Čech barcode of `p`: every subset of at most max_dimension + 2
// points at the radius of its smallest enclosing ball, by the explicit
// pipeline.
rows cech_rows(const points& p, unsigned long long max_dimension) {
    mosk::simplex_stream<mosk::simplex<unsigned long long>, double> stream;
    const std::size_t n = p.size();
    // Classes of dimension max_dimension are killed by simplices one dimension higher, which have
    // max_dimension + 2 vertices. A cloud with fewer points stops at n.
    const std::size_t top = std::min<std::size_t>(max_dimension + 2, n);
    std::vector<std::size_t> pick;
    // Subsets of each size, in lexicographic order.
    for (std::size_t size = 1; size <= top; ++size) {
        pick.resize(size);
        for (std::size_t i = 0; i < size; ++i) pick[i] = i;
        for (;;) {
            points s;
            mosk::simplex<unsigned long long> simplex;
            for (std::size_t i : pick) {
                s.push_back(p[i]);
                simplex.vertices.push_back(i);
            }
            stream.add_simplex(simplex, enclosing_radius(s));
            // Find the rightmost position that can still advance; position i - 1 is exhausted at n
            // - size + i - 1. With n = 4 and size = 2, {0,3} has its last place exhausted, so the
            // first moves to 1 and the next place restarts just after it: {1,2}.
            std::size_t i = size;
            while (i > 0 && pick[i - 1] == n - size + i - 1) --i;
            // With every position exhausted, this was the last subset of this size.
            if (i == 0) break;
            ++pick[i - 1];
            for (std::size_t j = i; j < size; ++j) pick[j] = pick[j - 1] + 1;
        }
    }
    // The simplices were added by size, not by radius, so they have to be put in filtration order
    // before the reduction.
    mosk::sort_filtration(stream);
    mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(max_dimension);
    rows out = kvel_test::rows_of(algorithm.compute_intervals(stream));
    std::sort(out.begin(), out.end());
    return out;
}

::testing::AssertionResult same_rows(const rows& a, const rows& b) {
    // The lengths are compared first because the loop indexes both sides by the rows of a. The
    // rows themselves are compared by their bits, so 0 and -0 would differ.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " rows against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(a[i].data(), b[i].data(), 3 * sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "row " << i << ": (" << a[i][0] << ", " << a[i][1] << ", "
                                                 << a[i][2] << ") against (" << b[i][0] << ", " << b[i][1] << ", "
                                                 << b[i][2] << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult close_rows(const rows& a, const rows& b, double tolerance) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " rows against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const double x = a[i][j];
            const double y = b[i][j];
            // This also lets two infinite deaths agree: their difference is NaN, which the test
            // below would report as a mismatch.
            if (x == y) continue;
            if (!(std::fabs(x - y) <= tolerance * std::max(std::fabs(x), std::fabs(y))))
                return ::testing::AssertionFailure() << "row " << i << ": (" << a[i][0] << ", " << a[i][1] << ", "
                                                     << a[i][2] << ") against (" << b[i][0] << ", " << b[i][1]
                                                     << ", " << b[i][2] << ")";
        }
    return ::testing::AssertionSuccess();
}

// n points drawn uniformly from the unit cube of R^d, point by point from one seeded generator, so
// a test gets the same cloud on each run. The distribution's algorithm is left to the standard
// library, so the coordinates may differ between libraries.
points uniform(unsigned seed, std::size_t n, std::size_t d) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(0, 1);
    points p(n, std::vector<double>(d));
    for (auto& x : p)
        for (double& c : x) c = u(g);
    return p;
}

// The points of an integer grid, side^d of them.
points grid(std::size_t side, std::size_t d) {
    points p;
    std::size_t count = 1;
    for (std::size_t j = 0; j < d; ++j) count *= side;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<double> x(d);
        // The coordinates are the digits of i in base side, the lowest first. For side 3 and d 2,
        // i = 5 gives 5 % 3 = 2 and then 5 / 3 = 1, the point (2,1).
        std::size_t rest = i;
        for (std::size_t j = 0; j < d; ++j) {
            x[j] = static_cast<double>(rest % side);
            rest /= side;
        }
        p.push_back(x);
    }
    return p;
}

// The number of rows of one dimension whose death is infinite, or finite when infinite is false.
// Dimensions are small integers stored as doubles, so comparing them with == is exact.
std::size_t count_of(const rows& r, double dimension, bool infinite) {
    std::size_t c = 0;
    for (const auto& x : r)
        if (x[0] == dimension && std::isinf(x[2]) == infinite) ++c;
    return c;
}

// By the nerve theorem the alpha and the Čech filtrations have the same persistent homology,
// although their complexes differ. The radii are computed by different formulas, so the rows are
// compared within a relative tolerance and not by bits.
TEST(Alpha, CechBarcodeOfSmallClouds) {
    struct cloud_case {
        unsigned seed;
        std::size_t n;
        std::size_t d;
    };
    // The clouds stay small because the Čech side tries each subset: 12 points in space give 12 +
    // 66 + 220 + 495 = 793 simplices, each with an enclosing ball search of its own.
    const std::vector<cloud_case> cases = {{1, 6, 2}, {2, 10, 2}, {3, 12, 2}, {4, 7, 3}, {5, 10, 3}, {6, 12, 3}};
    for (const auto& c : cases) {
        const points p = uniform(c.seed, c.n, c.d);
        const rows alpha = alpha_rows(p, c.d - 1);
        EXPECT_TRUE(close_rows(alpha, cech_rows(p, c.d - 1), 1e-9)) << c.n << " points in R^" << c.d;
        // Without a cut-off the whole cloud ends up connected, so one component lives forever.
        EXPECT_EQ(count_of(alpha, 0, true), 1u);
    }
}

TEST(Alpha, GradedEngineGivesTheExplicitPipelinesRows) {
    struct engine_case {
        const char* name;
        points p;
        unsigned long long max_dimension;
        double cut_off;
    };
    // Rounding to quarters leaves 5^3 = 125 possible positions for 400 points, so repeated points
    // are certain, and equal distances come with them.
    points ties = uniform(61, 400, 3);
    for (auto& x : ties)
        for (double& c : x) c = std::round(c * 4) / 4;
    const std::vector<engine_case> cases = {
        {"plane", uniform(62, 2000, 2), 1, INFINITY},
        {"space", uniform(63, 1500, 3), 2, INFINITY},
        {"space, dimension 1", uniform(64, 800, 3), 1, INFINITY},
        {"space, dimension 0", uniform(65, 800, 3), 0, INFINITY},
        {"space, cut off", uniform(66, 1500, 3), 2, 0.06},
        {"lattice with repeats", ties, 2, INFINITY},
        {"grid", grid(6, 3), 2, INFINITY},
    };
    for (const auto& c : cases) {
        const auto graded = alpha_of(c.p, c.max_dimension, c.cut_off, mosk::alpha_engine::graded, false);
        const auto explicit_rows = alpha_of(c.p, c.max_dimension, c.cut_off, mosk::alpha_engine::explicit_pipeline, false);
        // The rows are not sorted here: the two engines must agree on the order of the bars as
        // well as on each bit of their endpoints.
        EXPECT_TRUE(kvel_test::same_bits(graded.barcode, explicit_rows.barcode)) << c.name;
    }
}

TEST(Alpha, GradedEngineOverZpGivesTheExplicitPipelinesRows) {
    struct engine_case {
        const char* name;
        points p;
        unsigned long long max_dimension;
        double cut_off;
    };
    // Points on a lattice: ties between values, and repeated points.
    auto lattice = [](unsigned seed, std::size_t n, std::size_t d, double steps) {
        // Rounding to multiples of 1 / steps leaves (steps + 1)^d positions: 13^2 = 169 for the
        // 600 points of the plane case, and 216 and 343 for the 500 points of the two space cases.
        points q = uniform(seed, n, d);
        for (auto& x : q)
            for (double& c : x) c = std::round(c * steps) / steps;
        return q;
    };
    const std::vector<engine_case> cases = {
        {"plane", uniform(81, 1500, 2), 1, INFINITY},
        {"plane lattice", lattice(82, 600, 2, 12), 1, INFINITY},
        {"space", uniform(83, 1000, 3), 2, INFINITY},
        {"space lattice", lattice(84, 500, 3, 5), 2, INFINITY},
        {"space, cut off", uniform(85, 1000, 3), 2, 0.07},
        {"space, dimension 1", lattice(86, 500, 3, 6), 1, INFINITY},
        {"grid", grid(5, 3), 2, INFINITY},
    };
    // Over an odd prime -1 and 1 differ, so the signs of the boundary matter, which Z/2 cannot
    // show.
    for (unsigned long long field : {3ULL, 5ULL})
        for (const auto& c : cases) {
            const auto graded =
                alpha_of(c.p, c.max_dimension, c.cut_off, mosk::alpha_engine::graded, false, nullptr, field);
            const auto explicit_rows =
                alpha_of(c.p, c.max_dimension, c.cut_off, mosk::alpha_engine::explicit_pipeline, false, nullptr, field);
            EXPECT_TRUE(kvel_test::same_bits(graded.barcode, explicit_rows.barcode)) << c.name << " over Z/" << field;
        }
}

// The closure of the triangles `t` as a graded complex with values: vertices
// at 0, each triangle at a value drawn from a few (ties), each edge at a
// draw no larger than the least of its triangles; the facets of each
// triangle listed in a shuffled order.
mosk::graded_complex graded_closure(const std::vector<std::vector<std::uint32_t>>& t, std::uint32_t vertices,
                                    unsigned seed) {
    std::mt19937_64 g(seed);
    std::uniform_int_distribution<int> draw(1, 4);
    std::vector<std::vector<std::uint32_t>> triangles = t;
    // Ascending vertices within a triangle make its edges come out as (smaller, larger), the one
    // form in which an edge is stored and searched.
    for (auto& x : triangles) std::sort(x.begin(), x.end());
    std::sort(triangles.begin(), triangles.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (const auto& x : triangles)
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = a + 1; b < 3; ++b) edges.emplace_back(x[a], x[b]);
    // An edge shared by triangles appears several times; unique removes only neighbours, so the
    // sort must come first. The position in the sorted list then serves as the index of the edge
    // in level 1.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    mosk::graded_complex c;
    c.levels.resize(3);
    for (std::uint32_t v = 0; v < vertices; ++v) {
        c.levels[0].vertices.push_back(v);
        c.levels[0].values.push_back(0);
        c.rows.push_back(v);
    }
    // Each edge comes from some triangle, so the loop below lowers each entry to a finite value.
    // The cast to int further down depends on that.
    std::vector<double> edge_value(edges.size(), INFINITY);
    for (const auto& x : triangles) {
        const double value = draw(g);
        c.levels[2].values.push_back(value);
        c.levels[2].vertices.insert(c.levels[2].vertices.end(), x.begin(), x.end());
        std::vector<std::uint32_t> facets;
        for (std::size_t skip = 0; skip < 3; ++skip) {
            // The facet left when vertex number skip is dropped: for (1,3,5) and skip 1 it is
            // (1,5).
            std::pair<std::uint32_t, std::uint32_t> e = skip == 0 ? std::make_pair(x[1], x[2])
                                                        : skip == 1 ? std::make_pair(x[0], x[2])
                                                                    : std::make_pair(x[0], x[1]);
            // The edge is known to be in the list, so lower_bound lands on it exactly and no check
            // for a miss is needed.
            const std::size_t at = static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), e) - edges.begin());
            facets.push_back(static_cast<std::uint32_t>(at));
            edge_value[at] = std::min(edge_value[at], value);
        }
        std::shuffle(facets.begin(), facets.end(), g);
        c.levels[2].facets.insert(c.levels[2].facets.end(), facets.begin(), facets.end());
    }
    for (std::size_t e = 0; e < edges.size(); ++e) {
        c.levels[1].vertices.push_back(edges[e].first);
        c.levels[1].vertices.push_back(edges[e].second);
        // The draw includes both ends, so an edge may tie with its triangle but cannot come after
        // it: with a least triangle value of 3 it gets 0, 1, 2 or 3. Vertices are at 0, hence no
        // simplex precedes its faces in value.
        c.levels[1].values.push_back(std::uniform_int_distribution<int>(0, static_cast<int>(edge_value[e]))(g));
    }
    return c;
}

// The same simplices through the explicit pipeline over Z/field.
mosk::barcode_collection<double> explicit_of(const mosk::graded_complex& c, unsigned long long field) {
    mosk::simplex_stream<mosk::simplex<unsigned long long>, double> stream;
    for (std::size_t k = 0; k < c.levels.size(); ++k)
        for (std::size_t i = 0; i < c.levels[k].size(); ++i) {
            mosk::simplex<unsigned long long> s;
            // Level k stores its simplices flat, k + 1 vertices each: triangle 3 occupies entries
            // 9 to 11.
            for (std::size_t j = 0; j <= k; ++j) s.vertices.push_back(c.levels[k].vertices[(k + 1) * i + j]);
            stream.add_simplex(s, c.levels[k].values[i]);
        }
    mosk::sort_filtration(stream);
    mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(2, field);
    return algorithm.compute_intervals(stream);
}

TEST(Alpha, GradedEngineSeesTheFieldOnAProjectivePlane) {
    // The six-vertex projective plane: a loop and a two-dimensional class
    // that never die over Z/2, neither over an odd prime.
    const std::vector<std::vector<std::uint32_t>> rp2 = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
                                                         {1, 2, 4}, {2, 3, 5}, {3, 4, 1}, {4, 5, 2}, {5, 1, 3}};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const mosk::graded_complex c = graded_closure(rp2, 6, seed);
        for (unsigned long long field : {2ULL, 3ULL, 5ULL, 7ULL}) {
            mosk::memory_account account;
            const auto graded = mosk::graded_barcode(c, 2, INFINITY, account, field);
            EXPECT_TRUE(kvel_test::same_bits(graded, explicit_of(c, field))) << "seed " << seed << ", Z/" << field;
            const rows r = kvel_test::rows_of(graded);
            // The 6 vertices, 15 edges and 10 triangles give the Euler characteristic 6 - 15 + 10
            // = 1. Over Z/2 it splits as 1 - 1 + 1, over an odd prime as 1 - 0 + 0, so a wrong
            // field shows in both dimensions.
            const std::size_t expected = field == 2 ? 1 : 0;
            EXPECT_EQ(count_of(r, 1, true), expected) << "Z/" << field;
            EXPECT_EQ(count_of(r, 2, true), expected) << "Z/" << field;
        }
    }
}

TEST(Alpha, FieldsTakenAndRepresentativesOverZ2Only) {
    const points p = uniform(87, 50, 2);
    // 4 is refused as it is not a prime, whereas 65537 is one and is refused for its size. The
    // last line takes 65521, the largest prime below 2^16.
    EXPECT_THROW(alpha_of(p, 1, INFINITY, mosk::alpha_engine::graded, false, nullptr, 4), std::invalid_argument);
    EXPECT_THROW(alpha_of(p, 1, INFINITY, mosk::alpha_engine::graded, false, nullptr, 65537), std::invalid_argument);
    EXPECT_THROW(alpha_of(p, 1, INFINITY, mosk::alpha_engine::graded, true, nullptr, 3), std::invalid_argument);
    EXPECT_NO_THROW(alpha_of(p, 1, INFINITY, mosk::alpha_engine::graded, false, nullptr, 65521));
}

TEST(Alpha, RepresentativesAreCyclesBornAtTheirBirth) {
    // A cut-off keeps classes that never die, whose cycles come from the
    // chains of the reduction.
    for (double cut_off : {static_cast<double>(INFINITY), 0.07}) {
        const points p = uniform(71, 600, 3);
        const auto found = alpha_of(p, 2, cut_off, mosk::alpha_engine::graded, true);
        // The boundary reduction that finds them gives the same rows.
        EXPECT_TRUE(kvel_test::same_bits(found.barcode,
                                         alpha_of(p, 2, cut_off, mosk::alpha_engine::graded, false).barcode));
        const rows r = kvel_test::rows_of(found.barcode);
        // Representatives are matched to rows by index below, so a difference in length must end
        // the test here.
        ASSERT_EQ(found.representatives.size(), r.size());
        std::size_t infinite_cycles = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const mosk::representative& c = found.representatives[i];
            // A component is reported with an empty cycle; the checks below concern dimension 1
            // and up.
            if (r[i][0] == 0) {
                EXPECT_EQ(c.simplex_count(), 0u);
                continue;
            }
            ASSERT_GT(c.simplex_count(), 0u);
            EXPECT_EQ(static_cast<double>(c.dimension), r[i][0]);
            // The last simplex is at the birth, none later; the boundary
            // is 0 over Z/2.
            EXPECT_EQ(c.values.back(), r[i][1]);
            for (double v : c.values) EXPECT_LE(v, r[i][1]);
            // A simplex of dimension k - 1 has k vertices. Dropping each in turn lists its facets;
            // they compare equal between simplices as long as the shared vertices are listed in
            // the same order.
            const std::size_t k = c.dimension + 1;
            std::vector<std::vector<unsigned long long>> faces;
            for (std::size_t s = 0; s < c.simplex_count(); ++s)
                for (std::size_t skip = 0; skip < k; ++skip) {
                    std::vector<unsigned long long> f;
                    for (std::size_t j = 0; j < k; ++j)
                        if (j != skip) f.push_back(c.vertices[s * k + j]);
                    faces.push_back(f);
                }
            std::sort(faces.begin(), faces.end());
            // The boundary is 0 over Z/2 when each facet occurs an even number of times, that is,
            // when the sorted list falls into equal pairs. Edges 01, 02, 12 give 0,0,1,1,2,2. The
            // assertion stops an odd list before the read past its end.
            for (std::size_t f = 0; f < faces.size(); f += 2) {
                ASSERT_LT(f + 1, faces.size());
                EXPECT_EQ(faces[f], faces[f + 1]) << "row " << i << " is no cycle";
            }
            if (std::isinf(r[i][2])) ++infinite_cycles;
        }
        // Without a cut-off the complex fills the convex hull, so the loops and voids die; with
        // the cut-off at least one must survive, or the infinite case would go untested.
        EXPECT_EQ(infinite_cycles > 0, std::isfinite(cut_off));
    }
}

TEST(Alpha, NoHomologyInTheAmbientDimension) {
    for (std::size_t d : {2, 3}) {
        // The dimension asked for is above that of the space on purpose: the request must be
        // accepted and yield nothing there.
        const rows r = alpha_rows(uniform(10 + static_cast<unsigned>(d), 300, d), d + 1);
        for (const auto& x : r) EXPECT_LT(x[0], static_cast<double>(d));
        EXPECT_EQ(count_of(r, 0, true), 1u);
        // The 300 points account for 300 rows of dimension 0, so a larger count shows that higher
        // classes were found too.
        EXPECT_GT(r.size(), 300u);
    }
}

TEST(Alpha, CollinearPointsAreJoinedAtHalfTheirGaps) {
    // On a line in the plane: the only bars are of dimension 0, dying at
    // half the gaps between neighbours.
    const std::vector<double> t = {0, 1, 3, 3.5, 7, 7.25};
    points p;
    for (double x : t) p.push_back({2 * x + 1, -x});
    mosk::persistence_report report;
    const rows r = alpha_rows(p, 1, INFINITY, &report);
    EXPECT_EQ(report.triangulation_dimension, 1);
    std::vector<double> deaths;
    for (const auto& x : r) {
        EXPECT_EQ(x[0], 0);
        if (std::isfinite(x[2])) deaths.push_back(x[2]);
    }
    std::vector<double> expected;
    for (std::size_t i = 1; i < t.size(); ++i) expected.push_back((t[i] - t[i - 1]) * std::sqrt(5.0) / 2);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(deaths.size(), expected.size());
    for (std::size_t i = 0; i < deaths.size(); ++i) EXPECT_NEAR(deaths[i], expected[i], 1e-14 * expected[i]);
}

TEST(Alpha, CoplanarPointsInSpaceAreThoseOfThePlane) {
    const points flat = uniform(21, 80, 2);
    points space;
    for (const auto& x : flat) space.push_back({x[0], x[1], 0});
    mosk::persistence_report report;
    const rows in_space = alpha_rows(space, 2, INFINITY, &report);
    EXPECT_EQ(report.triangulation_dimension, 2);
    EXPECT_TRUE(close_rows(in_space, alpha_rows(flat, 1), 1e-15));
}

TEST(Alpha, RepeatedPointsAreOneVertex) {
    const points p = uniform(31, 40, 3);
    points doubled = p;
    for (std::size_t i = 0; i < p.size(); i += 3) doubled.push_back(p[i]);
    doubled.push_back(p[0]);
    std::reverse(doubled.begin(), doubled.end());
    mosk::persistence_report report;
    EXPECT_TRUE(same_rows(alpha_rows(doubled, 2, INFINITY, &report), alpha_rows(p, 2)));
    EXPECT_EQ(report.point_count, doubled.size());
    EXPECT_EQ(report.vertex_count, p.size());
    // Every point the same: one vertex, one bar.
    const rows one = alpha_rows(points(5, {0.5, 0.25}), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (std::vector<double>{0, 0, INFINITY}));
}

TEST(Alpha, FewerPointsThanTheDimensionPlusOne) {
    EXPECT_TRUE(alpha_rows({}, 1).empty());
    // The points are 5 apart, a 3-4-5 triangle, so they join at 2.5.
    EXPECT_EQ(alpha_rows({{1, 2}, {4, 6}}, 1), (rows{{0, 0, 2.5}, {0, 0, INFINITY}}));
    // Three points in space: a plane's triangle; an obtuse one joins at
    // half its longest side and holds no loop.
    const rows r = alpha_rows({{0, 0, 0}, {4, 0, 0}, {1, 1, 0}}, 2);
    // The sides are sqrt(2), sqrt(10) and 4. The two shorter ones join the points. The disc on the
    // longest holds the third point, so that edge enters together with the triangle at its
    // circumradius sqrt(5) and leaves no bar.
    EXPECT_EQ(r, (rows{{0, 0, std::sqrt(2.0) / 2}, {0, 0, std::sqrt(10.0) / 2}, {0, 0, INFINITY}}));
}

TEST(Alpha, GridsDoNotDependOnTheOrderOrPlaceOfThePoints) {
    // Co-circular and co-spherical everywhere: the exact predicates decide
    // every tie the same way whatever the insertion order and translation.
    for (std::size_t d : {2, 3}) {
        const points g = grid(d == 2 ? 7 : 4, d);
        const rows base = alpha_rows(g, d - 1);
        points moved = g;
        std::mt19937 shuffle(static_cast<unsigned>(d));
        std::shuffle(moved.begin(), moved.end(), shuffle);
        // Small integers shifted by 1024 are still exact doubles, so coordinate differences do not
        // change and the rows can be compared by their bits.
        for (auto& x : moved)
            for (double& c : x) c += 1024;
        EXPECT_TRUE(same_rows(alpha_rows(moved, d - 1), base));
        EXPECT_EQ(count_of(base, 0, true), 1u);
        // The unit grid: the points join at 1/2, its loops live from 1/2
        // to sqrt(2)/2, and in space a void in each cube from sqrt(2)/2 to
        // sqrt(3)/2.
        // Loops: edges - points + 1 (7^2 points, 84 edges; 4^3 points,
        // 144 edges); voids: the 27 cubes.
        const std::size_t loops = d == 2 ? 84 - 49 + 1 : 144 - 64 + 1;
        const std::size_t voids = d == 2 ? 0 : 27;
        for (const auto& x : base) {
            if (x[0] == 0 && std::isfinite(x[2])) {
                EXPECT_EQ(x[2], 0.5);
            } else if (x[0] == 1) {
                EXPECT_EQ(x, (std::vector<double>{1, 0.5, std::sqrt(2.0) / 2}));
            } else if (x[0] == 2) {
                EXPECT_EQ(x, (std::vector<double>{2, std::sqrt(2.0) / 2, std::sqrt(3.0) / 2}));
            }
        }
        // One row of dimension 0 per point, the infinite one included: 49 + 36 = 85 rows in the
        // plane, 64 + 81 + 27 = 172 in space.
        EXPECT_EQ(base.size(), g.size() + loops + voids);
    }
}

TEST(Alpha, ThresholdIsOnTheRadius) {
    const points p = uniform(41, 200, 2);
    const rows all = alpha_rows(p, 1);
    const double cut = 0.04;
    const rows cut_rows = alpha_rows(p, 1, cut);
    // The bars born within the cut-off, their deaths beyond it infinite.
    rows expected;
    for (auto x : all) {
        // The cut-off is inclusive: a bar born exactly at it stays, and a death exactly at it
        // stays finite.
        if (x[1] > cut) continue;
        if (x[2] > cut) x[2] = INFINITY;
        expected.push_back(x);
    }
    // Replacing deaths by infinity can change the order of rows with equal dimension and birth, so
    // they are sorted again to match alpha_rows.
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(same_rows(cut_rows, expected));
}

TEST(Alpha, RefusesOtherDimensionsAndNonFiniteCoordinates) {
    // The first two clouds are finite but lie in R^1 and R^4, so the dimension alone is at fault;
    // the last two have the accepted dimensions 2 and 3 and one bad coordinate each.
    EXPECT_THROW(alpha_rows({{1}, {2}}, 0), mosk::alpha::alpha_input_error);
    EXPECT_THROW(alpha_rows({{1, 2, 3, 4}, {2, 3, 4, 5}}, 0), mosk::alpha::alpha_input_error);
    EXPECT_THROW(alpha_rows({{1, 2}, {2, std::nan("")}}, 0), mosk::alpha::alpha_input_error);
    EXPECT_THROW(alpha_rows({{1, 2, INFINITY}, {2, 3, 4}}, 0), mosk::alpha::alpha_input_error);
}

// A loop in the plane (points near a circle) and a void in space (points
// near a sphere), in general position.
points ring_and_shell(std::size_t d) {
    std::mt19937_64 g(d == 2 ? 71 : 72);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    points p(d == 2 ? 16 : 40, std::vector<double>(d));
    for (auto& x : p) {
        double norm = 0;
        for (double& c : x) {
            c = normal(g);
            norm += c * c;
        }
        const double r = jitter(g) / std::sqrt(norm);
        for (double& c : x) c *= r;
    }
    return p;
}

points scaled(points p, double factor) {
    for (auto& x : p)
        for (double& c : x) c *= factor;
    return p;
}

// Rows with their values multiplied by 2^k (exactly, or rounded once when
// the result is below the normal doubles).
rows scaled_rows(rows r, int k) {
    for (auto& x : r)
        for (std::size_t j = 1; j < 3; ++j) x[j] = std::ldexp(x[j], k);
    return r;
}

TEST(Alpha, PowersOfTwoScaleTheBarcodeExactly) {
    // Radii scale with the points, and with a power of two the computed
    // ones do so bit for bit, while the coordinates stay exact: from
    // coordinates near the least normal doubles up to the largest, and for
    // the integer coordinates of grids into the subnormal ones (radii
    // rounded once, as the value at scale 1 times 2^k).
    for (std::size_t d : {2, 3}) {
        const points p = ring_and_shell(d);
        const rows base = alpha_rows(p, d - 1);
        ASSERT_GE(count_of(base, static_cast<double>(d - 1), false), 1u) << "R^" << d;
        // The largest radius of the complex (a thin triangle of the hull)
        // bounds the scales: beyond, the points are refused.
        int top = 1024;
        {
            std::vector<double> flat;
            for (const auto& x : p) flat.insert(flat.end(), x.begin(), x.end());
            const mosk::alpha::point_cloud cloud{flat.data(), p.size(), static_cast<unsigned>(d), d, 1};
            mosk::memory_account account;
            double largest = 0;
            for (const auto& level : mosk::alpha::build_alpha_complex(cloud, 3, account).levels)
                for (double v : level.values) largest = std::max(largest, v);
            while (std::ldexp(largest, top) > std::numeric_limits<double>::max()) --top;
        }
        ASSERT_GT(top, 1000);
        for (int k = -1000; k <= top; ++k) {
            if (std::abs(k) > 300 && std::abs(k) < 990 && k % 10 != 0) continue;
            EXPECT_TRUE(same_rows(alpha_rows(scaled(p, std::ldexp(1.0, k)), d - 1), scaled_rows(base, k)))
                << "R^" << d << " at 2^" << k;
        }
        EXPECT_THROW(alpha_rows(scaled(p, std::ldexp(1.0, top + 1)), d - 1), mosk::alpha::alpha_input_error);
        // Grids: co-circular and co-spherical everywhere.
        const points g = grid(d == 2 ? 5 : 3, d);
        const rows grid_base = alpha_rows(g, d - 1);
        for (int k : {-1070, -1060, -1022, -1000, -600, 600, 1000, 1021}) {
            EXPECT_TRUE(same_rows(alpha_rows(scaled(g, std::ldexp(1.0, k)), d - 1), scaled_rows(grid_base, k)))
                << "grid in R^" << d << " at 2^" << k;
        }
    }
}

TEST(Alpha, PowersOfTenScaleTheBarcodeToRoundingErrors) {
    for (std::size_t d : {2, 3}) {
        const points p = ring_and_shell(d);
        const rows base = alpha_rows(p, d - 1);
        for (int k = -300; k <= 300; ++k) {
            const double factor = std::pow(10.0, k);
            rows expected = base;
            for (auto& x : expected)
                for (std::size_t j = 1; j < 3; ++j) x[j] *= factor;
            EXPECT_TRUE(close_rows(alpha_rows(scaled(p, factor), d - 1), expected, 1e-12)) << "R^" << d << " at 1e" << k;
        }
    }
}

TEST(Alpha, ExtremeCoordinatesGiveTheirBars) {
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct extreme_case {
        const char* name;
        points p;
        rows expected;
        double tolerance;  // relative; 0 for the same bits
    };
    const std::vector<extreme_case> cases = {
        {"two points 1e300 apart", {{0, 0}, {1e300, 0}}, {{0, 0, 5e299}, {0, 0, INFINITY}}, 1e-12},
        {"two points 2e-160 apart", {{0, 0}, {2e-160, 0}}, {{0, 0, 1e-160}, {0, 0, INFINITY}}, 1e-12},
        {"collinear at 1e300", {{0, 0}, {1e300, 1e300}, {3e300, 3e300}},
         {{0, 0, std::sqrt(2.0) * 5e299}, {0, 0, std::sqrt(2.0) * 1e300}, {0, 0, INFINITY}}, 1e-12},
        {"collinear across the doubles", {{-std::ldexp(1.0, 1023), 0}, {0, 0}, {std::ldexp(1.0, 1023), 0}},
         {{0, 0, std::ldexp(1.0, 1022)}, {0, 0, std::ldexp(1.0, 1022)}, {0, 0, INFINITY}}, 0},
        {"the largest doubles, opposite", {{-big, 0}, {big, 0}}, {{0, 0, big}, {0, 0, INFINITY}}, 1e-12},
        {"the largest doubles in space", {{big, 0, 0}, {0, big, 0}, {0, 0, big}},
         {{0, 0, big * std::sqrt(0.5)},
          {0, 0, big * std::sqrt(0.5)},
          {0, 0, INFINITY},
          {1, big * std::sqrt(0.5), big * std::sqrt(2.0 / 3.0)}},
         1e-12},
        // 2^-1075, below the doubles, is the least one.
        {"the least doubles", {{0, 0}, {tiny, 0}, {0, 4 * tiny}}, {{0, 0, tiny}, {0, 0, 2 * tiny}, {0, 0, INFINITY}}, 0},
        {"a right triangle of 1e-160 and 1e200", {{0, 0}, {2e-160, 0}, {0, 1e200}},
         {{0, 0, 1e-160}, {0, 0, 5e199}, {0, 0, INFINITY}}, 1e-12},
        // Co-spherical: the octahedron's 7 loops and its void, from the
        // radius of its edges to that of its faces to that of its
        // tetrahedra.
        {"an octahedron at 2^1000",
         scaled({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, std::ldexp(1.0, 1000)),
         {{0, 0, std::ldexp(std::sqrt(0.5), 1000)},
          {0, 0, std::ldexp(std::sqrt(0.5), 1000)},
          {0, 0, std::ldexp(std::sqrt(0.5), 1000)},
          {0, 0, std::ldexp(std::sqrt(0.5), 1000)},
          {0, 0, std::ldexp(std::sqrt(0.5), 1000)},
          {0, 0, INFINITY},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {1, std::ldexp(std::sqrt(0.5), 1000), std::ldexp(std::sqrt(2.0 / 3.0), 1000)},
          {2, std::ldexp(std::sqrt(2.0 / 3.0), 1000), std::ldexp(1.0, 1000)}},
         1e-12},
    };
    for (const auto& c : cases) {
        rows expected = c.expected;
        std::sort(expected.begin(), expected.end());
        const rows got = alpha_rows(c.p, c.p[0].size() - 1);
        if (c.tolerance == 0) EXPECT_TRUE(same_rows(got, expected)) << c.name;
        else EXPECT_TRUE(close_rows(got, expected, c.tolerance)) << c.name;
    }
}

TEST(Alpha, FarPointsLeaveTinyFeaturesAlone) {
    // A square (a loop) and a cube (loops and a void) of side 2^-530 near
    // the origin, and one point at 2^665 on their diagonal: the small bars
    // are those of the unit square or cube times 2^-530, bit for bit, and
    // the far point joins at half its distance to the nearest corner.
    for (std::size_t d : {2, 3}) {
        const points unit = grid(2, d);
        const rows small = scaled_rows(alpha_rows(unit, d - 1), -530);
        points p = scaled(unit, std::ldexp(1.0, -530));
        p.push_back(std::vector<double>(d, std::ldexp(1.0, 665)));
        const rows got = alpha_rows(p, d - 1);
        rows near;
        std::size_t joins = 0;
        for (const auto& x : got) {
            if (x[0] == 0 && x[2] > 1e100 && std::isfinite(x[2])) {
                ++joins;
                const double expected = std::sqrt(static_cast<double>(d)) / 2 * std::ldexp(1.0, 665);
                EXPECT_NEAR(x[2], expected, 1e-12 * expected) << "R^" << d;
            } else {
                near.push_back(x);
            }
        }
        EXPECT_EQ(joins, 1u) << "R^" << d;
        EXPECT_TRUE(same_rows(near, small)) << "R^" << d;
        EXPECT_EQ(count_of(small, static_cast<double>(d - 1), false), 1u);
    }
}

TEST(Alpha, RadiiBeyondTheDoublesAreRefusedUnlessCutOff) {
    const double big = std::numeric_limits<double>::max();
    // The diagonal of the largest doubles, and a triangle of height 1e-320
    // on a side of 2, whose circumradius is about 5e319 (the side is not
    // Gabriel, so it enters there too).
    const std::vector<points> clouds = {{{-big, -big}, {big, big}},
                                        {{0, 0}, {2, 0}, {1, 1e-320}},
                                        {{-big, -big, -big}, {big, big, big}}};
    for (const auto& p : clouds) {
        EXPECT_THROW(alpha_rows(p, 1), mosk::alpha::alpha_input_error);
        for (auto engine : {mosk::alpha_engine::graded, mosk::alpha_engine::explicit_pipeline})
            EXPECT_THROW(alpha_of(p, 1, INFINITY, engine, false), mosk::alpha::alpha_input_error);
        EXPECT_THROW(alpha_of(p, 1, INFINITY, mosk::alpha_engine::graded, true), mosk::alpha::alpha_input_error);
    }
    // A finite cut-off leaves them out.
    EXPECT_EQ(alpha_rows(clouds[0], 1, big), (rows{{0, 0, INFINITY}, {0, 0, INFINITY}}));
    EXPECT_EQ(alpha_rows(clouds[1], 1, 1), (rows{{0, 0, 0.5}, {0, 0, 0.5}, {0, 0, INFINITY}}));
    EXPECT_EQ(alpha_rows(clouds[2], 1, big), (rows{{0, 0, INFINITY}, {0, 0, INFINITY}}));
}

// The hook is a plain function without state of its own, so the count lives here and must be reset
// before each use. The first call lets the computation go on, so the stop comes from a later poll.
int calls = 0;
bool cancel_at_second_call() { return ++calls >= 2; }

TEST(Alpha, StopsOnCancellationAndAtTheMemoryLimit) {
    const points p = uniform(51, 60000, 3);
    {
        calls = 0;
        kvel_test::connected_hook hook(&cancel_at_second_call);
        EXPECT_THROW(alpha_rows(p, 2), mosk::computation_cancelled);
    }
    {
        kvel_test::limit_guard limit(1 << 20);
        EXPECT_THROW(alpha_rows(p, 2), mosk::memory_limit_exceeded);
    }
}

}  // namespace
