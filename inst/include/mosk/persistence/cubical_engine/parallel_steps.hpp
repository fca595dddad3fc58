// The steps of the cubical engine that a thread team shares: walking the
// cells of one dimension in blocks, gathering what each block keeps in the
// order of the cells, and sorting into filtration order.
//
// Every step gives the same result for any number of threads: blocks are
// fixed ranges of cells (not one per thread), their outputs are joined in
// block order, and the orders sorted by are total.
#ifndef MOSK_CUBICAL_ENGINE_PARALLEL_STEPS_HPP
#define MOSK_CUBICAL_ENGINE_PARALLEL_STEPS_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "cubical_grid.hpp"

namespace mosk {
namespace cubical_engine {

// A cell with its value, in filtration order by (value, number).
struct cell_key {
    double value;
    cell c;
};
inline bool operator<(const cell_key& a, const cell_key& b) noexcept {
    return a.value < b.value || (a.value == b.value && a.c < b.c);
}

// A team with one poller per thread (poller 0: the calling thread's).
struct team_context {
    team_context(unsigned threads, cancellation_poller& caller) : team(threads), pollers(team.size()) {
        pollers[0] = caller;
        caller_ = &caller;
    }
    ~team_context() { *caller_ = pollers[0]; }
    team_context(const team_context&) = delete;
    team_context& operator=(const team_context&) = delete;

    cancellation_poller& poller(unsigned worker) noexcept { return pollers[worker]; }

    thread_team team;
    std::vector<cancellation_poller> pollers;

private:
    cancellation_poller* caller_;
};

constexpr std::size_t cells_per_block = std::size_t(1) << 16;

// Calls f(c, worker, x) for every cell c of [begin, end) whose dimension is
// d, x its coordinates, walking them (no division per cell).
template <typename F>
void walk_dimension(const cubical_grid& grid, cell begin, cell end, unsigned d, unsigned worker, F&& f) {
    const std::size_t axes = grid.axis_count();
    std::uint64_t x[64];
    std::vector<std::uint64_t> more;
    std::uint64_t* at = x;
    if (axes > 64) {
        more.resize(axes);
        at = more.data();
    }
    grid.coordinates(begin, at);
    unsigned dim = 0;
    for (std::size_t i = 0; i < axes; ++i) dim += static_cast<unsigned>(at[i] & 1);
    const std::uint64_t m0 = grid.extent(0);
    for (cell c = begin; c < end;) {
        // Along the first axis: a run of cells whose parity alternates.
        const std::uint64_t run = std::min<std::uint64_t>(m0 - at[0], end - c);
        const unsigned rest = dim - static_cast<unsigned>(at[0] & 1);  // the other axes' odd count
        if (rest == d || rest + 1 == d) {
            // Cells with at[0] of parity (d - rest).
            const std::uint64_t parity = d - rest;
            const std::uint64_t x0 = at[0];
            for (std::uint64_t k = (x0 & 1) == parity ? 0 : 1; k < run; k += 2) {
                at[0] = x0 + k;
                f(c + k, worker, static_cast<const std::uint64_t*>(at));
            }
        }
        c += run;
        if (c >= end) break;
        at[0] = 0;
        dim = rest;
        for (std::size_t i = 1; i < axes; ++i) {
            if (++at[i] < grid.extent(i)) {
                dim += (at[i] & 1) ? 1u : static_cast<unsigned>(-1);
                break;
            }
            if ((grid.extent(i) - 1) & 1) --dim;
            at[i] = 0;
        }
    }
}

// The outputs of blocks [0, blocks), made by fill(block, out, worker),
// joined in block order into `out`.
template <typename T, typename Fill>
void gather_blocks(team_context& ctx, std::size_t blocks, memory_account& account, const char* what,
                   accounted_vector<T>& out, Fill fill) {
    std::vector<accounted_vector<T>> parts;
    parts.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b) parts.emplace_back(account, what);
    ctx.team.run(blocks, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t b = lo; b < hi; ++b) fill(b, parts[b], worker);
    });
    std::vector<std::size_t> offset(blocks + 1, 0);
    for (std::size_t b = 0; b < blocks; ++b) offset[b + 1] = offset[b] + parts[b].size();
    out.clear_and_release();
    out.reserve(offset[blocks]);
    out.items().resize(offset[blocks]);
    ctx.team.run(blocks, 4, [&](std::size_t lo, std::size_t hi, unsigned) {
        for (std::size_t b = lo; b < hi; ++b) {
            std::copy(parts[b].items().begin(), parts[b].items().end(), out.items().begin() + offset[b]);
            parts[b].clear_and_release();
        }
    });
}

// Sorts `v` by `less`, a strict total order: std::sort on one thread; on
// more, a sample sort (buckets bounded by splitters from a regular sample,
// each bucket sorted by one thread) through a buffer of the same size.
template <typename T, typename Less>
void sort_on_team(team_context& ctx, accounted_vector<T>& v, memory_account& account, Less less) {
    const std::size_t n = v.size();
    const unsigned threads = ctx.team.size();
    if (threads == 1 || n < (std::size_t(1) << 15)) {
        std::sort(v.items().begin(), v.items().end(), less);
        ctx.poller(0).tick(n);
        ctx.poller(0).check();
        return;
    }
    const std::size_t buckets = std::min<std::size_t>(255, 8 * std::size_t(threads));
    const std::size_t sample_size = 64 * buckets;
    std::vector<T> sample(sample_size);
    for (std::size_t i = 0; i < sample_size; ++i) sample[i] = v[i * (n / sample_size)];
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    for (std::size_t b = 1; b < buckets; ++b) splitters.push_back(sample[b * sample_size / buckets]);
    const std::size_t chunks = 4 * std::size_t(threads);
    const std::size_t chunk = (n + chunks - 1) / chunks;
    accounted_vector<std::uint8_t> bucket_of(account, "the buckets of a sort");
    bucket_of.reserve(n);
    bucket_of.items().resize(n);
    std::vector<std::size_t> counts(chunks * buckets, 0);
    ctx.team.run(chunks, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t k = lo; k < hi; ++k) {
            std::size_t* count = &counts[k * buckets];
            const std::size_t end = std::min(n, (k + 1) * chunk);
            for (std::size_t i = k * chunk; i < end; ++i) {
                const std::size_t b = static_cast<std::size_t>(
                    std::upper_bound(splitters.begin(), splitters.end(), v[i], less) - splitters.begin());
                bucket_of[i] = static_cast<std::uint8_t>(b);
                ++count[b];
            }
            ctx.poller(worker).tick(end - std::min(end, k * chunk));
        }
    });
    std::vector<std::size_t> start(chunks * buckets), bucket_start(buckets + 1, 0);
    std::size_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucket_start[b] = sum;
        for (std::size_t k = 0; k < chunks; ++k) {
            start[k * buckets + b] = sum;
            sum += counts[k * buckets + b];
        }
    }
    bucket_start[buckets] = sum;
    accounted_vector<T> buffer(account, "the buffer of a sort");
    buffer.reserve(n);
    buffer.items().resize(n);
    ctx.team.run(chunks, 1, [&](std::size_t lo, std::size_t hi, unsigned) {
        for (std::size_t k = lo; k < hi; ++k) {
            std::size_t* next = &start[k * buckets];
            const std::size_t end = std::min(n, (k + 1) * chunk);
            for (std::size_t i = k * chunk; i < end; ++i) buffer[next[bucket_of[i]]++] = v[i];
        }
    });
    bucket_of.clear_and_release();
    ctx.team.run(buckets, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t b = lo; b < hi; ++b) {
            std::sort(buffer.items().begin() + bucket_start[b], buffer.items().begin() + bucket_start[b + 1], less);
            ctx.poller(worker).tick(bucket_start[b + 1] - bucket_start[b]);
            ctx.poller(worker).check();
        }
    });
    v = std::move(buffer);
}

// Every present d-cell of `grid` in filtration order, into `out`: counted
// by blocks first, then written in place (no block outputs to join).
inline void present_cells(team_context& ctx, const cubical_grid& grid, unsigned d, memory_account& account,
                          const char* what, accounted_vector<cell_key>& out) {
    const cell n = grid.cell_count();
    const std::size_t blocks = static_cast<std::size_t>((n + cells_per_block - 1) / cells_per_block);
    std::vector<std::size_t> offset(blocks + 1, 0);
    ctx.team.run(blocks, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t b = lo; b < hi; ++b) {
            const cell begin = b * cells_per_block, end = std::min<cell>(n, begin + cells_per_block);
            std::size_t count = 0;
            walk_dimension(grid, begin, end, d, worker,
                           [&](cell c, unsigned, const std::uint64_t*) { count += grid.present(c); });
            offset[b + 1] = count;
            ctx.poller(worker).tick(end - begin);
        }
    });
    for (std::size_t b = 0; b < blocks; ++b) offset[b + 1] += offset[b];
    out.clear_and_release();
    accounted_vector<cell_key> made(account, what);
    made.reserve(offset[blocks]);
    made.items().resize(offset[blocks]);
    ctx.team.run(blocks, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t b = lo; b < hi; ++b) {
            const cell begin = b * cells_per_block, end = std::min<cell>(n, begin + cells_per_block);
            std::size_t at = offset[b];
            walk_dimension(grid, begin, end, d, worker, [&](cell c, unsigned, const std::uint64_t*) {
                const double v = grid.value(c);
                if (v == v) made[at++] = {v, c};
            });
            ctx.poller(worker).tick(end - begin);
        }
    });
    out = std::move(made);
    sort_on_team(ctx, out, account, [](const cell_key& a, const cell_key& b) { return a < b; });
}

}  // namespace cubical_engine
}  // namespace mosk

#endif
