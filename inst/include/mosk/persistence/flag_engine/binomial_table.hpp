// Binomial coefficients for the combinatorial number system in which the
// flag engine numbers its simplices.
#ifndef MOSK_FLAG_ENGINE_BINOMIAL_TABLE_HPP
#define MOSK_FLAG_ENGINE_BINOMIAL_TABLE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosk {
namespace flag_engine {

// C(x, k) for 0 <= x <= n and 0 <= k <= k_max. `fits()` tells whether every
// entry is below 2^63; only then is every index of a simplex with at most
// k_max vertices on n vertices, and every sum formed on the way to one,
// free of wrap-around.
class binomial_table {
public:
    binomial_table(std::uint64_t n, std::size_t k_max)
        : n_(n), k_max_(k_max), table_((k_max + 1) * static_cast<std::size_t>(n + 1), 0) {
        const std::uint64_t bound = std::uint64_t(1) << 63;
        for (std::uint64_t x = 0; x <= n; ++x) {
            at(x, 0) = 1;
            for (std::size_t k = 1; k <= k_max; ++k) {
                if (x == 0) continue;
                const std::uint64_t a = at(x - 1, k - 1);
                const std::uint64_t b = at(x - 1, k);
                std::uint64_t sum = a + b;
                if (a >= bound || b >= bound || sum >= bound) {
                    fits_ = false;
                    sum = bound;  // saturated; the table is not used then
                }
                at(x, k) = sum;
            }
        }
    }

    bool fits() const noexcept { return fits_; }
    // Whether the table holds C(x, j) for every x <= n and j <= k.
    bool covers(std::uint64_t n, std::size_t k) const noexcept { return n <= n_ && k <= k_max_; }
    std::uint64_t operator()(std::uint64_t x, std::size_t k) const noexcept {
        return table_[k * static_cast<std::size_t>(n_ + 1) + static_cast<std::size_t>(x)];
    }
    std::size_t bytes() const noexcept { return table_.size() * sizeof(std::uint64_t); }

    // Whether C(n, k) stays below 2^63 for every k <= k_max, without
    // building the table.
    static bool fits(std::uint64_t n, std::size_t k_max) {
        // C(n, k) grows with k up to n / 2; multiplying step by step stays
        // exact (C(n, k) * (n - k) is divisible by k + 1).
        const std::uint64_t bound = std::uint64_t(1) << 63;
        unsigned __int128 c = 1;
        for (std::size_t k = 0; k < k_max && k < n; ++k) {
            c = c * (n - k) / (k + 1);
            if (c >= bound) return false;
        }
        return true;
    }

private:
    std::uint64_t& at(std::uint64_t x, std::size_t k) noexcept {
        return table_[k * static_cast<std::size_t>(n_ + 1) + static_cast<std::size_t>(x)];
    }

    std::uint64_t n_;
    std::size_t k_max_;
    std::vector<std::uint64_t> table_;
    bool fits_ = true;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
