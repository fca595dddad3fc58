// The coefficient fields of the reductions: Z/p for a prime p. Z/2 is the
// fields' special case that the reductions compute by their bit-level
// paths (entries with repeats, cancelling in pairs); every other prime goes
// through prime_field's arithmetic, with inverses read from a table.
#ifndef MOSK_PRIME_FIELD_HPP
#define MOSK_PRIME_FIELD_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mosk {

// The largest prime a reduction takes: the largest below 2^16, so that
// every product of two coefficients fits 32 bits.
constexpr unsigned long long largest_field_prime = 65521;

inline bool is_prime(unsigned long long n) noexcept {
    if (n < 2) return false;
    for (unsigned long long d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Which fields the reductions take, in words.
inline std::string accepted_fields() {
    return "a prime from 2 to " + std::to_string(largest_field_prime) + " (the largest prime below 2^16)";
}

// Throws std::invalid_argument unless `p` is a prime the reductions take.
inline void check_field(unsigned long long p) {
    if (p <= largest_field_prime && is_prime(p)) return;
    throw std::invalid_argument("the coefficient field must be Z/p for " + accepted_fields() + ", not " +
                                std::to_string(p) +
                                (p > largest_field_prime ? " (too large)" : " (not a prime)"));
}

// Arithmetic in Z/p on residues 0 .. p - 1.
class prime_field {
public:
    explicit prime_field(unsigned long long p) : p_(static_cast<std::uint32_t>(p)) {
        check_field(p);
        inverse_.assign(p_, 0);
        if (p_ > 1) inverse_[1] = 1;
        // inverse(a) = -(p / a) * inverse(p mod a), for 1 < a < p.
        for (std::uint32_t a = 2; a < p_; ++a)
            inverse_[a] = multiply(p_ - p_ / a, inverse_[p_ % a]);
    }

    std::uint32_t prime() const noexcept { return p_; }
    std::uint32_t add(std::uint32_t a, std::uint32_t b) const noexcept {
        const std::uint32_t s = a + b;
        return s >= p_ ? s - p_ : s;
    }
    std::uint32_t negate(std::uint32_t a) const noexcept { return a == 0 ? 0 : p_ - a; }
    std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const noexcept {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(a) * b % p_);
    }
    std::uint32_t inverse(std::uint32_t a) const noexcept { return inverse_[a]; }
    // The coefficient of a face in the boundary of a simplex that leaves out
    // the vertex at `position`: (-1)^position.
    std::uint32_t sign(std::size_t position) const noexcept { return (position & 1) != 0 ? p_ - 1 : 1; }
    std::uint64_t bytes() const noexcept { return static_cast<std::uint64_t>(inverse_.size()) * sizeof(std::uint32_t); }

private:
    std::uint32_t p_;
    std::vector<std::uint32_t> inverse_;
};

}  // namespace mosk

#endif
