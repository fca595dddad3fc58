// Bulk population of freshly reserved memory.
#ifndef MOSK_PREFAULT_HPP
#define MOSK_PREFAULT_HPP

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mosk {
namespace detail {

// Asks the kernel to map the whole pages inside [p, p + bytes) for writing
// in one call, instead of taking one page fault per page when the range is
// first written. Worth it for a large buffer that is about to be filled
// completely; it does not change the contents. Does nothing where the
// system has no such request (it is a hint: failures are ignored).
inline void prefault_for_writing(const void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const std::uintptr_t page = 4096;
    if (p == nullptr || bytes < (std::size_t(1) << 20)) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace detail
}  // namespace mosk

#endif
