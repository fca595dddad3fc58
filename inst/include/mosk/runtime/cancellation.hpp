// Stopping a long computation from outside: a process-wide hook that the
// library's loops poll now and then from the thread that called them (the
// workers of a thread_team poll their team's stop flag instead).
//
// The hook is a plain function. It either returns true, and the computation
// ends with mosk::computation_cancelled, or leaves by an exception of its own
// (a host that turns its interrupt into a C++ exception); either way every
// object of the computation is destroyed on the way out. Without a hook,
// polling only costs a counter.
#ifndef MOSK_CANCELLATION_HPP
#define MOSK_CANCELLATION_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace mosk {

class computation_cancelled : public std::runtime_error {
public:
    computation_cancelled() : std::runtime_error("the computation was cancelled") {}
};

// true: stop the computation.
using cancellation_hook = bool (*)();

namespace detail {
inline std::atomic<cancellation_hook>& hook_slot() noexcept {
    static std::atomic<cancellation_hook> slot{nullptr};
    return slot;
}
// Least time between two calls of the hook, in microseconds.
inline std::atomic<std::int64_t>& hook_interval_slot() noexcept {
    static std::atomic<std::int64_t> slot{20000};
    return slot;
}

// On a worker thread of a team: the team's stop flag, read by the pollers
// of that thread in place of the hook.
inline const std::atomic<bool>*& worker_stop_flag() noexcept {
    thread_local const std::atomic<bool>* flag = nullptr;
    return flag;
}
}  // namespace detail

// Connects `hook` (nullptr: none) and returns the previous one.
inline cancellation_hook set_cancellation_hook(cancellation_hook hook) noexcept {
    return detail::hook_slot().exchange(hook);
}

// Sets the least time between two calls of the hook and returns the previous
// one; 0 calls it at every check of the clock.
inline std::chrono::microseconds set_cancellation_interval(std::chrono::microseconds interval) noexcept {
    return std::chrono::microseconds(detail::hook_interval_slot().exchange(interval.count()));
}

// Polled by a loop: `tick(work)` counts units of work (one unit is a few
// nanoseconds: a coface looked at, an edge merged); about every 2^16 units it
// reads the clock, and once the interval has passed it calls the hook.
class cancellation_poller {
public:
    cancellation_poller()
        : hook_(detail::hook_slot().load()),
          interval_(detail::hook_interval_slot().load()),
          last_(std::chrono::steady_clock::now()) {}

    void tick(std::uint64_t work = 1) {
        pending_ += work;
        if (pending_ < (std::uint64_t(1) << 16)) return;
        pending_ = 0;
        check();
    }

    // Reads the clock now (and calls the hook if the interval has passed).
    void check() {
        if (const std::atomic<bool>* stop = detail::worker_stop_flag()) {
            if (stop->load(std::memory_order_relaxed)) throw computation_cancelled();
            return;
        }
        if (hook_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count() < interval_) return;
        last_ = now;
        if (hook_()) throw computation_cancelled();
    }

private:
    cancellation_hook hook_;
    std::int64_t interval_;
    std::chrono::steady_clock::time_point last_;
    std::uint64_t pending_ = 0;
};

namespace detail {

// `less`, calling poller.tick() at each comparison, so that a long sort can
// be stopped.
template <typename Less>
struct polled_less {
    cancellation_poller* poller;
    Less less;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        poller->tick();
        return less(a, b);
    }
};

template <typename Less>
polled_less<Less> polled(cancellation_poller& poller, Less less) {
    return polled_less<Less>{&poller, less};
}

}  // namespace detail

}  // namespace mosk

#endif
