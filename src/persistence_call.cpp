// The persistence call: one .Call for every input (points, distances, a
// graph, a filtration of the caller's, an array) and method, its arguments
// in a named list; the checks of a written filtration; and whether the
// library takes a coefficient field.
#include "call_support.h"
#include "r_generator.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <mosk/runtime/cancellation.hpp>
#include <mosk/pipelines.hpp>

using namespace kvel_boundary;
using namespace kvel_binding;

namespace {

// list(n, from, to, weight) with 1-based vertex numbers, as a weighted graph.
mosk::weighted_graph decode_graph(SEXP input) {
    if (TYPEOF(input) != VECSXP) throw std::invalid_argument("a graph must be list(n, from, to, weight)");
    const int n = decode_int(required_field(input, "n"));
    if (n == NA_INTEGER || n < 0) throw std::invalid_argument("the number of vertices must not be negative");
    const std::vector<int> from = decode_ints(required_field(input, "from"), "from");
    const std::vector<int> to = decode_ints(required_field(input, "to"), "to");
    const std::vector<double> weight = decode_doubles(required_field(input, "weight"), "weight");
    if (to.size() != from.size() || weight.size() != from.size())
        throw std::invalid_argument("`from`, `to` and `weight` must have one element per edge");
    mosk::weighted_graph graph;
    graph.vertex_count = static_cast<unsigned long long>(n);
    graph.edges.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        // 0 stands for a vertex outside 1..n as much as n + 1 does.
        const auto number = [](int v) { return v < 1 ? ~0ull : static_cast<unsigned long long>(v) - 1; };
        graph.edges[i] = mosk::graph_edge{number(from[i]), number(to[i]), weight[i]};
    }
    return graph;
}

// list(vertices, sizes, values) as a simplex list; a negative vertex is an
// error naming its simplex.
mosk::simplex_list decode_simplices(SEXP input) {
    if (TYPEOF(input) != VECSXP) throw std::invalid_argument("a filtration must be list(vertices, sizes, values)");
    const std::vector<int> vertices = decode_ints(required_field(input, "vertices"), "vertices");
    const std::vector<int> sizes = decode_ints(required_field(input, "sizes"), "sizes");
    mosk::simplex_list list;
    list.values = decode_doubles(required_field(input, "values"), "values");
    list.sizes.reserve(sizes.size());
    list.vertices.reserve(vertices.size());
    std::size_t offset = 0;
    mosk::cancellation_poller poller;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] < 0) throw std::invalid_argument("simplex sizes must not be negative");
        const std::size_t k = static_cast<std::size_t>(sizes[i]);
        poller.tick(k + 1);
        if (offset + k > vertices.size()) throw std::invalid_argument("the simplex sizes add up to more than the vertices");
        for (std::size_t j = 0; j < k; ++j) {
            const int v = vertices[offset + j];
            if (v < 0)
                throw mosk::filtration_input_error("simplex " + std::to_string(i + 1) + " has a negative vertex (" +
                                                   std::to_string(v) + ")");
            list.vertices.push_back(static_cast<unsigned long long>(v));
        }
        list.sizes.push_back(k);
        offset += k;
    }
    if (offset != vertices.size()) throw std::invalid_argument("the simplex sizes add up to fewer than the vertices");
    return list;
}

// A digest of a simplex list as R holds it: 16 hexadecimal digits.
std::string digest_text(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

// The elements of a checked simplex list as an R integer vector (the
// vertices, or the sizes). R's interrupt check runs every 2^20 elements
// copied.
template <typename Count>
SEXP encode_simplex_counts(const std::vector<Count>& counts) {
    auto fill = [&counts](int* out) {
        constexpr std::size_t between_checks = std::size_t(1) << 20;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if ((i + 1) % between_checks == 0) R_CheckUserInterrupt();
            out[i] = static_cast<int>(counts[i]);
        }
    };
    return encode_filled<INTSXP>(counts.size(), fill);
}

// A checked simplex list as list(vertices, sizes, values), in `result`.
void add_simplex_list(list_encoder& result, const mosk::simplex_list& list) {
    for (unsigned long long v : list.vertices)
        if (v > static_cast<unsigned long long>(INT_MAX)) throw std::length_error("a vertex does not fit an R integer");
    result.add("vertices", encode_simplex_counts(list.vertices))
        .add("sizes", encode_simplex_counts(list.sizes))
        .add("values", encode_doubles(list.values));
}

// The plan named by `method` for an input of n points.
mosk::method_plan plan_named(const std::string& method, SEXP request, unsigned long long n) {
    if (method == "default") return mosk::default_method_plan(n);
    // The automatic method of the R interface, chosen by cost.
    if (method == "auto") return mosk::method_plan::automatic();
    if (method == "rips") {
        // An approximation above 0 asks for the sparse Rips filtration.
        SEXP eps = list_field(request, "approximation");
        return eps == nullptr ? mosk::method_plan::rips() : mosk::method_plan::sparse_rips(decode_double(eps));
    }
    if (method == "witness")
        return mosk::method_plan::witness(decode_landmark_count(required_field(request, "landmarks")),
                                          decode_count(required_field(request, "candidates")));
    if (method == "dtm") {
        const int k = decode_int(required_field(request, "dtm_k"));
        if (k == NA_INTEGER || k < 1) throw std::invalid_argument("the DTM's k must be 1 or more");
        return mosk::method_plan::distance_to_measure(static_cast<unsigned long long>(k),
                                                      decode_double(required_field(request, "dtm_power")));
    }
    throw std::invalid_argument("method \"" + method + "\" does not take points or distances");
}


// A cubical cycle as a double matrix, one row per cell: the cell's lower
// corner along each axis in the array's 1-based index space (entry [i, j]
// centred at (i, j); the corners of the T-construction's pixels at the
// halves between), then its extent along each axis (0 or 1). The cells'
// values are in the attribute "value". Plain R API calls: to be run
// through call_r.
SEXP cubical_cycle_matrix(const mosk::representative& c, bool top_cells) {
    const R_xlen_t rows = static_cast<R_xlen_t>(c.cell_count());
    const R_xlen_t axes = static_cast<R_xlen_t>(c.axis_count);
    SEXP m = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(2 * axes)));
    double* out = REAL(m);
    const double first = top_cells ? 0.5 : 1.0;
    for (R_xlen_t s = 0; s < rows; ++s)
        for (R_xlen_t a = 0; a < axes; ++a) {
            const std::uint64_t x = c.vertices[static_cast<std::size_t>(s * axes + a)];
            const std::uint64_t odd = x & 1;
            out[s + a * rows] = static_cast<double>((x - odd) / 2) + first;
            out[s + (axes + a) * rows] = static_cast<double>(odd);
        }
    SEXP values = PROTECT(Rf_allocVector(REALSXP, rows));
    for (R_xlen_t s = 0; s < rows; ++s) REAL(values)[s] = c.values[static_cast<std::size_t>(s)];
    Rf_setAttrib(m, Rf_install("value"), values);
    UNPROTECT(2);
    return m;
}

// An R array (double, with its dim) through the cubical pipeline: request
// list(input = "array", method = "cubical", max_dimension, threshold,
// construction = "T" or "V", superlevel, and optionally periodic: one
// logical per axis, and field: the prime of the coefficients, 2 when
// absent). NA entries are absent; a NaN entry
// is an error naming the first one by its index tuple. Returns
// list(barcode, cell_counts) with the attribute method; an infinite interval
// of superlevel sets ends at -Inf. With representatives = 1 in the request,
// list(barcode, cell_counts, representatives): one entry per row of the
// barcode, NULL for dimension 0, else cubical_cycle_matrix.
SEXP cubical_result(SEXP input, SEXP request) {
    const std::string method_text = decode_string(required_field(request, "method"), "method");
    if (method_text != "cubical") throw std::invalid_argument("an array takes method \"cubical\"");
    if (TYPEOF(input) != REALSXP) throw std::invalid_argument("the array must be of type double");
    SEXP dim = Rf_getAttrib(input, R_DimSymbol);
    mosk::persistence_request request_made;
    mosk::array_input r;
    if (dim == R_NilValue) {
        r.shape.push_back(static_cast<std::size_t>(Rf_xlength(input)));
    } else {
        for (int n : decode_ints(dim, "dim")) {
            if (n < 0) throw std::invalid_argument("the array's dim must not be negative");
            r.shape.push_back(static_cast<std::size_t>(n));
        }
    }
    const R_xlen_t count = Rf_xlength(input);
    R_xlen_t expected = 1;
    for (std::size_t n : r.shape) expected *= static_cast<R_xlen_t>(n);
    if (r.shape.empty() || expected != count) throw std::invalid_argument("the array's dim does not match its length");
    if (count == 0) throw std::invalid_argument("the array has no cells");
    const double* entries = REAL(input);
    for (R_xlen_t i = 0; i < count; ++i) {
        if (!std::isnan(entries[i]) || R_IsNA(entries[i])) continue;
        std::string at;
        R_xlen_t rest = i;
        for (std::size_t a = 0; a < r.shape.size(); ++a) {
            const R_xlen_t n = static_cast<R_xlen_t>(r.shape[a]);
            at += (a == 0 ? "" : ", ") + std::to_string(rest % n + 1);
            rest /= n;
        }
        throw std::invalid_argument("`x` has a NaN cell at [" + at + "]; a missing cell must be NA");
    }
    r.entries = entries;
    request_made.max_dimension = decode_count(required_field(request, "max_dimension"));
    request_made.cut_off = decode_double(required_field(request, "threshold"));
    if (std::isnan(request_made.cut_off)) throw std::invalid_argument("the threshold must be a number");
    const std::string construction = decode_string(required_field(request, "construction"), "construction");
    if (construction == "T") r.construction = mosk::cubical_construction::top_cells;
    else if (construction == "V") r.construction = mosk::cubical_construction::vertices;
    else throw std::invalid_argument("construction must be \"T\" or \"V\"");
    const int superlevel = decode_int(required_field(request, "superlevel"));
    if (superlevel == NA_INTEGER) throw std::invalid_argument("superlevel must be TRUE or FALSE");
    r.superlevel = superlevel != 0;
    SEXP periodic = list_field(request, "periodic");
    if (periodic != nullptr && periodic != R_NilValue) {
        const std::vector<int> flags = decode_ints(periodic, "periodic");
        if (flags.size() != r.shape.size()) throw std::invalid_argument("periodic must have one flag per axis");
        for (int f : flags) r.periodic.push_back(f != 0);
    }

    SEXP field = list_field(request, "field");
    if (field != nullptr && field != R_NilValue) request_made.field = decode_count(field);

    SEXP rep_field = list_field(request, "representatives");
    const int rep = rep_field == nullptr || rep_field == R_NilValue ? 0 : decode_int(rep_field);
    if (rep != 0 && rep != 1) throw std::invalid_argument("an array takes representatives 0 (none) or 1 (cycles)");
    const bool top_cells = r.construction == mosk::cubical_construction::top_cells;


    if (rep != 0) request_made.representatives = mosk::representative_request{mosk::representative_kind::cycles, 0};
    request_made.input = std::move(r);

    mosk::persistence_report report;
    const mosk::persistence_result found = mosk::compute_persistence(request_made, report);
    for (const auto& c : found.representatives)
        if (c.cell_count() > static_cast<std::size_t>(INT_MAX))
            throw std::length_error("a representative has more cells than an R matrix can hold");
    SEXP barcode = PROTECT(encode_rows(found.rows));
    auto build = [&]() -> SEXP {
        SEXP result = PROTECT(rep != 0 ? new_named_list({"barcode", "cell_counts", "representatives"})
                                       : new_named_list({"barcode", "cell_counts"}));
        SET_VECTOR_ELT(result, 0, barcode);
        SEXP counts = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(report.cell_counts.size()));
        SET_VECTOR_ELT(result, 1, counts);
        for (std::size_t d = 0; d < report.cell_counts.size(); ++d)
            REAL(counts)[d] = static_cast<double>(report.cell_counts[d]);
        if (rep != 0) {
            // One per row of the barcode, NULL for dimension 0.
            SEXP list = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(found.rows.size()));
            SET_VECTOR_ELT(result, 2, list);
            for (std::size_t row = 0; row < found.rows.size(); ++row)
                if (found.rows[row].dimension != 0)
                    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(row),
                                   cubical_cycle_matrix(found.representatives[row], top_cells));
        }
        Rf_setAttrib(result, Rf_install("method"), Rf_mkString(mosk::method_name(report.method)));
        UNPROTECT(1);
        return result;
    };
    SEXP result = call_r(build);
    UNPROTECT(1);
    return result;
}

// Points (a double matrix, one point per row, 2 or 3 columns) through the
// alpha pipeline: request list(input = "points", method = "alpha",
// max_dimension, threshold, representatives = 0 or 1, field). Returns
// list(barcode = the endpoint matrix, Inf for the deaths that never happen;
// vertex_count = the distinct points; triangulation_dimension;
// simplex_counts = the simplices that entered, by dimension from 0;
// cycle_sizes = the simplices of each row's cycle, 0 for dimension 0,
// cycle_vertices = their vertices as 1-based rows of x, cycle after cycle,
// simplex after simplex, cycle_values = their values; the last three NULL
// without representatives). The engine comes from alpha.cpp.
SEXP alpha_result(SEXP input, SEXP request, unsigned long long field) {
    const double_matrix_view points = decode_exact_double_matrix(input, "the points must be a double matrix");
    mosk::persistence_request r;
    mosk::alpha_input in;
    in.points.data = points.values;
    in.points.point_count = static_cast<std::size_t>(points.rows);
    in.points.dimension = static_cast<unsigned>(points.columns);
    in.points.point_stride = 1;
    in.points.coordinate_stride = static_cast<std::size_t>(points.rows);
    r.input = in;
    r.field = field;
    r.max_dimension = decode_count(required_field(request, "max_dimension"));
    r.cut_off = decode_double(required_field(request, "threshold"));
    if (!(r.cut_off >= 0)) throw std::invalid_argument("the threshold must not be negative");
    SEXP rep_field = list_field(request, "representatives");
    const int cycles = rep_field == nullptr || rep_field == R_NilValue ? 0 : decode_int(rep_field);
    if (cycles != 0 && cycles != 1) throw std::invalid_argument("representatives must be 0 or 1");
    if (cycles == 1) r.representatives = mosk::representative_request{mosk::representative_kind::cycles, 0};

    mosk::persistence_context context;
    context.alpha = &alpha_engine();
    mosk::persistence_report report;
    const mosk::persistence_result found = mosk::compute_persistence(r, report, context);
    std::size_t cycle_vertices = 0;
    for (const auto& c : found.representatives) cycle_vertices += c.vertices.size();
    if (cycle_vertices > static_cast<std::size_t>(INT_MAX) ||
        report.point_count.value_or(0) > static_cast<unsigned long long>(INT_MAX))
        throw std::length_error("the representatives do not fit an R vector");
    SEXP barcode = PROTECT(encode_rows(found.rows));
    auto build = [&]() -> SEXP {
        SEXP result = PROTECT(new_named_list({"barcode", "vertex_count", "triangulation_dimension", "simplex_counts",
                                              "cycle_sizes", "cycle_vertices", "cycle_values"}));
        SET_VECTOR_ELT(result, 0, barcode);
        SET_VECTOR_ELT(result, 1, Rf_ScalarReal(static_cast<double>(report.vertex_count.value_or(0))));
        SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(report.triangulation_dimension.value_or(-1)));
        const R_xlen_t levels = static_cast<R_xlen_t>(report.simplex_counts.size());
        SEXP counts = Rf_allocVector(REALSXP, levels);
        SET_VECTOR_ELT(result, 3, counts);
        for (R_xlen_t k = 0; k < levels; ++k)
            REAL(counts)[k] = static_cast<double>(report.simplex_counts[static_cast<std::size_t>(k)]);
        if (r.representatives) {
            const R_xlen_t rows_kept = static_cast<R_xlen_t>(found.representatives.size());
            SEXP sizes = Rf_allocVector(INTSXP, rows_kept);
            SET_VECTOR_ELT(result, 4, sizes);
            SEXP vertices = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cycle_vertices));
            SET_VECTOR_ELT(result, 5, vertices);
            std::size_t simplices = 0;
            for (const auto& c : found.representatives) simplices += c.values.size();
            SEXP values = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(simplices));
            SET_VECTOR_ELT(result, 6, values);
            R_xlen_t v = 0;
            R_xlen_t s = 0;
            for (R_xlen_t i = 0; i < rows_kept; ++i) {
                const mosk::representative& c = found.representatives[static_cast<std::size_t>(i)];
                INTEGER(sizes)[i] = static_cast<int>(c.values.size());
                for (unsigned long long row : c.vertices) INTEGER(vertices)[v++] = static_cast<int>(row + 1);
                for (double value : c.values) REAL(values)[s++] = value;
            }
        }
        UNPROTECT(1);
        return result;
    };
    SEXP result = call_r(build);
    UNPROTECT(1);
    return result;
}

// A field's prime as a request gives it: a whole number, 0 or more (the
// library says which it takes).
unsigned long long decode_field(SEXP x) {
    const std::string refused = "the coefficient field must be Z/p for " + mosk::accepted_fields();
    return decode_whole_number(x, refused.c_str());
}

}  // namespace

// Whether the library computes with coefficients in Z/value:
// list(accepted = TRUE or FALSE, fields = the fields it takes, in words).
KVEL_EXPORT SEXP kvel_field_internal(SEXP value) {
    return guarded([&]() -> SEXP {
        const double v = decode_double(value);
        bool accepted = false;
        if (v >= 0 && v <= 9007199254740992.0 && v == std::floor(v)) {
            try {
                mosk::check_field(static_cast<unsigned long long>(v));
                accepted = true;
            } catch (const std::invalid_argument&) {
            }
        }
        const std::string fields = mosk::accepted_fields();
        list_encoder result;
        result.add("accepted", encode_logical(accepted)).add("fields", encode_string(fields));
        return result.encode();
    });
}

// The persistent homology of `input` by `request` (a named list): input
// "points" (a matrix, with distance_code and power), "distances" (a square
// matrix), "graph" (list(n, from, to, weight), 1-based) or "filtration"
// (list(vertices, sizes, values), checked as kvel_filtration_internal
// does); method "default", "rips", "witness" (landmarks, candidates),
// "dtm" (dtm_k, dtm_power), "graph" or "filtration"; max_dimension,
// threshold, vertex_values (NULL or one per point or vertex),
// representatives (0 none, 1 cycles, 2 cocycles), shorten and field (the
// prime of the coefficient field, 2 when absent).
// Landmarks come from R's generator. Returns list(barcode, [representatives],
// landmark_count, vertex_count, edge_count (NA when not counted),
// simplex_count (NA but for filtrations)) with the attributes method,
// choice (why "auto" chose) and approximation (the eps of a sparse Rips
// filtration). Input "array" (a double array) goes to the cubical pipeline (cubical_result),
// input "points" with method "alpha" to the alpha pipeline (alpha_result).
KVEL_EXPORT SEXP kvel_persistence_internal(SEXP input, SEXP request) {
    return guarded([&]() -> SEXP {
        if (TYPEOF(request) != VECSXP) throw std::invalid_argument("the request must be a named list");
        const std::string kind = decode_string(required_field(request, "input"), "input");
        SEXP field_value = list_field(request, "field");
        const unsigned long long field =
            field_value == nullptr || field_value == R_NilValue ? 2 : decode_field(field_value);
        if (kind == "array") return cubical_result(input, request);
        const std::string method_text = decode_string(required_field(request, "method"), "method");
        if (kind == "points" && method_text == "alpha") return alpha_result(input, request, field);
        mosk::persistence_request r;
        r.field = field;
        r.max_dimension = decode_count(required_field(request, "max_dimension"));
        r.cut_off = decode_double(required_field(request, "threshold"));
        if (!(r.cut_off >= 0)) throw std::invalid_argument("the threshold must not be negative");

        std::unique_ptr<mosk::finite_metric_space<double>> space;
        mosk::weighted_graph graph;
        mosk::simplex_list simplices;
        if (kind == "points" || kind == "distances") {
            const input_kind how = kind == "points" ? input_kind::points : input_kind::distances;
            check_internal_matrix(input);
            const input_matrix matrix(input, how);
            int code = 0;
            double p = 0.0;
            if (how == input_kind::points) {
                code = decode_int(required_field(request, "distance_code"));
                p = decode_double(required_field(request, "power"));
            }
            space = make_space(how, matrix, code, p);
            r.input = mosk::metric_space_input{space.get()};
            r.plan = plan_named(method_text, request, space->size());
        } else if (kind == "graph") {
            if (method_text != "graph") throw std::invalid_argument("a graph takes method \"graph\"");
            graph = decode_graph(input);
            r.input = mosk::graph_input{&graph};
        } else if (kind == "filtration") {
            if (method_text != "filtration") throw std::invalid_argument("a filtration takes method \"filtration\"");
            simplices = decode_simplices(input);
            // A list the library checked (its digest is the one reported
            // then) is not checked again.
            SEXP digest = list_field(request, "digest");
            const bool checked = digest != nullptr && TYPEOF(digest) == STRSXP && XLENGTH(digest) == 1 &&
                                 STRING_ELT(digest, 0) != NA_STRING &&
                                 digest_text(mosk::simplex_list_digest(simplices)) == CHAR(STRING_ELT(digest, 0));
            SEXP complete = list_field(request, "complete");
            if (!checked)
                mosk::check_simplicial_filtration(simplices, complete != nullptr && decode_int(complete) != 0);
            r.input = mosk::filtration_input{&simplices};
        } else {
            throw std::invalid_argument("input must be \"points\", \"distances\", \"graph\", \"filtration\" or \"array\"");
        }

        std::vector<double> values;
        SEXP given_values = list_field(request, "vertex_values");
        if (given_values != nullptr && given_values != R_NilValue) {
            values = decode_doubles(given_values, "vertex_values");
            r.vertex_values = &values;
        }
        SEXP rep_field = list_field(request, "representatives");
        const int rep = rep_field == nullptr ? 0 : decode_int(rep_field);
        if (rep < 0 || rep > 2) throw std::invalid_argument("representatives must be 0 (none), 1 (cycles) or 2 (cocycles)");
        if (rep != 0) {
            SEXP shorten_field = list_field(request, "shorten");
            const int passes = shorten_field == nullptr ? 0 : decode_int(shorten_field);
            if (passes < 0) throw std::invalid_argument("shorten must not be negative");
            mosk::representative_request representatives;
            representatives.kind = rep == 1 ? mosk::representative_kind::cycles : mosk::representative_kind::cocycles;
            representatives.shorten_passes = static_cast<unsigned>(passes);
            r.representatives = representatives;
        }

        // The R interface's rows are in order of dimension, birth and death,
        // whatever simplices close the classes: its Rips skeletons may be
        // collapsed (not with representatives, which the pipeline keeps).
        r.order_by_endpoints = true;
        r.collapse_edges = true;
        mosk::persistence_report report;
        const mosk::persistence_result found = mosk::compute_persistence(r, report, r_landmarks());
        SEXP barcode = PROTECT(encode_rows(found.rows));
        SEXP kept = nullptr;
        if (rep != 0) kept = representatives_list(found.representatives);
        PROTECT(kept == nullptr ? R_NilValue : kept);
        const unsigned long long vertex_count = report.vertex_count.value_or(0);
        if (report.landmarks.size() > static_cast<std::size_t>(INT_MAX) ||
            vertex_count > static_cast<unsigned long long>(INT_MAX))
            throw std::length_error("the counts do not fit an R integer");
        auto build = [&]() -> SEXP {
            SEXP result = PROTECT(kept != nullptr
                                      ? new_named_list({"barcode", "representatives", "landmark_count", "vertex_count",
                                                        "edge_count", "simplex_count"})
                                      : new_named_list({"barcode", "landmark_count", "vertex_count", "edge_count",
                                                        "simplex_count"}));
            R_xlen_t at = 0;
            SET_VECTOR_ELT(result, at++, barcode);
            if (kept != nullptr) SET_VECTOR_ELT(result, at++, kept);
            SET_VECTOR_ELT(result, at++, Rf_ScalarInteger(static_cast<int>(report.landmarks.size())));
            SET_VECTOR_ELT(result, at++, Rf_ScalarInteger(static_cast<int>(vertex_count)));
            SET_VECTOR_ELT(result, at++,
                           Rf_ScalarReal(report.edge_count ? static_cast<double>(*report.edge_count) : NA_REAL));
            SET_VECTOR_ELT(result, at++,
                           Rf_ScalarReal(report.simplex_count ? static_cast<double>(*report.simplex_count) : NA_REAL));
            SEXP method_symbol = Rf_install("method");
            Rf_setAttrib(result, method_symbol, Rf_mkString(mosk::method_name(report.method)));
            if (!report.reason.empty()) Rf_setAttrib(result, Rf_install("choice"), Rf_mkString(report.reason.c_str()));
            // The eps of the sparse Rips filtration, asked for or chosen.
            if (report.approximation)
                Rf_setAttrib(result, Rf_install("approximation"), Rf_ScalarReal(*report.approximation));
            UNPROTECT(1);
            return result;
        };
        SEXP result = call_r(build);
        UNPROTECT(2);
        return result;
    });
}

// A filtration of the caller's checked (and, with `complete`, completed)
// as kvel_persistence_internal reads it: `input` is list(vertices, sizes,
// values); returns the same layout with each simplex's vertices ascending
// and the faces added after the given simplices, with the attribute
// "digest": the library's digest of the checked list, as
// kvel_persistence_internal takes it back in the request's "digest".
KVEL_EXPORT SEXP kvel_filtration_internal(SEXP input, SEXP complete) {
    return guarded([&]() -> SEXP {
        mosk::simplex_list list = decode_simplices(input);
        const int add = decode_int(complete);
        if (add == NA_INTEGER) throw std::invalid_argument("complete must be TRUE or FALSE");
        mosk::check_simplicial_filtration(list, add != 0);
        const std::string digest = digest_text(mosk::simplex_list_digest(list));
        list_encoder result;
        add_simplex_list(result, list);
        result.attribute("digest", encode_string(digest));
        return result.encode();
    });
}

// The simplices of a list of vertex vectors, for simplicial_filtration():
// list(bad = the position of the first element that is not a plain
// numeric vector (integer or double, or logical with every element NA,
// without a class or dim attribute), 0 when there is none; vertices = every
// vertex as a double, one simplex after the other; sizes = the vertex
// count of each). vertices and sizes are NULL when an element is bad.
KVEL_EXPORT SEXP kvel_simplex_vertices_internal(SEXP simplices) {
    return guarded([&]() -> SEXP {
        if (TYPEOF(simplices) != VECSXP) throw std::invalid_argument("expected a list");
        const R_xlen_t m = Rf_xlength(simplices);
        R_xlen_t bad = 0;
        R_xlen_t total = 0;
        mosk::cancellation_poller poller;
        for (R_xlen_t i = 0; i < m && bad == 0; ++i) {
            SEXP s = VECTOR_ELT(simplices, i);
            poller.tick(8);
            const int type = TYPEOF(s);
            bool plain = (type == INTSXP || type == REALSXP || type == LGLSXP) && !OBJECT(s) &&
                         Rf_getAttrib(s, R_DimSymbol) == R_NilValue;
            if (plain && type == LGLSXP) {
                const int* v = LOGICAL(s);
                for (R_xlen_t j = 0; j < Rf_xlength(s) && plain; ++j) plain = v[j] == NA_LOGICAL;
            }
            if (!plain) bad = i + 1;
            total += Rf_xlength(s);
        }
        list_encoder result;
        result.add("bad", encode_double(static_cast<double>(bad)));
        if (bad == 0) {
            auto fill_vertices = [simplices, m](double* out) {
                for (R_xlen_t i = 0; i < m; ++i) {
                    if ((i + 1) % 65536 == 0) R_CheckUserInterrupt();
                    SEXP s = VECTOR_ELT(simplices, i);
                    const R_xlen_t k = Rf_xlength(s);
                    for (R_xlen_t j = 0; j < k; ++j) {
                        switch (TYPEOF(s)) {
                            case INTSXP: *out++ = INTEGER(s)[j] == NA_INTEGER ? NA_REAL : INTEGER(s)[j]; break;
                            case REALSXP: *out++ = REAL(s)[j]; break;
                            default: *out++ = NA_REAL; break;
                        }
                    }
                }
            };
            auto fill_sizes = [simplices, m](double* out) {
                for (R_xlen_t i = 0; i < m; ++i) out[i] = static_cast<double>(Rf_xlength(VECTOR_ELT(simplices, i)));
            };
            result.add("vertices", encode_filled<REALSXP>(static_cast<std::size_t>(total), fill_vertices))
                .add("sizes", encode_filled<REALSXP>(static_cast<std::size_t>(m), fill_sizes));
        } else {
            result.add("vertices", R_NilValue).add("sizes", R_NilValue);
        }
        return result.encode();
    });
}

