// Kernels between persistence diagrams of finite points (the classes that
// never die are left out by the caller):
//
//  * The sliced Wasserstein kernel of Carriere, Cuturi and Oudot (2017),
//    exp(-SW(x, y) / (2 h^2)), with the sliced Wasserstein distance
//    SW(x, y) = 1/pi * integral over theta in [-pi/2, pi/2) of the
//    1-Wasserstein distance on the line between the projections onto
//    (cos theta, sin theta) of x with the diagonal projections of y's
//    points and of y with those of x's. With M directions it is the mean
//    over theta_k = -pi/2 + k pi / M, k = 0 .. M - 1 (a conditionally
//    negative definite function for any M, so the kernel is positive
//    semi-definite). Exactly, the half circle is cut at every angle where
//    two of the points' projections meet; between two consecutive ones
//    the sorted matching and the signs of its differences are fixed, and
//    the integral of <V, theta> over the arc is closed. That takes time
//    cubic in the number of points.
//  * The persistence scale-space kernel of Reininghaus, Huber, Bauer and
//    Kwitt (2015), in closed form:
//    1 / (8 pi s) * sum over p in x, q in y of
//    exp(-|p - q|^2 / (8 s)) - exp(-|p - q'|^2 / (8 s)),
//    q' = (death, birth) the mirror image of q across the diagonal.
#ifndef MOSK_STATISTICS_DIAGRAM_KERNELS_HPP
#define MOSK_STATISTICS_DIAGRAM_KERNELS_HPP

#include "diagram.hpp"
#include "diagram_matrix.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mosk {

namespace kernel_detail {

constexpr double pi = 3.141592653589793238462643383279502884;

struct plane_point {
    double x;
    double y;
};

// The points of x with the diagonal projections of y's, and the other way.
inline void augmented(const std::vector<diagram_point>& x, const std::vector<diagram_point>& y,
                      std::vector<plane_point>& out) {
    out.clear();
    out.reserve(x.size() + y.size());
    for (const diagram_point& p : x) out.push_back(plane_point{p.birth, p.death});
    for (const diagram_point& q : y) {
        const double m = (q.birth + q.death) / 2;
        out.push_back(plane_point{m, m});
    }
}

// The 1-Wasserstein distance on the line between the projections of a and
// b (of one size) onto (c, s); the buffers are reused.
inline double line_distance(const std::vector<plane_point>& a, const std::vector<plane_point>& b, double c, double s,
                            std::vector<double>& pa, std::vector<double>& pb) {
    pa.resize(a.size());
    pb.resize(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) pa[i] = a[i].x * c + a[i].y * s;
    for (std::size_t i = 0; i < b.size(); ++i) pb[i] = b[i].x * c + b[i].y * s;
    std::sort(pa.begin(), pa.end());
    std::sort(pb.begin(), pb.end());
    double sum = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) sum += std::fabs(pa[i] - pb[i]);
    return sum;
}

}  // namespace kernel_detail

// The sliced Wasserstein distance of finite diagrams (points() only) with
// `directions` directions.
inline double sliced_wasserstein_distance(const std::vector<diagram_point>& x, const std::vector<diagram_point>& y,
                                          std::size_t directions) {
    using namespace kernel_detail;
    if (directions == 0) throw std::invalid_argument("the number of directions must be at least 1");
    std::vector<plane_point> a;
    std::vector<plane_point> b;
    augmented(x, y, a);
    augmented(y, x, b);
    if (a.empty()) return 0;
    std::vector<double> pa;
    std::vector<double> pb;
    cancellation_poller poller;
    double sum = 0;
    for (std::size_t k = 0; k < directions; ++k) {
        const double theta = -pi / 2 + pi * static_cast<double>(k) / static_cast<double>(directions);
        sum += line_distance(a, b, std::cos(theta), std::sin(theta), pa, pb);
        poller.tick(a.size() * 8);
    }
    return sum / static_cast<double>(directions);
}

// The sliced Wasserstein distance, exactly (see the top of the file).
inline double sliced_wasserstein_distance_exact(const std::vector<diagram_point>& x,
                                                const std::vector<diagram_point>& y) {
    using namespace kernel_detail;
    std::vector<plane_point> a;
    std::vector<plane_point> b;
    augmented(x, y, a);
    augmented(y, x, b);
    if (a.empty()) return 0;
    std::vector<plane_point> all(a);
    all.insert(all.end(), b.begin(), b.end());
    // The angles in (-pi/2, pi/2) orthogonal to a difference of two points.
    std::vector<double> cuts;
    cuts.reserve(all.size() * (all.size() - 1) / 2 + 2);
    cancellation_poller poller;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const double dx = all[i].x - all[j].x;
            const double dy = all[i].y - all[j].y;
            if (dx == 0 && dy == 0) continue;
            // theta with dx cos(theta) + dy sin(theta) = 0.
            double theta = std::atan2(dx, -dy);
            if (theta >= pi / 2) theta -= pi;
            if (theta < -pi / 2) theta += pi;
            if (theta > -pi / 2 && theta < pi / 2) cuts.push_back(theta);
        }
        poller.tick(all.size());
    }
    cuts.push_back(-pi / 2);
    cuts.push_back(pi / 2);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::size_t> ia(a.size());
    std::vector<std::size_t> ib(b.size());
    std::vector<double> pa(a.size());
    std::vector<double> pb(b.size());
    double total = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double from = cuts[k];
        const double to = cuts[k + 1];
        const double mid = (from + to) / 2;
        const double c = std::cos(mid);
        const double s = std::sin(mid);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ia[i] = i;
            pa[i] = a[i].x * c + a[i].y * s;
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            ib[i] = i;
            pb[i] = b[i].x * c + b[i].y * s;
        }
        std::sort(ia.begin(), ia.end(), [&](std::size_t u, std::size_t v) { return pa[u] < pa[v]; });
        std::sort(ib.begin(), ib.end(), [&](std::size_t u, std::size_t v) { return pb[u] < pb[v]; });
        // W(theta) = <V, (cos theta, sin theta)> on the arc.
        double vx = 0;
        double vy = 0;
        for (std::size_t r = 0; r < ia.size(); ++r) {
            const plane_point& p = a[ia[r]];
            const plane_point& q = b[ib[r]];
            const double sign = pa[ia[r]] >= pb[ib[r]] ? 1.0 : -1.0;
            vx += sign * (p.x - q.x);
            vy += sign * (p.y - q.y);
        }
        total += vx * (std::sin(to) - std::sin(from)) - vy * (std::cos(to) - std::cos(from));
        poller.tick(a.size() * 16);
    }
    return std::max(total, 0.0) / pi;
}

// The persistence scale-space kernel of finite diagrams at scale s > 0.
inline double persistence_scale_space_kernel(const std::vector<diagram_point>& x, const std::vector<diagram_point>& y,
                                             double scale) {
    using namespace kernel_detail;
    cancellation_poller poller;
    double sum = 0;
    const double spread = 8 * scale;
    for (const diagram_point& p : x) {
        for (const diagram_point& q : y) {
            const double db = p.birth - q.birth;
            const double dd = p.death - q.death;
            const double mb = p.birth - q.death;
            const double md = p.death - q.birth;
            sum += std::exp(-(db * db + dd * dd) / spread) - std::exp(-(mb * mb + md * md) / spread);
        }
        poller.tick(y.size() * 4);
    }
    return sum / (pi * spread);
}

enum class diagram_kernel_kind { sliced_wasserstein, sliced_wasserstein_exact, persistence_scale_space };

struct diagram_kernel_options {
    diagram_kernel_kind kind = diagram_kernel_kind::sliced_wasserstein;
    std::size_t directions = 10;  // sliced Wasserstein, approximate
    double bandwidth = 1;         // sliced Wasserstein: h
    double scale = 1;             // scale space: s
};

inline double diagram_kernel(const std::vector<diagram_point>& x, const std::vector<diagram_point>& y,
                             const diagram_kernel_options& options) {
    switch (options.kind) {
        case diagram_kernel_kind::persistence_scale_space:
            return persistence_scale_space_kernel(x, y, options.scale);
        case diagram_kernel_kind::sliced_wasserstein_exact:
            return std::exp(-sliced_wasserstein_distance_exact(x, y) / (2 * options.bandwidth * options.bandwidth));
        case diagram_kernel_kind::sliced_wasserstein:
        default:
            return std::exp(-sliced_wasserstein_distance(x, y, options.directions) /
                            (2 * options.bandwidth * options.bandwidth));
    }
}

// The checks of the kernel's settings, made once before any thread starts.
inline void check_kernel_options(const diagram_kernel_options& options) {
    if (options.kind == diagram_kernel_kind::sliced_wasserstein && options.directions == 0)
        throw std::invalid_argument("the number of directions must be at least 1");
    if (!(options.bandwidth > 0) || std::isinf(options.bandwidth))
        throw std::invalid_argument("the bandwidth must be a positive finite number");
    if (!(options.scale > 0) || std::isinf(options.scale))
        throw std::invalid_argument("the scale must be a positive finite number");
}

// The kernel values of the pairs first .. first + count - 1 of the lower
// triangle, diagonal included, in dist order with the diagonal (see
// pair_numbering), on up to `threads` threads. Each diagram is its finite
// points off the diagonal. The values are charged to `account`.
inline std::vector<double> diagram_kernel_values(const std::vector<std::vector<diagram_point>>& diagrams,
                                                 const diagram_kernel_options& options, std::size_t first,
                                                 std::size_t count, unsigned threads, memory_account& account) {
    check_kernel_options(options);
    return charged_pair_values(
        pair_numbering(diagrams.size(), true), first, count, threads, account, "the kernel values of the diagrams",
        [&](std::size_t i, std::size_t j) { return diagram_kernel(diagrams[i], diagrams[j], options); });
}

// The entries first .. first + count - 1 (cross_numbering order) of the
// kernel matrix between the diagrams `rows` (new) and `columns`: entry
// (i, j) is diagram_kernel(columns[j], rows[i]), the column's diagram first,
// as the pair j <= i of one list is computed. On up to `threads` threads;
// the values are charged to `account`.
inline std::vector<double> diagram_cross_kernel_values(const std::vector<std::vector<diagram_point>>& rows,
                                                       const std::vector<std::vector<diagram_point>>& columns,
                                                       const diagram_kernel_options& options, std::size_t first,
                                                       std::size_t count, unsigned threads, memory_account& account) {
    check_kernel_options(options);
    return charged_pair_values(
        cross_numbering(rows.size(), columns.size()), first, count, threads, account,
        "the kernel values of the diagrams",
        [&](std::size_t j, std::size_t i) { return diagram_kernel(columns[j], rows[i], options); });
}

}  // namespace mosk

#endif
