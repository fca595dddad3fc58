// detail/: containers and utilities with no knowledge of topology: a vector
// with inline storage, an ordered map on sorted
// arrays, integer sort keys and their radix sort, and the bulk prefaulting of
// fresh memory.
//
// May include: the standard library only. Everything else may include it.
#ifndef MOSK_DETAIL_DETAIL_HPP
#define MOSK_DETAIL_DETAIL_HPP

#include "prefault.hpp"
#include "small_vector.hpp"
#include "sort_keys.hpp"
#include "sorted_vector_map.hpp"

#endif
