// The randomised max-min choice of the landmarks of the lazy witness
// complex, parametrised by its source of random draws.
#ifndef MOSK_LANDMARK_SELECTION_HPP
#define MOSK_LANDMARK_SELECTION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <queue>
#include <stdexcept>
#include <string>
#include <cmath>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "metric_spaces.hpp"
#include "../runtime/parallel.hpp"

namespace mosk {

// A draw of the C library's generator: rand() reduced modulo n (n >= 1).
// The entry points' selection; kept for the entry points' results
// (COMPATIBILITY.md, `landmark-c-rand`).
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
// results (COMPATIBILITY.md, `landmark-max-min`).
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
                    // The block's distances as one table, landmarks by candidates.
                    const std::size_t width = end - begin, rows = list.size();
                    std::vector<T> table(rows * width);
                    std::vector<T*> row(rows);
                    for (std::size_t i = 0; i < rows; ++i) row[i] = table.data() + i * width;
                    space.distance_table(list.data(), rows, drawn.data() + begin, width, row.data());
                    T* nearest = row[0];
                    for (std::size_t i = 1; i < rows; ++i) {
                        const T* d = row[i];
                        for (std::size_t j = 0; j < width; ++j) nearest[j] = d[j] < nearest[j] ? d[j] : nearest[j];
                    }
                    farthest block;
                    for (std::size_t j = 0; j < width; ++j) block.take(nearest[j], drawn[begin + j]);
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

// The selection with the C library's generator, as the entry points use it
// (COMPATIBILITY.md, `landmark-c-rand`).
template <typename T>
std::vector<unsigned long long> select_landmarks(const finite_metric_space<T>& space,
                                                 unsigned long long landmark_count,
                                                 unsigned long long candidate_count) {
    return select_landmarks(space, landmark_count, candidate_count, c_library_draw{});
}


// A greedy permutation of a finite metric space: order[0] a given point,
// each next point one farthest from those before it (the smallest index
// among the farthest), until every point left is at distance 0 from them;
// those follow in ascending order. radius[k] is the insertion radius of
// order[k], its distance to order[0 .. k - 1] (infinity for the first), and
// parent[k] the position of the earlier point at that distance (the owner of
// the point's cell when it was taken; 0 for the first). The order of
// positive radii is the one of select_landmarks with every point a
// candidate and the same first point: the same tie and running-minimum
// rules. Every distance must be a finite number >= 0 (else
// std::invalid_argument); the triangle inequality is used to skip work,
// with a relative margin of 1e-9 for rounding.
//
// Each chosen point owns the points nearest to it (its cell). A new point p
// at radius r can only take points from cells whose owner q has d(p, q) <
// 2 rad(q) <= 2 r; they are found by descending the tree of parents, whose
// subtree of q lies within reach(q), the largest sum of radii down a path
// from q.
struct greedy_permutation {
    std::vector<unsigned long long> order;
    std::vector<double> radius;
    std::vector<std::size_t> parent;
    // The tree of parents: the children of position k (ascending), and the
    // bound on the distance from order[k] to any point of its subtree.
    std::vector<std::vector<std::size_t>> children;
    std::vector<double> reach;
};

namespace detail {

[[noreturn]] inline void greedy_distance_error(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    throw std::invalid_argument(std::string("the greedy permutation (of the sparse Rips filtration) needs finite distances >= 0, not ") + text);
}

inline double checked_distance(double d) {
    if (!(d >= 0) || d == INFINITY) greedy_distance_error(d);
    return d;
}

}  // namespace detail

inline greedy_permutation greedy_permutation_of(const finite_metric_space<double>& space, unsigned long long first = 0) {
    greedy_permutation g;
    const std::size_t n = static_cast<std::size_t>(space.size());
    if (n == 0) return g;
    if (first >= n) throw std::invalid_argument("the first point of a greedy permutation is not a point");
    const double margin = 1 + 1e-9;
    const std::size_t none = static_cast<std::size_t>(-1);
    memory_account account;
    account.charge(static_cast<std::uint64_t>(n) * 96, "the greedy permutation");
    struct release_guard {
        memory_account& a;
        std::uint64_t bytes;
        ~release_guard() { a.release(bytes); }
    } guard{account, static_cast<std::uint64_t>(n) * 96};
    cancellation_poller poller;

    std::vector<double> nearest(n, 0);
    std::vector<std::vector<unsigned long long>> cells;  // by position
    std::vector<double> rad;                             // largest nearest of the cell
    std::vector<unsigned long long> far;                 // its smallest index
    std::vector<std::size_t> position(n, none);
    std::vector<std::size_t> owner_of(n, 0);  // the cell of each point not chosen
    g.order.reserve(n);
    g.radius.reserve(n);
    g.parent.reserve(n);

    // Sets rad and far of cell k.
    auto measure = [&](std::size_t k) {
        double top = 0;
        unsigned long long at = 0;
        bool any = false;
        for (unsigned long long x : cells[k])
            if (!any || nearest[x] > top || (nearest[x] == top && x < at)) {
                top = nearest[x];
                at = x;
                any = true;
            }
        rad[k] = any ? top : 0;
        far[k] = any ? at : 0;
    };
    // The cells by largest radius, then smallest farthest index; entries
    // that no longer match their cell are skipped.
    struct heap_entry {
        double radius;
        unsigned long long point;
        std::size_t cell;
        bool operator<(const heap_entry& o) const {
            return radius != o.radius ? radius < o.radius : point > o.point;
        }
    };
    std::priority_queue<heap_entry> heap;
    auto add_point = [&](unsigned long long p, double r, std::size_t parent) {
        const std::size_t k = g.order.size();
        position[p] = k;
        g.order.push_back(p);
        g.radius.push_back(r);
        g.parent.push_back(parent);
        g.children.emplace_back();
        g.reach.push_back(0);
        cells.emplace_back();
        rad.push_back(0);
        far.push_back(0);
        if (k > 0) {
            g.children[parent].push_back(k);
            // The reach of every ancestor that the new point extends.
            std::size_t at = parent;
            double reach = r;
            while (reach > g.reach[at]) {
                g.reach[at] = reach;
                if (at == 0) break;
                reach = g.radius[at] + g.reach[at];
                at = g.parent[at];
            }
        }
        return k;
    };

    add_point(first, INFINITY, 0);
    for (unsigned long long x = 0; x < n; ++x) {
        if (x == first) continue;
        nearest[x] = detail::checked_distance(space.distance(first, x));
        cells[0].push_back(x);
    }
    poller.tick(n);
    measure(0);
    heap.push(heap_entry{rad[0], far[0], 0});

    std::vector<std::size_t> stack, touched;
    std::vector<double> to_p;  // distances from p to the owners visited
    while (!heap.empty()) {
        const heap_entry top = heap.top();
        if (top.radius != rad[top.cell] || top.point != far[top.cell] || cells[top.cell].empty()) {
            heap.pop();
            continue;
        }
        if (!(top.radius > 0)) break;
        heap.pop();
        const unsigned long long p = top.point;
        const double r = top.radius;
        const std::size_t owner = top.cell;
        const std::size_t k = add_point(p, r, owner);
        nearest[p] = 0;
        // The owners whose cells p may take from: d(p, q) < 2 rad(q) <= 2 r.
        touched.clear();
        stack.assign(1, 0);
        while (!stack.empty()) {
            const std::size_t q = stack.back();
            stack.pop_back();
            if (q == k) continue;
            const double d = q == owner ? r : detail::checked_distance(space.distance(g.order[q], p));
            if (d < 2 * rad[q] * margin || q == owner) touched.push_back(q);
            if (d - g.reach[q] <= 2 * r * margin)
                for (std::size_t c : g.children[q]) stack.push_back(c);
        }
        poller.tick(touched.size() + 1);
        for (std::size_t q : touched) {
            std::vector<unsigned long long>& cell = cells[q];
            std::size_t kept = 0;
            for (unsigned long long x : cell) {
                if (x == p) continue;
                const double d = detail::checked_distance(space.distance(p, x));
                if (d < nearest[x]) {
                    nearest[x] = d;
                    owner_of[x] = k;
                    cells[k].push_back(x);
                } else {
                    cell[kept++] = x;
                }
            }
            poller.tick(cell.size());
            cell.resize(kept);
            measure(q);
            heap.push(heap_entry{rad[q], far[q], q});
        }
        measure(k);
        heap.push(heap_entry{rad[k], far[k], k});
    }
    // The points left, at distance 0 from an earlier one, in ascending order.
    for (unsigned long long x = 0; x < n; ++x)
        if (position[x] == none) add_point(x, 0, owner_of[x]);
    return g;
}

}  // namespace mosk

#endif
