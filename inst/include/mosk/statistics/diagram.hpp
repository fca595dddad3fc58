// A persistence diagram of one dimension: its finite points (birth, death)
// and the births of its classes that never die; the L_p ground metrics
// between points and to the diagonal; the matching of the classes that
// never die, by birth.
#ifndef MOSK_STATISTICS_DIAGRAM_HPP
#define MOSK_STATISTICS_DIAGRAM_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mosk {

struct diagram_point {
    double birth;
    double death;
};

class persistence_diagram {
public:
    persistence_diagram() = default;

    // One interval; a death of +inf makes a class that never dies. Points
    // below the diagonal (death < birth) are allowed and measured the same
    // way, by |death - birth|. Throws std::invalid_argument on a NaN, an
    // infinite birth or a death of -inf.
    void add(double birth, double death) {
        if (std::isnan(birth) || std::isnan(death)) throw std::invalid_argument("a diagram point is NaN");
        if (std::isinf(birth)) throw std::invalid_argument("a diagram point has an infinite birth");
        if (death == -std::numeric_limits<double>::infinity())
            throw std::invalid_argument("a diagram point has a death of -inf");
        if (death == std::numeric_limits<double>::infinity())
            infinite_births_.push_back(birth);
        else
            points_.push_back(diagram_point{birth, death});
    }

    void reserve(std::size_t finite_count) { points_.reserve(finite_count); }

    // The largest |coordinate| of the finite points and the births of the
    // classes that never die (0 for an empty diagram).
    double largest_magnitude() const {
        double largest = 0;
        for (const diagram_point& p : points_) largest = std::max({largest, std::fabs(p.birth), std::fabs(p.death)});
        for (double b : infinite_births_) largest = std::max(largest, std::fabs(b));
        return largest;
    }

    // Every coordinate divided by `factor` (> 0, finite).
    persistence_diagram scaled(double factor) const {
        persistence_diagram out;
        out.points_.reserve(points_.size());
        for (const diagram_point& p : points_) out.points_.push_back(diagram_point{p.birth / factor, p.death / factor});
        out.infinite_births_.reserve(infinite_births_.size());
        for (double b : infinite_births_) out.infinite_births_.push_back(b / factor);
        return out;
    }

    const std::vector<diagram_point>& points() const { return points_; }
    const std::vector<double>& infinite_births() const { return infinite_births_; }

    // The finite points not on the diagonal: the ones that cost anything.
    // A point on the diagonal is never farther from a point than the
    // diagonal is, so dropping it changes no distance.
    std::vector<diagram_point> off_diagonal_points() const {
        std::vector<diagram_point> out;
        out.reserve(points_.size());
        for (const diagram_point& p : points_)
            if (p.birth != p.death) out.push_back(p);
        return out;
    }

private:
    std::vector<diagram_point> points_;
    std::vector<double> infinite_births_;
};

// The L_p distance of the plane, 1 <= p <= inf, between diagram points and
// from a point to the diagonal (the distance to its nearest diagonal point,
// its orthogonal projection: 2^(1/p) |death - birth| / 2), and its q-th
// power, the cost of the Wasserstein distance of order q.
class ground_metric {
public:
    explicit ground_metric(double p = std::numeric_limits<double>::infinity(), double q = 1.0) : p_(p), q_(q) {
        if (!(p >= 1)) throw std::invalid_argument("the ground metric's p must be at least 1");
        if (!(q >= 1) || std::isinf(q)) throw std::invalid_argument("the order must be a finite number, at least 1");
        if (std::isinf(p))
            kind_ = kind::maximum;
        else if (p == 1)
            kind_ = kind::manhattan;
        else if (p == 2)
            kind_ = kind::euclidean;
        else
            kind_ = kind::general;
        diagonal_factor_ = kind_ == kind::maximum ? 0.5 : std::pow(2.0, 1.0 / p - 1.0);
    }

    double p() const { return p_; }
    double q() const { return q_; }

    // The norm of (dx, dy), both non-negative. Every operation is monotone
    // in dx and dy, rounding included, so a bound computed from smaller
    // offsets is never above a distance computed from larger ones.
    double norm(double dx, double dy) const {
        switch (kind_) {
            case kind::maximum:
                return dx > dy ? dx : dy;
            case kind::manhattan:
                return dx + dy;
            case kind::euclidean:
                return std::sqrt(dx * dx + dy * dy);
            case kind::general:
            default: {
                // max * (1 + (min / max)^p)^(1/p): no power of a large or
                // small offset, which would overflow or underflow for a
                // large p.
                const double larger = dx > dy ? dx : dy;
                const double smaller = dx > dy ? dy : dx;
                if (!(larger > 0) || std::isinf(larger)) return larger;
                return larger * std::pow(1.0 + std::pow(smaller / larger, p_), 1.0 / p_);
            }
        }
    }

    double distance(const diagram_point& a, const diagram_point& b) const {
        return norm(std::fabs(a.birth - b.birth), std::fabs(a.death - b.death));
    }

    double to_diagonal(const diagram_point& a) const { return std::fabs(a.death - a.birth) * diagonal_factor_; }

    // d^q, never above the cap (+inf unless set): a cap far above every
    // cost of an optimal matching keeps sums and dual potentials finite.
    double power(double d) const {
        double c;
        if (q_ == 1)
            c = d;
        else if (q_ == 2)
            c = d * d;
        else
            c = std::pow(d, q_);
        return c < cap_ ? c : cap_;
    }

    void set_cap(double cap) { cap_ = cap; }
    double cap() const { return cap_; }

    double cost(const diagram_point& a, const diagram_point& b) const { return power(distance(a, b)); }
    double diagonal_cost(const diagram_point& a) const { return power(to_diagonal(a)); }

private:
    enum class kind { maximum, manhattan, euclidean, general };
    double p_;
    double q_;
    kind kind_ = kind::maximum;
    double diagonal_factor_ = 0.5;
    double cap_ = std::numeric_limits<double>::infinity();
};

// The L_inf distance between two points, and to the diagonal, as the
// bottleneck distance measures them.
inline double linf_distance(const diagram_point& a, const diagram_point& b) {
    const double dx = std::fabs(a.birth - b.birth);
    const double dy = std::fabs(a.death - b.death);
    return dx > dy ? dx : dy;
}

inline double linf_to_diagonal(const diagram_point& a) { return std::fabs(a.death - a.birth) * 0.5; }

namespace diagram_detail {

inline std::vector<double> sorted_births(const persistence_diagram& d) {
    std::vector<double> births = d.infinite_births();
    std::sort(births.begin(), births.end());
    return births;
}

}  // namespace diagram_detail

// The classes that never die, matched among themselves: the i-th smallest
// birth of one diagram with the i-th smallest of the other, which is an
// optimal matching of points on a line for every convex cost. Returns the
// largest |b_i - b'_i| (0 when there are none), or +inf when the diagrams
// have different numbers of such classes.
inline double infinite_bottleneck(const persistence_diagram& x, const persistence_diagram& y) {
    if (x.infinite_births().size() != y.infinite_births().size()) return std::numeric_limits<double>::infinity();
    const std::vector<double> a = diagram_detail::sorted_births(x);
    const std::vector<double> b = diagram_detail::sorted_births(y);
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The same matching, with the sum of |b_i - b'_i|^q.
inline double infinite_wasserstein_cost(const persistence_diagram& x, const persistence_diagram& y,
                                        const ground_metric& metric) {
    if (x.infinite_births().size() != y.infinite_births().size()) return std::numeric_limits<double>::infinity();
    const std::vector<double> a = diagram_detail::sorted_births(x);
    const std::vector<double> b = diagram_detail::sorted_births(y);
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += metric.power(std::fabs(a[i] - b[i]));
    return sum;
}

}  // namespace mosk

#endif
