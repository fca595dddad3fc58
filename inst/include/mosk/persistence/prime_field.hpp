// The coefficient fields of the reductions: Z/p for a prime p, as a policy
// the reductions are templated on. z2_field and prime_field have the same
// members; a reduction given z2_field takes its bit-level paths (entries
// with repeats, cancelling in pairs, no coefficients stored), any other
// prime goes through prime_field's arithmetic, with inverses read from a
// table. with_field() turns a prime known at run time into the policy.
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

// Arithmetic in Z/2 with prime_field's members: a reduction on this
// policy stores no coefficients (is_z2) and needs none of these members on
// its bit-level paths; they are here so that code written for any field
// also reads right for Z/2.
struct z2_field {
    static constexpr bool is_z2 = true;
    std::uint32_t prime() const noexcept { return 2; }
    std::uint32_t add(std::uint32_t a, std::uint32_t b) const noexcept { return a ^ b; }
    std::uint32_t negate(std::uint32_t a) const noexcept { return a; }
    std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const noexcept { return a & b; }
    std::uint32_t inverse(std::uint32_t a) const noexcept { return a; }
    std::uint32_t sign(std::size_t) const noexcept { return 1; }
    std::uint64_t bytes() const noexcept { return 0; }
};

// Arithmetic in Z/p on residues 0 .. p - 1 (p = 2 included, with stored
// coefficients: the policy for a reduction that must not take the bit-level
// paths).
class prime_field {
public:
    static constexpr bool is_z2 = false;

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

// Calls `body` with the policy of Z/p: z2_field for p = 2, a prime_field
// otherwise (after check_field(p)); returns what it returns.
template <typename Body>
decltype(auto) with_field(unsigned long long p, Body&& body) {
    check_field(p);
    if (p == 2) return body(z2_field{});
    const prime_field field(p);
    return body(field);
}

}  // namespace mosk

#endif
