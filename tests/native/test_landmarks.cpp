// The randomised max-min landmark selection, made deterministic by setting
// the C generator's state here, against a literal implementation kept in
// this file: every pass recomputes every candidate's distance to the whole
// landmark list.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <mosk/mosk.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ull = unsigned long long;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<mosk::euclidean_metric_space<double>> cloud(const std::vector<std::vector<double>>& points) {
    const std::size_t d = points.empty() ? 1 : points.front().size();
    auto* m = new mosk::basic_matrix<double>(points.size(), d);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t k = 0; k < d; ++k) m->rows[i][k] = points[i][k];
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 2.0));
}

std::unique_ptr<mosk::euclidean_metric_space<double>> line(const std::vector<double>& xs) {
    std::vector<std::vector<double>> points;
    for (double x : xs) points.push_back({x});
    return cloud(points);
}

using kvel_test::matrix_space;

ull draw(ull n) { return static_cast<ull>(std::rand()) % n; }

// The selection word for word, with the draws of `source`.
template <typename Draw>
std::vector<ull> literal_selection_with(const mosk::finite_metric_space<double>& space, ull landmark_count,
                                        ull candidate_count, Draw& source) {
    const ull n = space.size();
    const bool sampled = n > candidate_count;
    std::vector<ull> list{source(n)};
    while (list.size() < landmark_count) {
        ull winner = 0;
        double best = 0.0;
        for (ull k = 0; k < (sampled ? candidate_count : n); ++k) {
            const ull c = sampled ? source(n) : k;
            double delta = space.distance(list[0], c);
            for (std::size_t i = 1; i < list.size(); ++i) {
                const double d = space.distance(list[i], c);
                if (d < delta) delta = d;
            }
            if (delta > best) {
                winner = c;
                best = delta;
            }
        }
        list.push_back(winner);
    }
    return list;
}

// The same with the C library's generator.
std::vector<ull> literal_selection(const mosk::finite_metric_space<double>& space, ull landmark_count,
                                   ull candidate_count) {
    ull (*c_draw)(ull) = draw;
    return literal_selection_with(space, landmark_count, candidate_count, c_draw);
}

// The value rand() returns after `calls` calls from the state set by seed.
int rand_after(unsigned seed, ull calls) {
    std::srand(seed);
    for (ull i = 0; i < calls; ++i) std::rand();
    return std::rand();
}

// A seed whose first draw modulo n is `first`.
unsigned seed_for_first_draw(ull n, ull first) {
    for (unsigned seed = 1; seed < 1000000; ++seed) {
        std::srand(seed);
        if (draw(n) == first) return seed;
    }
    ADD_FAILURE() << "no seed draws " << first << " modulo " << n;
    return 1;
}

struct selection_run {
    std::vector<ull> list;
    int next_rand;  // the generator's next value after the selection
};

selection_run run_selection(const mosk::finite_metric_space<double>& space, unsigned seed, ull landmark_count,
                            ull candidate_count) {
    std::srand(seed);
    selection_run r;
    r.list = mosk::select_landmarks(space, landmark_count, candidate_count);
    r.next_rand = std::rand();
    return r;
}

TEST(LandmarkSelection, ThreePointsOnALineInFullPasses) {
    // Points at 0, 1, 10; two landmarks; full passes whatever candidate_count
    // >= 3 is.
    auto space = line({0, 1, 10});
    const struct {
        ull first;
        std::vector<ull> list;
    } cases[] = {{0, {0, 2}}, {1, {1, 2}}, {2, {2, 0}}};
    for (ull candidates : {3ull, 1000ull, ~0ull}) {
        for (const auto& c : cases) {
            const unsigned seed = seed_for_first_draw(3, c.first);
            const selection_run r = run_selection(*space, seed, 2, candidates);
            EXPECT_EQ(r.list, c.list) << "first draw " << c.first;
            EXPECT_EQ(r.next_rand, rand_after(seed, 1)) << "full passes draw once";
        }
    }
}

TEST(LandmarkSelection, CountsOfZeroOneAndNoCandidates) {
    auto space = line({0, 1, 10, 3, 7});
    const struct {
        ull landmark_count;
        ull candidate_count;
        ull draws;
        std::size_t length;
        bool rest_are_zero;
    } cases[] = {
        {0, 1000, 1, 1, true},  // one random landmark, whatever the count
        {1, 1000, 1, 1, true},
        {0, 0, 1, 1, true},
        {1, 2, 1, 1, true},
        {4, 0, 1, 4, true},  // sampled with no draw per pass: point 0 each pass
        {3, 2, 1 + 2 * 2, 3, false},
        {3, 4, 1 + 2 * 4, 3, false},  // n - 1 candidates already samples
        {3, 5, 1, 3, false},          // n candidates: full passes
    };
    for (const auto& c : cases) {
        for (unsigned seed : {3u, 40u, 512u}) {
            const selection_run r = run_selection(*space, seed, c.landmark_count, c.candidate_count);
            ASSERT_EQ(r.list.size(), c.length) << c.landmark_count << " of " << c.candidate_count;
            std::srand(seed);
            EXPECT_EQ(r.list[0], draw(5));
            if (c.rest_are_zero) {
                for (std::size_t i = 1; i < r.list.size(); ++i) EXPECT_EQ(r.list[i], 0u);
            }
            EXPECT_EQ(r.next_rand, rand_after(seed, c.draws)) << c.landmark_count << " of " << c.candidate_count;
            std::srand(seed);
            EXPECT_EQ(r.list, literal_selection(*space, c.landmark_count, c.candidate_count));
        }
    }
}

TEST(LandmarkSelection, MoreLandmarksThanDistinctPointsAppendsPointZero) {
    // Points 1 and 3 coincide with 0 and 2: two distinct places. Once both
    // are chosen no candidate lies at a positive distance.
    auto space = line({4, 9, 9, 4});
    for (ull first = 0; first < 4; ++first) {
        const unsigned seed = seed_for_first_draw(4, first);
        const selection_run r = run_selection(*space, seed, 6, 100);
        const ull other = (first == 1 || first == 2) ? 0 : 1;  // first of the other place
        const std::vector<ull> want{first, other, 0, 0, 0, 0};
        EXPECT_EQ(r.list, want) << "first draw " << first;
    }
}

TEST(LandmarkSelection, EmptySpaceDrawsNothing) {
    auto space = line({});
    for (ull count : {0ull, 1ull, 5ull}) {
        const selection_run r = run_selection(*space, 9, count, 1000);
        EXPECT_TRUE(r.list.empty());
        EXPECT_EQ(r.next_rand, rand_after(9, 0));
    }
}

TEST(LandmarkSelection, UnholdableCountIsRefusedBeforeAnyDraw) {
    auto space = line({0, 1, 2});
    std::srand(21);
    EXPECT_THROW(mosk::select_landmarks(*space, ~0ull, 1000), std::bad_alloc);
    const int next = std::rand();
    EXPECT_EQ(next, rand_after(21, 0));
}

TEST(LandmarkSelection, AgreesWithTheLiteralSelection) {
    // Clouds on a small grid (coincident points, equal distances), both
    // modes, counts beyond the number of distinct points; the same landmarks
    // and the same number of draws.
    std::mt19937_64 gen(17);
    unsigned seed = 100;
    for (std::size_t n : {1u, 2u, 6u, 40u, 300u}) {
        std::vector<std::vector<double>> points(n, std::vector<double>(2));
        for (auto& p : points)
            for (auto& x : p) x = static_cast<double>(gen() % 5);
        auto space = cloud(points);
        for (ull count : {2ull, 7ull, static_cast<ull>(n) + 3, 30ull}) {
            for (ull candidates : {0ull, 1ull, static_cast<ull>(n) - 1, static_cast<ull>(n), 25ull, 5000ull}) {
                ++seed;
                const selection_run got = run_selection(*space, seed, count, candidates);
                std::srand(seed);
                const std::vector<ull> want = literal_selection(*space, count, candidates);
                const int next = std::rand();
                EXPECT_EQ(got.list, want) << "n " << n << " count " << count << " candidates " << candidates;
                EXPECT_EQ(got.next_rand, next) << "n " << n << " count " << count << " candidates " << candidates;
            }
        }
    }
}

TEST(LandmarkSelection, AgreesWithTheLiteralSelectionOnAsymmetricMatrices) {
    // distance(landmark, candidate) reads row landmark: an asymmetric matrix
    // tells the argument order apart. Some entries NaN, some negative.
    std::mt19937_64 gen(8);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    unsigned seed = 900;
    for (std::size_t n : {3u, 30u, 200u}) {
        std::vector<std::vector<double>> d(n, std::vector<double>(n));
        for (auto& row : d)
            for (auto& x : row) {
                const double u = unit(gen);
                x = u < 0.05 ? nan_value : (u < 0.1 ? -u : std::floor(u * 20));
            }
        auto space = matrix_space(d);
        for (ull count : {4ull, 25ull})
            for (ull candidates : {7ull, 5000ull}) {
                ++seed;
                const selection_run got = run_selection(*space, seed, count, candidates);
                std::srand(seed);
                EXPECT_EQ(got.list, literal_selection(*space, count, candidates))
                    << "n " << n << " count " << count << " candidates " << candidates;
            }
    }
}

TEST(LandmarkSelection, NotANumberDistancesFollowTheRunningMinimum) {
    // A NaN distance to the first landmark leaves the candidate's minimum NaN,
    // so it never wins; a NaN to a later landmark never replaces the minimum.
    const double x = nan_value;
    const std::vector<std::vector<double>> d{
        {0, 5, x, 2, 9},
        {5, 0, 1, x, 3},
        {x, 1, 0, 4, x},
        {2, x, 4, 0, 6},
        {9, 3, x, 6, 0},
    };
    auto space = matrix_space(d);
    std::vector<std::vector<double>> all_nan(4, std::vector<double>(4, x));
    auto blind = matrix_space(all_nan);
    for (ull first = 0; first < 5; ++first) {
        const unsigned seed = seed_for_first_draw(5, first);
        for (ull candidates : {2ull, 1000ull}) {
            const selection_run r = run_selection(*space, seed, 5, candidates);
            std::srand(seed);
            EXPECT_EQ(r.list, literal_selection(*space, 5, candidates)) << "first " << first;
        }
    }
    // Nothing is ever farther than 0: point 0 wins every pass.
    const selection_run r = run_selection(*blind, seed_for_first_draw(4, 3), 4, 1000);
    EXPECT_EQ(r.list, (std::vector<ull>{3, 0, 0, 0}));
}

// ---- The source of the draws -------------------------------------------------

// A draw source that records every call: the thread it ran on and the n it
// was given, and answers from its own sequence (a mixing of the call number,
// independent of the C generator). throw_at > 0 makes call throw_at fail.
struct recording_draw {
    std::thread::id caller = std::this_thread::get_id();
    ull calls = 0;
    ull foreign_calls = 0;  // calls from any other thread
    ull wrong_n = 0;
    ull n = 0;
    ull throw_at = 0;

    ull operator()(ull size) {
        ++calls;
        if (std::this_thread::get_id() != caller) ++foreign_calls;
        if (size != n) ++wrong_n;
        if (calls == throw_at) throw std::runtime_error("draw refused");
        ull z = calls * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ull;
        return (z ^ (z >> 29)) % size;
    }
};

TEST(LandmarkDraws, TheDefaultSourceIsTheCLibrarysGenerator) {
    // select_landmarks(space, l, c) and the same with c_library_draw, or with
    // a source of rand() % n written here: the same landmarks and the same
    // generator state after.
    auto space = cloud(kvel_test::normal_points(5, 700, 2, 1.0));
    for (ull candidates : {40ull, 5000ull}) {
        const selection_run plain = run_selection(*space, 31, 25, candidates);
        std::srand(31);
        const std::vector<ull> named = mosk::select_landmarks(*space, 25, candidates, mosk::c_library_draw{});
        EXPECT_EQ(std::rand(), plain.next_rand);
        std::srand(31);
        const std::vector<ull> own = mosk::select_landmarks(*space, 25, candidates, [](ull n) { return draw(n); });
        EXPECT_EQ(std::rand(), plain.next_rand);
        EXPECT_EQ(named, plain.list) << candidates;
        EXPECT_EQ(own, plain.list) << candidates;
    }
}

TEST(LandmarkDraws, EveryDrawIsTakenOnTheCallingThreadInOrder) {
    // Full and sampled passes, batches of draws longer than one block of a
    // pass, on one thread and on several: the landmarks of the literal
    // selection with the same source, every draw on the caller, each given
    // n, and exactly 1 + (L - 1) * c draws when sampled, one in full passes.
    auto space = cloud(kvel_test::normal_points(8, 3000, 3, 1.0));
    const struct {
        ull landmarks, candidates;
    } cases[] = {{1, 10}, {12, 100000}, {40, 2999}, {40, 3000}, {60, 50}, {9, 2500}};
    for (unsigned threads : {1u, 3u, 8u}) {
        const kvel_test::thread_setting setting(threads);
        for (const auto& c : cases) {
            const std::string label = std::to_string(threads) + " threads, " + std::to_string(c.landmarks) +
                                      " landmarks, " + std::to_string(c.candidates) + " candidates";
            recording_draw got_source;
            got_source.n = space->size();
            const std::vector<ull> got = mosk::select_landmarks(*space, c.landmarks, c.candidates, got_source);
            recording_draw want_source;
            want_source.n = space->size();
            const std::vector<ull> want = literal_selection_with(*space, c.landmarks, c.candidates, want_source);
            EXPECT_EQ(got, want) << label;
            EXPECT_EQ(got_source.foreign_calls, 0u) << label;
            EXPECT_EQ(got_source.wrong_n, 0u) << label;
            const bool sampled = space->size() > c.candidates;
            EXPECT_EQ(got_source.calls, sampled ? 1 + (c.landmarks - 1) * c.candidates : 1) << label;
            EXPECT_EQ(got_source.calls, want_source.calls) << label;
        }
    }
}

TEST(LandmarkDraws, AFailingDrawStopsTheSelection) {
    // The source's exception leaves the selection, whichever draw raises it
    // (the first, one within a batch), on one thread or several, and the
    // team is left in a state to select again.
    auto space = cloud(kvel_test::normal_points(9, 2000, 2, 1.0));
    for (unsigned threads : {1u, 4u}) {
        const kvel_test::thread_setting setting(threads);
        for (ull at : {1ull, 2ull, 777ull}) {
            recording_draw source;
            source.n = space->size();
            source.throw_at = at;
            EXPECT_THROW(mosk::select_landmarks(*space, 10, 500, source), std::runtime_error) << at;
            EXPECT_EQ(source.calls, at) << "no draw after the failing one";
        }
        recording_draw again;
        again.n = space->size();
        EXPECT_EQ(mosk::select_landmarks(*space, 10, 500, again).size(), 10u);
    }
}

}  // namespace
