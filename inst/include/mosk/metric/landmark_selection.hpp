// The randomised max-min choice of the landmarks of the lazy witness
// complex, parametrised by its source of random draws.
#ifndef MOSK_LANDMARK_SELECTION_HPP
#define MOSK_LANDMARK_SELECTION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "metric_spaces.hpp"
#include "../runtime/parallel.hpp"

namespace mosk {

// A draw of the C library's generator: rand() reduced modulo n (n >= 1).
// The entry points' selection; kept for the entry points' results.
struct c_library_draw {
    unsigned long long operator()(unsigned long long n) const {
        return static_cast<unsigned long long>(std::rand()) % n;
    }
};

namespace detail {

// The winner of a max-min pass so far: the first candidate strictly
// farther than every earlier one, point 0 at distance 0 while there is none.
template <typename T>
struct farthest_candidate {
    T best = T(0);
    unsigned long long winner = 0;

    void take(T distance, unsigned long long candidate) noexcept {
        if (distance > best) {
            best = distance;
            winner = candidate;
        }
    }
    // The winner of the candidates that follow.
    void take(const farthest_candidate& later) noexcept { take(later.best, later.winner); }
};

}  // namespace detail

// Randomised max-min choice of landmark_count landmarks (at least one) among
// the points of `space`, in the order chosen. A draw is draw(n), an index in
// [0, n) for the number of points n (c_library_draw when no source is
// given). The first landmark is one draw; each further one is the winner of
// a pass over the candidates: every point in ascending order when n <=
// candidate_count, otherwise candidate_count draws. A candidate's distance
// to the landmarks is the running minimum over the list (landmark first,
// replaced only by a strictly smaller value); the first candidate strictly
// farther than every earlier one wins, point 0 when none is at a positive
// distance. A candidate whose distance to the first landmark is NaN thus
// never wins, and NaN distances to later landmarks leave its running
// minimum unchanged. These tie and NaN rules are kept for the entry points'
// results.
//
// The distances of a pass are measured on thread_count() threads (one team
// for the whole selection), in blocks of consecutive candidates. The draws
// are all made on the calling thread, in order, never on a worker: a source
// may use what only that thread may touch (a host's generator, say), and an
// exception it throws leaves the selection. The winner is the same as in one
// pass over all candidates. A block yields the first candidate strictly
// farther than every earlier one of the block (none when no candidate is at
// a positive distance); the blocks' winners, taken in order, each replacing
// the running one only when strictly farther, give the first candidate at
// the largest positive distance.
//
// An empty space has no first landmark: the list comes back empty, without a
// draw. Counts that cannot be held raise std::bad_alloc before any draw.
template <typename T, typename Draw>
std::vector<unsigned long long> select_landmarks(const finite_metric_space<T>& space,
                                                 unsigned long long landmark_count,
                                                 unsigned long long candidate_count, Draw&& draw) {
    std::vector<unsigned long long> list;
    const unsigned long long n = space.size();
    if (n == 0) return list;
    const unsigned long long target = landmark_count > 0 ? landmark_count : 1;
    if (target > static_cast<unsigned long long>(list.max_size())) throw std::bad_alloc();
    // The list alone must fit the memory limit.
    memory_account account;
    account.charge(target > UINT64_MAX / sizeof(unsigned long long) ? UINT64_MAX : target * sizeof(unsigned long long),
                   "the landmark list");
    list.reserve(static_cast<std::size_t>(target));

    list.push_back(draw(n));
    if (list.size() >= target) return list;

    const unsigned threads = thread_team::in_worker() ? 1u : thread_count();
    // A block of a pass measures about this many distances: some tens of
    // microseconds for points of a few coordinates, drawn candidates at
    // random places in memory included.
    constexpr std::uint64_t block_distances = 4096;
    using farthest = detail::farthest_candidate<T>;
    cancellation_poller poller;

    if (n > candidate_count) {
        // Sampled passes: candidate_count draws each, distances recomputed.
        // The draws are taken in batches; each batch is measured before the
        // next is drawn.
        const std::size_t batch = static_cast<std::size_t>(std::min<unsigned long long>(candidate_count, 1u << 16));
        const std::size_t least_grain =
            static_cast<std::size_t>(std::max<std::uint64_t>(1, block_distances / (target - 1)));
        const std::size_t most_blocks = batch == 0 ? 0 : (batch + least_grain - 1) / least_grain;
        thread_team team(static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::size_t>(most_blocks, 1))));
        std::vector<unsigned long long> drawn(batch);
        std::vector<farthest> blocks(most_blocks);
        while (list.size() < target) {
            poller.tick(candidate_count * list.size() + 1);
            const std::size_t grain =
                static_cast<std::size_t>(std::max<std::uint64_t>(1, block_distances / list.size()));
            farthest pass;
            for (unsigned long long k = 0; k < candidate_count; k += batch) {
                const std::size_t count =
                    static_cast<std::size_t>(std::min<unsigned long long>(batch, candidate_count - k));
                for (std::size_t j = 0; j < count; ++j) drawn[j] = draw(n);
                team.run(count, grain, [&](std::size_t begin, std::size_t end, unsigned) {
                    farthest block;
                    for (std::size_t j = begin; j < end; ++j) {
                        const unsigned long long c = drawn[j];
                        T nearest = space.distance(list[0], c);
                        for (std::size_t i = 1; i < list.size(); ++i) {
                            const T d = space.distance(list[i], c);
                            if (d < nearest) nearest = d;
                        }
                        block.take(nearest, c);
                    }
                    blocks[begin / grain] = block;
                });
                for (std::size_t b = 0; b * grain < count; ++b) pass.take(blocks[b]);
            }
            list.push_back(pass.winner);
        }
        return list;
    }

    // Full passes. The running minimum of every point is carried from pass to
    // pass and extended by the landmark just added: the same comparisons, in
    // the same order, as recomputing it over the whole list in each pass.
    const std::size_t points = static_cast<std::size_t>(n);
    const std::size_t grain = static_cast<std::size_t>(block_distances);
    const std::size_t block_count = (points + grain - 1) / grain;
    std::vector<T> nearest(points);
    std::vector<farthest> blocks(block_count);
    thread_team team(static_cast<unsigned>(std::min<std::uint64_t>(threads, block_count)));
    unsigned long long landmark = list[0];
    bool first_pass = true;
    while (list.size() < target) {
        poller.tick(2 * points + 1);
        team.run(points, grain, [&](std::size_t begin, std::size_t end, unsigned) {
            farthest block;
            for (std::size_t c = begin; c < end; ++c) {
                const T d = space.distance(landmark, c);
                if (first_pass || d < nearest[c]) nearest[c] = d;
                block.take(nearest[c], c);
            }
            blocks[begin / grain] = block;
        });
        farthest pass;
        for (const farthest& block : blocks) pass.take(block);
        list.push_back(pass.winner);
        landmark = pass.winner;
        first_pass = false;
    }
    return list;
}

// The selection with the C library's generator, as the entry points use it.
template <typename T>
std::vector<unsigned long long> select_landmarks(const finite_metric_space<T>& space,
                                                 unsigned long long landmark_count,
                                                 unsigned long long candidate_count) {
    return select_landmarks(space, landmark_count, candidate_count, c_library_draw{});
}

}  // namespace mosk

#endif
