/*
 * Checks the sorted map, the edge storage and the clique expansion behind flag complexes, each
 * against something simpler. The map runs through random operations next to std::map. The graph
 * tests fix which endpoint an edge is stored under and that the graph frees its inner maps. For
 * the expansion, a subclass notes each simplex as it is added, and that sequence, order and values
 * included, is compared with lists written by hand and with a plain recursive expansion on random
 * graphs.
 */
#include <mosk/complex/flag_complex.hpp>
#include <mosk/detail/sorted_vector_map.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using vertex = unsigned long long;
using graph = mosk::basic_graph<double, vertex>;
using neighbour_map = graph::neighbour_map;
using simplex = mosk::simplex<vertex>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// sorted_vector_map against std::map.

TEST(SortedVectorMap, BehavesLikeStdMap) {
    // The fixed seed makes every run draw the same operations, so a failure can be repeated.
    std::mt19937_64 gen(11);
    for (int round = 0; round < 40; ++round) {
        mosk::sorted_vector_map<int, int> ours;
        std::map<int, int> theirs;
        // Eight keys over 300 operations mean constant overwriting and erasing of present keys;
        // 200 keys mean a larger map with many insertions in the middle and many misses.
        const int range = round % 2 ? 8 : 200;
        for (int op = 0; op < 300; ++op) {
            const int key = static_cast<int>(gen() % range);
            const int value = static_cast<int>(gen() % 1000);
            switch (gen() % 5) {
                case 0: {
                    const bool inserted = ours.insert_or_assign(key, value).second;
                    EXPECT_EQ(inserted, theirs.insert_or_assign(key, value).second);
                    break;
                }
                case 1: {
                    // Unlike insert_or_assign above, insert leaves the value of a present key
                    // alone. Comparing the value behind the returned iterator catches an
                    // overwrite.
                    auto r = ours.insert(key, value);
                    auto t = theirs.insert({key, value});
                    EXPECT_EQ(r.second, t.second);
                    EXPECT_EQ(r.first->second, t.first->second);
                    break;
                }
                // A missing key must start from 0 before the addition, as in std::map.
                case 2: ours[key] += value; theirs[key] += value; break;
                case 3: EXPECT_EQ(ours.erase(key), theirs.erase(key)); break;
                default: {
                    auto it = ours.find(key);
                    auto jt = theirs.find(key);
                    // A fatal check, because the lines after it dereference both iterators and
                    // must not do so if only one of them is at the end.
                    ASSERT_EQ(it == ours.end(), jt == theirs.end());
                    if (jt != theirs.end()) { EXPECT_EQ(it->second, jt->second); }
                    EXPECT_EQ(ours.count(key), theirs.count(key));
                    auto lb = ours.lower_bound(key);
                    auto tb = theirs.lower_bound(key);
                    ASSERT_EQ(lb == ours.end(), tb == theirs.end());
                    if (tb != theirs.end()) { EXPECT_EQ(lb->first, tb->first); }
                }
            }
            ASSERT_EQ(ours.size(), theirs.size());
        }
        std::vector<std::pair<int, int>> a, b(theirs.begin(), theirs.end());
        // Walking the map must give ascending keys with no repeats, since that is how std::map
        // fills `b`.
        for (auto e : ours) a.emplace_back(e.first, e.second);
        EXPECT_EQ(a, b);
        for (const auto& e : theirs) EXPECT_EQ(ours.at(e.first), e.second);
        // Keys are drawn below `range`, so this one was never inserted.
        EXPECT_THROW(ours.at(range + 1), std::out_of_range);
    }
}

// ---------------------------------------------------------------------------
// Graph storage.

using kvel_test::edge_list;

edge_list contents(const graph& g) { return kvel_test::graph_contents(g); }

// An edge is filed under its larger vertex, with the smaller one as the inner key, whichever way
// round it is given. So (3, 1) and (1, 3) are the same entry, and the second weight, 9.0, replaces
// 0.5.
TEST(BasicGraph, StoreEdgeFollowsTheLowerNeighbourRule) {
    graph g;
    mosk::store_edge(g, vertex(3), vertex(1), 0.5);  // larger vertex first
    mosk::store_edge(g, vertex(0), vertex(3), 2.0);
    mosk::store_edge(g, vertex(1), vertex(2), 1.5);
    mosk::store_edge(g, vertex(7), vertex(2), 4.0);  // a key past the end
    mosk::store_edge(g, vertex(1), vertex(3), 9.0);  // replaces 0.5
    mosk::store_edge(g, vertex(5), vertex(4), 3.0);  // a key in the middle
    const edge_list expected = {
        {2, {{1, 1.5}}},
        {3, {{0, 2.0}, {1, 9.0}}},
        {5, {{4, 3.0}}},
        {7, {{2, 4.0}}},
    };
    EXPECT_EQ(contents(g), expected);
    // Vertex 0 is never the larger end of an edge, so storing edges must not create an entry for
    // it.
    EXPECT_EQ(g.lower_neighbours.count(0), 0u);
}

// An inner map that counts its destructions.
struct counted_map : neighbour_map {
    // Points at a counter owned by the test, which has to outlive the graph holding this map.
    int* destroyed;
    explicit counted_map(int* counter) : destroyed(counter) {}
    ~counted_map() override { ++*destroyed; }
};

TEST(BasicGraph, DestructorReleasesEveryInnerMapOnce) {
    static_assert(!std::is_copy_constructible<graph>::value, "graph copyable");
    static_assert(std::has_virtual_destructor<graph>::value, "virtual dtor");
    int destroyed = 0;
    {
        graph g;
        for (vertex v : {1, 4, 9}) {
            auto* m = new counted_map(&destroyed);
            m->insert_or_assign(0, 1.0);
            // From here the graph owns the map, and the test does not delete it. The graph only
            // knows it as a neighbour_map, so the count rises only if deletion goes through the
            // virtual destructor.
            g.lower_neighbours.insert_or_assign(v, m);
        }
        // A key may hold a null pointer; the destructor has to cope with it, and it adds nothing
        // to the count.
        g.lower_neighbours.insert_or_assign(5, nullptr);
    }
    // One for each of the three maps put in: fewer would be a leak, more a double deletion.
    EXPECT_EQ(destroyed, 3);
    { graph empty; }
}

// ---------------------------------------------------------------------------
// Expansion.

using record = std::vector<std::pair<std::vector<vertex>, double>>;

// A flag complex over a given graph that records every add_simplex call.
class recording_complex : public mosk::flag_complex<double> {
public:
    // There is no metric space behind this complex, hence the null pointer. The tests pass their
    // own graph to incremental_expansion.
    explicit recording_complex(vertex vertex_count_) : mosk::flag_complex<double>(nullptr, 0.0, 0, vertex_count_) {}
    graph_type* create_1_skeleton() override { return new graph_type(); }
    // Notes the call and then forwards it; without the forwarding the stream would stay empty and
    // `expand` could not compare the two.
    void add_simplex(const simplex& s, const double& value) override {
        calls.emplace_back(std::vector<vertex>(s.vertices.begin(), s.vertices.end()), value);
        mosk::flag_complex<double>::add_simplex(s, value);
    }
    record calls;
};

struct weighted_edge {
    vertex a, b;
    double w;
};

// The caller owns the result; the tests wrap it in a unique_ptr.
graph* make_graph(const std::vector<weighted_edge>& edges) {
    auto* g = new graph();
    for (const auto& e : edges) mosk::store_edge(*g, e.a, e.b, e.w);
    return g;
}

record expand(const graph& g, vertex vertex_count, unsigned long long k) {
    recording_complex complex(vertex_count);
    complex.incremental_expansion(&g, k);
    // The stream received exactly the recorded calls.
    EXPECT_EQ(complex.simplices.size(), complex.calls.size());
    // Bounded by both sizes, since the size check above reports a difference but does not stop the
    // function.
    for (std::size_t i = 0; i < complex.simplices.size() && i < complex.calls.size(); ++i)
        EXPECT_EQ(std::vector<vertex>(complex.simplices[i].vertices.begin(), complex.simplices[i].vertices.end()),
                  complex.calls[i].first);
    return complex.calls;
}

std::string show(const record& r) {
    std::ostringstream out;
    for (const auto& e : r) {
        out << "[";
        for (std::size_t i = 0; i < e.first.size(); ++i) out << (i ? "," : "") << e.first[i];
        out << "]" << e.second << " ";
    }
    return out.str();
}

// Bitwise equality of the recorded values (NaN equal to NaN, -0 apart from 0).
bool same_record(const record& a, const record& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return false;
        if (std::memcmp(&a[i].second, &b[i].second, sizeof(double)) != 0 &&
            !(std::isnan(a[i].second) && std::isnan(b[i].second)))
            return false;
    }
    return true;
}

// The weight 10a + b tells the edges apart and names them: {2, 3} weighs 23. On four vertices they
// are 1, 2, 3, 12, 13 and 23.
std::vector<weighted_edge> complete_graph(vertex n) {
    std::vector<weighted_edge> edges;
    for (vertex b = 1; b < n; ++b)
        for (vertex a = 0; a < b; ++a) edges.push_back({a, b, static_cast<double>(10 * a + b)});
    return edges;
}

TEST(FlagExpansion, OrderOfAdditionAndValues) {
    struct expansion_case {
        const char* what;
        std::vector<weighted_edge> edges;
        vertex vertex_count;
        unsigned long long k;
        record expected;
    };
    const std::vector<weighted_edge> triangle = {{0, 1, 1}, {0, 2, 3}, {1, 2, 2}};
    const std::vector<weighted_edge> square = {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {0, 3, 4}};
    // Vertices come in turn, each followed at once by the simplices in which it is the largest
    // vertex, depth first. In the triangle, vertex 2 gives {2}, {0, 2}, {1, 2} and then {0, 1, 2}
    // with value max(1, 3, 2) = 3. An edge takes its weight even when that is below the 0 of its
    // vertices, while a larger simplex takes its heaviest edge.
    const std::vector<expansion_case> cases = {
        {"no vertices", triangle, 0, 2, {}},
        {"no edges", {}, 3, 5, {{{0}, 0}, {{1}, 0}, {{2}, 0}}},
        {"triangle", triangle, 3, 2,
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{0, 2}, 3}, {{1, 2}, 2}, {{0, 1, 2}, 3}}},
        {"triangle k=1", triangle, 3, 1, {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{0, 2}, 3}, {{1, 2}, 2}}},
        {"triangle k=0", triangle, 3, 0, {{{0}, 0}, {{1}, 0}, {{2}, 0}}},
        {"4-cycle", square, 4, 3,
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{1, 2}, 2}, {{3}, 0}, {{0, 3}, 4}, {{2, 3}, 3}}},
        {"zero and negative weights", {{0, 1, 0.0}, {1, 2, -1}, {0, 2, -2}}, 3, 2,
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 0}, {{2}, 0}, {{0, 2}, -2}, {{1, 2}, -1}, {{0, 1, 2}, 0}}},
        {"vertices at or above vertex_count ignored",
         {{0, 1, 1}, {0, 5, 1}, {1, 5, 1}, {3, 4, 2}, {2, 3, 7}}, 4, 2,
         {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{2}, 0}, {{3}, 0}, {{2, 3}, 7}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<graph> g(make_graph(c.edges));
        const record got = expand(*g, c.vertex_count, c.k);
        EXPECT_TRUE(same_record(got, c.expected)) << c.what << "\n got      " << show(got) << "\n expected "
                                                  << show(c.expected);
    }
}

TEST(FlagExpansion, CompleteGraphOnFourVertices) {
    std::unique_ptr<graph> g(make_graph(complete_graph(4)));
    struct count_case {
        unsigned long long k;
        std::vector<std::size_t> by_dimension;
    };
    // Four vertices give 4, 6, 4 and 1 simplices, and a larger k adds none. The largest possible k
    // would expose a comparison that computes k + 1 and wraps to 0.
    for (const auto& c : std::vector<count_case>{{2, {4, 6, 4}}, {3, {4, 6, 4, 1}}, {4, {4, 6, 4, 1}},
                                                 {~0ull, {4, 6, 4, 1}}}) {
        const record r = expand(*g, 4, c.k);
        std::vector<std::size_t> counts;
        for (const auto& e : r) {
            if (counts.size() < e.first.size()) counts.resize(e.first.size());
            ++counts[e.first.size() - 1];
        }
        EXPECT_EQ(counts, c.by_dimension) << "k = " << c.k;
        if (c.k >= 3) {
            // The full simplex is last because vertex 3 is expanded last and, within it, the
            // branch through 2 and then 1 is the last to end.
            EXPECT_EQ(r.back().first, (std::vector<vertex>{0, 1, 2, 3}));
            EXPECT_EQ(r.back().second, 23);  // the heaviest edge, {2, 3}
        }
    }
}

TEST(FlagExpansion, AddsToWhatTheStreamHolds) {
    std::unique_ptr<graph> g(make_graph({{0, 1, 2}}));
    recording_complex complex(2);
    simplex s;
    s.vertices.push_back(9);
    complex.add_simplex(s, 5);
    complex.incremental_expansion(g.get(), 1);
    // One simplex already there, two vertices and one edge. The vertex 9 lies outside the vertex
    // count of 2 and must still be kept, in first place.
    EXPECT_EQ(complex.simplices.size(), 4u);
    EXPECT_EQ(complex.calls.front().first, std::vector<vertex>{9});
}

TEST(FlagExpansion, AddCofacesOnItsOwn) {
    // tau = [2] with N = its lower neighbours: what the expansion does for 2.
    std::unique_ptr<graph> g(make_graph({{0, 1, 1}, {0, 2, 3}, {1, 2, 2}}));
    recording_complex complex(3);
    simplex tau;
    tau.vertices.push_back(2);
    const neighbour_map& lower = *g->lower_neighbours.at(2);
    // Only pointers into the arrays of the inner map, so the graph has to stay alive and unchanged
    // while `n` is in use.
    const mosk::lower_neighbour_set<double> n{lower.keys().data(), lower.values().data(), lower.size()};
    complex.add_cofaces(g.get(), 2, tau, &n, 0.0);
    const record expected = {{{2}, 0}, {{0, 2}, 3}, {{1, 2}, 2}, {{0, 1, 2}, 3}};
    EXPECT_TRUE(same_record(complex.calls, expected)) << show(complex.calls);
}

// The expansion written out plainly with ordered sets and map look-ups.
record literal_expansion(const graph& g, vertex vertex_count, unsigned long long k) {
    record out;
    // Copies the graph into ordered maps, so that the reference uses none of the containers under
    // test for its look-ups.
    std::map<vertex, std::map<vertex, double>> lower;
    for (auto entry : g.lower_neighbours)
        for (auto e : *entry.second) lower[entry.first][e.first] = e.second;
    struct walker {
        const std::map<vertex, std::map<vertex, double>>& lower;
        unsigned long long k;
        record& out;
        // `n` holds the vertices that are lower neighbours of every vertex in tau, so adding any
        // of them gives a clique, and the edge look-ups below cannot miss.
        void add_cofaces(const std::vector<vertex>& tau, const std::set<vertex>& n, double value) {
            out.emplace_back(tau, value);
            if (static_cast<unsigned long long>(tau.size()) - 1 >= k) return;
            for (vertex v : n) {
                std::vector<vertex> sigma = tau;
                // v is smaller than every vertex of tau, so putting it in front keeps the vertices
                // ascending.
                sigma.insert(sigma.begin(), v);
                std::set<vertex> m;
                auto it = lower.find(v);
                if (it != lower.end())
                    for (const auto& e : it->second)
                        if (n.count(e.first)) m.insert(e.first);
                double sigma_value;
                if (sigma.size() == 2) {
                    // An edge takes its weight directly rather than the larger of it and 0, which
                    // lets negative weights and NaN through.
                    sigma_value = lower.at(tau[0]).at(v);
                } else {
                    sigma_value = value;
                    // `value` already covers the edges within tau; only those from v are new. The
                    // strict comparison settles the odd cases: a NaN weight never replaces a
                    // number, a NaN value is never replaced, and between 0 and -0 the first one
                    // stays.
                    for (vertex u : tau) {
                        const double w = lower.at(u).at(v);
                        if (w > sigma_value) sigma_value = w;
                    }
                }
                add_cofaces(sigma, m, sigma_value);
            }
        }
    } walk{lower, k, out};
    for (vertex i = 0; i < vertex_count; ++i) {
        std::set<vertex> n;
        auto it = lower.find(i);
        if (it != lower.end())
            for (const auto& e : it->second) n.insert(e.first);
        walk.add_cofaces({i}, n, 0.0);
    }
    return out;
}

TEST(FlagExpansion, MatchesLiteralExpansionOnRandomGraphs) {
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    // Weights for which a maximum depends on the order of comparison or on the sign of zero;
    // same_record tells such results apart.
    const std::vector<double> special = {0.0, -0.0, nan, -1.0, 1.0, 2.0, -std::numeric_limits<double>::infinity()};
    for (int round = 0; round < 360; ++round) {
        // The last rounds mix sparse and dense vertices on more vertices, so
        // that a few candidates meet many lower neighbours.
        const bool mixed = round >= 300;
        const vertex n = mixed ? 30 + gen() % 20 : 1 + gen() % 14;
        double density = unit(gen);
        const bool ties = round % 3 == 0;
        const bool odd_weights = round % 5 == 0;
        std::vector<weighted_edge> edges;
        for (vertex b = 1; b < n + 2; ++b) {  // some vertices beyond the vertex count
            // Drawn anew for each vertex b, so one graph has vertices joined to nearly all lower
            // ones next to vertices joined to very few.
            if (mixed) density = gen() % 2 ? 0.95 : 0.06;
            for (vertex a = 0; a < b; ++a) {
                if (unit(gen) >= density) continue;
                // Ties draw from 0, 1 and 2; otherwise weights lie between -2 and 8, so some are
                // negative.
                double w = ties ? static_cast<double>(gen() % 3) : unit(gen) * 10 - 2;
                if (odd_weights) w = special[gen() % special.size()];
                if (gen() % 2) edges.push_back({a, b, w});
                else edges.push_back({b, a, w});
            }
        }
        std::unique_ptr<graph> g(make_graph(edges));
        // The mixed graphs are larger and partly dense, so they stop at dimension 3. The others
        // have at most 14 vertices, so k = 20 lies beyond any simplex they can hold.
        const std::vector<unsigned long long> ks =
            mixed ? std::vector<unsigned long long>{1, 3} : std::vector<unsigned long long>{0, 1, 2, 3, 5, 20};
        for (unsigned long long k : ks) {
            const record expected = literal_expansion(*g, n, k);
            const record got = expand(*g, n, k);
            ASSERT_TRUE(same_record(got, expected)) << "round " << round << " n " << n << " k " << k
                                                    << "\n got      " << show(got) << "\n expected "
                                                    << show(expected);
        }
    }
}

}  // namespace
