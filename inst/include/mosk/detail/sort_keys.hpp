// Integer sort keys for filtration values and simplices, and the radix sort
// that the filtration sort is built from.
#ifndef MOSK_SORT_KEYS_HPP
#define MOSK_SORT_KEYS_HPP

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace mosk {
namespace detail {

// Maps a double to an unsigned key whose order is the order of `<` on the
// numbers: -0.0 and 0.0 share one key, and every NaN takes the largest key,
// after +infinity.
inline std::uint64_t value_key(double x) noexcept {
    if (std::isnan(x)) return UINT64_MAX;
    if (x == 0.0) x = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return (u >> 63) ? ~u : (u | (std::uint64_t(1) << 63));
}

inline std::uint64_t value_key(float x) noexcept { return value_key(static_cast<double>(x)); }

// Spreads every bit of a key over all bits of the result (the finaliser of
// MurmurHash3), for hash tables whose keys differ in a few high or low bits
// only: packed simplices, the bit patterns of doubles.
inline std::uint64_t mix_key(std::uint64_t x) noexcept {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

struct no_pass_work {
    void operator()(std::size_t) const noexcept {}
};

// Stable LSD radix sort of `items` by the unsigned 64-bit key that `key`
// reads from each, eleven bits at a time; digits on which all keys agree are
// skipped. `passed(n)` is called after each pass over the n items (a
// cancellation poller's tick, say).
template <typename Item, typename Key, typename Passed = no_pass_work>
void radix_sort(std::vector<Item>& items, Key key, Passed passed = Passed{}) {
    constexpr unsigned bits = 11;
    constexpr unsigned digits = (64 + bits - 1) / bits;
    constexpr std::size_t radix = std::size_t(1) << bits;
    const std::size_t n = items.size();
    if (n < 2) return;
    std::uint64_t all_bits = 0;
    for (const Item& item : items) all_bits |= key(item);
    passed(n);
    unsigned used = 0;
    while (used < digits && (all_bits >> (bits * used)) != 0) ++used;
    std::vector<std::size_t> counts(used * radix, 0);
    for (const Item& item : items) {
        const std::uint64_t k = key(item);
        for (unsigned b = 0; b < used; ++b) ++counts[b * radix + ((k >> (bits * b)) & (radix - 1))];
    }
    passed(n);
    std::vector<Item> buffer;
    for (unsigned b = 0; b < used; ++b) {
        std::size_t* c = &counts[b * radix];
        bool constant = false;
        for (std::size_t d = 0; d < radix; ++d)
            if (c[d] == n) constant = true;
        if (constant) continue;
        std::size_t offset = 0;
        for (std::size_t d = 0; d < radix; ++d) {
            const std::size_t here = c[d];
            c[d] = offset;
            offset += here;
        }
        if (buffer.empty()) buffer.resize(n);
        const unsigned shift = bits * b;
        for (const Item& item : items) buffer[c[(key(item) >> shift) & (radix - 1)]++] = item;
        items.swap(buffer);
        passed(n);
    }
}

// Dense ranks 0, 1, ... of the distinct value keys of a sequence, in key
// order, found by hashing; given up (`build` returns false) when the keys
// are too many to be worth it.
class value_ranks {
public:
    template <typename Key>
    bool build(std::size_t count, Key key, std::size_t most) {
        std::size_t capacity = 1024;
        while (capacity < 4 * most && capacity < 2 * count + 1024) capacity *= 2;
        slots_.assign(capacity, slot{0, empty});
        mask_ = capacity - 1;
        std::vector<std::uint64_t> distinct;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t k = key(i);
            slot& here = slots_[slot_of(k)];
            if (here.rank != empty) continue;
            if (distinct.size() >= most) return false;
            here = slot{k, 0};
            distinct.push_back(k);
        }
        std::sort(distinct.begin(), distinct.end());
        for (std::size_t r = 0; r < distinct.size(); ++r)
            slots_[slot_of(distinct[r])].rank = static_cast<std::uint32_t>(r);
        return true;
    }

    // The rank of a key that was in the sequence.
    std::uint32_t rank(std::uint64_t k) const noexcept { return slots_[slot_of(k)].rank; }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;

    struct slot {
        std::uint64_t key;
        std::uint32_t rank;
    };

    // The slot holding k, or the empty slot where k belongs.
    std::size_t slot_of(std::uint64_t k) const noexcept {
        std::size_t at = static_cast<std::size_t>(mix_key(k)) & mask_;
        while (slots_[at].rank != empty && slots_[at].key != k) at = (at + 1) & mask_;
        return at;
    }

    std::vector<slot> slots_;
    std::size_t mask_ = 0;
};

// Packs simplices of one stream into integer keys that order them as the
// simplex order does (dimension, then vertex arrays), when every vertex index
// and every dimension fits; `fits` tells whether that is so.
class simplex_packer {
public:
    template <typename Range>
    explicit simplex_packer(const Range& simplices) {
        std::uint64_t largest_vertex = 0;
        std::size_t longest = 0;
        for (const auto& s : simplices) {
            if (s.vertices.empty()) return;
            if (s.vertices.size() > longest) longest = s.vertices.size();
            for (auto v : s.vertices)
                if (static_cast<std::uint64_t>(v) > largest_vertex) largest_vertex = v;
        }
        unsigned bits = 1;
        while (bits < 64 && (largest_vertex >> bits) != 0) ++bits;
        if (longest == 0 || longest * bits > 58) return;
        bits_ = bits;
        slots_ = static_cast<unsigned>(longest);
        fits_ = true;
    }

    bool fits() const noexcept { return fits_; }

    template <typename Simplex>
    std::uint64_t key(const Simplex& s) const noexcept {
        return key_of_array(s.vertices.data(), s.vertices.size());
    }

    // For arrays of 1 .. (longest simplex) vertices within the packed range.
    template <typename V>
    std::uint64_t key_of_array(const V* vertices, std::size_t count) const noexcept {
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < count; ++i)
            packed |= static_cast<std::uint64_t>(vertices[i]) << (bits_ * (slots_ - 1 - i));
        return (static_cast<std::uint64_t>(count - 1) << (bits_ * slots_)) | packed;
    }

private:
    unsigned bits_ = 0;
    unsigned slots_ = 0;
    bool fits_ = false;
};

}  // namespace detail
}  // namespace mosk

#endif
