// The .Call entry points of the vectorisations computed in C++: the exact
// persistence landscape of a set of intervals, its values on a grid, and the
// silhouette on a grid (mosk/statistics/landscape.hpp). Registered in the
// table of entry_points.cpp.
//
// Errors as in entry_points.cpp: every failure of the C++ code is an
// exception, caught by `guarded`, which copies its message, lets the C++
// objects of the call be destroyed and only then raises the R error. R API
// calls that may raise an R error (allocations, the interrupt check) run
// through `call_r`, which turns the R error into a C++ exception with
// R_UnwindProtect; `guarded` resumes R's unwinding once the C++ objects are
// gone.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include <mosk/cancellation.hpp>
#include <mosk/statistics/landscape.hpp>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#if defined(_WIN32)
#define KVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define KVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct r_unwind_exception {};

SEXP unwind_token = nullptr;

template <typename Fn>
SEXP invoke_r(void* fn) {
    return (*static_cast<Fn*>(fn))();
}

void jump_back(void* buffer, Rboolean jump) {
    if (jump == TRUE) std::longjmp(*static_cast<std::jmp_buf*>(buffer), 1);
}

// fn() (plain R API calls, no C++ objects with destructors) with an R error
// turned into r_unwind_exception here.
template <typename Fn>
SEXP call_r(Fn& fn) {
    std::jmp_buf buffer;
    if (setjmp(buffer) != 0) throw r_unwind_exception();
    SEXP result = R_UnwindProtect(&invoke_r<Fn>, &fn, &jump_back, &buffer, unwind_token);
    SETCAR(unwind_token, R_NilValue);
    return result;
}

// The library's cancellation hook during a call: R's interrupt check.
bool check_r_interrupt() {
    auto check = []() -> SEXP {
        R_CheckUserInterrupt();
        return R_NilValue;
    };
    call_r(check);
    return false;
}

class interrupt_connection {
public:
    interrupt_connection() : previous_(mosk::set_cancellation_hook(&check_r_interrupt)) {}
    ~interrupt_connection() { mosk::set_cancellation_hook(previous_); }
    interrupt_connection(const interrupt_connection&) = delete;
    interrupt_connection& operator=(const interrupt_connection&) = delete;

private:
    mosk::cancellation_hook previous_;
};

// Runs body(); its exceptions become R errors once everything inside has
// been destroyed. Only trivially destructible objects are alive here when
// Rf_error or R_ContinueUnwind leave the frame.
template <typename Body>
SEXP guarded(Body body) {
    if (unwind_token == nullptr) {
        SEXP token = R_MakeUnwindCont();
        R_PreserveObject(token);
        unwind_token = token;
    }
    char message[1024];
    message[0] = '\0';
    bool failed = false;
    bool unwinding = false;
    SEXP result = R_NilValue;
    try {
        const interrupt_connection connection;
        result = body();
    } catch (const r_unwind_exception&) {
        unwinding = true;
    } catch (const std::exception& e) {
        failed = true;
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        failed = true;
        std::snprintf(message, sizeof message, "%s", "unknown C++ exception");
    }
    if (unwinding) R_ContinueUnwind(unwind_token);
    if (failed) Rf_error("%s", message);
    return result;
}

// A double vector's elements (no coercion: the R code passes doubles).
std::vector<double> doubles(SEXP x, const char* name) {
    if (TYPEOF(x) != REALSXP) {
        char text[160];
        std::snprintf(text, sizeof text, "%s must be a double vector", name);
        throw std::invalid_argument(text);
    }
    const double* values = REAL(x);
    return std::vector<double>(values, values + XLENGTH(x));
}

// Landscape levels, 1-based, as 0-based indices.
std::vector<std::size_t> levels(SEXP x) {
    if (TYPEOF(x) != INTSXP) throw std::invalid_argument("levels must be an integer vector");
    std::vector<std::size_t> result;
    const int* values = INTEGER(x);
    for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
        if (values[i] == NA_INTEGER || values[i] < 1) throw std::invalid_argument("levels must be positive");
        result.push_back(static_cast<std::size_t>(values[i]) - 1);
    }
    return result;
}

int one_count(SEXP x, const char* name) {
    if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER || INTEGER(x)[0] < 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s must be one non-negative integer", name);
        throw std::invalid_argument(text);
    }
    return INTEGER(x)[0];
}

double one_double(SEXP x, const char* name) {
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1) {
        char text[160];
        std::snprintf(text, sizeof text, "%s must be one double", name);
        throw std::invalid_argument(text);
    }
    return REAL(x)[0];
}

void check_length(std::size_t rows, std::size_t columns) {
    if (rows > static_cast<std::size_t>(INT_MAX) || columns > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("the result has more rows or columns than an R matrix can hold");
}

}  // namespace

// list(level 1, ..., level m) of the intervals [birth, death), each level a
// two-column matrix of its breakpoints (x, y); m is `level_count` or, when
// smaller, the number of intervals of positive length.
KVEL_EXPORT SEXP kvel_landscape_internal(SEXP birth, SEXP death, SEXP level_count) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = doubles(birth, "birth");
        const std::vector<double> d = doubles(death, "death");
        const int count = one_count(level_count, "level_count");
        const std::vector<mosk::landscape_function> landscape =
            mosk::exact_landscape(b, d, static_cast<std::size_t>(count));
        for (const mosk::landscape_function& f : landscape) check_length(f.x.size(), 2);
        auto build = [&landscape]() -> SEXP {
            SEXP result = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(landscape.size())));
            for (std::size_t k = 0; k < landscape.size(); ++k) {
                const mosk::landscape_function& f = landscape[k];
                const int n = static_cast<int>(f.x.size());
                SEXP m = Rf_allocMatrix(REALSXP, n, 2);
                SET_VECTOR_ELT(result, static_cast<R_xlen_t>(k), m);
                double* out = REAL(m);
                std::copy(f.x.begin(), f.x.end(), out);
                std::copy(f.y.begin(), f.y.end(), out + n);
            }
            UNPROTECT(1);
            return result;
        };
        return call_r(build);
    });
}

// The landscape levels `levels` (1-based) of the intervals on `grid`: a
// length(grid) x length(levels) matrix.
KVEL_EXPORT SEXP kvel_landscape_grid_internal(SEXP birth, SEXP death, SEXP level_indices, SEXP grid) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = doubles(birth, "birth");
        const std::vector<double> d = doubles(death, "death");
        const std::vector<std::size_t> wanted = levels(level_indices);
        const std::vector<double> t = doubles(grid, "grid");
        check_length(t.size(), wanted.size());
        const std::size_t count = wanted.empty() ? 0 : *std::max_element(wanted.begin(), wanted.end()) + 1;
        const std::vector<mosk::landscape_function> landscape = mosk::exact_landscape(b, d, count);
        auto build = [&]() -> SEXP {
            const R_xlen_t rows = static_cast<R_xlen_t>(t.size());
            SEXP result = Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(wanted.size()));
            double* out = REAL(result);
            for (std::size_t j = 0; j < wanted.size(); ++j) {
                double* column = out + static_cast<R_xlen_t>(j) * rows;
                if (wanted[j] >= landscape.size()) {
                    std::fill(column, column + rows, 0.0);
                    continue;
                }
                const mosk::landscape_function& f = landscape[wanted[j]];
                for (R_xlen_t i = 0; i < rows; ++i) column[i] = f(t[i]);
            }
            return result;
        };
        return call_r(build);
    });
}

// The silhouette of power `power` of the intervals on `grid`.
KVEL_EXPORT SEXP kvel_silhouette_internal(SEXP birth, SEXP death, SEXP power, SEXP grid) {
    return guarded([&]() -> SEXP {
        const std::vector<double> b = doubles(birth, "birth");
        const std::vector<double> d = doubles(death, "death");
        const double p = one_double(power, "power");
        const std::vector<double> t = doubles(grid, "grid");
        const std::vector<double> values = mosk::silhouette(b, d, p, t);
        auto build = [&values]() -> SEXP {
            SEXP result = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(values.size()));
            std::copy(values.begin(), values.end(), REAL(result));
            return result;
        };
        return call_r(build);
    });
}
