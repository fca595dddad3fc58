// Everything of the mosk library: persistent homology over Z/2 of finite
// metric spaces, header-only, no dependency beyond the C++17 standard
// library.
//
// The folders, from the bottom up; a header includes only its own folder and
// the folders listed before it (statistics/ only detail/ and runtime/):
//   detail/       containers and utilities
//   runtime/      cancellation, memory limit, threads
//   metric/       metric spaces, distance functions, landmark selection
//   complex/      filtrations and their builders (Vietoris-Rips, lazy witness)
//   persistence/  barcodes, the explicit and the implicit (flag) engines
//   statistics/   diagram distances, landscapes, silhouettes
//   pipelines.hpp metric space to barcode, and the default choice of method
//
// Apart, and not included here: alpha/ and alpha_pipeline.hpp, the alpha
// filtration of points in the plane and in space, which need CGAL, GMP and
// MPFR (include alpha_pipeline.hpp, compile with -frounding-math and link
// -lmpfr -lgmp).
#ifndef MOSK_MOSK_HPP
#define MOSK_MOSK_HPP

#include "detail/detail.hpp"
#include "runtime/runtime.hpp"
#include "metric/metric.hpp"
#include "complex/complex.hpp"
#include "persistence/persistence.hpp"
#include "statistics/statistics.hpp"
#include "pipelines.hpp"

#endif
