// The sparse Vietoris-Rips filtration: a flag filtration on a sparse graph
// whose barcode approximates the Vietoris-Rips one within a known factor.
//
// This is the flag-complex form (Cavanna, Jahanseir and Sheehy 2015) of
// Sheehy's sparse Rips filtration (2013), built from a greedy permutation
// (greedy_permutation_of) with insertion radii l(p). At scale t the point p
// reaches r_p(t) = min(t / 2, l(p) / eps): its ball stops growing once the
// earlier points cover it well enough. The edge {p, q} enters at the least t
// with r_p(t) + r_q(t) >= d(p, q), and never when l(p) / eps + l(q) / eps <
// d(p, q). With l(q) <= l(p):
//
//   d(p, q) eps <= 2 l(q)            : at d(p, q), as in the Rips filtration;
//   d(p, q) eps >  l(p) + l(q)       : never;
//   otherwise                        : at 2 (d(p, q) - l(q) / eps), unless
//                                      that is above 2 l(p) / eps (never).
//
// Every vertex enters at 0; a clique at its largest edge.
//
// Besides, as in Sheehy's deletion of points, an edge whose value is above
// T(q) = 2 l(q) / (eps (1 - eps)), T of its endpoint of lesser radius, is
// left out: q is dead from T(q) on and takes no new edge. This leaves the
// barcode as it is. Write S_s for the flag complex at s of all the edges
// above, F_s for that of the edges kept, and A_s for both restricted to the
// points alive at s (T > s): an edge between two of them with value at most
// s is kept, so A_s is the same in both. Take the dead points at s (T(x) <=
// s) in ascending order of radius; for each x let z be a nearest point
// among those of radius at least c l(x), c = 1 / (1 - eps) (z exists: the
// first point has radius infinity). Every point lies within rho of the
// points of radius >= rho (the greedy order), so d(x, z) <= c l(x), and z is
// taken later or is alive. From T(x) on, r_x = l(x) / eps and r_z >= c l(x)
// / eps = c l(x) + l(x) / eps, so x and z are joined by T(x), and in both
// S_s and F_s x is dominated by z among the points not yet taken. A
// neighbour y of x has d(x, y) <= r_x + r_y <= l(x) / eps + r_y at the
// value of the edge x y, hence d(z, y) <= d(z, x) + d(x, y) <= r_z + r_y
// there or at T(x), whichever is later: y and z are joined by s. In F_s,
// y has radius >= l(x) (those of lesser radius are taken already, the alive
// ones have more), so the edge x y, being kept, has value <= T(x), and then
// so has z y, which is kept as well. Taking out a dominated vertex is a
// strong collapse, a homotopy equivalence: A_s in F_s and A_s in S_s are
// homotopy equivalences, hence so is F_s in S_s, at every s. These
// inclusions commute with those of the filtrations, so F and S have
// isomorphic persistence modules and the same barcode (up to the rounding
// of the computed values): what follows holds for F as it does for S.
//
// The bound, for 0 < eps < 1 and a metric (the triangle inequality): let S_t
// and R_t be the sparse and the Rips complexes at t and c = 1 / (1 - eps).
// Edges enter S no earlier than R, so S_t is in R_t. Mapping each point to a
// nearest one among the points of insertion radius >= eps c t / 2 (all within
// eps c t / 2 of them) sends R_t into S_{c t}, and both composites are
// contiguous to the inclusions. The two filtrations are thus interleaved in
// log scale, and their barcodes can be matched so that a bar [b, d) of the
// Rips barcode goes with a bar [b', d') of the sparse one with b <= b' <= c b
// and d <= d' <= c d; a bar left unmatched, in either, has d <= c b (a bar
// born at 0 is always matched). For eps = 1/2, c = 2.
#ifndef MOSK_SPARSE_RIPS_HPP
#define MOSK_SPARSE_RIPS_HPP

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "../metric/landmark_selection.hpp"
#include "../metric/metric_spaces.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "../runtime/parallel.hpp"
#include "edge_filtration.hpp"

namespace mosk {

// The multiplicative factor of the bound above, 1 / (1 - eps).
inline double sparse_rips_factor(double eps) noexcept { return 1 / (1 - eps); }

// The value of the edge between a point of insertion radius `li` and one of
// `lj` <= li at distance d, or NaN when the edge never enters or enters
// after T(lj), the death of the point of radius lj.
inline double sparse_rips_edge_value(double d, double li, double lj, double eps) noexcept {
    if (d * eps <= 2 * lj) return d;
    if (d * eps > li + lj) return NAN;
    const double value = (d - lj / eps) * 2;
    if (eps * value > 2 * li) return NAN;
    if (value * eps * (1 - eps) > 2 * lj) return NAN;
    return value;
}

// The farthest distance at which a point of radius lj has an edge with an
// earlier point: 2 (d - lj / eps) <= T(lj).
inline double sparse_rips_reach(double lj, double eps) noexcept { return lj * (2 - eps) / (eps * (1 - eps)); }

// The sparse Rips filtration of `space` for 0 < eps < 1 on the greedy
// permutation `g` of it, the edges above cut_off left out. Vertex v is point
// v. Each point's earlier partners are found by descending the tree of
// parents of `g`: a subtree is left when even its nearest possible point is
// out of reach (with a relative margin of 1e-9 for rounding). The points are
// shared out among thread_count() threads; the edges come out in the same
// order for any count.
inline edge_filtration sparse_rips_filtration(const finite_metric_space<double>& space, const greedy_permutation& g,
                                              double eps, double cut_off) {
    if (!(eps > 0 && eps < 1)) throw std::invalid_argument("the sparse Rips approximation must be in (0, 1)");
    edge_filtration f;
    const std::size_t n = g.order.size();
    f.vertex_count = n;
    if (n < 2) return f;
    // Every distance is at most twice the largest insertion radius R, and an
    // edge's value at most twice its distance, so values stay below 4 R and
    // the sums of radii below 2 R: within the doubles while R <= max / 8.
    // Past it an edge would overflow and be taken for one that never enters.
    if (g.radius[1] > DBL_MAX / 8) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the sparse Rips filtration takes distances up to about %.3g (the largest double over 4), "
                      "but the points lie %.3g apart: divide them by a common factor and scale the results back",
                      DBL_MAX / 4, g.radius[1]);
        throw std::invalid_argument(text);
    }
    const double margin = 1 + 1e-9;
    const std::size_t grain = 256;
    const std::size_t blocks = (n + grain - 1) / grain;
    std::vector<accounted_vector<graph_edge>> found;
    memory_account account;
    found.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b) found.emplace_back(account, "the edges of the sparse Rips filtration");
    cancellation_poller poller;
    parallel_for(blocks, 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
        cancellation_poller own;
        cancellation_poller& check = worker == 0 ? poller : own;
        std::vector<std::size_t> stack;
        for (std::size_t b = begin; b < end; ++b) {
            accounted_vector<graph_edge>& out = found[b];
            for (std::size_t j = b * grain; j < n && j < (b + 1) * grain; ++j) {
                if (j == 0) continue;  // no earlier point
                const unsigned long long pj = g.order[j];
                const double lj = g.radius[j];
                const double far = sparse_rips_reach(lj, eps);
                std::uint64_t visited = 0;
                stack.assign(1, 0);
                while (!stack.empty()) {
                    const std::size_t i = stack.back();
                    stack.pop_back();
                    ++visited;
                    const unsigned long long pi = g.order[i];
                    const double d = pi < pj ? space.distance(pi, pj) : space.distance(pj, pi);
                    const double li = g.radius[i];
                    const double value = sparse_rips_edge_value(d, li, lj, eps);
                    if (value <= cut_off)
                        out.push_back(pi < pj ? graph_edge{pi, pj, value} : graph_edge{pj, pi, value});
                    // A point of the subtree lies within reach of pi and has
                    // a radius at most li.
                    // Its edge with pj enters, if ever, when pj is dead.
                    if ((d - g.reach[i]) * eps > (li + lj) * margin || d - g.reach[i] > far * margin) continue;
                    for (std::size_t c : g.children[i]) {
                        if (c >= j) break;  // children ascend, and come later than their parent
                        stack.push_back(c);
                    }
                }
                check.tick(visited);
            }
        }
    });
    std::size_t total = 0;
    for (const auto& list : found) total += list.size();
    detail::refuse_unaffordable(static_cast<std::uint64_t>(total) * sizeof(graph_edge) + account.held(),
                                "the edges of the sparse Rips filtration");
    f.edges.reserve(total);
    for (auto& list : found) {
        for (const graph_edge& e : list.items()) f.edges.push_back(e);
        list.clear_and_release();
    }
    detail::keep_smallest_of_repeats(f.edges);
    return f;
}

// The same from a greedy permutation starting at point 0.
inline edge_filtration sparse_rips_filtration(const finite_metric_space<double>& space, double eps, double cut_off) {
    return sparse_rips_filtration(space, greedy_permutation_of(space, 0), eps, cut_off);
}

}  // namespace mosk

#endif
