// An open-addressing hash map from a simplex index to a column position:
// the pivots of one dimension's reduction.
//
// One thread may insert while others look up, once the table has room for
// every key it will hold (reserve): a key is stored after its value, with
// release order, and read with acquire order, so a reader that finds a key
// sees its value and whatever the writer did before inserting it. A reader
// may miss a key being inserted at that moment.
#ifndef MOSK_FLAG_ENGINE_PIVOT_TABLE_HPP
#define MOSK_FLAG_ENGINE_PIVOT_TABLE_HPP

#include <cstddef>
#include <cstdint>

#include "../../runtime/memory_budget.hpp"

namespace mosk {
namespace flag_engine {

class pivot_table {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    explicit pivot_table(memory_account& account)
        : keys_(account, "the pivot table"), values_(account, "the pivot table") {}

    std::uint64_t bytes() const noexcept { return keys_.bytes() + values_.bytes(); }

    std::uint32_t find(std::uint64_t key) const noexcept {
        if (capacity() == 0) return none;
        for (std::size_t s = home(key);; s = (s + 1) & mask_) {
            const std::uint64_t k = __atomic_load_n(&keys_[s], __ATOMIC_ACQUIRE);
            if (k == key) return values_[s];
            if (k == empty) return none;
        }
    }

    bool contains(std::uint64_t key) const noexcept { return find(key) != none; }

    // Adds key -> value; the key must be absent.
    void insert(std::uint64_t key, std::uint32_t value) {
        if ((count_ + 1) * 10 > capacity() * 7) grow(capacity() == 0 ? 1024 : capacity() * 2);
        std::size_t s = home(key);
        while (keys_[s] != empty) s = (s + 1) & mask_;
        values_[s] = value;
        __atomic_store_n(&keys_[s], key, __ATOMIC_RELEASE);
        ++count_;
    }

    // Makes room for `count` keys in all, so that inserting them moves none.
    void reserve(std::size_t count) {
        std::size_t target = capacity() == 0 ? 1024 : capacity();
        while (count * 10 > target * 7) target *= 2;
        if (target > capacity()) grow(target);
    }

    void release() noexcept {
        keys_.clear_and_release();
        values_.clear_and_release();
        count_ = 0;
        mask_ = 0;
        shift_ = 64;
    }

private:
    static constexpr std::uint64_t empty = UINT64_MAX;  // no simplex index reaches 2^63

    std::size_t capacity() const noexcept { return keys_.size(); }
    std::size_t home(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void grow(std::size_t new_capacity) {
        const std::size_t old_capacity = capacity();
        accounted_vector<std::uint64_t> old_keys = std::move(keys_);
        accounted_vector<std::uint32_t> old_values = std::move(values_);
        keys_ = accounted_vector<std::uint64_t>(old_keys.account(), "the pivot table");
        values_ = accounted_vector<std::uint32_t>(old_keys.account(), "the pivot table");
        keys_.reserve(new_capacity);
        values_.reserve(new_capacity);
        keys_.items().assign(new_capacity, empty);
        values_.items().assign(new_capacity, 0);
        mask_ = new_capacity - 1;
        shift_ = 64;
        for (std::size_t c = new_capacity; c > 1; c >>= 1) --shift_;
        for (std::size_t s = 0; s < old_capacity; ++s) {
            const std::uint64_t k = old_keys[s];
            if (k == empty) continue;
            std::size_t t = home(k);
            while (keys_[t] != empty) t = (t + 1) & mask_;
            keys_[t] = k;
            values_[t] = old_values[s];
        }
    }

    accounted_vector<std::uint64_t> keys_;
    accounted_vector<std::uint32_t> values_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
