/*
 * Checks who owns the rows of the matrix as it is built, written, moved and returned. fill gives
 * every entry a value computed from its place, and expect_filled recomputes those values, so a
 * lost, swapped or shared row shows as a wrong number. The move tests then look at both sides: the
 * target has the entries, the source a null row table and a zero row count.
 */
#include <mosk/legacy/basic_matrix.hpp>

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

using matrix = mosk::basic_matrix<double>;

// Entry (1, 2) becomes 12; with at most ten columns no two entries are equal.
void fill(matrix& m) {
    for (unsigned long long i = 0; i < m.row_count; ++i)
        for (unsigned long long j = 0; j < m.column_count; ++j)
            m.rows[i][j] = 10.0 * static_cast<double>(i) + static_cast<double>(j);
}

// A failed ASSERT returns from this helper alone, before the loop could read through wrong counts
// or a null table; the calling test goes on.
void expect_filled(const matrix& m, unsigned long long rows, unsigned long long cols) {
    ASSERT_EQ(m.row_count, rows);
    ASSERT_EQ(m.column_count, cols);
    ASSERT_NE(m.rows, nullptr);
    for (unsigned long long i = 0; i < rows; ++i)
        for (unsigned long long j = 0; j < cols; ++j)
            EXPECT_EQ(m.rows[i][j], 10.0 * static_cast<double>(i) + static_cast<double>(j))
                << "at (" << i << ", " << j << ")";
}

TEST(BasicMatrix, IsMoveOnly) {
    static_assert(!std::is_copy_constructible<matrix>::value, "copyable");
    static_assert(!std::is_copy_assignable<matrix>::value, "copy-assignable");
    static_assert(std::is_nothrow_move_constructible<matrix>::value, "move ctor");
    static_assert(std::is_nothrow_move_assignable<matrix>::value, "move assign");
    static_assert(std::has_virtual_destructor<matrix>::value, "virtual dtor");
}

TEST(BasicMatrix, ElementsWrittenAreReadBack) {
    struct shape { unsigned long long rows, cols; };
    // The shape 5 by 0 has rows without elements, and expect_filled still wants a non-null row
    // table for it.
    for (shape s : {shape{1, 1}, shape{3, 2}, shape{2, 7}, shape{5, 0}}) {
        matrix m(s.rows, s.cols);
        fill(m);
        expect_filled(m, s.rows, s.cols);
        // Rows are separate allocations: writing one leaves the others alone.
        if (s.rows > 1 && s.cols > 0) {
            EXPECT_NE(m.rows[0], m.rows[1]);
            m.rows[0][0] = -1.0;
            EXPECT_EQ(m.rows[1][0], 10.0);
        }
    }
}

TEST(BasicMatrix, ZeroRows) {
    matrix m(0, 3);
    EXPECT_EQ(m.row_count, 0u);
    EXPECT_EQ(m.column_count, 3u);
    matrix moved(std::move(m));
    EXPECT_EQ(moved.row_count, 0u);
    EXPECT_EQ(moved.column_count, 3u);
}

TEST(BasicMatrix, MoveConstructionLeavesSourceOwningNothing) {
    matrix source(4, 3);
    fill(source);
    // Noted before the move, so that the equality below shows the table itself changed hands.
    double** rows = source.rows;
    matrix target(std::move(source));
    EXPECT_EQ(source.rows, nullptr);
    EXPECT_EQ(source.row_count, 0u);
    EXPECT_EQ(source.column_count, 0u);
    EXPECT_EQ(target.rows, rows);
    expect_filled(target, 4, 3);
}

TEST(BasicMatrix, MoveAssignmentReleasesTargetAndTakesRows) {
    matrix source(2, 5);
    fill(source);
    matrix target(6, 1);  // its rows must be freed (the leak checker sees it)
    fill(target);
    target = std::move(source);
    EXPECT_EQ(source.rows, nullptr);
    EXPECT_EQ(source.row_count, 0u);
    expect_filled(target, 2, 5);

    // An assignment that freed its target first would lose the rows here.
    matrix& alias = target;
    target = std::move(alias);  // self-move keeps the rows
    expect_filled(target, 2, 5);
}

TEST(BasicMatrix, ReturnedByValueWithoutCopy) {
    auto make = [] {
        matrix m(3, 3);
        fill(m);
        return m;
    };
    matrix m = make();
    expect_filled(m, 3, 3);
}

}  // namespace
