// The .Call entry point of the feature vectors of many barcodes
// (mosk/statistics/vectorisations.hpp), on the library's thread count. The
// barcodes come concatenated: the births and the deaths of all of them, one
// after the other, and the number of intervals of each; their classes that
// never die are already cut by the R code.
#include "r_boundary.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <mosk/runtime/parallel.hpp>
#include <mosk/statistics/vectorisations.hpp>

using namespace kvel_boundary;

namespace {

// The vectorisations, by their codes.
enum feature_code { tropical = 0, template_tents = 1, polynomial = 2, algebraic = 3, blocks = 4, statistics = 5 };

// The barcodes as spans into the concatenated births and deaths.
std::vector<mosk::bar_span> decode_spans(const std::vector<double>& birth, const std::vector<double>& death,
                                         SEXP sizes) {
    if (birth.size() != death.size()) throw std::invalid_argument("the births and deaths differ in number");
    const std::vector<double> counts = decode_exact_doubles(sizes, "sizes");
    std::vector<mosk::bar_span> spans;
    spans.reserve(counts.size());
    std::size_t at = 0;
    for (double c : counts) {
        if (!(c >= 0) || c != std::floor(c) || c > static_cast<double>(birth.size() - at))
            throw std::invalid_argument("the sizes of the barcodes do not add up to the intervals given");
        const std::size_t n = static_cast<std::size_t>(c);
        spans.push_back(mosk::bar_span{birth.data() + at, death.data() + at, n});
        at += n;
    }
    if (at != birth.size()) throw std::invalid_argument("the sizes of the barcodes do not add up to the intervals given");
    return spans;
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

// The matrix of the vectorisation `code` of the barcodes (one row each), with
// the settings `parameters` (a named list):
//   0 tropical coordinates: r;
//   1 template functions: delta, resolution, epsilon, persistence_only;
//   2 complex polynomial: map (0 R, 1 S, 2 T), coefficients;
//   3 algebraic functions: none;
//   4 persistence blocks: birth_grid, persistence_grid, tau, persistence_only;
//   5 summary statistics: superlevel.
KVEL_EXPORT SEXP kvel_feature_vectors_internal(SEXP birth, SEXP death, SEXP sizes, SEXP code, SEXP parameters) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = decode_exact_doubles(birth, "birth");
        const std::vector<double> d = decode_exact_doubles(death, "death");
        const std::vector<mosk::bar_span> spans = decode_spans(b, d, sizes);
        const unsigned threads = mosk::thread_count();
        std::size_t width = 0;
        // The matrix is allocated once its width is known, filled by the
        // library (which may poll for an interrupt: outside call_r) and
        // kept alive meanwhile.
        auto run = [&](auto row) -> SEXP {
            SEXP result = encode_unfilled_matrix(static_cast<R_xlen_t>(spans.size()), static_cast<R_xlen_t>(width));
            const held_object hold(result);
            mosk::feature_matrix(spans, width, threads, row, REAL(result));
            return result;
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
                return run([&o](const mosk::bar_span& s, double* out) { mosk::persistence_blocks(s, o, out); });
            }
            case statistics: {
                const bool superlevel = decode_flag(parameters, "superlevel");
                width = mosk::statistics_width;
                return run([superlevel](const mosk::bar_span& s, double* out) {
                    mosk::barcode_statistics(s, superlevel, out);
                });
            }
            default:
                throw std::invalid_argument("unknown feature vector code");
        }
    });
}
