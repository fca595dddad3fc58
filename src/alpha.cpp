// The alpha engine of the binding. The only file of the package that
// includes the alpha pipeline, and so CGAL: compiled once, with the flags
// CGAL needs (Makevars). The persistence call (persistence_call.cpp) takes
// the engine from here and hands it to the library's compute_persistence.

// CGAL's failure handlers can abort or exit the process when asked to (by
// default they throw, and the library never asks otherwise); R refuses
// compiled code that links abort or exit, so after the C library's own
// declarations they are names of this file, defined at its end as R errors.
#include <cstdlib>
namespace std {
[[noreturn]] void kvel_cgal_abort() noexcept;
[[noreturn]] void kvel_cgal_exit(int) noexcept;
}  // namespace std
#define abort kvel_cgal_abort
#define exit kvel_cgal_exit

#include "call_support.h"

#include <mosk/alpha_pipeline.hpp>

// The alpha engine the persistence call hands to compute_persistence
// (persistence_call.cpp, alpha_result): this file alone includes it.
const mosk::persistence_engine<mosk::alpha_input>& kvel_binding::alpha_engine() {
    static const mosk::alpha_complex_engine engine;
    return engine;
}

#undef abort
#undef exit

// The abort and exit of this file (see the top), reached only if CGAL were
// told to abort or exit on a failure.
[[noreturn]] void std::kvel_cgal_abort() noexcept { Rf_error("the geometry library stopped on a failure"); }
[[noreturn]] void std::kvel_cgal_exit(int) noexcept { Rf_error("the geometry library stopped on a failure"); }
