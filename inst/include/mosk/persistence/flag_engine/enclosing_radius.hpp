// The enclosing radius of a flag filtration whose vertices all enter at 0,
// and the skeleton trimmed to it.
//
// The enclosing radius is the least, over the vertices, of the largest
// weight of the vertex's edges (a missing edge counting as infinite). At
// that value one vertex is joined to every other, so the flag complex is a
// cone: it and every later complex are contractible. Every class of
// dimension 1 or more has died by then, all but one component have merged,
// and a simplex of a larger value only ever pairs with one of the same value
// (an interval of length 0, which is not reported). The simplices up to the
// radius are an initial segment of the filtration order (ties at the radius
// all come before anything larger), so they pair among themselves exactly
// as in the whole filtration: the barcode of the trimmed skeleton is the
// same, row for row and bit for bit.
#ifndef MOSK_FLAG_ENGINE_ENCLOSING_RADIUS_HPP
#define MOSK_FLAG_ENGINE_ENCLOSING_RADIUS_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "flag_skeleton.hpp"

namespace mosk {
namespace flag_engine {

// The enclosing radius of a dense skeleton (infinite below three vertices,
// where there is nothing to trim). `poller` is the calling thread's.
inline double enclosing_radius(const dense_skeleton& g, memory_account& account, cancellation_poller& poller) {
    const vertex n = g.size();
    if (n < 3) return std::numeric_limits<double>::infinity();
    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n - 1) / 2;
    const std::vector<vertex> first = pair_row_ranges(n, pairs);
    const std::size_t ranges = first.size() - 1;
    const unsigned workers = std::max(1u, std::min<unsigned>(thread_count(), static_cast<unsigned>(ranges)));
    // The largest weight of each vertex seen by each worker.
    const std::uint64_t bytes = static_cast<std::uint64_t>(workers) * n * sizeof(double);
    account.charge(bytes, "the largest distance of every point");
    std::vector<double> largest;
    try {
        largest.assign(static_cast<std::size_t>(workers) * n, 0.0);
        parallel_for(ranges, 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            double* mine = largest.data() + static_cast<std::size_t>(worker) * n;
            for (std::size_t k = begin; k < end; ++k)
                for (vertex c = first[k]; c < first[k + 1]; ++c) {
                    check.tick(n - c);
                    // Caller's row c is the engine's a = n - 1 - c, whose
                    // row holds the pairs with the caller's vertices above c.
                    const vertex a = n - 1 - c;
                    const double* w = g.row(a);
                    double top = mine[a];
                    for (vertex b = 0; b < a; ++b) {
                        const double x = w[b] == w[b] ? w[b] : std::numeric_limits<double>::infinity();
                        if (x > top) top = x;
                        if (x > mine[b]) mine[b] = x;
                    }
                    mine[a] = top;
                }
        });
    } catch (...) {
        account.release(bytes);
        throw;
    }
    double radius = std::numeric_limits<double>::infinity();
    for (vertex a = 0; a < n; ++a) {
        double top = 0;
        for (unsigned t = 0; t < workers; ++t) top = std::max(top, largest[static_cast<std::size_t>(t) * n + a]);
        radius = std::min(radius, top);
    }
    account.release(bytes);
    return radius;
}

// Removes from a plain dense skeleton, whose vertices all enter at 0, the
// edges above its enclosing radius; the barcode stays the same, bit for bit.
// Returns the radius. A sparse skeleton, one with vertex values or one that
// is not plain is left as it is (infinity is returned).
inline double trim_to_enclosing_radius(flag_skeleton& skeleton, memory_account& account, cancellation_poller& poller) {
    const double none = std::numeric_limits<double>::infinity();
    if (!skeleton.dense || !skeleton.plain || skeleton.dense->has_vertex_values()) return none;
    dense_skeleton& g = *skeleton.dense;
    const double radius = enclosing_radius(g, account, poller);
    if (radius == none) return none;
    const vertex n = g.size();
    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n - 1) / 2;
    const std::vector<vertex> first = pair_row_ranges(n, pairs);
    std::vector<std::uint64_t> removed(first.size() - 1, 0);
    const double missing = std::numeric_limits<double>::quiet_NaN();
    parallel_for(first.size() - 1, 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
        cancellation_poller own;
        cancellation_poller& check = worker == 0 ? poller : own;
        for (std::size_t k = begin; k < end; ++k) {
            std::uint64_t gone = 0;
            for (vertex c = first[k]; c < first[k + 1]; ++c) {
                check.tick(n - c);
                const vertex a = n - 1 - c;
                const double* w = g.row(a);
                for (vertex b = 0; b < a; ++b)
                    if (w[b] > radius) {
                        g.set(c, n - 1 - b, missing);
                        ++gone;
                    }
            }
            removed[k] = gone;
        }
    });
    for (std::uint64_t gone : removed) skeleton.edges -= gone;
    return radius;
}

}  // namespace flag_engine
}  // namespace mosk

#endif
