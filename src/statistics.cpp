// The .Call entry points of the distances between persistence diagrams.
// Each diagram is a double matrix of two columns, births and deaths (a
// death of Inf: a class that never dies), of one homology dimension; the R
// functions choose the rows and check the values, and the library checks
// them again.
#include "r_boundary.h"

#include <mosk/statistics/bottleneck.hpp>
#include <mosk/statistics/diagram.hpp>
#include <mosk/statistics/wasserstein.hpp>

using namespace kvel_boundary;

// The bottleneck distance between the diagrams x and y.
KVEL_EXPORT SEXP kvel_bottleneck_internal(SEXP x, SEXP y) {
    return guarded([&]() -> SEXP {
        const mosk::persistence_diagram a = decode_diagram(x);
        const mosk::persistence_diagram b = decode_diagram(y);
        const double distance = mosk::bottleneck_distance(a, b);
        return encode_double(distance);
    });
}

// The Wasserstein distance of `order` with the L_`ground` metric between
// the diagrams x and y, exact when relative_error is 0: c(distance, a lower
// bound of it), equal when the result is exact.
KVEL_EXPORT SEXP kvel_wasserstein_internal(SEXP x, SEXP y, SEXP order, SEXP ground, SEXP relative_error) {
    return guarded([&]() -> SEXP {
        const mosk::persistence_diagram a = decode_diagram(x);
        const mosk::persistence_diagram b = decode_diagram(y);
        const double q = decode_double(order);
        const double p = decode_double(ground);
        const double error = decode_double(relative_error);
        const mosk::wasserstein_result found = mosk::wasserstein_distance_detailed(a, b, q, p, error);
        return encode_doubles({found.distance, found.lower_bound});
    });
}
