// Ordered map kept as two parallel sorted arrays (keys and values).
#ifndef MOSK_SORTED_VECTOR_MAP_HPP
#define MOSK_SORTED_VECTOR_MAP_HPP

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace mosk {

// An ordered map from K to M (ascending by K's operator<) stored as a sorted
// array of keys and a parallel array of values. Inserting a key greater than
// every key present is an append; other insertions find their place by binary
// search and shift the tail. The graph builders add the lower neighbours of
// each vertex in ascending order, so for them every insertion is an append,
// and the expansion reads the key array directly as a sorted vertex list.
template <typename K, typename M>
class sorted_vector_map {
public:
    using size_type = std::size_t;

    // Iteration yields pairs of references (key, value).
    template <bool Const>
    class basic_iterator {
    public:
        using map_type = typename std::conditional<Const, const sorted_vector_map, sorted_vector_map>::type;
        using mapped_reference = typename std::conditional<Const, const M&, M&>::type;
        using value_type = std::pair<const K&, mapped_reference>;
        using reference = value_type;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        struct pointer {
            value_type pair;
            const value_type* operator->() const noexcept { return &pair; }
        };

        basic_iterator() noexcept : map_(nullptr), index_(0) {}
        basic_iterator(map_type* map, size_type index) noexcept : map_(map), index_(index) {}

        reference operator*() const noexcept { return reference(map_->keys_[index_], map_->values_[index_]); }
        pointer operator->() const noexcept { return pointer{**this}; }

        basic_iterator& operator++() noexcept { ++index_; return *this; }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) noexcept { return a.index_ == b.index_; }
        friend bool operator!=(const basic_iterator& a, const basic_iterator& b) noexcept { return a.index_ != b.index_; }

        // Position of the entry in the key and value arrays.
        size_type index() const noexcept { return index_; }

    private:
        friend class sorted_vector_map;
        map_type* map_;
        size_type index_;
    };

    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    sorted_vector_map() = default;
    sorted_vector_map(const sorted_vector_map&) = default;
    sorted_vector_map(sorted_vector_map&&) noexcept = default;
    sorted_vector_map& operator=(const sorted_vector_map&) = default;
    sorted_vector_map& operator=(sorted_vector_map&&) noexcept = default;
    virtual ~sorted_vector_map() = default;

    size_type size() const noexcept { return keys_.size(); }
    bool empty() const noexcept { return keys_.empty(); }
    void reserve(size_type n) {
        keys_.reserve(n);
        values_.reserve(n);
    }
    void shrink_to_fit() {
        keys_.shrink_to_fit();
        values_.shrink_to_fit();
    }

    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, keys_.size()); }

    // The sorted keys and their values, position by position.
    const std::vector<K>& keys() const noexcept { return keys_; }
    const std::vector<M>& values() const noexcept { return values_; }

    // Position of the first key not less than k.
    size_type lower_bound_index(const K& k) const {
        return static_cast<size_type>(std::lower_bound(keys_.begin(), keys_.end(), k) - keys_.begin());
    }
    const_iterator lower_bound(const K& k) const { return const_iterator(this, lower_bound_index(k)); }

    const_iterator find(const K& k) const {
        const size_type i = find_index(k);
        return const_iterator(this, i);
    }
    size_type count(const K& k) const { return find_index(k) == keys_.size() ? 0 : 1; }

    const M& at(const K& k) const {
        const size_type i = find_index(k);
        if (i == keys_.size()) throw std::out_of_range("sorted_vector_map::at: key not present");
        return values_[i];
    }

    // Inserts k with the value when k is absent; leaves a present entry as is.
    // Returns the position and whether k was inserted.
    std::pair<iterator, bool> insert(const K& k, const M& value) {
        if (keys_.empty() || keys_.back() < k) {
            append(k, value);
            return {iterator(this, keys_.size() - 1), true};
        }
        const size_type i = lower_bound_index(k);
        if (i < keys_.size() && !(k < keys_[i])) return {iterator(this, i), false};
        insert_at(i, k, value);
        return {iterator(this, i), true};
    }

    // Sets the value of k, inserting it when absent and replacing the value
    // when present.
    std::pair<iterator, bool> insert_or_assign(const K& k, const M& value) {
        const std::pair<iterator, bool> at = insert(k, value);
        if (!at.second) values_[at.first.index()] = value;
        return at;
    }

    // The value of k, inserted value-initialised when absent.
    M& operator[](const K& k) { return values_[insert(k, M()).first.index()]; }

    // Removes the entry of k; returns the number of entries removed (0 or 1).
    size_type erase(const K& k) {
        const size_type i = find_index(k);
        if (i == keys_.size()) return 0;
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
        return 1;
    }

private:
    size_type find_index(const K& k) const {
        const size_type i = lower_bound_index(k);
        if (i < keys_.size() && !(k < keys_[i])) return i;
        return keys_.size();
    }

    void append(const K& k, const M& value) {
        keys_.push_back(k);
        try {
            values_.push_back(value);
        } catch (...) {
            keys_.pop_back();
            throw;
        }
    }

    void insert_at(size_type i, const K& k, const M& value) {
        keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i), k);
        try {
            values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(i), value);
        } catch (...) {
            keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
            throw;
        }
    }

    std::vector<K> keys_;
    std::vector<M> values_;
};

}  // namespace mosk

#endif
