// Sorting long arrays in place with a cancellation check between the
// partitioning passes, so that a sort of hundreds of millions of entries
// can still be stopped.
#ifndef MOSK_FLAG_ENGINE_POLLABLE_SORT_HPP
#define MOSK_FLAG_ENGINE_POLLABLE_SORT_HPP

#include <algorithm>
#include <cstddef>
#include <utility>

#include "../cancellation.hpp"

namespace mosk {
namespace flag_engine {

// Sorts [first, last) by `less`, a strict order in which no two elements
// are equivalent. Ranges of more than 2^20 elements are split by a pivot
// (median of three) and the poller is checked after each split; smaller
// ones, and any range after 64 levels of splitting, go to std::sort.
template <typename It, typename Less>
void pollable_sort(It first, It last, Less less, cancellation_poller& poller, int depth = 0) {
    constexpr std::ptrdiff_t small = std::ptrdiff_t(1) << 20;
    while (last - first > small && depth < 64) {
        It middle = first + (last - first) / 2;
        It back = last - 1;
        // The median of three to the front.
        if (less(*middle, *first)) std::iter_swap(middle, first);
        if (less(*back, *first)) std::iter_swap(back, first);
        if (less(*back, *middle)) std::iter_swap(back, middle);
        std::iter_swap(first, middle);
        const auto pivot = *first;
        It split = std::partition(first + 1, last, [&](const auto& x) { return less(x, pivot); });
        std::iter_swap(first, split - 1);  // the pivot between the two parts
        poller.tick(static_cast<std::uint64_t>(last - first));
        poller.check();
        ++depth;
        // The smaller part by recursion, the larger by the loop.
        if (split - 1 - first < last - split) {
            pollable_sort(first, split - 1, less, poller, depth);
            first = split;
        } else {
            pollable_sort(split, last, less, poller, depth);
            last = split - 1;
        }
    }
    std::sort(first, last, less);
}

}  // namespace flag_engine
}  // namespace mosk

#endif
