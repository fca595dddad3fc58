// The matrices of many diagrams: the numbering of the pairs, the distances
// against the pairwise functions on any number of threads, the kernels
// against their definitions (the exact sliced Wasserstein integral against
// many directions), the memory account and the cancellation hook.
#include <gtest/gtest.h>

#include <mosk/statistics/diagram_kernels.hpp>
#include <mosk/statistics/diagram_matrix.hpp>

#include "test_support.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

const double inf = std::numeric_limits<double>::infinity();

// n diagrams of random sizes; every fourth has a class that never dies.
std::vector<mosk::persistence_diagram> random_diagrams(unsigned seed, std::size_t n, int most) {
    // A fixed seed repeats the same diagrams on every run with a given standard library. The
    // distributions may draw differently under another one, so the tests compare computed values
    // with each other and not with stored numbers.
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<int> size(0, most);
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> life(4);
    std::vector<mosk::persistence_diagram> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The count may be 0, so empty diagrams can be among the inputs.
        const int points = size(gen);
        for (int i = 0; i < points; ++i) {
            // The lifetime is drawn with mean 1/4 and is not negative, so no death comes before
            // its birth.
            const double b = unit(gen);
            out[k].add(b, b + life(gen));
        }
        if (k % 4 == 0) out[k].add(0, inf);
    }
    return out;
}

TEST(DiagramMatrix, PairsAreNumberedAsDistObjectsStoreThem) {
    for (bool diagonal : {false, true}) {
        // Sizes 0 and 1 matter: without the diagonal they have no pairs, the inner loops do
        // nothing, and the check after them demands a count of 0.
        for (std::size_t n = 0; n < 9; ++n) {
            const mosk::pair_numbering numbering(n, diagonal);
            std::size_t k = 0;
            for (std::size_t column = 0; column < n; ++column) {
                // The numbering runs down each column below the diagonal. For n = 4 without the
                // diagonal, numbers 0 to 5 are (1,0), (2,0), (3,0), (2,1), (3,1), (3,2); with it,
                // column 0 starts at (0,0) and there are 10 pairs.
                for (std::size_t row = diagonal ? column : column + 1; row < n; ++row, ++k) {
                    const mosk::diagram_pair_index p = numbering.at(k);
                    EXPECT_EQ(p.row, row);
                    EXPECT_EQ(p.column, column);
                    // The last pair has no successor, so next() is compared with at(k + 1) only
                    // before it.
                    if (k + 1 < numbering.count()) {
                        const mosk::diagram_pair_index q = numbering.next(p);
                        const mosk::diagram_pair_index r = numbering.at(k + 1);
                        EXPECT_EQ(q.row, r.row);
                        EXPECT_EQ(q.column, r.column);
                    }
                }
            }
            EXPECT_EQ(k, numbering.count());
        }
    }
}

TEST(DiagramMatrix, EveryEntryIsThePairwiseDistanceOnAnyNumberOfThreads) {
    const std::vector<mosk::persistence_diagram> diagrams = random_diagrams(7, 13, 60);
    // The first case keeps the default options; the others change only the fields set below.
    std::vector<mosk::diagram_distance_options> cases(3);
    cases[1].metric = mosk::diagram_metric::wasserstein;
    cases[2].metric = mosk::diagram_metric::wasserstein;
    cases[2].order = 2;
    cases[2].ground = 2;
    cases[2].relative_error = 0;
    for (const mosk::diagram_distance_options& options : cases) {
        mosk::memory_account account;
        // Each unordered pair counts once and the diagonal is left out: 13 * 12 / 2 = 78.
        const std::size_t pairs = diagrams.size() * (diagrams.size() - 1) / 2;
        const std::vector<double> one = mosk::diagram_distances(diagrams, options, 0, pairs, 1, account);
        for (unsigned threads : {2u, 4u}) {
            mosk::memory_account other;
            // The vectors must be equal exactly, without a tolerance, so the number of threads may
            // not change even the rounding of an entry.
            EXPECT_EQ(mosk::diagram_distances(diagrams, options, 0, pairs, threads, other), one);
        }
        // A range of the pairs is that part of the whole.
        mosk::memory_account part;
        // The two numbers are a start and a count, not a start and an end: 17 and 30 cover entries
        // 17 to 46.
        const std::vector<double> middle = mosk::diagram_distances(diagrams, options, 17, 30, 3, part);
        EXPECT_EQ(middle, std::vector<double>(one.begin() + 17, one.begin() + 47));
        // The walk follows the pair numbering, column j outside and row i > j inside, and passes
        // the column's diagram first.
        std::size_t k = 0;
        for (std::size_t j = 0; j < diagrams.size(); ++j)
            for (std::size_t i = j + 1; i < diagrams.size(); ++i, ++k)
                EXPECT_EQ(one[k], mosk::diagram_distance(diagrams[j], diagrams[i], options));
    }
}

TEST(DiagramMatrix, KernelsAreTheirDefinitions) {
    const std::vector<mosk::persistence_diagram> diagrams = random_diagrams(8, 7, 6);
    std::vector<std::vector<mosk::diagram_point>> points;
    for (const auto& d : diagrams) points.push_back(d.off_diagonal_points());
    for (const auto& x : points) {
        for (const auto& y : points) {
            // The scale-space kernel written out.
            const double s = 0.3;
            // The second exponential uses q mirrored in the diagonal, so a point with birth equal
            // to death adds nothing. With an empty diagram the sum stays 0. Infinite deaths on
            // both sides would make inf - inf, a NaN that fails the comparison.
            double sum = 0;
            for (const auto& p : x)
                for (const auto& q : y)
                    sum += std::exp(-(std::pow(p.birth - q.birth, 2) + std::pow(p.death - q.death, 2)) / (8 * s)) -
                           std::exp(-(std::pow(p.birth - q.death, 2) + std::pow(p.death - q.birth, 2)) / (8 * s));
            EXPECT_NEAR(mosk::persistence_scale_space_kernel(x, y, s), sum / (8 * 3.141592653589793 * s), 1e-13);
            // The exact integral against a fine mean over directions.
            const double exact = mosk::sliced_wasserstein_distance_exact(x, y);
            EXPECT_NEAR(exact, mosk::sliced_wasserstein_distance(x, y, 20000), 1e-7);
            // Symmetry is checked for exact equality, unlike the two approximate comparisons
            // above.
            EXPECT_EQ(mosk::sliced_wasserstein_distance(x, y, 10), mosk::sliced_wasserstein_distance(y, x, 10));
        }
    }
    mosk::memory_account account;
    mosk::diagram_kernel_options options;
    // Kernel values include the diagonal, so 7 diagrams give 7 * 8 / 2 = 28 entries, and entry 0
    // is the pair (0,0).
    const std::vector<double> one = mosk::diagram_kernel_values(points, options, 0, 28, 1, account);
    EXPECT_EQ(mosk::diagram_kernel_values(points, options, 0, 28, 4, account), one);
    EXPECT_EQ(one[0], 1.0);  // a diagram with itself
}

TEST(DiagramMatrix, CrossEntriesAreThePairwiseValuesColumnByColumn) {
    // The numbering: entry k is row k % rows, column k / rows.
    for (std::size_t rows : {1u, 3u}) {
        const mosk::cross_numbering numbering(rows, 4);
        // A wrong count ends the test here, before the loop that relies on it.
        ASSERT_EQ(numbering.count(), rows * 4);
        for (std::size_t k = 0; k < numbering.count(); ++k) {
            const mosk::diagram_pair_index p = numbering.at(k);
            EXPECT_EQ(p.row, k % rows);
            EXPECT_EQ(p.column, k / rows);
            if (k + 1 < numbering.count()) {
                const mosk::diagram_pair_index q = numbering.next(p);
                EXPECT_EQ(q.row, numbering.at(k + 1).row);
                EXPECT_EQ(q.column, numbering.at(k + 1).column);
            }
        }
    }
    const std::vector<mosk::persistence_diagram> columns = random_diagrams(11, 6, 50);
    const std::vector<mosk::persistence_diagram> rows = random_diagrams(12, 5, 50);
    // With 5 rows and 6 columns there are 30 entries; the unequal sizes let a swap of rows and
    // columns show.
    const std::size_t entries = rows.size() * columns.size();
    std::vector<mosk::diagram_distance_options> cases(2);
    cases[1].metric = mosk::diagram_metric::wasserstein;
    cases[1].order = 2;
    for (const mosk::diagram_distance_options& options : cases) {
        mosk::memory_account account;
        const std::vector<double> one = mosk::diagram_cross_distances(rows, columns, options, 0, entries, 1, account);
        EXPECT_EQ(mosk::diagram_cross_distances(rows, columns, options, 0, entries, 3, account), one);
        // Entries 7 to 17 start at row 2 of column 1 and end at row 2 of column 3, so the range
        // begins and ends inside a column.
        EXPECT_EQ(mosk::diagram_cross_distances(rows, columns, options, 7, 11, 2, account),
                  std::vector<double>(one.begin() + 7, one.begin() + 18));
        for (std::size_t k = 0; k < entries; ++k)
            EXPECT_EQ(one[k], mosk::diagram_distance(columns[k / rows.size()], rows[k % rows.size()], options));
    }
    std::vector<std::vector<mosk::diagram_point>> row_points, column_points;
    for (const auto& d : rows) row_points.push_back(d.off_diagonal_points());
    for (const auto& d : columns) column_points.push_back(d.off_diagonal_points());
    mosk::diagram_kernel_options options;
    options.kind = mosk::diagram_kernel_kind::persistence_scale_space;
    mosk::memory_account account;
    const std::vector<double> kernel =
        mosk::diagram_cross_kernel_values(row_points, column_points, options, 0, entries, 4, account);
    for (std::size_t k = 0; k < entries; ++k)
        EXPECT_EQ(kernel[k], mosk::diagram_kernel(column_points[k / rows.size()], row_points[k % rows.size()], options));
    // Starting at 1 with a count of 30 reaches one entry past the end.
    EXPECT_THROW(mosk::diagram_cross_distances(rows, columns, cases[0], 1, entries, 1, account), std::out_of_range);
    // This changes the options used for the kernel values above, so it has to come after those
    // comparisons.
    options.scale = -1;
    EXPECT_THROW(mosk::diagram_cross_kernel_values(row_points, column_points, options, 0, 1, 1, account),
                 std::invalid_argument);
}

TEST(DiagramMatrix, TheValuesAreChargedAndTheHookStopsThem) {
    const std::vector<mosk::persistence_diagram> diagrams = random_diagrams(9, 40, 400);
    const std::size_t pairs = 40 * 39 / 2;
    {
        // The 780 doubles alone need 6240 bytes, well over this limit. The enclosing braces end
        // the guard before the cancellation part, where a limit still in force could throw first.
        kvel_test::limit_guard limit(1000);
        mosk::memory_account account;
        EXPECT_THROW(mosk::diagram_distances(diagrams, mosk::diagram_distance_options(), 0, pairs, 2, account),
                     mosk::memory_limit_exceeded);
    }
    // The hook asks for a stop at every call and stays connected for both thread counts below.
    kvel_test::connected_hook hook([] { return true; });
    for (unsigned threads : {1u, 4u}) {
        mosk::memory_account account;
        mosk::diagram_distance_options options;
        options.metric = mosk::diagram_metric::wasserstein;
        options.relative_error = 0;
        // The exception has to reach the calling thread even with four threads, since one escaping
        // a std::thread would terminate the program.
        EXPECT_THROW(mosk::diagram_distances(diagrams, options, 0, pairs, threads, account),
                     mosk::computation_cancelled);
    }
}

}  // namespace
