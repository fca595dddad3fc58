# The peak resident memory of an R process, for the benchmarks' R scripts
# (sourced by them): a field of /proc/PID/status in KiB, and the reset of the
# peak through /proc/PID/clear_refs (FALSE where the kernel refuses it).
status_kib <- function(field, pid = Sys.getpid()) {
  lines <- tryCatch(readLines(sprintf("/proc/%d/status", pid)), error = function(e) character(0))
  line <- grep(paste0("^", field, ":"), lines, value = TRUE)
  if (length(line) == 0L) return(NA_real_)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}

reset_peak <- function(pid = Sys.getpid()) {
  tryCatch({
    cat("5", file = sprintf("/proc/%d/clear_refs", pid))
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}
