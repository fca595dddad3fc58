// The rules shared by every working column over Z/2 kept as a list or heap of
// entries with repeats (the explicit engine's column_heap, the flag engine's
// reduction and its representative cycles): an entry present an even number
// of times is zero, and the pivot is the top entry of odd multiplicity.
#ifndef MOSK_Z2_COLUMN_HPP
#define MOSK_Z2_COLUMN_HPP

#include <algorithm>
#include <cstddef>

namespace mosk {
namespace detail {

// Sums a list of entries over Z/2: sorts it by key(entry), ascending, and
// keeps one of each key that occurs an odd number of times.
template <typename Items, typename Key>
void keep_odd_by(Items& items, Key key) {
    std::sort(items.begin(), items.end(), [&key](const auto& x, const auto& y) { return key(x) < key(y); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size();) {
        std::size_t j = i;
        while (j < items.size() && key(items[j]) == key(items[i])) ++j;
        if ((j - i) % 2 == 1) items[kept++] = items[i];
        i = j;
    }
    items.resize(kept);
}

// Takes entries off the top of `heap` until one of odd multiplicity comes
// off: true with it in `top`, false when the column is zero. `pop(heap)`
// removes and returns the top entry; `same(a, b)` says whether two entries
// stand for one simplex. Equal entries come off in pairs, so the heap ends
// as if every entry up to `top` had been popped one by one.
template <typename Heap, typename Entry, typename Pop, typename Same>
inline bool pop_odd_top(Heap& heap, Entry& top, Pop pop, Same same) {
    while (!heap.empty()) {
        top = pop(heap);
        if (!heap.empty() && same(heap.front(), top)) {
            (void)pop(heap);
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace detail
}  // namespace mosk

#endif
