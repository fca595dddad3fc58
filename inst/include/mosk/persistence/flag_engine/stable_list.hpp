// A list that only grows, in blocks that never move: 1024 items, then 2048,
// 4096, ... Appending never moves what is already there, so one thread may
// append while others read items it has published to them (through an
// atomic store that orders the appends before it).
#ifndef MOSK_FLAG_ENGINE_STABLE_LIST_HPP
#define MOSK_FLAG_ENGINE_STABLE_LIST_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../runtime/memory_budget.hpp"

namespace mosk {
namespace flag_engine {

template <typename X>
class stable_list {
public:
    stable_list(memory_account& account, const char* what_for) : account_(&account), what_(what_for) {}
    stable_list(const stable_list&) = delete;
    stable_list& operator=(const stable_list&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t bytes() const noexcept {
        std::uint64_t total = 0;
        for (const auto& b : owned_) total += b.bytes();
        return total;
    }

    void push_back(const X& x) {
        const std::size_t b = block_of(size_);
        if (b == owned_.size()) {
            owned_.emplace_back(*account_, what_);
            owned_.back().reserve(block_size(b));
            blocks_[b] = owned_.back().items().data();
        }
        owned_[b].push_back(x);
        ++size_;
    }

    const X& operator[](std::uint64_t i) const noexcept {
        const std::size_t b = block_of(i);
        return blocks_[b][i - first_of(b)];
    }

private:
    static constexpr unsigned first_bits = 10;
    static std::uint64_t block_size(std::size_t b) noexcept { return std::uint64_t(1) << (first_bits + b); }
    static std::uint64_t first_of(std::size_t b) noexcept { return ((std::uint64_t(1) << b) - 1) << first_bits; }
    static std::size_t block_of(std::uint64_t i) noexcept {
        return static_cast<std::size_t>(63 - __builtin_clzll((i >> first_bits) + 1));
    }

    memory_account* account_;
    const char* what_;
    std::vector<accounted_vector<X>> owned_;  // touched by the appending thread only
    const X* blocks_[54] = {};               // block b holds items first_of(b) ...
    std::uint64_t size_ = 0;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
