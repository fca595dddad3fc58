// The alpha pipeline: points in the plane or in space to the barcode of
// their alpha filtration, on the scale of radii.
//
// The only header that includes alpha/ (and so CGAL, GMP and MPFR); the rest
// of the library, mosk.hpp and pipelines.hpp included, needs none of them.
// Its engine, alpha_complex_engine, sits behind the seam of pipelines.hpp:
// compute_persistence reaches it through the persistence_context a host
// hands it (the R package's from src/alpha.cpp).
//
// May include: every folder of the library, pipelines.hpp.
#ifndef MOSK_ALPHA_PIPELINE_HPP
#define MOSK_ALPHA_PIPELINE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "alpha/alpha_complex.hpp"
#include "pipelines.hpp"
#include "complex/simplex_stream.hpp"
#include "legacy/barcode_collection.hpp"
#include "persistence/graded_persistence_engine.hpp"
#include "persistence/persistence_algorithm.hpp"
#include "persistence/prime_field.hpp"
#include "runtime/memory_budget.hpp"
#include "runtime/unsupported_request.hpp"

namespace mosk {

namespace detail {

// Bytes of the explicit pipeline per simplex: the stream's array, the
// filtration map's log of it, and the coboundary matrix and reduction.
constexpr std::uint64_t alpha_stream_bytes_per_simplex = 2 * sizeof(simplex<unsigned long long>) + 48;

// Refuses a filtration with a simplex whose radius is beyond the largest
// double (the complex holds it as +Inf): the endpoints of the bars it
// begins or ends cannot be given, nor the order of two such simplices, so
// there is no barcode in doubles. Only points at a scale near the largest
// double, or a nearly flat simplex, have such a radius; a finite cut-off
// leaves them out.
[[noreturn]] inline void refuse_radii_beyond_doubles(const alpha::point_cloud& points) {
    double largest = 0;
    for (std::size_t i = 0; i < points.point_count; ++i)
        for (unsigned j = 0; j < points.dimension; ++j) largest = std::max(largest, std::fabs(points.coordinate(i, j)));
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.3g", largest);
    throw alpha::alpha_input_error(
        std::string("a simplex of the alpha complex has a radius beyond the largest double (1.8e308), "
                    "with coordinates up to ") +
        scale +
        " in absolute value: its bars cannot be given in doubles. Scale the points down by a power of two "
        "(the radii scale with them exactly) or give a finite threshold, which leaves such simplices out");
}

}  // namespace detail

namespace detail {

// The barcode of an alpha complex over Z/field by the explicit pipeline.
inline barcode_collection<double> explicit_alpha_barcode(alpha::alpha_complex& complex,
                                                         unsigned long long max_dimension, double cut_off,
                                                         std::uint64_t total, memory_account& account,
                                                         unsigned long long field) {
    const std::uint64_t bytes = total * alpha_stream_bytes_per_simplex;
    account.charge(bytes, "the simplices of the alpha filtration");
    const alpha::detail::charge_guard guard{account, bytes};
    simplex_stream<simplex<unsigned long long>, double> stream;
    stream.simplices.reserve(total);
    stream.filtration_values.reserve(total);
    cancellation_poller poller;
    simplex<unsigned long long> s;
    for (std::size_t k = 0; k < complex.levels.size(); ++k) {
        graded_level& level = complex.levels[k];
        s.vertices.resize(k + 1);
        for (std::size_t i = 0; i < level.size(); ++i) {
            if ((i & 0xfff) == 0) poller.tick(4096);
            if (!(level.values[i] <= cut_off)) continue;
            for (std::size_t j = 0; j <= k; ++j) s.vertices[j] = complex.rows[level.vertices[i * (k + 1) + j]];
            stream.add_simplex(s, level.values[i]);
        }
        level = graded_level();
    }
    if (!stream.simplices.empty()) sort_filtration(stream);
    persistence_algorithm<simplex<unsigned long long>, double> algorithm(max_dimension, field);
    return algorithm.compute_intervals(stream);
}

}  // namespace detail

namespace detail {

// The barcode of the alpha filtration of `input`: values are radii (the
// square roots of the squared circumradii of the usual convention), vertices
// enter at 0, and a repeated point joins its first row at 0 (a bar of
// length 0, not reported). Homology above max_dimension is not computed; an
// alpha complex in R^d has none in dimension d or above. With `cycles`, a
// cycle of every interval of dimension 1 or more, its vertices the rows of
// the points (of a repeated point, its first row). Coefficients are in
// Z/request.field, a prime check_field takes; the cycles are over Z/2 only
// (unsupported_request otherwise). Points at any scale a double holds are
// taken; a radius below the smallest positive double is that double, and a
// filtration with a radius beyond the largest double (within the cut-off)
// is refused (alpha_input_error).
inline barcode_with_representatives alpha_barcode(const alpha_input& input, const persistence_request& request,
                                                  persistence_report& report, bool cycles) {
    check_field(request.field);
    if (cycles && request.field != 2)
        throw unsupported_request("representative cycles of alpha barcodes are found over Z/2 only, not Z/" +
                                  std::to_string(request.field) + ": compute the cycles over Z/2, or the barcode over Z/" +
                                  std::to_string(request.field) + " without them");
    const point_cloud& points = input.points;
    memory_account account;
    const unsigned long long top = request.max_dimension + 1;
    const unsigned kept = static_cast<unsigned>(top < alpha::largest_dimension ? top : alpha::largest_dimension);
    alpha::alpha_complex complex = alpha::build_alpha_complex(points, kept, account);

    std::vector<unsigned long long> counts(complex.levels.size(), 0);
    std::uint64_t total = 0;
    bool beyond = false;
    for (std::size_t k = 0; k < complex.levels.size(); ++k) {
        for (double v : complex.levels[k].values)
            if (v <= request.cut_off) {
                ++counts[k];
                if (std::isinf(v)) beyond = true;
            }
        total += counts[k];
    }
    if (beyond) refuse_radii_beyond_doubles(points);
    std::uint64_t complex_bytes = 0;
    for (const auto& level : complex.levels)
        complex_bytes += (level.vertices.size() + level.facets.size()) * sizeof(std::uint32_t) +
                         level.values.size() * sizeof(double);
    account.charge(complex_bytes, "the simplices of the alpha complex");
    const alpha::detail::charge_guard complex_guard{account, complex_bytes};
    report.point_count = points.point_count;
    report.vertex_count = complex.rows.size();
    report.triangulation_dimension = complex.triangulation_dimension;
    report.simplex_counts = counts;
    if (input.engine == alpha_engine::graded && cycles)
        return graded_cycles_barcode(complex, request.max_dimension, request.cut_off, account);
    barcode_with_representatives out;
    if (input.engine == alpha_engine::graded) {
        out.barcode = graded_barcode(complex, request.max_dimension, request.cut_off, account, request.field);
        return out;
    }
    if (cycles) throw std::invalid_argument("representatives of alpha barcodes come from the graded engine");
    out.barcode =
        explicit_alpha_barcode(complex, request.max_dimension, request.cut_off, total, account, request.field);
    return out;
}

}  // namespace detail

// The alpha filtration's engine behind the seam of pipelines.hpp. The
// library does not include this header (nor CGAL) itself: a host that
// computes alpha barcodes includes it in one translation unit and hands an
// instance to compute_persistence in the persistence_context.
class alpha_complex_engine final : public persistence_engine<alpha_input> {
public:
    persistence_result compute(const alpha_input& input, const persistence_request& request,
                               persistence_report& report, const persistence_context&) const override {
        report.method = filtration_method::alpha;
        const bool cycles = detail::cycles_asked(request, "alpha barcodes");
        barcode_with_representatives found = detail::alpha_barcode(input, request, report, cycles);
        if (request.representatives && !cycles) found.representatives = detail::empty_representatives(found.barcode);
        return detail::finished_result(std::move(found), request);
    }
};

}  // namespace mosk

#endif
