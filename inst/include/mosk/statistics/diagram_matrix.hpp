// Values between every two of many persistence diagrams: the distance
// matrix of the bottleneck or Wasserstein distance, and the loop over the
// pairs that the kernels (diagram_kernels.hpp) share.
//
// The pairs are numbered as R's `dist` objects store them: (1, 0), (2, 0),
// ..., (n - 1, 0), (2, 1), ... (row above column, column by column). A
// range of them is split over a thread team in blocks; every value is
// computed by the function of one pair alone, so the values are the same,
// bit for bit, whatever the number of threads and however the range is cut.
// The pair of diagrams i < j is given to the pairwise function in that
// order (a distance computed in floating point may differ in its last bits
// when its arguments are swapped).
// The calling thread polls the cancellation hook between its blocks and the
// workers their team's stop flag (inside the pairwise functions too).
#ifndef MOSK_STATISTICS_DIAGRAM_MATRIX_HPP
#define MOSK_STATISTICS_DIAGRAM_MATRIX_HPP

#include "bottleneck.hpp"
#include "diagram.hpp"
#include "wasserstein.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "../runtime/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mosk {

// A pair of diagrams by their positions, row > column (or row == column for
// the diagonal of a kernel matrix).
struct diagram_pair_index {
    std::size_t row;
    std::size_t column;
};

// The pairs of n diagrams in dist order, with or without the diagonal
// (row == column first in each column when it is included).
class pair_numbering {
public:
    pair_numbering(std::size_t n, bool diagonal) : n_(n), diagonal_(diagonal) {}

    std::size_t count() const {
        if (n_ == 0) return 0;
        return diagonal_ ? n_ * (n_ + 1) / 2 : n_ * (n_ - 1) / 2;
    }

    // The first pair of column c.
    std::size_t column_start(std::size_t c) const {
        // Columns 0 .. c - 1 hold (n - 1) + ... + (n - c) pairs, one more
        // each with the diagonal.
        const std::size_t before = c * n_ - c * (c + 1) / 2;
        return diagonal_ ? before + c : before;
    }

    diagram_pair_index at(std::size_t k) const {
        // The last column whose start is at most k.
        std::size_t low = 0;
        std::size_t high = n_;  // column_start(high) > k, with high == n_ as the end
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            if (column_start(mid) <= k)
                low = mid;
            else
                high = mid;
        }
        const std::size_t offset = k - column_start(low);
        return diagram_pair_index{low + offset + (diagonal_ ? 0 : 1), low};
    }

    // The pair after `p`.
    diagram_pair_index next(diagram_pair_index p) const {
        if (p.row + 1 < n_) return diagram_pair_index{p.row + 1, p.column};
        const std::size_t c = p.column + 1;
        return diagram_pair_index{diagonal_ ? c : c + 1, c};
    }

private:
    std::size_t n_;
    bool diagonal_;
};

// The entries of a matrix between `rows` new diagrams and `columns` others,
// in R's matrix order (column by column): entry k is the pair of row
// k % rows and column k / rows.
class cross_numbering {
public:
    cross_numbering(std::size_t rows, std::size_t columns) : rows_(rows), columns_(columns) {}

    std::size_t count() const { return rows_ * columns_; }

    diagram_pair_index at(std::size_t k) const { return diagram_pair_index{k % rows_, k / rows_}; }

    diagram_pair_index next(diagram_pair_index p) const {
        if (p.row + 1 < rows_) return diagram_pair_index{p.row + 1, p.column};
        return diagram_pair_index{0, p.column + 1};
    }

private:
    std::size_t rows_;
    std::size_t columns_;
};

// Runs value(column, row) (the earlier diagram first for a pair_numbering)
// for the pairs of `numbering`, writing each into out[k - first], over a
// team of up to `threads` threads.
template <typename Numbering, typename PairValue>
void for_pairs(const Numbering& numbering, std::size_t first, std::size_t count, unsigned threads,
               const PairValue& value, double* out) {
    if (count == 0) return;
    if (first > numbering.count() || count > numbering.count() - first)
        throw std::out_of_range("the pairs asked for are beyond the matrix");
    const unsigned used = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, count)));
    // Small blocks, so that the slow pairs spread over the threads.
    const std::size_t grain = std::max<std::size_t>(1, count / (static_cast<std::size_t>(used) * 64));
    auto body = [&](std::size_t begin, std::size_t end, unsigned) {
        diagram_pair_index p = numbering.at(first + begin);
        for (std::size_t k = begin; k < end; ++k) {
            out[k] = value(p.column, p.row);
            if (k + 1 < end) p = numbering.next(p);
        }
    };
    if (used == 1) {
        cancellation_poller poller;
        for (std::size_t begin = 0; begin < count; begin += grain) {
            body(begin, std::min(count, begin + grain), 0);
            poller.check();
        }
        return;
    }
    thread_team team(used);
    team.run(count, grain, body);
}

// The values of the pairs first .. first + count - 1 of `numbering` by
// for_pairs, charged to `account` as `what`.
template <typename Numbering, typename PairValue>
std::vector<double> charged_pair_values(const Numbering& numbering, std::size_t first, std::size_t count,
                                        unsigned threads, memory_account& account, const char* what,
                                        const PairValue& value) {
    account.charge(static_cast<std::uint64_t>(count) * sizeof(double), what);
    std::vector<double> out(count);
    for_pairs(numbering, first, count, threads, value, out.data());
    return out;
}

enum class diagram_metric { bottleneck, wasserstein };

struct diagram_distance_options {
    diagram_metric metric = diagram_metric::bottleneck;
    double order = 1;                                          // q, Wasserstein
    double ground = std::numeric_limits<double>::infinity();  // p, Wasserstein
    double relative_error = 0.01;                              // Wasserstein
};

// The distance of one pair: the pairwise functions themselves.
inline double diagram_distance(const persistence_diagram& x, const persistence_diagram& y,
                               const diagram_distance_options& options) {
    if (options.metric == diagram_metric::bottleneck) return bottleneck_distance(x, y);
    return wasserstein_distance_detailed(x, y, options.order, options.ground, options.relative_error).distance;
}

// The bytes a diagram holds, for the memory account.
inline std::uint64_t diagram_bytes(const persistence_diagram& d) {
    return static_cast<std::uint64_t>(d.points().capacity()) * sizeof(diagram_point) +
           static_cast<std::uint64_t>(d.infinite_births().capacity()) * sizeof(double) + sizeof(persistence_diagram);
}

// The distances of the pairs first .. first + count - 1 (dist order) of
// `diagrams`, on up to `threads` threads. The values are charged to
// `account` (the diagrams are the caller's, charged by it).
// The checks of the pairwise function, made once before any thread starts.
inline void check_distance_options(const diagram_distance_options& options) {
    if (options.metric == diagram_metric::wasserstein) {
        const ground_metric checked(options.ground, options.order);
        (void)checked;
        if (!(options.relative_error >= 0) || std::isinf(options.relative_error))
            throw std::invalid_argument("the relative error must be a finite number, at least 0");
    }
}

inline std::vector<double> diagram_distances(const std::vector<persistence_diagram>& diagrams,
                                             const diagram_distance_options& options, std::size_t first,
                                             std::size_t count, unsigned threads, memory_account& account) {
    check_distance_options(options);
    return charged_pair_values(
        pair_numbering(diagrams.size(), false), first, count, threads, account, "the distances between the diagrams",
        [&](std::size_t i, std::size_t j) { return diagram_distance(diagrams[i], diagrams[j], options); });
}

// The entries first .. first + count - 1 (cross_numbering order) of the
// matrix of the distances between the diagrams `rows` (new) and `columns`:
// entry (i, j) is diagram_distance(columns[j], rows[i]), the column's
// diagram first, as the pair j < i of one list is computed. On up to
// `threads` threads; the values are charged to `account`.
inline std::vector<double> diagram_cross_distances(const std::vector<persistence_diagram>& rows,
                                                   const std::vector<persistence_diagram>& columns,
                                                   const diagram_distance_options& options, std::size_t first,
                                                   std::size_t count, unsigned threads, memory_account& account) {
    check_distance_options(options);
    return charged_pair_values(
        cross_numbering(rows.size(), columns.size()), first, count, threads, account,
        "the distances between the diagrams",
        [&](std::size_t j, std::size_t i) { return diagram_distance(columns[j], rows[i], options); });
}

}  // namespace mosk

#endif
