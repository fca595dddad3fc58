// Growable array that keeps its first few elements inline.
#ifndef MOSK_SMALL_VECTOR_HPP
#define MOSK_SMALL_VECTOR_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace mosk {

// A vector of trivially copyable elements whose storage lives inside the
// object while it holds at most N elements, and on the heap beyond that.
// Simplices of low dimension therefore cost no allocation at all.
template <typename T, unsigned N>
class small_vector {
    // Elements are moved by memcpy and their memory is freed without running destructors, which is
    // valid for trivially copyable types only.
    static_assert(std::is_trivially_copyable<T>::value,
                  "small_vector holds trivially copyable elements only");
    static_assert(N > 0, "small_vector needs inline room for one element");

public:
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    small_vector() noexcept : size_(0), capacity_(N) { storage_.heap = nullptr; }

    // Delegating first makes this a valid empty vector before assign may allocate. A heap source
    // is copied by its size, not its capacity: with N = 4, a heap vector holding 2 elements gives
    // an inline copy.
    small_vector(const small_vector& other) : small_vector() {
        if (!other.on_heap()) {
            storage_ = other.storage_;
            size_ = other.size_;
        } else {
            assign(other.begin(), other.end());
        }
    }

    small_vector(small_vector&& other) noexcept : size_(0), capacity_(N) { take(other); }

    small_vector& operator=(const small_vector& other) {
        if (this == &other) return *this;
        if (!on_heap() && !other.on_heap()) {
            storage_ = other.storage_;
            size_ = other.size_;
        } else {
            // A heap buffer already held here is reused when it is large enough.
            assign(other.begin(), other.end());
        }
        return *this;
    }

    small_vector& operator=(small_vector&& other) noexcept {
        if (this != &other) {
            // The old buffer must go before take overwrites the pointer to it; the self check
            // above keeps this from freeing the buffer about to be taken.
            release();
            take(other);
        }
        return *this;
    }

    ~small_vector() { release(); }

    template <typename It>
    void assign(It first, It last) {
        // The range is walked twice, here and in the copy loop, so single-pass input iterators do
        // not work.
        const size_type count = static_cast<size_type>(std::distance(first, last));
        clear();
        reserve(count);
        T* out = data();
        for (; first != last; ++first) *out++ = *first;
        size_ = static_cast<std::uint32_t>(count);
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    T* data() noexcept { return on_heap() ? storage_.heap : storage_.local; }
    const T* data() const noexcept { return on_heap() ? storage_.heap : storage_.local; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }

    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    // The vector must not be empty: size_ - 1 would wrap around.
    const T& back() const noexcept { return data()[size_ - 1]; }

    void reserve(size_type wanted) {
        if (wanted <= capacity_) return;
        if (wanted > UINT32_MAX) throw std::bad_alloc();
        // Allocating before any member changes leaves the vector intact if this throws.
        T* fresh = static_cast<T*>(::operator new(sizeof(T) * wanted));
        // The elements must be copied out before storage_.heap is set, since the pointer shares
        // its bytes with the inline elements.
        std::memcpy(fresh, data(), sizeof(T) * size_);
        if (on_heap()) ::operator delete(storage_.heap);
        storage_.heap = fresh;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T copy = value;  // value may live inside this vector
            grow();
            data()[size_++] = copy;
        } else {
            data()[size_++] = value;
        }
    }

    // Capacity stays, so a heap buffer is kept for refilling.
    void clear() noexcept { size_ = 0; }

    // Growing fills only the new places with value; shrinking lowers the size and keeps the
    // buffer.
    void resize(size_type count, const T& value = T()) {
        reserve(count);
        T* d = data();
        for (size_type i = size_; i < count; ++i) d[i] = value;
        size_ = static_cast<std::uint32_t>(count);
    }

    // Compares sizes and elements only, so an inline vector can equal one on the heap.
    friend bool operator==(const small_vector& a, const small_vector& b) noexcept {
        if (a.size_ != b.size_) return false;
        const T* x = a.data();
        const T* y = b.data();
        for (std::uint32_t i = 0; i < a.size_; ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }

private:
    // The capacity alone tells which union member is in use: N means inline, anything larger means
    // an owned heap buffer.
    bool on_heap() const noexcept { return capacity_ > N; }

    // Doubles the room: with N = 4 the fifth push_back moves to a heap buffer of 8. The product is
    // formed in size_type so that reserve can refuse one beyond 32 bits.
    void grow() { reserve(static_cast<size_type>(capacity_) * 2); }

    // Moves other's elements here (this holds nothing); other is left empty.
    void take(small_vector& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap()) {
            storage_.heap = other.storage_.heap;
            other.size_ = 0;
            other.capacity_ = N;
        } else {
            std::memcpy(storage_.local, other.storage_.local, sizeof(T) * size_);
        }
    }

    void release() noexcept {
        if (on_heap()) ::operator delete(storage_.heap);
        size_ = 0;
        capacity_ = N;
    }

    union storage {
        T local[N];
        T* heap;
    } storage_;
    std::uint32_t size_;
    std::uint32_t capacity_;
};

}  // namespace mosk

#endif
