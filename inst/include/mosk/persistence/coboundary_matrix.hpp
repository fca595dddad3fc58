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

// The coboundary matrix of the processed simplices of a stream whose
// simplices are `simplices`, of filtration values values[i] (i a stream
// position), for max_dimension. False, with `matrix` unspecified, when those
// simplices are not a filtration in stream order with every face present
// and earlier. The stream has fewer than 2^32 - 1 elements. With
// `with_signs`, the signs of the entries too.
template <typename S, typename Values>
bool build_coboundary_matrix(const std::vector<S>& simplices, const Values& values, unsigned long long max_dimension,
                             coboundary_matrix& matrix, bool with_signs = false) {
    const filtration_dimensions dims{max_dimension};
    column_census census;
    if (!processed_simplices_are_a_filtration(simplices, values, dims, census)) return false;
    matrix.row_count = simplices.size();
    // Columns are also the only possible faces. Faces are ascending arrays
    // of column vertices: when the vertex indices are few, a column is found
    // by its combinatorial rank.
    const simplex_packer packer(simplices);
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
