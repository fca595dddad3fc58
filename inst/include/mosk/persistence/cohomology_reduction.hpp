// The reduction of a coboundary matrix (coboundary_matrix.hpp) with
// clearing, and the persistence pairs it gives.
#ifndef MOSK_COHOMOLOGY_REDUCTION_HPP
#define MOSK_COHOMOLOGY_REDUCTION_HPP

#include <cstddef>
#include <cstdint>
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

// Reduces the columns dimension by dimension, each dimension's columns in
// reverse filtration order; the pivot of a column is its earliest coface. A
// column whose simplex is a pivot already (it dies, as the coface of a
// lower-dimensional column) is cleared: skipped without being reduced. A
// column reduced to nothing is a birth that never dies; otherwise its
// simplex is born and dies at its pivot, and the column is kept under its
// pivot for the columns that follow (only when it was changed; an
// unchanged one is read from the matrix). Polls for cancellation.
inline persistence_pairs reduce_with_clearing(const coboundary_matrix& matrix) {
    constexpr std::uint32_t none = UINT32_MAX;
    const std::uint32_t column_count = matrix.column_count();
    persistence_pairs pairs;
    std::vector<std::uint32_t> pivot_owner(matrix.row_count, none);
    std::vector<unsigned char> cleared(matrix.row_count, 0);
    std::vector<std::uint32_t> stored_as(column_count, none);
    std::vector<std::vector<std::uint32_t>> stored;
    column_heap working;
    cancellation_poller poller;
    for (unsigned long long d = 0; d <= matrix.top_dimension; ++d) {
        for (std::uint32_t c = column_count; c-- > 0;) {
            poller.tick();
            if (matrix.dimension[c] != d) continue;
            const std::uint32_t birth = matrix.position[c];
            if (cleared[birth]) continue;
            const std::uint32_t* first = matrix.column(c);
            const std::size_t length = matrix.column_length(c);
            if (length == 0) {
                pairs.essential.push_back(birth);
                continue;
            }
            std::uint32_t pivot = first[0];
            std::uint32_t owner = pivot_owner[pivot];
            if (owner != none) {
                working.assign(first, length);
                while (owner != none) {
                    poller.tick(length);
                    if (stored_as[owner] == none) {
                        working.add(matrix.column(owner), matrix.column_length(owner));
                    } else {
                        const std::vector<std::uint32_t>& other = stored[stored_as[owner]];
                        working.add(other.data(), other.size());
                    }
                    pivot = working.pivot();
                    if (pivot == none) break;
                    owner = pivot_owner[pivot];
                }
                if (pivot == none) {
                    pairs.essential.push_back(birth);
                    continue;
                }
                stored_as[c] = static_cast<std::uint32_t>(stored.size());
                stored.emplace_back();
                working.extract(stored.back());
            }
            pivot_owner[pivot] = c;
            cleared[pivot] = 1;
            pairs.finite.emplace_back(pivot, birth);
        }
    }
    return pairs;
}

// reduce_with_clearing over Z/p, on a matrix made with signs: a column
// adds -(its pivot entry) / (the owner's pivot entry) times the column that
// owns its pivot. The pairs are those of any reduction of the same matrix
// over Z/p.
inline persistence_pairs reduce_with_clearing(const coboundary_matrix& matrix, const prime_field& field) {
    using term = modular_column_heap::term;
    constexpr std::uint32_t none = UINT32_MAX;
    const std::uint32_t column_count = matrix.column_count();
    persistence_pairs pairs;
    std::vector<std::uint32_t> pivot_owner(matrix.row_count, none);
    std::vector<unsigned char> cleared(matrix.row_count, 0);
    std::vector<std::uint32_t> stored_as(column_count, none);
    std::vector<std::vector<term>> stored;
    std::vector<term> original;
    // Column c as it is in the matrix.
    auto column_terms = [&](std::uint32_t c, std::vector<term>& out) {
        const std::uint32_t* rows = matrix.column(c);
        const std::size_t length = matrix.column_length(c);
        const std::size_t at = matrix.offset[c];
        out.resize(length);
        for (std::size_t i = 0; i < length; ++i) out[i] = term{rows[i], field.sign(matrix.odd[at + i])};
    };
    modular_column_heap working(field);
    std::vector<term> other;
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
            column_terms(c, original);
            term pivot = original[0];
            std::uint32_t owner = pivot_owner[pivot.row];
            if (owner != none) {
                working.clear();
                working.add(original.data(), original.size(), 1);
                while (owner != none) {
                    poller.tick(length);
                    const std::vector<term>* added = &other;
                    if (stored_as[owner] == none) column_terms(owner, other);
                    else added = &stored[stored_as[owner]];
                    // The owner's pivot is its first term.
                    const std::uint32_t factor =
                        field.multiply(field.negate(pivot.coefficient), field.inverse((*added)[0].coefficient));
                    working.add(added->data(), added->size(), factor);
                    pivot = working.pivot();
                    if (pivot.row == none) break;
                    owner = pivot_owner[pivot.row];
                }
                if (pivot.row == none) {
                    pairs.essential.push_back(birth);
                    continue;
                }
                stored_as[c] = static_cast<std::uint32_t>(stored.size());
                stored.emplace_back();
                working.extract(stored.back());
            }
            pivot_owner[pivot.row] = c;
            cleared[pivot.row] = 1;
            pairs.finite.emplace_back(pivot.row, birth);
        }
    }
    return pairs;
}

}  // namespace detail
}  // namespace mosk

#endif
