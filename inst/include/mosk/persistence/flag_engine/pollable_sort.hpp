// Sorting long arrays in place with a cancellation check between the
// partitioning passes, so that a sort of hundreds of millions of entries
// can still be stopped.
#ifndef MOSK_FLAG_ENGINE_POLLABLE_SORT_HPP
#define MOSK_FLAG_ENGINE_POLLABLE_SORT_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/parallel.hpp"
#include "cofaces.hpp"

namespace mosk {
namespace flag_engine {

// Sorts [first, last) by `less`, a strict order in which no two elements
// are equivalent. Ranges of more than 2^20 elements are split by a pivot
// (median of three) and the poller is checked after each split; smaller
// ones, and any range after 64 levels of splitting, go to std::sort.
namespace detail {
// Partitions [first, last) (at least three elements) around the median of
// its first, middle and last elements; returns the pivot's place, the
// smaller elements before it and the larger after.
template <typename It, typename Less>
It split_at_median(It first, It last, Less& less) {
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
    return split - 1;
}
}  // namespace detail

template <typename It, typename Less>
void pollable_sort(It first, It last, Less less, cancellation_poller& poller, int depth = 0) {
    constexpr std::ptrdiff_t small = std::ptrdiff_t(1) << 20;
    while (last - first > small && depth < 64) {
        It split = detail::split_at_median(first, last, less) + 1;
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

// The same on a team: the range is split by pivots, the parts of each
// level side by side, into about four parts a thread, and the parts are
// sorted side by side. The calling thread polls `poller` between levels.
template <typename It, typename Less>
void pollable_sort(It first, It last, Less less, thread_team& team, cancellation_poller& poller) {
    constexpr std::ptrdiff_t small = std::ptrdiff_t(1) << 16;
    if (team.size() <= 1 || last - first <= 16 * small) return pollable_sort(first, last, less, poller);
    std::vector<std::pair<It, It>> parts{{first, last}};
    std::vector<std::pair<It, It>> halves;
    for (int level = 0; level < 16 && parts.size() < 4 * std::size_t(team.size()); ++level) {
        halves.assign(2 * parts.size(), std::pair<It, It>{last, last});
        team.run(parts.size(), 1, [&](std::size_t lo, std::size_t hi, unsigned) {
            for (std::size_t i = lo; i < hi; ++i) {
                const It a = parts[i].first;
                const It b = parts[i].second;
                if (b - a <= small) {
                    halves[2 * i] = parts[i];
                    continue;
                }
                const It pivot = detail::split_at_median(a, b, less);  // in its place already
                halves[2 * i] = {a, pivot};
                halves[2 * i + 1] = {pivot + 1, b};
            }
        });
        parts.clear();
        for (const auto& half : halves)
            if (half.second - half.first > 1) parts.push_back(half);
        poller.tick(static_cast<std::uint64_t>(last - first));
        poller.check();
    }
    team.run(parts.size(), 1, [&](std::size_t lo, std::size_t hi, unsigned) {
        cancellation_poller own;  // a worker's reads the team's stop flag
        for (std::size_t i = lo; i < hi; ++i) pollable_sort(parts[i].first, parts[i].second, less, own);
    });
}

namespace detail {
inline std::uint64_t value_bits(const entry& e) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &e.value, sizeof bits);
    return bits;
}
}  // namespace detail

namespace detail {
// One pass of the radix sort: skips the bytes (from `byte` down) on which
// every entry agrees, then places the entries into the 256 buckets of the
// first byte on which they differ (bucket b: [start[b], start[b] +
// count[b])), and leaves `byte` at it. False, with nothing moved, when the
// range is small or no byte is left.
inline bool radix_split(entry* first, entry* last, int& byte, std::size_t* start, std::size_t* count) {
    while (byte >= 0 && last - first > 64) {
        const unsigned shift = static_cast<unsigned>(8 * byte);
        std::fill(count, count + 256, std::size_t(0));
        for (const entry* e = first; e != last; ++e) ++count[(value_bits(*e) >> shift) & 0xff];
        const std::size_t n = static_cast<std::size_t>(last - first);
        if (count[(value_bits(*first) >> shift) & 0xff] == n) {
            --byte;  // one digit for all: go on with the next
            continue;
        }
        // Place each entry by following cycles.
        std::size_t next[256];
        std::size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            start[b] = next[b] = sum;
            sum += count[b];
        }
        for (int b = 0; b < 256; ++b) {
            const std::size_t end = start[b] + count[b];
            while (next[b] < end) {
                entry moving = first[next[b]];
                unsigned digit = static_cast<unsigned>((value_bits(moving) >> shift) & 0xff);
                while (digit != static_cast<unsigned>(b)) {
                    std::swap(moving, first[next[digit]++]);
                    digit = static_cast<unsigned>((value_bits(moving) >> shift) & 0xff);
                }
                first[next[b]++] = moving;
            }
        }
        return true;
    }
    return false;
}
}  // namespace detail

// Sorts entries of non-negative values (sign bit clear, no NaN; +infinity
// allowed) into filtration order: an in-place radix sort on the bytes of the
// value, most significant first (for such doubles the order of the bit
// patterns is the order of the values), then std::sort with `earlier`
// within the small or equal-valued groups. The poller is checked after each
// large group.
inline void radix_sort_by_value(entry* first, entry* last, cancellation_poller& poller, int byte = 7) {
    std::size_t start[256];
    std::size_t count[256];
    if (!detail::radix_split(first, last, byte, start, count)) {
        std::sort(first, last, [](const entry& x, const entry& y) { return earlier(x, y); });
        return;
    }
    const std::size_t n = static_cast<std::size_t>(last - first);
    poller.tick(n);
    if (n > (std::size_t(1) << 20)) poller.check();
    for (int b = 0; b < 256; ++b)
        if (count[b] > 1) radix_sort_by_value(first + start[b], first + start[b] + count[b], poller, byte - 1);
}

// The same on a team: the first split on the calling thread, then the
// buckets side by side (pollers[w] for thread w). The order is the same:
// filtration order is total.
inline void radix_sort_by_value(entry* first, entry* last, thread_team& team,
                                std::vector<cancellation_poller>& pollers) {
    int byte = 7;
    std::size_t start[256];
    std::size_t count[256];
    if (team.size() == 1 || last - first < (std::ptrdiff_t(1) << 16) ||
        !detail::radix_split(first, last, byte, start, count)) {
        radix_sort_by_value(first, last, pollers[0], byte);
        return;
    }
    pollers[0].tick(static_cast<std::uint64_t>(last - first));
    team.run(256, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
        for (std::size_t b = lo; b < hi; ++b)
            if (count[b] > 1) radix_sort_by_value(first + start[b], first + start[b] + count[b], pollers[worker], byte - 1);
    });
}

}  // namespace flag_engine
}  // namespace mosk

#endif
