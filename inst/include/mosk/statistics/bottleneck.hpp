// The bottleneck distance between two persistence diagrams, exactly.
//
// A matching of cost at most r pairs points at L_inf distance at most r and
// sends every other point to the diagonal, which only the points within r
// of it may take. With the usual diagonal projections that is a perfect
// matching of the graph with the points of one diagram and the projections
// of the other on each side; here it is decided without the projections:
// call a point heavy when it is farther than r from the diagonal. A perfect
// matching exists exactly when some matching of the points within r covers
// the heavy points of both diagrams, and by the Mendelsohn-Dulmage theorem
// that is so exactly when one matching covers the heavy points of the first
// diagram and another those of the second. Each is a maximum matching of the
// heavy points of one diagram into all points of the other, found by
// Hopcroft-Karp with the neighbour searches of a k-d tree whose points are
// taken out as they are reached (Efrat, Itai and Katz; Kerber, Morozov and
// Nigmetov, "Geometry helps to compare persistence diagrams", 2017). The
// matchings are kept from one radius to the next and only repaired.
//
// The distance is the least radius that passes, and it is one of the
// candidates: an L_inf distance between two points or a distance to the
// diagonal. The search runs over the sorted distances to the diagonal
// first; between two consecutive ones only the distances from the heavy
// points matter, and those within the remaining interval are listed,
// sorted and searched once there are few enough of them (the interval is
// halved until then). Every test compares the same rounded distances that
// are listed, so the result is one of them, exactly.
#ifndef MOSK_STATISTICS_BOTTLENECK_HPP
#define MOSK_STATISTICS_BOTTLENECK_HPP

#include "diagram.hpp"
#include "point_tree.hpp"
#include "../runtime/cancellation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mosk {
namespace diagram_detail {

constexpr std::uint32_t unmatched = std::numeric_limits<std::uint32_t>::max();

// The heavy points of `left` matched into all points of `right` within a
// radius, by Hopcroft-Karp, the matching kept between calls.
class heavy_matcher {
public:
    heavy_matcher(const std::vector<diagram_point>& left, const std::vector<diagram_point>& right,
                  cancellation_poller& poller)
        : left_(left), right_(right), poller_(poller) {
        left_mate_.assign(left.size(), unmatched);
        right_mate_.assign(right.size(), unmatched);
        left_diagonal_.resize(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) left_diagonal_[i] = linf_to_diagonal(left[i]);
        std::vector<std::uint32_t> ids(right.size());
        for (std::size_t j = 0; j < ids.size(); ++j) ids[j] = static_cast<std::uint32_t>(j);
        all_slot_.resize(right.size());
        layer_slot_.resize(right.size());
        all_right_.build(right, ids.data(), ids.size(), all_slot_.data());
        left_layer_.assign(left.size(), no_layer);
    }

    // Whether every point of `left` farther than r from the diagonal can be
    // matched to a point of `right` within L_inf distance r.
    bool covers_heavy(double r) {
        heavy_.clear();
        for (std::size_t i = 0; i < left_.size(); ++i)
            if (left_diagonal_[i] > r) heavy_.push_back(static_cast<std::uint32_t>(i));
        if (heavy_.size() > right_.size()) return false;
        // Keep the pairs that still qualify.
        std::size_t matched = 0;
        for (std::size_t i = 0; i < left_.size(); ++i) {
            const std::uint32_t j = left_mate_[i];
            if (j == unmatched) continue;
            if (left_diagonal_[i] > r && linf_distance(left_[i], right_[j]) <= r) {
                ++matched;
            } else {
                left_mate_[i] = unmatched;
                right_mate_[j] = unmatched;
            }
        }
        while (matched < heavy_.size()) {
            const std::size_t found = phase(r);
            if (found == 0) return false;
            matched += found;
        }
        return true;
    }

private:
    static constexpr std::uint32_t no_layer = std::numeric_limits<std::uint32_t>::max();

    // One phase: the layers of a breadth-first search from the free heavy
    // points, then disjoint shortest augmenting paths through them. Returns
    // the number of paths, 0 when there is none.
    std::size_t phase(double r) {
        for (std::uint32_t i : heavy_) left_layer_[i] = no_layer;
        frontier_.clear();
        for (std::uint32_t i : heavy_)
            if (left_mate_[i] == unmatched) {
                left_layer_[i] = 0;
                frontier_.push_back(i);
            }
        all_right_.restore_all();
        std::vector<std::vector<std::uint32_t>>& layers = reached_;
        std::size_t depth = 0;  // layers[k]: the right points first reached from left layer k
        bool free_reached = false;
        while (!frontier_.empty() && !free_reached) {
            if (layers.size() <= depth) layers.emplace_back();
            std::vector<std::uint32_t>& reached = layers[depth];
            reached.clear();
            next_.clear();
            for (std::uint32_t u : frontier_) {
                all_right_.take_within(left_[u].birth, left_[u].death, r, [&](std::uint32_t j) {
                    reached.push_back(j);
                    if (right_mate_[j] == unmatched) {
                        free_reached = true;
                    } else {
                        left_layer_[right_mate_[j]] = static_cast<std::uint32_t>(depth + 1);
                        next_.push_back(right_mate_[j]);
                    }
                });
                poller_.tick(64);
            }
            frontier_.swap(next_);
            ++depth;
        }
        if (!free_reached) return 0;
        // Trees of the right points of each layer; the last keeps the free ones.
        if (layer_trees_.size() < depth) layer_trees_.resize(depth);
        for (std::size_t k = 0; k < depth; ++k) {
            std::vector<std::uint32_t>& reached = layers[k];
            if (k + 1 == depth)
                reached.erase(std::remove_if(reached.begin(), reached.end(),
                                             [&](std::uint32_t j) { return right_mate_[j] != unmatched; }),
                              reached.end());
            layer_trees_[k].build(right_, reached.data(), reached.size(), layer_slot_.data());
        }
        std::size_t paths = 0;
        for (std::uint32_t start : heavy_) {
            if (left_mate_[start] != unmatched || left_layer_[start] != 0) continue;
            if (augment_from(start, r, depth)) ++paths;
        }
        return paths;
    }

    // A depth-first search along the layers from the free point `start`;
    // every right point it reaches leaves its layer's tree, found or not.
    bool augment_from(std::uint32_t start, double r, std::size_t depth) {
        path_left_.clear();
        path_right_.clear();
        path_left_.push_back(start);
        while (!path_left_.empty()) {
            poller_.tick(16);
            const std::uint32_t u = path_left_.back();
            const std::size_t k = left_layer_[u];
            removable_point_tree& tree = layer_trees_[k];
            const long long found = tree.find_within(left_[u].birth, left_[u].death, r);
            if (found < 0) {
                left_layer_[u] = no_layer;
                path_left_.pop_back();
                if (!path_right_.empty()) path_right_.pop_back();
                continue;
            }
            const std::uint32_t j = static_cast<std::uint32_t>(found);
            tree.remove(layer_slot_[j]);
            path_right_.push_back(j);
            if (k + 1 == depth) {
                for (std::size_t s = 0; s < path_left_.size(); ++s) {
                    left_mate_[path_left_[s]] = path_right_[s];
                    right_mate_[path_right_[s]] = path_left_[s];
                }
                return true;
            }
            path_left_.push_back(right_mate_[j]);
        }
        return false;
    }

    const std::vector<diagram_point>& left_;
    const std::vector<diagram_point>& right_;
    cancellation_poller& poller_;
    std::vector<double> left_diagonal_;
    std::vector<std::uint32_t> left_mate_;
    std::vector<std::uint32_t> right_mate_;
    std::vector<std::uint32_t> heavy_;
    std::vector<std::uint32_t> left_layer_;
    std::vector<std::uint32_t> frontier_;
    std::vector<std::uint32_t> next_;
    std::vector<std::vector<std::uint32_t>> reached_;
    std::vector<removable_point_tree> layer_trees_;
    std::vector<std::uint32_t> all_slot_;
    std::vector<std::uint32_t> layer_slot_;
    removable_point_tree all_right_;
    std::vector<std::uint32_t> path_left_;
    std::vector<std::uint32_t> path_right_;
};

// The bottleneck distance of the finite points alone, both lists off the
// diagonal.
class bottleneck_search {
public:
    bottleneck_search(const std::vector<diagram_point>& a, const std::vector<diagram_point>& b)
        : a_(a), b_(b), ab_(a, b, poller_), ba_(b, a, poller_) {
        std::vector<std::uint32_t> ids_a(a.size());
        std::vector<std::uint32_t> ids_b(b.size());
        for (std::size_t i = 0; i < a.size(); ++i) ids_a[i] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 0; j < b.size(); ++j) ids_b[j] = static_cast<std::uint32_t>(j);
        tree_a_.build(a, ids_a.data(), ids_a.size(), nullptr);
        tree_b_.build(b, ids_b.data(), ids_b.size(), nullptr);
    }

    bool passes(double r) { return ab_.covers_heavy(r) && ba_.covers_heavy(r); }

    double distance() {
        std::vector<double> diagonal;
        diagonal.reserve(a_.size() + b_.size() + 1);
        diagonal.push_back(0.0);
        for (const diagram_point& p : a_) diagonal.push_back(linf_to_diagonal(p));
        for (const diagram_point& p : b_) diagonal.push_back(linf_to_diagonal(p));
        std::sort(diagonal.begin(), diagonal.end());
        diagonal.erase(std::unique(diagonal.begin(), diagonal.end()), diagonal.end());
        // The largest passes: every point goes to the diagonal.
        if (passes(0.0)) return 0.0;
        std::size_t lo = 0;
        std::size_t hi = diagonal.size() - 1;
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (passes(diagonal[mid]))
                hi = mid;
            else
                lo = mid;
        }
        double lower = diagonal[lo];  // fails
        double upper = diagonal[hi];  // passes
        const std::size_t cap = std::max<std::size_t>(std::size_t(1) << 16, 4 * (a_.size() + b_.size()));
        std::vector<double> candidates;
        for (;;) {
            if (list_candidates(lower, upper, cap, candidates)) break;
            const double mid = lower + (upper - lower) / 2;
            if (!(mid > lower && mid < upper)) return upper;
            if (passes(mid))
                upper = mid;
            else
                lower = mid;
        }
        // The least candidate that passes; the largest does, as the answer is
        // among them.
        std::size_t first = 0;
        std::size_t last = candidates.size() - 1;
        while (first < last) {
            const std::size_t mid = first + (last - first) / 2;
            if (passes(candidates[mid]))
                last = mid;
            else
                first = mid + 1;
        }
        return candidates[first];
    }

private:
    // The candidates in (lower, upper]: distances to the diagonal, and the
    // distances from the points farther than `lower` from the diagonal to
    // the points of the other diagram. False when there are more than `cap`.
    bool list_candidates(double lower, double upper, std::size_t cap, std::vector<double>& out) {
        out.clear();
        bool fits = true;
        auto add = [&](double d) {
            if (d > lower && d <= upper) {
                if (out.size() >= cap) {
                    fits = false;
                    return false;
                }
                out.push_back(d);
            }
            return true;
        };
        for (const diagram_point& p : a_) add(linf_to_diagonal(p));
        for (const diagram_point& p : b_) add(linf_to_diagonal(p));
        auto scan = [&](const std::vector<diagram_point>& from, const std::vector<diagram_point>& to,
                        const removable_point_tree& tree) {
            for (const diagram_point& p : from) {
                if (!fits) return;
                if (!(linf_to_diagonal(p) > lower)) continue;
                poller_.tick(64);
                tree.for_each_within(p.birth, p.death, upper,
                                     [&](std::uint32_t j) { return add(linf_distance(p, to[j])); });
            }
        };
        scan(a_, b_, tree_b_);
        scan(b_, a_, tree_a_);
        if (!fits) return false;
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return !out.empty();
    }

    const std::vector<diagram_point>& a_;
    const std::vector<diagram_point>& b_;
    cancellation_poller poller_;
    heavy_matcher ab_;
    heavy_matcher ba_;
    removable_point_tree tree_a_;
    removable_point_tree tree_b_;
};

}  // namespace diagram_detail

// The bottleneck distance between two diagrams: the least, over the
// matchings of their finite points that send the unmatched ones to the
// diagonal, of the largest L_inf distance of the matching, and the largest
// |b_i - b'_i| of the classes that never die matched by birth; +inf when
// the diagrams have different numbers of classes that never die.
inline double bottleneck_distance(const persistence_diagram& x, const persistence_diagram& y) {
    const double infinite_part = infinite_bottleneck(x, y);
    if (infinite_part == std::numeric_limits<double>::infinity()) return infinite_part;
    const std::vector<diagram_point> a = x.off_diagonal_points();
    const std::vector<diagram_point> b = y.off_diagonal_points();
    if (a.size() >= std::numeric_limits<std::uint32_t>::max() || b.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a diagram has too many points");
    double finite_part = 0;
    if (a.empty() || b.empty()) {
        for (const diagram_point& p : a) finite_part = std::max(finite_part, linf_to_diagonal(p));
        for (const diagram_point& p : b) finite_part = std::max(finite_part, linf_to_diagonal(p));
    } else {
        diagram_detail::bottleneck_search search(a, b);
        finite_part = search.distance();
    }
    return std::max(finite_part, infinite_part);
}

}  // namespace mosk

#endif
