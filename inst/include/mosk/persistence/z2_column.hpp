// The rule shared by every working column over Z/2 kept as a heap of entries
// with repeats (the explicit engine's column_heap, the flag engine's
// reduction and its representative cycles): an entry present an even number
// of times is zero, and the pivot is the top entry of odd multiplicity.
#ifndef MOSK_Z2_COLUMN_HPP
#define MOSK_Z2_COLUMN_HPP

namespace mosk {
namespace detail {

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
