// A bound on the memory that one computation may hold, and the account that
// keeps it.
//
// The process-wide limit is set by the host (0: the default, three quarters
// of the least of the machine's physical memory, the memory limit of the
// process's cgroup and its address-space limit). A computation charges its large buffers
// to a memory_account before it allocates them; a charge that would pass the
// limit ends the computation with memory_limit_exceeded, which says how much
// was held and asked for.
#ifndef MOSK_MEMORY_BUDGET_HPP
#define MOSK_MEMORY_BUDGET_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#define MOSK_HAVE_MMAP 1
#endif

#include <cstdlib>
#include <new>

namespace mosk {

class memory_limit_exceeded : public std::runtime_error {
public:
    memory_limit_exceeded(std::uint64_t needed_, std::uint64_t limit_, const std::string& what_for)
        : std::runtime_error(describe(needed_, limit_, what_for)), needed(needed_), limit(limit_) {}

    std::uint64_t needed;  // bytes held plus the bytes asked for
    std::uint64_t limit;

    static std::string bytes_text(std::uint64_t bytes) {
        char text[64];
        const double b = static_cast<double>(bytes);
        if (b >= 1024.0 * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f GiB", b / (1024.0 * 1024 * 1024));
        else if (b >= 1024.0 * 1024) std::snprintf(text, sizeof text, "%.1f MiB", b / (1024.0 * 1024));
        else std::snprintf(text, sizeof text, "%.1f KiB", b / 1024.0);
        return text;
    }

private:
    // The entry points pass this text on in their error message (kept for
    // the entry points' results: COMPATIBILITY.md, `memory-error-text`).
    static std::string describe(std::uint64_t needed, std::uint64_t limit, const std::string& what_for) {
        return "the computation needs more than " + bytes_text(needed) + " of memory (" + what_for +
               "), over the limit of " + bytes_text(limit);
    }
};

// Physical memory of the machine in bytes, 0 when unknown.
inline std::uint64_t physical_memory() noexcept {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
    return 0;
}

// The number of bytes a cgroup memory file gives ("max", a missing or an
// unreadable file: 0, no limit). Values of 2^62 or more, which cgroup v1
// writes for "no limit", count as none.
inline std::uint64_t read_memory_limit_file(const char* path) noexcept {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    char text[64] = {0};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!read || text[0] < '0' || text[0] > '9') return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || value >= (1ULL << 62)) return 0;
    return static_cast<std::uint64_t>(value);
}

// The memory limit of the cgroup of this process, 0 when there is none:
// memory.max of its cgroup v2 directory (or the root of the mount, as
// inside a container), or else memory.limit_in_bytes of cgroup v1.
inline std::uint64_t cgroup_memory_limit() noexcept {
    std::uint64_t least = 0;
    auto take = [&least](std::uint64_t value) {
        if (value != 0 && (least == 0 || value < least)) least = value;
    };
#if defined(__linux__)
    std::FILE* groups = std::fopen("/proc/self/cgroup", "r");
    if (groups != nullptr) {
        char line[4096];
        while (std::fgets(line, sizeof line, groups) != nullptr) {
            // hierarchy-id:controllers:path
            std::string entry(line);
            while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
            const std::size_t first = entry.find(':');
            const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string controllers = entry.substr(first + 1, second - first - 1);
            const std::string path = entry.substr(second + 1);
            if (controllers.empty()) {
                // The limits of the ancestors bind as well.
                std::string at = path;
                for (;;) {
                    take(read_memory_limit_file(("/sys/fs/cgroup" + at + "/memory.max").c_str()));
                    const std::size_t slash = at.find_last_of('/');
                    if (slash == std::string::npos || at.size() <= 1) break;
                    at = slash == 0 ? std::string("/") : at.substr(0, slash);
                }
            } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
                take(read_memory_limit_file(("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes").c_str()));
            }
        }
        std::fclose(groups);
    }
    take(read_memory_limit_file("/sys/fs/cgroup/memory.max"));
    take(read_memory_limit_file("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
#endif
    return least;
}

// The address space this process may map (ulimit -v), 0 when unlimited.
inline std::uint64_t address_space_limit() noexcept {
#if defined(MOSK_HAVE_MMAP) && defined(RLIMIT_AS)
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
    return 0;
}

// Three quarters of the least of the memory sizes given (0: unknown or no
// limit); no limit when none is known.
inline std::uint64_t default_memory_limit_of(std::uint64_t physical, std::uint64_t cgroup,
                                             std::uint64_t address_space) noexcept {
    std::uint64_t least = 0;
    for (std::uint64_t value : {physical, cgroup, address_space})
        if (value != 0 && (least == 0 || value < least)) least = value;
    return least == 0 ? UINT64_MAX : least / 4 * 3;
}

// Three quarters of the least of the physical memory, the cgroup's memory
// limit and the address-space limit.
inline std::uint64_t default_memory_limit() noexcept {
    return default_memory_limit_of(physical_memory(), cgroup_memory_limit(), address_space_limit());
}

namespace detail {
inline std::atomic<std::uint64_t>& memory_limit_slot() noexcept {
    static std::atomic<std::uint64_t> slot{0};
    return slot;
}
}  // namespace detail

// The limit as set (0: the default).
inline std::uint64_t memory_limit_setting() noexcept { return detail::memory_limit_slot().load(); }

// Sets the limit in bytes (0: the default) and returns the previous setting.
inline std::uint64_t set_memory_limit(std::uint64_t bytes) noexcept { return detail::memory_limit_slot().exchange(bytes); }

// The limit in force: the setting, or the default (no limit when no size
// is known).
inline std::uint64_t memory_limit() noexcept {
    const std::uint64_t set = memory_limit_setting();
    if (set != 0) return set;
    return default_memory_limit();
}

// What one computation holds, against the limit in force when it started.
// The threads of one computation may charge and release it concurrently.
class memory_account {
public:
    memory_account() : limit_(memory_limit()) {}
    memory_account(const memory_account&) = delete;
    memory_account& operator=(const memory_account&) = delete;

    // Records `bytes` more, or throws when that passes the limit.
    void charge(std::uint64_t bytes, const char* what_for) {
        std::uint64_t held = held_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ || held > limit_ - bytes) throw memory_limit_exceeded(held + bytes, limit_, what_for);
        } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        const std::uint64_t now = held + bytes;
        std::uint64_t peak = peak_.load(std::memory_order_relaxed);
        while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    void release(std::uint64_t bytes) noexcept {
        std::uint64_t held = held_.load(std::memory_order_relaxed);
        while (!held_.compare_exchange_weak(held, bytes > held ? 0 : held - bytes, std::memory_order_relaxed)) {
        }
    }

    std::uint64_t held() const noexcept { return held_.load(std::memory_order_relaxed); }
    std::uint64_t peak() const noexcept { return peak_.load(std::memory_order_relaxed); }
    std::uint64_t limit() const noexcept { return limit_; }

private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> held_{0};
    std::atomic<std::uint64_t> peak_{0};
};

// An allocator that maps blocks of a megabyte or more straight from the
// system and unmaps them when they are freed, so that a large buffer, once
// released, leaves the process's resident memory at once (a general-purpose
// malloc may keep it for later use). Smaller blocks come from malloc.
template <typename X>
class page_allocator {
public:
    using value_type = X;
    page_allocator() noexcept = default;
    template <typename Y>
    page_allocator(const page_allocator<Y>&) noexcept {}

    X* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(X)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(X);
#if MOSK_HAVE_MMAP
        if (bytes >= large) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            return static_cast<X*>(p);
        }
#endif
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<X*>(p);
    }
    void deallocate(X* p, std::size_t count) noexcept {
#if MOSK_HAVE_MMAP
        if (count * sizeof(X) >= large) {
            munmap(p, count * sizeof(X));
            return;
        }
#endif
        (void)count;
        std::free(p);
    }

    template <typename Y>
    bool operator==(const page_allocator<Y>&) const noexcept { return true; }
    template <typename Y>
    bool operator!=(const page_allocator<Y>&) const noexcept { return false; }

private:
    static constexpr std::size_t large = std::size_t(1) << 20;
};

// A std::vector whose capacity is charged to an account: it grows by
// doubling, and each growth is charged before the allocation.
template <typename X>
class accounted_vector {
public:
    using storage = std::vector<X, page_allocator<X>>;

    accounted_vector(memory_account& account, const char* what_for) : account_(&account), what_(what_for) {}
    accounted_vector(const accounted_vector&) = delete;
    accounted_vector& operator=(const accounted_vector&) = delete;
    accounted_vector(accounted_vector&& other) noexcept
        : account_(other.account_), what_(other.what_), items_(std::move(other.items_)), charged_(other.charged_) {
        other.charged_ = 0;
        other.items_ = std::vector<X, page_allocator<X>>();
    }
    accounted_vector& operator=(accounted_vector&& other) noexcept {
        if (this != &other) {
            clear_and_release();
            account_ = other.account_;
            what_ = other.what_;
            items_ = std::move(other.items_);
            charged_ = other.charged_;
            other.charged_ = 0;
            other.items_ = std::vector<X, page_allocator<X>>();
        }
        return *this;
    }
    ~accounted_vector() { account_->release(charged_); }

    void reserve(std::size_t count) {
        if (count <= items_.capacity()) return;
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(X);
        account_->charge(bytes - charged_, what_);
        charged_ = bytes;
        items_.reserve(count);
    }
    void push_back(const X& x) {
        if (items_.size() == items_.capacity()) reserve(items_.capacity() < 32 ? 64 : items_.capacity() * 2);
        items_.push_back(x);
    }
    void clear_and_release() noexcept {
        std::vector<X, page_allocator<X>>().swap(items_);
        account_->release(charged_);
        charged_ = 0;
    }
    // Gives back the capacity beyond the size.
    void shrink_to_fit() {
        if (items_.capacity() == items_.size()) return;
        std::vector<X, page_allocator<X>>(items_.begin(), items_.end()).swap(items_);
        const std::uint64_t bytes = static_cast<std::uint64_t>(items_.capacity()) * sizeof(X);
        account_->release(charged_ - bytes);
        charged_ = bytes;
    }
    // Drops the elements, keeps the capacity.
    void clear() noexcept { items_.clear(); }

    std::vector<X, page_allocator<X>>& items() noexcept { return items_; }
    const std::vector<X, page_allocator<X>>& items() const noexcept { return items_; }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    X& operator[](std::size_t i) noexcept { return items_[i]; }
    const X& operator[](std::size_t i) const noexcept { return items_[i]; }
    std::uint64_t bytes() const noexcept { return charged_; }
    memory_account& account() const noexcept { return *account_; }

private:
    memory_account* account_;
    const char* what_;
    std::vector<X, page_allocator<X>> items_;
    std::uint64_t charged_ = 0;
};

}  // namespace mosk

#endif
