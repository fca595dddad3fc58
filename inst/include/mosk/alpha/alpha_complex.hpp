// The alpha complex of points in the plane and in space: the Delaunay
// triangulation from CGAL (exact predicates, inexact constructions), and the
// alpha value of every Delaunay simplex, as a radius.
//
// The value of a simplex is the radius of the smallest ball through its
// vertices with no point inside it: the radius of its smallest circumsphere
// when that sphere has no point strictly inside (the simplex is Gabriel),
// else the least value of the simplices it is a facet of. A top simplex of
// the triangulation has an empty circumsphere, so it takes its circumradius.
// A Delaunay simplex is Gabriel when no opposite vertex of a simplex it is a
// facet of lies strictly inside its smallest circumsphere; that test is
// CGAL's exact Side_of_bounded_circle_2 / Side_of_bounded_sphere_3, so ties
// (co-circular, co-spherical, collinear points) are decided exactly: a point
// on the sphere is not inside. The squared radii are computed in interval
// arithmetic and, where the interval is too wide, again in exact
// rationals, and kept to 42 significant bits (cut_significand): each is a
// function of the true value alone, within 2^-41 of it, so equal radii are
// equal numbers. They are computed at a scale where they are normal
// doubles, so that the radii of points at any scale a double holds come out
// right (circumradius).
//
// This is the folder of the library that needs CGAL (and GMP and MPFR, which
// CGAL's exact numbers use); only the alpha pipeline (alpha_pipeline.hpp)
// includes it. May include: detail/, runtime/, complex/ and CGAL.
#ifndef MOSK_ALPHA_ALPHA_COMPLEX_HPP
#define MOSK_ALPHA_ALPHA_COMPLEX_HPP

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Exact_rational.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/Mpzf.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Spatial_sort_traits_adapter_3.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include "../complex/graded_complex.hpp"
#include "../complex/point_cloud.hpp"
#include "../detail/sort_keys.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"

namespace mosk {
namespace alpha {

// The points (complex/point_cloud.hpp).
using mosk::point_cloud;

// The ambient dimensions the triangulations take.
constexpr unsigned smallest_dimension = 2;
constexpr unsigned largest_dimension = 3;

// The alpha complex of a cloud, as the graded engine takes it (levels[k]:
// the simplices of dimension k in lexicographic order, with their values,
// radii, and facets). Vertices are the distinct points, numbered in the
// order of their first rows; `rows[v]` is that row, and `vertex_of_row[i]`
// the vertex of row i (a repeated point is the vertex of its first row).
// Levels go up to the largest dimension kept; the triangulation has
// dimension `triangulation_dimension` (-1 without points, less than the
// ambient dimension for points on a line or in a plane).
struct alpha_complex : graded_complex {
    unsigned ambient_dimension = 0;
    int triangulation_dimension = -1;
    std::vector<std::uint32_t> vertex_of_row;
};

class alpha_input_error : public std::invalid_argument {
public:
    explicit alpha_input_error(const std::string& why) : std::invalid_argument(why) {}
};

namespace detail {

using kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// The squared radius of the smallest circumsphere of k + 1 affinely
// independent points (1 <= k <= 3, k <= d <= 3) of R^d as a quotient
// numerator / denominator of ring expressions in the number type NT, with
// a, b, c the edge vectors from the first point, each multiplied by 2^scale
// (so the quotient is 4^scale times the squared radius): |a|^2 / 4 for an
// edge; |a|^2 |b|^2 |a - b|^2 / (4 |a x b|^2) for a triangle; and for a
// tetrahedron |n|^2 / (4 det^2), n = |a|^2 (b x c) + |b|^2 (c x a) +
// |c|^2 (a x b), det = a . (b x c).
template <typename NT>
void circumradius_quotient(const double* const* p, unsigned k, unsigned d, int scale, NT& numerator,
                           NT& denominator) {
    NT e[3][3];
    for (unsigned i = 0; i < k; ++i)
        for (unsigned j = 0; j < 3; ++j) e[i][j] = j < d ? NT(p[i + 1][j]) - NT(p[0][j]) : NT(0);
    if (scale != 0) {
        // 2^scale as two factors that are normal doubles (|scale| <= 1100).
        const NT low(std::ldexp(1.0, scale / 2));
        const NT high(std::ldexp(1.0, scale - scale / 2));
        for (unsigned i = 0; i < k; ++i)
            for (unsigned j = 0; j < d; ++j) e[i][j] = e[i][j] * low * high;
    }
    auto dot = [](const NT* x, const NT* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    auto cross = [](const NT* x, const NT* y, NT* out) {
        out[0] = x[1] * y[2] - x[2] * y[1];
        out[1] = x[2] * y[0] - x[0] * y[2];
        out[2] = x[0] * y[1] - x[1] * y[0];
    };
    if (k == 1) {
        numerator = dot(e[0], e[0]);
        denominator = NT(4);
    } else if (k == 2) {
        NT ab[3];
        NT diff[3];
        cross(e[0], e[1], ab);
        for (unsigned j = 0; j < 3; ++j) diff[j] = e[0][j] - e[1][j];
        numerator = dot(e[0], e[0]) * dot(e[1], e[1]) * dot(diff, diff);
        denominator = NT(4) * dot(ab, ab);
    } else {
        NT bc[3];
        NT ca[3];
        NT ab[3];
        cross(e[1], e[2], bc);
        cross(e[2], e[0], ca);
        cross(e[0], e[1], ab);
        const NT la = dot(e[0], e[0]);
        const NT lb = dot(e[1], e[1]);
        const NT lc = dot(e[2], e[2]);
        NT n[3];
        for (unsigned j = 0; j < 3; ++j) n[j] = la * bc[j] + lb * ca[j] + lc * ab[j];
        const NT det = dot(e[0], bc);
        numerator = dot(n, n);
        denominator = NT(4) * det * det;
    }
}

// A non-negative double with its significand cut to its first
// kept_significant_bits bits (towards zero). Cutting is monotone, so it maps
// every number between two doubles that cut alike to the same value; on
// normal doubles it commutes with multiplying by a power of two.
constexpr unsigned kept_significant_bits = 42;
inline double cut_significand(double x) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= ~((std::uint64_t(1) << (53 - kept_significant_bits)) - 1);
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// The power of two 2^s by which the edge vectors of k + 1 points are
// multiplied before their squared circumradius is computed: 1 while the
// largest coordinate difference is within 2^-64 and 2^64 (where the
// products of the quotient stay far inside the doubles), else the one that
// brings it to [1/2, 1). A difference beyond the largest double (of
// coordinates of opposite signs) counts as 2^1025.
inline int difference_scale(const double* const* p, unsigned k, unsigned d) noexcept {
    double largest = 0;
    for (unsigned i = 1; i <= k; ++i)
        for (unsigned j = 0; j < d; ++j) largest = std::max(largest, std::fabs(p[i][j] - p[0][j]));
    int exponent = 1025;
    if (largest == 0) return 0;
    if (std::isfinite(largest)) std::frexp(largest, &exponent);
    return exponent >= -64 && exponent <= 64 ? 0 : -exponent;
}

// The radius of the smallest circumsphere of k + 1 points as a function of
// its squared value s alone: s with its significand cut to
// kept_significant_bits (a relative error below 2^-41), then its square
// root, so that equal radii (the ties of grids and symmetric clouds) are
// equal numbers whatever points and order they come from.
//
// Any scale a double holds is taken. The squared radius is computed for the
// edge vectors times 2^s (difference_scale), then brought by a power of
// four to the normal doubles where needed, cut there and its root taken,
// and the root multiplied back by the power of two: exact operations on
// normal doubles, which cut and root commute with, so the radius is the
// same as the one computed without scaling wherever that one's square is a
// normal double. Only the last step rounds: a radius below the smallest
// double is that double (2^-1074; distinct points are never at 0), one
// beyond the largest is +Inf.
//
// The quotient is found in interval arithmetic when the interval cuts to
// one value, else from the exact numerator and denominator (multiprecision
// floats), else in exact rationals.
inline double circumradius(const double* const* p, unsigned k, unsigned d) {
    if (k == 0) return 0;
    const int scale = difference_scale(p, k, d);
    // The cut squared radius of the scaled points divided by 4^shift, a
    // normal double.
    double cut = 0;
    int shift = 0;
    bool found = false;
    {
        double lo = 0;
        double hi = -1;
        {
            CGAL::Protect_FPU_rounding<true> rounding_up;
            using interval = CGAL::Interval_nt<false>;
            interval numerator;
            interval denominator;
            circumradius_quotient<interval>(p, k, d, scale, numerator, denominator);
            if (denominator.inf() > 0 && numerator.sup() < HUGE_VAL) {
                const interval r = numerator / denominator;
                lo = r.inf();
                hi = r.sup();
            }
        }
        if (lo >= DBL_MIN && hi < HUGE_VAL && cut_significand(lo) == cut_significand(hi)) {
            cut = cut_significand(lo);
            found = true;
        }
    }
#ifdef CGAL_HAS_MPZF
    // The numerator and denominator exactly, in CGAL's multiprecision
    // floats (ring operations only, no normalisation), and their quotient
    // in intervals: decides all but a few simplices that are nearly flat.
    if (!found) {
        CGAL::Mpzf numerator;
        CGAL::Mpzf denominator;
        circumradius_quotient<CGAL::Mpzf>(p, k, d, scale, numerator, denominator);
        const std::pair<double, double> n = CGAL::to_interval(numerator);
        const std::pair<double, double> m = CGAL::to_interval(denominator);
        double lo = 0;
        double hi = -1;
        {
            CGAL::Protect_FPU_rounding<true> rounding_up;
            using interval = CGAL::Interval_nt<false>;
            if (m.first > 0 && n.second < HUGE_VAL) {
                const interval r = interval(n.first, n.second) / interval(m.first, m.second);
                lo = r.inf();
                hi = r.sup();
            }
        }
        if (lo >= DBL_MIN && hi < HUGE_VAL && cut_significand(lo) == cut_significand(hi)) {
            cut = cut_significand(lo);
            found = true;
        }
    }
#endif
    if (!found) {
        CGAL::Exact_rational numerator;
        CGAL::Exact_rational denominator;
        circumradius_quotient<CGAL::Exact_rational>(p, k, d, scale, numerator, denominator);
        CGAL::Exact_rational r = numerator / denominator;
        // Brought to [2^-1000, 2^1000] by powers of 4^500 (r > 0: the
        // points are affinely independent).
        const double down = std::ldexp(1.0, -1000);
        const double up = std::ldexp(1.0, 1000);
        std::pair<double, double> bounds = CGAL::to_interval(r);
        while (!(bounds.second <= up)) {
            r = r * CGAL::Exact_rational(down);
            shift += 500;
            bounds = CGAL::to_interval(r);
        }
        while (!(bounds.first >= down)) {
            r = r * CGAL::Exact_rational(up);
            shift -= 500;
            bounds = CGAL::to_interval(r);
        }
        cut = cut_significand(bounds.first);
        // The upper bound is where the cut value changes when the two cut
        // apart: r cuts to it only if it is r itself.
        if (cut != cut_significand(bounds.second) && r >= CGAL::Exact_rational(bounds.second)) cut = bounds.second;
    }
    // The radius: sqrt(cut) * 2^(shift - scale).
    const double radius = std::ldexp(std::sqrt(cut), shift - scale);
    return radius > 0 ? radius : std::numeric_limits<double>::denorm_min();
}

// Gives back a charge when it goes out of scope.
struct charge_guard {
    memory_account& account;
    std::uint64_t bytes;
    ~charge_guard() { account.release(bytes); }
};

// The same for a charge that grows.
struct growing_charge_guard {
    memory_account& account;
    const std::uint64_t& bytes;
    ~growing_charge_guard() { account.release(bytes); }
};

// One facet of a simplex of the level above: its vertices (ascending), the
// vertex opposite it, and where its position goes in that simplex's facets
// (the simplex is slot / (k + 1)).
struct incidence {
    std::uint32_t slot;
    std::array<std::uint32_t, 3> facet;
    std::uint32_t opposite;
};

// The points as CGAL's, their rows, the geometry of each ambient dimension.
template <unsigned D>
struct geometry;

template <>
struct geometry<2> {
    using point = kernel::Point_2;
    using vertex_base = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, kernel>;
    using data_structure = CGAL::Triangulation_data_structure_2<vertex_base>;
    using triangulation = CGAL::Delaunay_triangulation_2<kernel, data_structure>;
    using sort_traits = CGAL::Spatial_sort_traits_adapter_2<kernel, CGAL::Pointer_property_map<point>::type>;

    static point make(const double* c) { return point(c[0], c[1]); }

    // Inserts p, located from the vertex inserted before (null: none).
    static triangulation::Vertex_handle insert(triangulation& dt, const point& p, triangulation::Vertex_handle last) {
        return last == triangulation::Vertex_handle() ? dt.insert(p) : dt.insert(p, last->face());
    }

    // Bytes of a vertex and of a triangle, and triangles per point.
    static constexpr std::size_t vertex_bytes = sizeof(data_structure::Vertex);
    static constexpr std::size_t cell_bytes = sizeof(data_structure::Face);
    static constexpr double cells_per_point = 2.1;

    // Whether t lies strictly inside the smallest circumsphere of the
    // facet's points.
    static bool inside(const std::vector<point>& pts, const std::uint32_t* facet, unsigned size, std::uint32_t t) {
        if (size != 2) return false;
        return kernel().side_of_bounded_circle_2_object()(pts[facet[0]], pts[facet[1]], pts[t]) ==
               CGAL::ON_BOUNDED_SIDE;
    }

    // The top simplices of the triangulation, vertices ascending, k + 1 each.
    template <typename Poll>
    static void top_simplices(const triangulation& dt, std::vector<std::uint32_t>& out, Poll& poll) {
        const int t = dt.dimension();
        if (t == 2) {
            for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
                poll();
                for (int i = 0; i < 3; ++i) out.push_back(f->vertex(i)->info());
            }
        } else if (t == 1) {
            for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e) {
                poll();
                out.push_back(e->first->vertex(triangulation::cw(e->second))->info());
                out.push_back(e->first->vertex(triangulation::ccw(e->second))->info());
            }
        }
    }
};

template <>
struct geometry<3> {
    using point = kernel::Point_3;
    using vertex_base = CGAL::Triangulation_vertex_base_with_info_3<std::uint32_t, kernel>;
    using data_structure = CGAL::Triangulation_data_structure_3<vertex_base, CGAL::Delaunay_triangulation_cell_base_3<kernel>>;
    using triangulation = CGAL::Delaunay_triangulation_3<kernel, data_structure>;
    using sort_traits = CGAL::Spatial_sort_traits_adapter_3<kernel, CGAL::Pointer_property_map<point>::type>;

    static point make(const double* c) { return point(c[0], c[1], c[2]); }

    static triangulation::Vertex_handle insert(triangulation& dt, const point& p, triangulation::Vertex_handle last) {
        return last == triangulation::Vertex_handle() ? dt.insert(p) : dt.insert(p, last);
    }

    // Bytes of a vertex and of a tetrahedron, and tetrahedra per point.
    static constexpr std::size_t vertex_bytes = sizeof(data_structure::Vertex);
    static constexpr std::size_t cell_bytes = sizeof(data_structure::Cell);
    static constexpr double cells_per_point = 6.8;

    static bool inside(const std::vector<point>& pts, const std::uint32_t* facet, unsigned size, std::uint32_t t) {
        const auto side = kernel().side_of_bounded_sphere_3_object();
        if (size == 3) return side(pts[facet[0]], pts[facet[1]], pts[facet[2]], pts[t]) == CGAL::ON_BOUNDED_SIDE;
        if (size == 2) return side(pts[facet[0]], pts[facet[1]], pts[t]) == CGAL::ON_BOUNDED_SIDE;
        return false;
    }

    template <typename Poll>
    static void top_simplices(const triangulation& dt, std::vector<std::uint32_t>& out, Poll& poll) {
        const int t = dt.dimension();
        if (t == 3) {
            for (auto c = dt.finite_cells_begin(); c != dt.finite_cells_end(); ++c) {
                poll();
                for (int i = 0; i < 4; ++i) out.push_back(c->vertex(i)->info());
            }
        } else if (t == 2) {
            for (auto f = dt.finite_facets_begin(); f != dt.finite_facets_end(); ++f) {
                poll();
                for (int j = 1; j < 4; ++j) out.push_back(f->first->vertex((f->second + j) & 3)->info());
            }
        } else if (t == 1) {
            for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e) {
                poll();
                out.push_back(e->first->vertex(e->second)->info());
                out.push_back(e->first->vertex(e->third)->info());
            }
        }
    }
};

// Bytes of a triangulation of n points in dimension D (CGAL's vertices and
// cells, with the containers' overhead), for the account.
template <unsigned D>
std::uint64_t triangulation_bytes(std::size_t n) {
    using G = geometry<D>;
    return static_cast<std::uint64_t>(static_cast<double>(n) *
                                      (G::vertex_bytes + 16 + G::cells_per_point * (G::cell_bytes + 16)));
}

// The distinct points of the cloud, numbered in the order of their first
// rows, into `complex.rows` and `complex.vertex_of_row`; NaN and infinite
// coordinates are refused.
inline void number_distinct_points(const point_cloud& cloud, alpha_complex& complex, cancellation_poller& poller) {
    const std::size_t n = cloud.point_count;
    const unsigned d = cloud.dimension;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 0xfff) == 0) poller.tick(4096);
        for (unsigned j = 0; j < d; ++j)
            if (!std::isfinite(cloud.coordinate(i, j)))
                throw alpha_input_error("point " + std::to_string(i + 1) + " has a coordinate that is not a finite number");
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (unsigned j = 0; j < d; ++j) {
            const double x = cloud.coordinate(a, j);
            const double y = cloud.coordinate(b, j);
            if (x != y) return x < y;
        }
        return a < b;
    });
    // first[i]: the first row of row i's point.
    std::vector<std::uint32_t> first(n);
    for (std::size_t k = 0; k < n; ++k) {
        bool same = k > 0;
        for (unsigned j = 0; same && j < d; ++j) same = cloud.coordinate(order[k], j) == cloud.coordinate(order[k - 1], j);
        first[order[k]] = same ? first[order[k - 1]] : order[k];
    }
    complex.vertex_of_row.assign(n, 0);
    complex.rows.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] == i) {
            complex.vertex_of_row[i] = static_cast<std::uint32_t>(complex.rows.size());
            complex.rows.push_back(static_cast<std::uint32_t>(i));
        } else {
            complex.vertex_of_row[i] = complex.vertex_of_row[first[i]];
        }
    }
}

// The simplices of dimension k - 1 (k >= 2) from those of dimension k: each
// facet once, at its circumradius when it is Gabriel (no opposite vertex
// strictly inside its smallest circumsphere), else at the least value of the
// simplices it is a facet of. Values are radii.
template <unsigned D>
void facet_level(graded_level& above, unsigned k, const std::vector<std::uint32_t>& rows,
                 const std::vector<typename geometry<D>::point>& pts, const point_cloud& cloud, graded_level& below,
                 memory_account& account, cancellation_poller& poller) {
    const std::size_t m = above.size();
    const unsigned size = k;  // vertices of a facet
    if (static_cast<std::uint64_t>(m) * (k + 1) >= UINT32_MAX)
        throw std::length_error("the alpha complex has too many simplices to list their facets");
    // The incidences, and the buffer of their sort.
    const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(m) * (k + 1) * sizeof(incidence);
    account.charge(bytes, "the facets of the alpha complex");
    const charge_guard guard{account, bytes};
    std::vector<incidence> items;
    items.reserve(m * (k + 1));
    unsigned bits = 1;
    while (bits < 32 && (static_cast<std::uint64_t>(rows.size()) >> bits) != 0) ++bits;
    const bool packed = bits * size <= 64;
    for (std::size_t s = 0; s < m; ++s) {
        if ((s & 0xfff) == 0) poller.tick(4096 * (k + 1));
        const std::uint32_t* v = &above.vertices[s * (k + 1)];
        for (unsigned skip = 0; skip <= k; ++skip) {
            incidence e;
            e.facet = {0, 0, 0};
            unsigned out = 0;
            for (unsigned x = 0; x <= k; ++x)
                if (x != skip) e.facet[out++] = v[x];
            e.opposite = v[skip];
            e.slot = static_cast<std::uint32_t>(s * (k + 1) + skip);
            items.push_back(e);
        }
    }
    // Facets are sorted lexicographically, by their vertices packed into one
    // key when they fit.
    auto key = [bits, size](const incidence& e) {
        std::uint64_t packed_key = 0;
        for (unsigned x = 0; x < size; ++x) packed_key = (packed_key << bits) | e.facet[x];
        return packed_key;
    };
    if (packed) mosk::detail::radix_sort(items, key);
    else std::sort(items.begin(), items.end(), [](const incidence& a, const incidence& b) { return a.facet < b.facet; });
    below.vertices.clear();
    below.values.clear();
    above.facets.assign(m * (k + 1), 0);
    const unsigned d = cloud.dimension;
    double coordinates[4 * 3];
    const double* corners[4];
    std::size_t at = 0;
    while (at < items.size()) {
        std::size_t end = at + 1;
        while (end < items.size() && items[end].facet == items[at].facet) ++end;
        poller.tick(end - at);
        const std::uint32_t* f = items[at].facet.data();
        bool gabriel = true;
        double least = INFINITY;
        const std::uint32_t here = static_cast<std::uint32_t>(below.values.size());
        for (std::size_t j = at; j < end; ++j) {
            above.facets[items[j].slot] = here;
            const double coface = above.values[items[j].slot / (k + 1)];
            if (coface < least) least = coface;
            if (gabriel && geometry<D>::inside(pts, f, size, items[j].opposite)) gabriel = false;
        }
        double value = least;
        if (gabriel) {
            for (unsigned x = 0; x < size; ++x) {
                for (unsigned j = 0; j < d; ++j) coordinates[x * d + j] = cloud.coordinate(rows[f[x]], j);
                corners[x] = &coordinates[x * d];
            }
            value = circumradius(corners, size - 1, d);
        }
        below.vertices.insert(below.vertices.end(), f, f + size);
        below.values.push_back(value);
        at = end;
    }
}

// The triangulation of the distinct points of `complex` and the values of
// its simplices, levels up to top_kept kept.
template <unsigned D>
void build(const point_cloud& cloud, unsigned top_kept, alpha_complex& complex, memory_account& account,
           cancellation_poller& poller) {
    using G = geometry<D>;
    const std::size_t m = complex.rows.size();
    if (m == 0) return;
    std::vector<typename G::point> pts;
    std::vector<graded_level> working;
    unsigned t = 0;
    {
        const std::uint64_t bytes = triangulation_bytes<D>(m) + m * sizeof(typename G::point);
        account.charge(bytes, "the Delaunay triangulation");
        const charge_guard guard{account, bytes};
        pts.reserve(m);
        double c[3];
        for (std::size_t v = 0; v < m; ++v) {
            for (unsigned j = 0; j < D; ++j) c[j] = cloud.coordinate(complex.rows[v], j);
            pts.push_back(G::make(c));
        }
        // Inserted along a spatial sort, each point located from the last.
        std::vector<std::size_t> order(m);
        for (std::size_t v = 0; v < m; ++v) order[v] = v;
        CGAL::spatial_sort(order.begin(), order.end(), typename G::sort_traits(CGAL::make_property_map(pts)));
        typename G::triangulation dt;
        typename G::triangulation::Vertex_handle last;
        for (std::size_t j = 0; j < m; ++j) {
            poller.tick(256);
            const std::size_t v = order[j];
            last = G::insert(dt, pts[v], last);
            last->info() = static_cast<std::uint32_t>(v);
        }
        t = static_cast<unsigned>(dt.dimension());
        working.resize(t + 1);
        auto poll = [&]() { poller.tick(8); };
        G::top_simplices(dt, working[t].vertices, poll);
    }
    complex.triangulation_dimension = static_cast<int>(t);
    // The levels are charged as they are made, for as long as this call
    // holds them (the caller charges the complex it returns).
    std::uint64_t level_bytes = 0;
    const growing_charge_guard levels_guard{account, level_bytes};
    auto charge_level = [&](const graded_level& level) {
        const std::uint64_t bytes = (level.vertices.size() + level.facets.size()) * sizeof(std::uint32_t) +
                                    level.values.size() * sizeof(double);
        account.charge(bytes, "the simplices of the alpha complex");
        level_bytes += bytes;
    };
    charge_level(working[t]);
    // The top simplices, ascending, in lexicographic order, at their
    // circumradii.
    if (t > 0) {
        graded_level& highest = working[t];
        const std::size_t count = highest.vertices.size() / (t + 1);
        highest.values.resize(count);
        double coordinates[4 * 3];
        const double* corners[4];
        for (std::size_t s = 0; s < count; ++s) {
            poller.tick(16);
            std::uint32_t* v = &highest.vertices[s * (t + 1)];
            std::sort(v, v + t + 1);
            for (unsigned x = 0; x <= t; ++x) {
                for (unsigned j = 0; j < D; ++j) coordinates[x * D + j] = cloud.coordinate(complex.rows[v[x]], j);
                corners[x] = &coordinates[x * D];
            }
            highest.values[s] = circumradius(corners, t, D);
        }
        std::vector<std::uint32_t> order(count);
        for (std::size_t s = 0; s < count; ++s) order[s] = static_cast<std::uint32_t>(s);
        const std::uint32_t* v = highest.vertices.data();
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::lexicographical_compare(v + a * (t + 1), v + (a + 1) * (t + 1), v + b * (t + 1),
                                                v + (b + 1) * (t + 1));
        });
        graded_level sorted;
        sorted.vertices.reserve(highest.vertices.size());
        sorted.values.reserve(count);
        for (std::uint32_t s : order) {
            sorted.vertices.insert(sorted.vertices.end(), v + s * (t + 1), v + (s + 1) * (t + 1));
            sorted.values.push_back(highest.values[s]);
        }
        highest = std::move(sorted);
    }
    // Every lower level from the one above, down to the edges; a level
    // above top_kept is dropped once used.
    for (unsigned k = t; k >= 2; --k) {
        facet_level<D>(working[k], k, complex.rows, pts, cloud, working[k - 1], account, poller);
        charge_level(working[k - 1]);
        account.charge(working[k].facets.size() * sizeof(std::uint32_t), "the simplices of the alpha complex");
        level_bytes += working[k].facets.size() * sizeof(std::uint32_t);
        if (k > top_kept) working[k] = graded_level();
    }
    working.resize(std::min(t, top_kept) + 1);
    // The vertices, at 0.
    graded_level& vertices = working[0];
    vertices.vertices.resize(m);
    vertices.values.assign(m, 0.0);
    for (std::size_t v = 0; v < m; ++v) vertices.vertices[v] = static_cast<std::uint32_t>(v);
    complex.levels = std::move(working);
}

}  // namespace detail

// The alpha complex of `cloud` (in R^2 or R^3), its simplices of dimension
// up to top_kept with their values; the big arrays are charged to
// `account`, and the loops poll for cancellation (the triangulation point
// by point).
inline alpha_complex build_alpha_complex(const point_cloud& cloud, unsigned top_kept, memory_account& account) {
    if (cloud.dimension < smallest_dimension || cloud.dimension > largest_dimension)
        throw alpha_input_error("the alpha complex is built for points in 2 or 3 dimensions, not " +
                                std::to_string(cloud.dimension));
    if (cloud.point_count >= std::numeric_limits<std::uint32_t>::max())
        throw alpha_input_error("the alpha complex takes fewer than 2^32 - 1 points");
    cancellation_poller poller;
    alpha_complex complex;
    complex.ambient_dimension = cloud.dimension;
    detail::number_distinct_points(cloud, complex, poller);
    if (cloud.dimension == 2) detail::build<2>(cloud, top_kept, complex, account, poller);
    else detail::build<3>(cloud, top_kept, complex, account, poller);
    return complex;
}

}  // namespace alpha
}  // namespace mosk

#endif
