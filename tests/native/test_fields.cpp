// Coefficients in Z/p: the flag engine and the explicit engine against a
// literal dense reduction of the boundary matrix over Z/p kept here; the
// spaces whose homology depends on the field (the projective plane, the
// Klein bottle); the thread count; the fields a request takes.
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using barcode = mosk::barcode_collection<double>;
using stream_type = mosk::simplex_stream<mosk::simplex<unsigned long long>, double>;
using interval = std::tuple<double, double, double>;  // dimension, birth, death
// Serves both as the death of a class that does not die and as a cut-off that excludes no finite
// distance, so essential_ranks can compare against it exactly.
const double inf = std::numeric_limits<double>::infinity();

using kvel_test::rows_of;
using kvel_test::same_bits;

// Forgets the order of the rows but keeps repeats: two equal intervals on one side need two on the
// other. The literal reduction emits intervals in its own order, so it is compared this way;
// engine against engine goes through same_bits instead.
std::multiset<interval> multiset_of(const barcode& b) {
    std::multiset<interval> out;
    for (const auto& r : rows_of(b)) out.emplace(r[0], r[1], r[2]);
    return out;
}

// Square and multiply. With e = p - 2 it gives the inverse of a non-zero a: for a = 3, p = 5, r
// becomes 3, a becomes 4, then r = 12 % 5 = 2, and 3 * 2 is 1 mod 5. For p = 2 the exponent is 0
// and the result 1, the inverse of 1. The factors stay below p, so for the primes up to 65521 used
// here no product overflows.
std::uint64_t power_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
    std::uint64_t r = 1;
    for (a %= p; e > 0; e >>= 1, a = a * a % p)
        if (e & 1) r = r * a % p;
    return r;
}

// The literal reduction: the boundary matrix of the simplices (vertex
// arrays ascending, in filtration order) as dense columns over Z/p, each
// column reduced left to right by the earlier columns of the same low,
// inverses by Fermat. Intervals of dimension up to `top`, length 0 left out.
std::multiset<interval> literal_zp(const std::vector<std::vector<unsigned long long>>& simplices,
                                   const std::vector<double>& values, std::uint64_t p, unsigned long long top) {
    const std::size_t n = simplices.size();
    // Row index of each simplex. The faces built below keep the vertex order of their simplex, so
    // the lookup works only if the arrays are ascending; a face absent from the list makes at()
    // throw.
    std::map<std::vector<unsigned long long>, std::size_t> position;
    for (std::size_t i = 0; i < n; ++i) position[simplices[i]] = i;
    std::vector<std::vector<std::uint64_t>> column(n, std::vector<std::uint64_t>(n, 0));
    for (std::size_t j = 0; j < n; ++j) {
        const auto& s = simplices[j];
        // A vertex has an empty boundary: its column stays zero and it can only start a class.
        if (s.size() < 2) continue;
        for (std::size_t skip = 0; skip < s.size(); ++skip) {
            std::vector<unsigned long long> face;
            for (std::size_t v = 0; v < s.size(); ++v)
                if (v != skip) face.push_back(s[v]);
            // Dropping the vertex at an even place gives +1, at an odd place -1, stored as p - 1.
            // Over Z/3 the triangle {0, 1, 2} gets 1 at {1, 2}, 2 at {0, 2} and 1 at {0, 1}. Over
            // Z/2 both signs are 1.
            column[j][position.at(face)] = skip % 2 == 0 ? 1 : p - 1;
        }
    }
    // The largest row with a non-zero entry, or -1 for a zero column; that row is the latest
    // simplex of the chain.
    auto low = [&](std::size_t j) -> long {
        for (std::size_t i = n; i-- > 0;)
            if (column[j][i] != 0) return static_cast<long>(i);
        return -1;
    };
    // owner[l] is the column already reduced whose low is l, or -1. At most one column owns a row,
    // since a column is reduced until its low is free.
    std::vector<long> owner(n, -1);
    std::vector<bool> paired(n, false);
    std::multiset<interval> out;
    for (std::size_t j = 0; j < n; ++j) {
        long l = low(j);
        // Each pass clears row l, and the other column has no entry past l, so the low strictly
        // decreases and the loop ends.
        while (l >= 0 && owner[l] >= 0) {
            const auto& other = column[static_cast<std::size_t>(owner[l])];
            // Minus the entry divided by the pivot. With p = 5, entry 3 and pivot 2, the inverse
            // of 2 is 3, the factor is (5 - 3) * 3 % 5 = 1, and 3 + 1 * 2 is 0 mod 5.
            const std::uint64_t factor = (p - column[j][l]) * power_mod(other[l], p - 2, p) % p;
            for (std::size_t i = 0; i < n; ++i) column[j][i] = (column[j][i] + factor * other[i]) % p;
            l = low(j);
        }
        // A zero column means simplex j closes a cycle. It stays unpaired unless a later column
        // ends with low j.
        if (l < 0) continue;
        owner[l] = static_cast<long>(j);
        // Marked even when the interval is dropped below for length 0 or for its dimension;
        // otherwise the two simplices would come out as infinite intervals in the last loop.
        paired[l] = paired[j] = true;
        // The class has the dimension of the simplex that creates it, one less than that of
        // simplex j that kills it.
        const std::size_t d = simplices[l].size() - 1;
        if (d <= top && values[j] - values[l] > 0) out.emplace(d, values[l], values[j]);
    }
    // What is left unpaired was created and not killed. Simplices above `top` are skipped: they
    // are in the list to kill classes of dimension `top`, and their own classes have no higher
    // simplices to end them.
    for (std::size_t j = 0; j < n; ++j)
        if (!paired[j] && simplices[j].size() - 1 <= top) out.emplace(simplices[j].size() - 1, values[j], inf);
    return out;
}

// Takes the simplices in the order the stream holds them, so callers run sort_filtration first;
// the reduction above reads that order as the filtration.
std::multiset<interval> literal_zp(const stream_type& stream, std::uint64_t p, unsigned long long top) {
    std::vector<std::vector<unsigned long long>> simplices;
    std::vector<double> values;
    for (const auto& s : stream.simplices) {
        simplices.emplace_back(s.vertices.begin(), s.vertices.end());
        values.push_back(stream.filtration_values.at(s));
    }
    return literal_zp(simplices, values, p, top);
}

// Distances of random points rounded to `step`, so that many tie.
std::vector<std::vector<double>> rounded_distances(unsigned seed, std::size_t n, std::size_t dim, double step) {
    const auto x = kvel_test::normal_points(seed, n, dim, 1.0);
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            double s = 0;
            for (std::size_t k = 0; k < dim; ++k) s += (x[a][k] - x[b][k]) * (x[a][k] - x[b][k]);
            // With step 0.25 a distance of 1.3 becomes round(5.2) * 0.25 = 1.25, and one of 0.1
            // becomes 0, so distinct points can end up at distance 0. A step of 0 skips the
            // division and keeps the distances as they are.
            d[a][b] = step > 0 ? std::round(std::sqrt(s) / step) * step : std::sqrt(s);
        }
    return d;
}

// The request holds a pointer to the space, which therefore has to outlive the call. No plan is
// set here, unlike in written_zp, so the choice of method is left to the request's default.
barcode rips_zp(const mosk::finite_metric_space<double>& space, unsigned long long top, double cut_off,
                unsigned long long p) {
    mosk::persistence_request r;
    r.input = mosk::metric_space_input{&space};
    r.max_dimension = top;
    r.cut_off = cut_off;
    r.field = p;
    mosk::persistence_report report;
    return mosk::to_barcode_collection(mosk::compute_persistence(r, report));
}

// Every face of the given top simplices (0-based), each simplex at its
// dimension: vertices at 0, edges at 1, ...
mosk::simplex_list closure(const std::vector<std::vector<unsigned long long>>& tops) {
    // A set, because neighbouring top simplices share faces and each may enter the filtration
    // once.
    std::set<std::vector<unsigned long long>> all;
    for (auto t : tops) {
        // Sorting first makes a shared face the same array from both sides: {0, 5, 1} and {5, 1,
        // 3} both give the edge {1, 5}. It also leaves the faces ascending, as subdivision_graph
        // needs.
        std::sort(t.begin(), t.end());
        const std::size_t k = t.size();
        // Each non-zero mask picks a non-empty subset of the vertices, so a triangle gives 7
        // faces. Mask 0, the empty face, is left out.
        for (unsigned mask = 1; mask < (1u << k); ++mask) {
            std::vector<unsigned long long> face;
            for (std::size_t i = 0; i < k; ++i)
                if (mask & (1u << i)) face.push_back(t[i]);
            all.insert(face);
        }
    }
    mosk::simplex_list list;
    // The set runs in lexicographic order, so {0, 1, 2} is written before {1}. The values, not the
    // places in the list, carry the filtration: a proper face has a smaller value than its coface.
    for (const auto& s : all) {
        list.vertices.insert(list.vertices.end(), s.begin(), s.end());
        list.sizes.push_back(s.size());
        list.values.push_back(static_cast<double>(s.size() - 1));
    }
    return list;
}

// Goes through the simplicial plan on a written list, so no flag complex is implied: the
// projective plane keeps its ten triangles and nothing more. The list must outlive the call.
barcode written_zp(const mosk::simplex_list& list, unsigned long long top, unsigned long long p) {
    mosk::persistence_request r;
    r.input = mosk::filtration_input{&list};
    r.plan = mosk::method_plan::simplicial();
    r.max_dimension = top;
    r.field = p;
    mosk::persistence_report report;
    return mosk::to_barcode_collection(mosk::compute_persistence(r, report));
}

// Counts the infinite intervals by dimension. As the whole complex is present at the end of the
// filtration, these are its Betti numbers over the chosen field. `top` must be at least the
// largest dimension among the rows, since it sizes the vector.
std::vector<int> essential_ranks(const barcode& b, std::size_t top) {
    std::vector<int> ranks(top + 1, 0);
    for (const auto& r : rows_of(b))
        if (r[2] == inf) ++ranks[static_cast<std::size_t>(r[0])];
    return ranks;
}

// The six-vertex projective plane.
const std::vector<std::vector<unsigned long long>> projective_plane = {
    {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}, {1, 2, 4}, {2, 3, 5}, {3, 4, 1}, {4, 5, 2}, {5, 1, 3}};

// The Klein bottle from an m by m grid of squares, each cut in two
// triangles: (i, m) is (i, 0) and (m, j) is (0, m - j).
std::vector<std::vector<unsigned long long>> klein_bottle(unsigned long long m) {
    auto v = [m](unsigned long long i, unsigned long long j) -> unsigned long long {
        // The wrap in j comes first, so that the corner (m, m) becomes (m, 0) and then (0, 0). For
        // m = 4 the point (4, 1) goes to (0, 3), the reversal that tells the Klein bottle from the
        // torus; the remainder sends j = 0 to 0 rather than to m.
        if (j == m) j = 0;
        if (i == m) {
            i = 0;
            j = (m - j) % m;
        }
        return i * m + j;
    };
    std::vector<std::vector<unsigned long long>> t;
    for (unsigned long long i = 0; i < m; ++i)
        for (unsigned long long j = 0; j < m; ++j) {
            // Both triangles of a square contain the diagonal from (i, j) to (i + 1, j + 1), so
            // the square is covered without overlap, giving 2 * m * m triangles: 32 for m = 4.
            t.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            t.push_back({v(i, j), v(i, j + 1), v(i + 1, j + 1)});
        }
    return t;
}

TEST(Fields, WrittenFiltrationsMatchTheLiteralReduction) {
    // Random filtrations of cliques of a random graph, written out, with ties.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const auto d = rounded_distances(seed, 11, 3, 0.25);
        std::vector<std::vector<double>> w(d);
        stream_type stream;
        // Cliques up to dimension 3 while intervals up to 2 are compared: the tetrahedra are what
        // kills the classes of dimension 2.
        kvel_test::add_cliques(stream, w, 3);
        mosk::sort_filtration(stream);
        mosk::simplex_list list;
        for (const auto& s : stream.simplices) {
            list.vertices.insert(list.vertices.end(), s.vertices.begin(), s.vertices.end());
            list.sizes.push_back(s.vertices.size());
            list.values.push_back(stream.filtration_values.at(s));
        }
        for (std::uint64_t p : {2, 3, 5, 7}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", Z/" + std::to_string(p));
            // The list was written from the sorted stream, so both sides see the same simplices
            // and values; ties may be broken differently, which changes zero-length pairs but not
            // the intervals compared.
            EXPECT_EQ(multiset_of(written_zp(list, 2, p)), literal_zp(stream, p, 2));
        }
    }
}

TEST(Fields, RipsMatchesTheLiteralReductionAndTheExplicitEngine) {
    struct cloud_case {
        unsigned seed;
        std::size_t n;
        double step;  // 0: no rounding
        unsigned long long top;
        double cut_off;
    };
    const std::vector<cloud_case> cases = {
        {1, 14, 0.2, 2, inf}, {2, 13, 0.0, 2, inf}, {3, 12, 0.5, 3, inf}, {4, 16, 0.25, 2, 1.5}, {5, 10, 1.0, 3, inf}};
    for (const auto& c : cases) {
        const auto d = rounded_distances(c.seed, c.n, 3, c.step);
        const auto space = kvel_test::matrix_space(d);
        stream_type stream;
        // The cliques take the same cut-off as the request and go one dimension past `top`, so the
        // oracle has the same edges and the simplices that end classes of dimension `top`.
        kvel_test::add_cliques(stream, d, c.top + 1, {}, c.cut_off);
        mosk::sort_filtration(stream);
        for (std::uint64_t p : {2, 3, 5, 7}) {
            SCOPED_TRACE("seed " + std::to_string(c.seed) + ", Z/" + std::to_string(p));
            const barcode engine = rips_zp(*space, c.top, c.cut_off, p);
            EXPECT_EQ(multiset_of(engine), literal_zp(stream, p, c.top));
            // The explicit pipeline on the same filtration, row for row.
            mosk::vietoris_rips_complex<double> complex(*space, c.cut_off, c.top + 1);
            const barcode explicit_rows =
                mosk::detail::explicit_flag_barcode(complex, complex.create_1_skeleton(), c.top, p);
            // Stricter than the multiset above: the order of the rows has to agree as well.
            EXPECT_TRUE(same_bits(engine, explicit_rows));
        }
    }
}

TEST(Fields, Z2RequestIsTheEntryPointsPipeline) {
    const auto d = rounded_distances(9, 40, 3, 0.1);
    const auto space = kvel_test::matrix_space(d);
    // One side passes the field 2 through a request, the other calls the entry point that takes no
    // field, so the two routes must not drift apart.
    EXPECT_TRUE(same_bits(rips_zp(*space, 2, inf, 2), mosk::vr_persistent_homology(*space, 2, inf)));
}

TEST(Fields, TorsionShowsInTheProjectivePlaneAndTheKleinBottle) {
    const mosk::simplex_list rp2 = closure(projective_plane);
    // The first integral homology of the projective plane is Z/2. Over Z/2 it shows as one class
    // in dimension 1 and one in dimension 2; over an odd prime 2 is invertible and both vanish.
    // The alternating sum stays 1 either way: 1 - 1 + 1 and 1 - 0 + 0.
    EXPECT_EQ(essential_ranks(written_zp(rp2, 2, 2), 2), (std::vector<int>{1, 1, 1}));
    for (std::uint64_t p : {3, 5, 7})
        EXPECT_EQ(essential_ranks(written_zp(rp2, 2, p), 2), (std::vector<int>{1, 0, 0})) << "Z/" << p;
    const mosk::simplex_list klein = closure(klein_bottle(4));
    // The Klein bottle has Z plus Z/2 in dimension 1: the free part survives in every field, the
    // torsion adds a class in dimensions 1 and 2 over Z/2 alone.
    EXPECT_EQ(essential_ranks(written_zp(klein, 2, 2), 2), (std::vector<int>{1, 2, 1}));
    for (std::uint64_t p : {3, 5})
        EXPECT_EQ(essential_ranks(written_zp(klein, 2, p), 2), (std::vector<int>{1, 1, 0})) << "Z/" << p;
}

// The barycentric subdivision's 1-skeleton, a flag complex: a vertex per
// simplex of `list`, an edge of weight 1 between a face and a coface.
mosk::weighted_graph subdivision_graph(const mosk::simplex_list& list) {
    // The subdivision is needed because a flag complex fills every clique. The six-vertex
    // projective plane has all 15 edges on its vertices, so its own graph would give a full
    // simplex with no torsion. Cliques here are chains of nested simplices instead: one triangle
    // gives 7 vertices, 12 edges and 6 small triangles.
    std::vector<std::vector<unsigned long long>> simplices;
    std::size_t at = 0;
    for (std::size_t size : list.sizes) {
        simplices.emplace_back(list.vertices.begin() + at, list.vertices.begin() + at + size);
        at += size;
    }
    mosk::weighted_graph g;
    g.vertex_count = simplices.size();
    for (std::size_t a = 0; a < simplices.size(); ++a)
        for (std::size_t b = 0; b < simplices.size(); ++b)
            if (simplices[a].size() < simplices[b].size() &&
                std::includes(simplices[b].begin(), simplices[b].end(), simplices[a].begin(), simplices[a].end()))
                g.edges.push_back(mosk::graph_edge{a, b, 1.0});
    return g;
}

TEST(Fields, TorsionShowsInTheFlagEngine) {
    struct space_case {
        const char* name;
        mosk::simplex_list list;
        std::vector<int> z2, z3;
    };
    const std::vector<space_case> cases = {{"projective plane", closure(projective_plane), {1, 1, 1}, {1, 0, 0}},
                                           {"Klein bottle", closure(klein_bottle(3)), {1, 2, 1}, {1, 1, 0}}};
    // With 10000 vertices (the rest isolated) the triangles' cofaces have
    // indices of more than 48 bits: the reduction's wide terms.
    for (const auto& c : cases) {
        for (unsigned long long vertices : {0ull, 10000ull}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(vertices) + " vertices");
            mosk::weighted_graph g = subdivision_graph(c.list);
            // For `vertices` = 0 nothing is added. The projective plane has 6 + 15 + 10 = 31
            // simplices, so 10000 vertices means 9969 isolated ones.
            const unsigned long long isolated = vertices > g.vertex_count ? vertices - g.vertex_count : 0;
            g.vertex_count += isolated;
            for (std::uint64_t p : {2, 3}) {
                mosk::persistence_request r;
                r.input = mosk::graph_input{&g};
                r.plan = mosk::method_plan::graph();
                r.max_dimension = 2;
                r.field = p;
                mosk::persistence_report report;
                mosk::flag_pipeline_figures figures;
                const barcode b = mosk::to_barcode_collection(mosk::compute_persistence(r, report, mosk::c_library_landmarks(), &figures));
                EXPECT_TRUE(figures.engine);
                std::vector<int> expected = p == 2 ? c.z2 : c.z3;
                // Each isolated vertex is a component that does not die, so it adds one infinite
                // interval in dimension 0 and leaves the other ranks alone: 1 + 9969 = 9970 for
                // the projective plane.
                expected[0] += static_cast<int>(isolated);
                EXPECT_EQ(essential_ranks(b, 2), expected) << "Z/" << p;
            }
        }
    }
}

// ---- Representatives over Z/p, on a literal model: every simplex of the
// flag complex up to a dimension, chains as dense vectors over Z/p, a
// simplex oriented by its ascending vertices.
using zp_vector = std::vector<std::uint64_t>;

// An oracle for representatives that shares no code with the engine's reduction: chains are
// indexed by the simplices of one dimension, and cycles, boundaries and spans are found by plain
// elimination. Its size limits it to small clouds.
struct zp_model {
    std::uint64_t p;
    std::vector<std::vector<std::vector<unsigned long long>>> simplices;  // by dimension
    std::vector<std::vector<double>> values;
    // The inverse of `simplices`, by dimension: position[k] maps an ascending vertex array to its
    // index in simplices[k] and values[k].
    std::vector<std::map<std::vector<unsigned long long>, std::size_t>> position;

    // `top` is the largest dimension stored. It has to be one more than the largest dimension of a
    // checked interval, since boundaries(k, ...) reads simplices[k + 1]. The stream is not sorted
    // here, so the checks compare values and draw nothing from index order.
    zp_model(std::uint64_t p_, const std::vector<std::vector<double>>& d, std::size_t top) : p(p_) {
        stream_type stream;
        kvel_test::add_cliques(stream, d, top + 1);
        simplices.resize(top + 1);
        values.resize(top + 1);
        position.resize(top + 1);
        for (const auto& x : stream.simplices) {
            const std::size_t k = x.vertices.size() - 1;
            if (k > top) continue;
            std::vector<unsigned long long> v(x.vertices.begin(), x.vertices.end());
            position[k][v] = simplices[k].size();
            simplices[k].push_back(v);
            values[k].push_back(stream.filtration_values.at(x));
        }
    }

    zp_vector boundary(std::size_t k, std::size_t i) const {
        // A vertex gets a vector with a single zero instead of an empty one, so it counts as a
        // cycle without a special case in the callers.
        zp_vector b(k == 0 ? 1 : simplices[k - 1].size(), 0);
        if (k == 0) return b;
        const auto& x = simplices[k][i];
        for (std::size_t m = 0; m < x.size(); ++m) {
            std::vector<unsigned long long> f;
            for (std::size_t j = 0; j < x.size(); ++j)
                if (j != m) f.push_back(x[j]);
            b[position[k - 1].at(f)] = m % 2 == 0 ? 1 : p - 1;
        }
        return b;
    }
    // The boundaries of the (k + 1)-simplices of value below t (or up to t).
    std::vector<zp_vector> boundaries(std::size_t k, double t, bool up_to) const {
        // The strict form describes the complex just before t, the other the complex at t. With t
        // infinite the strict form takes all simplices of finite value.
        std::vector<zp_vector> out;
        for (std::size_t i = 0; i < simplices[k + 1].size(); ++i)
            if (values[k + 1][i] < t || (up_to && values[k + 1][i] == t)) out.push_back(boundary(k + 1, i));
        return out;
    }
    // Whether z is in the span of `vectors`.
    bool in_span(std::vector<zp_vector> vectors, zp_vector z) const {
        // Each stored vector is zero before its key, so clearing position `at` does not disturb
        // the zeros before it; the first non-zero position moves forward and `reduce` ends. It
        // returns v.size() for a vector reduced to zero.
        std::map<std::size_t, zp_vector> pivots;  // by lowest non-zero position
        auto reduce = [&](zp_vector& v) {
            for (;;) {
                std::size_t at = 0;
                while (at < v.size() && v[at] == 0) ++at;
                if (at == v.size()) return v.size();
                auto it = pivots.find(at);
                if (it == pivots.end()) return at;
                const std::uint64_t factor = (p - v[at]) * power_mod(it->second[at], p - 2, p) % p;
                for (std::size_t i = 0; i < v.size(); ++i) v[i] = (v[i] + factor * it->second[i]) % p;
            }
        };
        for (auto& v : vectors) {
            const std::size_t at = reduce(v);
            // A vector that depends on the earlier ones has become zero and adds nothing to the
            // span.
            if (at < v.size()) pivots.emplace(at, v);
        }
        // z is in the span exactly when the pivots reduce it to zero. With no vectors at all, only
        // the zero chain passes.
        return reduce(z) == z.size();
    }
    // The k-cycles of the complex of value below t, as a spanning set.
    std::vector<zp_vector> cycles_below(std::size_t k, double t) const {
        // Kernel of the boundary on the k-simplices below t, by elimination.
        std::vector<std::pair<zp_vector, zp_vector>> reduced;  // (boundary, chain)
        std::map<std::size_t, std::size_t> pivots;
        std::vector<zp_vector> kernel;
        for (std::size_t i = 0; i < simplices[k].size(); ++i) {
            if (!(values[k][i] < t)) continue;
            zp_vector b = boundary(k, i);
            // Records which simplices were combined to obtain b, so that b stays the boundary of c
            // throughout.
            zp_vector c(simplices[k].size(), 0);
            c[i] = 1;
            for (;;) {
                std::size_t at = 0;
                while (at < b.size() && b[at] == 0) ++at;
                if (at == b.size()) {
                    // The boundary has vanished, so c is a cycle. Its coefficient at simplex i is
                    // 1 and the earlier cycles have 0 there, so the kernel vectors are
                    // independent.
                    kernel.push_back(c);
                    break;
                }
                auto it = pivots.find(at);
                if (it == pivots.end()) {
                    // Stores an index and not a reference, because `reduced` may reallocate as it
                    // grows.
                    pivots.emplace(at, reduced.size());
                    reduced.emplace_back(b, c);
                    break;
                }
                const auto& r = reduced[it->second];
                const std::uint64_t factor = (p - b[at]) * power_mod(r.first[at], p - 2, p) % p;
                for (std::size_t j = 0; j < b.size(); ++j) b[j] = (b[j] + factor * r.first[j]) % p;
                // The same factor as for the boundary; a different one would break the link
                // between b and c.
                for (std::size_t j = 0; j < c.size(); ++j) c[j] = (c[j] + factor * r.second[j]) % p;
            }
        }
        return kernel;
    }
};

// The chain of a representative as a dense vector, after the checks of
// its simplices: in the complex, with its values, in filtration order,
// coefficients in 1 .. p - 1.
zp_vector chain_of(const zp_model& m, const mosk::representative& r) {
    const std::size_t d = static_cast<std::size_t>(r.dimension);
    zp_vector z(m.simplices[d].size(), 0);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The loop is therefore bounded by both counts.
    EXPECT_EQ(r.coefficients.size(), r.simplex_count());
    for (std::size_t s = 0; s < r.simplex_count() && s < r.coefficients.size(); ++s) {
        // The vertices lie flat, d + 1 to a simplex: for edges, simplex 2 takes entries 4 and 5.
        // They must be ascending to be found in the model.
        std::vector<unsigned long long> v(r.vertices.begin() + static_cast<long>(s * (d + 1)),
                                          r.vertices.begin() + static_cast<long>((s + 1) * (d + 1)));
        auto it = m.position[d].find(v);
        if (it == m.position[d].end()) {
            ADD_FAILURE() << "a simplex outside the complex";
            continue;
        }
        EXPECT_EQ(m.values[d][it->second], r.values[s]);
        if (s > 0) {
            EXPECT_LE(r.values[s - 1], r.values[s]) << "not in filtration order";
        }
        EXPECT_GE(r.coefficients[s], 1u);
        EXPECT_LT(r.coefficients[s], m.p);
        EXPECT_EQ(z[it->second], 0u) << "a simplex listed twice";
        z[it->second] = r.coefficients[s];
    }
    return z;
}

void check_zp_cycle(const zp_model& m, const std::vector<double>& bar, const mosk::representative& r) {
    const std::size_t d = static_cast<std::size_t>(bar[0]);
    const zp_vector z = chain_of(m, r);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(r.values.empty());
    EXPECT_EQ(r.values.back(), bar[1]) << "its latest simplex is not at the birth";
    zp_vector b(d >= 1 ? m.simplices[d - 1].size() : 1, 0);
    for (std::size_t i = 0; i < z.size(); ++i) {
        if (z[i] == 0) continue;
        const zp_vector bi = m.boundary(d, i);
        for (std::size_t j = 0; j < b.size(); ++j) b[j] = (b[j] + z[i] * bi[j]) % m.p;
    }
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint64_t x) { return x == 0; })) << "not a cycle";
    // Everything that already accounts for a class at the birth: cycles present before it, and
    // boundaries up to and including it. A chain in this span would be homologous to an older
    // cycle, so it would not represent a class born here.
    std::vector<zp_vector> earlier = m.cycles_below(d, bar[1]);
    for (auto& v : m.boundaries(d, bar[1], true)) earlier.push_back(v);
    EXPECT_FALSE(m.in_span(earlier, z)) << "born before the birth";
    EXPECT_FALSE(m.in_span(m.boundaries(d, bar[2], false), z)) << "a boundary before the death";
    // Together with the line above this pins the death: no boundary just before it, a boundary
    // once the simplices at that value are in. An infinite interval has no such moment to check.
    if (bar[2] < inf) {
        EXPECT_TRUE(m.in_span(m.boundaries(d, bar[2], true), z)) << "no boundary at the death";
    }
}

void check_zp_cocycle(const zp_model& m, const std::vector<double>& bar, const mosk::representative& r) {
    const std::size_t d = static_cast<std::size_t>(bar[0]);
    const zp_vector z = chain_of(m, r);
    ASSERT_FALSE(r.values.empty());
    EXPECT_EQ(r.values.front(), bar[1]);
    // Zero on the boundary of every (d + 1)-simplex below the death.
    for (std::size_t i = 0; i < m.simplices[d + 1].size(); ++i) {
        // Strict, because the cocycle condition may fail on a simplex that enters at the death.
        if (!(m.values[d + 1][i] < bar[2])) continue;
        const zp_vector b = m.boundary(d + 1, i);
        std::uint64_t sum = 0;
        // The value of the coboundary on simplex i is the chain paired with the boundary of i,
        // both indexed by the d-simplices.
        for (std::size_t j = 0; j < b.size(); ++j) sum = (sum + b[j] * z[j]) % m.p;
        EXPECT_EQ(sum, 0u) << "not a cocycle below the death";
    }
    // At the birth, no coboundary.
    zp_vector at_birth(z.size(), 0);
    // Only simplices present at the birth count here; later entries of z are set to zero before
    // the comparison.
    for (std::size_t j = 0; j < z.size(); ++j)
        if (m.values[d][j] <= bar[1]) at_birth[j] = z[j];
    std::vector<zp_vector> coboundaries;
    // One generator per (d - 1)-simplex f: its entry at j is the coefficient of f in the boundary
    // of j, restricted to the birth like at_birth. This needs d >= 1, which the caller ensures by
    // skipping dimension 0.
    for (std::size_t f = 0; f < m.simplices[d - 1].size(); ++f) {
        zp_vector c(z.size(), 0);
        for (std::size_t j = 0; j < z.size(); ++j)
            if (m.values[d][j] <= bar[1]) c[j] = m.boundary(d, j)[f];
        coboundaries.push_back(c);
    }
    EXPECT_FALSE(m.in_span(coboundaries, at_birth)) << "a coboundary at the birth";
}

TEST(Fields, RepresentativesOverZpPassTheModelChecks) {
    struct cloud_case {
        unsigned seed;
        std::size_t n;
        double step;
        unsigned long long top;
    };
    for (const auto& c : std::vector<cloud_case>{{1, 12, 0.25, 2}, {2, 14, 0.0, 1}, {3, 11, 0.5, 2}}) {
        const auto d = rounded_distances(c.seed, c.n, 3, c.step);
        const auto space = kvel_test::matrix_space(d);
        for (std::uint64_t p : {3, 5}) {
            const zp_model m(p, d, static_cast<std::size_t>(c.top) + 1);
            for (auto kind : {mosk::representative_kind::cycles, mosk::representative_kind::cocycles}) {
                SCOPED_TRACE("seed " + std::to_string(c.seed) + ", Z/" + std::to_string(p) +
                             (kind == mosk::representative_kind::cycles ? ", cycles" : ", cocycles"));
                mosk::representative_request request;
                request.kind = kind;
                mosk::persistence_request r;
                r.input = mosk::metric_space_input{space.get()};
                r.max_dimension = c.top;
                r.field = p;
                r.representatives = request;
                mosk::persistence_report report;
                const auto found = mosk::to_barcode_with_representatives(mosk::compute_persistence(r, report));
                // Asking for representatives must leave the rows as they are without them.
                EXPECT_TRUE(same_bits(found.barcode, rips_zp(*space, c.top, inf, p)));
                const auto bars = rows_of(found.barcode);
                // Fatal, because the loop pairs interval i with representative i.
                ASSERT_EQ(bars.size(), found.representatives.size());
                for (std::size_t i = 0; i < bars.size(); ++i) {
                    SCOPED_TRACE("interval " + std::to_string(i));
                    if (bars[i][0] == 0) continue;
                    if (kind == mosk::representative_kind::cycles) check_zp_cycle(m, bars[i], found.representatives[i]);
                    else check_zp_cocycle(m, bars[i], found.representatives[i]);
                }
            }
        }
    }
}

TEST(Fields, ThreadCountDoesNotChangeZ3) {
    const auto d = rounded_distances(21, 70, 4, 0.05);
    const auto space = kvel_test::matrix_space(d);
    barcode one;
    {
        // The inner block ends this setting before the loop applies its own.
        kvel_test::thread_setting threads(1);
        one = rips_zp(*space, 2, inf, 3);
    }
    for (unsigned t : {2u, 3u, 4u, 8u}) {
        kvel_test::thread_setting threads(t);
        EXPECT_TRUE(same_bits(rips_zp(*space, 2, inf, 3), one)) << t << " threads";
    }
    // The representatives too, cycles and cocycles, coefficients included.
    for (auto kind : {mosk::representative_kind::cycles, mosk::representative_kind::cocycles}) {
        mosk::representative_request request;
        request.kind = kind;
        mosk::persistence_request r;
        r.input = mosk::metric_space_input{space.get()};
        r.max_dimension = 2;
        r.field = 3;
        r.representatives = request;
        mosk::persistence_report report;
        std::vector<mosk::representative> alone;
        {
            kvel_test::thread_setting threads(1);
            alone = mosk::compute_persistence(r, report).representatives;
        }
        kvel_test::thread_setting threads(4);
        const auto team = mosk::compute_persistence(r, report).representatives;
        ASSERT_EQ(team.size(), alone.size());
        for (std::size_t i = 0; i < team.size(); ++i) {
            // The order of the simplices within a representative is compared too, not just the set
            // of them.
            EXPECT_EQ(team[i].vertices, alone[i].vertices) << i;
            EXPECT_EQ(team[i].coefficients, alone[i].coefficients) << i;
        }
    }
}

// Over Z/p the team reduces the columns as over Z/2 (column_scheduler.hpp):
// every thread count gives the rows of one thread, on a dense and a sparse
// skeleton, with packed terms for a small and the largest prime.
TEST(Fields, TeamOverZpGivesTheRowsOfOneThread) {
    struct team_case {
        unsigned seed;
        std::size_t n;
        double cut_off;
        unsigned long long p;
    };
    for (const team_case c : {team_case{31, 60, inf, 3}, team_case{32, 70, 2.0, 5}, team_case{33, 50, inf, 65521}}) {
        const auto space = kvel_test::matrix_space(rounded_distances(c.seed, c.n, 3, 0.05));
        barcode one;
        {
            kvel_test::thread_setting threads(1);
            one = rips_zp(*space, 2, c.cut_off, c.p);
        }
        for (unsigned t : {2u, 3u, 8u}) {
            kvel_test::thread_setting threads(t);
            EXPECT_TRUE(same_bits(rips_zp(*space, 2, c.cut_off, c.p), one))
                << "seed " << c.seed << ", Z/" << c.p << ", " << t << " threads";
        }
    }
}

TEST(Fields, RequestTakesPrimesUpTo65521) {
    const auto space = kvel_test::matrix_space(rounded_distances(31, 12, 3, 0.2));
    // 0 and 1 are no primes, 4, 9 and 65535 = 3 * 5 * 17 * 257 are composite, 65537 is a prime
    // past the bound, and 1 << 40 would turn into 0 if it were narrowed to 32 bits before the
    // check.
    for (unsigned long long p : {0ull, 1ull, 4ull, 9ull, 65535ull, 65537ull, 1ull << 40})
        EXPECT_THROW((void)rips_zp(*space, 1, inf, p), std::invalid_argument) << p;
    stream_type stream;
    kvel_test::add_cliques(stream, rounded_distances(31, 12, 3, 0.2), 3);
    mosk::sort_filtration(stream);
    // The largest prime taken also has to compute correctly, not merely be accepted, so its
    // intervals are held against the literal reduction.
    EXPECT_EQ(multiset_of(rips_zp(*space, 2, inf, 65521)), literal_zp(stream, 65521, 2));
}

}  // namespace
