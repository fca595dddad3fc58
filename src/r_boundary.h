// The boundary between R and the C++ code of the entry points, shared by
// every file of src/: the R errors raised inside C++ code turned into
// exceptions (call_r), the exceptions turned into R errors once every C++
// object of a call is destroyed (guarded), R's interrupt as the library's
// cancellation hook, and the decoding of scalar arguments.
//
// C++ code must never be jumped over by an R error, or destructors are
// skipped. So:
//  * every failure of the C++ code is an exception; the outermost frame
//    (`guarded`) catches it, copies its message into a local buffer, lets
//    every C++ object of the call be destroyed, and only then calls Rf_error;
//  * every R API call that can raise an R error (allocation, coercion with a
//    warning turned into an error, an interrupt) runs through `call_r`, that
//    is Rcpp::unwindProtect, which catches the R error and throws it on as an
//    Rcpp::LongjumpException; once the C++ objects are gone, `guarded`
//    resumes R's unwinding where it stopped.
#ifndef KVEL_R_BOUNDARY_H
#define KVEL_R_BOUNDARY_H

#include <Rcpp.h>

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include <mosk/runtime/cancellation.hpp>
#include <mosk/runtime/memory_budget.hpp>

// The entry points' linkage: C names, visible outside kvel.so.
#if defined(_WIN32)
#define KVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define KVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kvel_boundary {

// ---------------------------------------------------------------------------
// Exceptions of argument decoding: Rcpp's types, with this package's texts
// whatever the installed Rcpp says by default ("Not a matrix.", "Not
// compatible: ..."). The texts are kept for the entry points' results
// (inst/include/mosk/COMPATIBILITY.md, `decoding-error-texts`).

template <typename Base>
class worded_exception : public Base {
public:
    explicit worded_exception(const char* text) : Base(), text_(text) {}
    const char* what() const noexcept override { return text_; }

private:
    const char* text_;  // a string literal
};

using not_a_matrix_error = worded_exception<Rcpp::not_a_matrix>;
using not_compatible_error = worded_exception<Rcpp::not_compatible>;

[[noreturn]] inline void throw_not_a_matrix() { throw not_a_matrix_error("not a matrix"); }
[[noreturn]] inline void throw_single_value_expected() { throw not_compatible_error("expecting a single value"); }
[[noreturn]] inline void throw_not_double() { throw not_compatible_error("not compatible with REALSXP"); }
[[noreturn]] inline void throw_not_integer() { throw not_compatible_error("not compatible with INTSXP"); }

// ---------------------------------------------------------------------------
// R errors inside C++ code.

template <typename Fn>
SEXP invoke_r(void* fn) {
    return (*static_cast<Fn*>(fn))();
}

// Runs fn(), a function of plain R API calls returning a SEXP, so that an R
// error inside it becomes an Rcpp::LongjumpException in this frame. fn must
// not hold C++ objects with destructors: an R error leaves it by longjmp.
template <typename Fn>
SEXP call_r(Fn& fn) {
    return Rcpp::unwindProtect(&invoke_r<Fn>, &fn);
}

// Runs fn(), a function of plain R API calls, from a destructor, where an
// exception may be on its way out (an R error or an interrupt that `guarded`
// is to resume among them). An R error inside fn is dropped, the error
// already in flight being the one reported. Returns whether fn completed.
template <typename Fn>
bool call_r_in_cleanup(Fn& fn) noexcept {
    try {
        (void)Rcpp::unwindProtect(&invoke_r<Fn>, &fn);
        return true;
    } catch (const Rcpp::LongjumpException& e) {
        R_ReleaseObject(e.token);  // the unwind is dropped, and its token with it
        return false;
    } catch (...) {
        return false;
    }
}

// The library's cancellation hook: R's interrupt check, on the calling
// thread. An interrupt (or a time limit) unwinds out of R_CheckUserInterrupt;
// call_r turns that into an Rcpp::LongjumpException, which leaves the
// library's loops destroying their objects, and `guarded` resumes R's
// unwinding.
inline bool check_r_interrupt() {
    auto check = []() -> SEXP {
        R_CheckUserInterrupt();
        return R_NilValue;
    };
    call_r(check);
    return false;
}

// Connects the hook for the duration of one call.
class interrupt_connection {
public:
    interrupt_connection() : previous_(mosk::set_cancellation_hook(&check_r_interrupt)) {}
    ~interrupt_connection() { mosk::set_cancellation_hook(previous_); }
    interrupt_connection(const interrupt_connection&) = delete;
    interrupt_connection& operator=(const interrupt_connection&) = delete;

private:
    mosk::cancellation_hook previous_;
};

// Raises an R error of class c(cls, "kvel_error", "error", "condition")
// with `message`.
// Only trivially destructible objects may be alive in the caller.
[[noreturn]] inline void raise_classed_error(const char* message, const char* cls) {
    SEXP condition = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(condition, 0, Rf_mkString(message));
    SET_VECTOR_ELT(condition, 1, R_NilValue);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    Rf_setAttrib(condition, R_NamesSymbol, names);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(classes, 0, Rf_mkChar(cls));
    SET_STRING_ELT(classes, 1, Rf_mkChar("kvel_error"));
    SET_STRING_ELT(classes, 2, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 3, Rf_mkChar("condition"));
    Rf_setAttrib(condition, R_ClassSymbol, classes);
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(4);  // not reached: stop() does not return
    Rf_error("%s", message);
}

// The frame around every entry point: runs body() and turns its exceptions
// into R errors once everything inside has been destroyed. Only trivially
// destructible objects live here when Rf_error or R_ContinueUnwind leave it.
// A memory bound reached becomes an error of class kvel_memory_error, and so
// does an allocation that the system refuses below it, which says so.
//
// `entry_point_texts` keeps the messages of the six entry points as they
// always were: the exception's own text for a failed allocation
// (inst/include/mosk/COMPATIBILITY.md, `memory-error-text`).
template <typename Body>
SEXP guarded(Body body, bool entry_point_texts = false) {
    char message[8192];
    message[0] = '\0';
    bool failed = false;
    bool out_of_memory = false;
    SEXP unwind_token = nullptr;
    SEXP result = R_NilValue;
    try {
        const interrupt_connection connection;
        result = body();
    } catch (const Rcpp::LongjumpException& e) {
        unwind_token = e.token;
    } catch (const mosk::memory_limit_exceeded& e) {
        out_of_memory = true;
        if (!entry_point_texts && e.needed <= e.limit) {
            // An allocation that failed below the limit: the system refused it.
            const std::string held = mosk::memory_limit_exceeded::bytes_text(e.needed);
            const std::string limit = mosk::memory_limit_exceeded::bytes_text(e.limit);
            std::snprintf(message, sizeof message,
                          "the system refused to allocate memory with %s held, below the limit of %s "
                          "(kvel_memory_limit())",
                          held.c_str(), limit.c_str());
        } else {
            std::snprintf(message, sizeof message,
                          "%s. A cut-off (`threshold`), a lower `max_dimension` or the witness method needs less; "
                          "the limit is set with kvel_memory_limit().",
                          e.what());
        }
    } catch (const std::bad_alloc& e) {
        out_of_memory = true;
        if (entry_point_texts) {
            std::snprintf(message, sizeof message, "%s", e.what());
        } else {
            const std::string limit = mosk::memory_limit_exceeded::bytes_text(mosk::memory_limit());
            std::snprintf(message, sizeof message,
                          "the system refused to allocate memory, below the limit of %s (kvel_memory_limit())",
                          limit.c_str());
        }
    } catch (const std::exception& e) {
        failed = true;
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        failed = true;
        std::snprintf(message, sizeof message, "%s", "unknown C++ exception");
    }
    if (unwind_token != nullptr) Rcpp::internal::resumeJump(unwind_token);
    if (out_of_memory) raise_classed_error(message, "kvel_memory_error");
    if (failed) Rf_error("%s", message);
    return result;
}

// ---------------------------------------------------------------------------
// Argument decoding.

// The types R coerces to integer and to double.
inline bool is_coercible_atomic(SEXP x) {
    switch (TYPEOF(x)) {
        case LGLSXP:
        case INTSXP:
        case REALSXP:
        case CPLXSXP:
        case RAWSXP:
            return true;
        default:
            return false;
    }
}

// x coerced to `type` by R (the same vector when it has that type already),
// with its data materialised, so that reading it allocates nothing.
inline SEXP coerced(SEXP x, SEXPTYPE type) {
    auto coerce = [x, type]() -> SEXP {
        SEXP y = static_cast<SEXPTYPE>(TYPEOF(x)) == type ? x : Rf_coerceVector(x, type);
        if (ALTREP(y)) {
            PROTECT(y);
            (void)DATAPTR(y);
            UNPROTECT(1);
        }
        return y;
    };
    return call_r(coerce);
}

// One R integer: length first, then type; R's coercion (2.9 -> 2, NA ->
// INT_MIN, with R's own warnings).
inline int decode_int(SEXP x) {
    if (Rf_xlength(x) != 1) throw_single_value_expected();
    if (!is_coercible_atomic(x)) throw_not_integer();
    return INTEGER(coerced(x, INTSXP))[0];
}

// One R double: length first, then type.
inline double decode_double(SEXP x) {
    if (Rf_xlength(x) != 1) throw_single_value_expected();
    if (!is_coercible_atomic(x)) throw_not_double();
    return REAL(coerced(x, REALSXP))[0];
}

}  // namespace kvel_boundary

#endif
