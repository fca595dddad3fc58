// Simplices as combinatorial indices, and the enumeration of their cofaces
// from the 1-skeleton.
//
// A simplex with engine vertices b[0] > b[1] > ... > b[k-1] has the index
// C(b[0], k) + C(b[1], k - 1) + ... + C(b[k-1], 1). Its cofaces add one
// vertex u; they are produced in descending u, which is the ascending
// lexicographic order of the caller's vertex arrays.
#ifndef MOSK_FLAG_ENGINE_COFACES_HPP
#define MOSK_FLAG_ENGINE_COFACES_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <algorithm>

#include "binomial_table.hpp"
#include "skeleton.hpp"
#include "../../runtime/tuning.hpp"
#include "../z2_column.hpp"

namespace mosk {
namespace flag_engine {

// The highest dimension of the reduction. Its columns' cofaces, the
// largest simplices the engine forms, have max_dimension + 2 vertices;
// every array of a simplex's vertices holds max_simplex_vertices.
constexpr std::size_t max_dimension = 60;
constexpr std::size_t max_simplex_vertices = 64;
static_assert(max_dimension + 2 <= max_simplex_vertices, "a coface of the top dimension fits the arrays");

// A simplex of the flag filtration: its value (the largest weight of its
// edges, a vertex's own value for a vertex) and its index.
struct entry {
    double value;
    std::uint64_t index;
};

// Filtration order among simplices of one dimension: ascending value, then
// ascending lexicographic order of the caller's vertex arrays, which is
// descending index. Values are never NaN here.
inline bool earlier(const entry& x, const entry& y) noexcept {
    return x.value < y.value || (x.value == y.value && x.index > y.index);
}

// A simplex with a coefficient in Z/p, for the reduction over a field other
// than Z/2; terms of one simplex are summed, and a term is ordered by its
// simplex (terms of one simplex in any order among themselves).
struct term {
    entry simplex;
    std::uint32_t coefficient;
};

// The same in 16 bytes, for simplices of index below 2^48 and a prime below
// 2^16: the index and the coefficient in one word.
struct packed_term {
    double value;
    std::uint64_t key;  // index << 16 | coefficient

    static constexpr unsigned shift = 16;
    static packed_term make(const entry& e, std::uint32_t c) noexcept { return {e.value, e.index << shift | c}; }
    entry simplex() const noexcept { return entry{value, key >> shift}; }
    std::uint64_t index() const noexcept { return key >> shift; }
    std::uint32_t coefficient() const noexcept { return static_cast<std::uint32_t>(key & 0xffff); }
    void set_coefficient(std::uint32_t c) noexcept { key = (key & ~std::uint64_t(0xffff)) | c; }
};

// term with the interface of packed_term.
struct wide_term {
    entry s;
    std::uint32_t c;

    static wide_term make(const entry& e, std::uint32_t c) noexcept { return {e, c}; }
    entry simplex() const noexcept { return s; }
    std::uint64_t index() const noexcept { return s.index; }
    std::uint32_t coefficient() const noexcept { return c; }
    void set_coefficient(std::uint32_t value) noexcept { c = value; }
};

// Filtration order of the simplices; a larger key is a larger index.
inline bool earlier(const packed_term& x, const packed_term& y) noexcept {
    return x.value < y.value || (x.value == y.value && x.key > y.key);
}
inline bool earlier(const wide_term& x, const wide_term& y) noexcept { return earlier(x.s, y.s); }

// The k vertices of the simplex `index`, descending, into b.
inline void vertices_of(std::uint64_t index, std::size_t k, vertex n, const binomial_table& binomial,
                        vertex* b) noexcept {
    std::uint64_t top = n - 1;
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t kk = k - i;
        if (kk == 2) {
            // The largest a with a (a - 1) / 2 <= index, from the square root.
            std::uint64_t a = static_cast<std::uint64_t>((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(index))) / 2);
            if (a > top) a = top;
            while (a > 1 && binomial(a, 2) > index) --a;
            while (a < top && binomial(a + 1, 2) <= index) ++a;
            b[i] = static_cast<vertex>(a);
            b[i + 1] = static_cast<vertex>(index - binomial(a, 2));
            return;
        }
        std::uint64_t lo = kk - 1;
        std::uint64_t hi = top;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo + 1) / 2;
            if (binomial(mid, kk) <= index) lo = mid;
            else hi = mid - 1;
        }
        b[i] = static_cast<vertex>(lo);
        index -= binomial(lo, kk);
        top = lo - 1;
    }
}

// The index of the face of a simplex (k vertices c, descending) that leaves
// out c[m].
inline std::uint64_t face_index(const vertex* c, std::size_t k, std::size_t m,
                                const binomial_table& binomial) noexcept {
    std::uint64_t index = 0;
    for (std::size_t i = 0; i < k; ++i)
        if (i != m) index += binomial(c[i], i < m ? k - 1 - i : k - i);
    return index;
}

// That face with its value on g: the largest weight of its edges, or for a
// vertex (k = 2) the value at which it enters (vertex_births), the one the
// union-find of dimension 0 pairs it by. The weight of an edge is at least
// its vertices' values, so a larger face needs no look at them.
template <typename Skeleton>
entry face_of(const Skeleton& g, const binomial_table& binomial, const vertex* c, std::size_t k,
              std::size_t m) noexcept {
    if (k == 2) return entry{g.vertex_value(c[1 - m]), face_index(c, k, m, binomial)};
    double value = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (i == m) continue;
        for (std::size_t j = i + 1; j < k; ++j)
            if (j != m) value = std::max(value, g.weight(c[i], c[j]));
    }
    return entry{value, face_index(c, k, m, binomial)};
}

// Calls f(coface, added vertex) for the cofaces of sigma (k vertices b,
// descending) whose added vertex u is in [lo, hi), in descending u, until f
// returns false. Returns the number of candidate vertices looked at.
template <typename F>
std::uint64_t for_each_coface_between(const dense_skeleton& g, const binomial_table& binomial, const vertex* b,
                                      std::size_t k, const entry& sigma, std::uint64_t lo, std::uint64_t hi, F&& f) {
    const double* rows[max_simplex_vertices];
    for (std::size_t i = 0; i < k; ++i) rows[i] = g.row(b[i]);
    std::uint64_t below = sigma.index;
    std::uint64_t above = 0;
    std::size_t j = 0;
    while (j < k && b[j] >= hi) {
        below -= binomial(b[j], k - j);
        above += binomial(b[j], k + 1 - j);
        ++j;
    }
    std::uint64_t looked = 0;
    for (std::uint64_t next = hi; next > lo;) {
        const vertex u = static_cast<vertex>(--next);
        if (j < k && u == b[j]) {
            below -= binomial(b[j], k - j);
            above += binomial(b[j], k + 1 - j);
            ++j;
            continue;
        }
        ++looked;
        double value = sigma.value;
        bool present = true;
        // Vertices above u: row b[i], column u. Below u: row u, column b[i].
        for (std::size_t i = 0; i < j; ++i) {
            const double w = rows[i][u];
            if (w != w) {
                present = false;
                break;
            }
            if (w > value) value = w;
        }
        if (!present) continue;
        const double* ru = g.row(u);
        for (std::size_t i = j; i < k; ++i) {
            const double w = ru[b[i]];
            if (w != w) {
                present = false;
                break;
            }
            if (w > value) value = w;
        }
        if (!present) continue;
        if (!f(entry{value, above + binomial(u, k + 1 - j) + below}, u)) break;
    }
    return looked;
}

// Calls f(coface, added vertex) for the cofaces of sigma (k vertices b,
// descending) in descending added vertex, until f returns false. With `above_only`, only
// the cofaces whose added vertex exceeds b[0] (each simplex of the next
// dimension then comes from exactly one face). Returns the number of
// candidate vertices looked at.
template <typename F>
std::uint64_t for_each_coface(const dense_skeleton& g, const binomial_table& binomial, const vertex* b,
                              std::size_t k, const entry& sigma, bool above_only, F&& f) {
    return for_each_coface_between(g, binomial, b, k, sigma, above_only ? std::uint64_t(b[0]) + 1 : 0, g.size(),
                                   std::forward<F>(f));
}

// The cofaces of sigma in `parts` pieces of about equal size, for threads
// that share one coboundary: piece `part` of them (any order within it).
// A sparse skeleton has one piece only.
inline std::size_t coface_pieces(const dense_skeleton& g, std::size_t wanted) noexcept {
    const std::size_t most = std::max<std::size_t>(1, g.size() / tuning::coface_piece_vertices);
    return std::max<std::size_t>(1, std::min(wanted, most));
}
inline std::size_t coface_pieces(const sparse_skeleton&, std::size_t) noexcept { return 1; }

template <typename F>
std::uint64_t for_each_coface_piece(const dense_skeleton& g, const binomial_table& binomial, const vertex* b,
                                    std::size_t k, const entry& sigma, std::size_t part, std::size_t parts, F&& f) {
    const std::uint64_t n = g.size();
    return for_each_coface_between(g, binomial, b, k, sigma, n * part / parts, n * (part + 1) / parts,
                                   std::forward<F>(f));
}

template <typename F>
std::uint64_t for_each_coface(const sparse_skeleton& g, const binomial_table& binomial, const vertex* b,
                              std::size_t k, const entry& sigma, bool above_only, F&& f) {
    using neighbour = sparse_skeleton::neighbour;
    // Candidates from the vertex of least degree; the other lists are
    // walked alongside, all in descending label.
    std::size_t lead = 0;
    if (!above_only)
        for (std::size_t i = 1; i < k; ++i)
            if (g.degree(b[i]) < g.degree(b[lead])) lead = i;
    const neighbour* cursor[max_simplex_vertices];
    const neighbour* last[max_simplex_vertices];
    for (std::size_t i = 0; i < k; ++i) {
        cursor[i] = g.begin(b[i]);
        last[i] = g.end(b[i]);
    }
    std::uint64_t below = sigma.index;
    std::uint64_t above = 0;
    std::size_t j = 0;
    std::uint64_t looked = 0;
    for (const neighbour* c = g.begin(b[lead]); c != last[lead]; ++c) {
        const vertex u = c->u;
        if (above_only && u <= b[0]) break;
        ++looked;
        double value = c->weight > sigma.value ? c->weight : sigma.value;
        bool present = true;
        for (std::size_t i = 0; i < k; ++i) {
            if (i == lead) continue;
            const neighbour*& p = cursor[i];
            while (p != last[i] && p->u > u) ++p;
            if (p == last[i] || p->u != u) {
                present = false;
                break;
            }
            if (p->weight > value) value = p->weight;
        }
        if (!present) continue;
        while (j < k && b[j] > u) {
            below -= binomial(b[j], k - j);
            above += binomial(b[j], k + 1 - j);
            ++j;
        }
        if (!f(entry{value, above + binomial(u, k + 1 - j) + below}, u)) break;
    }
    return looked;
}

template <typename F>
std::uint64_t for_each_coface_piece(const sparse_skeleton& g, const binomial_table& binomial, const vertex* b,
                                    std::size_t k, const entry& sigma, std::size_t, std::size_t, F&& f) {
    return for_each_coface(g, binomial, b, k, sigma, false, std::forward<F>(f));
}

// Sums a list of simplices over Z/2: sorts it by index and keeps one of
// each simplex that occurs an odd number of times.
template <typename Items>
void keep_odd(Items& items) {
    ::mosk::detail::keep_odd_by(items, [](const entry& e) { return e.index; });
}

}  // namespace flag_engine
}  // namespace mosk

#endif
