// The table of every .Call function of the package, registered with its
// argument count (R_init_kvel). Dynamic symbol lookup is off, so R rejects a
// call with the wrong number of arguments before it reaches the function.
// The package's R code calls them through the objects that
// useDynLib(kvel, .registration = TRUE) puts in its namespace
// (.Call(kvel_persistence_internal, ...)); a name with PACKAGE = "kvel"
// finds the same registered function.
#include "r_boundary.h"

#include <R_ext/Rdynload.h>

// The six entry points and the seed of their generator, in entry_points.cpp.
KVEL_EXPORT SEXP vr_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP distance_code,
                                   SEXP power);
KVEL_EXPORT SEXP vr_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value);
KVEL_EXPORT SEXP lw_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP landmark_count,
                                   SEXP candidate_count, SEXP distance_code, SEXP power);
KVEL_EXPORT SEXP lw_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP landmark_count,
                                SEXP candidate_count);
KVEL_EXPORT SEXP default_euclidean_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value, SEXP distance_code,
                                        SEXP power);
KVEL_EXPORT SEXP default_metric_kvel(SEXP x, SEXP max_dimension, SEXP max_filtration_value);
KVEL_EXPORT SEXP kvel_seed_rand(SEXP seed);
// The library's settings and defaults, in library_calls.cpp.
KVEL_EXPORT SEXP kvel_method_defaults_internal(SEXP n, SEXP max_dimension);
KVEL_EXPORT SEXP kvel_call_codes_internal();
KVEL_EXPORT SEXP kvel_memory_limit_internal(SEXP bytes);
KVEL_EXPORT SEXP kvel_threads_internal(SEXP count);
KVEL_EXPORT SEXP kvel_distance_matrix_internal(SEXP x);
KVEL_EXPORT SEXP kvel_dist_matrix_internal(SEXP values, SEXP size);
// The persistence call and the checks of written filtrations, in persistence_call.cpp.
KVEL_EXPORT SEXP kvel_field_internal(SEXP value);
KVEL_EXPORT SEXP kvel_persistence_internal(SEXP input, SEXP request);
KVEL_EXPORT SEXP kvel_filtration_internal(SEXP input, SEXP complete);
KVEL_EXPORT SEXP kvel_simplex_vertices_internal(SEXP simplices);
// Defined in vectorisation.cpp.
KVEL_EXPORT SEXP kvel_landscape_internal(SEXP birth, SEXP death, SEXP level_count);
KVEL_EXPORT SEXP kvel_landscape_grid_internal(SEXP birth, SEXP death, SEXP level_indices, SEXP grid);
KVEL_EXPORT SEXP kvel_silhouette_internal(SEXP birth, SEXP death, SEXP power, SEXP grid);
// The diagram distances, in statistics.cpp.
KVEL_EXPORT SEXP kvel_bottleneck_internal(SEXP x, SEXP y);
KVEL_EXPORT SEXP kvel_wasserstein_internal(SEXP x, SEXP y, SEXP order, SEXP ground, SEXP relative_error);
// The matrices of many diagrams, in diagram_matrix.cpp.
KVEL_EXPORT SEXP kvel_diagram_distances_internal(SEXP diagrams, SEXP metric, SEXP order, SEXP ground,
                                                 SEXP relative_error, SEXP first, SEXP count);
KVEL_EXPORT SEXP kvel_diagram_kernel_internal(SEXP diagrams, SEXP kernel, SEXP directions, SEXP parameter,
                                              SEXP first, SEXP count);
KVEL_EXPORT SEXP kvel_diagram_cross_distances_internal(SEXP rows, SEXP columns, SEXP metric, SEXP order,
                                                       SEXP ground, SEXP relative_error, SEXP first, SEXP count);
KVEL_EXPORT SEXP kvel_diagram_cross_kernel_internal(SEXP rows, SEXP columns, SEXP kernel, SEXP directions,
                                                    SEXP parameter, SEXP first, SEXP count);
// The feature vectors of many barcodes, in feature_vectors.cpp.
KVEL_EXPORT SEXP kvel_feature_vectors_internal(SEXP barcodes, SEXP superlevel, SEXP infinite_death, SEXP dimension,
                                               SEXP code, SEXP parameters);

#define KVEL_CALL(name, count) {#name, reinterpret_cast<DL_FUNC>(&name), count}

static const R_CallMethodDef call_methods[] = {
    KVEL_CALL(vr_euclidean_kvel, 5),
    KVEL_CALL(vr_metric_kvel, 3),
    KVEL_CALL(lw_euclidean_kvel, 7),
    KVEL_CALL(lw_metric_kvel, 5),
    KVEL_CALL(default_euclidean_kvel, 5),
    KVEL_CALL(default_metric_kvel, 3),
    KVEL_CALL(kvel_seed_rand, 1),
    KVEL_CALL(kvel_method_defaults_internal, 2),
    KVEL_CALL(kvel_call_codes_internal, 0),
    KVEL_CALL(kvel_memory_limit_internal, 1),
    KVEL_CALL(kvel_threads_internal, 1),
    KVEL_CALL(kvel_distance_matrix_internal, 1),
    KVEL_CALL(kvel_dist_matrix_internal, 2),
    KVEL_CALL(kvel_landscape_internal, 3),
    KVEL_CALL(kvel_landscape_grid_internal, 4),
    KVEL_CALL(kvel_silhouette_internal, 4),
    KVEL_CALL(kvel_bottleneck_internal, 2),
    KVEL_CALL(kvel_wasserstein_internal, 5),
    KVEL_CALL(kvel_diagram_distances_internal, 7),
    KVEL_CALL(kvel_diagram_kernel_internal, 6),
    KVEL_CALL(kvel_diagram_cross_distances_internal, 8),
    KVEL_CALL(kvel_diagram_cross_kernel_internal, 7),
    KVEL_CALL(kvel_persistence_internal, 2),
    KVEL_CALL(kvel_field_internal, 1),
    KVEL_CALL(kvel_filtration_internal, 2),
    KVEL_CALL(kvel_simplex_vertices_internal, 1),
    KVEL_CALL(kvel_feature_vectors_internal, 6),
    {nullptr, nullptr, 0}};

#undef KVEL_CALL

KVEL_EXPORT void R_init_kvel(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
