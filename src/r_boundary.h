// The boundary between R and the C++ code of the .Call functions, shared by
// every file of src/. A new .Call function is written with what this file
// gives, and nothing else of R's API:
//
//  * `guarded(body)`: the frame of every .Call function;
//  * the decoders (`decode_*`), which turn an argument into a C++ value or
//    throw, with the texts R callers see;
//  * the encoders (`encode_*`, `list_encoder` for named lists with
//    attributes), which turn a C++ value into a new R object: results are
//    built with them, not with PROTECTs of their own;
//  * `call_r(fn)`, for the R API calls of an encoder that none of those
//    covers, and `held_object`, which keeps an R object alive for a call.
//
// C++ code must never be jumped over by an R error, or destructors are
// skipped. So:
//  * every failure of the C++ code is an exception; the outermost frame
//    (`guarded`) catches it, copies its message into a local buffer, lets
//    every C++ object of the call be destroyed, and only then raises the R
//    error;
//  * every R API call that can raise an R error (allocation, coercion with a
//    warning turned into an error, an interrupt) runs through `call_r`, that
//    is R_UnwindProtect, which stops the R error's unwinding in that frame
//    and throws it on as an `r_unwind` exception; once the C++ objects are
//    gone, `guarded` resumes the unwinding where it stopped
//    (R_ContinueUnwind).
//
// Decoders read their argument and run R's coercions through call_r;
// encoders build their object in one call_r and return it unprotected, so
// that the caller either returns it at once or protects it before the next
// allocation.
#ifndef KVEL_R_BOUNDARY_H
#define KVEL_R_BOUNDARY_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <mosk/legacy/basic_matrix.hpp>
#include <mosk/legacy/barcode_collection.hpp>
#include <mosk/runtime/cancellation.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/runtime/unsupported_request.hpp>
#include <mosk/statistics/diagram.hpp>

// The linkage of the .Call functions: C names, visible outside kvel.so.
#if defined(_WIN32)
#define KVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define KVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kvel_boundary {

// ---------------------------------------------------------------------------
// Exceptions of argument decoding, with this package's texts. The texts are
// kept for the entry points' results (inst/include/mosk/COMPATIBILITY.md,
// `decoding-error-texts`).

class decoding_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

[[noreturn]] inline void throw_not_a_matrix() { throw decoding_error("not a matrix"); }
[[noreturn]] inline void throw_single_value_expected() { throw decoding_error("expecting a single value"); }
[[noreturn]] inline void throw_not_double() { throw decoding_error("not compatible with REALSXP"); }
[[noreturn]] inline void throw_not_integer() { throw decoding_error("not compatible with INTSXP"); }

// ---------------------------------------------------------------------------
// R errors inside C++ code.

// An R error (or interrupt) stopped by call_r on its way up: `token` is the
// continuation that R_ContinueUnwind resumes, held by R_PreserveObject until
// it is resumed or dropped.
struct r_unwind {
    SEXP token;
};

namespace detail {

template <typename Fn>
SEXP invoke_r(void* fn) {
    return (*static_cast<Fn*>(fn))();
}

// R_UnwindProtect's clean-up: on an R error it leaves for call_r's setjmp,
// before R jumps on over the C++ frames above.
inline void stop_unwind(void* jump_buffer, Rboolean jumping) {
    if (jumping) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}

// The continuation that R_UnwindProtect fills, preserved. Allocates: called
// outside any C++ object that an R error would skip (see call_r).
inline SEXP new_continuation() {
    SEXP token = R_MakeUnwindCont();
    R_PreserveObject(token);
    return token;
}

}  // namespace detail

// Runs fn(), a function of plain R API calls returning a SEXP, so that an R
// error inside it becomes an r_unwind exception in this frame. fn must not
// hold C++ objects with destructors: an R error leaves it by longjmp, and
// so it leaves this frame's setjmp, where only trivially destructible
// objects live. (The allocation of the continuation can itself fail only
// when R is out of memory, an R error that then jumps over the caller.)
template <typename Fn>
SEXP call_r(Fn& fn) {
    SEXP token = detail::new_continuation();
    std::jmp_buf jump_buffer;
    if (setjmp(jump_buffer) != 0) throw r_unwind{token};
    SEXP result = R_UnwindProtect(&detail::invoke_r<Fn>, &fn, &detail::stop_unwind, &jump_buffer, token);
    R_ReleaseObject(token);
    return result;
}

// Runs fn(), a function of plain R API calls, from a destructor, where an
// exception may be on its way out (an R error or an interrupt that `guarded`
// is to resume among them). An R error inside fn is dropped, the error
// already in flight being the one reported. Returns whether fn completed.
template <typename Fn>
bool call_r_in_cleanup(Fn& fn) noexcept {
    try {
        (void)call_r(fn);
        return true;
    } catch (const r_unwind& e) {
        R_ReleaseObject(e.token);  // the unwind is dropped, and its token with it
        return false;
    } catch (...) {
        return false;
    }
}

// Keeps x from the garbage collector until release_object(x): R's precious
// list, so that no PROTECT has to be balanced across C++ code. x may be a
// new object that nothing protects yet: it is protected while call_r
// allocates its continuation. (On an R error, R's unwinding resets the
// protection stack.)
inline void hold_object(SEXP x) {
    auto preserve = [x]() -> SEXP {
        R_PreserveObject(x);
        return R_NilValue;
    };
    PROTECT(x);
    call_r(preserve);
    UNPROTECT(1);
}

inline void release_object(SEXP x) { R_ReleaseObject(x); }

// An R object kept from the garbage collector while this lives
// (hold_object).
class held_object {
public:
    explicit held_object(SEXP x) : x_(x) { hold_object(x); }
    ~held_object() { release_object(x_); }
    held_object(const held_object&) = delete;
    held_object& operator=(const held_object&) = delete;

    SEXP get() const { return x_; }

private:
    SEXP x_;
};

// The library's cancellation hook: R's interrupt check, on the calling
// thread. An interrupt (or a time limit) unwinds out of R_CheckUserInterrupt;
// call_r turns that into an r_unwind exception, which leaves the library's
// loops destroying their objects, and `guarded` resumes R's unwinding.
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

// What an exception of the library says about the call. The library
// reports options that do not go together as unsupported_request, data it
// cannot take (and sizes past what it can index) as invalid_argument,
// length_error or domain_error, and values past the range of a double as
// overflow or range errors; any other logic_error is a broken invariant,
// and anything else was not foreseen: both are faults of the library, not
// of the input.
enum class error_kind { argument, input, internal };

inline error_kind error_kind_of(const std::exception& e) {
    if (dynamic_cast<const mosk::unsupported_request*>(&e) != nullptr) return error_kind::argument;
    if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr ||
        dynamic_cast<const std::length_error*>(&e) != nullptr ||
        dynamic_cast<const std::domain_error*>(&e) != nullptr ||
        dynamic_cast<const std::overflow_error*>(&e) != nullptr ||
        dynamic_cast<const std::underflow_error*>(&e) != nullptr ||
        dynamic_cast<const std::range_error*>(&e) != nullptr)
        return error_kind::input;
    return error_kind::internal;
}

// Appended to the message of an internal error.
constexpr const char* internal_error_request =
    ". This is a fault of kvel, not of the data: please report it, with the call that raised it, to "
    "maintainer(\"kvel\")";

// The frame around every .Call function: runs body() and turns its
// exceptions into R errors once everything inside has been destroyed. Only
// trivially destructible objects live here when Rf_error or
// R_ContinueUnwind leave it. A memory bound reached becomes an error of
// class kvel_memory_error, and so does an allocation that the system
// refuses below it, which says so. Any other exception becomes a
// kvel_argument_error, a kvel_input_error or a kvel_internal_error
// (error_kind_of).
//
// `entry_point_texts` keeps the messages of the six entry points as they
// always were: the exception's own text for a failed allocation
// (inst/include/mosk/COMPATIBILITY.md, `memory-error-text`).
template <typename Body>
SEXP guarded(Body body, bool entry_point_texts = false) {
    char message[8192];
    message[0] = '\0';
    bool failed = false;
    error_kind kind = error_kind::input;
    bool out_of_memory = false;
    SEXP unwind_token = nullptr;
    SEXP result = R_NilValue;
    try {
        const interrupt_connection connection;
        result = body();
    } catch (const r_unwind& e) {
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
                          "%s; the limit is set with kvel_memory_limit().",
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
        kind = error_kind_of(e);
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        failed = true;
        kind = error_kind::internal;
        std::snprintf(message, sizeof message, "%s", "unknown C++ exception");
    }
    if (unwind_token != nullptr) {
        // R_ContinueUnwind does not return; the token is released first,
        // while R's own frames still reach it.
        PROTECT(unwind_token);
        R_ReleaseObject(unwind_token);
        R_ContinueUnwind(unwind_token);
    }
    if (out_of_memory) raise_classed_error(message, "kvel_memory_error");
    if (failed && !entry_point_texts) {
        if (kind == error_kind::argument) raise_classed_error(message, "kvel_argument_error");
        if (kind == error_kind::input) raise_classed_error(message, "kvel_input_error");
        // A broken invariant is the library's fault, whatever the input.
        const std::size_t length = std::strlen(message);
        std::snprintf(message + length, sizeof message - length, "%s", internal_error_request);
        raise_classed_error(message, "kvel_internal_error");
    }
    if (failed) Rf_error("%s", message);
    return result;
}

// ---------------------------------------------------------------------------
// Decoders. Each takes one argument (or one element of a request list) and
// returns a C++ value, or throws with the text R callers see. Two kinds:
//  * coercing decoders (decode_int, decode_double, decode_count,
//    decode_ints, decode_doubles), which take what R coerces to their type,
//    with R's coercions and warnings: the arguments users give;
//  * exact decoders (decode_exact_*), which take only their type, for the
//    arguments the package's R code has already made of that type.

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
// with its data materialised, so that reading it allocates nothing. The
// result is unprotected.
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

// One R integer widened with its sign to unsigned 64 bits: -1 gives
// 2^64 - 1 (inst/include/mosk/COMPATIBILITY.md, `dimension-sum-32-bit`).
inline unsigned long long decode_count(SEXP x) {
    return static_cast<unsigned long long>(static_cast<long long>(decode_int(x)));
}

// One whole number held in a double, 0 to 2^53; `refused` is the text for
// any other value (a fraction, a negative number, NaN).
inline unsigned long long decode_whole_number(SEXP x, const char* refused) {
    const double value = decode_double(x);
    if (!(value >= 0 && value <= 9007199254740992.0) || value != std::floor(value))
        throw std::invalid_argument(refused);
    return static_cast<unsigned long long>(value);
}

// One string, not NA, for the argument `name`.
inline std::string decode_string(SEXP x, const char* name) {
    if (TYPEOF(x) != STRSXP || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        throw std::invalid_argument(std::string("`") + name + "` must be one string");
    return CHAR(STRING_ELT(x, 0));
}

// A numeric vector's values (coerced to double), for `name`.
inline std::vector<double> decode_doubles(SEXP x, const char* name) {
    if (!is_coercible_atomic(x)) throw std::invalid_argument(std::string("`") + name + "` must be numeric");
    SEXP values = coerced(x, REALSXP);
    const double* v = REAL(values);
    return std::vector<double>(v, v + Rf_xlength(values));
}

// An integer vector (coerced), for `name`; NA is an error.
inline std::vector<int> decode_ints(SEXP x, const char* name) {
    if (!is_coercible_atomic(x)) throw std::invalid_argument(std::string("`") + name + "` must be integer");
    SEXP values = coerced(x, INTSXP);
    const int* v = INTEGER(values);
    const R_xlen_t n = Rf_xlength(values);
    for (R_xlen_t i = 0; i < n; ++i)
        if (v[i] == NA_INTEGER) throw std::invalid_argument(std::string("`") + name + "` must not be NA");
    return std::vector<int>(v, v + n);
}

// A double vector's elements, for `name`.
inline std::vector<double> decode_exact_doubles(SEXP x, const char* name) {
    if (TYPEOF(x) != REALSXP) throw std::invalid_argument(std::string(name) + " must be a double vector");
    const double* values = REAL(x);
    return std::vector<double>(values, values + XLENGTH(x));
}

// One double, for `name`.
inline double decode_exact_double(SEXP x, const char* name) {
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1) throw std::invalid_argument(std::string(name) + " must be one double");
    return REAL(x)[0];
}

// One integer, not NA and not negative, for `name`.
inline int decode_exact_count(SEXP x, const char* name) {
    if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER || INTEGER(x)[0] < 0)
        throw std::invalid_argument(std::string(name) + " must be one non-negative integer");
    return INTEGER(x)[0];
}

// A double matrix read in place: element (i, j) at values[i + j * rows].
struct double_matrix_view {
    const double* values;
    R_xlen_t rows;
    R_xlen_t columns;
};

// x as a double matrix whose dim matches its length; `refused` is the text
// when it is not a double matrix at all.
inline double_matrix_view decode_exact_double_matrix(SEXP x, const char* refused) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) throw std::invalid_argument(refused);
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    return double_matrix_view{REAL(x), INTEGER(dim)[0], INTEGER(dim)[1]};
}

// The element `name` of the named list `list`, or null when it has none.
inline SEXP list_field(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return nullptr;
    const R_xlen_t n = Rf_xlength(list);
    for (R_xlen_t i = 0; i < n; ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return nullptr;
}

// The element `name` of a request list, which must have it.
inline SEXP required_field(SEXP list, const char* name) {
    SEXP x = list_field(list, name);
    if (x == nullptr) throw std::invalid_argument(std::string("the request has no `") + name + "`");
    return x;
}

// A persistence diagram of one dimension: a double matrix of two columns,
// births and deaths (Inf: a class that never dies), as the R code passes it
// after its checks; the library checks the values again.
inline mosk::persistence_diagram decode_diagram(SEXP x) {
    const double_matrix_view m = decode_exact_double_matrix(x, "a diagram must be a double matrix");
    if (m.columns != 2 || Rf_xlength(x) != 2 * m.rows)
        throw std::invalid_argument("a diagram must have two columns, births and deaths");
    mosk::persistence_diagram diagram;
    diagram.reserve(static_cast<std::size_t>(m.rows));
    for (R_xlen_t i = 0; i < m.rows; ++i) diagram.add(m.values[i], m.values[i + m.rows]);
    return diagram;
}

// ---------------------------------------------------------------------------
// Encoders. Every R object a .Call function returns is built with these, and
// no result is built with PROTECT anywhere else. Two layers:
//  * the encode_* functions and list_encoder, called from C++ code: each
//    runs its own call_r and returns its object unprotected, for the caller
//    to return at once, to hand to a list_encoder (which holds it) or to hold
//    (held_object) before anything else allocates;
//  * the new_* builders and the helpers beside them, plain R API calls for
//    the inside of one call_r (the elements of encode_list, the fill of
//    encode_filled), which protect what they allocate until it is reachable
//    from the object they return.
// Sizes are checked against R's before anything is allocated: a length past
// R_XLEN_T_MAX, and the rows or columns of a matrix past INT_MAX, are
// length_errors.

// A vector length, checked.
inline R_xlen_t checked_length(std::size_t length) {
    if (length > static_cast<std::size_t>(R_XLEN_T_MAX))
        throw std::length_error("the result has more elements than an R vector can hold");
    return static_cast<R_xlen_t>(length);
}

// The dimensions of a matrix, checked: `text` says what does not fit.
inline void check_matrix_size(unsigned long long rows, unsigned long long columns,
                              const char* text = "the result has more rows or columns than an R matrix can hold") {
    if (rows > static_cast<unsigned long long>(INT_MAX) || columns > static_cast<unsigned long long>(INT_MAX))
        throw std::length_error(text);
}

// A double vector of `count` values from `values`.
inline SEXP new_doubles(const double* values, R_xlen_t count) {
    SEXP result = Rf_allocVector(REALSXP, count);
    std::copy(values, values + count, REAL(result));
    return result;
}

// The attribute `name` of x set to `value` (new, unprotected: it is kept
// while the symbol is looked up). x must be protected.
inline void set_attribute(SEXP x, const char* name, SEXP value) {
    PROTECT(value);
    Rf_setAttrib(x, Rf_install(name), value);
    UNPROTECT(1);
}

// The column names of the matrix x (protected), name(c) for column c, its
// rows unnamed.
template <typename Name>
void set_column_names(SEXP x, R_xlen_t count, Name& name) {
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
    for (R_xlen_t c = 0; c < count; ++c) SET_STRING_ELT(labels, c, Rf_mkChar(name(c)));
    SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 1, labels);
    Rf_setAttrib(x, R_DimNamesSymbol, dimnames);
    UNPROTECT(2);
}

// One element of a list under construction (encode_list): put() stores a new
// object there, from where the list keeps it, and returns it.
struct list_slot {
    SEXP list;
    R_xlen_t index;
    SEXP put(SEXP value) const {
        SET_VECTOR_ELT(list, index, value);
        return value;
    }
};

// An unnamed list of `count` elements, element(slot) storing element
// slot.index (or leaving it NULL) with plain R API calls: a list of many
// objects in one call_r.
template <typename Element>
SEXP encode_list(std::size_t count, Element& element) {
    const R_xlen_t n = checked_length(count);
    auto build = [n, &element]() -> SEXP {
        SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) element(list_slot{result, i});
        UNPROTECT(1);
        return result;
    };
    return call_r(build);
}

// A vector of `type` (REALSXP, INTSXP or LGLSXP) and `count` elements that
// fill(pointer to the elements) writes with plain code; it may check for an
// interrupt (R_CheckUserInterrupt), as it runs inside call_r.
template <SEXPTYPE type, typename Fill>
SEXP encode_filled(std::size_t count, Fill& fill) {
    static_assert(type == REALSXP || type == INTSXP || type == LGLSXP, "a double, integer or logical vector");
    const R_xlen_t n = checked_length(count);
    auto build = [n, &fill]() -> SEXP {
        SEXP result = PROTECT(Rf_allocVector(type, n));
        if constexpr (type == REALSXP) fill(REAL(result));
        else if constexpr (type == INTSXP) fill(INTEGER(result));
        else fill(LOGICAL(result));
        UNPROTECT(1);
        return result;
    };
    return call_r(build);
}

// A new double matrix, its elements unset, for the caller to hold and fill
// (with library code, which may poll for an interrupt: outside call_r).
inline SEXP encode_unfilled_matrix(R_xlen_t rows, R_xlen_t columns) {
    if (rows < 0 || columns < 0) throw std::length_error("a matrix cannot have a negative number of rows or columns");
    check_matrix_size(static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns));
    auto build = [rows, columns]() -> SEXP {
        return Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(columns));
    };
    return call_r(build);
}

// A double matrix of `rows` x `columns` holding `values` column by column.
inline SEXP encode_matrix(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
    check_matrix_size(rows, columns);
    auto build = [rows, columns, &values]() -> SEXP {
        SEXP result = Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(columns));
        std::copy(values.begin(), values.end(), REAL(result));
        return result;
    };
    return call_r(build);
}

// A double vector of `values`.
inline SEXP encode_doubles(const std::vector<double>& values) {
    const R_xlen_t n = checked_length(values.size());
    auto build = [&values, n]() -> SEXP { return new_doubles(values.data(), n); };
    return call_r(build);
}

// An integer vector of `values`.
inline SEXP encode_ints(const std::vector<int>& values) {
    const R_xlen_t n = checked_length(values.size());
    auto build = [&values, n]() -> SEXP {
        SEXP result = Rf_allocVector(INTSXP, n);
        std::copy(values.begin(), values.end(), INTEGER(result));
        return result;
    };
    return call_r(build);
}

// c(name = code, ...), an integer vector with names.
inline SEXP encode_named_ints(const std::vector<const char*>& names, const std::vector<int>& codes) {
    const R_xlen_t n = checked_length(codes.size());
    auto build = [&names, &codes, n]() -> SEXP {
        SEXP result = PROTECT(Rf_allocVector(INTSXP, n));
        SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            INTEGER(result)[i] = codes[static_cast<std::size_t>(i)];
            SET_STRING_ELT(labels, i, Rf_mkChar(names[static_cast<std::size_t>(i)]));
        }
        Rf_setAttrib(result, R_NamesSymbol, labels);
        UNPROTECT(2);
        return result;
    };
    return call_r(build);
}

// One double, one integer, one logical, one string.
inline SEXP encode_double(double value) {
    auto build = [value]() -> SEXP { return Rf_ScalarReal(value); };
    return call_r(build);
}

inline SEXP encode_int(int value) {
    auto build = [value]() -> SEXP { return Rf_ScalarInteger(value); };
    return call_r(build);
}

// A count as one R integer; `text` says what does not fit.
inline SEXP encode_count(unsigned long long value, const char* text = "a count does not fit an R integer") {
    if (value > static_cast<unsigned long long>(INT_MAX)) throw std::length_error(text);
    return encode_int(static_cast<int>(value));
}

inline SEXP encode_logical(bool value) {
    auto build = [value]() -> SEXP { return Rf_ScalarLogical(value ? TRUE : FALSE); };
    return call_r(build);
}

inline SEXP encode_string(const std::string& value) {
    auto build = [&value]() -> SEXP { return Rf_mkString(value.c_str()); };
    return call_r(build);
}

// A list built element by element, with names and attributes: each value
// added is held from then on (a new object from an encoder, or one held
// already), and encode() makes the list, unprotected. For example
//
//     list_encoder result;
//     result.add("barcode", encode_matrix(m)).add("count", encode_int(n));
//     result.attribute("method", encode_string(name));
//     return result.encode();
//
// The names are set before the other attributes, in the order given.
class list_encoder {
public:
    list_encoder() = default;
    ~list_encoder() {
        // Last held, first released: the precious list is searched from
        // its most recent end.
        for (std::size_t k = held_.size(); k-- > 0;) release_object(held_[k]);
    }
    list_encoder(const list_encoder&) = delete;
    list_encoder& operator=(const list_encoder&) = delete;

    // The element `name` (new, unprotected, or held; R_NilValue for NULL).
    list_encoder& add(const char* name, SEXP value) {
        keep(value);
        elements_.push_back(entry{name, value});
        return *this;
    }

    // The attribute `name`, set on the list after its names.
    list_encoder& attribute(const char* name, SEXP value) {
        keep(value);
        attributes_.push_back(entry{name, value});
        return *this;
    }

    SEXP encode() const {
        auto build = [this]() -> SEXP {
            const R_xlen_t n = static_cast<R_xlen_t>(elements_.size());
            SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
            SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
            for (R_xlen_t i = 0; i < n; ++i) {
                SET_VECTOR_ELT(result, i, elements_[static_cast<std::size_t>(i)].value);
                SET_STRING_ELT(labels, i, Rf_mkChar(elements_[static_cast<std::size_t>(i)].name));
            }
            Rf_setAttrib(result, R_NamesSymbol, labels);
            for (const entry& a : attributes_) Rf_setAttrib(result, Rf_install(a.name), a.value);
            UNPROTECT(2);
            return result;
        };
        return call_r(build);
    }

private:
    struct entry {
        const char* name;
        SEXP value;
    };

    // The room for value is made first, so that nothing throws once it is held.
    void keep(SEXP value) {
        held_.reserve(held_.size() + 1);
        elements_.reserve(elements_.size() + 1);
        attributes_.reserve(attributes_.size() + 1);
        hold_object(value);
        held_.push_back(value);
    }

    std::vector<SEXP> held_;
    std::vector<entry> elements_;
    std::vector<entry> attributes_;
};

// An R numeric matrix holding `source` (element (i, j) at offset
// i + j * row_count), with an integer dim attribute and nothing else.
inline SEXP encode_matrix(const mosk::basic_matrix<double>& source) {
    check_matrix_size(source.row_count, source.column_count,
                      "the barcode has more intervals than an R matrix can hold");
    auto build = [&source]() -> SEXP {
        const R_xlen_t n = static_cast<R_xlen_t>(source.row_count);
        const R_xlen_t m = static_cast<R_xlen_t>(source.column_count);
        SEXP result = PROTECT(Rf_allocVector(REALSXP, n * m));
        double* target = REAL(result);
        std::fill(target, target + n * m, 0.0);
        SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
        INTEGER(dim)[0] = static_cast<int>(n);
        INTEGER(dim)[1] = static_cast<int>(m);
        Rf_setAttrib(result, R_DimSymbol, dim);
        for (R_xlen_t i = 0; i < n; ++i) {
            const double* row = source.rows[i];
            for (R_xlen_t j = 0; j < m; ++j) target[i + j * n] = row[j];
        }
        UNPROTECT(2);
        return result;
    };
    return call_r(build);
}

// The endpoint matrix of `barcode` (dimension, birth, death per row) with
// `infinity` for the deaths that never happen.
inline SEXP encode_endpoints(const mosk::barcode_collection<double>& barcode, double infinity) {
    const mosk::basic_matrix<double> endpoints = barcode.get_endpoint_matrix(infinity);
    return encode_matrix(endpoints);
}

}  // namespace kvel_boundary

#endif
