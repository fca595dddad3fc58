// A 4-ary heap of entries (or of entries with coefficients, ordered by
// their entries) with the earliest in filtration order on top. A
// node's four children sit side by side, so a removal reads one cache line
// per level over half as many levels as a binary heap.
#ifndef MOSK_FLAG_ENGINE_QUAD_HEAP_HPP
#define MOSK_FLAG_ENGINE_QUAD_HEAP_HPP

#include <cstddef>

#include "cofaces.hpp"

namespace mosk {
namespace flag_engine {

// Restores the order after heap.push_back(x).
template <typename Storage>
void quad_heap_sift_up(Storage& heap) {
    std::size_t hole = heap.size() - 1;
    const typename Storage::value_type x = heap[hole];
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 4;
        if (!earlier(x, heap[parent])) break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = x;
}

// Moves x down from `hole` to its place among the first `size` entries.
template <typename Storage>
void quad_heap_sift_down(Storage& heap, std::size_t hole, std::size_t size, const typename Storage::value_type x) {
    for (;;) {
        const std::size_t first = 4 * hole + 1;
        if (first >= size) break;
        std::size_t best = first;
        const std::size_t last = first + 4 < size ? first + 4 : size;
        for (std::size_t c = first + 1; c < last; ++c)
            if (earlier(heap[c], heap[best])) best = c;
        if (!earlier(heap[best], x)) break;
        heap[hole] = heap[best];
        hole = best;
    }
    heap[hole] = x;
}

// Removes and returns the top entry; the heap must not be empty.
template <typename Storage>
typename Storage::value_type quad_heap_pop(Storage& heap) {
    const typename Storage::value_type top = heap[0];
    const typename Storage::value_type last = heap.back();
    heap.pop_back();
    if (!heap.empty()) quad_heap_sift_down(heap, 0, heap.size(), last);
    return top;
}

template <typename Storage>
void quad_heap_make(Storage& heap) {
    const std::size_t size = heap.size();
    if (size < 2) return;
    for (std::size_t i = (size - 2) / 4 + 1; i-- > 0;) quad_heap_sift_down(heap, i, size, heap[i]);
}

}  // namespace flag_engine
}  // namespace mosk

#endif
