// Persistence intervals of a filtration with coefficients in Z/2 or, for a
// filtration, in Z/p.
#ifndef MOSK_PERSISTENCE_ALGORITHM_HPP
#define MOSK_PERSISTENCE_ALGORITHM_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "../legacy/barcode_collection.hpp"
#include "../runtime/cancellation.hpp"
#include "coboundary_matrix.hpp"
#include "cohomology_reduction.hpp"
#include "prime_field.hpp"
#include "../complex/simplex_stream.hpp"

namespace mosk {

// The algorithm of Zomorodian and Carlsson over Z/2: simplices are taken in
// stream order, the boundary of each, restricted to the marked simplices, is
// reduced by the chains stored under its pivots; an empty result marks the
// simplex, a non-empty one is stored under its pivot and closes an interval.
// Marked simplices that are never a pivot give the infinite intervals.
//
// Simplices of dimension above max_dimension + 1 are skipped. Intervals of
// dimension above max_dimension and intervals of length 0 are not recorded.
// Finite intervals are added in the stream order of the simplex that ends
// them, then infinite ones in simplex order of the simplex that starts them
// (kept for the entry points' results: their row order; COMPATIBILITY.md,
// `interval-row-order`).
//
// Two reductions give these intervals. For a stream that is a filtration
// (processed simplices in strictly increasing filtration order, every face
// present and earlier) the pairs do not depend on how the boundary matrix is
// reduced, and the coboundary matrix (coboundary_matrix.hpp) is reduced with
// clearing (cohomology_reduction.hpp), which never touches the columns of
// the top dimension. Any other stream (duplicates,
// missing or late faces, unsorted, NaN values) is reduced literally by
// marking, over integer ids and sorted arrays; a negative distance makes
// such a stream (an edge before its vertices), and its intervals are kept
// for the entry points' results (COMPATIBILITY.md,
// `literal-reduction-fallback`).
//
// With a prime other than 2 the coboundary matrix carries signs and is
// reduced over Z/p; a stream that is not a filtration is then refused
// (std::invalid_argument), the literal reduction being over Z/2 only.
template <typename S, typename T>
class persistence_algorithm {
public:
    // Chains are sorted arrays of simplex ids; ids follow the simplex order.
    using chain = std::vector<std::uint32_t>;

    unsigned long long max_dimension;
    // Work structures of the marking reduction, alive only during a call:
    // a flag per simplex id, and the chain stored under each pivot id.
    std::vector<unsigned char>* marked_simplices;
    std::vector<chain>* chain_table;

    // The field Z/prime; check_field(prime) must hold.
    explicit persistence_algorithm(unsigned long long max_dimension_, unsigned long long prime = 2)
        : max_dimension(max_dimension_), marked_simplices(nullptr), chain_table(nullptr), prime_(prime) {
        check_field(prime);
    }

    persistence_algorithm(const persistence_algorithm&) = delete;
    persistence_algorithm& operator=(const persistence_algorithm&) = delete;

    virtual ~persistence_algorithm() { release_work(); }

    // `stream.simplices` must be in filtration order for the result to be
    // persistent homology; any stream gets the intervals described above.
    barcode_collection<T> compute_intervals(const simplex_stream<S, T>& stream) {
        barcode_collection<T> result;
        if (reduce_by_cohomology(stream, result)) return result;
        if (prime_ != 2)
            throw std::invalid_argument("coefficients in Z/" + std::to_string(prime_) +
                                        " need a filtration: simplices in filtration order, every face earlier, "
                                        "no missing value");
        reduce_by_marking(stream, result);
        return result;
    }

    // The literal reduction alone, for any stream.
    barcode_collection<T> compute_intervals_by_marking(const simplex_stream<S, T>& stream) {
        barcode_collection<T> result;
        reduce_by_marking(stream, result);
        return result;
    }

private:
    static constexpr std::uint32_t none = UINT32_MAX;

    static unsigned long long dimension_of(const S& s) {
        return static_cast<unsigned long long>(s.vertices.size()) - 1;
    }

    bool processed(const S& s) const { return !(dimension_of(s) > max_dimension + 1); }

    // Symmetric difference of two sorted arrays.
    static void add_chain(chain& d, const std::uint32_t* other, std::size_t count, chain& buffer) {
        buffer.clear();
        buffer.reserve(d.size() + count);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < d.size() && j < count) {
            if (d[i] < other[j]) buffer.push_back(d[i++]);
            else if (other[j] < d[i]) buffer.push_back(other[j++]);
            else {
                ++i;
                ++j;
            }
        }
        buffer.insert(buffer.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.end());
        buffer.insert(buffer.end(), other + j, other + count);
        d.swap(buffer);
    }

    // ---- Reduction of the coboundary matrix with clearing -----------------

    // The intervals of a stream whose processed simplices form a filtration
    // in stream order: its coboundary matrix built, reduced with clearing,
    // and the pairs emitted. False, with nothing added, for any other stream.
    bool reduce_by_cohomology(const simplex_stream<S, T>& stream, barcode_collection<T>& result) const {
        const std::size_t n = stream.simplices.size();
        if (n == 0) return true;
        if (n >= none) return false;
        // With duplicates a log value may be stale; the matrix is refused for
        // duplicates, so the log can be read as it is.
        const detail::values_by_position<S, T> values(stream, detail::log_is_aligned(stream));
        detail::persistence_pairs pairs;
        {
            detail::coboundary_matrix matrix;
            if (!detail::build_coboundary_matrix(stream.simplices, values, max_dimension, matrix, prime_ != 2))
                return false;
            pairs = with_field(prime_, [&](const auto& field) { return detail::reduce_with_clearing(matrix, field); });
        }
        emit_intervals(stream.simplices, values, pairs, result);
        return true;
    }

    // The finite intervals in the stream order of their deaths, those of
    // length 0 left out, then the infinite ones in simplex order of their
    // births.
    static void emit_intervals(const std::vector<S>& simplices, const detail::values_by_position<S, T>& values,
                               detail::persistence_pairs& pairs, barcode_collection<T>& result) {
        cancellation_poller poller;
        // In the order of the pairs (death, then birth), by a radix sort.
        detail::radix_sort(
            pairs.finite,
            [](const std::pair<std::uint32_t, std::uint32_t>& p) {
                return (static_cast<std::uint64_t>(p.first) << 32) | p.second;
            },
            [&](std::size_t work) { poller.tick(work); });
        for (const auto& pair : pairs.finite) {
            poller.tick(4);
            const T b = values[pair.second];
            const T e = values[pair.first];
            if (e - b > 0) result.add_interval(dimension_of(simplices[pair.second]), right_open_interval<T>(b, e));
        }
        std::sort(pairs.essential.begin(), pairs.essential.end(),
                  detail::polled(poller, [&](std::uint32_t a, std::uint32_t b) { return simplices[a] < simplices[b]; }));
        for (std::uint32_t birth : pairs.essential)
            result.add_interval(dimension_of(simplices[birth]), right_open_interval<T>(values[birth]));
    }

    // ---- Literal reduction by marking --------------------------------------

    struct literal_state {
        const std::vector<S>& simplices;
        std::vector<std::uint32_t> representative;  // id -> a position holding that simplex
        std::vector<T> value;                       // id -> filtration value
        explicit literal_state(const std::vector<S>& s) : simplices(s) {}
    };

    void release_work() noexcept {
        delete marked_simplices;
        delete chain_table;
        marked_simplices = nullptr;
        chain_table = nullptr;
        literal_ = nullptr;
    }

    struct work_guard {
        persistence_algorithm* owner;
        ~work_guard() { owner->release_work(); }
    };

    // Id of a simplex given by its vertex array, or `none`.
    template <typename V>
    std::uint32_t find_id(const V* vertices, std::size_t count) const {
        const literal_state& st = *literal_;
        std::size_t lo = 0;
        std::size_t hi = st.representative.size();
        const unsigned long long dim = static_cast<unsigned long long>(count) - 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const S& probe = st.simplices[st.representative[mid]];
            const unsigned long long pd = static_cast<unsigned long long>(probe.vertices.size()) - 1;
            int order = 0;
            if (pd != dim) order = pd < dim ? -1 : 1;
            else {
                for (std::size_t i = 0; i < count && order == 0; ++i)
                    if (probe.vertices[i] != vertices[i]) order = probe.vertices[i] < vertices[i] ? -1 : 1;
            }
            if (order == 0) return static_cast<std::uint32_t>(mid);
            if (order < 0) lo = mid + 1;
            else hi = mid;
        }
        return none;
    }

    // Filtration order on ids: value, then simplex order (= id order).
    bool earlier(std::uint32_t a, std::uint32_t b) const {
        const T va = literal_->value[a];
        const T vb = literal_->value[b];
        if (va < vb) return true;
        if (vb < va) return false;
        return a < b;
    }

    std::uint32_t pivot_of(const chain& d) const {
        std::uint32_t best = d[0];
        for (std::size_t i = 1; i < d.size(); ++i)
            if (earlier(best, d[i])) best = d[i];
        return best;
    }

    chain reduce_boundary(const S& sigma) const {
        const std::vector<unsigned char>& marked = *marked_simplices;
        const std::vector<chain>& table = *chain_table;
        chain d;
        const std::size_t k = sigma.vertices.size();
        std::vector<typename std::decay<decltype(sigma.vertices[0])>::type> face(k == 0 ? 0 : k - 1);
        for (std::size_t skip = 0; skip < k; ++skip) {
            std::size_t out = 0;
            for (std::size_t v = 0; v < k; ++v)
                if (v != skip) face[out++] = sigma.vertices[v];
            const std::uint32_t id = find_id(face.data(), k - 1);
            if (id != none && marked[id]) d.push_back(id);
        }
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
        chain buffer;
        while (!d.empty()) {
            const std::uint32_t p = pivot_of(d);
            const chain& stored = table[p];
            if (stored.empty() || !std::binary_search(stored.begin(), stored.end(), p)) break;
            add_chain(d, stored.data(), stored.size(), buffer);
        }
        return d;
    }

    void reduce_by_marking(const simplex_stream<S, T>& stream, barcode_collection<T>& result) {
        release_work();
        work_guard guard{this};
        const std::vector<S>& simplices = stream.simplices;
        const std::size_t n = simplices.size();
        if (n >= none) throw std::bad_alloc();  // ids are 32-bit; such a stream cannot be held anyway

        // Ids for the distinct processed simplices, in simplex order.
        std::vector<std::uint32_t> positions;
        for (std::size_t i = 0; i < n; ++i)
            if (processed(simplices[i])) positions.push_back(static_cast<std::uint32_t>(i));
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return simplices[a] < simplices[b]; });
        literal_state state(simplices);
        std::vector<std::uint32_t> id_of_position(n, none);
        for (std::size_t j = 0; j < positions.size(); ++j) {
            if (j == 0 || simplices[positions[j - 1]] < simplices[positions[j]])
                state.representative.push_back(positions[j]);
            id_of_position[positions[j]] = static_cast<std::uint32_t>(state.representative.size() - 1);
        }
        const std::size_t m = state.representative.size();
        state.value.resize(m);
        const auto& map = stream.filtration_values;
        for (std::size_t id = 0; id < m; ++id) {
            auto it = map.find(simplices[state.representative[id]]);
            state.value[id] = it == map.end() ? T() : it->second;
        }
        literal_ = &state;
        marked_simplices = new std::vector<unsigned char>(m, 0);
        chain_table = new std::vector<chain>(m);

        cancellation_poller poller;
        for (std::size_t i = 0; i < n; ++i) {
            poller.tick(16);
            const S& sigma = simplices[i];
            if (!processed(sigma)) continue;
            const std::uint32_t self = id_of_position[i];
            chain d = reduce_boundary(sigma);
            if (d.empty()) {
                (*marked_simplices)[self] = 1;
                continue;
            }
            const std::uint32_t p = pivot_of(d);
            const T b = state.value[p];
            const T e = state.value[self];
            const unsigned long long dim_p = dimension_of(simplices[state.representative[p]]);
            (*chain_table)[p] = std::move(d);
            if (e - b > 0 && dim_p <= max_dimension) result.add_interval(dim_p, right_open_interval<T>(b, e));
        }
        for (std::size_t id = 0; id < m; ++id) {
            if (!(*marked_simplices)[id] || !(*chain_table)[id].empty()) continue;
            const unsigned long long dim = dimension_of(simplices[state.representative[id]]);
            if (dim <= max_dimension) result.add_interval(dim, right_open_interval<T>(state.value[id]));
        }
    }

    const literal_state* literal_ = nullptr;
    unsigned long long prime_ = 2;
};

}  // namespace mosk

#endif
