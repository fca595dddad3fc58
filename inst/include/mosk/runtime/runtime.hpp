// runtime/: what every long computation runs under: the cancellation hook and
// its pollers (cancellation.hpp), the memory limit and the account that
// enforces it (memory_budget.hpp), and the thread count and thread team
// (parallel.hpp), and the error of a request whose options do not go
// together (unsupported_request.hpp); and every tuning constant of the
// library with its measurement (tuning.hpp). A host (the R binding, a test) connects its interrupt
// check and sets the limits here; nothing here knows about topology.
//
// May include: the standard library and runtime/ itself.
#ifndef MOSK_RUNTIME_RUNTIME_HPP
#define MOSK_RUNTIME_RUNTIME_HPP

#include "cancellation.hpp"
#include "memory_budget.hpp"
#include "parallel.hpp"
#include "tuning.hpp"
#include "unsupported_request.hpp"

#endif
