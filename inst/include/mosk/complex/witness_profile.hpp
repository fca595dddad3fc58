// Phase timing of the lazy witness complex's edge step, for benchmarks. A
// program that defines MOSK_WITNESS_PROFILE before including the library gets
// the seconds spent in each step of create_1_skeleton added to
// mosk::detail::witness_profile; otherwise the hooks compile to nothing.
#ifndef MOSK_WITNESS_PROFILE_HPP
#define MOSK_WITNESS_PROFILE_HPP

#ifdef MOSK_WITNESS_PROFILE
#include <chrono>
#include <mutex>
namespace mosk {
namespace detail {
// Seconds summed over the threads.
struct witness_profile {
    static inline double table = 0;        // distance queries
    static inline double relaxations = 0;  // m(w) and the relaxed table
    static inline double edges = 0;        // minima over the witnesses, graph
    static void reset() { table = relaxations = edges = 0; }
};
struct witness_phase_timer {
    double& slot;
    std::chrono::steady_clock::time_point start;
    explicit witness_phase_timer(double& s) : slot(s), start(std::chrono::steady_clock::now()) {}
    ~witness_phase_timer() {
        static std::mutex adding;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard<std::mutex> lock(adding);
        slot += seconds;
    }
};
}  // namespace detail
}  // namespace mosk
#define MOSK_WITNESS_PHASE(name) ::mosk::detail::witness_phase_timer mosk_witness_timer_##name(::mosk::detail::witness_profile::name)
#else
#define MOSK_WITNESS_PHASE(name) \
    do {                         \
    } while (false)
#endif

#endif
