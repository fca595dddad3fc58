// A persistence diagram of one dimension from R: a double matrix of two
// columns, births and deaths (Inf: a class that never dies), as the R code
// passes it after its checks; the library checks the values again.
#ifndef KVEL_R_DIAGRAMS_H
#define KVEL_R_DIAGRAMS_H

#include <Rcpp.h>

#include <cstddef>
#include <stdexcept>

#include <mosk/statistics/diagram.hpp>

namespace kvel_boundary {

inline mosk::persistence_diagram decode_diagram(SEXP x) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) throw std::invalid_argument("a diagram must be a double matrix");
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    const R_xlen_t rows = INTEGER(dim)[0];
    if (INTEGER(dim)[1] != 2 || Rf_xlength(x) != 2 * rows)
        throw std::invalid_argument("a diagram must have two columns, births and deaths");
    const double* v = REAL(x);
    mosk::persistence_diagram diagram;
    diagram.reserve(static_cast<std::size_t>(rows));
    for (R_xlen_t i = 0; i < rows; ++i) diagram.add(v[i], v[i + rows]);
    return diagram;
}

}  // namespace kvel_boundary

#endif
