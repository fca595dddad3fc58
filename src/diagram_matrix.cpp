// The .Call entry points of the matrices of many diagrams: the distances
// of a range of pairs (mosk/statistics/diagram_matrix.hpp) and the kernel
// values (mosk/statistics/diagram_kernels.hpp), on the library's thread
// count. The diagrams come as a list of double matrices of two columns,
// births and deaths, of one homology dimension, checked by the R code (and
// again by the library); they are decoded here, on the calling thread,
// before any worker starts.
#include "r_boundary.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <mosk/runtime/memory_budget.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/statistics/diagram.hpp>
#include <mosk/statistics/diagram_kernels.hpp>
#include <mosk/statistics/diagram_matrix.hpp>

using namespace kvel_boundary;

namespace {

// A list of diagrams (decode_diagram each), charged to `account`.
std::vector<mosk::persistence_diagram> decode_diagrams(SEXP list, mosk::memory_account& account) {
    if (TYPEOF(list) != VECSXP) throw std::invalid_argument("the diagrams must be a list");
    const R_xlen_t n = Rf_xlength(list);
    std::vector<mosk::persistence_diagram> diagrams;
    diagrams.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        diagrams.push_back(decode_diagram(VECTOR_ELT(list, i)));
        account.charge(mosk::diagram_bytes(diagrams.back()), "the diagrams");
    }
    return diagrams;
}

// A count of pairs (a whole double, at least 0).
std::size_t decode_index(SEXP x) {
    return static_cast<std::size_t>(decode_whole_number(x, "a pair index must be a non-negative whole number"));
}

// Metric 0 the bottleneck distance, 1 the Wasserstein distance of `order`
// with the L_`ground` metric (within relative_error).
mosk::diagram_distance_options decode_distance_options(SEXP metric, SEXP order, SEXP ground, SEXP relative_error) {
    mosk::diagram_distance_options options;
    const int code = decode_int(metric);
    if (code != 0 && code != 1) throw std::invalid_argument("the metric must be 0 or 1");
    options.metric = code == 0 ? mosk::diagram_metric::bottleneck : mosk::diagram_metric::wasserstein;
    options.order = decode_double(order);
    options.ground = decode_double(ground);
    options.relative_error = decode_double(relative_error);
    return options;
}

// Kernel 0 the sliced Wasserstein kernel with `directions` directions (0:
// exact) and bandwidth `parameter`, 1 the persistence scale-space kernel of
// scale `parameter`.
mosk::diagram_kernel_options decode_kernel_options(SEXP kernel, SEXP directions, SEXP parameter) {
    mosk::diagram_kernel_options options;
    const int code = decode_int(kernel);
    const double value = decode_double(parameter);
    if (code == 0) {
        const std::size_t m = decode_index(directions);
        options.kind = m == 0 ? mosk::diagram_kernel_kind::sliced_wasserstein_exact
                              : mosk::diagram_kernel_kind::sliced_wasserstein;
        options.directions = m == 0 ? 1 : m;
        options.bandwidth = value;
    } else if (code == 1) {
        options.kind = mosk::diagram_kernel_kind::persistence_scale_space;
        options.scale = value;
    } else {
        throw std::invalid_argument("the kernel must be 0 or 1");
    }
    return options;
}

// The finite points off the diagonal of each diagram, which the kernels take.
std::vector<std::vector<mosk::diagram_point>> finite_points(const std::vector<mosk::persistence_diagram>& diagrams) {
    std::vector<std::vector<mosk::diagram_point>> points;
    points.reserve(diagrams.size());
    for (const mosk::persistence_diagram& d : diagrams) points.push_back(d.off_diagonal_points());
    return points;
}

}  // namespace

// The distances of the pairs first .. first + count - 1, in the order of a
// `dist` object, of the list `diagrams`: metric 0 the bottleneck distance,
// 1 the Wasserstein distance of `order` with the L_`ground` metric (within
// relative_error).
KVEL_EXPORT SEXP kvel_diagram_distances_internal(SEXP diagrams, SEXP metric, SEXP order, SEXP ground,
                                                 SEXP relative_error, SEXP first, SEXP count) {
    return guarded([&]() -> SEXP {
        mosk::memory_account account;
        const std::vector<mosk::persistence_diagram> decoded = decode_diagrams(diagrams, account);
        const mosk::diagram_distance_options options = decode_distance_options(metric, order, ground, relative_error);
        const std::vector<double> values = mosk::diagram_distances(decoded, options, decode_index(first),
                                                                   decode_index(count), mosk::thread_count(), account);
        return encode_doubles(values);
    });
}

// The kernel values of the pairs first .. first + count - 1 of the lower
// triangle with its diagonal, column by column: kernel 0 the sliced
// Wasserstein kernel with `directions` directions (0: exact) and bandwidth
// `parameter`, 1 the persistence scale-space kernel of scale `parameter`.
// The diagrams' classes that never die are left out.
KVEL_EXPORT SEXP kvel_diagram_kernel_internal(SEXP diagrams, SEXP kernel, SEXP directions, SEXP parameter,
                                              SEXP first, SEXP count) {
    return guarded([&]() -> SEXP {
        mosk::memory_account account;
        const std::vector<mosk::persistence_diagram> decoded = decode_diagrams(diagrams, account);
        const std::vector<std::vector<mosk::diagram_point>> points = finite_points(decoded);
        const mosk::diagram_kernel_options options = decode_kernel_options(kernel, directions, parameter);
        const std::vector<double> values = mosk::diagram_kernel_values(points, options, decode_index(first),
                                                                       decode_index(count), mosk::thread_count(),
                                                                       account);
        return encode_doubles(values);
    });
}

// The entries first .. first + count - 1, column by column, of the matrix
// of the distances between the lists `rows` and `columns` (entry (i, j) the
// distance of columns[j] and rows[i], in that order); the metric's
// arguments as for kvel_diagram_distances_internal.
KVEL_EXPORT SEXP kvel_diagram_cross_distances_internal(SEXP rows, SEXP columns, SEXP metric, SEXP order,
                                                       SEXP ground, SEXP relative_error, SEXP first, SEXP count) {
    return guarded([&]() -> SEXP {
        mosk::memory_account account;
        const std::vector<mosk::persistence_diagram> decoded_rows = decode_diagrams(rows, account);
        const std::vector<mosk::persistence_diagram> decoded_columns = decode_diagrams(columns, account);
        const mosk::diagram_distance_options options = decode_distance_options(metric, order, ground, relative_error);
        const std::vector<double> values =
            mosk::diagram_cross_distances(decoded_rows, decoded_columns, options, decode_index(first),
                                          decode_index(count), mosk::thread_count(), account);
        return encode_doubles(values);
    });
}

// The entries first .. first + count - 1, column by column, of the kernel
// matrix between the lists `rows` and `columns` (entry (i, j) the kernel of
// columns[j] and rows[i], in that order); the kernel's arguments as for
// kvel_diagram_kernel_internal.
KVEL_EXPORT SEXP kvel_diagram_cross_kernel_internal(SEXP rows, SEXP columns, SEXP kernel, SEXP directions,
                                                    SEXP parameter, SEXP first, SEXP count) {
    return guarded([&]() -> SEXP {
        mosk::memory_account account;
        const std::vector<mosk::persistence_diagram> decoded_rows = decode_diagrams(rows, account);
        const std::vector<mosk::persistence_diagram> decoded_columns = decode_diagrams(columns, account);
        const mosk::diagram_kernel_options options = decode_kernel_options(kernel, directions, parameter);
        const std::vector<double> values =
            mosk::diagram_cross_kernel_values(finite_points(decoded_rows), finite_points(decoded_columns), options,
                                              decode_index(first), decode_index(count), mosk::thread_count(),
                                              account);
        return encode_doubles(values);
    });
}
