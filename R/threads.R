#' Threads of a computation
#'
#' `kvel_threads()` reads, and `kvel_threads(n)` sets, the number of threads
#' of every later call of [persistent_homology()] (and of every other
#' function that takes a `threads` argument) whose `threads` argument is not
#' given: `threads = NULL`, the default of all of them, stands for this
#' count. Setting
#' it sets the option `kvel.threads`, which is where the count is kept;
#' `options(kvel.threads = n)` does the same.
#'
#' When no count is set, the default is every core available to the R
#' process (its CPU affinity, where the system tells it), at most
#' `OMP_THREAD_LIMIT` when that environment variable is set, and at most 2
#' under `R CMD check`'s core limit (`_R_CHECK_LIMIT_CORES_`).
#'
#' The results do not depend on the number of threads: the barcode and the
#' witness landmarks are the same, bit for bit, for any count.
#'
#' @param threads The new count, a whole number, 1 or more; `0` forgets the
#'   count set, so that the default applies again. `NULL` (the default)
#'   leaves the count as it is.
#' @return The count in force before the call, a whole number, 1 or more
#'   (invisibly when `threads` is given).
#' @examples
#' kvel_threads()
#' # two threads for every later call of persistent_homology()
#' old <- kvel_threads(2)
#' kvel_threads(old)
#' @export
kvel_threads <- function(threads = NULL) {
  option <- getOption("kvel.threads")
  current <- if (is.null(option)) default_thread_count() else check_count(option, "threads", minimum = 1)
  if (is.null(threads)) return(current)
  threads <- check_count(threads, "threads", minimum = 0)
  if (threads == 0L) {
    options(kvel.threads = NULL)
    native_threads(default_thread_count())
  } else {
    options(kvel.threads = threads)
    native_threads(min(threads, 1024L))
  }
  invisible(current)
}

# The thread count of a call whose `threads` argument is `threads`: the
# argument when given, else the count in force (kvel_threads()). A call that
# is one of many tasks (`shares_cores`: the clouds of a list, the blocks of
# a distance matrix) takes one thread on a parallel future plan, whose
# workers already share the cores. Every function with a `threads` argument
# (default NULL) resolves it here.
resolve_threads <- function(threads, shares_cores = FALSE) {
  if (!is.null(threads)) return(check_count(threads, "threads", minimum = 1))
  if (shares_cores && !sequential_plan()) return(1L)
  kvel_threads()
}

default_thread_count <- function() {
  cores <- as.integer(native_threads(NA_integer_)[2L])
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (!is.na(limit) && limit >= 1L) cores <- min(cores, limit)
  check_limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(check_limit) && !identical(toupper(check_limit), "FALSE")) cores <- min(cores, 2L)
  max(1L, cores)
}

# The library's own entry points take their thread count from a process-wide
# setting: the option when it is set at load time, else the default.
.onLoad <- function(libname, pkgname) {
  option <- getOption("kvel.threads")
  ok <- is.numeric(option) && length(option) == 1L && !is.na(option) && option >= 1
  native_threads(if (ok) min(option, 1024) else default_thread_count())
  invisible()
}
