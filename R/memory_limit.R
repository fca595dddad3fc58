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
#' @param bytes The new limit in bytes; `0` restores the default (three
#'   quarters of the machine's physical memory). `NULL` (the default) leaves
#'   the limit as it is.
#' @return The limit in force before the call, in bytes (invisibly when
#'   `bytes` is given).
#' @examples
#' kvel_memory_limit()
#' old <- kvel_memory_limit(2^30)   # 1 GiB
#' kvel_memory_limit(old)
#' @export
kvel_memory_limit <- function(bytes = NULL) {
  if (is.null(bytes)) {
    return(.Call("kvel_memory_limit_internal", NA_real_, PACKAGE = "kvel")[2L])
  }
  if (!is.numeric(bytes) || length(bytes) != 1L || is.na(bytes) || bytes < 0) {
    kvel_abort(sprintf("`bytes` must be a non-negative number, not %s.",
                       describe_value(bytes)))
  }
  invisible(.Call("kvel_memory_limit_internal", as.double(bytes),
                  PACKAGE = "kvel")[2L])
}
