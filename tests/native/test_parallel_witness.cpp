// The loops that run on several threads give the results of one thread bit
// for bit, whatever the number of threads: the landmark lists, the witness
// edge values, the Rips skeletons and graphs, and the barcodes of both
// pipelines, on clouds with ties, NaN and infinite coordinates, every
// distance code, a distance matrix, and on tables of values with zeros of
// both signs, NaN and infinities. A cancelled parallel loop stops, the hook is only ever called
// on the calling thread, and nothing is left behind (the sanitizer build
// checks for leaks).
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <mosk/persistence/flag_engine/flag_skeleton.hpp>
#include <mosk/mosk.hpp>
#include <mosk/runtime/parallel.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ull = unsigned long long;
using matrix = mosk::basic_matrix<double>;
const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

using kvel_test::thread_setting;

// Compared against the results of one thread.
const unsigned thread_counts[] = {2, 3, 8};

// Another space's distances, noting which threads asked for them (recorded
// with each case, to show whether the loops were split on this machine).
class watched_space : public mosk::finite_metric_space<double> {
public:
    explicit watched_space(const mosk::finite_metric_space<double>& inner) : inner_(inner) {}
    double distance(ull i, ull j) const override {
        thread_local const watched_space* noted = nullptr;
        thread_local std::uint64_t noted_round = 0;
        if (noted != this || noted_round != round_) {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            noted = this;
            noted_round = round_;
        }
        return inner_.distance(i, j);
    }
    ull size() const override { return inner_.size(); }

    // Forgets the threads seen so far.
    void restart() {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.clear();
        round_ = ++rounds();
    }
    std::size_t threads_seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

private:
    static std::uint64_t& rounds() {
        static std::uint64_t r = 0;
        return r;
    }
    const mosk::finite_metric_space<double>& inner_;
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
    std::uint64_t round_ = ++rounds();
};

// Which threads read the distances depends on the scheduler (on one core
// the calling thread may take every block), so the cases assert results
// only; the count of threads that took part goes into the test's record.
void note_threads_seen(const char* what, const watched_space& space) {
    ::testing::Test::RecordProperty(std::string(what) + "_threads_seen", static_cast<int>(space.threads_seen()));
}

// distance(i, j) = value(i, j): a table given by a rule, read from any thread.
class rule_space : public mosk::finite_metric_space<double> {
public:
    rule_space(ull n, std::function<double(ull, ull)> value) : n_(n), value_(std::move(value)) {}
    double distance(ull i, ull j) const override { return value_(i, j); }
    ull size() const override { return n_; }

private:
    ull n_;
    std::function<double(ull, ull)> value_;
};

std::uint64_t mix(ull i, ull j, std::uint64_t salt) {
    std::uint64_t x = i * 0x9E3779B97F4A7C15ull ^ (j + salt) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 31;
    x *= 0xD6E8FEB86659FD93ull;
    return x ^ (x >> 29);
}

::testing::AssertionResult same_bits(double a, double b) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " against " << b << (std::signbit(a) ? " (sign set)" : "");
}

::testing::AssertionResult same_graph(const kvel_test::edge_list& got, const kvel_test::edge_list& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " vertices with lower neighbours against " << want.size();
    for (std::size_t v = 0; v < want.size(); ++v) {
        if (got[v].first != want[v].first || got[v].second.size() != want[v].second.size())
            return ::testing::AssertionFailure() << "vertex entry " << v << " differs";
        for (std::size_t e = 0; e < want[v].second.size(); ++e)
            if (got[v].second[e].first != want[v].second[e].first ||
                !same_bits(got[v].second[e].second, want[v].second[e].second))
                return ::testing::AssertionFailure() << "edge " << want[v].second[e].first << "-" << want[v].first
                                                     << ": " << got[v].second[e].second << " against "
                                                     << want[v].second[e].second;
    }
    return ::testing::AssertionSuccess();
}

using barcode_rows = std::vector<std::vector<double>>;

barcode_rows rows_of(const mosk::barcode_collection<double>& b) {
    const matrix m = b.get_endpoint_matrix(inf);
    barcode_rows out;
    for (ull i = 0; i < m.row_count; ++i) out.push_back({m.rows[i][0], m.rows[i][1], m.rows[i][2]});
    return out;
}

::testing::AssertionResult same_rows(const barcode_rows& got, const barcode_rows& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " rows against " << want.size();
    for (std::size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(got[i].data(), want[i].data(), 3 * sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "row " << i << ": (" << got[i][0] << ", " << got[i][1] << ", "
                                                 << got[i][2] << ") against (" << want[i][0] << ", " << want[i][1]
                                                 << ", " << want[i][2] << ")";
    return ::testing::AssertionSuccess();
}

// ---- What each run yields ----------------------------------------------------

struct selection {
    std::vector<ull> list;
    int next_rand;  // the generator's next value: the draws taken are the same too
};

selection select(const mosk::finite_metric_space<double>& space, unsigned seed, ull landmarks, ull candidates) {
    std::srand(seed);
    selection s;
    s.list = mosk::select_landmarks(space, landmarks, candidates);
    s.next_rand = std::rand();
    return s;
}

// The selection as one plain loop per pass, on one thread: what the blocks
// of a pass must reproduce, ties between blocks included.
std::vector<ull> plain_selection(const mosk::finite_metric_space<double>& space, unsigned seed, ull landmarks,
                                 ull candidates) {
    std::srand(seed);
    const ull n = space.size();
    std::vector<ull> list{static_cast<ull>(std::rand()) % n};
    std::vector<double> nearest(n);
    while (list.size() < landmarks) {
        ull winner = 0;
        double best = 0;
        const bool sampled = n > candidates;
        for (ull k = 0; k < (sampled ? candidates : n); ++k) {
            const ull c = sampled ? static_cast<ull>(std::rand()) % n : k;
            double d = space.distance(sampled ? list[0] : list.back(), c);
            if (sampled) {
                for (std::size_t i = 1; i < list.size(); ++i)
                    if (space.distance(list[i], c) < d) d = space.distance(list[i], c);
            } else {
                if (list.size() > 1 && !(d < nearest[c])) d = nearest[c];
                nearest[c] = d;
            }
            if (d > best) {
                best = d;
                winner = c;
            }
        }
        list.push_back(winner);
    }
    return list;
}

kvel_test::edge_list witness_graph(const mosk::finite_metric_space<double>& space, const std::vector<ull>& landmarks,
                                   ull nu, double cut) {
    mosk::lazy_witness_complex<double> complex(space, cut, 2, &landmarks, nu);
    std::unique_ptr<mosk::basic_graph<double, ull>> g(complex.create_1_skeleton());
    return kvel_test::graph_contents(*g);
}

// The engine's skeleton: its form, its tallies and every weight (NaN for
// the pairs without an edge in the dense form, the neighbour lists in the
// sparse one).
struct rips_skeleton_view {
    bool dense;
    bool plain;
    std::uint64_t edges;
    std::vector<double> weights;
    std::vector<std::pair<mosk::flag_engine::vertex, double>> neighbours;
    std::vector<std::size_t> degrees;
};

rips_skeleton_view rips_skeleton(const mosk::finite_metric_space<double>& space, double cut) {
    mosk::memory_account account;
    mosk::cancellation_poller poller;
    const mosk::flag_engine::flag_skeleton s = mosk::flag_engine::rips_skeleton(space, cut, account, poller);
    rips_skeleton_view v{static_cast<bool>(s.dense), s.plain, s.edges, {}, {}, {}};
    for (mosk::flag_engine::vertex a = 1; s.dense && a < s.size(); ++a)
        v.weights.insert(v.weights.end(), s.dense->row(a), s.dense->row(a) + a);
    for (mosk::flag_engine::vertex a = 0; s.sparse && a < s.size(); ++a) {
        v.degrees.push_back(s.sparse->degree(a));
        for (auto it = s.sparse->begin(a); it != s.sparse->end(a); ++it) v.neighbours.emplace_back(it->u, it->weight);
    }
    return v;
}

void expect_same_skeleton(const rips_skeleton_view& got, const rips_skeleton_view& want) {
    EXPECT_EQ(got.dense, want.dense);
    EXPECT_EQ(got.plain, want.plain);
    EXPECT_EQ(got.edges, want.edges);
    ASSERT_EQ(got.weights.size(), want.weights.size());
    EXPECT_TRUE(want.weights.empty() ||
                std::memcmp(got.weights.data(), want.weights.data(), want.weights.size() * sizeof(double)) == 0)
        << "dense weights";
    EXPECT_EQ(got.degrees, want.degrees);
    ASSERT_EQ(got.neighbours.size(), want.neighbours.size());
    for (std::size_t k = 0; k < want.neighbours.size(); ++k) {
        EXPECT_EQ(got.neighbours[k].first, want.neighbours[k].first);
        EXPECT_TRUE(same_bits(got.neighbours[k].second, want.neighbours[k].second)) << "neighbour entry " << k;
    }
}

// The skeleton holds every pair under the cut-off at its distance, and
// nothing else.
void expect_pairs_under_the_cut_off(const rips_skeleton_view& v, const mosk::finite_metric_space<double>& space,
                                    double cut) {
    const ull n = space.size();
    std::uint64_t edges = 0;
    bool plain = true;
    std::vector<std::vector<std::pair<mosk::flag_engine::vertex, double>>> lists(n);
    for (ull a = 1; a < n; ++a)
        for (ull b = 0; b < a; ++b) {
            const double x = space.distance(n - 1 - a, n - 1 - b);
            const bool edge = cut >= x;
            if (v.dense) {
                const double w = v.weights[a * (a - 1) / 2 + b];
                ASSERT_TRUE(edge ? same_bits(w, x) : ::testing::AssertionResult(std::isnan(w)))
                    << "pair " << n - 1 - a << "-" << n - 1 - b;
            }
            if (!edge) continue;
            ++edges;
            plain = plain && x >= 0 && !std::signbit(x);
            lists[a].emplace_back(static_cast<mosk::flag_engine::vertex>(b), x);
            lists[b].emplace_back(static_cast<mosk::flag_engine::vertex>(a), x);
        }
    EXPECT_EQ(v.edges, edges);
    EXPECT_EQ(v.plain, plain);
    if (v.dense) return;
    std::size_t k = 0;
    for (ull a = 0; a < n; ++a) {
        ASSERT_EQ(v.degrees[a], lists[a].size()) << "vertex " << a;
        for (auto it = lists[a].rbegin(); it != lists[a].rend(); ++it, ++k) {  // descending labels
            ASSERT_EQ(v.neighbours[k].first, it->first);
            ASSERT_TRUE(same_bits(v.neighbours[k].second, it->second));
        }
    }
}

kvel_test::edge_list explicit_rips_graph(const mosk::finite_metric_space<double>& space, double cut) {
    mosk::vietoris_rips_complex<double> complex(space, cut, 1);
    std::unique_ptr<mosk::basic_graph<double, ull>> g(complex.create_1_skeleton());
    return kvel_test::graph_contents(*g);
}

// ---- Point clouds ----------------------------------------------------------

enum class oddity { none, nan_coordinates, infinite_coordinates };

struct cloud_case {
    const char* name;
    unsigned seed;
    std::size_t n;            // points, all witnesses
    std::size_t rips_n;       // the first rips_n of them for the Rips skeletons
    std::size_t coordinates;
    int distance_code;
    double power;
    int grid;                 // > 0: integer coordinates below grid (ties, coincident points)
    oddity odd;
    ull landmarks;
    ull candidates;           // >= n: full passes
    double witness_cut;
    double rips_cut;          // inf: dense from the start; small: sparse; large: turns dense
    double barcode_cut;       // for the Rips barcode of the first 400 points
};

// Uniform coordinates in [-1, 1] (or integers below grid); with an oddity,
// every 997th point (point 0 included) gets NaN or an infinite coordinate.
matrix* cloud_points(const cloud_case& c, std::size_t n) {
    std::mt19937_64 gen(c.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    auto* m = new matrix(n, c.coordinates);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < c.coordinates; ++k) {
            const double u = uniform(gen);
            m->rows[i][k] = c.grid > 0 ? std::floor((u + 1) / 2 * c.grid) : u;
        }
    for (std::size_t i = 0; i < n; i += 997) {
        if (c.odd == oddity::nan_coordinates) m->rows[i][0] = nan_value;
        if (c.odd == oddity::infinite_coordinates) m->rows[i][i % c.coordinates] = (i / 997) % 3 == 1 ? -inf : inf;
    }
    return m;
}

const cloud_case cloud_cases[] = {
    {"euclidean", 1, 12000, 800, 3, 1, 0, 0, oddity::none, 60, 1000, inf, inf, 0.6},
    {"euclidean_full_passes", 2, 9000, 800, 3, 1, 0, 0, oddity::none, 40, 20000, 0.05, 0.3, inf},
    {"euclidean_grid_ties", 3, 9000, 800, 3, 1, 0, 6, oddity::none, 50, 9000, inf, 2.0, 2.0},
    {"euclidean_turns_dense", 4, 9000, 800, 2, 1, 0, 0, oddity::none, 30, 500, 0.2, 0.9, 0.4},
    {"maximum_grid", 5, 9000, 800, 3, 2, 0, 4, oddity::none, 30, 9000, 1.0, 1.0, 0.7},
    {"manhattan_grid", 6, 9000, 800, 3, 3, 0, 5, oddity::none, 30, 800, inf, 3.0, 1.5},
    {"canberra_grid", 7, 9000, 800, 3, 4, 0, 3, oddity::none, 30, 9000, inf, inf, 0.6},
    {"binary_heavy_ties", 8, 9000, 800, 8, 5, 0, 2, oddity::none, 30, 9000, 0.3, 0.4, 0.4},
    {"minkowski", 9, 9000, 800, 3, 6, 3.0, 0, oddity::none, 30, 600, inf, 0.8, 0.5},
    {"unknown_code_all_zero", 10, 9000, 800, 2, 0, 0, 0, oddity::none, 20, 9000, inf, inf, inf},
    {"nan_coordinates", 11, 9000, 800, 3, 1, 0, 0, oddity::nan_coordinates, 40, 9000, inf, 0.6, 0.6},
    {"nan_coordinates_sampled", 12, 9000, 800, 3, 1, 0, 4, oddity::nan_coordinates, 40, 700, 0.5, inf, 1.0},
    {"infinite_coordinates", 13, 9000, 800, 3, 1, 0, 0, oddity::infinite_coordinates, 40, 9000, inf, inf, 0.6},
    {"infinite_coordinates_sampled", 14, 9000, 800, 3, 3, 0, 0, oddity::infinite_coordinates, 40, 900, 0.4, 0.7, 0.8},
};

void PrintTo(const cloud_case& c, std::ostream* os) { *os << c.name; }

class ParallelClouds : public ::testing::TestWithParam<cloud_case> {};

TEST_P(ParallelClouds, SameBitsForEveryThreadCount) {
    const cloud_case& c = GetParam();
    const mosk::euclidean_metric_space<double> points(cloud_points(c, c.n), c.distance_code, c.power);
    const mosk::euclidean_metric_space<double> first_points(cloud_points(c, c.rips_n), c.distance_code, c.power);
    const mosk::euclidean_metric_space<double> barcode_points(cloud_points(c, 400), c.distance_code, c.power);
    watched_space space(points);
    watched_space rips_space(first_points);
    const unsigned seed = 1000 + c.seed;

    struct results {
        selection landmarks;
        kvel_test::edge_list witness;
        barcode_rows witness_barcode;
        rips_skeleton_view skeleton;
        kvel_test::edge_list explicit_graph;
        barcode_rows rips_barcode;
    };
    auto run = [&] {
        results r;
        r.landmarks = select(space, seed, c.landmarks, c.candidates);
        r.witness = witness_graph(space, r.landmarks.list, 2, c.witness_cut);
        std::srand(seed);
        r.witness_barcode =
            rows_of(mosk::lw_persistent_homology(space, 1ull, c.witness_cut, c.landmarks, c.candidates));
        r.skeleton = rips_skeleton(rips_space, c.rips_cut);
        r.explicit_graph = explicit_rips_graph(rips_space, c.rips_cut);
        r.rips_barcode = rows_of(mosk::detail::vr_barcode(barcode_points, 1ull, c.barcode_cut,
                                                         static_cast<mosk::flag_pipeline_figures*>(nullptr)));
        return r;
    };
    results want;
    {
        thread_setting one(1);
        want = run();
    }
    ASSERT_EQ(want.landmarks.list.size(), c.landmarks);
    EXPECT_EQ(want.landmarks.list, plain_selection(points, seed, c.landmarks, c.candidates));
    expect_pairs_under_the_cut_off(want.skeleton, first_points, c.rips_cut);
    space.restart();
    rips_space.restart();
    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        thread_setting setting(threads);
        const results got = run();
        EXPECT_EQ(got.landmarks.list, want.landmarks.list);
        EXPECT_EQ(got.landmarks.next_rand, want.landmarks.next_rand);
        EXPECT_TRUE(same_graph(got.witness, want.witness)) << "witness graph";
        EXPECT_TRUE(same_rows(got.witness_barcode, want.witness_barcode)) << "witness barcode";
        expect_same_skeleton(got.skeleton, want.skeleton);
        EXPECT_TRUE(same_graph(got.explicit_graph, want.explicit_graph)) << "explicit Rips graph";
        EXPECT_TRUE(same_rows(got.rips_barcode, want.rips_barcode)) << "Rips barcode";
    }
    note_threads_seen("space", space);
    note_threads_seen("rips_space", rips_space);
}

INSTANTIATE_TEST_SUITE_P(Clouds, ParallelClouds, ::testing::ValuesIn(cloud_cases),
                         [](const ::testing::TestParamInfo<cloud_case>& info) { return std::string(info.param.name); });

// ---- Tables of values --------------------------------------------------------

// Distances drawn from a palette by a hash of the pair (an empty palette:
// values spread over (0, 1], nearly all distinct), so that zeros of both
// signs, NaN and infinities fall on every block and chunk boundary of the
// witnesses; except the pairs (point i, witness j) for which `special`
// gives a value. With 46 landmarks a block holds 712 witnesses; there are
// six, a chunk each on 2, 3 and 8 threads.
struct table_case {
    const char* name;
    std::vector<double> palette;
    bool (*special)(ull i, ull j, double& value);
    std::vector<ull> nus;
};

bool witness0_at_infinity(ull, ull j, double& v) { return j == 0 && (v = inf, true); }
bool witness0_at_nan(ull, ull j, double& v) { return j == 0 && (v = nan_value, true); }
bool witness0_at_negative_zero(ull, ull j, double& v) { return j == 0 && (v = -0.0, true); }
// Every eighth witness but witness 0 sees every landmark at infinity: the
// first witness of every block, and so of every chunk.
bool blind_every_eighth(ull, ull j, double& v) { return j % 8 == 0 && j > 0 && (v = inf, true); }
// The one weight the engine cannot take, in the last rows of the skeletons.
bool one_late_signed_zero(ull i, ull j, double& v) { return i == 690 && j == 695 && (v = -0.0, true); }
// Zero from every landmark at witness 1500 (chunk 2) with the sign set, at
// witness 3000 (chunk 4) without: -0 is the minimum of every pair (nu 0).
bool zeros_in_two_later_chunks(ull, ull j, double& v) {
    if (j == 1500) v = -0.0;
    else if (j == 3000) v = 0.0;
    return j == 1500 || j == 3000;
}
// The first and the last witness of every block, and the last witness,
// each the minimum of the pairs of landmarks whose point index is its own
// number modulo 16.
bool block_ends_decide(ull i, ull j, double& v) {
    ull end;
    if (j == 3999) end = 15;
    else if (j % 712 == 0) end = 2 * (j / 712);
    else if (j % 712 == 711) end = 2 * (j / 712) + 1;
    else return false;
    return i % 16 == end && (v = 1e-9, true);
}

const table_case table_cases[] = {
    {"zeros_of_both_signs", {-0.0, 0.0, 0.0, -0.0, 0.5, 1.0}, nullptr, {0, 3}},
    {"nan_and_infinity", {nan_value, inf, 0.25, 1.0, 2.0, 3.0}, nullptr, {2, 5}},
    {"negative_and_nan", {-1.0, -0.0, 0.0, 1.0, nan_value, 2.5}, nullptr, {0, 1}},
    {"few_values_many_ties", {1.0, 2.0}, nullptr, {0, 2}},
    // inf - inf at witness 0: NaN edge values that no later witness undoes.
    {"witness0_at_infinity", {0.0, 0.5, 1.0, 2.0}, witness0_at_infinity, {2, 3}},
    // NaN at witness 0: witness 0 witnesses nothing, the others decide.
    {"witness0_at_nan", {-0.0, 0.5, 1.0, inf}, witness0_at_nan, {0, 2}},
    // -0 at witness 0: the sign of a zero minimum is the first one found.
    {"witness0_at_negative_zero", {0.0, 0.5, 1.0}, witness0_at_negative_zero, {0, 2}},
    // NaN values opening every later chunk: passed over, the minima lie in
    // any chunk.
    {"blind_witnesses_open_the_chunks", {}, blind_every_eighth, {1, 2}},
    {"one_signed_zero_late", {}, one_late_signed_zero, {0, 2}},
    {"zeros_of_both_signs_in_later_chunks", {}, zeros_in_two_later_chunks, {0}},
    {"block_ends_decide", {}, block_ends_decide, {0}},
};

void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

class ParallelTables : public ::testing::TestWithParam<table_case> {};

TEST_P(ParallelTables, SameBitsForEveryThreadCount) {
    const table_case& c = GetParam();
    const ull n = 4000;
    const rule_space values(n, [&c](ull i, ull j) {
        double v;
        if (c.special != nullptr && c.special(i, j, v)) return v;
        const std::uint64_t h = mix(i, j, 7);
        return c.palette.empty() ? static_cast<double>((h >> 11) + 1) * 0x1.0p-53 : c.palette[h % c.palette.size()];
    });
    watched_space space(values);
    // Landmarks spread over the points, one of them twice; the Rips skeletons
    // on the first 700 points, dense and turning dense.
    std::vector<ull> landmarks;
    for (ull l = 0; l < 45; ++l) landmarks.push_back((l * 2003) % n);
    landmarks.push_back(landmarks[3]);
    const rule_space first_values(700, [&values](ull i, ull j) { return values.distance(i, j); });
    const double cuts[] = {inf, 0.75};

    struct results {
        std::vector<kvel_test::edge_list> witness;  // by nu
        selection landmarks;
        std::vector<rips_skeleton_view> skeleton;  // by cut-off
        std::vector<kvel_test::edge_list> explicit_graph;
    };
    auto run = [&] {
        results r;
        for (ull nu : c.nus) r.witness.push_back(witness_graph(space, landmarks, nu, inf));
        r.landmarks = select(space, 77, 25, 2 * n);
        for (double cut : cuts) {
            r.skeleton.push_back(rips_skeleton(first_values, cut));
            r.explicit_graph.push_back(explicit_rips_graph(first_values, cut));
        }
        return r;
    };
    results want;
    {
        thread_setting one(1);
        want = run();
    }
    EXPECT_EQ(want.landmarks.list, plain_selection(values, 77, 25, 2 * n));
    for (std::size_t k = 0; k < want.skeleton.size(); ++k)
        expect_pairs_under_the_cut_off(want.skeleton[k], first_values, cuts[k]);
    space.restart();
    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        thread_setting setting(threads);
        const results got = run();
        for (std::size_t k = 0; k < want.witness.size(); ++k)
            EXPECT_TRUE(same_graph(got.witness[k], want.witness[k])) << "nu " << c.nus[k];
        EXPECT_EQ(got.landmarks.list, want.landmarks.list);
        for (std::size_t k = 0; k < want.skeleton.size(); ++k) {
            SCOPED_TRACE("cut-off " + std::to_string(cuts[k]));
            expect_same_skeleton(got.skeleton[k], want.skeleton[k]);
            EXPECT_TRUE(same_graph(got.explicit_graph[k], want.explicit_graph[k]));
        }
    }
    note_threads_seen("space", space);
}

INSTANTIATE_TEST_SUITE_P(Tables, ParallelTables, ::testing::ValuesIn(table_cases),
                         [](const ::testing::TestParamInfo<table_case>& info) { return std::string(info.param.name); });

// The edge values of the tables with a poisoned or signed witness 0 are what
// the in-order minimum makes of them, so the cases above do test something:
// a NaN (no edge) for every pair when witness 0 relaxes to infinity, and a
// zero with its sign set only where witness 0's -0 comes first.
TEST(ParallelTables, WitnessZeroDecidesAsInOrder) {
    thread_setting setting(8);
    const ull n = 6000;
    std::vector<ull> landmarks;
    for (ull l = 0; l < 45; ++l) landmarks.push_back((l * 2003) % n);
    const rule_space at_infinity(n, [](ull i, ull j) { return j == 0 ? inf : (mix(i, j, 3) % 4) / 2.0; });
    EXPECT_TRUE(witness_graph(at_infinity, landmarks, 2, inf).empty());
    EXPECT_FALSE(witness_graph(at_infinity, landmarks, 0, inf).empty());
    // Every distance 0 or 1, witness 0's -0: the edges with both landmarks
    // at -0 from witness 0 keep -0; every other zero is +0.
    const rule_space signed_zero(n, [](ull i, ull j) {
        if (j == 0) return i % 2 == 0 ? -0.0 : 0.0;
        return static_cast<double>(mix(i, j, 5) % 2);
    });
    const kvel_test::edge_list edges = witness_graph(signed_zero, landmarks, 0, inf);
    std::size_t negative = 0;
    for (const auto& entry : edges)
        for (const auto& e : entry.second) {
            EXPECT_EQ(e.second, 0.0);
            const bool both_even = landmarks[entry.first] % 2 == 0 && landmarks[e.first] % 2 == 0;
            EXPECT_EQ(std::signbit(e.second), both_even) << e.first << "-" << entry.first;
            negative += std::signbit(e.second) ? 1 : 0;
        }
    EXPECT_GT(negative, 0u);
}

// A distance matrix as the package passes it: stored in full, read as stored
// (asymmetric here), rounded values with NaN, infinities and -0.
TEST(ParallelExplicitMatrix, SameBitsForEveryThreadCount) {
    const std::size_t n = 1200;
    std::vector<std::vector<double>> d(n, std::vector<double>(n));
    const double levels[] = {-0.0, 0.0, 0.5, 1.0, 1.5, 2.0, inf, nan_value};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) d[i][j] = i == j ? 0.0 : levels[mix(i, j, 11) % 8];
    const auto matrix = kvel_test::matrix_space(d);
    watched_space space(*matrix);
    // The Rips barcode (the explicit pipeline: -0 is no weight for the
    // engine) on the first 400 points, on the zeros of both signs.
    const auto first = kvel_test::matrix_space(
        std::vector<std::vector<double>>(d.begin(), d.begin() + 400));
    std::vector<ull> landmarks;
    for (ull l = 0; l < 100; ++l) landmarks.push_back(l * 11);

    struct results {
        selection chosen;
        std::vector<kvel_test::edge_list> witness;  // nu 0, 2
        rips_skeleton_view skeleton;
        kvel_test::edge_list explicit_graph;
        barcode_rows rips_barcode;
    };
    auto run = [&] {
        results r;
        r.chosen = select(space, 5, 60, 400);
        for (ull nu : {0ull, 2ull}) r.witness.push_back(witness_graph(space, landmarks, nu, inf));
        r.skeleton = rips_skeleton(space, 1.0);
        r.explicit_graph = explicit_rips_graph(space, 1.0);
        r.rips_barcode = rows_of(
            mosk::detail::vr_barcode(*first, 1ull, 0.0, static_cast<mosk::flag_pipeline_figures*>(nullptr)));
        return r;
    };
    results want;
    {
        thread_setting one(1);
        want = run();
    }
    EXPECT_EQ(want.chosen.list, plain_selection(*matrix, 5, 60, 400));
    expect_pairs_under_the_cut_off(want.skeleton, *matrix, 1.0);
    space.restart();
    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        thread_setting setting(threads);
        const results got = run();
        EXPECT_EQ(got.chosen.list, want.chosen.list);
        EXPECT_EQ(got.chosen.next_rand, want.chosen.next_rand);
        for (std::size_t k = 0; k < want.witness.size(); ++k) EXPECT_TRUE(same_graph(got.witness[k], want.witness[k]));
        expect_same_skeleton(got.skeleton, want.skeleton);
        EXPECT_TRUE(same_graph(got.explicit_graph, want.explicit_graph));
        EXPECT_TRUE(same_rows(got.rips_barcode, want.rips_barcode));
    }
    note_threads_seen("space", space);
}

// ---- Memory ------------------------------------------------------------------

// The threads' lists of minima are charged; when the limit cannot hold them
// the witnesses run as on one thread, with the same result, instead of
// failing.
TEST(ParallelWitness, ListsOfMinimaOverTheLimitFallBackToOneThread) {
    const auto rows = kvel_test::normal_points(31, 3000, 3, 1.0);
    auto* m = new matrix(rows.size(), 3);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) m->rows[i][k] = rows[i][k];
    const mosk::euclidean_metric_space<double> space(m, 1, 0);
    std::vector<ull> landmarks;
    for (ull l = 0; l < 400; ++l) landmarks.push_back(l * 7);  // 79800 pairs: 640 KB per list
    kvel_test::edge_list want;
    {
        thread_setting one(1);
        want = witness_graph(space, landmarks, 2, inf);
    }
    thread_setting eight(8);
    kvel_test::edge_list got;
    {
        kvel_test::limit_guard limit(std::uint64_t(4) << 20);
        EXPECT_NO_THROW(got = witness_graph(space, landmarks, 2, inf));
    }
    EXPECT_TRUE(same_graph(got, want));
}

// ---- Cancellation --------------------------------------------------------------

int hook_calls = 0;
int hook_stop_at = 0;
bool hook_throws = false;
std::thread::id hook_thread;
bool hook_off_thread = false;

struct interrupt : std::runtime_error {
    interrupt() : std::runtime_error("interrupted by the host") {}
};

bool stop_at_kth_call() {
    if (std::this_thread::get_id() != hook_thread) hook_off_thread = true;
    if (++hook_calls < hook_stop_at) return false;
    if (hook_throws) throw interrupt();
    return true;
}

// The hook, stopping at its k-th call (by returning true or by throwing),
// for one scope.
struct stopping_hook : kvel_test::connected_hook {
    stopping_hook(int k, bool throws) : kvel_test::connected_hook(&stop_at_kth_call) {
        hook_calls = 0;
        hook_stop_at = k;
        hook_throws = throws;
        hook_thread = std::this_thread::get_id();
        hook_off_thread = false;
    }
};

matrix* normal_matrix(unsigned seed, std::size_t n, std::size_t d) {
    const auto rows = kvel_test::normal_points(seed, n, d, 1.0);
    auto* m = new matrix(n, d);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < d; ++k) m->rows[i][k] = rows[i][k];
    return m;
}

TEST(ParallelCancellation, EveryParallelLoopStopsOnTheCallingThreadsHook) {
    const mosk::euclidean_metric_space<double> many(normal_matrix(2, 30000, 3), 1, 0);
    const mosk::euclidean_metric_space<double> some(normal_matrix(3, 3000, 3), 1, 0);
    std::vector<ull> landmarks;
    for (ull l = 0; l < 300; ++l) landmarks.push_back(l * 97);
    const struct {
        const char* name;
        std::function<void()> run;
    } loops[] = {
        {"witness table and edges",
         [&] {
             mosk::lazy_witness_complex<double> complex(many, inf, 2, &landmarks, 2);
             delete complex.create_1_skeleton();
         }},
        {"full landmark selection", [&] { (void)mosk::select_landmarks(many, 3000, 100000); }},
        {"sampled landmark selection", [&] { (void)mosk::select_landmarks(many, 30000, 20000); }},
        {"dense Rips skeleton",
         [&] {
             mosk::memory_account account;
             mosk::cancellation_poller poller;
             (void)mosk::flag_engine::rips_skeleton(some, inf, account, poller);
         }},
        {"sparse Rips skeleton",
         [&] {
             mosk::memory_account account;
             mosk::cancellation_poller poller;
             (void)mosk::flag_engine::rips_skeleton(some, 0.2, account, poller);
         }},
        {"explicit Rips graph",
         [&] {
             mosk::vietoris_rips_complex<double> complex(some, 0.5, 1);
             delete complex.create_1_skeleton();
         }},
    };
    thread_setting four(4);
    for (const auto& loop : loops)
        for (int k : {1, 3})
            for (bool throws : {false, true}) {
                SCOPED_TRACE(std::string(loop.name) + ", call " + std::to_string(k) +
                             (throws ? ", the hook throws" : ", the hook returns true"));
                stopping_hook hook(k, throws);
                if (throws)
                    EXPECT_THROW(loop.run(), interrupt);
                else
                    EXPECT_THROW(loop.run(), mosk::computation_cancelled);
                EXPECT_EQ(hook_calls, k);
                EXPECT_FALSE(hook_off_thread);
            }
}

}  // namespace
