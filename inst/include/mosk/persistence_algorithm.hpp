// Persistence intervals of a filtration with coefficients in Z/2.
#ifndef MOSK_PERSISTENCE_ALGORITHM_HPP
#define MOSK_PERSISTENCE_ALGORITHM_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "barcode_collection.hpp"
#include "cancellation.hpp"
#include "column_heap.hpp"
#include "simplex_index.hpp"
#include "simplex_stream.hpp"
#include "sort_keys.hpp"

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
// them, then infinite ones in simplex order of the simplex that starts them.
//
// Two reductions give these intervals. For a stream that is a filtration
// (processed simplices in strictly increasing filtration order, every face
// present and earlier) the pairs do not depend on how the boundary matrix is
// reduced, and the coboundary matrix is reduced with clearing, which never
// touches the columns of the top dimension. Any other stream (duplicates,
// missing or late faces, unsorted, NaN values) is reduced literally by
// marking, over integer ids and sorted arrays.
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

    explicit persistence_algorithm(unsigned long long max_dimension_)
        : max_dimension(max_dimension_), marked_simplices(nullptr), chain_table(nullptr) {}

    persistence_algorithm(const persistence_algorithm&) = delete;
    persistence_algorithm& operator=(const persistence_algorithm&) = delete;

    virtual ~persistence_algorithm() { release_work(); }

    // `stream.simplices` must be in filtration order for the result to be
    // persistent homology; any stream gets the intervals described above.
    barcode_collection<T> compute_intervals(const simplex_stream<S, T>& stream) {
        barcode_collection<T> result;
        if (!reduce_by_cohomology(stream, result)) reduce_by_marking(stream, result);
        return result;
    }

    // The literal reduction alone, for any stream.
    barcode_collection<T> compute_intervals_by_marking(const simplex_stream<S, T>& stream) {
        barcode_collection<T> result;
        reduce_by_marking(stream, result);
        return result;
    }

    // The reduced boundary of sigma against the current marks and chains, as
    // simplices in simplex order. Only meaningful during compute_intervals;
    // outside a call there is nothing marked and the result is empty.
    std::vector<S> remove_pivot_rows(const S& sigma, const simplex_stream<S, T>& stream) const {
        std::vector<S> out;
        if (marked_simplices == nullptr || chain_table == nullptr || literal_ == nullptr) return out;
        (void)stream;
        chain d = reduce_boundary(sigma);
        out.reserve(d.size());
        for (std::uint32_t id : d) out.push_back(literal_->simplices[literal_->representative[id]]);
        return out;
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

    bool reduce_by_cohomology(const simplex_stream<S, T>& stream, barcode_collection<T>& result) const {
        const std::vector<S>& simplices = stream.simplices;
        const std::size_t n = simplices.size();
        if (n == 0) return true;
        if (n >= none) return false;
        // With duplicates a log value may be stale; the order check below
        // refuses duplicates, so the log can be read as it is.
        const detail::values_by_position<S, T> values(stream, detail::log_is_aligned(stream));

        // The processed simplices must form a filtration in stream order.
        std::size_t column_count = 0;
        std::vector<std::size_t> columns_by_dimension;
        std::uint64_t vertex_bound = 0;
        std::size_t previous = n;
        for (std::size_t i = 0; i < n; ++i) {
            const S& s = simplices[i];
            if (!processed(s)) continue;
            if (s.vertices.empty()) return false;
            for (std::size_t v = 1; v < s.vertices.size(); ++v)
                if (!(s.vertices[v - 1] < s.vertices[v])) return false;
            if (values[i] != values[i]) return false;
            if (previous != n) {
                const T a = values[previous];
                const T b = values[i];
                if (b < a) return false;
                if (!(a < b) && !(simplices[previous] < s)) return false;
            }
            previous = i;
            if (dimension_of(s) <= max_dimension) {
                ++column_count;
                const std::size_t d = s.vertices.size() - 1;
                if (d < 8) {
                    if (columns_by_dimension.size() <= d) columns_by_dimension.resize(d + 1, 0);
                    ++columns_by_dimension[d];
                }
                vertex_bound = std::max<std::uint64_t>(vertex_bound, s.vertices.back() + 1);
            }
        }

        // Columns: processed simplices of dimension at most max_dimension,
        // numbered in stream order; they are also the only possible faces.
        const detail::simplex_packer packer(simplices);
        detail::simplex_index<S> columns(simplices, packer, column_count);
        // Faces are ascending arrays of column vertices: when the vertex
        // indices are few, a column is found by its combinatorial rank.
        if (vertex_bound > 0 && vertex_bound <= (std::uint64_t(1) << 26)) columns.use_dense_tables(columns_by_dimension, vertex_bound);
        std::vector<unsigned long long> column_dimension;
        column_dimension.reserve(column_count);
        unsigned long long top_column_dimension = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const S& s = simplices[i];
            if (!processed(s) || dimension_of(s) > max_dimension) continue;
            columns.add(static_cast<std::uint32_t>(i));
            column_dimension.push_back(dimension_of(s));
            top_column_dimension = std::max(top_column_dimension, dimension_of(s));
        }

        // Faces of every processed simplex of dimension >= 1, as column
        // numbers; each must be present and earlier.
        std::vector<std::uint32_t> face_columns;
        std::vector<std::uint32_t> coface_count(columns.size() + 1, 0);
        {
            std::vector<typename std::decay<decltype(simplices[0].vertices[0])>::type> face;
            // Columns are numbered in stream order, so the faces earlier than
            // position i are exactly the columns numbered below `earlier`.
            std::uint32_t earlier = 0;
            for (std::size_t i = 0; i < n; ++i) {
                while (earlier < columns.size() && columns.position(earlier) < i) ++earlier;
                const S& s = simplices[i];
                if (!processed(s) || s.vertices.size() < 2) continue;
                const std::size_t k = s.vertices.size();
                face.resize(k - 1);
                for (std::size_t skip = 0; skip < k; ++skip) {
                    std::size_t out = 0;
                    for (std::size_t v = 0; v < k; ++v)
                        if (v != skip) face[out++] = s.vertices[v];
                    const std::uint32_t c = columns.find(face.data(), k - 1);
                    if (c == columns.none || c >= earlier) return false;
                    face_columns.push_back(c);
                    ++coface_count[c];
                }
            }
        }
        std::vector<std::size_t> offset(columns.size() + 1, 0);
        for (std::uint32_t c = 0; c < columns.size(); ++c) offset[c + 1] = offset[c] + coface_count[c];
        std::vector<std::uint32_t> cofaces(offset[columns.size()]);
        {
            std::vector<std::size_t> fill(offset.begin(), offset.end() - 1);
            std::size_t f = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const S& s = simplices[i];
                if (!processed(s) || s.vertices.size() < 2) continue;
                const std::size_t k = s.vertices.size();
                for (std::size_t skip = 0; skip < k; ++skip) {
                    const std::uint32_t c = face_columns[f++];
                    cofaces[fill[c]++] = static_cast<std::uint32_t>(i);
                }
            }
        }
        face_columns.clear();
        face_columns.shrink_to_fit();
        coface_count.clear();
        coface_count.shrink_to_fit();

        // Reduce dimension by dimension; columns in reverse filtration order;
        // the pivot of a coboundary column is its earliest coface.
        std::vector<std::uint32_t> pivot_owner(n, none);
        std::vector<unsigned char> cleared(n, 0);
        std::vector<std::uint32_t> stored_as(columns.size(), none);
        std::vector<chain> stored;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (death, birth) positions
        std::vector<std::uint32_t> essential;
        detail::column_heap working;
        cancellation_poller poller;
        for (unsigned long long d = 0; d <= top_column_dimension; ++d) {
            for (std::uint32_t c = columns.size(); c-- > 0;) {
                poller.tick();
                if (column_dimension[c] != d) continue;
                const std::uint32_t birth = columns.position(c);
                if (cleared[birth]) continue;
                const std::uint32_t* first = cofaces.data() + offset[c];
                const std::size_t length = offset[c + 1] - offset[c];
                if (length == 0) {
                    essential.push_back(birth);
                    continue;
                }
                std::uint32_t pivot = first[0];
                std::uint32_t owner = pivot_owner[pivot];
                if (owner != none) {
                    working.assign(first, length);
                    while (owner != none) {
                        poller.tick(length);
                        if (stored_as[owner] == none) {
                            working.add(cofaces.data() + offset[owner], offset[owner + 1] - offset[owner]);
                        } else {
                            const chain& other = stored[stored_as[owner]];
                            working.add(other.data(), other.size());
                        }
                        pivot = working.pivot();
                        if (pivot == none) break;
                        owner = pivot_owner[pivot];
                    }
                    if (pivot == none) {
                        essential.push_back(birth);
                        continue;
                    }
                    stored_as[c] = static_cast<std::uint32_t>(stored.size());
                    stored.emplace_back();
                    working.extract(stored.back());
                }
                pivot_owner[pivot] = c;
                cleared[pivot] = 1;
                pairs.emplace_back(pivot, birth);
            }
        }

        std::sort(pairs.begin(), pairs.end());
        for (const auto& pair : pairs) {
            const T b = values[pair.second];
            const T e = values[pair.first];
            if (e - b > 0) result.add_interval(dimension_of(simplices[pair.second]), right_open_interval<T>(b, e));
        }
        std::sort(essential.begin(), essential.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return simplices[a] < simplices[b]; });
        for (std::uint32_t birth : essential)
            result.add_interval(dimension_of(simplices[birth]), right_open_interval<T>(values[birth]));
        return true;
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
};

}  // namespace mosk

#endif
