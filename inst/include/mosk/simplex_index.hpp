// Hash index from vertex arrays to the simplices of a stream.
#ifndef MOSK_SIMPLEX_INDEX_HPP
#define MOSK_SIMPLEX_INDEX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sort_keys.hpp"

namespace mosk {
namespace detail {

// Open-addressing hash table over chosen elements of a simplex array. Entries
// are numbered 0, 1, ... in the order they are added; a look-up by vertex
// array returns that number, or `none`. When the packer fits, the packed key
// identifies a simplex exactly and no vertex array is compared.
template <typename S>
class simplex_index {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    simplex_index(const std::vector<S>& simplices, const simplex_packer& packer, std::size_t expected)
        : simplices_(&simplices), packer_(&packer) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected + 1) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, slot{0, none});
        positions_.reserve(expected);
    }

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(positions_.size()); }
    std::uint32_t position(std::uint32_t entry) const noexcept { return positions_[entry]; }

    // Adds the simplex at `position`; returns false when an equal simplex is
    // already there.
    bool add(std::uint32_t position) {
        const S& s = (*simplices_)[position];
        const std::uint64_t key = key_of(s.vertices.data(), s.vertices.size());
        std::size_t at = mix(key) & mask_;
        for (;;) {
            slot& here = slots_[at];
            if (here.entry == none) {
                here.key = key;
                here.entry = static_cast<std::uint32_t>(positions_.size());
                positions_.push_back(position);
                return true;
            }
            if (here.key == key && same(here.entry, s.vertices.data(), s.vertices.size())) return false;
            at = (at + 1) & mask_;
        }
    }

    template <typename V>
    std::uint32_t find(const V* vertices, std::size_t count) const noexcept {
        const std::uint64_t key = key_of(vertices, count);
        std::size_t at = mix(key) & mask_;
        for (;;) {
            const slot& here = slots_[at];
            if (here.entry == none) return none;
            if (here.key == key && same(here.entry, vertices, count)) return here.entry;
            at = (at + 1) & mask_;
        }
    }

private:
    struct slot {
        std::uint64_t key;
        std::uint32_t entry;
    };

    static std::uint64_t mix(std::uint64_t x) noexcept {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }

    template <typename V>
    std::uint64_t key_of(const V* vertices, std::size_t count) const noexcept {
        if (packer_->fits()) return packer_->key_of_array(vertices, count);
        std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ count;
        for (std::size_t i = 0; i < count; ++i) h = mix(h ^ static_cast<std::uint64_t>(vertices[i])) + i;
        return h;
    }

    template <typename V>
    bool same(std::uint32_t entry, const V* vertices, std::size_t count) const noexcept {
        if (packer_->fits()) return true;
        const S& s = (*simplices_)[positions_[entry]];
        if (s.vertices.size() != count) return false;
        for (std::size_t i = 0; i < count; ++i)
            if (s.vertices[i] != vertices[i]) return false;
        return true;
    }

    const std::vector<S>* simplices_;
    const simplex_packer* packer_;
    std::size_t mask_ = 0;
    std::vector<slot> slots_;
    std::vector<std::uint32_t> positions_;
};

}  // namespace detail
}  // namespace mosk

#endif
