/*
 * Checks how square distance matrices, stored column by column, are validated and built. The
 * validator runs over a table of small matrices, each paired with the one fault it should report.
 * The two builders write into buffers preset to -1, so an entry they leave unwritten shows up as a
 * mismatch.
 */
#include <mosk/metric/distance_matrix.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace {

using fault = mosk::distance_matrix_fault;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A column-major n x n array from rows written out.
std::vector<double> column_major(const std::vector<std::vector<double>>& rows) {
    // Each row needs n entries, as a shorter one would be read past its end. In a 3 x 3 matrix,
    // row 0 column 2 lands at index 6.
    const std::size_t n = rows.size();
    std::vector<double> values(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) values[i + j * n] = rows[i][j];
    return values;
}

struct fault_case {
    std::string name;
    std::vector<std::vector<double>> rows;
    fault expected;
};

TEST(DistanceMatrix, FaultsInTheirOrderOfPrecedence) {
    const double big = 1e6;
    // A missing value outranks a negative one, which outranks asymmetry, wherever they stand: in
    // "missing before negative" the -1 is at index 1 and the NaN only at index 6. The tolerance
    // cases differ by 5e-7 and 5e-6 at a size of 1e6, so the relative limit lies between 5e-13 and
    // 5e-12.
    const std::vector<fault_case> cases = {
        {"empty", {}, fault::none},
        {"one point", {{0}}, fault::none},
        {"valid", {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}, fault::none},
        {"diagonal ignored but for NaN", {{-5, 1}, {1, 7}}, fault::none},
        {"NaN on the diagonal", {{nan, 1}, {1, 0}}, fault::missing},
        {"NaN above", {{0, nan}, {1, 0}}, fault::missing},
        {"NaN below", {{0, 1}, {nan, 0}}, fault::missing},
        {"missing before negative", {{0, -1, nan}, {-1, 0, 1}, {1, 1, 0}}, fault::missing},
        {"negative", {{0, -1}, {-1, 0}}, fault::negative},
        {"negative before asymmetric", {{0, -1, 1}, {-1, 0, 2}, {5, 2, 0}}, fault::negative},
        {"asymmetric", {{0, 1}, {2, 0}}, fault::asymmetric},
        {"within the relative tolerance", {{0, big}, {big * (1 + 5e-13), 0}}, fault::none},
        {"beyond the relative tolerance", {{0, big}, {big * (1 + 5e-12), 0}}, fault::asymmetric},
        {"equal infinities", {{0, inf}, {inf, 0}}, fault::none},
        {"an infinity against a number", {{0, inf}, {1e308, 0}}, fault::asymmetric},
        {"signed zeros are equal", {{0, -0.0}, {0.0, 0}}, fault::none},
    };
    for (const fault_case& c : cases) {
        const std::vector<double> values = column_major(c.rows);
        EXPECT_EQ(mosk::find_distance_matrix_fault(values.data(), c.rows.size()), c.expected) << c.name;
    }
}

TEST(DistanceMatrix, SymmetrisedFromTheLowerTriangle) {
    // The 9s on the diagonal and the 7, 8, 6 above it are decoys that must not reach the result.
    const std::vector<double> values = column_major({{9, 7, 8}, {1, 9, 6}, {2, 3, 9}});
    std::vector<double> out(9, -1);
    mosk::symmetrise_distance_matrix(values.data(), 3, out.data());
    EXPECT_EQ(out, column_major({{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}));
}

TEST(DistanceMatrix, FullMatrixOfALowerTriangleWritesNegativeZeroAsZero) {
    // The layout of a dist object: (2,1), (3,1), (4,1), (3,2), (4,2), (4,3).
    const std::vector<double> lower = {1, 2, -0.0, 4, 5, 6};
    std::vector<double> out(16, -1);
    mosk::distance_matrix_from_lower_triangle(lower.data(), 4, out.data());
    EXPECT_EQ(out, column_major({{0, 1, 2, 0}, {1, 0, 4, 5}, {2, 4, 0, 6}, {0, 5, 6, 0}}));
    // The comparison above cannot see the sign of a zero, since -0.0 == 0.0, so the sign bit is
    // tested separately.
    for (double v : out) EXPECT_FALSE(std::signbit(v));
    std::vector<double> none;
    // With no points there is nothing to read or write, so a null input must be accepted.
    mosk::distance_matrix_from_lower_triangle(nullptr, 0, none.data());
}

}  // namespace
