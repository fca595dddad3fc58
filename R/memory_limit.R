#' Memory limit of a computation
#'
#' Before and while the Vietoris-Rips or witness filtration is reduced, kvel
#' counts the memory it holds (the 1-skeleton, the simplices of one
#' dimension, the pivots and the columns being reduced). A request that would
#' pass the limit stops with an error of class `kvel_memory_error`, which says
#' how much memory was needed, instead of exhausting the machine.
#'
#' `kvel_memory_limit()` sets the limit of every later computation;
#' `options(kvel.memory_limit = bytes)` sets it for the computations of
#' [persistent_homology()] while the option is set.
#'
#' The default limit is three quarters of the least of the machine's
#' physical memory, the memory limit of the process's cgroup (`memory.max`
#' of cgroup v2, `memory.limit_in_bytes` of v1, as inside a container) and
#' its address-space limit (`ulimit -v`). An allocation that the system
#' refuses below the limit is a `kvel_memory_error` too, which says so.
#'
#' @param bytes The new limit in bytes, at least 1 (fractions are rounded
#'   down); `0` restores the default, both here and in the option. `NULL`
#'   (the default) leaves the limit as it is.
#' @return The limit in force before the call, in bytes (invisibly when
#'   `bytes` is given).
#' @examples
#' kvel_memory_limit()
#' old <- kvel_memory_limit(2^30)   # 1 GiB
#' kvel_memory_limit(old)
#' @export
kvel_memory_limit <- function(bytes = NULL) {
  if (is.null(bytes)) {
    return(.Call(kvel_memory_limit_internal, NA_real_)[2L])
  }
  if (!valid_memory_limit(bytes)) {
    argument_error(sprintf("`bytes` must be a number of bytes, at least 1 (or 0 for the default), not %s.",
                       describe_value(bytes)))
  }
  invisible(.Call(kvel_memory_limit_internal, as.double(bytes))[2L])
}

# 0 (the default) or a number of bytes, at least 1: a limit below one byte
# would read as 0.
valid_memory_limit <- function(bytes) {
  is.numeric(bytes) && !is.object(bytes) && length(bytes) == 1L &&
    !is.na(bytes) && (bytes == 0 || bytes >= 1)
}

# Stops with a kvel_memory_error before a computation that would allocate
# `bytes` (for `what`) when that passes the limit in force: the option
# kvel.memory_limit when set, or kvel_memory_limit().
check_allocation <- function(bytes, what) {
  limit <- memory_limit_option()
  if (is.null(limit) || limit == 0) limit <- kvel_memory_limit()
  if (!(bytes > limit)) return(invisible())
  stop(errorCondition(sprintf(
    "The computation needs more than %s of memory (%s), over the limit of %s; the limit is set with kvel_memory_limit().",
    format_bytes(bytes), what, format_bytes(limit)),
    class = c("kvel_memory_error", "kvel_error"), call = NULL))
}
