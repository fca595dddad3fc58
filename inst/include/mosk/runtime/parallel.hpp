// Loops split over threads: a process-wide thread count, and a team of
// worker threads that run the blocks of a range while the calling thread
// works beside them.
//
// Only the calling thread ever calls the cancellation hook (the host's
// interrupt check may not be callable from another thread). A worker's
// cancellation_poller reads instead a stop flag of its team, which the
// calling thread raises when the hook asks to stop or when any block has
// thrown; every block not yet started is then skipped, the running ones
// stop at their next poll, and the first exception thrown is rethrown on
// the calling thread once every worker has finished its block.
//
// A count of one starts no thread: the blocks run on the calling thread in
// order, exactly as a plain loop.
#ifndef MOSK_PARALLEL_HPP
#define MOSK_PARALLEL_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "cancellation.hpp"

namespace mosk {

// The cores this process may run on (its affinity mask where the system
// tells it), at least 1.
inline unsigned available_cores() noexcept {
#if defined(__linux__) && defined(CPU_COUNT)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1u : hardware;
}

namespace detail {
// One step of a spin wait: a pause the processor can use to save power.
inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

inline std::atomic<unsigned>& thread_count_slot() noexcept {
    static std::atomic<unsigned> slot{1};
    return slot;
}
}  // namespace detail

// The number of threads a computation uses (1: no thread is started).
inline unsigned thread_count() noexcept { return detail::thread_count_slot().load(); }

// Sets it (0: every available core) and returns the previous setting.
inline unsigned set_thread_count(unsigned count) noexcept {
    return detail::thread_count_slot().exchange(count == 0 ? available_cores() : count);
}

namespace detail {
inline std::atomic<double>& work_per_thread_slot() noexcept {
    static std::atomic<double> slot{65536.0};
    return slot;
}
}  // namespace detail

// The least work (in a loop's own units, about a nanosecond or more each)
// worth a thread of its own; returns the previous value. Results never
// depend on it.
inline double set_work_per_thread(double units) noexcept { return detail::work_per_thread_slot().exchange(units); }

// The threads for a computation of `work` units: one per work_per_thread
// units, at least 1, at most thread_count().
inline unsigned threads_for(double work) noexcept {
    const double wanted = 1 + work / detail::work_per_thread_slot().load();
    const unsigned most = thread_count();
    return !(wanted < most) ? most : static_cast<unsigned>(wanted);
}

// A fixed set of worker threads, started when the team is made and joined
// when it is destroyed; `size()` counts the calling thread too.
class thread_team {
public:
    // A block of a range: [begin, end), run by thread `worker` (0: the
    // calling thread, 1 .. size() - 1: the workers).
    using block_body = std::function<void(std::size_t begin, std::size_t end, unsigned worker)>;

    explicit thread_team(unsigned threads = thread_count()) {
        const unsigned wanted = std::max(1u, threads);
        workers_.reserve(wanted - 1);
        for (unsigned w = 1; w < wanted; ++w) {
            try {
                workers_.emplace_back([this, w] { serve(w); });
            } catch (...) {
                break;  // fewer threads than asked: the team works with those it has
            }
        }
    }
    thread_team(const thread_team&) = delete;
    thread_team& operator=(const thread_team&) = delete;
    ~thread_team() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    unsigned size() const noexcept { return static_cast<unsigned>(workers_.size()) + 1; }

    // Runs body over [0, count) in blocks of `grain` (the last one shorter),
    // blocks taken in turn by whichever thread is free. Returns when every
    // block has run; rethrows the first exception any block threw.
    void run(std::size_t count, std::size_t grain, const block_body& body) {
        if (count == 0) return;
        grain = std::max<std::size_t>(grain, 1);
        if (workers_.empty() || count <= grain || in_worker() || running_) {
            for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain), 0);
            return;
        }
        body_ = &body;
        each_ = nullptr;
        count_ = count;
        grain_ = grain;
        next_.store(0, std::memory_order_relaxed);
        start_round();
        // The calling thread takes blocks too, and is the one that polls.
        try {
            take_blocks(0, &poller_);
        } catch (...) {
            fail(std::current_exception());
        }
        end_round(false);
    }

    // Runs f(worker) once on every thread of the team at the same time: a
    // loop of one's own (the threads share their work by themselves). The
    // loops of the workers must poll (a cancellation_poller, or stopping())
    // so that they end when the team stops.
    void run_each(const std::function<void(unsigned worker)>& f) {
        if (workers_.empty() || in_worker() || running_) {
            f(0);
            return;
        }
        body_ = nullptr;
        each_ = &f;
        start_round();
        try {
            f(0);
        } catch (...) {
            fail(std::current_exception());
        }
        end_round(true);
    }

    // Whether the current run stops: a block threw, or the hook asked to stop.
    bool stopping() const noexcept { return stop_.load(std::memory_order_relaxed); }

    // Whether the current thread is a worker of some team.
    static bool in_worker() noexcept { return detail::worker_stop_flag() != nullptr; }

private:
    static constexpr int spin_limit = 1 << 14;

    // A round is open from start_round until the calling thread closes it.
    // A worker takes part by counting itself in `active_` and then seeing
    // a round open that it has not run yet; the calling thread, once it has closed the
    // round, waits for `active_` to fall to 0, so it waits only for the
    // workers that came in time. A worker that wakes late (a busy machine
    // may keep it off a core) finds the round closed and goes back to
    // sleep, or joins a later round. run() closes its round as soon as every
    // block is taken; run_each() only once every worker has run f.
    void start_round() {
        running_ = true;
        stop_.store(false, std::memory_order_relaxed);
        arrived_.store(0, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t round = round_.load() + 1;
            open_round_.store(round);  // before round_: a worker woken by round_ finds it open or over
            round_.store(round);
        }
        wake_.notify_all();
    }

    // Waits until done() (a short spin, since rounds are often short, then
    // sleeps), waking now and then to poll.
    template <typename Done>
    void wait_until(Done done) {
        for (int spin = 0; spin < spin_limit && !done(); ++spin) detail::cpu_relax();
        while (!done()) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                done_.wait_for(lock, std::chrono::milliseconds(2), done);
            }
            if (done() || stop_.load()) continue;
            try {
                poller_.check();
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }

    // Closes the round (after every worker has run f, for run_each), waits
    // for the workers in it, then rethrows the first failure.
    void end_round(bool every_worker) {
        if (every_worker) {
            const unsigned workers = static_cast<unsigned>(workers_.size());
            wait_until([&] { return arrived_.load(std::memory_order_acquire) == workers; });
        }
        open_round_.store(0);
        wait_until([&] { return active_.load() == 0; });
        body_ = nullptr;
        each_ = nullptr;
        running_ = false;
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failure = failure_;
            failure_ = nullptr;
        }
        if (failure) std::rethrow_exception(failure);
    }

    void leave_round() {
        if (active_.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }

    void serve(unsigned w) {
        detail::worker_stop_flag() = &stop_;
        std::uint64_t seen = 0;
        for (;;) {
            // `seen`: the latest round this worker has run or found over. It
            // may be ahead of round_, which is stored after open_round_.
            for (int spin = 0; spin < spin_limit && round_.load(std::memory_order_acquire) <= seen &&
                               !closing_.load(std::memory_order_acquire);
                 ++spin)
                detail::cpu_relax();
            if (round_.load(std::memory_order_acquire) <= seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] {
                    return closing_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) > seen;
                });
            }
            if (closing_.load(std::memory_order_acquire)) return;
            const std::uint64_t now = round_.load();
            active_.fetch_add(1);
            const std::uint64_t open = open_round_.load();
            if (open == 0 || open <= seen) {  // round `now` is over, or run already
                leave_round();
                seen = std::max(seen, now);
                continue;
            }
            seen = open;
            try {
                if (each_ != nullptr) {
                    (*each_)(w);
                    arrived_.fetch_add(1, std::memory_order_release);
                } else {
                    take_blocks(w, nullptr);
                }
            } catch (...) {
                fail(std::current_exception());
                if (each_ != nullptr) arrived_.fetch_add(1, std::memory_order_release);
            }
            leave_round();
        }
    }

    void take_blocks(unsigned w, cancellation_poller* poller) {
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            const std::size_t begin = next_.fetch_add(grain_);
            if (begin >= count_) return;
            (*body_)(begin, std::min(count_, begin + grain_), w);
            if (poller != nullptr) poller->check();
        }
    }

    // Keeps the first exception and stops every thread.
    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = e;
        stop_.store(true);
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::atomic<bool> closing_{false};
    std::atomic<std::uint64_t> round_{0};
    std::atomic<std::uint64_t> open_round_{0};  // the round open, 0 when none
    std::atomic<unsigned> active_{0};   // workers in the current round
    std::atomic<unsigned> arrived_{0};  // workers done with f (run_each)
    // Set by the calling thread before a round starts, read by the workers
    // after they see it start.
    const block_body* body_ = nullptr;
    const std::function<void(unsigned)>* each_ = nullptr;
    std::size_t count_ = 0;
    std::size_t grain_ = 1;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;
    bool running_ = false;            // read and written by the calling thread only
    cancellation_poller poller_;      // the calling thread's, across runs
};

// One loop over [0, count) in blocks of `grain` on a team of thread_count()
// threads made for it.
inline void parallel_for(std::size_t count, std::size_t grain, const thread_team::block_body& body) {
    grain = std::max<std::size_t>(grain, 1);
    if (thread_count() <= 1 || count <= grain || thread_team::in_worker()) {
        for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain), 0);
        return;
    }
    const std::size_t blocks = count / grain + (count % grain != 0);
    thread_team team(static_cast<unsigned>(std::min<std::size_t>(thread_count(), blocks)));
    team.run(count, grain, body);
}

}  // namespace mosk

#endif
