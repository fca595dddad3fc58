#' Threads of a computation
#'
#' The number of threads [persistent_homology()] uses when its `threads`
#' argument and the option `kvel.threads` are not set: every core available
#' to the R process (its CPU affinity, where the system tells it), at most
#' `OMP_THREAD_LIMIT` when that environment variable is set, and at most 2
#' under `R CMD check`'s core limit (`_R_CHECK_LIMIT_CORES_`).
#'
#' The results do not depend on the number of threads: the barcode and the
#' witness landmarks are the same, bit for bit, for any count.
#'
#' @return The default number of threads, a whole number, 1 or more.
#' @examples
#' kvel_threads()
#' # two threads for every later call of persistent_homology()
#' old <- options(kvel.threads = 2)
#' options(old)
#' @export
kvel_threads <- function() {
  default_thread_count()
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
