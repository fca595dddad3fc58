// The feature vectors of mosk/statistics/vectorisations.hpp against their
// definitions evaluated literally (every centre, every cell, every subset),
// and the matrix of many barcodes on several threads against one thread.
#include <mosk/runtime/parallel.hpp>
#include <mosk/statistics/vectorisations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Owns one barcode as two parallel arrays, where entry i of both is one interval. The two must
// have equal length, because only birth.size() is handed on as the count.
struct bars {
    std::vector<double> birth;
    std::vector<double> death;
    // The span only borrows: it holds pointers into the two vectors, so the bars must outlive it
    // and must not grow while it is in use. A temporary such as bars{}.span() lasts until the end
    // of the full expression, which is enough for a direct call.
    mosk::bar_span span(bool superlevel = false) const {
        return mosk::bar_span{birth.data(), death.data(), birth.size(), superlevel};
    }
};

// Ends on a lattice of step 1/8, so that points fall on tent edges and on
// cell edges, with ties and intervals of length 0.
bars lattice_bars(std::mt19937& gen, std::size_t n) {
    bars g;
    for (std::size_t i = 0; i < n; ++i) {
        // Births run from 0 to 11/8 and lengths from 0 to 1. Multiples of 1/8 are exact in binary,
        // so ties and hits on an edge are exact too: draws of 4 and 0 give the interval from 0.5
        // to 0.5.
        g.birth.push_back(static_cast<double>(gen() % 12) / 8);
        g.death.push_back(g.birth.back() + static_cast<double>(gen() % 9) / 8);
    }
    return g;
}

bars random_bars(std::mt19937& gen, std::size_t n) {
    std::uniform_real_distribution<double> u(0, 1);
    bars g;
    for (std::size_t i = 0; i < n; ++i) {
        g.birth.push_back(u(gen));
        // The product of two uniform draws favours short intervals. Swapping the two draws does
        // not change the product, so their unspecified order of evaluation does no harm.
        g.death.push_back(g.birth.back() + u(gen) * u(gen));
    }
    return g;
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is absolute while all entries are at most 1 in size, and grows with the
    // largest expected entry beyond that. With a largest entry of 250, every entry may be off by
    // 2.5e-10.
    double scale = 1;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12 * scale) << "at " << k;
}

TEST(Vectorisations, TemplateFunctionsAreTheSumsOfEveryTent) {
    std::mt19937 gen(3);
    for (int round = 0; round < 40; ++round) {
        // Odd rounds use the lattice, even rounds random values. Each barcode has at least one
        // interval here.
        const bars g = round % 2 ? lattice_bars(gen, 1 + gen() % 20) : random_bars(gen, 1 + gen() % 20);
        for (bool only : {false, true}) {
            mosk::template_options o;
            // In lattice rounds divisible by 3, such as round 3, the step of the centres equals
            // the lattice step. Every birth then lies a whole number of steps from each birth
            // centre, where a tent peaks or just reaches 0.
            o.delta = round % 3 == 0 ? 0.125 : 0.2;
            o.resolution = 1 + gen() % 8;
            o.epsilon = round % 4 == 0 ? 0 : 0.01;
            o.persistence_only = only;
            std::vector<double> got(mosk::template_width(o));
            mosk::template_functions(g.span(), o, got.data());
            std::vector<double> want;
            const std::size_t d = o.resolution;
            // The birth centre is the outer index and the persistence centre the inner one, so the
            // tent (i, j) is entry i * d + j - 1. A resolution of 3 gives 12 entries in the plane
            // and 3 with persistence only; expect_near_all also checks template_width through the
            // sizes.
            for (std::size_t i = 0; i <= (only ? 0 : d); ++i) {
                // Persistence centres start at j = 1. The lowest tent reaches down to epsilon at
                // most, so an interval of length 0 adds nothing.
                for (std::size_t j = 1; j <= d; ++j) {
                    double sum = 0;
                    for (std::size_t n = 0; n < g.birth.size(); ++n) {
                        const double p = g.death[n] - g.birth[n];
                        // The larger of the two coordinate distances counts, which makes the
                        // tent's base a square. With delta 0.2, epsilon 0.01, i = 0 and j = 1, the
                        // centre is (0, 0.21); birth 0.1 and persistence 0.26 are 0.1 and 0.05
                        // away, so the tent is 1 - 0.1 / 0.2 = 0.5.
                        double distance = std::fabs(p - (o.delta * static_cast<double>(j) + o.epsilon));
                        if (!only) distance = std::max(distance, std::fabs(g.birth[n] - o.delta * static_cast<double>(i)));
                        sum += std::max(0.0, 1 - distance / o.delta);
                    }
                    want.push_back(sum);
                }
            }
            expect_near_all(got, want);
        }
    }
}

TEST(Vectorisations, PersistenceBlocksAreTheIntegralsOverEveryCell) {
    std::mt19937 gen(5);
    for (int round = 0; round < 40; ++round) {
        // The barcode may be empty here, in which case every cell must be 0.
        const bars g = round % 2 ? lattice_bars(gen, gen() % 15) : random_bars(gen, gen() % 15);
        for (bool only : {false, true}) {
            mosk::block_options o;
            o.tau = round % 3 == 0 ? 1.0 : 0.3;
            o.persistence_only = only;
            // Grids of 1/8 steps, starting below, inside or above the bars.
            const double from = static_cast<double>(gen() % 5) / 8 - 0.25;
            // The bound is drawn again at each test of the condition, so a grid has between 2 and
            // 7 points, hence at least one cell. Drawing it once before the loop would shift all
            // later random values of this test.
            for (std::size_t k = 0; k < 2 + gen() % 6; ++k) o.birth_grid.push_back(from + static_cast<double>(k) / 4);
            for (std::size_t k = 0; k < 2 + gen() % 6; ++k) o.persistence_grid.push_back(static_cast<double>(k) / 8);
            std::vector<double> got(mosk::block_width(o));
            mosk::persistence_blocks(g.span(), o, got.data());
            const std::vector<double>& xs = o.birth_grid;
            const std::vector<double>& ys = o.persistence_grid;
            std::vector<double> want;
            for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
                // With persistence only, the limit 2 gives a single pass per persistence cell and
                // the birth grid is not used in the sum. Otherwise birth varies fastest: cell (i,
                // j) is entry j * (xs.size() - 1) + i.
                for (std::size_t i = 0; i + 1 < (only ? 2 : xs.size()); ++i) {
                    double sum = 0;
                    for (std::size_t n = 0; n < g.birth.size(); ++n) {
                        const double b = g.birth[n];
                        const double p = g.death[n] - b;
                        // An interval spreads over a square around (b, p) reaching tau * p to each
                        // side, clipped here to the cell. For p = 0.5 and tau = 0.3 it covers
                        // persistences 0.35 to 0.65.
                        const double y0 = std::max(ys[j], p - o.tau * p);
                        const double y1 = std::min(ys[j + 1], p + o.tau * p);
                        // Skips a block that misses the cell or only touches its edge, and every
                        // interval of length 0, whose block has no area. Without this, a negative
                        // height could enter the sum.
                        if (!(y1 > y0)) continue;
                        if (only) {
                            // The integral of y over the overlap, averaged over the cell's height.
                            // A fully covered cell from 0 to 0.125 gives its midpoint, 0.0625.
                            sum += (y1 * y1 - y0 * y0) / 2 / (ys[j + 1] - ys[j]);
                            continue;
                        }
                        const double x0 = std::max(xs[i], b - o.tau * p);
                        const double x1 = std::min(xs[i + 1], b + o.tau * p);
                        if (!(x1 > x0)) continue;
                        // The integral of x + y over the rectangle.
                        const double integral =
                            (y1 - y0) * (x1 * x1 - x0 * x0) / 2 + (x1 - x0) * (y1 * y1 - y0 * y0) / 2;
                        // Dividing by the cell's area turns the integral into a mean. A fully
                        // covered cell of births 0 to 0.25 and persistences 0 to 0.125 gives 0.125
                        // + 0.0625 = 0.1875.
                        sum += integral / ((xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]));
                    }
                    want.push_back(sum);
                }
            }
            expect_near_all(got, want);
        }
    }
}

TEST(Vectorisations, TropicalCoordinatesAreTheLargestSumsOfSubsets) {
    std::mt19937 gen(7);
    for (int round = 0; round < 60; ++round) {
        // At most 6 intervals, which keeps the enumeration below to 64 subsets.
        const bars g = lattice_bars(gen, gen() % 7);
        const double r = 1 + gen() % 3;
        std::vector<double> got(mosk::tropical_width);
        mosk::tropical_coordinates(g.span(), r, got.data());
        const std::size_t n = g.birth.size();
        std::vector<double> want(7, 0.0);
        // Every subset of at most four intervals (padded with length 0).
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            const int size = __builtin_popcount(mask);
            if (size > 4) continue;
            double sum = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (mask & (1u << i)) sum += g.death[i] - g.birth[i];
            // A subset of fewer than k intervals also competes for k, as if filled up with
            // intervals of length 0. With two intervals, the entries for k = 2, 3 and 4 are
            // therefore all the total length.
            for (int k = std::max(size, 1); k <= 4; ++k) want[k - 1] = std::max(want[k - 1], sum);
        }
        // The maximum must be complete before the next loop subtracts from it, hence two passes.
        // Starting from 0 is sound because lattice births and lengths are not negative. For r = 1
        // and the intervals 0.5 to 1 and 1 to 1.25, the capped sums are 1 and 0.5, so the last
        // coordinate is 0 + 0.5.
        double most = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double l = g.death[i] - g.birth[i];
            want[4] += l;
            want[5] += std::min(r * l, g.birth[i]);
            most = std::max(most, std::min(r * l, g.birth[i]) + l);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double l = g.death[i] - g.birth[i];
            want[6] += most - (std::min(r * l, g.birth[i]) + l);
        }
        expect_near_all(got, want);
    }
}

TEST(Vectorisations, PolynomialCoefficientsExpandTheProduct) {
    std::mt19937 gen(11);
    for (int round = 0; round < 30; ++round) {
        const bars g = random_bars(gen, gen() % 6);
        for (mosk::polynomial_map map : {mosk::polynomial_map::r, mosk::polynomial_map::s, mosk::polynomial_map::t}) {
            // The count may exceed the number of intervals, at most 5; the coefficients beyond the
            // degree are then expected to be 0.
            const std::size_t count = 1 + gen() % 8;
            std::vector<double> got(2 * count);
            mosk::complex_polynomial(g.span(), map, count, got.data());
            // The full product, then its coefficients a_1 .. a_count.
            std::vector<std::complex<double>> poly{1.0};
            // Each pass multiplies by one more factor, with the leading coefficient first. Roots 2
            // and 3 would take {1} to {1, -2} and then to {1, -5, 6}.
            for (std::size_t n = 0; n < g.birth.size(); ++n) {
                const std::complex<double> root = mosk::polynomial_point(g.birth[n], g.death[n], map);
                std::vector<std::complex<double>> next(poly.size() + 1, 0.0);
                for (std::size_t k = 0; k < poly.size(); ++k) {
                    next[k] += poly[k];
                    next[k + 1] -= root * poly[k];
                }
                poly = next;
            }
            std::vector<double> want(2 * count, 0.0);
            // The leading 1 is not part of the output. All real parts come first, then all
            // imaginary parts, so a_k is split between entries k - 1 and count + k - 1.
            for (std::size_t k = 1; k <= count && k < poly.size(); ++k) {
                want[k - 1] = poly[k].real();
                want[count + k - 1] = poly[k].imag();
            }
            expect_near_all(got, want);
        }
    }
    EXPECT_EQ(mosk::polynomial_point(0, 0, mosk::polynomial_map::s), std::complex<double>(0, 0));
}

TEST(Vectorisations, StatisticsOfSmallBarcodes) {
    const bars g{{0.1, 0.3, 0.2}, {0.5, 0.4, 1.0}};
    std::vector<double> got(mosk::statistics_width);
    mosk::barcode_statistics(g.span(), got.data());
    // Births 0.1, 0.2, 0.3: type 5 quantiles 0.1, 0.125, 0.275, 0.3.
    expect_near_all(std::vector<double>(got.begin(), got.begin() + 9),
                    {0.2, 0.1, 0.2, 0.15, 0.2, 0.1, 0.125, 0.275, 0.3});
    EXPECT_EQ(got[36], 3);
    // The lengths 0.4, 0.1 and 0.8 as shares of their sum 1.3; the entropy is taken in bits.
    const double p[] = {0.4 / 1.3, 0.1 / 1.3, 0.8 / 1.3};
    EXPECT_NEAR(got[37], -(p[0] * std::log2(p[0]) + p[1] * std::log2(p[1]) + p[2] * std::log2(p[2])), 1e-14);
    // One interval: no spread; none: all 0.
    const bars one{{1}, {3}};
    mosk::barcode_statistics(one.span(), got.data());
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[27], 2);
    EXPECT_EQ(got[37], 0);
    // The buffer still holds the previous results, so this also shows that every entry is written
    // for an empty barcode.
    mosk::barcode_statistics(mosk::bar_span{}, got.data());
    for (double v : got) EXPECT_EQ(v, 0);
    // A superlevel barcode: births above deaths.
    const bars up{{3}, {1}};
    mosk::barcode_statistics(up.span(true), got.data());
    EXPECT_EQ(got[27], 2);
    // The same interval without the superlevel flag dies before it is born and is refused.
    EXPECT_THROW(mosk::barcode_statistics(up.span(), got.data()), std::invalid_argument);
}

TEST(Vectorisations, AnyThreadCountGivesTheSameMatrix) {
    std::mt19937 gen(13);
    std::vector<bars> many;
    std::vector<std::vector<int>> dims;
    for (int k = 0; k < 300; ++k) {
        many.push_back(random_bars(gen, gen() % 200));
        dims.emplace_back();
        for (std::size_t i = 0; i < many.back().birth.size(); ++i) dims.back().push_back(static_cast<int>(gen() % 2));
    }
    std::vector<mosk::barcode_columns> columns;
    // The columns hold raw pointers into many and dims, so they are built once both are complete;
    // neither may change before the last use of columns.
    for (std::size_t k = 0; k < many.size(); ++k) {
        mosk::barcode_columns c;
        c.dimension = dims[k].data();
        c.birth = many[k].birth.data();
        c.death = many[k].death.data();
        c.rows = many[k].birth.size();
        columns.push_back(c);
    }
    mosk::block_options o;
    o.birth_grid = {0, 0.25, 0.5, 0.75, 1, 1.25};
    o.persistence_grid = {0, 0.1, 0.2, 0.4, 0.8};
    const std::size_t width = mosk::block_width(o);
    auto row = [&](const mosk::bar_span& s, double* out) { mosk::persistence_blocks(s, o, out); };
    // The setting outlives this test, so the former value is kept and put back before the
    // comparisons.
    const double previous = mosk::set_work_per_thread(1);
    std::vector<double> one(columns.size() * width), four(columns.size() * width);
    mosk::feature_matrix(columns, 1, mosk::bar_axis::plane, width, 1, row, one.data());
    mosk::feature_matrix(columns, 1, mosk::bar_axis::plane, width, 4, row, four.data());
    mosk::set_work_per_thread(previous);
    // Exact equality, without a tolerance: the split over threads must not change even the
    // rounding.
    EXPECT_EQ(one, four);
    // Row k is the function of the intervals of dimension 1 of barcode k alone.
    bars chosen;
    // The chosen intervals keep their order, so the sums are added up in the same order and can be
    // compared exactly below.
    for (std::size_t i = 0; i < many[17].birth.size(); ++i) {
        if (dims[17][i] != 1) continue;
        chosen.birth.push_back(many[17].birth[i]);
        chosen.death.push_back(many[17].death[i]);
    }
    std::vector<double> alone(width);
    mosk::persistence_blocks(chosen.span(), o, alone.data());
    // The matrix is stored by columns, one row per barcode: with 300 barcodes, feature 2 of
    // barcode 17 is at 17 + 2 * 300 = 617.
    for (std::size_t c = 0; c < width; ++c) EXPECT_EQ(one[17 + c * columns.size()], alone[c]);
}

TEST(Vectorisations, SelectedBarsAreCutAndPlacedOnTheirAxis) {
    const double inf = std::numeric_limits<double>::infinity();
    // Row 0 has another dimension and must not be selected, yet its death of 12 is the largest
    // finite value and so sets the cut when the cut is NaN.
    const int dims[] = {0, 1, 1, 1};
    std::vector<double> birth, death;
    // Sublevel: the dimension 1, the class that never dies cut at the largest
    // finite value (any dimension), or at the cut given; one born after the
    // cut gets length 0.
    const double b[] = {0, 1, 2, 9};
    const double d[] = {12, 3, inf, inf};
    mosk::barcode_columns c{dims, b, d, 4, false, std::numeric_limits<double>::quiet_NaN()};
    mosk::select_bars(c, 1, mosk::bar_axis::plane, birth, death);
    EXPECT_EQ(birth, (std::vector<double>{1, 2, 9}));
    EXPECT_EQ(death, (std::vector<double>{3, 12, 12}));
    c.cut = 5;
    mosk::select_bars(c, 1, mosk::bar_axis::sublevel, birth, death);
    // The interval born at 9 is past the cut of 5 and ends at its own birth; the one from 1 to 3
    // ends before the cut and is unchanged.
    EXPECT_EQ(death, (std::vector<double>{3, 5, 9}));
    // Superlevel: births above deaths, read negated and cut there (the cut is
    // on the negated axis); back on the value axis, or in the plane.
    const double ub[] = {10, 8, 7, 6};
    const double ud[] = {0, 5, -inf, 6};
    mosk::barcode_columns u{dims, ub, ud, 4, true, std::numeric_limits<double>::quiet_NaN()};
    mosk::select_bars(u, 1, mosk::bar_axis::sublevel, birth, death);
    EXPECT_EQ(birth, (std::vector<double>{-8, -7, -6}));
    // On the negated axis the largest finite value is 0, from the death in row 0, so the class
    // that never dies ends there.
    EXPECT_EQ(death, (std::vector<double>{-5, 0, -6}));
    mosk::select_bars(u, 1, mosk::bar_axis::value, birth, death);
    EXPECT_EQ(birth, (std::vector<double>{8, 7, 6}));
    EXPECT_EQ(death, (std::vector<double>{5, 0, 6}));
    mosk::select_bars(u, 1, mosk::bar_axis::plane, birth, death);
    // In the plane the birth stays on the value axis and the death is the birth plus the length: 8
    // + 3 = 11, 7 + 7 = 14 and 6 + 0 = 6.
    EXPECT_EQ(death, (std::vector<double>{11, 14, 6}));
    // Not barcodes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double bad_b[] = {0, 1, 2, nan};
    EXPECT_THROW(mosk::select_bars(mosk::barcode_columns{dims, bad_b, d, 4, false, 0}, 1, mosk::bar_axis::plane,
                                   birth, death),
                 std::invalid_argument);
    // Rows that are valid as sublevel intervals are refused as superlevel ones, since row 1 is
    // born at 1, below its death at 3.
    EXPECT_THROW(mosk::select_bars(mosk::barcode_columns{dims, b, d, 4, true, 0}, 1, mosk::bar_axis::plane, birth,
                                   death),
                 std::invalid_argument);
}

TEST(Vectorisations, RefusedInput) {
    std::vector<double> out(64);
    const bars backwards{{1}, {0.5}};
    const bars infinite{{0}, {INFINITY}};
    EXPECT_THROW(mosk::algebraic_functions(backwards.span(), out.data()), std::invalid_argument);
    EXPECT_THROW(mosk::tropical_coordinates(infinite.span(), 1, out.data()), std::invalid_argument);
    // Options are checked even when there are no intervals: the barcode is empty here and in the
    // calls below, so only the option can cause the refusal.
    EXPECT_THROW(mosk::tropical_coordinates(bars{}.span(), 0, out.data()), std::invalid_argument);
    mosk::template_options t;
    t.delta = 0;
    EXPECT_THROW(mosk::template_functions(bars{}.span(), t, out.data()), std::invalid_argument);
    mosk::block_options b;
    b.persistence_grid = {0, 1};
    b.birth_grid = {1, 0};
    EXPECT_THROW(mosk::persistence_blocks(bars{}.span(), b, out.data()), std::invalid_argument);
    // The grid is made increasing again so that tau, above 1, is the only reason left for the next
    // refusal.
    b.birth_grid = {0, 1};
    b.tau = 1.5;
    EXPECT_THROW(mosk::persistence_blocks(bars{}.span(), b, out.data()), std::invalid_argument);
    EXPECT_THROW(mosk::complex_polynomial(bars{}.span(), mosk::polynomial_map::r, 0, out.data()),
                 std::invalid_argument);
}

}  // namespace
