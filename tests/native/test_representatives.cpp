// Representative cycles and cocycles of the flag engine, checked against a
// literal model: the explicit filtration of every simplex up to the top
// dimension plus one, and dense Z/2 linear algebra over it.
#include <mosk/complex/flag_complex.hpp>
#include <mosk/complex/lazy_witness_complex.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using rows = std::vector<std::vector<double>>;
using simplex = std::vector<unsigned long long>;
// Stands for three things below: no cut-off, a bar that does not die, and, negated, an edge weight
// that leaves an edge's value to its vertices.
const double inf = std::numeric_limits<double>::infinity();

// A Z/2 vector as bits.
struct bits {
    // Bit i sits in word i / 64 at place i % 64. The constructor rounds the length up, so 65 bits
    // take two words, and n = 0 gives no words: zero() is then true and top() is -1.
    std::vector<std::uint64_t> w;
    explicit bits(std::size_t n = 0) : w((n + 63) / 64, 0) {}
    void flip(std::size_t i) { w[i / 64] ^= std::uint64_t(1) << (i % 64); }
    bool get(std::size_t i) const { return (w[i / 64] >> (i % 64)) & 1; }
    // Addition over Z/2 is exclusive or, so a bit set on both sides cancels. The loop runs over
    // this vector's words, so o must be at least as long; the callers add vectors over the same
    // set of simplices.
    void add(const bits& o) {
        for (std::size_t i = 0; i < w.size(); ++i) w[i] ^= o.w[i];
    }
    bool zero() const {
        for (auto x : w)
            if (x) return false;
        return true;
    }
    // The highest set bit, or -1 for the zero vector. Bit 70 is place 6 of word 1: 57 zeros lead
    // it there, and 64 + 63 - 57 = 70. The test of w[i] must come before __builtin_clzll, whose
    // result is undefined for 0.
    long top() const {
        for (std::size_t i = w.size(); i-- > 0;)
            if (w[i]) return static_cast<long>(i * 64 + 63 - __builtin_clzll(w[i]));
        return -1;
    }
};

// Whether z lies in the span of `vectors` (Gaussian elimination on the top bit).
bool in_span(const std::vector<bits>& vectors, bits z) {
    // One reduced vector per top bit. No two share a top bit, which makes the reduction of z below
    // give a definite answer.
    std::map<long, bits> pivots;
    for (bits v : vectors) {
        // Adding the pivot with the same top bit clears that bit and touches none above it, so t
        // falls strictly and the loop ends. A vector that reaches zero depends on the earlier ones
        // and is dropped.
        for (long t = v.top(); t >= 0; t = v.top()) {
            auto it = pivots.find(t);
            if (it == pivots.end()) {
                pivots.emplace(t, v);
                break;
            }
            v.add(it->second);
        }
    }
    // z goes through the same reduction. A top bit without a pivot cannot be cancelled by the
    // others, so z is outside the span; reaching zero means it is inside, which also holds for z =
    // 0 with no vectors.
    for (long t = z.top(); t >= 0; t = z.top()) {
        auto it = pivots.find(t);
        if (it == pivots.end()) return false;
        z.add(it->second);
    }
    return true;
}

// Every simplex of the flag complex of `weight` (NaN: no edge) up to `top`
// vertices, by dimension, with its value.
struct model {
    std::size_t n;
    // simplices[d][i] and values[d][i] describe the same d-simplex, and position[d] maps its
    // ascending vertex list back to i. Chains in this file use that i as their coordinate, so the
    // three must grow together.
    std::vector<std::vector<simplex>> simplices;
    std::vector<std::vector<double>> values;
    std::vector<std::map<simplex, std::size_t>> position;

    // Vertices enter at vertex_values (all at 0 when empty); a simplex at
    // the largest of its edges' weights and its vertices' values.
    model(std::size_t n_, std::size_t top_dimension, const std::function<double(std::size_t, std::size_t)>& weight,
          const std::vector<double>& vertex_values = {})
        : n(n_), simplices(top_dimension + 1), values(top_dimension + 1), position(top_dimension + 1) {
        // vertex_values needs either no entries or one for each of the n vertices, since a
        // non-empty list is indexed without a check.
        auto vertex_value = [&](std::size_t v) { return vertex_values.empty() ? 0.0 : vertex_values[v]; };
        simplex current;
        // Depth-first growth of `current`, which all levels share and restore. Candidates start at
        // `next`, above the last vertex, so lists are ascending and each simplex appears once. The
        // indices follow this walk, not the filtration order, so the checks compare values instead
        // of positions.
        std::function<void(std::size_t, double)> grow = [&](std::size_t next, double value) {
            const std::size_t d = current.size() - 1;
            // The index is read before the push, so it is the place the simplex is about to take.
            position[d][current] = simplices[d].size();
            simplices[d].push_back(current);
            values[d].push_back(value);
            if (d == top_dimension) return;
            for (std::size_t v = next; v < n; ++v) {
                // The new simplex inherits the value of the face it grows from, then is raised by
                // the new vertex and its edges. With value 0.25, a vertex at 0.5 and edges at 0.25
                // and 0.75 it enters at 0.75.
                double w = std::max(value, vertex_value(v));
                bool ok = true;
                for (auto u : current) {
                    const double e = weight(u, v);
                    // Only NaN differs from itself. The test has to precede std::max, because
                    // max(w, NaN) returns w here and would turn a missing edge into a present one.
                    if (e != e) {
                        ok = false;
                        break;
                    }
                    w = std::max(w, e);
                }
                if (!ok) continue;
                current.push_back(v);
                grow(v + 1, w);
                current.pop_back();
            }
        };
        for (std::size_t v = 0; v < n; ++v) {
            // grow() takes current.size() - 1 as the dimension, so it must start from one vertex
            // and not from an empty list.
            current = {v};
            grow(v + 1, vertex_value(v));
        }
    }

    // The sum of the faces with one vertex left out; over Z/2 no signs are needed. {0, 2, 5} flips
    // {2, 5}, {0, 5} and {0, 2}. It needs d >= 1. The lookup with at() succeeds because a flag
    // complex holds each face of its simplices.
    bits boundary(std::size_t d, std::size_t i) const {
        bits b(simplices[d - 1].size());
        const simplex& s = simplices[d][i];
        for (std::size_t m = 0; m < s.size(); ++m) {
            simplex f;
            for (std::size_t j = 0; j < s.size(); ++j)
                if (j != m) f.push_back(s[j]);
            b.flip(position[d - 1].at(f));
        }
        return b;
    }
    // The boundaries of the d + 1-simplices with value below (or up to) t.
    std::vector<bits> boundaries(std::size_t d, double t, bool up_to) const {
        std::vector<bits> out;
        // Reads dimension d + 1, so a model must be built one dimension above the highest bar it
        // checks. With t infinite and up_to false this still takes each simplex of finite value.
        for (std::size_t i = 0; i < simplices[d + 1].size(); ++i)
            if (values[d + 1][i] < t || (up_to && values[d + 1][i] == t)) out.push_back(boundary(d + 1, i));
        return out;
    }
    // The d-cycles of the complex of value below t, as a spanning set: the
    // kernel of the boundary restricted to them (by elimination).
    std::vector<bits> cycles_below(std::size_t d, double t) const {
        std::vector<std::size_t> ids;
        for (std::size_t i = 0; i < simplices[d].size(); ++i)
            if (values[d][i] < t) ids.push_back(i);
        // In each entry the first vector is the boundary of the second. The same additions are
        // made to both below, which keeps that true.
        std::vector<std::pair<bits, bits>> rowsv;  // (boundary, chain)
        std::vector<bits> kernel;
        std::map<long, std::size_t> pivots;
        for (auto i : ids) {
            // Vertices have no boundary, so a one-bit zero vector stands in and each vertex goes
            // straight to the kernel.
            bits b = d == 0 ? bits(1) : boundary(d, i);
            bits c(simplices[d].size());
            c.flip(i);
            // Stops at a zero boundary or at a top bit that has no pivot yet. In the second case b
            // is a new pivot, so the assignment to pivots further down does not overwrite one.
            for (long top = b.top(); top >= 0; top = b.top()) {
                auto it = pivots.find(top);
                if (it == pivots.end()) break;
                b.add(rowsv[it->second].first);
                c.add(rowsv[it->second].second);
            }
            // The boundary has cancelled, so the tracked chain is a cycle. It still contains
            // simplex i, which no earlier chain does, so it is not zero and is independent of the
            // cycles found before.
            if (b.zero()) {
                kernel.push_back(c);
            } else {
                pivots[b.top()] = rowsv.size();
                rowsv.emplace_back(b, c);
            }
        }
        return kernel;
    }
};

// One row of a barcode as the checks use it. The model is compared with birth and death exactly,
// without a tolerance.
struct expected_interval {
    unsigned long long dimension;
    double birth;
    double death;  // inf: never
};

// The checks every cycle must pass, on the model: a cycle, all values at
// most the birth and one equal to it (the stored values are the model's),
// not homologous at the birth to a cycle born earlier, no boundary before
// the death, and a boundary at it when finite.
void check_cycle(const model& m, const expected_interval& bar, const mosk::representative& r,
                 const std::vector<unsigned long long>* rows_to_vertex, const std::string& where) {
    // Adds `where` to each failure message of this call. The ASSERT macros return from this
    // function only, so the caller goes on with its next bar.
    SCOPED_TRACE(where);
    // Callers skip dimension 0, and the boundary taken further down relies on that, since it looks
    // up faces in dimension d - 1.
    const std::size_t d = static_cast<std::size_t>(bar.dimension);
    ASSERT_EQ(r.dimension, bar.dimension);
    ASSERT_GT(r.simplex_count(), 0u);
    bits z(m.simplices[d].size());
    double latest = -inf;
    for (std::size_t s = 0; s < r.simplex_count(); ++s) {
        // The vertices lie flat, d + 1 to a simplex: for edges (d = 1), simplex s = 2 takes
        // entries 4 and 5.
        simplex vs(r.vertices.begin() + static_cast<long>(s * (d + 1)),
                   r.vertices.begin() + static_cast<long>((s + 1) * (d + 1)));
        // Translates rows of the point set to the model's vertex numbers. Sorting has to follow,
        // as the translation need not keep the order and the model's keys are ascending.
        if (rows_to_vertex != nullptr)
            for (auto& v : vs) v = rows_to_vertex->at(static_cast<std::size_t>(v));
        std::sort(vs.begin(), vs.end());
        auto it = m.position[d].find(vs);
        ASSERT_NE(it, m.position[d].end()) << "a simplex outside the complex";
        EXPECT_EQ(m.values[d][it->second], r.values[s]);
        // Over Z/2 a second flip would silently remove the simplex from z, so a repeat has to be
        // caught before the flip.
        EXPECT_FALSE(z.get(it->second)) << "a simplex listed twice";
        z.flip(it->second);
        if (s > 0) {
            EXPECT_LE(r.values[s - 1], r.values[s]) << "not in filtration order";
        }
        latest = std::max(latest, r.values[s]);
    }
    // The largest value and the last one are both tested against the birth: the first shows that
    // the chain lives in the complex at the birth, the second that a simplex entering at the birth
    // closes the list.
    EXPECT_EQ(latest, bar.birth);
    EXPECT_EQ(r.values.back(), bar.birth);
    // A cycle.
    bits b(d >= 1 ? m.simplices[d - 1].size() : 1);
    // Sums the boundaries of the listed simplices. Each (d - 1)-face must occur an even number of
    // times to cancel: in a loop of edges, each vertex twice.
    for (std::size_t i = 0; i < m.simplices[d].size(); ++i)
        if (z.get(i)) b.add(m.boundary(d, i));
    EXPECT_TRUE(b.zero()) << "its boundary is not zero";
    // Born at the birth: not a cycle of the earlier complex plus a boundary at the birth.
    std::vector<bits> earlier = m.cycles_below(d, bar.birth);
    for (const bits& v : m.boundaries(d, bar.birth, true)) earlier.push_back(v);
    EXPECT_FALSE(in_span(earlier, z)) << "born before the birth";
    // No boundary before the death; a boundary at a finite death.
    EXPECT_FALSE(in_span(m.boundaries(d, bar.death, false), z)) << "a boundary before the death";
    // An infinite bar has no simplex that kills it, so only a finite death is expected to turn z
    // into a boundary. Simplices tied with the death are included here, and left out in the test
    // above.
    if (bar.death < inf) {
        EXPECT_TRUE(in_span(m.boundaries(d, bar.death, true), z)) << "no boundary at the death";
    }
}

// Cocycles: sigma first, values from the birth to the death (a tie with the
// death may come before it in the filtration), a
// cocycle of the complex below the death that is no coboundary at the birth.
void check_cocycle(const model& m, const expected_interval& bar, const mosk::representative& r,
                   const std::string& where) {
    SCOPED_TRACE(where);
    const std::size_t d = static_cast<std::size_t>(bar.dimension);
    bits z(m.simplices[d].size());
    for (std::size_t s = 0; s < r.simplex_count(); ++s) {
        simplex vs(r.vertices.begin() + static_cast<long>(s * (d + 1)),
                   r.vertices.begin() + static_cast<long>((s + 1) * (d + 1)));
        // The vertices are looked up as they come, without sorting, so a simplex listed in another
        // than ascending order fails as missing.
        auto it = m.position[d].find(vs);
        ASSERT_NE(it, m.position[d].end());
        EXPECT_EQ(m.values[d][it->second], r.values[s]);
        EXPECT_GE(r.values[s], bar.birth);
        EXPECT_LE(r.values[s], bar.death);
        z.flip(it->second);
    }
    EXPECT_EQ(r.values.front(), bar.birth);
    // Its coboundary vanishes on every d + 1-simplex below the death.
    for (std::size_t i = 0; i < m.simplices[d + 1].size(); ++i) {
        // The cocycle condition has to hold only while the bar is alive, so simplices at the death
        // or later are left out. For an infinite death each simplex of finite value is tested.
        if (!(m.values[d + 1][i] < bar.death)) continue;
        bits b = m.boundary(d + 1, i);
        // The coboundary of z on a (d + 1)-simplex is the number of its faces in z, modulo 2. A
        // triangle with two of its edges in z gives 2, hence 0, and passes; one edge would fail.
        std::size_t count = 0;
        for (std::size_t j = 0; j < m.simplices[d].size(); ++j)
            if (b.get(j) && z.get(j)) ++count;
        EXPECT_EQ(count % 2, 0u) << "not a cocycle below the death";
    }
    // Restricted to the complex at the birth, no coboundary of a (d-1)-cochain.
    bits at_birth(m.simplices[d].size());
    for (std::size_t j = 0; j < m.simplices[d].size(); ++j)
        if (z.get(j) && m.values[d][j] <= bar.birth) at_birth.flip(j);
    std::vector<bits> cob;
    // The coboundary of a single (d - 1)-simplex f is the set of d-simplices having f as a face.
    // These vectors span all coboundaries, so being outside their span means a non-trivial class.
    // A face f that enters after the birth contributes a zero vector, which does no harm.
    for (std::size_t f = 0; f < m.simplices[d - 1].size(); ++f) {
        bits c(m.simplices[d].size());
        for (std::size_t j = 0; j < m.simplices[d].size(); ++j)
            if (m.values[d][j] <= bar.birth && m.boundary(d, j).get(f)) c.flip(j);
        cob.push_back(c);
    }
    EXPECT_FALSE(in_span(cob, at_birth)) << "a coboundary at the birth";
}

// Rows hold dimension, birth and death in that order. Their order is kept, because callers match
// interval i with representative i by position.
std::vector<expected_interval> intervals_of(const mosk::barcode_collection<double>& barcode) {
    const auto e = barcode.get_endpoint_matrix(inf);
    std::vector<expected_interval> out;
    for (unsigned long long i = 0; i < e.row_count; ++i)
        out.push_back({static_cast<unsigned long long>(e.rows[i][0]), e.rows[i][1], e.rows[i][2]});
    return out;
}

std::unique_ptr<mosk::euclidean_metric_space<double>> point_space(const rows& points) {
    // The column count comes from the first point, read only if there is one; an empty list gives
    // a 0 by 0 matrix.
    auto* m = new mosk::basic_matrix<double>(points.size(), points.empty() ? 0 : points[0].size());
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = 0; j < points[i].size(); ++j) m->rows[i][j] = points[i][j];
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 2));
}

// Exact equality row by row, so the order of the intervals must agree as well as their values. Two
// infinite deaths compare equal. A different row count stops this check, since the rows could not
// be paired.
void expect_same_barcode(const mosk::barcode_collection<double>& a, const mosk::barcode_collection<double>& b) {
    const auto x = a.get_endpoint_matrix(inf);
    const auto y = b.get_endpoint_matrix(inf);
    ASSERT_EQ(x.row_count, y.row_count);
    for (unsigned long long i = 0; i < x.row_count; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(x.rows[i][j], y.rows[i][j]) << "row " << i;
}

// Runs the Rips pipeline with representatives on `space` and checks every
// one against the model; returns the result.
mosk::barcode_with_representatives check_rips(const mosk::finite_metric_space<double>& space, unsigned long long top,
                                              double cut, mosk::representative_request request,
                                              const std::string& where) {
    mosk::barcode_with_representatives got =
        mosk::vr_persistent_homology_with_representatives(space, top, cut, request);
    // The run without representatives is the reference: asking for representatives must not change
    // the barcode.
    const mosk::barcode_collection<double> plain = mosk::vr_persistent_homology(space, top, cut);
    expect_same_barcode(plain, got.barcode);
    // Built to top + 1 because classes of dimension top are killed by simplices one dimension
    // higher. The cut-off is inclusive: an edge exactly as long as `cut` stays in the complex.
    const model m(space.size(), static_cast<std::size_t>(top) + 1, [&](std::size_t i, std::size_t j) {
        const double w = space.distance(i, j);
        return w <= cut ? w : std::numeric_limits<double>::quiet_NaN();
    });
    const auto bars = intervals_of(got.barcode);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // loop is therefore bounded by both sizes.
    EXPECT_EQ(bars.size(), got.representatives.size());
    for (std::size_t i = 0; i < bars.size() && i < got.representatives.size(); ++i) {
        const std::string at = where + ", interval " + std::to_string(i);
        // Intervals of dimension 0 keep their place in the list but carry no simplices, so index i
        // means the same in both lists.
        if (bars[i].dimension == 0) {
            EXPECT_EQ(got.representatives[i].simplex_count(), 0u);
            continue;
        }
        if (request.kind == mosk::representative_kind::cocycles) {
            check_cocycle(m, bars[i], got.representatives[i], at);
        } else {
            check_cycle(m, bars[i], got.representatives[i], nullptr, at);
        }
    }
    return got;
}

// The engine's output is fixed by the seed, but the distribution's is left to the standard
// library, so the points may differ between platforms. Tests that use them compare with a model or
// with another run, not with literal numbers.
rows uniform_points(unsigned seed, std::size_t n, std::size_t dim) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    rows out(n, std::vector<double>(dim));
    for (auto& r : out)
        for (auto& v : r) v = u(gen);
    return out;
}

// Point i lies near the angle 2 * pi * i / n on the unit circle, with independent noise on each
// coordinate. Braces evaluate from left to right, so the draw for x comes before the one for y.
rows circle(unsigned seed, std::size_t n, double noise) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> g(0, noise);
    rows out;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        out.push_back({std::cos(a) + g(gen), std::sin(a) + g(gen)});
    }
    return out;
}

// The clouds are small because the model lists each simplex and eliminates densely: 14 points with
// top 1 already give up to 364 triangles. Both unlimited and finite cut-offs occur, so bars with
// and without a finite death can be met.
TEST(Representatives, RandomCloudsPassTheModelChecks) {
    struct case_ {
        unsigned seed;
        std::size_t n;
        std::size_t dim;
        unsigned long long top;
        double cut;
    };
    const case_ cases[] = {
        {1, 12, 2, 1, inf}, {2, 12, 2, 1, 0.3}, {3, 10, 3, 2, inf}, {4, 10, 3, 2, 0.45},
        {5, 9, 4, 3, 0.6},  {6, 14, 2, 1, 0.25}, {7, 11, 3, 2, 0.5}, {8, 8, 2, 2, inf},
    };
    for (const auto& c : cases) {
        const auto space = point_space(uniform_points(c.seed, c.n, c.dim));
        const std::string where = "seed " + std::to_string(c.seed) + " cut " + std::to_string(c.cut);
        for (auto kind : {mosk::representative_kind::cycles, mosk::representative_kind::cocycles})
            check_rips(*space, c.top, c.cut, mosk::representative_request{kind, 0}, where);
        // Shortening is asked for with cycles only. A shortened cycle must pass the same checks,
        // so it has to stay in its class and keep its birth and death.
        check_rips(*space, c.top, c.cut, mosk::representative_request{mosk::representative_kind::cycles, 3},
                   where + " shortened");
    }
}

// Hand-made complexes: ties everywhere (integer distances), an essential
// loop under a cut-off, a hollow octahedron (one H2 class) and a wedge of
// two loops.
TEST(Representatives, HandMadeComplexes) {
    auto graph_space = [](std::size_t n, const std::vector<std::array<double, 3>>& edges, double missing) {
        // Pairs not listed get the distance `missing`, which is an ordinary length and not an
        // absent edge. Only a cut-off below it removes them.
        std::vector<std::vector<double>> d(n, std::vector<double>(n, missing));
        for (std::size_t i = 0; i < n; ++i) d[i][i] = 0;
        for (const auto& e : edges) {
            d[static_cast<std::size_t>(e[0])][static_cast<std::size_t>(e[1])] = e[2];
            d[static_cast<std::size_t>(e[1])][static_cast<std::size_t>(e[0])] = e[2];
        }
        return kvel_test::matrix_space(d);
    };
    // A square 0-1-2-3 with its diagonal late; cut before the diagonal: essential.
    const std::vector<std::array<double, 3>> square = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 1}, {0, 2, 3}, {1, 3, 3}};
    // Octahedron: poles 0, 5; equator 1-2-3-4; every non-antipodal pair at 1,
    // antipodal pairs at 2.
    std::vector<std::array<double, 3>> octahedron;
    for (unsigned i = 0; i < 6; ++i)
        for (unsigned j = i + 1; j < 6; ++j) {
            // Of the 15 pairs 3 are antipodal, which leaves 12 edges at distance 1: the edges of
            // an octahedron.
            const bool antipodal = (i == 0 && j == 5) || (i == 1 && j == 3) || (i == 2 && j == 4);
            octahedron.push_back({double(i), double(j), antipodal ? 2.0 : 1.0});
        }
    // Two squares sharing vertex 0: 0-1-2-3 and 0-4-5-6, every other pair late.
    const std::vector<std::array<double, 3>> wedge = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 1},
                                                      {0, 4, 1}, {4, 5, 1}, {5, 6, 1}, {0, 6, 1}};
    struct case_ {
        const char* name;
        std::size_t n;
        const std::vector<std::array<double, 3>>* edges;
        unsigned long long top;
        double cut;
        // A lower bound on the bars of dimension 1 or more that do not die, so that a case meant
        // to have an essential class cannot pass without one.
        std::size_t essential_at_least;
    };
    // A cut-off of 2 removes both diagonals of the square, at 3, so its loop stays open. 1.5
    // removes the antipodal pairs at 2 and keeps the hollow surface. 3 removes the wedge's
    // unlisted pairs at 10 and keeps its two loops. Without a cut-off, the late edges fill the
    // holes and 0 is asked for.
    const case_ cases[] = {
        {"square", 4, &square, 1, inf, 0},
        {"square under a cut-off", 4, &square, 1, 2, 1},
        {"octahedron", 6, &octahedron, 2, inf, 0},
        {"octahedron under a cut-off", 6, &octahedron, 2, 1.5, 1},
        {"wedge", 7, &wedge, 1, inf, 0},
        {"wedge under a cut-off", 7, &wedge, 1, 3, 2},
    };
    for (const auto& c : cases) {
        const auto space = graph_space(c.n, *c.edges, 10.0);
        for (auto kind : {mosk::representative_kind::cycles, mosk::representative_kind::cocycles}) {
            const auto got = check_rips(*space, c.top, c.cut, mosk::representative_request{kind, 0}, c.name);
            std::size_t essential = 0;
            for (const auto& bar : intervals_of(got.barcode))
                if (bar.dimension >= 1 && bar.death == inf) ++essential;
            EXPECT_GE(essential, c.essential_at_least) << c.name;
        }
    }
}

// The octahedron's one H2 class: its cycle is the whole surface, 8 triangles.
TEST(Representatives, OctahedronCycleIsTheSurface) {
    std::vector<std::vector<double>> d(6, std::vector<double>(6, 1.0));
    for (std::size_t i = 0; i < 6; ++i) d[i][i] = 0;
    // Three antipodal pairs at 2, the rest at 1. Any four of the six vertices include such a pair,
    // so no tetrahedron enters before 2 and the surface is not filled until then.
    d[0][5] = d[5][0] = d[1][3] = d[3][1] = d[2][4] = d[4][2] = 2;
    const auto space = kvel_test::matrix_space(d);
    const auto got = mosk::vr_persistent_homology_with_representatives(*space, 2, inf, mosk::representative_request{});
    const auto bars = intervals_of(got.barcode);
    std::size_t found = 0;
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (bars[i].dimension == 2) {
            ++found;
            EXPECT_EQ(bars[i].birth, 1.0);
            EXPECT_EQ(bars[i].death, 2.0);
            // Taking one vertex from each antipodal pair gives 2 * 2 * 2 = 8 triangles. Below 2
            // there are no boundaries to add, and the whole surface is the only non-zero 2-cycle,
            // so the count does not depend on how the cycle is chosen.
            EXPECT_EQ(got.representatives[i].simplex_count(), 8u);
        }
    EXPECT_EQ(found, 1u);
}

// Around the circle: the winding number of the long bar's cycle about the centre.
TEST(Representatives, NoisyCircleLoopWindsOnce) {
    const rows points = circle(11, 60, 0.05);
    const auto space = point_space(points);
    for (unsigned passes : {0u, 4u}) {
        const auto got =
            mosk::vr_persistent_homology_with_representatives(*space, 1, inf, {mosk::representative_kind::cycles, passes});
        const auto bars = intervals_of(got.barcode);
        // The search starts from bar 0 whatever its dimension, so it moves to a loop only if that
        // loop outlasts bar 0. The assertion after it stops the test if none did.
        std::size_t longest = 0;
        for (std::size_t i = 0; i < bars.size(); ++i)
            if (bars[i].dimension == 1 && bars[i].death - bars[i].birth > bars[longest].death - bars[longest].birth)
                longest = i;
        ASSERT_EQ(bars[longest].dimension, 1u);
        const auto& r = got.representatives[longest];
        // Orient the edges into a closed walk and add up the angles.
        std::multimap<unsigned long long, unsigned long long> adjacent;
        // Each edge is entered from both ends, so the number of entries under a vertex is its
        // degree in the cycle.
        for (std::size_t s = 0; s < r.simplex_count(); ++s) {
            adjacent.emplace(r.vertices[2 * s], r.vertices[2 * s + 1]);
            adjacent.emplace(r.vertices[2 * s + 1], r.vertices[2 * s]);
        }
        // Degree 2 everywhere is what the walk below relies on: at each vertex there is one way in
        // and one way out.
        for (const auto& kv : adjacent) EXPECT_EQ(adjacent.count(kv.first), 2u) << "not a simple loop";
        unsigned long long start = r.vertices[0], previous = start, current = r.vertices[1];
        double turn = 0;
        std::size_t steps = 0;
        auto angle = [&](unsigned long long v) { return std::atan2(points[v][1], points[v][0]); };
        for (;;) {
            // Brings the step into the range from -pi to pi, so that crossing the cut of atan2
            // does not count as a full turn: from 3.1 to -3.1 the difference is -6.2, which
            // becomes about 0.083.
            double delta = angle(current) - angle(previous);
            while (delta > M_PI) delta -= 2 * M_PI;
            while (delta < -M_PI) delta += 2 * M_PI;
            turn += delta;
            // Checked after the step is added, so the closing edge counts too. The step limit ends
            // the walk if it fails to come back to the start.
            if (current == start || ++steps > r.simplex_count()) break;
            auto range = adjacent.equal_range(current);
            // Takes the neighbour the walk did not just come from; otherwise it would turn back
            // along the same edge.
            unsigned long long next = range.first->second == previous ? std::next(range.first)->second
                                                                      : range.first->second;
            previous = current;
            current = next;
        }
        // The sign depends on which way the first listed edge points, hence the absolute value. A
        // loop that does not go round the centre would sum to 0.
        EXPECT_NEAR(std::fabs(turn), 2 * M_PI, 1e-9) << passes << " passes";
        if (passes > 0) {
            EXPECT_LE(r.simplex_count(), 60u);
        }
    }
}

TEST(Representatives, ShorteningNeverLengthensAndKeepsTheBarcode) {
    const auto space = point_space(uniform_points(21, 40, 2));
    const auto plain = mosk::vr_persistent_homology_with_representatives(*space, 1, inf, {});
    const auto short_ = mosk::vr_persistent_homology_with_representatives(
        *space, 1, inf, {mosk::representative_kind::cycles, 5});
    // Equal barcodes in equal order are what allow the comparison of representatives by index
    // below.
    expect_same_barcode(plain.barcode, short_.barcode);
    ASSERT_EQ(plain.representatives.size(), short_.representatives.size());
    std::size_t before = 0, after = 0;
    for (std::size_t i = 0; i < plain.representatives.size(); ++i) {
        // Holds interval by interval: a gain on one cycle may not pay for a longer one elsewhere.
        EXPECT_LE(short_.representatives[i].simplex_count(), plain.representatives[i].simplex_count());
        before += plain.representatives[i].simplex_count();
        after += short_.representatives[i].simplex_count();
    }
    EXPECT_LE(after, before);
}

TEST(Representatives, SameForEveryThreadCount) {
    const auto space = point_space(uniform_points(31, 60, 3));
    std::vector<mosk::barcode_with_representatives> runs;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        // Declared inside the loop, so each setting ends with its own run and before the next
        // count is set.
        kvel_test::thread_setting setting(threads);
        runs.push_back(mosk::vr_persistent_homology_with_representatives(*space, 2, 0.5, {}));
    }
    for (std::size_t t = 1; t < runs.size(); ++t) {
        expect_same_barcode(runs[0].barcode, runs[t].barcode);
        ASSERT_EQ(runs[0].representatives.size(), runs[t].representatives.size());
        for (std::size_t i = 0; i < runs[0].representatives.size(); ++i) {
            // Asks for the same simplices in the same order, which is stronger than the same
            // homology class: the choice of the cycle must not depend on how the work was divided.
            EXPECT_EQ(runs[0].representatives[i].vertices, runs[t].representatives[i].vertices);
            EXPECT_EQ(runs[0].representatives[i].values, runs[t].representatives[i].values);
        }
    }
}

// Lazy witness: vertices are the landmarks' rows; on the landmarks' flag
// complex the cycles pass the model's checks.
TEST(Representatives, LazyWitnessCyclesOnTheLandmarks) {
    const rows points = circle(5, 80, 0.08);
    const auto space = point_space(points);
    for (unsigned seed : {3u, 9u}) {
        for (double cut : {inf, 0.3}) {
            // The seed is set again before each of the three calls, so that they start from the
            // same state of rand() and select the same landmarks. Without it the barcodes and the
            // model could belong to different landmark sets.
            std::srand(seed);
            const auto got = mosk::lw_persistent_homology_with_representatives(*space, 1, cut, 14, 1000, {});
            std::srand(seed);
            const auto plain = mosk::lw_persistent_homology(*space, 1, cut, 14, 1000);
            expect_same_barcode(plain, got.barcode);
            std::srand(seed);
            const std::vector<unsigned long long> landmarks = mosk::select_landmarks(*space, 14, 1000);
            mosk::lazy_witness_complex<double> complex(*space, cut, 2, &landmarks, 2);
            std::unique_ptr<mosk::flag_complex<double>::graph_type> g(complex.create_1_skeleton());
            // Keyed by the smaller vertex first, so an edge is found whichever end lists it. The
            // graph numbers its vertices by landmark, 0 to landmarks.size() - 1, as the model
            // does.
            std::map<std::pair<unsigned long long, unsigned long long>, double> w;
            for (const auto& entry : kvel_test::graph_contents(*g))
                for (const auto& e : entry.second) w[{std::min(entry.first, e.first), std::max(entry.first, e.first)}] = e.second;
            const model m(landmarks.size(), 2, [&](std::size_t i, std::size_t j) {
                // A pair without an entry is no edge of the witness graph; NaN tells the model so.
                auto it = w.find({std::min(i, j), std::max(i, j)});
                return it == w.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
            });
            // The inverse of `landmarks`: if landmark 3 is row 57, entry 57 holds 3. UINT64_MAX
            // marks the rows that are no landmark.
            std::vector<unsigned long long> row_to_landmark(points.size(), UINT64_MAX);
            for (std::size_t i = 0; i < landmarks.size(); ++i) row_to_landmark[landmarks[i]] = i;
            const auto bars = intervals_of(got.barcode);
            for (std::size_t i = 0; i < bars.size(); ++i) {
                if (bars[i].dimension == 0) continue;
                // The cycles name rows of the whole point set. Each must be a landmark before
                // check_cycle translates it, or the marker would be looked up as a vertex.
                for (auto v : got.representatives[i].vertices) ASSERT_NE(row_to_landmark.at(v), UINT64_MAX);
                check_cycle(m, bars[i], got.representatives[i], &row_to_landmark,
                            "witness seed " + std::to_string(seed) + " interval " + std::to_string(i));
            }
        }
    }
}

// A chain over Z/p as one coefficient per simplex of the model.
using zp_chain = std::vector<std::uint32_t>;

// The signed boundary of the model's d-simplex i over Z/p: the face
// without the m-th (ascending) vertex has the sign (-1)^m.
zp_chain zp_boundary(const model& m, std::size_t d, std::size_t i, std::uint32_t p) {
    // Needs d >= 1. For p = 3 the triangle {0, 1, 2} gives 1 on {1, 2}, 2 on {0, 2} and 1 on {0,
    // 1}.
    zp_chain b(m.simplices[d - 1].size(), 0);
    const simplex& s = m.simplices[d][i];
    for (std::size_t k = 0; k < s.size(); ++k) {
        simplex f;
        for (std::size_t j = 0; j < s.size(); ++j)
            if (j != k) f.push_back(s[j]);
        std::uint32_t& c = b[m.position[d - 1].at(f)];
        // -1 is stored as p - 1, since the entries are unsigned and kept in the range 0 to p - 1.
        c = (c + (k % 2 == 0 ? 1 : p - 1)) % p;
    }
    return b;
}

std::uint32_t zp_inverse(std::uint32_t a, std::uint32_t p) {
    // Plain search, enough for small primes: for p = 3 the inverse of 2 is 2, as 4 % 3 = 1. With p
    // prime, 0 is returned only when a is a multiple of p, and the caller passes a non-zero entry.
    for (std::uint32_t x = 1; x < p; ++x)
        if (a * x % p == 1) return x;
    return 0;
}

// Whether z is in the span of `vectors` over Z/p (elimination on the last
// non-zero entry).
bool zp_in_span(const std::vector<zp_chain>& vectors, zp_chain z, std::uint32_t p) {
    std::map<std::size_t, zp_chain> pivots;  // by the last non-zero entry, scaled to 1 there
    auto last = [](const zp_chain& v) {
        for (std::size_t i = v.size(); i-- > 0;)
            if (v[i] != 0) return static_cast<long>(i);
        return -1L;
    };
    // Reduces v in place and returns the index of its last non-zero entry once no pivot matches
    // it, or -1 when v has become zero.
    auto eliminate = [&](zp_chain& v) {
        for (long t = last(v); t >= 0; t = last(v)) {
            auto it = pivots.find(static_cast<std::size_t>(t));
            if (it == pivots.end()) return t;
            const std::uint32_t factor = v[static_cast<std::size_t>(t)];
            // Subtracts factor times the pivot by adding p - factor times it, which keeps the
            // arithmetic non-negative. The pivot is 1 at t, so with p = 3 and factor 2 the entry
            // becomes (2 + 1 * 1) % 3 = 0. Both vectors are zero beyond t, so t falls each time.
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = (v[i] + (p - factor) * it->second[i]) % p;
        }
        return -1L;
    };
    for (zp_chain v : vectors) {
        const long t = eliminate(v);
        if (t < 0) continue;
        // eliminate() takes the entry at t as the factor, which is right only if the pivot holds 1
        // there, so each pivot is scaled before it is stored.
        const std::uint32_t inverse = zp_inverse(v[static_cast<std::size_t>(t)], p);
        for (auto& x : v) x = x * inverse % p;
        pivots.emplace(static_cast<std::size_t>(t), v);
    }
    return eliminate(z) < 0;
}

// The checks of a cycle over Z/p with its coefficients: simplices of the
// complex at their values, the last at the birth and none later, zero
// boundary, no boundary before the death and one at a finite death.
void check_zp_cycle(const model& m, const expected_interval& bar, const mosk::representative& r, std::uint32_t p,
                    const std::string& where) {
    SCOPED_TRACE(where);
    const std::size_t d = static_cast<std::size_t>(bar.dimension);
    ASSERT_EQ(r.coefficients.size(), r.simplex_count());
    ASSERT_GT(r.simplex_count(), 0u);
    zp_chain z(m.simplices[d].size(), 0);
    for (std::size_t s = 0; s < r.simplex_count(); ++s) {
        // Not sorted before the lookup: over Z/p the coefficient belongs to the ascending
        // orientation, and swapping two vertices would change its sign.
        const simplex vs(r.vertices.begin() + static_cast<long>(s * (d + 1)),
                         r.vertices.begin() + static_cast<long>((s + 1) * (d + 1)));
        auto it = m.position[d].find(vs);
        ASSERT_NE(it, m.position[d].end()) << "a simplex outside the complex";
        EXPECT_EQ(m.values[d][it->second], r.values[s]);
        EXPECT_LE(r.values[s], bar.birth);
        // Coefficients lie in 1 to p - 1. Zero is ruled out, so a non-zero entry in z reliably
        // means that the simplex was listed before.
        ASSERT_GE(r.coefficients[s], 1u);
        ASSERT_LT(r.coefficients[s], p);
        EXPECT_EQ(z[it->second], 0u) << "a simplex listed twice";
        z[it->second] = r.coefficients[s];
    }
    EXPECT_EQ(r.values.back(), bar.birth);
    zp_chain b(d >= 1 ? m.simplices[d - 1].size() : 1, 0);
    for (std::size_t i = 0; i < m.simplices[d].size(); ++i) {
        if (z[i] == 0) continue;
        const zp_chain f = zp_boundary(m, d, i, p);
        // Adds the coefficient times the signed boundary. Faces cancel modulo p, not in pairs as
        // over Z/2: three equal contributions of 1 vanish for p = 3.
        for (std::size_t j = 0; j < b.size(); ++j) b[j] = (b[j] + z[i] * f[j]) % p;
    }
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint32_t c) { return c == 0; })) << "its boundary is not zero";
    // The boundaries before the death or, with up_to, including the simplices that tie with it.
    // The first set must not reach z; the second must, when the death is finite.
    auto boundaries = [&](bool up_to) {
        std::vector<zp_chain> out;
        for (std::size_t i = 0; i < m.simplices[d + 1].size(); ++i) {
            const double v = m.values[d + 1][i];
            if (v < bar.death || (up_to && v == bar.death)) out.push_back(zp_boundary(m, d + 1, i, p));
        }
        return out;
    };
    EXPECT_FALSE(zp_in_span(boundaries(false), z, p)) << "a boundary before the death";
    if (bar.death < inf) {
        EXPECT_TRUE(zp_in_span(boundaries(true), z, p)) << "no boundary at the death";
    }
}

// Graphs whose vertices enter at values of their own, and lower-star graphs
// (every edge of weight -inf enters with its later vertex), weights and
// values on a coarse grid for ties. The homology pass must value a vertex
// as dimension 0 pairs it, at its own value: every cycle passes the model's
// checks over Z/2 and Z/3, shortened or not, on one thread and on three.
TEST(Representatives, GraphsWithVertexValuesPassTheModelChecks) {
    struct case_ {
        const char* name;
        unsigned graphs;
        std::size_t n;
        double density;
        bool lower_star;
        unsigned long long top;
        unsigned prime;
        unsigned shorten;
    };
    // The three cases with own edge weights share n, density and seeds, so seeds 1 to 30 give the
    // same graphs over Z/2, over Z/3 and with shortening. The last case goes to dimension 2 and
    // uses fewer, denser graphs.
    const case_ cases[] = {
        {"values", 60, 8, 0.5, false, 1, 2, 0},    {"lower star", 60, 8, 0.5, true, 1, 2, 0},
        {"values, Z/3", 30, 8, 0.5, false, 1, 3, 0}, {"lower star, Z/3", 30, 8, 0.5, true, 1, 3, 0},
        {"values, shortened", 30, 8, 0.5, false, 1, 2, 2}, {"lower star, top 2", 15, 7, 0.7, true, 2, 2, 0},
    };
    // Counts the cycles that were really checked, so the test cannot pass on graphs that have no
    // loops.
    std::size_t checked = 0;
    for (const case_& c : cases) {
        for (unsigned seed = 1; seed <= c.graphs; ++seed) {
            std::mt19937_64 gen(seed * 7919u + c.n);
            std::uniform_real_distribution<double> unit(0, 1);
            std::uniform_int_distribution<int> level(0, 4);
            mosk::weighted_graph graph;
            graph.vertex_count = c.n;
            std::vector<double> vertex_values(c.n);
            // Values are 0, 0.25, 0.5, 0.75 or 1. Five levels over eight vertices force ties, and
            // quarters are exact in binary, so equality tests on them are sound.
            for (auto& v : vertex_values) v = level(gen) / 4.0;
            std::vector<std::vector<double>> w(c.n, std::vector<double>(c.n, std::numeric_limits<double>::quiet_NaN()));
            for (std::size_t a = 0; a < c.n; ++a)
                for (std::size_t b = a + 1; b < c.n; ++b) {
                    if (!(unit(gen) < c.density)) continue;
                    const double weight = c.lower_star ? -inf : level(gen) / 4.0;
                    graph.edges.push_back(mosk::graph_edge{a, b, weight});
                    // The library gets the raw weight and the vertex values apart, while the
                    // model's table holds the combined entry value: weight 0.25 between vertices
                    // at 0.5 and 0.75 gives 0.75. For a lower-star edge it is the larger vertex
                    // value.
                    w[a][b] = w[b][a] = std::max({weight, vertex_values[a], vertex_values[b]});
                }
            const std::string where = std::string(c.name) + ", seed " + std::to_string(seed);
            const mosk::representative_request wanted{mosk::representative_kind::cycles, c.shorten};
            // One request for both kinds of run; a null pointer leaves the representatives out.
            // The request points to `graph` and `vertex_values`, which outlive the call.
            auto run = [&](const mosk::representative_request* representatives) {
                mosk::persistence_request r;
                r.input = mosk::graph_input{&graph};
                r.plan = mosk::method_plan::graph();
                r.max_dimension = c.top;
                r.vertex_values = &vertex_values;
                if (representatives != nullptr) r.representatives = *representatives;
                r.field = c.prime;
                mosk::persistence_report report;
                return mosk::to_barcode_with_representatives(mosk::compute_persistence(r, report));
            };
            const mosk::barcode_with_representatives got = run(&wanted);
            expect_same_barcode(run(nullptr).barcode, got.barcode);
            {
                // The block confines the setting of three threads to this comparison.
                kvel_test::thread_setting three(3);
                const mosk::barcode_with_representatives threaded = run(&wanted);
                expect_same_barcode(got.barcode, threaded.barcode);
                ASSERT_EQ(threaded.representatives.size(), got.representatives.size());
                for (std::size_t i = 0; i < got.representatives.size(); ++i) {
                    EXPECT_EQ(threaded.representatives[i].vertices, got.representatives[i].vertices) << where;
                    EXPECT_EQ(threaded.representatives[i].coefficients, got.representatives[i].coefficients) << where;
                }
            }
            // The vertex values are passed as well as the raised weights, because the model also
            // needs them for the single vertices.
            const model m(c.n, static_cast<std::size_t>(c.top) + 1,
                          [&](std::size_t i, std::size_t j) { return w[i][j]; }, vertex_values);
            const auto bars = intervals_of(got.barcode);
            ASSERT_EQ(bars.size(), got.representatives.size()) << where;
            for (std::size_t i = 0; i < bars.size(); ++i) {
                if (bars[i].dimension == 0) continue;
                const std::string at = where + ", interval " + std::to_string(i);
                // The Z/2 check works on simplices alone; for other primes the coefficients are
                // needed too.
                if (c.prime == 2) check_cycle(m, bars[i], got.representatives[i], nullptr, at);
                else check_zp_cycle(m, bars[i], got.representatives[i], c.prime, at);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 200u);
}

TEST(Representatives, InputsTheEngineCannotTake) {
    // -0.0 compares equal to 0, so the input is told apart by its sign and not by an ordinary
    // comparison. It is expected to be refused with an exception instead of giving a result.
    std::vector<std::vector<double>> d = {{0, -0.0}, {-0.0, 0}};
    const auto space = kvel_test::matrix_space(d);
    EXPECT_THROW(mosk::vr_persistent_homology_with_representatives(*space, 1, inf, {}), std::invalid_argument);
    // No points is valid input: the call returns normally and there are no intervals to represent.
    const auto empty = point_space({});
    const auto got = mosk::vr_persistent_homology_with_representatives(*empty, 1, inf, {});
    EXPECT_EQ(got.representatives.size(), 0u);
}

TEST(Representatives, CancelledAndOverTheMemoryLimit) {
    const auto space = point_space(uniform_points(41, 80, 3));
    {
        // The hook answers true from its first call. It lives in its own block, so the runs
        // further down are not cancelled as well.
        kvel_test::connected_hook hook([] { return true; });
        EXPECT_THROW(mosk::vr_persistent_homology_with_representatives(*space, 2, inf, {}),
                     mosk::computation_cancelled);
    }
    // The pairs and reduced columns are charged: a limit at the peak of the
    // barcode alone (keeping no coboundaries, as the run with
    // representatives keeps none) stops the run with representatives.
    kvel_test::thread_setting one(1);
    mosk::flag_pipeline_figures figures;
    // Switches the setting off when constructed and puts the previous value back when destroyed,
    // so it is restored even if the assertion below leaves the test early.
    struct no_kept_cofaces {
        bool previous = mosk::flag_engine::set_keep_short_cofaces(false);
        ~no_kept_cofaces() { mosk::flag_engine::set_keep_short_cofaces(previous); }
    } plain_reduction;
    (void)mosk::detail::vr_barcode(*space, 2, inf, &figures);
    // A peak of 0 would mean that nothing was measured, and the limit set from it would prove
    // nothing.
    ASSERT_GT(figures.reduction.peak_bytes, 0u);
    // The limit is exactly the measured peak. The plain run must still fit, so reaching the limit
    // is allowed, and the run with representatives must fail by what it holds in addition. One
    // thread for measurement and repeat keeps the figures comparable.
    kvel_test::limit_guard limit(figures.reduction.peak_bytes);
    EXPECT_NO_THROW(mosk::vr_persistent_homology(*space, 2, inf));
    EXPECT_THROW(mosk::vr_persistent_homology_with_representatives(*space, 2, inf, {}), mosk::memory_limit_exceeded);
}

}  // namespace
