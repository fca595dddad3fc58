// detail/: containers and utilities with no knowledge of topology: a vector
// with inline storage (small_vector.hpp), an ordered map on sorted arrays
// (sorted_vector_map.hpp), integer sort keys and their radix sort
// (sort_keys.hpp), and the bulk prefaulting of fresh memory (prefault.hpp).
//
// May include: the standard library only. Everything else may include it.
#ifndef MOSK_DETAIL_DETAIL_HPP
#define MOSK_DETAIL_DETAIL_HPP

#include "prefault.hpp"
#include "small_vector.hpp"
#include "sort_keys.hpp"
#include "sorted_vector_map.hpp"

#endif
