// The coboundary matrix of a filtration, the representation that the
// cohomology reduction (cohomology_reduction.hpp) takes, and its
// construction from a simplex stream. Over Z/2 its entries are all 1; for
// another field each entry also records its sign.
#ifndef MOSK_COBOUNDARY_MATRIX_HPP
#define MOSK_COBOUNDARY_MATRIX_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "simplex_index.hpp"
#include "../detail/sort_keys.hpp"

namespace mosk {
namespace detail {

// One column per simplex of dimension at most max_dimension among the
// processed ones (those of dimension at most max_dimension + 1), numbered in
// stream order. Column c is the simplex at stream position position[c], of
// dimension dimension[c]; its entries are the stream positions of its
// cofaces (the processed simplices it is a face of), ascending, in
// cofaces[offset[c] .. offset[c + 1]). So the first entry of a column is its
// earliest coface, and rows are stream positions 0 .. row_count - 1. When
// made with signs, odd[i] says whether entry i (of `cofaces`) is -1: the
// column's simplex leaves out a vertex of odd position (from 0) of the
// coface's ascending vertex array; empty otherwise.
struct coboundary_matrix {
    std::size_t row_count = 0;
    std::vector<std::uint32_t> position;
    std::vector<unsigned long long> dimension;
    unsigned long long top_dimension = 0;  // the largest column dimension, 0 without columns
    std::vector<std::size_t> offset;       // column_count() + 1 entries
    std::vector<std::uint32_t> cofaces;
    std::vector<unsigned char> odd;

    std::uint32_t column_count() const noexcept { return static_cast<std::uint32_t>(position.size()); }
    const std::uint32_t* column(std::uint32_t c) const noexcept { return cofaces.data() + offset[c]; }
    std::size_t column_length(std::uint32_t c) const noexcept { return offset[c + 1] - offset[c]; }
};

// Which simplices of a stream the matrix is made of, for max_dimension.
struct filtration_dimensions {
    unsigned long long max_dimension;

    template <typename S>
    static unsigned long long of(const S& s) noexcept {
        return static_cast<unsigned long long>(s.vertices.size()) - 1;
    }
    // A row of the matrix (and a column unless it is of the top dimension).
    template <typename S>
    bool processed(const S& s) const noexcept {
        return !(of(s) > max_dimension + 1);
    }
    template <typename S>
    bool column(const S& s) const noexcept {
        return processed(s) && of(s) <= max_dimension;
    }
};

// How many columns the matrix has and what their vertex indices are:
// columns_by_dimension[d] counts the columns of dimension d < 8 (the sizes
// of the index's dense tables), vertex_bound exceeds every vertex index of a
// column.
struct column_census {
    std::size_t column_count = 0;
    std::vector<std::size_t> columns_by_dimension;
    std::uint64_t vertex_bound = 0;
};

// Whether the processed simplices, in stream order, are in strictly
// increasing filtration order (value, then simplex order for equal values;
// no NaN value) with ascending vertex arrays; counts the columns meanwhile.
template <typename S, typename Values>
bool processed_simplices_are_a_filtration(const std::vector<S>& simplices, const Values& values,
                                          filtration_dimensions dims, column_census& census) {
    const std::size_t n = simplices.size();
    std::size_t previous = n;
    cancellation_poller poller;
    for (std::size_t i = 0; i < n; ++i) {
        const S& s = simplices[i];
        poller.tick(4);
        if (!dims.processed(s)) continue;
        if (s.vertices.empty()) return false;
        for (std::size_t v = 1; v < s.vertices.size(); ++v)
            if (!(s.vertices[v - 1] < s.vertices[v])) return false;
        if (values[i] != values[i]) return false;
        if (previous != n) {
            const auto a = values[previous];
            const auto b = values[i];
            if (b < a) return false;
            if (!(a < b) && !(simplices[previous] < s)) return false;
        }
        previous = i;
        if (filtration_dimensions::of(s) <= dims.max_dimension) {
            ++census.column_count;
            const std::size_t d = s.vertices.size() - 1;
            if (d < 8) {
                if (census.columns_by_dimension.size() <= d) census.columns_by_dimension.resize(d + 1, 0);
                ++census.columns_by_dimension[d];
            }
            census.vertex_bound = std::max<std::uint64_t>(census.vertex_bound, s.vertices.back() + 1);
        }
    }
    return true;
}

// The columns entered into `columns` in stream order, with their positions,
// dimensions and the top dimension recorded in `matrix`.
template <typename S>
void number_columns(const std::vector<S>& simplices, filtration_dimensions dims, simplex_index<S>& columns,
                    coboundary_matrix& matrix) {
    cancellation_poller poller;
    for (std::size_t i = 0; i < simplices.size(); ++i) {
        const S& s = simplices[i];
        poller.tick(8);
        if (!dims.column(s)) continue;
        columns.add(static_cast<std::uint32_t>(i));
        matrix.position.push_back(static_cast<std::uint32_t>(i));
        matrix.dimension.push_back(filtration_dimensions::of(s));
        matrix.top_dimension = std::max(matrix.top_dimension, filtration_dimensions::of(s));
    }
}

// The cofaces of every column, from the faces of every processed simplex of
// dimension >= 1 looked up among the columns; false when a face is not a
// column or not earlier in the stream than its coface.
template <typename S>
bool fill_cofaces(const std::vector<S>& simplices, filtration_dimensions dims, const simplex_index<S>& columns,
                  coboundary_matrix& matrix, bool with_signs) {
    const std::size_t n = simplices.size();
    const std::uint32_t column_count = matrix.column_count();
    std::vector<std::uint32_t> face_columns;
    std::vector<std::uint32_t> coface_count(column_count + std::size_t(1), 0);
    cancellation_poller poller;
    {
        std::vector<typename std::decay<decltype(simplices[0].vertices[0])>::type> face;
        // Columns are numbered in stream order, so the faces earlier than
        // position i are exactly the columns numbered below `earlier`.
        std::uint32_t earlier = 0;
        for (std::size_t i = 0; i < n; ++i) {
            while (earlier < column_count && matrix.position[earlier] < i) ++earlier;
            const S& s = simplices[i];
            poller.tick(4);
            if (!dims.processed(s) || s.vertices.size() < 2) continue;
            const std::size_t k = s.vertices.size();
            poller.tick(8 * k * k);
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
    matrix.offset.assign(column_count + std::size_t(1), 0);
    for (std::uint32_t c = 0; c < column_count; ++c) matrix.offset[c + 1] = matrix.offset[c] + coface_count[c];
    matrix.cofaces.resize(matrix.offset[column_count]);
    if (with_signs) matrix.odd.resize(matrix.cofaces.size());
    std::vector<std::size_t> fill(matrix.offset.begin(), matrix.offset.end() - 1);
    std::size_t f = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const S& s = simplices[i];
        poller.tick(4 + s.vertices.size());
        if (!dims.processed(s) || s.vertices.size() < 2) continue;
        for (std::size_t skip = 0; skip < s.vertices.size(); ++skip) {
            const std::uint32_t c = face_columns[f++];
            if (with_signs) matrix.odd[fill[c]] = static_cast<unsigned char>(skip & 1);
            matrix.cofaces[fill[c]++] = static_cast<std::uint32_t>(i);
        }
    }
    return true;
}

// How the faces of the processed simplices are found among the columns: by
// hashing each face into an index of the columns, or by sorting the faces
// of each dimension with their cofaces by packed key and walking them
// beside the columns sorted the same way (sequential, so it does not miss
// the cache on large streams). `automatic` sorts when the simplices pack
// into keys and are many.
enum class face_lookup { automatic, hashing, sorting };

// The columns numbered in stream order, their positions, dimensions and the
// top dimension recorded in `matrix`, without an index.
template <typename S>
void number_columns(const std::vector<S>& simplices, filtration_dimensions dims, coboundary_matrix& matrix) {
    cancellation_poller poller;
    for (std::size_t i = 0; i < simplices.size(); ++i) {
        const S& s = simplices[i];
        poller.tick(8);
        if (!dims.column(s)) continue;
        matrix.position.push_back(static_cast<std::uint32_t>(i));
        matrix.dimension.push_back(filtration_dimensions::of(s));
        matrix.top_dimension = std::max(matrix.top_dimension, filtration_dimensions::of(s));
    }
}

enum class sorted_faces { built, not_a_filtration, repeated_column, sparse };

// Where a column's cofaces are held while the matrix is made: from `start`
// in a list of runs, `count` of them.
struct coface_run {
    std::size_t start;
    std::size_t count;
};

// The cofaces of the vertex columns, appended to `runs` (and `runs_odd`)
// column by column, when the vertex numbers are at most a few times as many
// as the vertex columns (`sparse` otherwise): each edge's two faces read
// from a table by vertex, counted, then placed in stream order.
template <typename S>
sorted_faces fill_vertex_cofaces(const std::vector<S>& simplices, filtration_dimensions dims,
                                 const coboundary_matrix& matrix, std::vector<coface_run>& at,
                                 std::vector<std::uint32_t>& runs, std::vector<unsigned char>& runs_odd,
                                 bool with_signs) {
    const std::uint32_t column_count = matrix.column_count();
    cancellation_poller poller;
    std::uint64_t bound = 0;
    std::size_t vertices = 0;
    for (std::uint32_t c = 0; c < column_count; ++c) {
        poller.tick(2);
        if (matrix.dimension[c] != 0) continue;
        ++vertices;
        bound = std::max<std::uint64_t>(bound, static_cast<std::uint64_t>(simplices[matrix.position[c]].vertices[0]) + 1);
    }
    if (bound > 4 * static_cast<std::uint64_t>(vertices) + 4096) return sorted_faces::sparse;
    // The stream position (high half) and number (low half) of each
    // vertex's column.
    constexpr std::uint64_t none = ~std::uint64_t(0);
    std::vector<std::uint64_t> column_of(static_cast<std::size_t>(bound), none);
    for (std::uint32_t c = 0; c < column_count; ++c) {
        poller.tick(2);
        if (matrix.dimension[c] != 0) continue;
        std::uint64_t& cell = column_of[static_cast<std::size_t>(simplices[matrix.position[c]].vertices[0])];
        if (cell != none) return sorted_faces::repeated_column;
        cell = (std::uint64_t(matrix.position[c]) << 32) | c;
    }
    const std::size_t n = simplices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const S& s = simplices[i];
        poller.tick(2);
        if (s.vertices.size() != 2 || !dims.processed(s)) continue;
        for (std::size_t skip = 0; skip < 2; ++skip) {
            const std::uint64_t v = static_cast<std::uint64_t>(s.vertices[1 - skip]);
            if (v >= bound || column_of[static_cast<std::size_t>(v)] == none) return sorted_faces::not_a_filtration;
            const std::uint64_t cell = column_of[static_cast<std::size_t>(v)];
            if ((cell >> 32) >= i) return sorted_faces::not_a_filtration;
            ++at[static_cast<std::uint32_t>(cell)].count;
        }
    }
    std::size_t total = runs.size();
    for (std::uint32_t c = 0; c < column_count; ++c) {
        poller.tick();
        if (matrix.dimension[c] != 0) continue;
        at[c].start = total;
        total += at[c].count;
        at[c].count = 0;  // counted again as the cofaces are placed
    }
    runs.resize(total);
    if (with_signs) runs_odd.resize(total);
    for (std::size_t i = 0; i < n; ++i) {
        const S& s = simplices[i];
        poller.tick(2);
        if (s.vertices.size() != 2 || !dims.processed(s)) continue;
        for (std::size_t skip = 0; skip < 2; ++skip) {
            coface_run& here = at[static_cast<std::uint32_t>(column_of[static_cast<std::size_t>(s.vertices[1 - skip])])];
            if (with_signs) runs_odd[here.start + here.count] = static_cast<unsigned char>(skip);
            runs[here.start + here.count++] = static_cast<std::uint32_t>(i);
        }
    }
    return sorted_faces::built;
}

// The cofaces of every column as fill_cofaces finds them, by sorting: for
// each dimension d, the (packed face, coface position and the vertex it
// leaves out) of every processed simplex of dimension d + 1 are radix
// sorted by face, stably, so that the cofaces of one face come out
// ascending; the columns of dimension d sorted by key meet them in one
// walk. Each face's run of cofaces is held until every column's count is
// known, then copied to its place. A key is the d + 1 vertices of a face
// side by side, `bits` bits each. `repeated_column` when two columns share
// a key (the index then decides, as it always has).
template <typename S>
sorted_faces fill_cofaces_by_sorting(const std::vector<S>& simplices, filtration_dimensions dims, unsigned bits,
                                     std::size_t top, coboundary_matrix& matrix, bool with_signs) {
    struct keyed {
        std::uint64_t key;
        std::uint64_t payload;
    };
    const std::size_t n = simplices.size();
    const std::uint32_t column_count = matrix.column_count();
    cancellation_poller poller;
    auto passed = [&](std::size_t work) { poller.tick(work); };
    std::vector<coface_run> at(column_count, coface_run{0, 0});
    std::vector<std::uint32_t> runs;
    std::vector<unsigned char> runs_odd;
    std::vector<keyed> columns;
    std::vector<keyed> faces;
    std::vector<std::uint64_t> face;
    for (std::size_t d = 0; d < top; ++d) {
        auto key_of = [&](const auto* v) {
            std::uint64_t packed = static_cast<std::uint64_t>(v[0]);
            for (std::size_t x = 1; x <= d; ++x) packed = (packed << bits) | static_cast<std::uint64_t>(v[x]);
            return packed;
        };
        if (d == 0) {
            // Vertices are found directly when their numbers are few.
            const sorted_faces found = fill_vertex_cofaces(simplices, dims, matrix, at, runs, runs_odd, with_signs);
            if (found == sorted_faces::built) continue;
            if (found != sorted_faces::sparse) return found;
        }
        columns.clear();
        for (std::uint32_t c = 0; c < column_count; ++c) {
            poller.tick(2);
            if (matrix.dimension[c] != d) continue;
            const S& s = simplices[matrix.position[c]];
            columns.push_back(keyed{key_of(s.vertices.data()), (std::uint64_t(matrix.position[c]) << 32) | c});
        }
        radix_sort(columns, [](const keyed& x) { return x.key; }, passed);
        for (std::size_t j = 1; j < columns.size(); ++j)
            if (columns[j].key == columns[j - 1].key) return sorted_faces::repeated_column;
        faces.clear();
        face.resize(d + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const S& s = simplices[i];
            poller.tick(2);
            if (s.vertices.size() != d + 2 || !dims.processed(s)) continue;
            poller.tick(4 * (d + 2));
            for (std::size_t skip = 0; skip < d + 2; ++skip) {
                std::size_t out = 0;
                for (std::size_t v = 0; v < d + 2; ++v)
                    if (v != skip) face[out++] = static_cast<std::uint64_t>(s.vertices[v]);
                faces.push_back(keyed{key_of(face.data()), (std::uint64_t(i) << 8) | skip});
            }
        }
        if (faces.empty()) continue;
        if (columns.empty()) return sorted_faces::not_a_filtration;
        radix_sort(faces, [](const keyed& x) { return x.key; }, passed);
        std::size_t r = 0;
        std::size_t j = 0;
        while (j < faces.size()) {
            const std::uint64_t key = faces[j].key;
            while (r < columns.size() && columns[r].key < key) ++r;
            if (r == columns.size() || columns[r].key != key) return sorted_faces::not_a_filtration;
            const std::uint32_t c = static_cast<std::uint32_t>(columns[r].payload);
            // The earliest coface comes first: the face is earlier than all.
            if ((columns[r].payload >> 32) >= (faces[j].payload >> 8)) return sorted_faces::not_a_filtration;
            const std::size_t first = runs.size();
            std::size_t end = j;
            for (; end < faces.size() && faces[end].key == key; ++end) {
                runs.push_back(static_cast<std::uint32_t>(faces[end].payload >> 8));
                if (with_signs) runs_odd.push_back(static_cast<unsigned char>(faces[end].payload & 1));
            }
            poller.tick(end - j);
            at[c] = coface_run{first, end - j};
            j = end;
        }
    }
    std::vector<keyed>().swap(faces);
    std::vector<keyed>().swap(columns);
    matrix.offset.assign(column_count + std::size_t(1), 0);
    for (std::uint32_t c = 0; c < column_count; ++c) matrix.offset[c + 1] = matrix.offset[c] + at[c].count;
    matrix.cofaces.resize(matrix.offset[column_count]);
    if (with_signs) matrix.odd.resize(matrix.cofaces.size());
    for (std::uint32_t c = 0; c < column_count; ++c) {
        const coface_run& here = at[c];
        poller.tick(4 + here.count);
        if (here.count == 0) continue;
        std::copy(runs.begin() + static_cast<std::ptrdiff_t>(here.start),
                  runs.begin() + static_cast<std::ptrdiff_t>(here.start + here.count),
                  matrix.cofaces.begin() + static_cast<std::ptrdiff_t>(matrix.offset[c]));
        if (with_signs)
            std::copy(runs_odd.begin() + static_cast<std::ptrdiff_t>(here.start),
                      runs_odd.begin() + static_cast<std::ptrdiff_t>(here.start + here.count),
                      matrix.odd.begin() + static_cast<std::ptrdiff_t>(matrix.offset[c]));
    }
    return sorted_faces::built;
}

// The coboundary matrix of the processed simplices of a stream whose
// simplices are `simplices`, of filtration values values[i] (i a stream
// position), for max_dimension. False, with `matrix` unspecified, when those
// simplices are not a filtration in stream order with every face present
// and earlier. The stream has fewer than 2^32 - 1 elements. With
// `with_signs`, the signs of the entries too. Either face look-up gives the
// same matrix.
template <typename S, typename Values>
bool build_coboundary_matrix(const std::vector<S>& simplices, const Values& values, unsigned long long max_dimension,
                             coboundary_matrix& matrix, bool with_signs = false,
                             face_lookup lookup = face_lookup::automatic) {
    const filtration_dimensions dims{max_dimension};
    column_census census;
    if (!processed_simplices_are_a_filtration(simplices, values, dims, census)) return false;
    matrix.row_count = simplices.size();
    if (lookup == face_lookup::automatic)
        lookup = simplices.size() >= (std::size_t(1) << 15) ? face_lookup::sorting : face_lookup::hashing;
    // Sorting takes faces whose vertices pack into 64 bits.
    std::size_t top = 0;  // the largest processed dimension
    unsigned bits = 1;
    if (lookup == face_lookup::sorting) {
        std::uint64_t largest = 0;
        cancellation_poller poller;
        for (const S& s : simplices) {
            poller.tick(2);
            if (!dims.processed(s)) continue;
            top = std::max<std::size_t>(top, s.vertices.size() - 1);
            largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(s.vertices.back()));
        }
        while (bits < 64 && (largest >> bits) != 0) ++bits;
    }
    if (lookup == face_lookup::sorting && top * bits <= 64) {
        matrix.position.reserve(census.column_count);
        matrix.dimension.reserve(census.column_count);
        number_columns(simplices, dims, matrix);
        const sorted_faces found = fill_cofaces_by_sorting(simplices, dims, bits, top, matrix, with_signs);
        if (found != sorted_faces::repeated_column) return found == sorted_faces::built;
        matrix = coboundary_matrix();
        matrix.row_count = simplices.size();
    }
    const simplex_packer packer(simplices);
    // Columns are also the only possible faces. Faces are ascending arrays
    // of column vertices: when the vertex indices are few, a column is found
    // by its combinatorial rank.
    simplex_index<S> columns(simplices, packer, census.column_count);
    if (census.vertex_bound > 0 && census.vertex_bound <= (std::uint64_t(1) << 26))
        columns.use_dense_tables(census.columns_by_dimension, census.vertex_bound);
    matrix.position.reserve(census.column_count);
    matrix.dimension.reserve(census.column_count);
    number_columns(simplices, dims, columns, matrix);
    return fill_cofaces(simplices, dims, columns, matrix, with_signs);
}

}  // namespace detail
}  // namespace mosk

#endif
