// Hash index from vertex arrays to the simplices of a stream.
#ifndef MOSK_SIMPLEX_INDEX_HPP
#define MOSK_SIMPLEX_INDEX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../detail/sort_keys.hpp"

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

    // Switches simplices of dimension d to a directly indexed table over the
    // combinatorial number system, when that table would be at most a few
    // times larger than the `counts[d]` simplices it receives. Only strictly
    // ascending vertex arrays below `vertex_bound` may then be added or
    // looked up in those dimensions. Call before any add.
    void use_dense_tables(const std::vector<std::size_t>& counts, std::uint64_t vertex_bound) {
        std::size_t width = 0;
        std::vector<std::uint64_t> cells(counts.size(), 0);
        for (std::size_t d = 0; d < counts.size(); ++d) {
            cells[d] = capped_binomial(vertex_bound, d + 1);
            if (counts[d] > 0 && cells[d] <= 4 * static_cast<std::uint64_t>(counts[d]) + 4096) width = d + 2;
        }
        if (width == 0) return;
        width_ = width;
        bound_ = vertex_bound;
        binomial_.assign(static_cast<std::size_t>(vertex_bound) * width_, 0);
        for (std::uint64_t v = 0; v < vertex_bound; ++v)
            for (std::size_t j = 0; j < width_; ++j) binomial_[v * width_ + j] = capped_binomial(v, j);
        dense_.assign(width_ - 1, std::vector<std::uint32_t>());
        for (std::size_t d = 0; d + 1 < width_; ++d)
            if (counts[d] > 0 && cells[d] <= 4 * static_cast<std::uint64_t>(counts[d]) + 4096)
                dense_[d].assign(static_cast<std::size_t>(cells[d]), none);
    }

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(positions_.size()); }
    std::uint32_t position(std::uint32_t entry) const noexcept { return positions_[entry]; }

    // Adds the simplex at `position`; returns false when an equal simplex is
    // already there.
    bool add(std::uint32_t position) {
        const S& s = (*simplices_)[position];
        if (std::vector<std::uint32_t>* table = dense_table(s.vertices.size())) {
            std::uint32_t& cell = (*table)[rank_of(s.vertices.data(), s.vertices.size())];
            if (cell != none) return false;
            cell = static_cast<std::uint32_t>(positions_.size());
            positions_.push_back(position);
            return true;
        }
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
        if (const std::vector<std::uint32_t>* table = dense_table(count)) {
            if (static_cast<std::uint64_t>(vertices[count - 1]) >= bound_) return none;
            return (*table)[rank_of(vertices, count)];
        }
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

    static constexpr std::uint64_t limit = std::uint64_t(1) << 40;

    static std::uint64_t capped_binomial(std::uint64_t v, std::size_t j) noexcept {
        if (j > v) return 0;
        std::uint64_t r = 1;
        for (std::size_t i = 1; i <= j; ++i) {
            const std::uint64_t m = v - j + i;
            if (r > UINT64_MAX / m) return limit + 1;
            r = r * m / i;  // exact: r becomes C(v - j + i, i)
            if (r > limit) return limit + 1;
        }
        return r;
    }

    std::vector<std::uint32_t>* dense_table(std::size_t count) noexcept {
        return count >= 1 && count <= dense_.size() && !dense_[count - 1].empty() ? &dense_[count - 1] : nullptr;
    }
    const std::vector<std::uint32_t>* dense_table(std::size_t count) const noexcept {
        return count >= 1 && count <= dense_.size() && !dense_[count - 1].empty() ? &dense_[count - 1] : nullptr;
    }

    // Rank of an ascending array among the arrays of its length.
    template <typename V>
    std::size_t rank_of(const V* vertices, std::size_t count) const noexcept {
        std::uint64_t rank = 0;
        for (std::size_t i = 0; i < count; ++i) rank += binomial_[static_cast<std::uint64_t>(vertices[i]) * width_ + i + 1];
        return static_cast<std::size_t>(rank);
    }

    static std::uint64_t mix(std::uint64_t x) noexcept { return mix_key(x); }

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
    std::vector<std::uint64_t> binomial_;  // binomial_[v * width_ + j] = C(v, j), v < bound_
    std::vector<std::vector<std::uint32_t>> dense_;
    std::uint64_t bound_ = 0;
    std::size_t width_ = 0;
};

}  // namespace detail
}  // namespace mosk

#endif
