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
#include <string>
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

// The selection word for word.
std::vector<ull> literal_selection(const mosk::finite_metric_space<double>& space, ull landmark_count,
                                   ull candidate_count) {
    const ull n = space.size();
    const bool sampled = n > candidate_count;
    std::vector<ull> list;
    list.push_back(draw(n));
    while (list.size() < landmark_count) {
        ull winner = 0;
        double best = 0.0;
        const ull candidates = sampled ? candidate_count : n;
        for (ull k = 0; k < candidates; ++k) {
            const ull c = sampled ? draw(n) : k;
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

}  // namespace
