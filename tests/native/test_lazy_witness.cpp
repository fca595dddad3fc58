// The lazy witness 1-skeleton against a literal implementation kept here
// (the whole L x n table, one sorted list per witness, the minimum taken
// witness by witness), its hand-checked cases, the vectorised kernels, and
// the witness pipeline end to end against the Rips pipeline run on the
// witness edge values.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <mosk/mosk.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using ull = unsigned long long;
using graph_t = mosk::basic_graph<double, ull>;
using complex_t = mosk::lazy_witness_complex<double>;
using edge_map = std::map<std::pair<ull, ull>, double>;
const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Unlike ==, this tells -0 from +0 and accepts a NaN against the same NaN, so the sign of a zero
// edge value is checked too.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Points on a line, one matrix row each, so the distance of points i and j is |xs[i] - xs[j]| and
// expected values can be worked out by hand. An empty xs gives a space without points.
std::unique_ptr<mosk::euclidean_metric_space<double>> line_space(const std::vector<double>& xs) {
    auto* m = new mosk::basic_matrix<double>(xs.size(), 1);
    for (std::size_t i = 0; i < xs.size(); ++i) m->rows[i][0] = xs[i];
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 2.0));
}

using kvel_test::matrix_space;

// The graph's edges, checking the storage rule on the way: every inner key
// below its outer key, no empty inner map, vertices below vertex_count.
edge_map edges_of(const graph_t& g, ull vertex_count) {
    edge_map out;
    for (auto entry : g.lower_neighbours) {
        EXPECT_NE(entry.second, nullptr);
        // EXPECT_NE records the failure but does not stop, so the null map has to be skipped
        // before it is dereferenced below.
        if (entry.second == nullptr) continue;
        EXPECT_FALSE(entry.second->empty());
        EXPECT_LT(entry.first, vertex_count);
        for (auto inner : *entry.second) {
            EXPECT_LT(inner.first, entry.first);
            // The graph files an edge under its higher vertex; the key is turned round to (lower,
            // higher), the form literal_skeleton produces.
            out[{inner.first, entry.first}] = inner.second;
        }
    }
    return out;
}

// Runs the construction under test and returns its edges keyed by landmark positions, not by point
// numbers. The caller of create_1_skeleton owns the graph, hence the unique_ptr.
edge_map skeleton(const mosk::finite_metric_space<double>& space, const std::vector<ull>& landmarks, ull nu,
                  double cut) {
    complex_t complex(space, cut, 2, &landmarks, nu);
    EXPECT_EQ(complex.vertex_count, landmarks.size());
    std::unique_ptr<graph_t> g(complex.create_1_skeleton());
    // Building the edges must not add simplices yet; those come from the separate expansion step.
    EXPECT_TRUE(complex.simplices.empty());
    return edges_of(*g, landmarks.size());
}

// Keys are unique, so equal sizes plus each wanted key being found mean equal key sets. A failed
// ASSERT leaves only this helper, and the calling test carries on.
void expect_same_edges(const edge_map& got, const edge_map& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (const auto& e : want) {
        auto it = got.find(e.first);
        ASSERT_NE(it, got.end()) << what << ": missing edge " << e.first.first << "-" << e.first.second;
        EXPECT_TRUE(same_bits(it->second, e.second))
            << what << ": edge " << e.first.first << "-" << e.first.second << " is " << it->second << ", want "
            << e.second;
    }
}

// ---- The literal construction ---------------------------------------------

// Relaxation lists: numbers ascending, -0 before +0, NaN after every number.
bool list_less(double x, double y) {
    // The NaN tests come first and make all NaNs equivalent. With a plain < a NaN would break the
    // strict weak ordering that std::sort requires.
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    if (x != y) return x < y;
    return std::signbit(x) && !std::signbit(y);
}

// What one witness says about an edge: the larger of its two landmark distances less its
// relaxation m, but not below 0. For distances 3 and 1 with m = 1 that is 2. A NaN among the three
// gives infinity, which cannot lower the minimum over the witnesses.
double literal_value(double dp, double dq, double m) {
    if (std::isnan(dp) || std::isnan(dq) || std::isnan(m)) return inf;
    double a;
    if (dp == dq)
        a = std::signbit(dp) ? dq : dp;  // +0 is the larger of two zeros
    else
        a = dp > dq ? dp : dq;
    if (m > a) return 0.0;
    return a - m;
}

// The reference that the fast construction is compared with: fill the whole distance table, derive
// one relaxation per witness, then take the minimum over the witnesses for each pair of positions.
// It favours plainness over speed, so keep shortcuts of the tested code out of it.
edge_map literal_skeleton(const mosk::finite_metric_space<double>& space, const std::vector<ull>& landmarks, ull nu,
                          double cut) {
    const ull n = space.size();
    const std::size_t L = landmarks.size();
    std::vector<std::vector<double>> D(L, std::vector<double>(n));
    // The landmark is the first argument of distance. The random tables are not symmetric, so
    // swapping the arguments would change the result.
    for (std::size_t p = 0; p < L; ++p)
        for (ull w = 0; w < n; ++w) D[p][w] = space.distance(landmarks[p], w);
    std::vector<double> m(n, 0.0);
    // Without a pair of landmarks no relaxation is needed, and skipping this block keeps a nu
    // above L harmless there. With nu = 0 the relaxation stays 0.
    if (nu != 0 && L >= 2) {
        std::vector<double> list;
        for (ull w = 0; w < n; ++w) {
            list.clear();
            // The extra 0 makes the list L + 1 long. For non-negative distances position 0 is then
            // this 0, position 1 the smallest distance and position L the largest.
            list.push_back(0.0);
            for (std::size_t p = 0; p < L; ++p) list.push_back(D[p][w]);
            std::sort(list.begin(), list.end(), list_less);
            // Bounds-checked: with two or more landmarks a nu above L would throw here, so the
            // comparisons call this with nu at most L.
            m[w] = list.at(nu);
        }
    }
    edge_map out;
    // Written as p + 1 < L because L - 1 would wrap round for an empty landmark list.
    for (std::size_t p = 0; p + 1 < L; ++p)
        for (std::size_t q = p + 1; q < L; ++q) {
            // This 0 survives only when there are no witnesses, which makes the edge value of a
            // space without points 0.
            double e = 0.0;
            for (ull w = 0; w < n; ++w) {
                const double v = literal_value(D[p][w], D[q][w], m[w]);
                // The first witness sets e whatever its value is. If that value is NaN, as for an
                // infinite distance less an infinite relaxation, no later v < e holds, e stays NaN
                // and the edge is left out.
                if (w == 0 || v < e) e = v;
            }
            // Strict, so an edge of infinite value is dropped even at an infinite cut-off, and a
            // NaN cut-off keeps nothing.
            if (e < cut) out[{p, q}] = e;
        }
    return out;
}

// ---- Hand-checked cases ---------------------------------------------------

TEST(LazyWitnessSkeleton, FourPointsOnALineByNu) {
    // Points 0, 1, 2, 3, landmarks 0 and 3. Relaxations: nu 0 all 0; nu 1
    // (0, 1, 1, 0); nu 2 (3, 2, 2, 3).
    auto space = line_space({0, 1, 2, 3});
    const std::vector<ull> landmarks{0, 3};
    // The larger distances to the two landmarks are 3, 2, 2, 3. Less the relaxations they are 3,
    // 2, 2, 3 for nu 0, then 3, 1, 1, 3 for nu 1, then all 0 for nu 2; the minima are 2, 1 and 0.
    const struct {
        ull nu;
        double edge;
    } cases[] = {{0, 2.0}, {1, 1.0}, {2, 0.0}};
    for (const auto& c : cases) {
        complex_t complex(*space, 10.0, 2, &landmarks, c.nu);
        std::unique_ptr<graph_t> g(complex.create_1_skeleton());
        // Stored once, under the higher position: 1 -> {0 -> e}.
        ASSERT_EQ(g->lower_neighbours.size(), 1u) << "nu " << c.nu;
        auto it = g->lower_neighbours.find(1);
        ASSERT_NE(it, g->lower_neighbours.end());
        ASSERT_EQ(it->second->size(), 1u);
        EXPECT_TRUE(same_bits(it->second->at(0), c.edge)) << "nu " << c.nu << ": " << it->second->at(0);
    }
}

TEST(LazyWitnessSkeleton, CutOffIsStrict) {
    auto space = line_space({0, 1, 2, 3});
    const std::vector<ull> landmarks{0, 3};
    // nextafter gives the doubles directly beside 2, so a cut-off compared with <= or with a
    // tolerance would show. Edge values are at least 0 here, so cut-offs of 0 or less keep
    // nothing.
    const struct {
        ull nu;
        double cut;
        bool kept;
    } cases[] = {
        {0, 2.0, false},                        // equal to the edge value: left out
        {0, std::nextafter(2.0, 3.0), true},    // just above
        {0, std::nextafter(2.0, 0.0), false},   // just below
        {0, inf, true},
        {0, nan_value, false},
        {2, 0.0, false},                        // edge value 0, cut-off 0
        {2, 1e-300, true},
        {2, -1.0, false},
        {1, -inf, false},
    };
    for (const auto& c : cases) {
        const edge_map e = skeleton(*space, landmarks, c.nu, c.cut);
        EXPECT_EQ(e.size(), c.kept ? 1u : 0u) << "nu " << c.nu << " cut " << c.cut;
    }
}

TEST(LazyWitnessSkeleton, RepeatedLandmarkGivesEdgesOfValueZero) {
    // The same point at several positions: it witnesses each pair of them
    // at distance 0, whatever nu (the relaxation is at least 0).
    auto space = line_space({0, 1, 2, 5});
    // Positions 0, 1 and 3 all hold point 1, hence the pairs (0, 1), (0, 3) and (1, 3) below. nu
    // runs up to 4, the number of positions, so repeats count separately in the relaxation.
    const std::vector<ull> landmarks{1, 1, 3, 1};
    for (ull nu : {0ull, 1ull, 2ull, 4ull}) {
        const edge_map e = skeleton(*space, landmarks, nu, 0.5);
        for (auto pair : {std::make_pair(0ull, 1ull), std::make_pair(0ull, 3ull), std::make_pair(1ull, 3ull)}) {
            ASSERT_EQ(e.count(pair), 1u) << "nu " << nu;
            EXPECT_TRUE(same_bits(e.at(pair), 0.0));
        }
        expect_same_edges(e, literal_skeleton(*space, landmarks, nu, 0.5), "nu " + std::to_string(nu));
        EXPECT_TRUE(skeleton(*space, landmarks, nu, 0.0).empty()) << "cut-off 0, nu " << nu;
    }
}

TEST(LazyWitnessSkeleton, FewerThanTwoLandmarks) {
    auto space = line_space({0, 1, 2, 3});
    for (const std::vector<ull>& landmarks : {std::vector<ull>{}, std::vector<ull>{2}}) {
        for (ull nu : {0ull, 2ull, 7ull}) {  // nu above L is fine without a pair
            complex_t complex(*space, inf, 2, &landmarks, nu);
            std::unique_ptr<graph_t> g(complex.create_1_skeleton());
            EXPECT_TRUE(g->lower_neighbours.empty());
            // Expanding the edgeless graph must still add one vertex per landmark: none for the
            // empty list, one for the single landmark.
            complex.incremental_expansion(g.get(), complex.max_simplex_dimension);
            EXPECT_EQ(complex.simplices.size(), landmarks.size());
        }
    }
}

TEST(LazyWitnessSkeleton, NuAboveTheLandmarkCountIsRejected) {
    auto space = line_space({0, 1, 2, 3});
    const std::vector<ull> landmarks{0, 3, 1};
    // Construction stands outside the try block: nu is judged only when the skeleton is built.
    complex_t too_big(*space, inf, 2, &landmarks, 4);
    try {
        // The delete frees the graph in case the call returns, before FAIL reports it.
        delete too_big.create_1_skeleton();
        FAIL() << "nu 4 with 3 landmarks was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("nu"), std::string::npos) << e.what();
    }
    // The largest nu, for which nu + 1 wraps to 0; a bound check written with that sum would let
    // it through.
    complex_t huge(*space, inf, 2, &landmarks, ~0ull);
    EXPECT_THROW(delete huge.create_1_skeleton(), std::invalid_argument);
    // nu = L reads the last position of the list: the largest distance.
    expect_same_edges(skeleton(*space, landmarks, 3, inf), literal_skeleton(*space, landmarks, 3, inf), "nu = L");
}

// Records every distance query.
class counting_space : public mosk::finite_metric_space<double> {
public:
    explicit counting_space(ull n) : n_(n) {}
    double distance(ull i, ull j) const override {
        calls.emplace_back(i, j);
        return std::fabs(static_cast<double>(i) - static_cast<double>(j));
    }
    ull size() const override { return n_; }
    // Mutable because distance is const in the interface. Calls are kept in order and with
    // repeats, so a test can count them.
    mutable std::vector<std::pair<ull, ull>> calls;

private:
    ull n_;
};

// Queries are compared as a multiset, which fixes how often and in which argument order each pair
// is asked but leaves the order of the calls free.
TEST(LazyWitnessSkeleton, EachLandmarkPointPairIsQueriedOnceLandmarkFirst) {
    const struct {
        ull n;
        std::vector<ull> landmarks;
    } cases[] = {
        {5, {4, 0}},
        {3000, {7, 2999, 7, 100, 5}},  // several blocks of witnesses, a repeat
        {40, {}},
        {40, {3}},  // no pair: no query
    };
    for (const auto& c : cases) {
        counting_space space(c.n);
        complex_t complex(space, inf, 2, &c.landmarks, 2);
        delete complex.create_1_skeleton();
        const std::size_t L = c.landmarks.size();
        // A repeated landmark is queried once per position: point 7 stands twice in the second
        // case, so each pair (7, w) is expected twice and the total is 5 * 3000 = 15000.
        std::map<std::pair<ull, ull>, int> want;
        if (L >= 2)
            for (ull landmark : c.landmarks)
                for (ull w = 0; w < c.n; ++w) ++want[{landmark, w}];
        std::map<std::pair<ull, ull>, int> got;
        for (const auto& call : space.calls) ++got[call];
        EXPECT_EQ(space.calls.size(), L >= 2 ? L * c.n : 0u);
        EXPECT_EQ(got, want);
    }
}

TEST(LazyWitnessSkeleton, NoWitnessesGivesEdgesOfValueZero) {
    // Landmarks of a space without points lie outside the contract of the
    // space, but the construction asks it nothing: every edge value is 0.
    counting_space space(0);
    const std::vector<ull> landmarks{0, 1, 2};
    const edge_map e = skeleton(space, landmarks, 2, 1.0);
    // Three landmarks make three pairs, and with nobody to witness them each keeps the starting
    // value 0, which lies below the cut-off 1.
    EXPECT_EQ(e.size(), 3u);
    for (const auto& edge : e) EXPECT_TRUE(same_bits(edge.second, 0.0));
    EXPECT_TRUE(space.calls.empty());
    EXPECT_TRUE(skeleton(space, landmarks, 2, 0.0).empty());
}

TEST(LazyWitnessSkeleton, NotANumberDistances) {
    // Rows are landmarks 0 and 1; the columns are witnesses. Witness 0 sees
    // landmark 1 at NaN: it does not witness the edge, the other witnesses
    // decide (the minimum is not poisoned by witness 0).
    const std::vector<std::vector<double>> d{
        {0.0, 1.0, 2.0, 4.0},
        {nan_value, 0.0, 3.0, 1.0},
        {2.0, 3.0, 0.0, 5.0},
        {4.0, 1.0, 5.0, 0.0},
    };
    auto space = matrix_space(d);
    const std::vector<ull> landmarks{0, 1};
    // By hand, nu 1 relaxes witnesses 1, 2 and 3 by 0, 2 and 1, leaving 1, 1 and 3, so the edge is
    // 1. With nu 2 each of them relaxes by its larger distance and the edge is 0.
    for (ull nu : {0ull, 1ull, 2ull}) {
        const edge_map got = skeleton(*space, landmarks, nu, inf);
        expect_same_edges(got, literal_skeleton(*space, landmarks, nu, inf), "nu " + std::to_string(nu));
    }
    // nu 0: values inf, 1, 3, 4 -> 1.
    EXPECT_TRUE(same_bits(skeleton(*space, landmarks, 0, inf).at({0, 1}), 1.0));
    // Every witness blind to landmark 1: no edge at all, whatever the cut-off.
    const std::vector<std::vector<double>> blind{{0.0, 1.0}, {nan_value, nan_value}};
    auto blind_space = matrix_space(blind);
    // Each witness yields infinity, and infinity < infinity is false, so even the widest cut-off
    // stores no edge.
    EXPECT_TRUE(skeleton(*blind_space, landmarks, 0, inf).empty());
    // A witness that knows fewer than nu landmark distances relaxes to NaN
    // and witnesses nothing.
    const std::vector<std::vector<double>> partial{{0.0, 1.0, 3.0}, {nan_value, 0.0, 2.0}, {0.5, 0.5, 0.0}};
    auto partial_space = matrix_space(partial);
    const std::vector<ull> two{0, 1};
    // Witnesses 1 and 2 decide the edge: nu 1 relaxes them by 0 and 2, giving 1 - 0 and 3 - 2, so
    // the value is 1; with nu 2 it is 0.
    for (ull nu : {1ull, 2ull})
        expect_same_edges(skeleton(*partial_space, two, nu, inf), literal_skeleton(*partial_space, two, nu, inf),
                          "partial, nu " + std::to_string(nu));
}

// ---- The vectorised kernels -------------------------------------------------

TEST(LazyWitnessKernels, MinimumOfMaximaMatchesTheLoop) {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Lengths just below, at and just above 4 and 8, plus some longer ones, so that full vectors
    // and leftover elements are both met. The row counts do the same around 8.
    for (std::size_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 64u, 257u}) {
        for (std::size_t rows : {1u, 2u, 5u, 7u, 8u, 9u, 16u, 23u}) {
            // Row 0 is the common row, which the kernel pairs with each of the others; result j
            // belongs to data[j + 1].
            std::vector<std::vector<double>> data(rows + 1, std::vector<double>(count));
            for (auto& r : data)
                for (auto& x : r) x = std::floor(unit(gen) * 8) * 0.25;  // ties and zeros
            std::vector<const double*> below;
            for (std::size_t j = 1; j <= rows; ++j) below.push_back(data[j].data());
            std::vector<double> got(rows), baseline(rows);
            // Both the general entry point and the baseline kernel are held to the plain loop, so
            // a mismatch shows which of them is off.
            mosk::detail::min_of_maxima_rows<double>(data[0].data(), below.data(), rows, count, got.data());
            mosk::detail::min_of_maxima_rows_baseline<double>(data[0].data(), below.data(), rows, count,
                                                              baseline.data());
            for (std::size_t j = 0; j < rows; ++j) {
                double want = inf;
                for (std::size_t i = 0; i < count; ++i) want = std::min(want, std::max(data[0][i], data[j + 1][i]));
                // Entries are multiples of 0.25 from 0 to 1.75, with no NaN and no -0, so the
                // minimum has a single bit pattern whatever order the elements are visited in.
                EXPECT_TRUE(same_bits(got[j], want)) << count << " x " << rows << " row " << j;
                EXPECT_TRUE(same_bits(baseline[j], want)) << count << " x " << rows << " row " << j;
            }
        }
    }
}

// ---- Against the literal construction on random tables ---------------------

enum class table_kind { plain, ties, special, nan_block, nan_at_zero };

const char* kind_name(table_kind k) {
    switch (k) {
        case table_kind::plain: return "plain";
        case table_kind::ties: return "ties";
        case table_kind::special: return "special";
        case table_kind::nan_block: return "nan_block";
        case table_kind::nan_at_zero: return "nan_at_zero";
    }
    return "?";
}

// An n x n table with landmarks as rows and witnesses as columns. It need be no metric: it is not
// symmetric, and only the plain kind is given a zero diagonal. That reaches argument order and odd
// values which point clouds would hide.
std::vector<std::vector<double>> random_table(std::size_t n, table_kind kind, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<double>> d(n, std::vector<double>(n));
    // Nine entries, matched by the gen() % 9 below; change both together.
    const double specials[] = {0.0, -0.0, inf, -inf, nan_value, -1.5, 1e308, -1e308, 2.0};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double x = unit(gen) * 10.0;
            switch (kind) {
                case table_kind::plain: break;
                // Rounds down to 0, 2.5, 5 or 7.5 (6.3 becomes 5), so many distances are equal.
                case table_kind::ties: x = std::floor(x / 2.5) * 2.5; break;
                case table_kind::special:
                    if (unit(gen) < 0.15) x = specials[gen() % 9];
                    break;
                case table_kind::nan_block:
                    // NaN only among the first witnesses: later blocks stay plain.
                    if (j < 40 && unit(gen) < 0.1) x = nan_value;
                    break;
                case table_kind::nan_at_zero:
                    // Touches witness 0 alone, the one that sets the starting minimum. The second
                    // draw may replace a NaN by infinity, so both kinds of start occur.
                    if (j == 0 && unit(gen) < 0.5) x = nan_value;
                    if (j == 0 && unit(gen) < 0.3) x = inf;
                    break;
            }
            d[i][j] = (i == j && kind == table_kind::plain) ? 0.0 : x;
        }
    return d;
}

TEST(LazyWitnessSkeleton, AgreesWithTheLiteralConstructionOnRandomTables) {
    std::mt19937_64 gen(2024);
    const struct {
        std::size_t n;
        std::size_t L;
    } shapes[] = {{1, 2}, {2, 2}, {9, 3}, {60, 9}, {700, 2}, {1100, 41}, {400, 130}};
    // The shapes run from one point serving as two landmarks, through tables with more points, to
    // 130 landmarks.
    const table_kind kinds[] = {table_kind::plain, table_kind::ties, table_kind::special, table_kind::nan_block,
                                table_kind::nan_at_zero};
    for (const auto& shape : shapes) {
        for (table_kind kind : kinds) {
            auto space = matrix_space(random_table(shape.n, kind, gen));
            std::vector<ull> landmarks(shape.L);
            for (auto& l : landmarks) l = gen() % shape.n;  // repeats allowed
            // L is at least 2 in all shapes, so none of these nu is rejected. For L = 2 the value
            // 2 is simply run twice.
            std::vector<ull> nus{0, 1, 2, shape.L};
            if (shape.L >= 20) nus.push_back(17);  // beyond the compare-exchange slots
            for (ull nu : nus) {
                // The slow reference runs once per nu without a finite cut-off. A cut-off only
                // filters edges and does not change their values, so the wanted set for each cut
                // is picked from this one.
                const edge_map all = literal_skeleton(*space, landmarks, nu, inf);
                for (double cut : {inf, 3.0}) {
                    edge_map want;
                    for (const auto& e : all)
                        if (e.second < cut) want.insert(e);
                    const std::string what = std::string(kind_name(kind)) + " n " + std::to_string(shape.n) +
                                             " L " + std::to_string(shape.L) + " nu " + std::to_string(nu) +
                                             " cut " + std::to_string(cut);
                    expect_same_edges(skeleton(*space, landmarks, nu, cut), want, what);
                }
            }
        }
    }
}

TEST(LazyWitnessSkeleton, AgreesWithTheLiteralConstructionOnPointClouds) {
    // Euclidean distances of points on a small integer grid: many equal
    // distances and coincident points, several blocks of witnesses.
    std::mt19937_64 gen(5);
    for (std::size_t n : {50u, 2500u}) {
        // Six values in three coordinates allow only 216 distinct points, so 2500 points must
        // contain coincident ones. Squared distances are integers, which makes ties common.
        auto* m = new mosk::basic_matrix<double>(n, 3);
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) m->rows[i][k] = static_cast<double>(gen() % 6);
        mosk::euclidean_metric_space<double> space(m, 1, 2.0);
        for (std::size_t L : {2u, 12u, 70u}) {
            std::vector<ull> landmarks(L);
            for (auto& l : landmarks) l = gen() % n;
            for (ull nu : {0ull, 2ull, 5ull}) {
                // Two landmarks with nu 5 would be rejected, so that combination is left out.
                if (nu > L) continue;
                expect_same_edges(skeleton(space, landmarks, nu, inf), literal_skeleton(space, landmarks, nu, inf),
                                  "grid n " + std::to_string(n) + " L " + std::to_string(L) + " nu " +
                                      std::to_string(nu));
            }
        }
    }
}

// ---- The witness pipeline --------------------------------------------------

using interval_row = std::tuple<ull, double, double, bool>;

// Flattens a barcode into sorted rows so that two of them compare with ==, whatever order the
// intervals were stored in. For an infinite interval the right end is written as 0 and only the
// flag counts, so its stored endpoint cannot cause a difference.
std::vector<interval_row> rows_of(const mosk::barcode_collection<double>& b) {
    std::vector<interval_row> out;
    for (const auto& entry : b.intervals_by_dimension)
        for (const auto& i : *entry.second)
            out.emplace_back(entry.first, i.left_endpoint, i.right_infinite ? 0.0 : i.right_endpoint,
                             i.right_infinite);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LazyWitnessPipeline, IsTheFlagFiltrationOfTheWitnessEdges) {
    // The pipeline's barcode equals the Rips barcode of the landmark matrix
    // holding the literal witness edge values (nu = 2; missing edges NaN,
    // which Rips never joins), for the landmarks the selection picks from the
    // same generator state.
    std::mt19937_64 gen(99);
    std::normal_distribution<double> noise(0.0, 0.1);
    const struct {
        std::size_t n;
        ull landmark_count;
        ull candidate_count;
    } runs[] = {{80, 12, 1000}, {80, 1, 1000}, {80, 0, 5}, {400, 15, 60}, {400, 3, 400}};
    // Besides small dimensions this includes the largest ull, which must behave as a limit that is
    // not reached and must not wrap round.
    const ull dimensions[] = {0, 1, 2, ~0ull};
    const double cuts[] = {inf, 0.3, 0.0};
    unsigned seed = 1;
    for (const auto& run : runs) {
        auto* m = new mosk::basic_matrix<double>(run.n, 2);
        for (std::size_t i = 0; i < run.n; ++i) {
            // Points evenly spaced round the unit circle, with a little noise to break ties in the
            // distances.
            const double t = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(run.n);
            m->rows[i][0] = std::cos(t) + noise(gen);
            m->rows[i][1] = std::sin(t) + noise(gen);
        }
        mosk::euclidean_metric_space<double> space(m, 1, 2.0);
        for (ull dim : dimensions)
            for (double cut : cuts) {
                ++seed;
                // The landmark selection draws from std::rand, so the same seed before the
                // selection here and before the pipeline below makes both use the same landmarks.
                std::srand(seed);
                const std::vector<ull> landmarks =
                    mosk::select_landmarks(space, run.landmark_count, run.candidate_count);
                // The draw that follows the selection marks how far the generator has moved. The
                // pipeline has to leave it at the same place, with no draws added or dropped.
                const int after_selection = std::rand();
                const edge_map edges = literal_skeleton(space, landmarks, 2, cut);
                const std::size_t L = landmarks.size();
                // Only entries with the lower position first are filled. Mirrored entries, the
                // diagonal and edges that missed the cut-off stay NaN.
                std::vector<std::vector<double>> weights(L, std::vector<double>(L, nan_value));
                for (const auto& e : edges) weights[e.first.first][e.first.second] = e.second;
                auto landmark_space = matrix_space(weights);
                // The cut-off was already applied when the edges were made, so the Rips run gets
                // an infinite one.
                const auto want = rows_of(mosk::vr_persistent_homology<double>(*landmark_space, dim, inf));

                // Seed again: the selection above and the extra draw have moved the generator.
                std::srand(seed);
                const auto got = rows_of(
                    mosk::lw_persistent_homology<double>(space, dim, cut, run.landmark_count, run.candidate_count));
                EXPECT_EQ(std::rand(), after_selection) << "the pipeline drew differently";
                // Exact equality of the endpoints, without tolerance: both sides take their values
                // from the same edge values.
                EXPECT_EQ(got, want) << "n " << run.n << " landmarks " << run.landmark_count << " dim " << dim
                                     << " cut " << cut;
            }
    }
}

TEST(LazyWitnessPipeline, SingleLandmarkAndEmptySpace) {
    auto space = line_space({0, 4, 9});
    // Asking for 0 landmarks must give the same barcode as asking for 1: a single component born
    // at 0 that never dies. The second 0 in the expected row is what rows_of writes for an
    // infinite end.
    for (ull count : {0ull, 1ull}) {
        const auto rows = rows_of(mosk::lw_persistent_homology<double>(*space, 1, inf, count, 1000));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], interval_row(mosk::barcode_collection<double>::dimension_zero_key, 0.0, 0.0, true));
    }
    auto empty = line_space({});
    std::srand(77);
    // Learn the first draw after seed 77, then seed again. If the pipeline draws nothing, the next
    // call to std::rand returns this same number.
    const int next = std::rand();
    std::srand(77);
    const mosk::barcode_collection<double> none = mosk::lw_persistent_homology<double>(*empty, 1, inf, 10, 1000);
    EXPECT_EQ(none.interval_count, 0u);
    EXPECT_TRUE(rows_of(none).empty());
    EXPECT_EQ(std::rand(), next) << "an empty space must not draw";
}

}  // namespace
