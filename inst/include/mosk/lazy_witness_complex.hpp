// The lazy witness complex of de Silva and Carlsson: landmarks as vertices,
// every point of the metric space as a witness. Also the randomised max-min
// choice of the landmarks.
#ifndef MOSK_LAZY_WITNESS_COMPLEX_HPP
#define MOSK_LAZY_WITNESS_COMPLEX_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__AVX__) || defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define MOSK_LW_X86_SIMD 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define MOSK_LW_NEON_SIMD 1
#endif

#include "basic_matrix.hpp"
#include "cancellation.hpp"
#include "memory_budget.hpp"
#include "flag_complex.hpp"
#include "metric_spaces.hpp"
#include "parallel.hpp"

// Phase timing for benchmarks. A program that defines MOSK_WITNESS_PROFILE
// before including this header gets the seconds spent in each step of
// create_1_skeleton added to mosk::detail::witness_profile; otherwise the
// hooks compile to nothing.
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

namespace mosk {

namespace detail {

// Total order used for the relaxation lists: the numbers ascending, -0 before
// +0, and every NaN after every number (NaNs are equivalent to each other).
template <typename T>
inline bool relaxation_less(T x, T y) noexcept {
    if (y != y) return x == x;
    if (x != x) return false;
    if (x < y) return true;
    if (y < x) return false;
    return std::signbit(x) && !std::signbit(y);
}

// The value of witness w for an edge, given its distances dp, dq to the two
// landmarks and its relaxation m: the larger distance minus m, clamped at 0
// from below. A witness with a NaN distance to either landmark, or a NaN
// relaxation (fewer than nu landmarks at a known distance), does not witness
// the edge: +infinity. Of two equal zeros the larger is +0.
template <typename T>
inline T witness_value(T dp, T dq, T m) noexcept {
    if (dp != dp || dq != dq || m != m) return std::numeric_limits<T>::infinity();
    T a;
    if (dq > dp)
        a = dq;
    else if (dp > dq)
        a = dp;
    else
        a = std::signbit(dp) ? dq : dp;
    return m > a ? T(0) : a - m;
}

// A value is plain when it is finite and not -0. On blocks of plain table
// entries the edge step runs the vectorised minimum-of-maxima below, whose
// results equal the in-order accumulation bit for bit: every value involved
// is then a number without a second zero, so a minimum has only one bit
// pattern whatever the order it is taken in.
template <typename T>
inline bool plain_value(T x) noexcept {
    return (x - x == x - x) && !(x == 0 && std::signbit(x));
}

// min(acc, max(a, b)) over packs of lanes. The lanes never hold NaN or -0
// here, so every instruction set gives the same result as the scalar form.
template <typename T>
struct scalar_lanes {
    using pack = T;
    static constexpr std::size_t width = 1;
    static pack load(const T* p) noexcept { return *p; }
    static void store(T* p, pack a) noexcept { *p = a; }
    static pack fill(T v) noexcept { return v; }
    static pack sub(pack a, pack b) noexcept { return a - b; }
    static pack min_of(pack a, pack b) noexcept { return b < a ? b : a; }
    static pack max_of(pack a, pack b) noexcept { return b > a ? b : a; }
    static T smallest(pack a) noexcept { return a; }
};

#if defined(MOSK_LW_X86_SIMD) && defined(__AVX__)
struct double_lanes {
    using pack = __m256d;
    static constexpr std::size_t width = 4;
    static pack load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store(double* p, pack a) noexcept { _mm256_storeu_pd(p, a); }
    static pack fill(double v) noexcept { return _mm256_set1_pd(v); }
    static pack sub(pack a, pack b) noexcept { return _mm256_sub_pd(a, b); }
    static pack min_of(pack a, pack b) noexcept { return _mm256_min_pd(a, b); }
    static pack max_of(pack a, pack b) noexcept { return _mm256_max_pd(a, b); }
    static double smallest(pack a) noexcept {
        const __m128d lo = _mm256_castpd256_pd128(a);
        const __m128d hi = _mm256_extractf128_pd(a, 1);
        const __m128d m = _mm_min_pd(lo, hi);
        return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
    }
};
#elif defined(MOSK_LW_X86_SIMD)
struct double_lanes {
    using pack = __m128d;
    static constexpr std::size_t width = 2;
    static pack load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void store(double* p, pack a) noexcept { _mm_storeu_pd(p, a); }
    static pack fill(double v) noexcept { return _mm_set1_pd(v); }
    static pack sub(pack a, pack b) noexcept { return _mm_sub_pd(a, b); }
    static pack min_of(pack a, pack b) noexcept { return _mm_min_pd(a, b); }
    static pack max_of(pack a, pack b) noexcept { return _mm_max_pd(a, b); }
    static double smallest(pack a) noexcept { return _mm_cvtsd_f64(_mm_min_sd(a, _mm_unpackhi_pd(a, a))); }
};
#elif defined(MOSK_LW_NEON_SIMD)
struct double_lanes {
    using pack = float64x2_t;
    static constexpr std::size_t width = 2;
    static pack load(const double* p) noexcept { return vld1q_f64(p); }
    static void store(double* p, pack a) noexcept { vst1q_f64(p, a); }
    static pack fill(double v) noexcept { return vdupq_n_f64(v); }
    static pack sub(pack a, pack b) noexcept { return vsubq_f64(a, b); }
    static pack min_of(pack a, pack b) noexcept { return vminq_f64(a, b); }
    static pack max_of(pack a, pack b) noexcept { return vmaxq_f64(a, b); }
    static double smallest(pack a) noexcept { return vminvq_f64(a); }
};
#else
struct double_lanes : scalar_lanes<double> {};
#endif

template <typename T>
struct lanes_for : scalar_lanes<T> {};
template <>
struct lanes_for<double> : double_lanes {};

// out[j] = min over i < count of max(up[i], uq[j][i]), for K rows uq. The
// rows hold no NaN and no -0; count >= 1.
template <typename T, int K>
void min_of_maxima(const T* up, const T* const* uq, std::size_t count, T* out) noexcept {
    using lanes = lanes_for<T>;
    using pack = typename lanes::pack;
    constexpr std::size_t width = lanes::width;
    const T inf = std::numeric_limits<T>::infinity();
    pack acc[K];
    for (int j = 0; j < K; ++j) acc[j] = lanes::fill(inf);
    std::size_t i = 0;
    for (; i + width <= count; i += width) {
        const pack a = lanes::load(up + i);
        for (int j = 0; j < K; ++j) acc[j] = lanes::min_of(acc[j], lanes::max_of(a, lanes::load(uq[j] + i)));
    }
    for (int j = 0; j < K; ++j) {
        T best = lanes::smallest(acc[j]);
        for (std::size_t r = i; r < count; ++r) {
            const T v = uq[j][r] > up[r] ? uq[j][r] : up[r];
            if (v < best) best = v;
        }
        out[j] = best;
    }
}

// slot[j], x[j] = min, max of (slot[j], x[j]) for j < count; plain values.
template <typename T>
void compare_exchange(T* slot, T* x, std::size_t count) noexcept {
    using lanes = lanes_for<T>;
    constexpr std::size_t width = lanes::width;
    std::size_t j = 0;
    for (; j + width <= count; j += width) {
        const typename lanes::pack a = lanes::load(x + j);
        const typename lanes::pack b = lanes::load(slot + j);
        lanes::store(slot + j, lanes::min_of(a, b));
        lanes::store(x + j, lanes::max_of(a, b));
    }
    for (; j < count; ++j) {
        const T a = x[j];
        const T b = slot[j];
        slot[j] = a < b ? a : b;
        x[j] = a < b ? b : a;
    }
}

// row[j] = max(row[j] - m[j], 0) for j < count; plain values.
template <typename T>
void relax_row(T* row, const T* m, std::size_t count) noexcept {
    using lanes = lanes_for<T>;
    constexpr std::size_t width = lanes::width;
    const typename lanes::pack zero = lanes::fill(T(0));
    std::size_t j = 0;
    for (; j + width <= count; j += width)
        lanes::store(row + j, lanes::max_of(lanes::sub(lanes::load(row + j), lanes::load(m + j)), zero));
    for (; j < count; ++j) {
        const T u = row[j] - m[j];
        row[j] = u > T(0) ? u : T(0);
    }
}

template <typename T>
void min_of_maxima_rows_baseline(const T* up, const T* const* uq, std::size_t rows, std::size_t count,
                                 T* out) noexcept {
    std::size_t j = 0;
    for (; j + 8 <= rows; j += 8) min_of_maxima<T, 8>(up, uq + j, count, out + j);
    switch (rows - j) {
        case 7: min_of_maxima<T, 7>(up, uq + j, count, out + j); break;
        case 6: min_of_maxima<T, 6>(up, uq + j, count, out + j); break;
        case 5: min_of_maxima<T, 5>(up, uq + j, count, out + j); break;
        case 4: min_of_maxima<T, 4>(up, uq + j, count, out + j); break;
        case 3: min_of_maxima<T, 3>(up, uq + j, count, out + j); break;
        case 2: min_of_maxima<T, 2>(up, uq + j, count, out + j); break;
        case 1: min_of_maxima<T, 1>(up, uq + j, count, out + j); break;
        default: break;
    }
}

// Builds for x86 without AVX enabled still use it for the edge step when the
// processor has it (chosen at run time). Not on Windows, where the compilers
// do not align the stack for 256-bit spills.
#if defined(MOSK_LW_X86_SIMD) && !defined(__AVX__) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(MOSK_LW_NO_DISPATCH)
#define MOSK_LW_AVX_DISPATCH 1

template <int K>
__attribute__((target("avx"))) void min_of_maxima_avx(const double* up, const double* const* uq, std::size_t count,
                                                      double* out) noexcept {
    __m256d acc[K];
    for (int j = 0; j < K; ++j) acc[j] = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_loadu_pd(up + i);
        for (int j = 0; j < K; ++j) acc[j] = _mm256_min_pd(acc[j], _mm256_max_pd(a, _mm256_loadu_pd(uq[j] + i)));
    }
    for (int j = 0; j < K; ++j) {
        const __m128d half = _mm_min_pd(_mm256_castpd256_pd128(acc[j]), _mm256_extractf128_pd(acc[j], 1));
        double best = _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
        for (std::size_t r = i; r < count; ++r) {
            const double v = uq[j][r] > up[r] ? uq[j][r] : up[r];
            if (v < best) best = v;
        }
        out[j] = best;
    }
}

__attribute__((target("avx"))) inline void min_of_maxima_rows_avx(const double* up, const double* const* uq,
                                                                  std::size_t rows, std::size_t count,
                                                                  double* out) noexcept {
    std::size_t j = 0;
    for (; j + 8 <= rows; j += 8) min_of_maxima_avx<8>(up, uq + j, count, out + j);
    switch (rows - j) {
        case 7: min_of_maxima_avx<7>(up, uq + j, count, out + j); break;
        case 6: min_of_maxima_avx<6>(up, uq + j, count, out + j); break;
        case 5: min_of_maxima_avx<5>(up, uq + j, count, out + j); break;
        case 4: min_of_maxima_avx<4>(up, uq + j, count, out + j); break;
        case 3: min_of_maxima_avx<3>(up, uq + j, count, out + j); break;
        case 2: min_of_maxima_avx<2>(up, uq + j, count, out + j); break;
        case 1: min_of_maxima_avx<1>(up, uq + j, count, out + j); break;
        default: break;
    }
}

inline bool processor_has_avx() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}
#endif

// For each of `rows` rows uq[j]: out[j] = min over i < count of
// max(up[i], uq[j][i]). No NaN and no -0 in the rows; count >= 1.
template <typename T>
void min_of_maxima_rows(const T* up, const T* const* uq, std::size_t rows, std::size_t count, T* out) noexcept {
#ifdef MOSK_LW_AVX_DISPATCH
    if (std::is_same<T, double>::value && processor_has_avx()) {
        min_of_maxima_rows_avx(reinterpret_cast<const double*>(up), reinterpret_cast<const double* const*>(uq), rows,
                               count, reinterpret_cast<double*>(out));
        return;
    }
#endif
    min_of_maxima_rows_baseline(up, uq, rows, count, out);
}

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

// The flag complex of the lazy witness construction. Its vertices are the
// positions 0 .. L - 1 of the landmark list; every point of the metric space
// is a witness. Two landmarks p < q are joined at the value
//   e = min over witnesses w of max(D[p][w], D[q][w]) - m(w), clamped at 0,
// where D[p][w] is the distance from landmark p to point w and m(w) is the
// element at position nu of the ascending list 0, D[0][w], ..., D[L-1][w];
// the edge is kept when e is strictly below max_filtration_value.
//
// Not-a-number distances: a NaN sorts after every number in the list of a
// witness, and a witness does not witness an edge (its value for it is
// +infinity) when its distance to either landmark or its relaxation is NaN.
// Infinite distances follow the arithmetic (inf - inf is NaN); the minimum
// starts at witness 0's value and is replaced only by strictly smaller ones,
// so such a NaN at witness 0 keeps that edge out.
template <typename T>
class lazy_witness_complex : public flag_complex<T> {
public:
    using typename flag_complex<T>::graph_type;
    using landmark_list = std::vector<unsigned long long>;

    // Borrowed: position p is vertex p, holding a point index of metric_space.
    const landmark_list* landmarks;
    // Which landmark distance relaxes a witness; 0 = none.
    unsigned long long nu;

    lazy_witness_complex(const finite_metric_space<T>& space, T max_filtration_value_,
                         unsigned long long max_simplex_dimension_, const landmark_list* landmarks_,
                         unsigned long long nu_)
        : flag_complex<T>(&space, max_filtration_value_, max_simplex_dimension_,
                          static_cast<unsigned long long>(landmarks_->size())),
          landmarks(landmarks_),
          nu(nu_) {}

    ~lazy_witness_complex() override = default;

    // Throws std::invalid_argument when nu exceeds the number of landmarks
    // while there are two or more of them (the relaxation list of a witness
    // has positions 0 .. L only).
    //
    // The witnesses are taken in blocks of consecutive points: a block's
    // L x width table is filled (landmark as first argument of distance, each
    // landmark-point pair queried once), relaxed and reduced to a minimum per
    // landmark pair, and the minima of the blocks are combined in witness
    // order. The results are those of the whole L x n table taken at once,
    // for every number of threads the blocks are shared among.
    graph_type* create_1_skeleton() override {
        const landmark_list& list = *landmarks;
        const std::size_t L = list.size();
        if (L >= 2 && nu > static_cast<unsigned long long>(L))
            throw std::invalid_argument("lazy_witness_complex: nu (" + std::to_string(nu) +
                                        ") exceeds the number of landmarks (" + std::to_string(L) + ")");
        std::unique_ptr<graph_type> graph(new graph_type());
        if (L < 2) return graph.release();  // no pair of landmarks

        if (L - 1 > std::numeric_limits<std::size_t>::max() / L / 2) throw std::bad_alloc();
        const std::size_t pair_count = L * (L - 1) / 2;
        // edge_value[first_pair(p) + q - p - 1] for p < q; 0 when there is no
        // witness at all.
        std::vector<T> edge_value(pair_count, T(0));
        const unsigned long long n = this->metric_space->size();
        if (n > 0) reduce_witnesses(list, n, edge_value);

        MOSK_WITNESS_PHASE(edges);
        const T cut = this->max_filtration_value;
        for (std::size_t q = 1; q < L; ++q)
            for (std::size_t p = 0; p < q; ++p) {
                const T e = edge_value[first_pair(p, L) + (q - p - 1)];
                if (e < cut)
                    store_edge(*graph, static_cast<unsigned long long>(p), static_cast<unsigned long long>(q), e);
            }
        return graph.release();
    }

private:
    static std::size_t first_pair(std::size_t p, std::size_t L) noexcept { return p * (2 * L - p - 1) / 2; }

    // Witnesses per block: the block's table is about 256 KiB.
    static std::size_t block_width(std::size_t L, unsigned long long n) {
        std::size_t width = (std::size_t(32768) / L) & ~std::size_t(7);
        if (width < 16) width = 16;
        if (static_cast<unsigned long long>(width) > n) width = static_cast<std::size_t>(n);
        return width;
    }

    // Whether m(w) of a block of plain entries comes from the compare-exchange
    // network (nu + 1 slots) rather than from sorted lists.
    bool uses_network() const noexcept { return nu != 0 && nu < 16; }

    // One thread's buffers for the blocks it reduces.
    struct block_buffers {
        basic_matrix<T> table;
        std::vector<T> relaxation;
        std::vector<T> block_min;  // minima of one row against the rows below
        // The smallest list entries of each witness of a block, and one list.
        std::vector<T> slots;
        std::vector<T> one_list;

        block_buffers(std::size_t L, std::size_t width, std::size_t slot_count, std::size_t list_length)
            : table(L, width), relaxation(width), block_min(L), slots(slot_count), one_list(list_length) {}

        static std::uint64_t bytes(std::size_t L, std::size_t width, std::size_t slot_count,
                                   std::size_t list_length) noexcept {
            return (static_cast<std::uint64_t>(L) * width + width + L + slot_count + list_length) * sizeof(T);
        }
    };

    // The witnesses run on thread_count() threads in chunks of consecutive
    // blocks. Each chunk keeps a list of minima of its own: the first chunk
    // in edge_value itself, starting at witness 0's value as the whole table
    // would; every other chunk starting at +infinity. The lists are then
    // combined in chunk order, a chunk's minimum replacing the running one
    // only when strictly smaller.
    //
    // This is the in-order minimum of the whole table bit for bit, however
    // the witnesses are cut into chunks, NaN and zeros of both signs
    // included. Taken witness by witness, the minimum is NaN when witness
    // 0's value is NaN (no value is smaller than NaN), and otherwise the
    // first smallest of the values that are not NaN (a NaN value is never
    // smaller, so it is passed over). The first chunk's list is the former
    // over its own witnesses. A later chunk's holds the first smallest of its
    // values that are not NaN, or +infinity when all are NaN, which passes
    // over them just as well: +infinity has one bit pattern and is smaller
    // than no value. Taking a later chunk's minimum only when strictly
    // smaller keeps the earlier of two equal minima (+0 and -0 among them),
    // as the witness-by-witness loop does.
    void reduce_witnesses(const landmark_list& list, unsigned long long n, std::vector<T>& edge_value) const {
        const std::size_t L = list.size();
        const std::size_t width = block_width(L, n);
        const unsigned long long blocks = (n + width - 1) / width;
        const std::size_t kept = static_cast<std::size_t>(nu) + 1;
        const std::size_t slot_count = uses_network() ? (kept + 1) * width : 0;
        const std::size_t list_length = nu != 0 ? L + 1 : 0;
        const std::size_t pair_count = edge_value.size();

        // About four chunks per thread, so that a thread that falls behind
        // holds up little, or one per thread when the lists of minima would
        // pass 64 MiB; a block (hundreds of microseconds of distances and
        // maxima) is the least chunk. One chunk when the extra lists and
        // buffers do not fit the memory limit.
        const unsigned threads = thread_team::in_worker() ? 1u : thread_count();
        const std::uint64_t list_bytes = static_cast<std::uint64_t>(pair_count) * sizeof(T);
        std::uint64_t chunks = threads <= 1 ? 1 : std::min<std::uint64_t>(blocks, 4ull * threads);
        if (chunks > threads && (chunks - 1) * list_bytes > (std::uint64_t(64) << 20))
            chunks = std::min<std::uint64_t>(blocks, threads);
        unsigned long long blocks_per_chunk = (blocks + chunks - 1) / chunks;
        chunks = (blocks + blocks_per_chunk - 1) / blocks_per_chunk;
        unsigned team_size = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));

        memory_account account;
        if (chunks > 1) {
            const std::uint64_t buffer_bytes = block_buffers::bytes(L, width, slot_count, list_length);
            try {
                account.charge((chunks - 1) * list_bytes + (team_size - 1) * buffer_bytes,
                               "the minima and buffers of the threads");
            } catch (const memory_limit_exceeded&) {
                chunks = 1;
                blocks_per_chunk = blocks;
                team_size = 1;
            }
        }
        std::vector<std::vector<T>> chunk_minima(static_cast<std::size_t>(chunks - 1));
        for (std::vector<T>& m : chunk_minima) m.assign(pair_count, std::numeric_limits<T>::infinity());

        thread_team team(team_size);
        std::vector<std::unique_ptr<block_buffers>> buffers(team.size());
        cancellation_poller poller;  // the calling thread's
        team.run(static_cast<std::size_t>(chunks), 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            if (!buffers[worker]) buffers[worker].reset(new block_buffers(L, width, slot_count, list_length));
            for (std::size_t k = begin; k < end; ++k) {
                const unsigned long long from = k * blocks_per_chunk * width;
                const unsigned long long to = std::min<unsigned long long>(n, (k + 1) * blocks_per_chunk * width);
                T* minima = k == 0 ? edge_value.data() : chunk_minima[k - 1].data();
                reduce_witness_range(list, from, to, width, *buffers[worker], minima, check);
            }
        });
        for (const std::vector<T>& m : chunk_minima)
            for (std::size_t j = 0; j < pair_count; ++j)
                if (m[j] < edge_value[j]) edge_value[j] = m[j];
    }

    // The witnesses [from, to) in blocks of `width` (from is a multiple of
    // it) into `minima`, whose values are taken as the running minima unless
    // from is 0.
    void reduce_witness_range(const landmark_list& list, unsigned long long from, unsigned long long to,
                              std::size_t width, block_buffers& buffers, T* minima,
                              cancellation_poller& poller) const {
        const std::size_t L = list.size();
        basic_matrix<T>& table = buffers.table;
        for (unsigned long long begin = from; begin < to; begin += width) {
            const std::size_t count = static_cast<std::size_t>(to - begin < width ? to - begin : width);
            poller.tick(static_cast<std::uint64_t>(L) * L / 2 * count + static_cast<std::uint64_t>(L) * count);
            bool plain = true;
            {
                MOSK_WITNESS_PHASE(table);
                for (std::size_t p = 0; p < L; ++p) {
                    T* row = table.rows[p];
                    const unsigned long long landmark = list[p];
                    for (std::size_t j = 0; j < count; ++j) {
                        const T d = this->metric_space->distance(landmark, begin + j);
                        row[j] = d;
                        plain = plain && detail::plain_value(d);
                    }
                }
            }
            {
                MOSK_WITNESS_PHASE(relaxations);
                if (nu == 0)
                    std::fill(buffers.relaxation.begin(), buffers.relaxation.begin() + count, T(0));
                else if (plain && uses_network())
                    smallest_entries(table, count, static_cast<std::size_t>(nu) + 1, buffers.slots,
                                     buffers.relaxation);
                else
                    sorted_lists(table, count, buffers.one_list, buffers.relaxation);
            }
            MOSK_WITNESS_PHASE(edges);
            const bool first_block = begin == 0;
            if (plain)
                reduce_plain_block(table, count, buffers.relaxation, first_block, minima, buffers.block_min);
            else
                reduce_block_in_order(table, count, buffers.relaxation, first_block, minima);
        }
    }

    // m(w) for a block of plain entries: the kept = nu + 1 smallest elements
    // of the list 0, D[0][w], ..., D[L-1][w] by compare-exchange, one table
    // row at a time; m(w) is the largest of them.
    void smallest_entries(const basic_matrix<T>& table, std::size_t count, std::size_t kept,
                          std::vector<T>& slots, std::vector<T>& relaxation) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const std::size_t stride = static_cast<std::size_t>(table.column_count);
        T* s = slots.data();
        T* x = s + kept * stride;  // the entry travelling down the slots
        std::fill(s, s + count, T(0));
        for (std::size_t t = 1; t < kept; ++t)
            std::fill(s + t * stride, s + t * stride + count, std::numeric_limits<T>::infinity());
        for (std::size_t p = 0; p < L; ++p) {
            std::copy(table.rows[p], table.rows[p] + count, x);
            // Each slot keeps the smaller of itself and x, x goes on with
            // the larger.
            for (std::size_t t = 0; t < kept; ++t) detail::compare_exchange(s + t * stride, x, count);
        }
        const T* last = s + (kept - 1) * stride;
        std::copy(last, last + count, relaxation.begin());
    }

    // m(w) by the list itself: 0 followed by the witness's column, ordered by
    // relaxation_less up to position nu.
    void sorted_lists(const basic_matrix<T>& table, std::size_t count, std::vector<T>& list,
                      std::vector<T>& relaxation) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        for (std::size_t j = 0; j < count; ++j) {
            list[0] = T(0);
            for (std::size_t p = 0; p < L; ++p) list[p + 1] = table.rows[p][j];
            std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(nu), list.end(),
                             detail::relaxation_less<T>);
            relaxation[j] = list[static_cast<std::size_t>(nu)];
        }
    }

    // A block of plain entries. With U[p][w] = max(D[p][w] - m(w), 0) the
    // value of witness w for the edge {p, q} is max(U[p][w], U[q][w]) exactly
    // (subtracting m(w) rounds monotonically), so each pair needs only the
    // minimum of maxima of two table rows.
    void reduce_plain_block(basic_matrix<T>& table, std::size_t count, const std::vector<T>& relaxation,
                            bool first_block, T* minima, std::vector<T>& block_min) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const T* m = relaxation.data();
        for (std::size_t p = 0; p < L; ++p) detail::relax_row(table.rows[p], m, count);
        for (std::size_t p = 0; p + 1 < L; ++p) {
            const std::size_t rows_below = L - p - 1;
            detail::min_of_maxima_rows<T>(table.rows[p], table.rows + p + 1, rows_below, count, block_min.data());
            T* e = minima + first_pair(p, L);
            if (first_block) {
                std::copy(block_min.begin(), block_min.begin() + rows_below, e);
            } else {
                for (std::size_t j = 0; j < rows_below; ++j)
                    if (block_min[j] < e[j]) e[j] = block_min[j];
            }
        }
    }

    // Any other block: witness by witness in ascending order, the running
    // minimum replaced only by a strictly smaller value.
    void reduce_block_in_order(const basic_matrix<T>& table, std::size_t count, const std::vector<T>& relaxation,
                               bool first_block, T* minima) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const T* m = relaxation.data();
        for (std::size_t p = 0; p + 1 < L; ++p) {
            const T* dp = table.rows[p];
            T* e = minima + first_pair(p, L);
            for (std::size_t q = p + 1; q < L; ++q) {
                const T* dq = table.rows[q];
                std::size_t j = 0;
                T best;
                if (first_block) {
                    best = detail::witness_value(dp[0], dq[0], m[0]);
                    j = 1;
                } else {
                    best = e[q - p - 1];
                }
                for (; j < count; ++j) {
                    const T v = detail::witness_value(dp[j], dq[j], m[j]);
                    if (v < best) best = v;
                }
                e[q - p - 1] = best;
            }
        }
    }
};

// Randomised max-min choice of landmark_count landmarks (at least one) among
// the points of `space`, in the order chosen. A draw is rand() reduced modulo
// the number of points n. The first landmark is one draw; each further one
// is the winner of a pass over the candidates: every point in ascending order
// when n <= candidate_count, otherwise candidate_count draws. A candidate's
// distance to the landmarks is the running minimum over the list (landmark
// first, replaced only by a strictly smaller value); the first candidate
// strictly farther than every earlier one wins, point 0 when none is at a
// positive distance. A candidate whose distance to the first landmark is NaN
// thus never wins, and NaN distances to later landmarks leave its running
// minimum unchanged.
//
// The distances of a pass are measured on thread_count() threads (one team
// for the whole selection), in blocks of consecutive candidates; the draws
// are all made on the calling thread, in order, and the winner is the same
// as in one pass over all candidates. A block yields the first candidate
// strictly farther than every earlier one of the block (none when no
// candidate is at a positive distance); the blocks' winners, taken in
// order, each replacing the running one only when strictly farther, give
// the first candidate at the largest positive distance.
//
// An empty space has no first landmark: the list comes back empty, without a
// draw. Counts that cannot be held raise std::bad_alloc before any draw.
template <typename T>
std::vector<unsigned long long> select_landmarks(const finite_metric_space<T>& space,
                                                 unsigned long long landmark_count,
                                                 unsigned long long candidate_count) {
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

    list.push_back(static_cast<unsigned long long>(std::rand()) % n);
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
                for (std::size_t j = 0; j < count; ++j) drawn[j] = static_cast<unsigned long long>(std::rand()) % n;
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

}  // namespace mosk

#endif
