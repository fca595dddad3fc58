// Persistence intervals, grouped by homology dimension, and their
// three-column endpoint matrix: the result type of every engine, in the
// shape of the entry points' interface, fenced in legacy/ (see legacy.hpp).
#ifndef MOSK_BARCODE_COLLECTION_HPP
#define MOSK_BARCODE_COLLECTION_HPP

#include <list>
#include <map>
#include <utility>

#include "basic_matrix.hpp"

namespace mosk {

// The interval [left_endpoint, right_endpoint), or [left_endpoint, +inf) when
// right_infinite is set (right_endpoint is then 0).
template <typename T>
class right_open_interval {
public:
    T left_endpoint;
    T right_endpoint;
    bool right_infinite;

    right_open_interval(T left, T right) : left_endpoint(left), right_endpoint(right), right_infinite(false) {}
    explicit right_open_interval(T left) : left_endpoint(left), right_endpoint(T(0)), right_infinite(true) {}
    right_open_interval(const right_open_interval&) = default;
    right_open_interval& operator=(const right_open_interval&) = default;
    virtual ~right_open_interval() = default;
};

// Intervals filed by dimension: dimension k >= 1 under key k, dimension 0
// under key 9999, so that walking the map in key order lists dimension 0
// last (kept for the entry points' results: their row order;
// COMPATIBILITY.md, `dimension-zero-last`). Each list
// keeps the order in which its intervals were added.
template <typename T>
class barcode_collection {
public:
    static constexpr unsigned long long dimension_zero_key = 9999;

    std::map<unsigned long long, std::list<right_open_interval<T>>*> intervals_by_dimension;
    unsigned long long interval_count;

    barcode_collection() : interval_count(0) {}

    barcode_collection(const barcode_collection&) = delete;
    barcode_collection& operator=(const barcode_collection&) = delete;

    barcode_collection(barcode_collection&& other) noexcept
        : intervals_by_dimension(std::move(other.intervals_by_dimension)), interval_count(other.interval_count) {
        other.intervals_by_dimension.clear();
        other.interval_count = 0;
    }

    barcode_collection& operator=(barcode_collection&& other) noexcept {
        if (this != &other) {
            release();
            intervals_by_dimension = std::move(other.intervals_by_dimension);
            interval_count = other.interval_count;
            other.intervals_by_dimension.clear();
            other.interval_count = 0;
        }
        return *this;
    }

    virtual ~barcode_collection() { release(); }

    void add_interval(unsigned long long dimension, const right_open_interval<T>& interval) {
        const unsigned long long key = dimension == 0 ? dimension_zero_key : dimension;
        auto it = intervals_by_dimension.find(key);
        if (it == intervals_by_dimension.end()) {
            auto* fresh = new std::list<right_open_interval<T>>();
            try {
                it = intervals_by_dimension.emplace(key, fresh).first;
            } catch (...) {
                delete fresh;
                throw;
            }
        }
        it->second->push_back(interval);
        ++interval_count;
    }

    // The order of intervals by birth, then death (an infinite death last).
    static bool endpoints_less(const right_open_interval<T>& a, const right_open_interval<T>& b) {
        if (a.left_endpoint != b.left_endpoint) return a.left_endpoint < b.left_endpoint;
        if (a.right_infinite != b.right_infinite) return b.right_infinite;
        return !a.right_infinite && a.right_endpoint < b.right_endpoint;
    }

    // Puts each dimension's intervals in that order (stable).
    void sort_by_endpoints() {
        for (auto& entry : intervals_by_dimension) entry.second->sort(endpoints_less);
    }

    // One row (dimension, birth, death) per interval, dimensions in key order;
    // x stands for every infinite death.
    basic_matrix<T> get_endpoint_matrix(T x) const {
        basic_matrix<T> result(interval_count, 3);
        unsigned long long j = 0;
        for (const auto& entry : intervals_by_dimension) {
            const T dimension = static_cast<T>(entry.first == dimension_zero_key ? 0ULL : entry.first);
            for (const auto& interval : *entry.second) {
                result.rows[j][0] = dimension;
                result.rows[j][1] = interval.left_endpoint;
                result.rows[j][2] = interval.right_infinite ? x : interval.right_endpoint;
                ++j;
            }
        }
        return result;
    }

private:
    void release() noexcept {
        for (auto& entry : intervals_by_dimension) {
            delete entry.second;
            entry.second = nullptr;
        }
        intervals_by_dimension.clear();
        interval_count = 0;
    }
};

}  // namespace mosk

#endif
