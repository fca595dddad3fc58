// The edges of the Vietoris-Rips 1-skeleton of a metric space, found once
// for every builder of it: the explicit complex's graph
// (vietoris_rips_complex.hpp) and the flag engine's skeleton
// (flag_engine/flag_skeleton.hpp).
//
// An edge joins every pair c < i whose distance x, computed once as
// distance(c, i) (the smaller index first), has cut_off >= x: the cut-off
// is inclusive and a NaN distance never makes an edge. Kept for the entry
// points' results (COMPATIBILITY.md, `rips-pair-order` and
// `rips-cut-off-inclusive`).
//
// The pairs are cut into consecutive ranges of rows of about equal numbers
// of pairs, for the threads of thread_count(); a builder writes each range
// where no other range writes (rows of its own, or a list of its own), so
// that what it builds is the same for every number of threads.
#ifndef MOSK_RIPS_EDGES_HPP
#define MOSK_RIPS_EDGES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../metric/metric_spaces.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/parallel.hpp"

namespace mosk {

// The rows of the pairs (c, i), c < i, of n points, cut into consecutive
// ranges of about equal numbers of pairs: range k holds the rows c of
// [first[k], first[k + 1]), row c the pairs (c, i) for i > c. A range holds
// at least 2^16 pairs (a fraction of a millisecond of distances), and there
// are at most about 4096 of them.
template <typename Index>
std::vector<Index> pair_row_ranges(Index n, std::uint64_t pairs) {
    const std::uint64_t share = std::max<std::uint64_t>(std::uint64_t(1) << 16, pairs >> 12);
    std::vector<Index> first{0};
    std::uint64_t taken = 0;
    for (Index c = 0; c + 1 < n; ++c) {
        taken += n - 1 - c;
        if (taken >= share && c + 2 < n) {
            first.push_back(c + 1);
            taken = 0;
        }
    }
    first.push_back(n == 0 ? 0 : n - 1);
    return first;
}

// How the pairs are grouped into rows.
enum class rips_rows {
    by_lower,  // row c: the pairs (c, i), i > c, i ascending (the layout of the engine's skeleton)
    by_upper,  // row i: the pairs (c, i), c < i, c ascending (each point's lower neighbours)
};

template <typename T>
class rips_edges {
public:
    // With `split`, the rows in ranges of pair_row_ranges' sizes (for
    // by_upper, the same rule on the rows i); else one range of every row.
    rips_edges(const finite_metric_space<T>& space, T cut_off, rips_rows rows, bool split = true)
        : space_(space), cut_off_(cut_off), rows_(rows), n_(space.size()) {
        const std::uint64_t pairs = n_ * (n_ == 0 ? 0 : n_ - 1) / 2;
        if (rows_ == rips_rows::by_lower) {
            if (split) {
                first_ = pair_row_ranges<std::uint64_t>(n_, pairs);
            } else {
                first_ = {0, n_ == 0 ? 0 : n_ - 1};
            }
        } else {
            // Row i holds i pairs; the rows are 1 .. n - 1.
            first_ = {1};
            if (split) {
                const std::uint64_t share = std::max<std::uint64_t>(std::uint64_t(1) << 16, pairs >> 12);
                std::uint64_t taken = 0;
                for (std::uint64_t i = 1; i + 1 < n_; ++i) {
                    taken += i;
                    if (taken >= share) {
                        first_.push_back(i + 1);
                        taken = 0;
                    }
                }
            }
            first_.push_back(std::max<std::uint64_t>(n_, 1));
        }
    }

    // Whether a distance makes an edge.
    bool within(T x) const noexcept { return cut_off_ >= x; }

    std::size_t ranges() const noexcept { return first_.size() - 1; }

    // Calls keep(c, i, x) for every edge of range k, row by row; polls
    // `poller` once a row, with the row's pairs.
    template <typename Keep>
    void scan(std::size_t k, cancellation_poller& poller, Keep&& keep) const {
        if (rows_ == rips_rows::by_lower) {
            for (std::uint64_t c = first_[k]; c < first_[k + 1]; ++c) {
                poller.tick(n_ - c);
                for (std::uint64_t i = c + 1; i < n_; ++i) {
                    const T x = space_.distance(c, i);
                    if (within(x)) keep(c, i, x);
                }
            }
        } else {
            for (std::uint64_t i = first_[k]; i < first_[k + 1]; ++i) {
                poller.tick(i);
                for (std::uint64_t c = 0; c < i; ++c) {
                    const T x = space_.distance(c, i);
                    if (within(x)) keep(c, i, x);
                }
            }
        }
    }

    // Calls body(r, poller) for r in [0, count) on the threads of
    // thread_count(), each call with its thread's poller (the calling
    // thread's is `caller`).
    template <typename Body>
    static void on_threads(std::size_t count, cancellation_poller& caller, Body&& body) {
        parallel_for(count, 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? caller : own;
            for (std::size_t r = begin; r < end; ++r) body(r, check);
        });
    }

private:
    const finite_metric_space<T>& space_;
    T cut_off_;
    rips_rows rows_;
    std::uint64_t n_;
    std::vector<std::uint64_t> first_;
};

}  // namespace mosk

#endif
