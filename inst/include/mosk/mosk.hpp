// Everything of the mosk library: persistent homology over Z/p of finite
// metric spaces, graphs, written filtrations and arrays, header-only, no
// dependency beyond the C++17 standard library.
//
// The rules the six native entry points' results depend on, and the tests
// that pin them, are listed in COMPATIBILITY.md next to this header.
//
// The folders, from the bottom up; a header includes only its own folder and
// the folders listed before it (statistics/ only detail/ and runtime/):
//   detail/       containers and utilities
//   legacy/       the matrix and barcode types in the shapes of the entry
//                 points' interface, fenced so new code does not copy them
//   runtime/      cancellation, memory limit, threads
//   metric/       metric spaces, distance functions, landmark selection
//   complex/      filtrations and their builders (Vietoris-Rips, sparse Rips,
//                 lazy witness, graphs, distance to measure, written ones)
//   persistence/  barcodes, coefficient fields, the explicit, flag, cubical
//                 and graded engines
//   statistics/   diagram distances and their matrices, kernels, landscapes,
//                 silhouettes
//   method_plan.hpp  the methods of a metric space, their plans and the
//                    default choice between them
//   cost_model.hpp   the estimates of the Vietoris-Rips and sparse Rips work
//                    behind the automatic method
//   pipelines.hpp    one request to its result and report: every input's
//                    engine behind a seam
//
// Apart, and not included here: alpha/ and alpha_pipeline.hpp, the alpha
// filtration of points in the plane and in space, which need CGAL, GMP and
// MPFR (include alpha_pipeline.hpp, compile with -frounding-math and link
// -lmpfr -lgmp).
#ifndef MOSK_MOSK_HPP
#define MOSK_MOSK_HPP

#include "detail/detail.hpp"
#include "legacy/legacy.hpp"
#include "runtime/runtime.hpp"
#include "metric/metric.hpp"
#include "complex/complex.hpp"
#include "persistence/persistence.hpp"
#include "statistics/statistics.hpp"
#include "pipelines.hpp"
#include "legacy/entry_point_pipelines.hpp"

#endif
