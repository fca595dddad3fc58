// The order in which a thread team reduces the columns of one dimension of
// the flag reduction (reduction.hpp), kept apart from the algorithm: the
// scheduler knows columns only by position, and the reduction tells it, in
// a few steps, what a column does.
//
// The protocol.
//
// - The columns are 0 .. n - 1, in the order of the reduction. `front` is
//   the first column not yet recorded; `next_fresh` the first not yet
//   started. A window of `window` places holds the columns front ..
//   front + window - 1; column p lives in place p % window, with its work.
//
// - The calling thread (worker 0) alone records columns, strictly in
//   order: it takes the column at the front (starting it itself when no
//   worker has, else waiting until the worker that has it leaves it), takes
//   it on against the pivots of every earlier column (steps.catch_up),
//   records it (steps.record: its pivot becomes visible to all) and moves
//   the front on by one. Recording is the only write to the pivots and the
//   reduced columns; the workers only read them, so the caller must have
//   reserved them for every column beforehand (nothing moves while they
//   read).
//
// - A worker claims the next column never started, when it lies inside the
//   window (a compare-and-swap on next_fresh: exactly one thread gets it),
//   starts it against the pivots recorded so far (steps.start), and parks
//   it: the place becomes `ready`, with the simplex its reduction stopped
//   at (steps.waits_on). With no fresh column in the window, a worker looks
//   for a parked column behind the front whose simplex has since become a
//   pivot, claims it (ready -> busy, a compare-and-swap: one thread gets
//   it) and takes it on (steps.resume), then parks it again. A column
//   parked with no simplex to wait on is left for the calling thread.
//
// - The window moves on only as the front does, so at most `window`
//   columns are in progress, and their work is reused place by place.
//
// - Results do not depend on the number of threads nor on who did what:
//   a column is only ever reduced against recorded columns, each step of
//   the reduction adds what the one-by-one reduction adds at that point,
//   and the calling thread finishes it against every earlier column before
//   recording it. So every column gets the additions of the one-by-one
//   reduction, in its order, whoever started or resumed it.
//
// - A column that catch_up leaves for the whole team (it returns false)
//   ends the team's round: the workers leave their loops, the calling
//   thread finishes that column with the whole team (steps.share), records
//   it, and a new round begins with the next column.
//
// - Cancellation: the workers poll their own poller (its check() ends the
//   loop when the team stops); the calling thread polls its own while it
//   waits, and leaves when the team is stopping. Only the calling thread
//   reaches the cancellation hook (runtime/cancellation.hpp).
//
// - Idle workers spin briefly, then sleep for short, then longer, times;
//   the calling thread, waiting for its column, spins and then yields
//   (the counts and times are in runtime/tuning.hpp).
//
// Steps (the reduction's side), each called with the poller of the thread
// that calls it:
//   void start(std::size_t p, Work& w, cancellation_poller&);     column p afresh
//   void resume(std::size_t p, Work& w, cancellation_poller&);    a worker goes on with it
//   std::uint64_t waits_on(const Work& w);                        parked at (column_scheduler_none: nothing)
//   bool is_pivot(std::uint64_t simplex);                         that simplex is a recorded pivot
//   bool catch_up(std::size_t p, Work& w, bool fresh, cancellation_poller&);
//       the front column against every earlier one (fresh: just started
//       by the calling thread); false when it is left for the whole team
//   void record(std::size_t p, Work& w);                          calling thread, in order
//   void share(std::size_t p, Work& w);                           calling thread, team free
#ifndef MOSK_FLAG_ENGINE_COLUMN_SCHEDULER_HPP
#define MOSK_FLAG_ENGINE_COLUMN_SCHEDULER_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/parallel.hpp"
#include "../../runtime/tuning.hpp"

namespace mosk {
namespace flag_engine {

static constexpr std::uint64_t column_scheduler_none = UINT64_MAX;

// A place of the window.
struct window_slot {
    static constexpr int empty = 0;  // no column yet
    static constexpr int busy = 1;   // a thread works on the column
    static constexpr int ready = 2;  // parked: reduced as far as the pivots allowed when it stopped
    std::atomic<int> state{empty};
    // When ready: the simplex that, once a pivot, lets the column go on
    // (column_scheduler_none: only the front can take it on).
    std::atomic<std::uint64_t> waits_on{column_scheduler_none};
    std::size_t column = 0;
};

// Reduces the columns 0 .. n - 1 on the team by the protocol above, with
// one work per place of the window (work.size() places). `pollers` has one
// poller per thread of the team, `caller` is the calling thread's.
template <typename Work, typename Steps>
void schedule_columns(thread_team& team, std::vector<cancellation_poller>& pollers, cancellation_poller& caller,
                      std::size_t n, std::vector<Work>& work, Steps& steps) {
    const std::size_t window = work.size();
    std::unique_ptr<window_slot[]> slots(new window_slot[window]);
    std::atomic<std::size_t> front{0};       // the first column not recorded
    std::atomic<std::size_t> next_fresh{0};  // the first column not started
    std::atomic<bool> phase_over{false};

    // Parks a column once a thread leaves it.
    auto park = [&](window_slot& slot, const Work& w) {
        slot.waits_on.store(steps.waits_on(w), std::memory_order_relaxed);
        slot.state.store(window_slot::ready, std::memory_order_release);
    };
    auto worker_loop = [&](unsigned worker) {
        cancellation_poller& poller = pollers[worker];
        unsigned idle = 0;
        while (!phase_over.load(std::memory_order_acquire)) {
            poller.check();  // ends the loop when the team stops
            const std::size_t first = front.load(std::memory_order_acquire);
            std::size_t p = next_fresh.load(std::memory_order_acquire);
            if (p < std::min(n, first + window) &&
                next_fresh.compare_exchange_strong(p, p + 1, std::memory_order_acq_rel)) {
                window_slot& slot = slots[p % window];
                slot.column = p;
                slot.state.store(window_slot::busy, std::memory_order_relaxed);
                steps.start(p, work[p % window], poller);
                park(slot, work[p % window]);
                idle = 0;
                continue;
            }
            bool found_one = false;
            const std::size_t started = std::min(next_fresh.load(std::memory_order_acquire), first + window);
            for (std::size_t q = first + 1; q < started && !found_one; ++q) {
                window_slot& slot = slots[q % window];
                if (slot.state.load(std::memory_order_acquire) != window_slot::ready) continue;
                const std::uint64_t key = slot.waits_on.load(std::memory_order_relaxed);
                if (key == column_scheduler_none || !steps.is_pivot(key)) continue;
                int expected = window_slot::ready;
                if (!slot.state.compare_exchange_strong(expected, window_slot::busy, std::memory_order_acq_rel))
                    continue;
                Work& w = work[q % window];
                steps.resume(slot.column, w, poller);
                park(slot, w);
                found_one = true;
            }
            if (found_one) {
                idle = 0;
            } else if (++idle < tuning::idle_spin_rounds) {
                for (unsigned i = 0; i < tuning::spin_pauses; ++i) mosk::detail::cpu_relax();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(idle < tuning::short_sleep_rounds
                                                                          ? tuning::short_sleep_microseconds
                                                                          : tuning::long_sleep_microseconds));
            }
        }
    };
    // The calling thread's loop; returns with the column left for the
    // whole team, or n when every column is recorded.
    auto front_loop = [&]() -> std::size_t {
        for (;;) {
            const std::size_t p = front.load(std::memory_order_relaxed);
            if (p == n) return n;
            window_slot& slot = slots[p % window];
            Work& w = work[p % window];
            std::size_t unstarted = p;
            bool fresh = false;
            if (next_fresh.load(std::memory_order_acquire) == p &&
                next_fresh.compare_exchange_strong(unstarted, p + 1, std::memory_order_acq_rel)) {
                slot.column = p;
                steps.start(p, w, caller);
                fresh = true;
            } else {
                for (unsigned spin = 0;; ++spin) {
                    int expected = window_slot::ready;
                    if (slot.state.load(std::memory_order_acquire) == window_slot::ready &&
                        slot.state.compare_exchange_strong(expected, window_slot::busy, std::memory_order_acq_rel))
                        break;
                    if (team.stopping()) return n;
                    caller.tick(tuning::front_spin_ticks);
                    mosk::detail::cpu_relax();
                    if (spin > tuning::front_spins_before_yield) std::this_thread::yield();
                }
            }
            if (!steps.catch_up(p, w, fresh, caller)) return p;
            steps.record(p, w);
            slot.state.store(window_slot::empty, std::memory_order_relaxed);
            front.store(p + 1, std::memory_order_release);
        }
    };

    while (front.load() < n) {
        phase_over.store(false, std::memory_order_release);
        std::size_t heavy = n;
        team.run_each([&](unsigned worker) {
            if (worker != 0) {
                worker_loop(worker);
                return;
            }
            try {
                heavy = front_loop();
            } catch (...) {
                phase_over.store(true, std::memory_order_release);
                throw;
            }
            phase_over.store(true, std::memory_order_release);
        });
        if (heavy == n) break;
        // Every worker has left its column: the team is free.
        Work& w = work[heavy % window];
        steps.share(heavy, w);
        steps.record(heavy, w);
        slots[heavy % window].state.store(window_slot::empty, std::memory_order_relaxed);
        front.store(heavy + 1, std::memory_order_release);
    }
}

}  // namespace flag_engine
}  // namespace mosk

#endif
