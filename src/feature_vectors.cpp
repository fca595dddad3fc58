// The .Call entry point of the feature vectors of many barcodes
// (mosk/statistics/vectorisations.hpp), on the library's thread count. The
// barcodes come as a list of lists of three columns, the dimension, the
// births and the deaths of every interval (a `kvel_barcode` is one), read in
// place; the library selects the dimension, negates a superlevel barcode and
// cuts the deaths that never happen.
#include "r_boundary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <mosk/runtime/parallel.hpp>
#include <mosk/statistics/vectorisations.hpp>

using namespace kvel_boundary;

namespace {

// The vectorisations, by their codes.
enum feature_code {
    tropical = 0,
    template_tents = 1,
    polynomial = 2,
    algebraic = 3,
    blocks = 4,
    statistics = 5,
    birth_spread = 6
};

// The threshold of a `kvel_barcode` (its attribute `threshold`; Inf when
// it has none) and whether it is of superlevel sets (its attribute `cubical`
// holds superlevel = TRUE).
double barcode_threshold(SEXP b, SEXP threshold_symbol) {
    SEXP t = Rf_getAttrib(b, threshold_symbol);
    if (XLENGTH(t) == 1 && TYPEOF(t) == REALSXP) return REAL(t)[0];
    if (XLENGTH(t) == 1 && TYPEOF(t) == INTSXP && INTEGER(t)[0] != NA_INTEGER) return INTEGER(t)[0];
    return std::numeric_limits<double>::infinity();
}

bool barcode_superlevel(SEXP b, SEXP cubical_symbol) {
    SEXP cubical = Rf_getAttrib(b, cubical_symbol);
    if (TYPEOF(cubical) != VECSXP) return false;
    SEXP flag = list_field(cubical, "superlevel");
    return flag != nullptr && TYPEOF(flag) == LGLSXP && XLENGTH(flag) == 1 && LOGICAL(flag)[0] == TRUE;
}

// The columns of every barcode of the list `barcodes`, with their
// directions and cuts, or an empty vector when one of them is neither a
// `kvel_barcode` nor given a direction. `superlevel`: one per barcode, NA
// for a `kvel_barcode`'s own; `given`: the cut of the classes that never
// die on the barcodes' own value axis, NaN for the default (the threshold
// of a `kvel_barcode` when finite, else the largest finite value).
// Dimensions held as doubles are copied into `held`.
std::vector<mosk::barcode_columns> decode_barcodes(SEXP barcodes, SEXP superlevel, double given,
                                                   std::vector<std::vector<int>>& held) {
    if (TYPEOF(barcodes) != VECSXP) throw std::invalid_argument("the barcodes must be a list");
    const R_xlen_t n = XLENGTH(barcodes);
    if (TYPEOF(superlevel) != LGLSXP || XLENGTH(superlevel) != n)
        throw std::invalid_argument("superlevel must be a logical vector, one per barcode");
    SEXP symbols[2];
    auto install = [&symbols]() -> SEXP {
        symbols[0] = Rf_install("threshold");
        symbols[1] = Rf_install("cubical");
        return R_NilValue;
    };
    call_r(install);
    std::vector<mosk::barcode_columns> result(static_cast<std::size_t>(n));
    held.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP b = VECTOR_ELT(barcodes, k);
        mosk::barcode_columns& c = result[static_cast<std::size_t>(k)];
        double cut = given;
        if (LOGICAL(superlevel)[k] == NA_LOGICAL) {
            if (!Rf_inherits(b, "kvel_barcode")) return {};
            c.superlevel = barcode_superlevel(b, symbols[1]);
            if (std::isnan(cut)) cut = barcode_threshold(b, symbols[0]);
        } else {
            c.superlevel = LOGICAL(superlevel)[k] == TRUE;
        }
        if (!std::isfinite(cut)) cut = std::numeric_limits<double>::quiet_NaN();
        c.cut = c.superlevel ? -cut : cut;
        if (TYPEOF(b) != VECSXP || XLENGTH(b) < 3) throw std::invalid_argument("a barcode must be a list of three columns");
        SEXP dims = VECTOR_ELT(b, 0);
        SEXP births = VECTOR_ELT(b, 1);
        SEXP deaths = VECTOR_ELT(b, 2);
        if (TYPEOF(births) != REALSXP || TYPEOF(deaths) != REALSXP) return {};
        const R_xlen_t rows = XLENGTH(births);
        if (XLENGTH(deaths) != rows || XLENGTH(dims) != rows)
            throw std::invalid_argument("a barcode's columns differ in length");
        if (TYPEOF(dims) == INTSXP) {
            c.dimension = INTEGER(dims);
        } else if (TYPEOF(dims) == REALSXP) {
            const double* v = REAL(dims);
            std::vector<int> copy(static_cast<std::size_t>(rows));
            for (R_xlen_t i = 0; i < rows; ++i)
                copy[static_cast<std::size_t>(i)] = std::isfinite(v[i]) ? static_cast<int>(v[i]) : -1;
            held.push_back(std::move(copy));
            c.dimension = held.back().data();
        } else {
            return {};
        }
        c.birth = REAL(births);
        c.death = REAL(deaths);
        c.rows = static_cast<std::size_t>(rows);
    }
    return result;
}

std::size_t decode_size(SEXP list, const char* name) {
    return static_cast<std::size_t>(
        decode_whole_number(required_field(list, name), (std::string(name) + " must be a whole number").c_str()));
}

bool decode_flag(SEXP list, const char* name) {
    SEXP x = required_field(list, name);
    if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
        throw std::invalid_argument(std::string(name) + " must be TRUE or FALSE");
    return LOGICAL(x)[0] != 0;
}

}  // namespace

// The matrix of the vectorisation `code` of the intervals of dimension
// `dimension` of the barcodes (one row each; `superlevel` and the cut
// `infinite_death` as decode_barcodes() reads them), with the settings
// `parameters` (a named list), and the attribute `superlevel`, the
// direction of each barcode. NULL when a barcode is neither a `kvel_barcode`
// with double births and deaths nor given a direction: the R code reads it.
// The settings:
//   0 tropical coordinates: r;
//   1 template functions: delta, resolution, epsilon, persistence_only;
//   2 complex polynomial: map (0 R, 1 S, 2 T), coefficients;
//   3 algebraic functions: none;
//   4 persistence blocks: birth_grid, persistence_grid, tau, persistence_only;
//   5 summary statistics: none;
//   6 the spread of the births (largest less least, 0 without intervals, on
//     the birth-persistence plane): none.
KVEL_EXPORT SEXP kvel_feature_vectors_internal(SEXP barcodes, SEXP superlevel, SEXP infinite_death, SEXP dimension,
                                               SEXP code, SEXP parameters) {
    return guarded([&]() -> SEXP {
        std::vector<std::vector<int>> held;
        const std::vector<mosk::barcode_columns> columns =
            decode_barcodes(barcodes, superlevel, decode_exact_double(infinite_death, "infinite_death"), held);
        if (columns.size() != static_cast<std::size_t>(XLENGTH(barcodes))) return R_NilValue;
        const int wanted = decode_int(dimension);
        const unsigned threads = mosk::thread_count();
        std::size_t width = 0;
        mosk::bar_axis axis = mosk::bar_axis::sublevel;
        // The matrix is allocated once its width is known, filled by the
        // library (which may poll for an interrupt: outside call_r) and
        // kept alive meanwhile.
        auto run = [&](auto row) -> SEXP {
            SEXP result = encode_unfilled_matrix(static_cast<R_xlen_t>(columns.size()), static_cast<R_xlen_t>(width));
            const held_object hold(result);
            mosk::feature_matrix(columns, wanted, axis, width, threads, row, REAL(result));
            auto directions = [&]() -> SEXP {
                SEXP flags = PROTECT(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(columns.size())));
                for (std::size_t k = 0; k < columns.size(); ++k) LOGICAL(flags)[k] = columns[k].superlevel;
                Rf_setAttrib(result, Rf_install("superlevel"), flags);
                UNPROTECT(1);
                return result;
            };
            return call_r(directions);
        };
        switch (decode_int(code)) {
            case tropical: {
                const double r = decode_double(required_field(parameters, "r"));
                width = mosk::tropical_width;
                return run([r](const mosk::bar_span& s, double* out) { mosk::tropical_coordinates(s, r, out); });
            }
            case template_tents: {
                mosk::template_options o;
                o.delta = decode_double(required_field(parameters, "delta"));
                o.resolution = decode_size(parameters, "resolution");
                o.epsilon = decode_double(required_field(parameters, "epsilon"));
                o.persistence_only = decode_flag(parameters, "persistence_only");
                mosk::check_template_options(o);
                width = mosk::template_width(o);
                axis = mosk::bar_axis::plane;
                return run([&o](const mosk::bar_span& s, double* out) { mosk::template_functions(s, o, out); });
            }
            case polynomial: {
                const int map = decode_int(required_field(parameters, "map"));
                if (map < 0 || map > 2) throw std::invalid_argument("the polynomial map must be 0, 1 or 2");
                const mosk::polynomial_map m = static_cast<mosk::polynomial_map>(map);
                const std::size_t count = decode_size(parameters, "coefficients");
                if (count < 1) throw std::invalid_argument("at least one coefficient is wanted");
                width = 2 * count;
                return run([m, count](const mosk::bar_span& s, double* out) {
                    mosk::complex_polynomial(s, m, count, out);
                });
            }
            case algebraic:
                width = mosk::algebraic_width;
                return run([](const mosk::bar_span& s, double* out) { mosk::algebraic_functions(s, out); });
            case blocks: {
                mosk::block_options o;
                o.persistence_only = decode_flag(parameters, "persistence_only");
                o.persistence_grid = decode_exact_doubles(required_field(parameters, "persistence_grid"),
                                                          "persistence_grid");
                if (!o.persistence_only)
                    o.birth_grid = decode_exact_doubles(required_field(parameters, "birth_grid"), "birth_grid");
                o.tau = decode_double(required_field(parameters, "tau"));
                mosk::check_block_options(o);
                width = mosk::block_width(o);
                axis = mosk::bar_axis::plane;
                return run([&o](const mosk::bar_span& s, double* out) { mosk::persistence_blocks(s, o, out); });
            }
            case statistics:
                width = mosk::statistics_width;
                axis = mosk::bar_axis::value;
                return run([](const mosk::bar_span& s, double* out) { mosk::barcode_statistics(s, out); });
            case birth_spread:
                width = 1;
                axis = mosk::bar_axis::plane;
                return run([](const mosk::bar_span& s, double* out) {
                    out[0] = 0;
                    if (s.size == 0) return;
                    const auto range = std::minmax_element(s.birth, s.birth + s.size);
                    out[0] = *range.second - *range.first;
                });
            default:
                throw std::invalid_argument("unknown feature vector code");
        }
    });
}
