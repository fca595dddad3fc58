// The vectorised kernels of the lazy witness complex's edge step: minima of
// maxima of table rows, the compare-exchange of the relaxation network and
// the relaxation of a row, over packs of lanes.
//
// A lane type describes one instruction set (the pack, its width and its
// operations); the kernels are written once, in witness_kernel_bodies.hpp,
// as templates on the lane type. This header includes that file once per
// instruction set, each time in a namespace of its own: baseline_kernels
// for the instruction set the program is compiled for, and avx_kernels, under
// a target pragma, for the AVX instructions that builds for older x86
// processors still use when the processor has them (chosen at run time).
//
// Every kernel takes plain values only (see plain_value): no NaN and no -0.
// Then min and max have one bit pattern whatever the order and the
// instruction set they are taken in, and every lane type gives the result of
// the scalar loop bit for bit.
#ifndef MOSK_WITNESS_KERNELS_HPP
#define MOSK_WITNESS_KERNELS_HPP

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#if defined(__AVX__) || defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define MOSK_LW_X86_SIMD 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define MOSK_LW_NEON_SIMD 1
#endif

// Builds for x86 without AVX enabled choose the AVX kernels at run time when
// the processor has them. Not on Windows, where the compilers do not align
// the stack for 256-bit spills; MOSK_LW_NO_DISPATCH turns it off.
#if defined(MOSK_LW_X86_SIMD) && !defined(__AVX__) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(MOSK_LW_NO_DISPATCH)
#define MOSK_LW_AVX_DISPATCH 1
#endif

namespace mosk {
namespace detail {

// A value is plain when it is finite and not -0. On blocks of plain table
// entries the edge step runs the vectorised minimum-of-maxima, whose results
// equal the in-order accumulation bit for bit: every value involved is then
// a number without a second zero, so a minimum has only one bit pattern
// whatever the order it is taken in.
template <typename T>
inline bool plain_value(T x) noexcept {
    return (x - x == x - x) && !(x == 0 && std::signbit(x));
}

// ---------------------------------------------------------------------------
// Lane types: value_type, pack, width, and load, store, fill, sub, min_of,
// max_of (lane by lane) and smallest (the least lane).

// One lane: min_of and max_of are the comparisons of the scalar loops.
template <typename T>
struct scalar_lanes {
    using value_type = T;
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

#if defined(MOSK_LW_X86_SIMD)
struct sse2_lanes {
    using value_type = double;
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
#endif

#if defined(MOSK_LW_NEON_SIMD)
struct neon_lanes {
    using value_type = double;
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
#endif

}  // namespace detail
}  // namespace mosk

// The AVX lanes: compiled for AVX, by the build's flags or by the pragma.
#if defined(MOSK_LW_X86_SIMD) && (defined(__AVX__) || defined(MOSK_LW_AVX_DISPATCH))
#if defined(MOSK_LW_AVX_DISPATCH)
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace mosk {
namespace detail {
struct avx_lanes {
    using value_type = double;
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
}  // namespace detail
}  // namespace mosk
#if defined(MOSK_LW_AVX_DISPATCH)
#pragma GCC pop_options
#endif
#endif

namespace mosk {
namespace detail {

// The lanes of the instruction set the program is compiled for.
#if defined(MOSK_LW_X86_SIMD) && defined(__AVX__)
using double_lanes = avx_lanes;
#elif defined(MOSK_LW_X86_SIMD)
using double_lanes = sse2_lanes;
#elif defined(MOSK_LW_NEON_SIMD)
using double_lanes = neon_lanes;
#else
using double_lanes = scalar_lanes<double>;
#endif

template <typename T>
struct lanes_for {
    using type = scalar_lanes<T>;
};
template <>
struct lanes_for<double> {
    using type = double_lanes;
};

namespace baseline_kernels {
#include "witness_kernel_bodies.hpp"
}  // namespace baseline_kernels

}  // namespace detail
}  // namespace mosk

#if defined(MOSK_LW_AVX_DISPATCH)
#pragma GCC push_options
#pragma GCC target("avx")
namespace mosk {
namespace detail {
namespace avx_kernels {
#include "witness_kernel_bodies.hpp"
}  // namespace avx_kernels
}  // namespace detail
}  // namespace mosk
#pragma GCC pop_options
#endif

namespace mosk {
namespace detail {

#if defined(MOSK_LW_AVX_DISPATCH)
inline bool processor_has_avx() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}
#endif

// For each of `rows` rows uq[j]: out[j] = min over i < count of
// max(up[i], uq[j][i]), by the instruction set the program is compiled for.
// No NaN and no -0 in the rows; count >= 1.
template <typename T>
void min_of_maxima_rows_baseline(const T* up, const T* const* uq, std::size_t rows, std::size_t count,
                                 T* out) noexcept {
    baseline_kernels::min_of_maxima_rows<typename lanes_for<T>::type>(up, uq, rows, count, out);
}

// The same, by the best instruction set of the processor.
template <typename T>
void min_of_maxima_rows(const T* up, const T* const* uq, std::size_t rows, std::size_t count, T* out) noexcept {
#if defined(MOSK_LW_AVX_DISPATCH)
    if constexpr (std::is_same<T, double>::value) {
        if (processor_has_avx()) {
            avx_kernels::min_of_maxima_rows<avx_lanes>(up, uq, rows, count, out);
            return;
        }
    }
#endif
    min_of_maxima_rows_baseline(up, uq, rows, count, out);
}

// slot[j], x[j] = min, max of (slot[j], x[j]) for j < count; plain values.
template <typename T>
void compare_exchange(T* slot, T* x, std::size_t count) noexcept {
    baseline_kernels::compare_exchange<typename lanes_for<T>::type>(slot, x, count);
}

// row[j] = max(row[j] - m[j], 0) for j < count; plain values.
template <typename T>
void relax_row(T* row, const T* m, std::size_t count) noexcept {
    baseline_kernels::relax_row<typename lanes_for<T>::type>(row, m, count);
}

}  // namespace detail
}  // namespace mosk

#endif
