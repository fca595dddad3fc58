// Simplices, their total order, the filtration container and the
// filtration order.
#ifndef MOSK_SIMPLEX_STREAM_HPP
#define MOSK_SIMPLEX_STREAM_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "../detail/small_vector.hpp"
#include "../runtime/cancellation.hpp"
#include "../detail/sort_keys.hpp"

namespace mosk {

// A simplex given by its vertex indices, ascending wherever the library builds
// one. Up to four vertices live inline, so vertices, edges, triangles and
// tetrahedra need no heap allocation.
template <typename V>
class simplex {
public:
    small_vector<V, 4> vertices;

    simplex() = default;
    simplex(const simplex&) = default;
    simplex(simplex&&) noexcept = default;
    simplex& operator=(const simplex&) = default;
    simplex& operator=(simplex&&) noexcept = default;
    virtual ~simplex() = default;

    // Dimension first (vertex count minus one, unsigned, so the empty simplex
    // comes last), then the vertex arrays position by position.
    bool operator<(const simplex& other) const noexcept {
        const unsigned long long da = static_cast<unsigned long long>(vertices.size()) - 1;
        const unsigned long long db = static_cast<unsigned long long>(other.vertices.size()) - 1;
        if (da != db) return da < db;
        const V* a = vertices.data();
        const V* b = other.vertices.data();
        const std::size_t n = vertices.size();
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }

    bool operator==(const simplex& other) const noexcept { return vertices == other.vertices; }
};

template <typename V>
unsigned long long simplex_dimension(const simplex<V>& s) noexcept {
    return static_cast<unsigned long long>(s.vertices.size()) - 1;
}

// Ordered map from simplex to filtration value, kept as a flat array.
// insert_or_assign appends; the first read sorts the array by simplex and
// keeps, of equal simplices, the value added last. Until then the array is
// the log of the insertions, which the filtration sort and the persistence
// algorithm read directly when it lines up with a stream's simplices.
template <typename S, typename T>
class filtration_map {
public:
    using value_type = std::pair<S, T>;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    void insert_or_assign(const S& s, const T& value) {
        entries_.emplace_back(s, value);
        if (entries_.size() > 1) sorted_ = false;
    }

    const_iterator find(const S& s) const {
        normalise();
        auto it = lower(s);
        if (it != entries_.cend() && !(s < it->first)) return it;
        return entries_.cend();
    }

    const T& at(const S& s) const {
        auto it = find(s);
        if (it == entries_.cend()) throw std::out_of_range("simplex has no filtration value");
        return it->second;
    }

    size_type size() const {
        normalise();
        return entries_.size();
    }

    const_iterator begin() const {
        normalise();
        return entries_.cbegin();
    }
    const_iterator end() const {
        normalise();
        return entries_.cend();
    }

    void reserve(size_type n) { entries_.reserve(n); }

    // The flat array itself, in insertion order while `is_log()` holds.
    bool is_log() const noexcept { return !sorted_; }
    std::vector<value_type>& log_entries() noexcept { return entries_; }
    const std::vector<value_type>& log_entries() const noexcept { return entries_; }

private:
    const_iterator lower(const S& s) const {
        return std::lower_bound(entries_.cbegin(), entries_.cend(), s,
                                [](const value_type& e, const S& k) { return e.first < k; });
    }

    void normalise() const {
        if (sorted_) return;
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const value_type& a, const value_type& b) { return a.first < b.first; });
        // Of a run of equal simplices the last one added is the one kept.
        std::size_t out = 0;
        const std::size_t n = entries_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 1 < n && !(entries_[i].first < entries_[i + 1].first)) continue;
            if (out != i) entries_[out] = std::move(entries_[i]);
            ++out;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
        sorted_ = true;
    }

    mutable std::vector<value_type> entries_;
    mutable bool sorted_ = true;
};

// The filtration container: every added simplex with its value in the map,
// and a copy of it, in call order, in `simplices`.
template <typename S, typename T>
class simplex_stream {
public:
    filtration_map<S, T> filtration_values;
    std::vector<S> simplices;

    simplex_stream() = default;
    virtual ~simplex_stream() = default;

    virtual void add_simplex(const S& s, const T& value) {
        filtration_values.insert_or_assign(s, value);
        simplices.push_back(s);
    }
};

// Filtration order: ascending value, then the simplex order.
template <typename S, typename T>
class auxilary_comparison {
public:
    explicit auxilary_comparison(const filtration_map<S, T>& values) : values_(&values) {}

    bool operator()(const S& a, const S& b) const {
        const T va = value_of(a);
        const T vb = value_of(b);
        if (va < vb) return true;
        if (vb < va) return false;
        return a < b;
    }

private:
    T value_of(const S& s) const {
        auto it = values_->find(s);
        return it == values_->end() ? T() : it->second;
    }

    const filtration_map<S, T>* values_;
};

namespace detail {

// Whether the map's insertion log holds exactly the stream's array, element
// for element.
template <typename S, typename T>
bool log_is_aligned(const simplex_stream<S, T>& stream) {
    const auto& map = stream.filtration_values;
    const auto& log = map.log_entries();
    const std::size_t n = stream.simplices.size();
    if (!map.is_log() || log.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!(log[i].first == stream.simplices[i])) return false;
    return true;
}

// The value of every element of a stream's array: read from the map's log
// while it lines up with the array (reading it live, so values written into
// the log later are seen), else looked up once (0 for a simplex without an
// entry). With duplicates an earlier log entry may be stale until equal
// simplices are given the last value.
template <typename S, typename T>
class values_by_position {
public:
    values_by_position(const simplex_stream<S, T>& stream, bool aligned)
        : log_(stream.filtration_values.log_entries()), aligned_(aligned) {
        if (aligned_) return;
        const auto& map = stream.filtration_values;
        looked_up_.resize(stream.simplices.size());
        for (std::size_t i = 0; i < looked_up_.size(); ++i) {
            auto it = map.find(stream.simplices[i]);
            looked_up_[i] = it == map.end() ? T() : it->second;
        }
    }
    T operator[](std::size_t i) const { return aligned_ ? log_[i].second : looked_up_[i]; }

private:
    const std::vector<std::pair<S, T>>& log_;
    bool aligned_;
    std::vector<T> looked_up_;
};

struct filtration_item {
    std::uint64_t simplex_key;
    std::uint64_t value_key;
    std::uint64_t index;
};

// In `items`, sorted stably by simplex key, gives each run of equal simplices
// the value inserted last for them, in the log and through `set`. (A
// repeated simplex takes its last value: kept for the entry points' results;
// COMPATIBILITY.md, `repeated-simplex-last-value`.)
template <typename Item, typename Log, typename Set>
void last_value_wins(std::vector<Item>& items, Log& log, Set set) {
    const std::size_t n = items.size();
    std::size_t run = 0;
    while (run < n) {
        std::size_t end = run + 1;
        while (end < n && items[end].simplex_key == items[run].simplex_key) ++end;
        if (end - run > 1) {
            const auto last = log[items[end - 1].index].second;
            for (std::size_t j = run; j < end; ++j) {
                log[items[j].index].second = last;
                set(items[j], last);
            }
        }
        run = end;
    }
}

// The stream position held by each item, in the items' order.
template <typename Item>
std::vector<std::uint64_t> positions_of(const std::vector<Item>& items) {
    std::vector<std::uint64_t> order(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) order[k] = items[k].index;
    return order;
}

// The rank of each simplex in the simplex order (equal simplices share
// one), found by radix sorts when the vertex array of every simplex packs
// into 64 bits: vertex counts first, then within one count the arrays as
// numbers. False, with `ranks` unspecified, when some array does not pack
// (or is empty).
template <typename S>
bool simplex_ranks(const std::vector<S>& simplices, std::vector<std::uint64_t>& ranks, cancellation_poller& poller) {
    const std::size_t n = simplices.size();
    std::uint64_t largest_vertex = 0;
    std::size_t longest = 0;
    for (const S& s : simplices) {
        if (s.vertices.empty()) return false;
        longest = std::max<std::size_t>(longest, s.vertices.size());
        for (auto v : s.vertices) largest_vertex = std::max<std::uint64_t>(largest_vertex, v);
    }
    poller.tick(4 * n);
    unsigned bits = 1;
    while (bits < 64 && (largest_vertex >> bits) != 0) ++bits;
    if (longest * bits > 64) return false;
    struct packed_item {
        std::uint64_t key;
        std::uint64_t position;
    };
    // Positions by vertex count, each count's arrays packed, sorted and ranked.
    std::vector<std::size_t> start(longest + 2, 0);
    for (const S& s : simplices) ++start[s.vertices.size() + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<packed_item> items(n);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& v = simplices[i].vertices;
            std::uint64_t key = 0;
            for (std::size_t j = 0; j < v.size(); ++j)
                key = j == 0 ? static_cast<std::uint64_t>(v[0]) : (key << bits) | static_cast<std::uint64_t>(v[j]);
            items[fill[v.size()]++] = packed_item{key, i};
        }
    }
    poller.tick(4 * n);
    ranks.assign(n, 0);
    std::uint64_t rank = 0;
    std::vector<packed_item> part;
    for (std::size_t k = 1; k <= longest; ++k) {
        if (start[k + 1] == start[k]) continue;
        part.assign(items.begin() + static_cast<std::ptrdiff_t>(start[k]),
                    items.begin() + static_cast<std::ptrdiff_t>(start[k + 1]));
        radix_sort(part, [](const packed_item& e) { return e.key; },
                   [&poller](std::size_t count) { poller.tick(4 * count); });
        for (std::size_t j = 0; j < part.size(); ++j) {
            if (j > 0 && part[j].key != part[j - 1].key) ++rank;
            ranks[part[j].position] = rank;
        }
        ++rank;
    }
    return true;
}

// Filtration order as a merge, when the stream falls into a few runs each
// already in filtration order (a completion lists every dimension in simplex
// order, and its values often rise along it) and no repeated simplex has
// values to reconcile: the map is not aligned (equal simplices then read one
// value), or the simplex keys rise strictly within every run and the runs'
// ranges of keys are apart (the dimensions of a completion are). The order
// is then the one of (value key, simplex key, position), which the merge
// takes by preferring the earlier run on ties. False, with `order`
// untouched, when the runs are more than a few or repeats may differ.
template <typename SimplexKey, typename ValueKey>
bool merge_ordered_runs(std::size_t n, SimplexKey simplex_key, ValueKey value_key_at, bool aligned,
                        std::vector<std::uint64_t>& order, cancellation_poller& poller) {
    constexpr std::size_t most_runs = 8;
    struct key_pair {
        std::uint64_t of_value;
        std::uint64_t of_simplex;
    };
    std::vector<key_pair> keys;
    keys.reserve(n);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 0xffff) == 0) poller.tick(4 * 0x10000);
        keys.push_back({value_key_at(i), simplex_key(i)});
        if (i == 0) continue;
        const key_pair& before = keys[i - 1];
        const bool breaks = keys[i].of_value < before.of_value ||
                            (keys[i].of_value == before.of_value && keys[i].of_simplex < before.of_simplex);
        if (breaks) {
            if (starts.size() == most_runs) return false;
            starts.push_back(i);
        } else if (aligned && keys[i].of_simplex <= before.of_simplex) {
            return false;
        }
    }
    const std::size_t runs = starts.size();
    if (aligned) {
        // Each run's simplex keys rise strictly; the runs' ranges of keys
        // must not overlap either for no simplex to be repeated.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(runs);
        for (std::size_t r = 0; r < runs; ++r)
            ranges[r] = {keys[starts[r]].of_simplex, keys[(r + 1 < runs ? starts[r + 1] : n) - 1].of_simplex};
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t r = 1; r < runs; ++r)
            if (ranges[r].first <= ranges[r - 1].second) return false;
    }
    order.resize(n);
    if (runs == 1) {
        for (std::size_t k = 0; k < n; ++k) order[k] = k;
        return true;
    }
    std::vector<std::size_t> at(starts), end(runs);
    for (std::size_t r = 0; r < runs; ++r) end[r] = r + 1 < runs ? starts[r + 1] : n;
    for (std::size_t k = 0; k < n; ++k) {
        if ((k & 0xffff) == 0) poller.tick(4 * 0x10000);
        std::size_t best = runs;
        for (std::size_t r = 0; r < runs; ++r) {
            if (at[r] == end[r]) continue;
            if (best == runs) {
                best = r;
                continue;
            }
            const key_pair& a = keys[at[r]];
            const key_pair& b = keys[at[best]];
            if (a.of_value < b.of_value || (a.of_value == b.of_value && a.of_simplex < b.of_simplex)) best = r;
        }
        order[k] = at[best]++;
    }
    return true;
}

// Filtration order from integer keys: items sorted by simplex key (the
// packer's key, or the simplex rank when `ranks` is given), equal simplices
// given the value inserted last, then sorted stably by value key. Returns
// the old position of each element of the sorted array.
template <typename S, typename T>
std::vector<std::uint64_t> order_by_keys(simplex_stream<S, T>& stream, const simplex_packer& packer, bool aligned,
                                         const std::vector<std::uint64_t>* ranks = nullptr) {
    const auto& simplices = stream.simplices;
    auto& log = stream.filtration_values.log_entries();
    const std::size_t n = simplices.size();
    const values_by_position<S, T> value_of(stream, aligned);
    cancellation_poller poller;
    const auto work = [&poller](std::size_t items) { poller.tick(4 * items); };
    auto simplex_key = [&](std::size_t i) { return ranks != nullptr ? (*ranks)[i] : packer.key(simplices[i]); };

    std::vector<std::uint64_t> merged;
    if (merge_ordered_runs(n, simplex_key, [&](std::size_t i) { return value_key(value_of[i]); }, aligned, merged, poller))
        return merged;

    // Few distinct values (a flag filtration has no more than its edges):
    // sort 16-byte items on the simplex key, then on the rank of the value.
    detail::value_ranks value_ranks;
    if (n < UINT32_MAX && value_ranks.build(n,
                                      [&](std::size_t i) {
                                          poller.tick(4);
                                          return value_key(value_of[i]);
                                      },
                                      n / 8 + 1024)) {
        struct ranked_item {
            std::uint64_t simplex_key;
            std::uint32_t index;
            std::uint32_t value_rank;
        };
        std::vector<ranked_item> items(n);
        for (std::size_t i = 0; i < n; ++i) {
            poller.tick(4);
            items[i] = {simplex_key(i), static_cast<std::uint32_t>(i), value_ranks.rank(value_key(value_of[i]))};
        }
        radix_sort(items, [](const ranked_item& e) { return e.simplex_key; }, work);
        if (aligned)
            last_value_wins(items, log, [&](ranked_item& e, T last) { e.value_rank = value_ranks.rank(value_key(last)); });
        radix_sort(items, [](const ranked_item& e) { return static_cast<std::uint64_t>(e.value_rank); }, work);
        return positions_of(items);
    }

    std::vector<filtration_item> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {simplex_key(i), value_key(value_of[i]), i};
    radix_sort(items, [](const filtration_item& e) { return e.simplex_key; }, work);
    if (aligned) last_value_wins(items, log, [](filtration_item& e, T last) { e.value_key = value_key(last); });
    radix_sort(items, [](const filtration_item& e) { return e.value_key; }, work);
    return positions_of(items);
}

// The same order by comparisons, for simplices that do not pack or values
// that are not floating point.
template <typename S, typename T>
std::vector<std::uint64_t> order_by_comparison(simplex_stream<S, T>& stream, bool aligned) {
    const auto& simplices = stream.simplices;
    const std::size_t n = simplices.size();
    std::vector<filtration_item> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {0, 0, i};
    cancellation_poller poller;
    if (aligned) {
        // Number the distinct simplices in simplex order, so that equal ones
        // share a key, and give each group the value inserted last.
        std::sort(items.begin(), items.end(), polled(poller, [&](const filtration_item& a, const filtration_item& b) {
                      if (simplices[a.index] < simplices[b.index]) return true;
                      if (simplices[b.index] < simplices[a.index]) return false;
                      return a.index < b.index;
                  }));
        for (std::size_t j = 1; j < n; ++j)
            items[j].simplex_key =
                items[j - 1].simplex_key + (simplices[items[j - 1].index] < simplices[items[j].index] ? 1 : 0);
        last_value_wins(items, stream.filtration_values.log_entries(), [](filtration_item&, T) {});
    }
    const values_by_position<S, T> values(stream, aligned);
    std::sort(items.begin(), items.end(), polled(poller, [&](const filtration_item& a, const filtration_item& b) {
        const T va = values[a.index];
        const T vb = values[b.index];
        const bool na = va != va;
        const bool nb = vb != vb;
        if (na != nb) return nb;
        if (!na) {
            if (va < vb) return true;
            if (vb < va) return false;
        }
        return simplices[a.index] < simplices[b.index];
    }));
    return positions_of(items);
}

}  // namespace detail

// Sorts `stream.simplices` in place into filtration order: the sequence that
// sorting with auxilary_comparison over the stream's own map gives, found
// here from integer keys rather than map look-ups per comparison. NaN values
// are placed after every number, among themselves in simplex order (kept
// for the entry points' results; COMPATIBILITY.md, `nan-values-sort-last`).
// When the map's insertion log lines up with the array, it is reordered
// along with it, so later readers still find it aligned (equal simplices
// all carrying the value inserted last).
template <typename S, typename T>
void sort_filtration(simplex_stream<S, T>& stream) {
    auto& simplices = stream.simplices;
    const std::size_t n = simplices.size();
    if (n < 2) return;
    const bool aligned = detail::log_is_aligned(stream);
    const detail::simplex_packer packer(simplices);
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> ranks;
    cancellation_poller poller;
    if (!std::is_floating_point<T>::value) order = detail::order_by_comparison(stream, aligned);
    else if (packer.fits()) order = detail::order_by_keys(stream, packer, aligned);
    else if (detail::simplex_ranks(simplices, ranks, poller)) order = detail::order_by_keys(stream, packer, aligned, &ranks);
    else order = detail::order_by_comparison(stream, aligned);
    if (aligned) {
        // The log still holds every simplex in the old order: gather the
        // array from it, then rewrite the log in the new order.
        auto& log = stream.filtration_values.log_entries();
        std::vector<T> values(n);
        constexpr std::size_t ahead = 16;
        for (std::size_t k = 0; k < n; ++k) {
            poller.tick(4);
            if (k + ahead < n) detail::prefetch(&log[order[k + ahead]]);
            const auto& entry = log[order[k]];
            simplices[k] = entry.first;
            values[k] = entry.second;
        }
        for (std::size_t k = 0; k < n; ++k) {
            log[k].first = simplices[k];
            log[k].second = values[k];
        }
    } else {
        std::vector<S> sorted;
        sorted.reserve(n);
        for (std::size_t k = 0; k < n; ++k) sorted.push_back(std::move(simplices[order[k]]));
        simplices.swap(sorted);
    }
}

}  // namespace mosk

#endif
