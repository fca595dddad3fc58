// Bottleneck and Wasserstein distances between persistence diagrams against
// references kept here: every matching of the usual problem with diagonal
// projections on small diagrams, and on larger ones a plain augmenting-path
// matching over the sorted candidate values (bottleneck) and a dense
// Hungarian method over the cost matrix with projections (Wasserstein).
// Ties, points on the diagonal, duplicates and classes that never die are
// in every fixture.
#include <gtest/gtest.h>

#include <mosk/mosk.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

const double inf = std::numeric_limits<double>::infinity();

struct interval {
    double birth;
    double death;
};

mosk::persistence_diagram make_diagram(const std::vector<interval>& intervals) {
    mosk::persistence_diagram d;
    for (const interval& i : intervals) d.add(i.birth, i.death);
    return d;
}

// A diagram of `finite` points on a coarse grid (many ties, duplicates and
// points on the diagonal) and `infinite` classes that never die.
std::vector<interval> grid_intervals(std::mt19937_64& gen, int finite, int infinite) {
    std::uniform_int_distribution<int> step(0, 6);
    std::uniform_int_distribution<int> length(0, 4);
    std::vector<interval> out;
    for (int k = 0; k < finite; ++k) {
        const double birth = 0.5 * step(gen);
        out.push_back({birth, birth + 0.5 * length(gen)});
    }
    for (int k = 0; k < infinite; ++k) out.push_back({0.5 * step(gen), inf});
    return out;
}

// A diagram of `count` points with continuous coordinates, most near the
// diagonal, a few far from it.
std::vector<interval> random_intervals(std::mt19937_64& gen, int count) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> persistence(8);
    std::vector<interval> out;
    for (int k = 0; k < count; ++k) {
        const double birth = unit(gen);
        const double length = unit(gen) < 0.1 ? unit(gen) : persistence(gen);
        out.push_back({birth, birth + length});
    }
    return out;
}

// The usual problem: rows are the points of x, then the projections of the
// points of y; columns the points of y, then the projections of the points
// of x. A point may only take its own projection; two projections cost 0.
// Points on the diagonal are kept. cost(i, j) = +inf for a forbidden pair.
struct projection_problem {
    std::vector<std::vector<double>> cost;  // distances, not powers
};

projection_problem usual_problem(const std::vector<interval>& x, const std::vector<interval>& y, double p) {
    std::vector<interval> a;
    std::vector<interval> b;
    for (const interval& i : x)
        if (!std::isinf(i.death)) a.push_back(i);
    for (const interval& i : y)
        if (!std::isinf(i.death)) b.push_back(i);
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    auto norm = [p](double dx, double dy) {
        if (std::isinf(p)) return std::max(dx, dy);
        return std::pow(std::pow(dx, p) + std::pow(dy, p), 1 / p);
    };
    // The nearest diagonal point of (b, d) is ((b + d) / 2, (b + d) / 2).
    auto to_diagonal = [&](const interval& i) {
        const double half = std::fabs(i.death - i.birth) / 2;
        return norm(half, half);
    };
    projection_problem problem;
    problem.cost.assign(n + m, std::vector<double>(n + m, inf));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j)
            problem.cost[i][j] = norm(std::fabs(a[i].birth - b[j].birth), std::fabs(a[i].death - b[j].death));
        problem.cost[i][m + i] = to_diagonal(a[i]);
    }
    for (std::size_t j = 0; j < m; ++j) {
        problem.cost[n + j][j] = to_diagonal(b[j]);
        for (std::size_t i = 0; i < n; ++i) problem.cost[n + j][m + i] = 0;
    }
    return problem;
}

std::vector<double> infinite_births(const std::vector<interval>& x) {
    std::vector<double> out;
    for (const interval& i : x)
        if (std::isinf(i.death)) out.push_back(i.birth);
    return out;
}

// Every permutation of the classes that never die: the least largest
// |b - b'| and the least sum of |b - b'|^q.
void brute_force_infinite(std::vector<double> u, const std::vector<double>& w, double q, double& largest,
                          double& sum) {
    if (u.size() != w.size()) {
        largest = sum = inf;
        return;
    }
    std::sort(u.begin(), u.end());
    largest = sum = u.empty() ? 0 : inf;
    do {
        double worst = 0;
        double total = 0;
        for (std::size_t k = 0; k < u.size(); ++k) {
            worst = std::max(worst, std::fabs(u[k] - w[k]));
            total += std::pow(std::fabs(u[k] - w[k]), q);
        }
        largest = std::min(largest, worst);
        sum = std::min(sum, total);
    } while (std::next_permutation(u.begin(), u.end()));
}

// Every permutation of the usual problem.
double brute_force_bottleneck(const std::vector<interval>& x, const std::vector<interval>& y) {
    double largest;
    double ignored;
    brute_force_infinite(infinite_births(x), infinite_births(y), 1, largest, ignored);
    if (std::isinf(largest)) return inf;
    const projection_problem problem = usual_problem(x, y, inf);
    std::vector<std::size_t> order(problem.cost.size());
    std::iota(order.begin(), order.end(), 0);
    double best = order.empty() ? 0 : inf;
    do {
        double worst = 0;
        for (std::size_t r = 0; r < order.size(); ++r) worst = std::max(worst, problem.cost[r][order[r]]);
        best = std::min(best, worst);
    } while (std::next_permutation(order.begin(), order.end()));
    return std::max(best, largest);
}

double brute_force_wasserstein(const std::vector<interval>& x, const std::vector<interval>& y, double q, double p) {
    double ignored;
    double infinite_sum;
    brute_force_infinite(infinite_births(x), infinite_births(y), q, ignored, infinite_sum);
    if (std::isinf(infinite_sum)) return inf;
    const projection_problem problem = usual_problem(x, y, p);
    std::vector<std::size_t> order(problem.cost.size());
    std::iota(order.begin(), order.end(), 0);
    double best = order.empty() ? 0 : inf;
    do {
        double total = 0;
        for (std::size_t r = 0; r < order.size(); ++r) total += std::pow(problem.cost[r][order[r]], q);
        best = std::min(best, total);
    } while (std::next_permutation(order.begin(), order.end()));
    return std::pow(best + infinite_sum, 1 / q);
}

// Bottleneck reference for finite diagrams of a few hundred points: every
// entry of the usual problem's matrix is a candidate; a binary search over
// the sorted candidates tests each with Kuhn's augmenting paths on the
// dense graph of the entries at most the candidate.
double reference_bottleneck(const std::vector<interval>& x, const std::vector<interval>& y) {
    const projection_problem problem = usual_problem(x, y, inf);
    const std::size_t size = problem.cost.size();
    if (size == 0) return 0;
    std::vector<double> candidates;
    for (const auto& row : problem.cost)
        for (double c : row)
            if (!std::isinf(c)) candidates.push_back(c);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    auto perfect = [&](double r) {
        std::vector<long> mate(size, -1);
        std::vector<char> seen;
        std::function<bool(std::size_t)> augment = [&](std::size_t row) {
            for (std::size_t c = 0; c < size; ++c) {
                if (seen[c] || problem.cost[row][c] > r) continue;
                seen[c] = 1;
                if (mate[c] < 0 || augment(static_cast<std::size_t>(mate[c]))) {
                    mate[c] = static_cast<long>(row);
                    return true;
                }
            }
            return false;
        };
        for (std::size_t row = 0; row < size; ++row) {
            seen.assign(size, 0);
            if (!augment(row)) return false;
        }
        return true;
    };
    std::size_t lo = 0;
    std::size_t hi = candidates.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (perfect(candidates[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    return candidates[lo];
}

// Wasserstein reference: a dense Hungarian method (O(n^3), potentials) over
// the usual problem's matrix of q-th powers, forbidden pairs at a large
// finite cost.
double reference_wasserstein(const std::vector<interval>& x, const std::vector<interval>& y, double q, double p) {
    const projection_problem problem = usual_problem(x, y, p);
    const std::size_t size = problem.cost.size();
    if (size == 0) return 0;
    double big = 0;
    std::vector<std::vector<double>> c(size + 1, std::vector<double>(size + 1, 0));
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            if (!std::isinf(problem.cost[i][j])) big = std::max(big, std::pow(problem.cost[i][j], q));
    big = 1 + 4 * big * static_cast<double>(size);
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            c[i + 1][j + 1] = std::isinf(problem.cost[i][j]) ? big : std::pow(problem.cost[i][j], q);
    std::vector<double> u(size + 1, 0), v(size + 1, 0), least(size + 1);
    std::vector<std::size_t> p_of(size + 1, 0), way(size + 1, 0);
    for (std::size_t i = 1; i <= size; ++i) {
        p_of[0] = i;
        std::size_t j0 = 0;
        std::fill(least.begin(), least.end(), inf);
        std::vector<char> used(size + 1, 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p_of[j0];
            double delta = inf;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= size; ++j) {
                if (used[j]) continue;
                const double cur = c[i0][j] - u[i0] - v[j];
                if (cur < least[j]) {
                    least[j] = cur;
                    way[j] = j0;
                }
                if (least[j] < delta) {
                    delta = least[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= size; ++j) {
                if (used[j]) {
                    u[p_of[j]] += delta;
                    v[j] -= delta;
                } else {
                    least[j] -= delta;
                }
            }
            j0 = j1;
        } while (p_of[j0] != 0);
        do {
            const std::size_t j1 = way[j0];
            p_of[j0] = p_of[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    double total = 0;
    for (std::size_t j = 1; j <= size; ++j) total += c[p_of[j]][j];
    return std::pow(total, 1 / q);
}

void expect_relative(double expected, double actual, double tolerance) {
    if (std::isinf(expected)) {
        EXPECT_EQ(expected, actual);
        return;
    }
    EXPECT_NEAR(expected, actual, tolerance * std::max(1.0, std::fabs(expected)));
}

struct sizes {
    int finite_x, infinite_x, finite_y, infinite_y;
};

// Small fixtures: up to 8 finite points in all (8! matchings).
const std::vector<sizes> small_sizes = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 3, 0}, {1, 0, 1, 0}, {2, 0, 3, 0},
                                        {3, 1, 3, 1}, {4, 2, 4, 2}, {3, 0, 5, 0}, {4, 1, 4, 2}, {5, 3, 3, 3}};

}  // namespace

TEST(DiagramDistances, BottleneckEqualsEveryMatchingsBest) {
    std::mt19937_64 gen(11);
    for (const sizes& s : small_sizes) {
        for (int trial = 0; trial < 12; ++trial) {
            const auto x = grid_intervals(gen, s.finite_x, s.infinite_x);
            const auto y = grid_intervals(gen, s.finite_y, s.infinite_y);
            const double expected = brute_force_bottleneck(x, y);
            EXPECT_EQ(expected, mosk::bottleneck_distance(make_diagram(x), make_diagram(y)))
                << s.finite_x << "+" << s.infinite_x << " vs " << s.finite_y << "+" << s.infinite_y << ", trial "
                << trial;
        }
    }
}

TEST(DiagramDistances, ExactWassersteinEqualsEveryMatchingsBest) {
    struct order_and_ground {
        double q, p;
    };
    const std::vector<order_and_ground> cases = {{1, inf}, {2, inf}, {1, 1}, {1, 2}, {2, 2}, {3, 1.5}, {1.5, inf}};
    std::mt19937_64 gen(12);
    for (const order_and_ground& c : cases) {
        for (const sizes& s : small_sizes) {
            for (int trial = 0; trial < 4; ++trial) {
                const auto x = grid_intervals(gen, s.finite_x, s.infinite_x);
                const auto y = grid_intervals(gen, s.finite_y, s.infinite_y);
                const double expected = brute_force_wasserstein(x, y, c.q, c.p);
                const double exact = mosk::wasserstein_distance(make_diagram(x), make_diagram(y), c.q, c.p, 0.0);
                SCOPED_TRACE(testing::Message() << "q = " << c.q << ", p = " << c.p << ", trial " << trial);
                expect_relative(expected, exact, 1e-12);
                // The automatic method is exact on diagrams this small.
                expect_relative(expected, mosk::wasserstein_distance(make_diagram(x), make_diagram(y), c.q, c.p),
                                1e-12);
            }
        }
    }
}

TEST(DiagramDistances, AuctionStaysWithinItsRelativeError) {
    struct auction_case {
        double q, p, relative_error;
        int finite;
    };
    const std::vector<auction_case> cases = {{1, inf, 0.01, 6},  {2, inf, 0.01, 6}, {1, 2, 0.1, 6},
                                             {2, 1, 0.5, 6},     {1, inf, 0.01, 60}, {2, 2, 0.001, 60},
                                             {3, inf, 0.05, 60}, {1, 1, 0.01, 150}};
    std::mt19937_64 gen(13);
    for (const auction_case& c : cases) {
        for (int trial = 0; trial < 5; ++trial) {
            const auto x = c.finite <= 6 ? grid_intervals(gen, c.finite / 2 + trial % 2, 1) : random_intervals(gen, c.finite);
            auto y = c.finite <= 6 ? grid_intervals(gen, c.finite / 2, 1) : random_intervals(gen, c.finite + trial);
            if (c.finite > 6) y.push_back({0.25, 0.25});
            const double expected =
                c.finite <= 6 ? brute_force_wasserstein(x, y, c.q, c.p) : reference_wasserstein(x, y, c.q, c.p);
            const mosk::wasserstein_result found = mosk::wasserstein_distance_detailed(
                make_diagram(x), make_diagram(y), c.q, c.p, c.relative_error, mosk::wasserstein_method::auction);
            SCOPED_TRACE(testing::Message() << "q = " << c.q << ", p = " << c.p << ", relative error "
                                            << c.relative_error << ", " << c.finite << " points, trial " << trial);
            EXPECT_GE(found.distance, expected * (1 - 1e-12));
            EXPECT_LE(found.distance, expected * (1 + c.relative_error) * (1 + 1e-12));
            EXPECT_LE(found.lower_bound, expected * (1 + 1e-12));
        }
    }
}

TEST(DiagramDistances, LargerDiagramsAgreeWithTheDenseReferences) {
    std::mt19937_64 gen(14);
    for (int count : {40, 120, 250}) {
        for (int trial = 0; trial < 2; ++trial) {
            auto x = random_intervals(gen, count);
            auto y = random_intervals(gen, count + 7 * trial);
            // Duplicates within and across the diagrams, a point on the diagonal.
            x.push_back(x.front());
            y.push_back(x.back());
            y.push_back({0.5, 0.5});
            SCOPED_TRACE(testing::Message() << count << " points, trial " << trial);
            EXPECT_EQ(reference_bottleneck(x, y), mosk::bottleneck_distance(make_diagram(x), make_diagram(y)));
            if (count <= 120) {
                for (double q : {1.0, 2.0})
                    expect_relative(reference_wasserstein(x, y, q, inf),
                                    mosk::wasserstein_distance(make_diagram(x), make_diagram(y), q, inf, 0.0), 1e-12);
            }
        }
    }
}

TEST(DiagramDistances, LargerDiagramsWithManyTiesAgreeWithTheDenseReferences) {
    std::mt19937_64 gen(17);
    for (int trial = 0; trial < 3; ++trial) {
        const auto x = grid_intervals(gen, 70 + 10 * trial, 0);
        const auto y = grid_intervals(gen, 80, 0);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        EXPECT_EQ(reference_bottleneck(x, y), mosk::bottleneck_distance(make_diagram(x), make_diagram(y)));
        for (double q : {1.0, 2.0})
            expect_relative(reference_wasserstein(x, y, q, inf),
                            mosk::wasserstein_distance(make_diagram(x), make_diagram(y), q, inf, 0.0), 1e-12);
    }
}

// Fixtures for the exact solver beyond the smallest sizes, where it starts
// from an auction's prices and finds its paths through the trees: H0-like
// diagrams (every birth 0, so many costs tie), diagrams almost all on the
// diagonal, grids of ties, and orders and ground metrics whose costs the
// trees bound differently, and sizes far apart. "wide" diagrams are random ones ten times as
// large, so that the reference's costs of a large order stay near 1 in
// size, where its potentials resolve them.
std::vector<interval> h0_intervals(std::mt19937_64& gen, int count) {
    std::gamma_distribution<double> death(2, 0.05);
    std::vector<interval> out;
    for (int k = 0; k < count; ++k) out.push_back({0, std::sqrt(death(gen))});
    return out;
}

std::vector<interval> near_diagonal_intervals(std::mt19937_64& gen, int count) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> persistence(1000);
    std::vector<interval> out;
    for (int k = 0; k < count; ++k) {
        const double birth = unit(gen);
        out.push_back({birth, birth + (k % 25 == 0 ? 0.3 * unit(gen) : persistence(gen))});
    }
    return out;
}

TEST(DiagramDistances, ExactSolverAgreesWithTheDenseReferenceBeyondSmallSizes) {
    struct exact_case {
        const char* kind;
        int count_x, count_y;
        double q, p;
    };
    const std::vector<exact_case> cases = {
        {"h0", 150, 170, 1, inf}, {"h0", 160, 140, 2, inf},   {"h0", 120, 120, 1, 1},
        {"h0", 130, 110, 3.5, 2}, {"diagonal", 170, 150, 1, inf}, {"diagonal", 150, 160, 2, inf},
        {"diagonal", 140, 140, 3.5, 1}, {"grid", 150, 130, 1, inf}, {"grid", 120, 150, 2, 2},
        {"random", 150, 140, 1, 3},  {"wide", 140, 150, 24, inf},   {"random", 120, 130, 3.5, inf},
        // One diagram much larger than the other: most points go to the diagonal.
        {"random", 8, 240, 1, inf},  {"diagonal", 230, 10, 2, inf}, {"h0", 5, 200, 2, 1},
    };
    std::mt19937_64 gen(23);
    for (const exact_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.count_x << "/" << c.count_y << " q " << c.q << " p " << c.p);
        auto make = [&](int count) {
            const std::string kind = c.kind;
            if (kind == "h0") return h0_intervals(gen, count);
            if (kind == "diagonal") return near_diagonal_intervals(gen, count);
            if (kind == "grid") return grid_intervals(gen, count, 0);
            auto out = random_intervals(gen, count);
            if (kind == "wide")
                for (interval& i : out) i = {10 * i.birth, 10 * i.death};
            return out;
        };
        const auto x = make(c.count_x);
        const auto y = make(c.count_y);
        const double expected = reference_wasserstein(x, y, c.q, c.p);
        for (mosk::wasserstein_method method : {mosk::wasserstein_method::automatic, mosk::wasserstein_method::exact}) {
            const mosk::wasserstein_result found =
                mosk::wasserstein_distance_detailed(make_diagram(x), make_diagram(y), c.q, c.p, 0.0, method);
            // d^q carries q times the rounding of d, in both solvers.
            expect_relative(expected, found.distance, 1e-12 * std::max(1.0, c.q));
            EXPECT_TRUE(found.exact);
            EXPECT_EQ(found.distance, found.lower_bound);
        }
    }
}

TEST(DiagramDistances, ClassesThatNeverDieAreMatchedByBirth) {
    struct infinite_case {
        std::vector<interval> x, y;
        double bottleneck, wasserstein_order_2;
    };
    const std::vector<infinite_case> cases = {
        // Sorted births 0, 1 against 0.25, 3: the crossing pairing would be worse.
        {{{1, inf}, {0, inf}}, {{3, inf}, {0.25, inf}}, 2, std::sqrt(0.0625 + 4)},
        // A different number of them: infinitely far, whatever the rest.
        {{{0, inf}}, {{0, inf}, {0, inf}}, inf, inf},
        {{{0, 1}}, {{0, 1}, {2, inf}}, inf, inf},
        // Equal ones cost nothing; the finite point goes to the diagonal.
        {{{0, inf}, {0, 2}}, {{0, inf}}, 1, 1},
        // The finite part decides the bottleneck, the sum adds both parts.
        {{{0, inf}, {0, 4}}, {{0.125, inf}, {0, 4.25}}, 0.25, std::sqrt(0.015625 + 0.0625)},
    };
    for (const infinite_case& c : cases) {
        EXPECT_EQ(c.bottleneck, mosk::bottleneck_distance(make_diagram(c.x), make_diagram(c.y)));
        EXPECT_EQ(c.bottleneck, mosk::bottleneck_distance(make_diagram(c.y), make_diagram(c.x)));
        expect_relative(c.wasserstein_order_2, mosk::wasserstein_distance(make_diagram(c.x), make_diagram(c.y), 2), 1e-15);
    }
}

TEST(DiagramDistances, MetricPropertiesOnRandomTriples) {
    std::mt19937_64 gen(15);
    for (int trial = 0; trial < 30; ++trial) {
        const int count = 5 + trial * 3;
        const auto dx = make_diagram(random_intervals(gen, count));
        const auto dy = make_diagram(random_intervals(gen, count + 2));
        const auto dz = make_diagram(trial % 2 ? grid_intervals(gen, count, 0) : random_intervals(gen, count / 2));
        const double xy = mosk::bottleneck_distance(dx, dy);
        const double yz = mosk::bottleneck_distance(dy, dz);
        const double xz = mosk::bottleneck_distance(dx, dz);
        EXPECT_EQ(xy, mosk::bottleneck_distance(dy, dx));
        EXPECT_EQ(0.0, mosk::bottleneck_distance(dx, dx));
        EXPECT_GT(xy, 0.0);
        EXPECT_LE(xz, (xy + yz) * (1 + 1e-15));
        for (double q : {1.0, 2.0}) {
            const double wxy = mosk::wasserstein_distance(dx, dy, q, inf, 0.0);
            const double wyz = mosk::wasserstein_distance(dy, dz, q, inf, 0.0);
            const double wxz = mosk::wasserstein_distance(dx, dz, q, inf, 0.0);
            expect_relative(wxy, mosk::wasserstein_distance(dy, dx, q, inf, 0.0), 1e-12);
            EXPECT_EQ(0.0, mosk::wasserstein_distance(dx, dx, q, inf, 0.0));
            EXPECT_LE(wxz, (wxy + wyz) * (1 + 1e-12));
            // The bottleneck distance is the limit of large orders.
            EXPECT_GE(wxy, xy * (1 - 1e-12));
        }
    }
}

TEST(DiagramDistances, PlainCases) {
    struct plain_case {
        const char* what;
        std::vector<interval> x, y;
        double bottleneck, wasserstein;  // order 1, L_inf
    };
    const std::vector<plain_case> cases = {
        {"both empty", {}, {}, 0, 0},
        {"only diagonal points", {{1, 1}, {2, 2}}, {{3, 3}}, 0, 0},
        {"one empty", {{0, 2}, {1, 2}}, {}, 1, 1.5},
        {"a point and its copy", {{0, 2}}, {{0, 2}}, 0, 0},
        {"nearer each other than the diagonal", {{0, 4}}, {{0.5, 4}}, 0.5, 0.5},
        {"nearer the diagonal", {{0, 1}}, {{3, 4}}, 0.5, 1},
        {"below the diagonal, by |death - birth|", {{2, 0}}, {}, 1, 1},
        {"duplicates", {{0, 2}, {0, 2}, {0, 2}}, {{0, 2}, {0, 2}}, 1, 1},
    };
    for (const plain_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bottleneck, mosk::bottleneck_distance(make_diagram(c.x), make_diagram(c.y)));
        EXPECT_EQ(c.wasserstein, mosk::wasserstein_distance(make_diagram(c.x), make_diagram(c.y)));
        EXPECT_EQ(c.wasserstein, mosk::wasserstein_distance(make_diagram(c.x), make_diagram(c.y), 1, inf, 0.01,
                                                            mosk::wasserstein_method::auction));
    }
}

TEST(DiagramDistances, RejectsInvalidInput) {
    mosk::persistence_diagram d;
    EXPECT_THROW(d.add(std::nan(""), 1), std::invalid_argument);
    EXPECT_THROW(d.add(0, std::nan("")), std::invalid_argument);
    EXPECT_THROW(d.add(inf, inf), std::invalid_argument);
    EXPECT_THROW(d.add(-inf, 1), std::invalid_argument);
    EXPECT_THROW(d.add(0, -inf), std::invalid_argument);
    EXPECT_THROW(mosk::wasserstein_distance(d, d, 0.5), std::invalid_argument);
    EXPECT_THROW(mosk::wasserstein_distance(d, d, inf), std::invalid_argument);
    EXPECT_THROW(mosk::wasserstein_distance(d, d, 1, 0.5), std::invalid_argument);
    EXPECT_THROW(mosk::wasserstein_distance(d, d, 1, inf, -0.1), std::invalid_argument);
}

TEST(DiagramDistances, TenThousandPointsFinish) {
    std::mt19937_64 gen(16);
    const auto x = random_intervals(gen, 10000);
    auto y = random_intervals(gen, 10000);
    // Half of y shifted copies of x: many near neighbours, ties among them.
    for (std::size_t k = 0; k < 5000; ++k) y[k] = {x[k].birth + 0.001, x[k].death + 0.001};
    const auto dx = make_diagram(x);
    const auto dy = make_diagram(y);
    const double b = mosk::bottleneck_distance(dx, dy);
    EXPECT_EQ(b, mosk::bottleneck_distance(dy, dx));
    const mosk::wasserstein_result w = mosk::wasserstein_distance_detailed(dx, dy, 1, inf, 0.01);
    EXPECT_LE(w.distance, w.lower_bound * 1.01 * (1 + 1e-12));
    EXPECT_GE(w.distance, b);
}

// Values that overflow or underflow the costs d^q unless the diagrams are
// scaled first: coordinates near the largest double, orders up to 1000,
// a ground metric of p = 1e10. Each expected value is worked out by hand
// (the q-th root of a sum of powers written as its largest term times a
// factor within rounding of 1).
TEST(DiagramDistances, ExtremeScalesAndOrdersGiveTheTrueDistance) {
    struct extreme_case {
        const char* what;
        std::vector<interval> x, y;
        double q, p, expected;
    };
    const std::vector<extreme_case> cases = {
        // (0, 20) to (0, 12) at 8, (0, 10) to the diagonal at 5.
        {"order 400", {{0, 10}, {0, 20}}, {{0, 12}}, 400, inf, 8},
        {"order 1000", {{0, 10}, {0, 20}}, {{0, 12}}, 1000, inf, 8},
        {"order 1000 against an empty diagram", {{0, 10}}, {}, 1000, inf, 5},
        {"order 100", {{0, 10}, {0, 20}}, {{0, 12}}, 100, inf, 8 * std::pow(1 + std::pow(5.0 / 8, 100), 0.01)},
        {"ground 1e10", {{0, 10}}, {{1, 12}}, 1, 1e10, 2},
        {"costs beyond the largest double", {{0, 1e200}}, {{0, 2e200}}, 2, inf, 1e200},
        {"persistence beyond the largest double", {{-1e308, 1e308}}, {}, 1, inf, 1e308},
        {"tiny values", {{0, 1e-300}}, {{0, 2e-300}}, 3, inf, 1e-300},
    };
    for (const extreme_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (mosk::wasserstein_method method : {mosk::wasserstein_method::exact, mosk::wasserstein_method::auction}) {
            const double found = mosk::wasserstein_distance(make_diagram(c.x), make_diagram(c.y), c.q, c.p, 0.0, method);
            expect_relative(c.expected, found, 1e-12);
        }
    }
}

// Three hundred small points and one whose persistence overflows a double:
// every method finishes with a finite distance, the large point's distance
// to the diagonal plus what the small ones add (nothing, at that scale).
TEST(DiagramDistances, AHugePointAmongSmallOnesIsMeasured) {
    std::mt19937_64 gen(21);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<interval> x{{-1e308, 1e308}};
    std::vector<interval> y;
    for (int k = 0; k < 300; ++k) {
        const double u = unit(gen);
        x.push_back({u, u + 1});
        y.push_back({u, u + 0.5});
    }
    for (double error : {0.0, 0.01}) {
        for (double q : {1.0, 2.0}) {
            const double found = mosk::wasserstein_distance(make_diagram(x), make_diagram(y), q, inf, error);
            expect_relative(1e308, found, 1e-12);
        }
    }
    EXPECT_EQ(1e308, mosk::bottleneck_distance(make_diagram(x), make_diagram(y)));
}

// The orders tend to the bottleneck distance: B <= W_q <= N^(1/q) B for N
// points in all, at every order, on random diagrams.
TEST(DiagramDistances, LargeOrdersStayBetweenTheBottleneckAndItsBound) {
    std::mt19937_64 gen(22);
    for (int trial = 0; trial < 5; ++trial) {
        const auto x = random_intervals(gen, 40);
        const auto y = random_intervals(gen, 30);
        const double b = mosk::bottleneck_distance(make_diagram(x), make_diagram(y));
        for (double q : {10.0, 100.0, 400.0, 1000.0, 5000.0}) {
            SCOPED_TRACE(q);
            const double w = mosk::wasserstein_distance(make_diagram(x), make_diagram(y), q, inf, 0.0);
            EXPECT_GE(w, b * (1 - 1e-12));
            EXPECT_LE(w, b * std::pow(70.0, 1 / q) * (1 + 1e-12));
        }
    }
}
