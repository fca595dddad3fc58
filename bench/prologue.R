# What every R script of bench/ starts with, sourced as its first line:
#   source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
# It gives the script its arguments (`args`), its folder (`bench_dir`), the
# peak resident memory of a process (status_kib, reset_peak), the reading
# of the inputs the drivers write (read_points), quiet package loading,
# one measured call (metered) and the line in which a worker
# reports it to its driver (report_measured); and, to the scripts that are
# drivers themselves, the results file (write_results, as bench/harness.py
# writes it).

args <- commandArgs(trailingOnly = TRUE)
bench_dir <- normalizePath(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])))

# A field of /proc/PID/status in KiB (VmRSS, VmHWM, ...), NA when absent.
status_kib <- function(field, pid = Sys.getpid()) {
  lines <- tryCatch(readLines(sprintf("/proc/%d/status", pid)), error = function(e) character(0))
  line <- grep(paste0("^", field, ":"), lines, value = TRUE)
  if (length(line) == 0L) return(NA_real_)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}

# Resets the peak resident size (VmHWM) of a process to its current size,
# through /proc/PID/clear_refs; FALSE where the kernel refuses it.
reset_peak <- function(pid = Sys.getpid()) {
  tryCatch({
    cat("5", file = sprintf("/proc/%d/clear_refs", pid))
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

# A whitespace-separated table of numbers as a plain double matrix.
read_points <- function(path) {
  m <- as.matrix(utils::read.table(path))
  storage.mode(m) <- "double"
  dimnames(m) <- NULL
  m
}

quiet_library <- function(package) {
  suppressPackageStartupMessages(library(package, character.only = TRUE))
}

# One call of run() (a function of no argument), after a collection and a
# reset of the peak: its value, its seconds, the resident size before it
# (KiB), the peak after it (KiB), the growth of the peak above that size
# (MiB), and whether the peak could be reset. With `repeat_for` seconds, for
# short calls: the peak is read after the first call; a call shorter than
# that is then repeated until that long has passed, and the mean time of a
# call is its seconds.
metered <- function(run, repeat_for = 0) {
  invisible(gc())
  reset <- reset_peak()
  baseline <- status_kib("VmRSS")
  start <- proc.time()[["elapsed"]]
  value <- run()
  seconds <- proc.time()[["elapsed"]] - start
  peak <- status_kib("VmHWM")
  calls <- 1
  if (repeat_for > 0) {
    while (proc.time()[["elapsed"]] - start < repeat_for) {
      run()
      calls <- calls + 1
    }
    seconds <- (proc.time()[["elapsed"]] - start) / calls
  }
  list(value = value, seconds = seconds, baseline = baseline, peak = peak,
       mb = max(0, peak - baseline) / 1024, reset = reset)
}

# The line a worker prints for its driver: "seconds S peak-above-baseline-kib
# K" and, after them, the named fields given ("reset 1", "value 0.25").
report_measured <- function(m, ...) {
  fields <- list(...)
  extra <- if (length(fields)) paste0(" ", paste(names(fields), vapply(fields, as.character, ""), collapse = " ")) else ""
  cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f%s\n", m$seconds, max(0, m$peak - m$baseline), extra))
}

# The intervals of dimension d per dimension: "counts d:c ...".
report_counts <- function(dimensions) {
  counts <- table(dimensions)
  cat("counts", paste0(names(counts), ":", as.integer(counts)), "\n")
}

# Writes the rows of a data frame to bench/results/NAME.csv (NAME-VARIANT.csv
# for a variant such as a quick run), as bench/harness.py does.
write_results <- function(name, rows, variant = "") {
  folder <- file.path(bench_dir, "results")
  dir.create(folder, showWarnings = FALSE)
  path <- file.path(folder, paste0(name, if (nzchar(variant)) paste0("-", variant), ".csv"))
  utils::write.csv(rows, path, row.names = FALSE, na = "")
  cat(sprintf("rows written to %s\n", path))
}
