// The kernels of witness_kernels.hpp, each written once as a template on a
// lane type (Lanes::value_type, pack, width and the pack operations).
//
// No include guard: witness_kernels.hpp includes this file once per
// instruction set, inside a namespace of its own and, for the instruction
// sets chosen at run time, under the target pragma that lets the compiler
// use them. It relies on that header for its includes.
#ifndef MOSK_WITNESS_KERNELS_HPP
#error "witness_kernel_bodies.hpp is included by witness_kernels.hpp only"
#endif

// out[j] = min over i < count of max(up[i], uq[j][i]), for K rows uq. The
// rows hold no NaN and no -0; count >= 1. Full packs first, the lanes'
// minimum, then the remaining columns in order.
template <typename Lanes, int K>
inline void min_of_maxima(const typename Lanes::value_type* up, const typename Lanes::value_type* const* uq,
                          std::size_t count, typename Lanes::value_type* out) noexcept {
    using T = typename Lanes::value_type;
    using pack = typename Lanes::pack;
    constexpr std::size_t width = Lanes::width;
    pack acc[K];
    for (int j = 0; j < K; ++j) acc[j] = Lanes::fill(std::numeric_limits<T>::infinity());
    std::size_t i = 0;
    for (; i + width <= count; i += width) {
        const pack a = Lanes::load(up + i);
        for (int j = 0; j < K; ++j) acc[j] = Lanes::min_of(acc[j], Lanes::max_of(a, Lanes::load(uq[j] + i)));
    }
    for (int j = 0; j < K; ++j) {
        T best = Lanes::smallest(acc[j]);
        for (std::size_t r = i; r < count; ++r) {
            const T v = uq[j][r] > up[r] ? uq[j][r] : up[r];
            if (v < best) best = v;
        }
        out[j] = best;
    }
}

// min_of_maxima for `rows` rows: eight at a time, then the rest at once.
template <typename Lanes>
inline void min_of_maxima_rows(const typename Lanes::value_type* up, const typename Lanes::value_type* const* uq,
                               std::size_t rows, std::size_t count, typename Lanes::value_type* out) noexcept {
    std::size_t j = 0;
    for (; j + 8 <= rows; j += 8) min_of_maxima<Lanes, 8>(up, uq + j, count, out + j);
    switch (rows - j) {
        case 7: min_of_maxima<Lanes, 7>(up, uq + j, count, out + j); break;
        case 6: min_of_maxima<Lanes, 6>(up, uq + j, count, out + j); break;
        case 5: min_of_maxima<Lanes, 5>(up, uq + j, count, out + j); break;
        case 4: min_of_maxima<Lanes, 4>(up, uq + j, count, out + j); break;
        case 3: min_of_maxima<Lanes, 3>(up, uq + j, count, out + j); break;
        case 2: min_of_maxima<Lanes, 2>(up, uq + j, count, out + j); break;
        case 1: min_of_maxima<Lanes, 1>(up, uq + j, count, out + j); break;
        default: break;
    }
}

// slot[j], x[j] = min, max of (slot[j], x[j]) for j < count; plain values.
template <typename Lanes>
inline void compare_exchange(typename Lanes::value_type* slot, typename Lanes::value_type* x,
                             std::size_t count) noexcept {
    using T = typename Lanes::value_type;
    constexpr std::size_t width = Lanes::width;
    std::size_t j = 0;
    for (; j + width <= count; j += width) {
        const typename Lanes::pack a = Lanes::load(x + j);
        const typename Lanes::pack b = Lanes::load(slot + j);
        Lanes::store(slot + j, Lanes::min_of(a, b));
        Lanes::store(x + j, Lanes::max_of(a, b));
    }
    for (; j < count; ++j) {
        const T a = x[j];
        const T b = slot[j];
        slot[j] = a < b ? a : b;
        x[j] = a < b ? b : a;
    }
}

// row[j] = max(row[j] - m[j], 0) for j < count; plain values.
template <typename Lanes>
inline void relax_row(typename Lanes::value_type* row, const typename Lanes::value_type* m,
                      std::size_t count) noexcept {
    using T = typename Lanes::value_type;
    constexpr std::size_t width = Lanes::width;
    const typename Lanes::pack zero = Lanes::fill(T(0));
    std::size_t j = 0;
    for (; j + width <= count; j += width)
        Lanes::store(row + j, Lanes::max_of(Lanes::sub(Lanes::load(row + j), Lanes::load(m + j)), zero));
    for (; j < count; ++j) {
        const T u = row[j] - m[j];
        row[j] = u > T(0) ? u : T(0);
    }
}
