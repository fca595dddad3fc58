// A working column over Z/2 kept as a heap of entries with repeats.
#ifndef MOSK_COLUMN_HEAP_HPP
#define MOSK_COLUMN_HEAP_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "prime_field.hpp"
#include "z2_column.hpp"

namespace mosk {
namespace detail {

// Entries are added without looking at what is there: an entry present an
// even number of times cancels. Adding a short column to a long one costs
// only the short one's length (times a logarithm), and the smallest entry of
// odd multiplicity, the pivot, is found at the top. Repeats are squeezed out
// whenever they make up most of the heap.
class column_heap {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // `first` .. `first + count` ascending and without repeats (an ascending
    // array is already a heap).
    void assign(const std::uint32_t* first, std::size_t count) {
        heap_.assign(first, first + count);
        compact_size_ = count;
    }

    void add(const std::uint32_t* first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            heap_.push_back(first[i]);
            std::push_heap(heap_.begin(), heap_.end(), std::greater<std::uint32_t>());
        }
        if (heap_.size() > 2 * compact_size_ + 1024) compact();
    }

    // The smallest entry of odd multiplicity, or `none` when the column is 0.
    std::uint32_t pivot() {
        std::uint32_t p = none;
        if (!pop_odd_top(heap_, p, [this](std::vector<std::uint32_t>&) { return pop(); },
                         [](std::uint32_t a, std::uint32_t b) { return a == b; }))
            return none;
        heap_.push_back(p);
        std::push_heap(heap_.begin(), heap_.end(), std::greater<std::uint32_t>());
        return p;
    }

    // The column as an ascending array without repeats.
    void extract(std::vector<std::uint32_t>& out) {
        compact();
        out = heap_;
    }

private:
    std::uint32_t pop() {
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<std::uint32_t>());
        const std::uint32_t top = heap_.back();
        heap_.pop_back();
        return top;
    }

    void compact() {
        keep_odd_by(heap_, [](std::uint32_t e) { return e; });
        compact_size_ = heap_.size();
    }

    std::vector<std::uint32_t> heap_;
    std::size_t compact_size_ = 0;
};

// A working column over Z/p: a heap of (row, coefficient) terms with
// repeats, the coefficients of one row summing to its entry. The pivot is
// the smallest row whose entry is not 0.
class modular_column_heap {
public:
    struct term {
        std::uint32_t row;
        std::uint32_t coefficient;
    };
    static constexpr std::uint32_t none = UINT32_MAX;

    explicit modular_column_heap(const prime_field& field) : field_(field) {}

    void clear() {
        heap_.clear();
        compact_size_ = 0;
    }

    // Adds `factor` times the column of `count` terms.
    void add(const term* first, std::size_t count, std::uint32_t factor) {
        for (std::size_t i = 0; i < count; ++i) {
            heap_.push_back(term{first[i].row, field_.multiply(first[i].coefficient, factor)});
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        if (heap_.size() > 2 * compact_size_ + 1024) compact();
    }

    // The pivot's row and entry; row `none` when the column is 0. The terms
    // of the pivot's row are summed into one.
    term pivot() {
        while (!heap_.empty()) {
            term top = pop();
            while (!heap_.empty() && heap_.front().row == top.row) top.coefficient = field_.add(top.coefficient, pop().coefficient);
            if (top.coefficient == 0) continue;
            heap_.push_back(top);
            std::push_heap(heap_.begin(), heap_.end(), later);
            return top;
        }
        return term{none, 0};
    }

    // The column as terms of ascending row, one per row, none of them 0.
    void extract(std::vector<term>& out) {
        compact();
        out = heap_;
    }

private:
    static bool later(const term& a, const term& b) noexcept { return a.row > b.row; }

    term pop() {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const term top = heap_.back();
        heap_.pop_back();
        return top;
    }

    void compact() {
        std::sort(heap_.begin(), heap_.end(), [](const term& a, const term& b) { return a.row < b.row; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < heap_.size();) {
            term sum = heap_[i++];
            while (i < heap_.size() && heap_[i].row == sum.row) sum.coefficient = field_.add(sum.coefficient, heap_[i++].coefficient);
            if (sum.coefficient != 0) heap_[kept++] = sum;
        }
        heap_.resize(kept);
        compact_size_ = kept;
    }

    const prime_field& field_;
    std::vector<term> heap_;
    std::size_t compact_size_ = 0;
};

}  // namespace detail
}  // namespace mosk

#endif
