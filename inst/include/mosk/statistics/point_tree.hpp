// Two-dimensional k-d trees over diagram points (x = birth, y = death): one
// whose points can be taken out and put back, for the neighbour searches of
// the bottleneck matchings, and one whose points carry prices, for the bids
// of the Wasserstein auction.
//
// Both lay the points out in one array: a subtree is a range [lo, hi) of
// it, its root the point in the middle, and every root keeps the bounding
// box of its range. A point is found from the root by its position alone,
// so neither tree needs pointers.
#ifndef MOSK_STATISTICS_POINT_TREE_HPP
#define MOSK_STATISTICS_POINT_TREE_HPP

#include "diagram.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace mosk {
namespace diagram_detail {

class kd_layout {
public:
    // Lays out the points pts[ids[k]]; slot_of[ids[k]] receives the
    // position of each (slot_of is indexed like pts and may be shared by
    // several trees over disjoint sets of points).
    void build(const std::vector<diagram_point>& pts, const std::uint32_t* ids, std::size_t count,
               std::uint32_t* slot_of) {
        id_.assign(ids, ids + count);
        x_.resize(count);
        y_.resize(count);
        box_.resize(count);
        std::vector<std::pair<diagram_point, std::uint32_t>> items(count);
        for (std::size_t k = 0; k < count; ++k) items[k] = {pts[ids[k]], ids[k]};
        arrange(items, 0, count);
        for (std::size_t k = 0; k < count; ++k) {
            x_[k] = items[k].first.birth;
            y_[k] = items[k].first.death;
            id_[k] = items[k].second;
            if (slot_of != nullptr) slot_of[id_[k]] = static_cast<std::uint32_t>(k);
        }
    }

    std::size_t size() const { return id_.size(); }
    std::uint32_t id(std::size_t slot) const { return id_[slot]; }
    double x(std::size_t slot) const { return x_[slot]; }
    double y(std::size_t slot) const { return y_[slot]; }

    struct box {
        double lo_x, hi_x, lo_y, hi_y;
    };
    const box& bounds(std::size_t root) const { return box_[root]; }

    static std::size_t middle(std::size_t lo, std::size_t hi) { return lo + (hi - lo) / 2; }

    // Whether no point of the box is within L_inf distance r of (qx, qy),
    // with the rounding of |px - qx| <= r itself: rounding is monotone, so
    // the test on the box's edge decides for every point beyond it.
    static bool beyond(const box& b, double qx, double qy, double r) {
        return (qx < b.lo_x && b.lo_x - qx > r) || (qx > b.hi_x && qx - b.hi_x > r) ||
               (qy < b.lo_y && b.lo_y - qy > r) || (qy > b.hi_y && qy - b.hi_y > r);
    }

    // The offsets from (qx, qy) to the box, 0 inside it.
    static void offsets(const box& b, double qx, double qy, double& dx, double& dy) {
        dx = qx < b.lo_x ? b.lo_x - qx : (qx > b.hi_x ? qx - b.hi_x : 0.0);
        dy = qy < b.lo_y ? b.lo_y - qy : (qy > b.hi_y ? qy - b.hi_y : 0.0);
    }

    bool within(std::size_t slot, double qx, double qy, double r) const {
        return std::fabs(x_[slot] - qx) <= r && std::fabs(y_[slot] - qy) <= r;
    }

private:
    // Splits each range at its median along the wider side of its box.
    void arrange(std::vector<std::pair<diagram_point, std::uint32_t>>& items, std::size_t lo, std::size_t hi) {
        while (lo < hi) {
            box b{items[lo].first.birth, items[lo].first.birth, items[lo].first.death, items[lo].first.death};
            for (std::size_t k = lo + 1; k < hi; ++k) {
                const diagram_point& p = items[k].first;
                b.lo_x = std::min(b.lo_x, p.birth);
                b.hi_x = std::max(b.hi_x, p.birth);
                b.lo_y = std::min(b.lo_y, p.death);
                b.hi_y = std::max(b.hi_y, p.death);
            }
            const std::size_t mid = middle(lo, hi);
            box_[mid] = b;
            if (hi - lo == 1) return;
            const bool by_birth = b.hi_x - b.lo_x >= b.hi_y - b.lo_y;
            std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(lo),
                             items.begin() + static_cast<std::ptrdiff_t>(mid),
                             items.begin() + static_cast<std::ptrdiff_t>(hi),
                             [by_birth](const std::pair<diagram_point, std::uint32_t>& u,
                                        const std::pair<diagram_point, std::uint32_t>& v) {
                                 return by_birth ? u.first.birth < v.first.birth : u.first.death < v.first.death;
                             });
            arrange(items, lo, mid);
            lo = mid + 1;
        }
    }

    std::vector<std::uint32_t> id_;
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<box> box_;
};

// Points that can be taken out of the tree and put back all at once; every
// root counts the points of its range still in.
class removable_point_tree {
public:
    void build(const std::vector<diagram_point>& pts, const std::uint32_t* ids, std::size_t count,
               std::uint32_t* slot_of) {
        layout_.build(pts, ids, count, slot_of);
        present_.assign(count, 1);
        count_.resize(count);
        restore_all();
    }

    std::size_t size() const { return layout_.size(); }

    void restore_all() {
        std::fill(present_.begin(), present_.end(), 1);
        recount(0, layout_.size());
    }

    // Some point still in the tree within L_inf distance r of (qx, qy):
    // its id, or -1.
    long long find_within(double qx, double qy, double r) const {
        std::pair<std::size_t, std::size_t> stack[128];
        std::size_t top = 0;
        if (layout_.size() > 0) stack[top++] = {0, layout_.size()};
        while (top > 0) {
            const std::size_t lo = stack[top - 1].first;
            const std::size_t hi = stack[top - 1].second;
            --top;
            const std::size_t mid = kd_layout::middle(lo, hi);
            if (count_[mid] == 0 || kd_layout::beyond(layout_.bounds(mid), qx, qy, r)) continue;
            if (present_[mid] && layout_.within(mid, qx, qy, r)) return layout_.id(mid);
            if (mid + 1 < hi) stack[top++] = {mid + 1, hi};
            if (lo < mid) stack[top++] = {lo, mid};
        }
        return -1;
    }

    // Takes out the point at `slot`.
    void remove(std::size_t slot) {
        std::size_t lo = 0;
        std::size_t hi = layout_.size();
        while (lo < hi) {
            const std::size_t mid = kd_layout::middle(lo, hi);
            --count_[mid];
            if (slot == mid) break;
            if (slot < mid)
                hi = mid;
            else
                lo = mid + 1;
        }
        present_[slot] = 0;
    }

    // Takes out every point within L_inf distance r of (qx, qy), calling
    // found(id) for each.
    template <typename Found>
    void take_within(double qx, double qy, double r, Found&& found) {
        take(0, layout_.size(), qx, qy, r, found);
    }

    // Calls visit(id) for every point within L_inf distance r of (qx, qy),
    // taking none out, until visit returns false.
    template <typename Visit>
    bool for_each_within(double qx, double qy, double r, Visit&& visit) const {
        return each(0, layout_.size(), qx, qy, r, visit);
    }

private:
    std::uint32_t recount(std::size_t lo, std::size_t hi) {
        if (lo >= hi) return 0;
        const std::size_t mid = kd_layout::middle(lo, hi);
        count_[mid] = static_cast<std::uint32_t>(hi - lo);
        recount(lo, mid);
        recount(mid + 1, hi);
        return count_[mid];
    }

    template <typename Found>
    std::uint32_t take(std::size_t lo, std::size_t hi, double qx, double qy, double r, Found& found) {
        if (lo >= hi) return 0;
        const std::size_t mid = kd_layout::middle(lo, hi);
        if (count_[mid] == 0 || kd_layout::beyond(layout_.bounds(mid), qx, qy, r)) return 0;
        std::uint32_t taken = 0;
        if (present_[mid] && layout_.within(mid, qx, qy, r)) {
            present_[mid] = 0;
            ++taken;
            found(layout_.id(mid));
        }
        taken += take(lo, mid, qx, qy, r, found);
        taken += take(mid + 1, hi, qx, qy, r, found);
        count_[mid] -= taken;
        return taken;
    }

    template <typename Visit>
    bool each(std::size_t lo, std::size_t hi, double qx, double qy, double r, Visit& visit) const {
        if (lo >= hi) return true;
        const std::size_t mid = kd_layout::middle(lo, hi);
        if (count_[mid] == 0 || kd_layout::beyond(layout_.bounds(mid), qx, qy, r)) return true;
        if (present_[mid] && layout_.within(mid, qx, qy, r) && !visit(layout_.id(mid))) return false;
        return each(lo, mid, qx, qy, r, visit) && each(mid + 1, hi, qx, qy, r, visit);
    }

    kd_layout layout_;
    std::vector<unsigned char> present_;
    std::vector<std::uint32_t> count_;
};

// Points with prices: every root keeps the least price of its range, and
// a search finds the two points of least cost + price from a query point,
// the cost being the ground metric's q-th power of the distance.
class priced_point_tree {
public:
    void build(const std::vector<diagram_point>& pts, std::uint32_t* slot_of) {
        std::vector<std::uint32_t> ids(pts.size());
        for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<std::uint32_t>(k);
        layout_.build(pts, ids.data(), ids.size(), slot_of);
        price_.assign(ids.size(), 0.0);
        least_.assign(ids.size(), 0.0);
        tilted_.resize(ids.size());
        refresh(0, ids.size());
    }

    void set_price(std::size_t slot, double value) {
        price_[slot] = value;
        std::size_t path[128];
        std::size_t depth = 0;
        std::size_t lo = 0;
        std::size_t hi = layout_.size();
        std::pair<std::size_t, std::size_t> ranges[128];
        while (lo < hi) {
            const std::size_t mid = kd_layout::middle(lo, hi);
            ranges[depth] = {lo, hi};
            path[depth++] = mid;
            if (slot == mid) break;
            if (slot < mid)
                hi = mid;
            else
                lo = mid + 1;
        }
        while (depth > 0) {
            --depth;
            const std::size_t mid = path[depth];
            combine(mid, ranges[depth].first, ranges[depth].second);
        }
    }

    struct best_two {
        double first = std::numeric_limits<double>::infinity();
        double second = std::numeric_limits<double>::infinity();
        long long first_id = -1;
    };

    // The two least values of metric.cost(q, point) + price, the id of the
    // point of the least.
    best_two search(const diagram_point& q, const ground_metric& metric) const {
        best_two best;
        if (layout_.size() > 0) visit(0, layout_.size(), q, metric, best);
        return best;
    }

    // The least value of cost + price alone, and the id of its point (-1
    // when every price is +inf).
    best_two least(const diagram_point& q, const ground_metric& metric) const {
        best_two best;
        if (layout_.size() > 0) visit_least(0, layout_.size(), q, metric, best);
        return best;
    }

    double least_total(const diagram_point& q, const ground_metric& metric) const { return least(q, metric).first; }

private:
    void offer(best_two& best, double value, long long id) const {
        if (value < best.first) {
            best.second = best.first;
            best.first = value;
            best.first_id = id;
        } else if (value < best.second) {
            best.second = value;
        }
    }

    // The least price + x, price - x, price + y and price - y of a range.
    struct tilted {
        double plus_x, minus_x, plus_y, minus_y;
    };

    // The least price and tilted prices of the range [lo, hi) rooted at
    // mid, from its own point's and its two halves'.
    void combine(std::size_t mid, std::size_t lo, std::size_t hi) {
        const double price = price_[mid];
        double least = price;
        tilted t{price + layout_.x(mid), price - layout_.x(mid), price + layout_.y(mid), price - layout_.y(mid)};
        auto merge = [&](std::size_t child) {
            least = std::min(least, least_[child]);
            const tilted& c = tilted_[child];
            t.plus_x = std::min(t.plus_x, c.plus_x);
            t.minus_x = std::min(t.minus_x, c.minus_x);
            t.plus_y = std::min(t.plus_y, c.plus_y);
            t.minus_y = std::min(t.minus_y, c.minus_y);
        };
        if (lo < mid) merge(kd_layout::middle(lo, mid));
        if (mid + 1 < hi) merge(kd_layout::middle(mid + 1, hi));
        least_[mid] = least;
        tilted_[mid] = t;
    }

    void refresh(std::size_t lo, std::size_t hi) {
        if (lo >= hi) return;
        const std::size_t mid = kd_layout::middle(lo, hi);
        refresh(lo, mid);
        refresh(mid + 1, hi);
        combine(mid, lo, hi);
    }

    // A lower bound of cost + price over the range rooted at mid: the
    // cost of the nearest point of its box plus its least price; for
    // order 1 also the tilted prices, since every L_p distance is at
    // least |dx| and |dy| (capped as the costs are; near an optimum the prices of order 1 are
    // close to such tilts, which the box bound alone does not see).
    double bound(std::size_t mid, const diagram_point& q, const ground_metric& metric) const {
        double dx;
        double dy;
        kd_layout::offsets(layout_.bounds(mid), q.birth, q.death, dx, dy);
        double b = metric.power(metric.norm(dx, dy)) + least_[mid];
        if (metric.q() == 1) {
            const tilted& t = tilted_[mid];
            const double tilt = std::max({t.plus_x - q.birth, q.birth + t.minus_x, t.plus_y - q.death, q.death + t.minus_y});
            b = std::max(b, std::min(tilt, metric.cap() + least_[mid]));
        }
        return b;
    }

    void visit(std::size_t lo, std::size_t hi, const diagram_point& q, const ground_metric& metric,
               best_two& best) const {
        const std::size_t mid = kd_layout::middle(lo, hi);
        const diagram_point p{layout_.x(mid), layout_.y(mid)};
        offer(best, metric.cost(q, p) + price_[mid], layout_.id(mid));
        const bool has_left = lo < mid;
        const bool has_right = mid + 1 < hi;
        double left_bound = std::numeric_limits<double>::infinity();
        double right_bound = std::numeric_limits<double>::infinity();
        if (has_left) left_bound = bound(kd_layout::middle(lo, mid), q, metric);
        if (has_right) right_bound = bound(kd_layout::middle(mid + 1, hi), q, metric);
        if (left_bound <= right_bound) {
            if (has_left && left_bound < best.second) visit(lo, mid, q, metric, best);
            if (has_right && right_bound < best.second) visit(mid + 1, hi, q, metric, best);
        } else {
            if (has_right && right_bound < best.second) visit(mid + 1, hi, q, metric, best);
            if (has_left && left_bound < best.second) visit(lo, mid, q, metric, best);
        }
    }

    void visit_least(std::size_t lo, std::size_t hi, const diagram_point& q, const ground_metric& metric,
                     best_two& best) const {
        const std::size_t mid = kd_layout::middle(lo, hi);
        const double own = price_[mid];
        if (own < best.first) {
            const diagram_point p{layout_.x(mid), layout_.y(mid)};
            const double value = metric.cost(q, p) + own;
            if (value < best.first) {
                best.first = value;
                best.first_id = layout_.id(mid);
            }
        }
        const bool has_left = lo < mid;
        const bool has_right = mid + 1 < hi;
        double left_bound = std::numeric_limits<double>::infinity();
        double right_bound = std::numeric_limits<double>::infinity();
        if (has_left) left_bound = bound(kd_layout::middle(lo, mid), q, metric);
        if (has_right) right_bound = bound(kd_layout::middle(mid + 1, hi), q, metric);
        if (left_bound <= right_bound) {
            if (has_left && left_bound < best.first) visit_least(lo, mid, q, metric, best);
            if (has_right && right_bound < best.first) visit_least(mid + 1, hi, q, metric, best);
        } else {
            if (has_right && right_bound < best.first) visit_least(mid + 1, hi, q, metric, best);
            if (has_left && left_bound < best.first) visit_least(lo, mid, q, metric, best);
        }
    }

    kd_layout layout_;
    std::vector<double> price_;
    std::vector<double> least_;
    std::vector<tilted> tilted_;
};

}  // namespace diagram_detail
}  // namespace mosk

#endif
