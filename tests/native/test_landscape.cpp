// Landscapes and silhouettes of mosk/statistics/landscape.hpp against their
// definitions evaluated literally: all tents at a point, sorted.
#include <mosk/statistics/landscape.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Interval i runs from birth[i] to death[i], so both vectors must keep equal length. They stay
// apart because the library calls take them as two arguments.
struct diagram {
    std::vector<double> birth;
    std::vector<double> death;
};

// Rises with slope 1 from b, falls back to 0 at d and is clamped outside: for b = 0, d = 4 the
// value at t = 1 is min(1, 3) = 1. A zero-length interval gives 0 throughout.
double tent(double b, double d, double t) { return std::max(0.0, std::min(t - b, d - t)); }

// Here k counts from 0, so k = 0 is the upper envelope, and a level past the last interval is 0.
double kth_largest_tent(const diagram& g, std::size_t k, double t) {
    std::vector<double> v;
    for (std::size_t i = 0; i < g.birth.size(); ++i) v.push_back(tent(g.birth[i], g.death[i], t));
    std::sort(v.begin(), v.end(), std::greater<double>());
    return k < v.size() ? v[k] : 0.0;
}

// Small integer ends: ties, nesting, touching and zero-length intervals.
diagram random_diagram(std::mt19937& gen, std::size_t n) {
    diagram g;
    for (std::size_t i = 0; i < n; ++i) {
        // Births are 0 to 7 and lengths 0 to 4, so no death exceeds 11.
        g.birth.push_back(static_cast<double>(gen() % 8));
        g.death.push_back(g.birth.back() + static_cast<double>(gen() % 5));
    }
    return g;
}

TEST(Landscape, EveryLevelIsTheKthLargestTent) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 400; ++trial) {
        const diagram g = random_diagram(gen, gen() % 14);
        // More levels than intervals: the sweep runs dry before the last.
        const std::vector<mosk::landscape_function> levels = mosk::exact_landscape(g.birth, g.death, 20);
        ASSERT_LE(levels.size(), g.birth.size());
        for (std::size_t k = 0; k < 20; ++k) {
            // Integer ends put the corners and crossings of the tents at multiples of 0.5. A step
            // of 0.125 is exact in binary and lands on each of them, and the range overshoots [0,
            // 11] on both sides.
            for (double t = -1; t <= 14; t += 0.125) {
                const double got = k < levels.size() ? levels[k](t) : 0.0;
                ASSERT_NEAR(got, kth_largest_tent(g, k, t), 1e-12) << "trial " << trial << ", k " << k << ", t " << t;
            }
        }
        for (const mosk::landscape_function& f : levels) {
            ASSERT_EQ(f.x.size(), f.y.size());
            // Breakpoints must increase strictly, so tied intervals may not leave a repeated x.
            for (std::size_t i = 1; i < f.x.size(); ++i) ASSERT_LT(f.x[i - 1], f.x[i]);
        }
    }
}

TEST(Landscape, SilhouetteIsTheWeightedMeanOfTheTents) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 200; ++trial) {
        const diagram g = random_diagram(gen, gen() % 10);
        std::vector<double> grid;
        // The grid descends, so the result may not rely on sorted points.
        for (double t = 13; t >= -1; t -= 0.25) grid.push_back(t);
        // At power 0 a zero-length interval still weighs pow(0, 0) = 1 and enlarges the total; at
        // 0.5 and 2 it weighs nothing.
        for (double power : {0.0, 0.5, 2.0}) {
            const std::vector<double> values = mosk::silhouette(g.birth, g.death, power, grid);
            double total = 0;
            for (std::size_t i = 0; i < g.birth.size(); ++i) total += std::pow(g.death[i] - g.birth[i], power);
            for (std::size_t j = 0; j < grid.size(); ++j) {
                double sum = 0;
                for (std::size_t i = 0; i < g.birth.size(); ++i)
                    sum += std::pow(g.death[i] - g.birth[i], power) * tent(g.birth[i], g.death[i], grid[j]);
                // The total is 0 for an empty diagram, or for zero-length intervals alone at a
                // positive power. The silhouette is then 0 rather than 0 / 0.
                ASSERT_NEAR(values[j], total > 0 ? sum / total : 0.0, 1e-12) << "trial " << trial;
            }
        }
    }
}

TEST(Landscape, RejectsWhatHasNoLandscape) {
    const std::vector<double> one{0.0};
    // In turn: unequal lengths, a death before its birth, an infinite death, and a negative power.
    EXPECT_THROW(mosk::exact_landscape({0.0, 1.0}, one, 1), std::invalid_argument);
    EXPECT_THROW(mosk::exact_landscape({2.0}, {1.0}, 1), std::invalid_argument);
    EXPECT_THROW(mosk::exact_landscape({0.0}, {HUGE_VAL}, 1), std::invalid_argument);
    EXPECT_THROW(mosk::silhouette({0.0}, {1.0}, -1.0, one), std::invalid_argument);
}

// Powers whose weights overflow or underflow a double: the weights are
// relative, so the silhouette is the same weighted mean of the tents. At
// power 1000 the longest interval alone counts.
TEST(Landscape, SilhouetteOfLargePowersAndLongIntervals) {
    struct power_case {
        const char* what;
        std::vector<double> birth, death;
        double power, t, expected;
    };
    const std::vector<power_case> cases = {
        {"weights beyond the largest double", {0.0}, {1e300}, 2.0, 1e299, 1e299},
        {"two intervals of equal length at a large power", {0.0, 10.0}, {2.0, 12.0}, 1000.0, 1.0, 0.5},
        {"the longest alone at power 1000", {0.0, 0.0}, {2.0, 1.0}, 1000.0, 1.0, 1.0},
        {"power 100, by hand", {0.0, 0.0}, {2.0, 1.0}, 100.0, 0.5,
         (0.5 + std::pow(0.5, 100) * 0.5) / (1 + std::pow(0.5, 100))},
        {"lengths of 1e-200", {0.0}, {2e-200}, 50.0, 1e-200, 1e-200},
    };
    for (const power_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> values = mosk::silhouette(c.birth, c.death, c.power, {c.t});
        ASSERT_EQ(1u, values.size());
        // The tolerance is relative because expected values span 1e-200 to 1e299. An absolute
        // 1e-12 would accept 0 for the smallest.
        EXPECT_NEAR(c.expected, values[0], 1e-12 * std::fabs(c.expected));
    }
}

}  // namespace
