// The graded engine: persistence over Z/p of a graded_complex (simplices
// by dimension with their facets), whose coboundary matrix is made from the
// facets the complex gives, with no face looked up, and reduced by the
// cohomology reduction of the explicit pipeline (over Z/2 by its bit-level
// path, over another field with the signs of the entries); and, for
// representative cycles, over Z/2, the reduction of its boundary matrix.
//
// The filtration order is that of the explicit pipeline (ascending value,
// then dimension, then the vertex arrays lexicographically), so the pairs,
// and the barcode, are the same as that pipeline's on the same simplices,
// row for row: finite intervals in the order of the simplices that end
// them, those of length 0 left out, then the infinite ones in simplex
// order, each dimension under its key (barcode_collection).
//
// For the cycles, columns of dimension k are reduced from the top
// dimension down, each dimension in filtration order; a column's pivot is
// its latest facet. A column whose simplex is the pivot of a column one
// dimension up is cleared (it is born, and dies there). A reduced column is
// stored under its pivot, in one pool. This reduction can take much longer
// than the cohomology one (points near a surface in space), so it runs only
// when cycles are asked for.
#ifndef MOSK_GRADED_PERSISTENCE_ENGINE_HPP
#define MOSK_GRADED_PERSISTENCE_ENGINE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "../complex/graded_complex.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "../legacy/barcode_collection.hpp"
#include "coboundary_matrix.hpp"
#include "cohomology_reduction.hpp"
#include "flag_persistence_engine.hpp"
#include "prime_field.hpp"

namespace mosk {

namespace detail {

// Gives back a charge when it goes out of scope.
struct graded_charge {
    memory_account& account;
    std::uint64_t bytes;
    graded_charge(memory_account& a, std::uint64_t b, const char* what) : account(a), bytes(b) {
        account.charge(bytes, what);
    }
    ~graded_charge() { account.release(bytes); }
    graded_charge(const graded_charge&) = delete;
    graded_charge& operator=(const graded_charge&) = delete;
};

// Columns as ascending arrays of positions, appended to a pool and never
// changed.
struct column_pool {
    std::vector<std::uint32_t> entries;
    std::vector<std::uint64_t> starts{0};

    std::uint32_t add(const std::vector<std::uint32_t>& column) {
        entries.insert(entries.end(), column.begin(), column.end());
        starts.push_back(entries.size());
        return static_cast<std::uint32_t>(starts.size() - 2);
    }
    const std::uint32_t* begin(std::uint32_t c) const noexcept { return entries.data() + starts[c]; }
    std::size_t length(std::uint32_t c) const noexcept { return static_cast<std::size_t>(starts[c + 1] - starts[c]); }
};

// a := a + b over Z/2 (both ascending), through `buffer`.
inline void add_column(std::vector<std::uint32_t>& a, const std::uint32_t* b, std::size_t count,
                       std::vector<std::uint32_t>& buffer) {
    buffer.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < count) {
        if (a[i] < b[j]) buffer.push_back(a[i++]);
        else if (b[j] < a[i]) buffer.push_back(b[j++]);
        else {
            ++i;
            ++j;
        }
    }
    buffer.insert(buffer.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    buffer.insert(buffer.end(), b + j, b + count);
    a.swap(buffer);
}

}  // namespace detail

namespace detail {

// The filtration order of a graded complex: its simplices of value at most
// cut_off in levels below `levels`, level by level in (value,
// lexicographic) order, merged by (value, dimension). Position p holds
// simplex index[p] of level dimension[p]; position_of[k][i] is the
// position of simplex i of level k (none when left out).
struct graded_order {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> index;
    std::vector<unsigned char> dimension;
    std::vector<std::vector<std::uint32_t>> position_of;

    std::size_t size() const noexcept { return index.size(); }

    graded_order(const graded_complex& complex, std::size_t levels, double cut_off, cancellation_poller& poller) {
        std::size_t total = 0;
        for (std::size_t k = 0; k < levels; ++k) total += complex.levels[k].size();
        if (total >= none) throw std::length_error("the graded engine takes fewer than 2^32 - 1 simplices");
        std::vector<std::vector<std::uint32_t>> order(levels);
        position_of.resize(levels);
        for (std::size_t k = 0; k < levels; ++k) {
            const graded_level& level = complex.levels[k];
            std::vector<std::uint32_t>& o = order[k];
            o.reserve(level.size());
            for (std::size_t i = 0; i < level.size(); ++i)
                if (level.values[i] <= cut_off) o.push_back(static_cast<std::uint32_t>(i));
            std::stable_sort(o.begin(), o.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return level.values[a] < level.values[b]; });
            position_of[k].assign(level.size(), none);
            poller.tick(level.size());
        }
        index.reserve(total);
        dimension.reserve(total);
        std::vector<std::size_t> next(levels, 0);
        for (;;) {
            std::size_t best = levels;
            for (std::size_t k = 0; k < levels; ++k) {
                if (next[k] == order[k].size()) continue;
                if (best == levels ||
                    complex.levels[k].values[order[k][next[k]]] < complex.levels[best].values[order[best][next[best]]])
                    best = k;
            }
            if (best == levels) break;
            const std::uint32_t i = order[best][next[best]++];
            position_of[best][i] = static_cast<std::uint32_t>(index.size());
            index.push_back(i);
            dimension.push_back(static_cast<unsigned char>(best));
            if ((index.size() & 0xffff) == 0) poller.tick(1 << 16);
        }
    }

    // Whether the facet at position `facet` of the simplex at `pos` leaves
    // out a vertex of odd position (from 0) of the simplex's ascending
    // vertex array: its entry is -1.
    bool odd_facet(const graded_complex& complex, std::uint32_t pos, std::uint32_t facet) const {
        const std::size_t k = dimension[pos];
        const std::uint32_t* v = &complex.levels[k].vertices[(k + 1) * index[pos]];
        const std::uint32_t* f = &complex.levels[k - 1].vertices[k * index[facet]];
        std::size_t left_out = 0;
        while (left_out < k && f[left_out] == v[left_out]) ++left_out;
        return (left_out & 1) != 0;
    }

    // The positions of the facets of the simplex at `pos` (dimension >= 1).
    void facets(const graded_complex& complex, std::uint32_t pos, std::vector<std::uint32_t>& out) const {
        const std::size_t k = dimension[pos];
        const std::uint32_t i = index[pos];
        const graded_level& level = complex.levels[k];
        out.clear();
        if (k == 1) {
            for (std::size_t j = 0; j < 2; ++j) out.push_back(position_of[0][level.vertices[2 * i + j]]);
        } else {
            for (std::size_t j = 0; j <= k; ++j) out.push_back(position_of[k - 1][level.facets[(k + 1) * i + j]]);
        }
    }
};

// The levels of `complex` that max_dimension reads.
inline std::size_t graded_levels(const graded_complex& complex, unsigned long long max_dimension) {
    return std::min<std::size_t>(complex.levels.size(),
                                 static_cast<std::size_t>(std::min<unsigned long long>(max_dimension + 2, 64)));
}

}  // namespace detail

// The barcode of `complex` in dimensions 0 to max_dimension with
// coefficients in Z/field, its simplices of value above cut_off left out,
// by the cohomology reduction of the explicit pipeline
// (cohomology_reduction.hpp) on a coboundary matrix made from the facets
// the complex gives; for a field other than Z/2 each entry carries the sign
// of its facet, (-1)^i for the facet that leaves out the i-th vertex.
// Levels above max_dimension + 1 are not read. Big arrays are charged to
// `account`; the loops poll for cancellation. check_field(field) must hold
// (std::invalid_argument otherwise).
inline barcode_collection<double> graded_barcode(const graded_complex& complex, unsigned long long max_dimension,
                                                 double cut_off, memory_account& account,
                                                 unsigned long long field = 2) {
    constexpr std::uint32_t none = UINT32_MAX;
    check_field(field);
    const bool with_signs = field != 2;
    const std::size_t levels = detail::graded_levels(complex, max_dimension);
    cancellation_poller poller;
    std::size_t total = 0;
    for (std::size_t k = 0; k < levels; ++k) total += complex.levels[k].size();
    const detail::graded_charge order_charge(account, total * 3 * sizeof(std::uint32_t), "the filtration order");
    const detail::graded_order order(complex, levels, cut_off, poller);
    const std::size_t n = order.size();

    // Columns: the simplices of dimension at most max_dimension, in
    // filtration order; their entries the positions of their cofacets,
    // ascending (filled in filtration order of the cofacets).
    std::size_t columns = 0;
    std::size_t entries = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
        const std::size_t k = order.dimension[pos];
        if (k <= max_dimension) ++columns;
        if (k >= 1) entries += k + 1;
    }
    const detail::graded_charge matrix_charge(
        account,
        columns * (sizeof(std::uint32_t) * 2 + sizeof(unsigned long long) + sizeof(std::size_t)) +
            entries * (sizeof(std::uint32_t) + (with_signs ? 1 : 0)) + n * (sizeof(std::uint32_t) + 1) +
            columns * sizeof(std::uint32_t) + (with_signs ? field * sizeof(std::uint32_t) : 0),
        "the coboundary matrix and its reduction");
    detail::persistence_pairs pairs;
    {
        detail::coboundary_matrix matrix;
        matrix.row_count = n;
        std::vector<std::uint32_t> column_of(n, none);
        matrix.position.reserve(columns);
        matrix.dimension.reserve(columns);
        for (std::size_t pos = 0; pos < n; ++pos) {
            const std::size_t k = order.dimension[pos];
            if (k > max_dimension) continue;
            column_of[pos] = static_cast<std::uint32_t>(matrix.position.size());
            matrix.position.push_back(static_cast<std::uint32_t>(pos));
            matrix.dimension.push_back(k);
            matrix.top_dimension = std::max<unsigned long long>(matrix.top_dimension, k);
        }
        std::vector<std::uint32_t> facets;
        matrix.offset.assign(columns + 1, 0);
        for (std::size_t pos = 0; pos < n; ++pos) {
            if (order.dimension[pos] == 0) continue;
            order.facets(complex, static_cast<std::uint32_t>(pos), facets);
            for (std::uint32_t f : facets) ++matrix.offset[column_of[f] + 1];
            if ((pos & 0xffff) == 0) poller.tick(1 << 16);
        }
        for (std::size_t c = 0; c < columns; ++c) matrix.offset[c + 1] += matrix.offset[c];
        matrix.cofaces.resize(matrix.offset[columns]);
        if (with_signs) matrix.odd.resize(matrix.cofaces.size());
        std::vector<std::size_t> fill(matrix.offset.begin(), matrix.offset.end() - 1);
        for (std::size_t pos = 0; pos < n; ++pos) {
            if (order.dimension[pos] == 0) continue;
            order.facets(complex, static_cast<std::uint32_t>(pos), facets);
            for (std::uint32_t f : facets) {
                const std::size_t at = fill[column_of[f]]++;
                matrix.cofaces[at] = static_cast<std::uint32_t>(pos);
                if (with_signs) matrix.odd[at] = order.odd_facet(complex, static_cast<std::uint32_t>(pos), f) ? 1 : 0;
            }
            if ((pos & 0xffff) == 0) poller.tick(1 << 16);
        }
        pairs = with_field(field, [&](const auto& coefficients) {
            return detail::reduce_with_clearing(matrix, coefficients);
        });
    }
    // The rows as the explicit pipeline emits them.
    auto value_at = [&](std::uint32_t pos) { return complex.levels[order.dimension[pos]].values[order.index[pos]]; };
    barcode_collection<double> out;
    std::sort(pairs.finite.begin(), pairs.finite.end());
    for (const auto& pair : pairs.finite) {
        const double b = value_at(pair.second);
        const double e = value_at(pair.first);
        if (e - b > 0) out.add_interval(order.dimension[pair.second], right_open_interval<double>(b, e));
    }
    std::sort(pairs.essential.begin(), pairs.essential.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (order.dimension[a] != order.dimension[b]) return order.dimension[a] < order.dimension[b];
        return order.index[a] < order.index[b];
    });
    for (std::uint32_t birth : pairs.essential)
        out.add_interval(order.dimension[birth], right_open_interval<double>(value_at(birth)));
    return out;
}

// graded_barcode with a representative cycle of every interval of
// dimension 1 or more, by the reduction of the boundary matrix with
// clearing, from the top dimension down (the same pairs, and the same
// rows): for a finite interval the reduced boundary column of the simplex
// that ends it, for an infinite one the chain whose boundary its reduction
// made 0; one per row of the endpoint matrix (none for dimension 0), their
// vertices named by complex.rows, their simplices in filtration order.
inline barcode_with_representatives graded_cycles_barcode(const graded_complex& complex,
                                                                   unsigned long long max_dimension, double cut_off,
                                                                   memory_account& account) {
    constexpr std::uint32_t none = UINT32_MAX;
    const bool cycles = true;
    const std::size_t levels = detail::graded_levels(complex, max_dimension);
    cancellation_poller poller;
    std::size_t total = 0;
    for (std::size_t k = 0; k < levels; ++k) total += complex.levels[k].size();
    const detail::graded_charge order_charge(account, total * 3 * sizeof(std::uint32_t), "the filtration order");
    const detail::graded_order order(complex, levels, cut_off, poller);
    const std::size_t kept = order.size();
    const std::vector<std::uint32_t>& at_index = order.index;
    const std::vector<unsigned char>& at_dimension = order.dimension;
    auto value_at = [&](std::uint32_t pos) { return complex.levels[at_dimension[pos]].values[at_index[pos]]; };

    // The reduction, from the top dimension down.
    const detail::graded_charge owner_charge(account, kept * sizeof(std::uint32_t), "the pivots of the reduction");
    std::vector<std::uint32_t> owner(kept, none);  // pos -> the stored column whose pivot it is
    detail::column_pool reduced;
    detail::column_pool chains;              // with cycles: the chain of each stored column of this dimension
    std::vector<std::uint32_t> chain_of;     // stored column -> its chain in `chains`
    std::vector<std::uint32_t> essential;    // positions of the births that never die
    std::vector<std::vector<std::uint32_t>> essential_chain;  // with cycles: their chains
    std::vector<std::pair<std::uint32_t, std::uint32_t>> finite;  // (death, birth)
    std::vector<std::uint32_t> column;
    std::vector<std::uint32_t> chain;
    std::vector<std::uint32_t> buffer;
    std::uint64_t charged = 0;
    struct pool_charge {
        memory_account& account;
        std::uint64_t& bytes;
        ~pool_charge() { account.release(bytes); }
    } pools{account, charged};
    auto charge_pools = [&]() {
        const std::uint64_t now = (reduced.entries.capacity() + chains.entries.capacity()) * sizeof(std::uint32_t) +
                                  (reduced.starts.capacity() + chains.starts.capacity()) * sizeof(std::uint64_t);
        if (now > charged + (std::uint64_t(1) << 20)) {
            account.charge(now - charged, "the reduced columns");
            charged = now;
        }
    };

    for (std::size_t k = levels; k-- > 1;) {
        // The chains of columns of a dimension with homology computed.
        const bool track = cycles && k <= max_dimension;
        chains.entries.clear();
        chains.starts.assign(1, 0);
        for (std::size_t pos = 0; pos < kept; ++pos) {
            if (at_dimension[pos] != k) continue;
            poller.tick();
            if (owner[pos] != none) continue;  // cleared: born here, dies one dimension up
            order.facets(complex, static_cast<std::uint32_t>(pos), column);
            std::sort(column.begin(), column.end());
            if (track) chain.assign(1, static_cast<std::uint32_t>(pos));
            while (!column.empty() && owner[column.back()] != none) {
                const std::uint32_t c = owner[column.back()];
                poller.tick(reduced.length(c));
                detail::add_column(column, reduced.begin(c), reduced.length(c), buffer);
                if (track) detail::add_column(chain, chains.begin(chain_of[c]), chains.length(chain_of[c]), buffer);
            }
            if (column.empty()) {
                if (k <= max_dimension) {
                    essential.push_back(static_cast<std::uint32_t>(pos));
                    if (track) essential_chain.push_back(chain);
                }
                continue;
            }
            const std::uint32_t pivot = column.back();
            owner[pivot] = reduced.add(column);
            if (cycles) chain_of.push_back(track ? chains.add(chain) : none);
            finite.emplace_back(static_cast<std::uint32_t>(pos), pivot);
            charge_pools();
        }
    }
    // The vertices that never die.
    for (std::size_t pos = 0; pos < kept; ++pos)
        if (at_dimension[pos] == 0 && owner[pos] == none) essential.push_back(static_cast<std::uint32_t>(pos));

    // The intervals, and their cycles in the order of the endpoint matrix:
    // dimensions 1, 2, ... then 0 (without cycles).
    barcode_with_representatives out;
    std::sort(finite.begin(), finite.end());
    std::vector<std::vector<representative>> by_dimension(levels);
    std::size_t dimension_zero = 0;
    auto cycle_of = [&](std::size_t d, const std::uint32_t* positions, std::size_t count) {
        representative r;
        r.dimension = d;
        for (std::size_t e = 0; e < count; ++e) {
            const std::uint32_t pos = positions[e];
            const std::uint32_t i = at_index[pos];
            const graded_level& level = complex.levels[d];
            for (std::size_t j = 0; j <= d; ++j) r.vertices.push_back(complex.rows[level.vertices[(d + 1) * i + j]]);
            r.values.push_back(level.values[i]);
        }
        by_dimension[d].push_back(std::move(r));
    };
    for (const auto& pair : finite) {
        const double birth = value_at(pair.second);
        const double death = value_at(pair.first);
        if (!(death - birth > 0)) continue;
        const std::size_t d = at_dimension[pair.second];
        out.barcode.add_interval(d, right_open_interval<double>(birth, death));
        if (d == 0) ++dimension_zero;
        else if (cycles) cycle_of(d, reduced.begin(owner[pair.second]), reduced.length(owner[pair.second]));
    }
    std::vector<std::size_t> essential_order(essential.size());
    for (std::size_t e = 0; e < essential.size(); ++e) essential_order[e] = e;
    std::sort(essential_order.begin(), essential_order.end(), [&](std::size_t a, std::size_t b) {
        const std::uint32_t pa = essential[a];
        const std::uint32_t pb = essential[b];
        if (at_dimension[pa] != at_dimension[pb]) return at_dimension[pa] < at_dimension[pb];
        return at_index[pa] < at_index[pb];
    });
    for (std::size_t e : essential_order) {
        const std::uint32_t pos = essential[e];
        const std::size_t d = at_dimension[pos];
        out.barcode.add_interval(d, right_open_interval<double>(value_at(pos)));
        if (d == 0) ++dimension_zero;
        else if (cycles) cycle_of(d, essential_chain[e].data(), essential_chain[e].size());
    }
    if (cycles) {
        for (std::size_t d = 1; d < by_dimension.size(); ++d)
            for (auto& r : by_dimension[d]) out.representatives.push_back(std::move(r));
        out.representatives.resize(out.representatives.size() + dimension_zero);
    }
    return out;
}

}  // namespace mosk

#endif
