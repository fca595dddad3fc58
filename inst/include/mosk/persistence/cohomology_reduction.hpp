// The reduction of a coboundary matrix (coboundary_matrix.hpp) with
// clearing, and the persistence pairs it gives.
#ifndef MOSK_COHOMOLOGY_REDUCTION_HPP
#define MOSK_COHOMOLOGY_REDUCTION_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "coboundary_matrix.hpp"
#include "column_heap.hpp"
#include "prime_field.hpp"

namespace mosk {
namespace detail {

// The pairs of a reduction, as stream positions: (death, birth) for the
// classes that die, in the order they were found, and the births of the
// classes that never die.
struct persistence_pairs {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> finite;
    std::vector<std::uint32_t> essential;
};

// The working column of a reduction over `field`: entries cancelling in
// pairs over Z/2, terms with coefficients over Z/p.
template <typename Field>
auto working_column(const Field& field) {
    if constexpr (Field::is_z2) return column_heap();
    else return modular_column_heap(field);
}

inline std::uint32_t row_of(std::uint32_t row) noexcept { return row; }
inline std::uint32_t row_of(const modular_column_heap::term& t) noexcept { return t.row; }

// Reduces the columns dimension by dimension, each dimension's columns in
// reverse filtration order; the pivot of a column is its earliest coface. A
// column whose simplex is a pivot already (it dies, as the coface of a
// lower-dimensional column) is cleared: skipped without being reduced. A
// column reduced to nothing is a birth that never dies; otherwise its
// simplex is born and dies at its pivot, and the column is kept under its
// pivot for the columns that follow (only when it was changed; an
// unchanged one is read from the matrix). Polls for cancellation.
//
// Over Z/2 (z2_field) a column is its rows, read in place from the matrix;
// over Z/p (prime_field), on a matrix made with signs, a column is its terms
// with the signs as coefficients, and a column adds -(its pivot entry) /
// (the owner's pivot entry) times the column that owns its pivot. The pairs
// are those of any reduction of the same matrix over that field.
template <typename Field>
persistence_pairs reduce_with_clearing(const coboundary_matrix& matrix, const Field& field) {
    using entry = typename std::conditional<Field::is_z2, std::uint32_t, modular_column_heap::term>::type;
    constexpr std::uint32_t none = UINT32_MAX;
    const std::uint32_t column_count = matrix.column_count();
    persistence_pairs pairs;
    std::vector<std::uint32_t> pivot_owner(matrix.row_count, none);
    std::vector<unsigned char> cleared(matrix.row_count, 0);
    std::vector<std::uint32_t> stored_as(column_count, none);
    std::vector<std::vector<entry>> stored;
    // Column c as it is in the matrix (over Z/p its terms, made in `out`).
    auto matrix_column = [&](std::uint32_t c, std::vector<entry>& out) -> const entry* {
        if constexpr (Field::is_z2) {
            (void)out;
            return matrix.column(c);
        } else {
            const std::uint32_t* rows = matrix.column(c);
            const std::size_t length = matrix.column_length(c);
            const std::size_t at = matrix.offset[c];
            out.resize(length);
            for (std::size_t i = 0; i < length; ++i) out[i] = entry{rows[i], field.sign(matrix.odd[at + i])};
            return out.data();
        }
    };
    auto working = working_column(field);
    std::vector<entry> original, other;
    cancellation_poller poller;
    for (unsigned long long d = 0; d <= matrix.top_dimension; ++d) {
        for (std::uint32_t c = column_count; c-- > 0;) {
            poller.tick();
            if (matrix.dimension[c] != d) continue;
            const std::uint32_t birth = matrix.position[c];
            if (cleared[birth]) continue;
            const std::size_t length = matrix.column_length(c);
            if (length == 0) {
                pairs.essential.push_back(birth);
                continue;
            }
            const entry* first = matrix_column(c, original);
            entry pivot = first[0];
            std::uint32_t owner = pivot_owner[row_of(pivot)];
            if (owner != none) {
                if constexpr (Field::is_z2) {
                    working.assign(first, length);
                } else {
                    working.clear();
                    working.add(first, length, 1);
                }
                while (owner != none) {
                    poller.tick(length);
                    const entry* added = nullptr;
                    std::size_t added_length = 0;
                    if (stored_as[owner] == none) {
                        added = matrix_column(owner, other);
                        added_length = matrix.column_length(owner);
                    } else {
                        const std::vector<entry>& column = stored[stored_as[owner]];
                        added = column.data();
                        added_length = column.size();
                    }
                    if constexpr (Field::is_z2) {
                        working.add(added, added_length);
                    } else {
                        // The owner's pivot is its first term.
                        const std::uint32_t factor =
                            field.multiply(field.negate(pivot.coefficient), field.inverse(added[0].coefficient));
                        working.add(added, added_length, factor);
                    }
                    pivot = working.pivot();
                    if (row_of(pivot) == none) break;
                    owner = pivot_owner[row_of(pivot)];
                }
                if (row_of(pivot) == none) {
                    pairs.essential.push_back(birth);
                    continue;
                }
                stored_as[c] = static_cast<std::uint32_t>(stored.size());
                stored.emplace_back();
                working.extract(stored.back());
            }
            pivot_owner[row_of(pivot)] = c;
            cleared[row_of(pivot)] = 1;
            pairs.finite.emplace_back(row_of(pivot), birth);
        }
    }
    return pairs;
}

// The same over Z/2.
inline persistence_pairs reduce_with_clearing(const coboundary_matrix& matrix) {
    return reduce_with_clearing(matrix, z2_field{});
}

}  // namespace detail
}  // namespace mosk

#endif
