# Driver of bench/many_clouds.sh: see there. The speed-up is over the
# sequential plan with the default thread count; the sequential plan on one
# thread per cloud is shown beside it. Peak memory is the peak resident
# size (VmHWM) of each process, reset through /proc/PID/clear_refs before a
# run where the kernel allows it; for the workers it is read from the main
# process, which knows their PIDs.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
quiet_library("kvel")
quiet_library("future")

option <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else as.integer(args[[at + 1L]])
}
n_clouds <- option("clouds", 64L)
n_points <- option("points", 2000L)
n_workers <- option("workers", 4L)

# Noisy circles and tori in R^3, alternately, of several sizes.
make_clouds <- function(count, n) {
  set.seed(2024)
  clouds <- lapply(seq_len(count), function(i) {
    u <- runif(n, 0, 2 * pi)
    scale <- 1 + (i %% 4) / 4
    points <- if (i %% 2 == 1) {
      cbind(cos(u), sin(u), 0)
    } else {
      v <- runif(n, 0, 2 * pi)
      cbind((2 + cos(v)) * cos(u), (2 + cos(v)) * sin(u), sin(v))
    }
    scale * points + matrix(rnorm(3 * n, sd = 0.05), n)
  })
  names(clouds) <- sprintf("%s_%02d", ifelse(seq_len(count) %% 2 == 1, "circle", "torus"),
                           seq_len(count))
  clouds
}

mb <- function(kib) kib / 1024

clouds <- make_clouds(n_clouds, n_points)
cat(sprintf("%d clouds of %d points in R^3 (circles and tori), default method, dimension 1\n",
            n_clouds, n_points))
cat(sprintf("machine: %d cores; kvel_threads() = %d\n", parallel::detectCores(), kvel_threads()))

# Sequential: one cloud after the other, each on kvel_threads() threads.
plan(sequential)
invisible(persistent_homology(clouds[1]))           # warm up: code and memory
invisible(gc())
main <- Sys.getpid()
reset_main <- reset_peak(main)
base_main <- status_kib("VmRSS", main)
set.seed(1)
seconds_sequential <- system.time(by_sequential <- persistent_homology(clouds))[["elapsed"]]
peak_sequential <- status_kib("VmHWM", main)
# For comparison: sequential, one thread per cloud.
set.seed(1)
seconds_one_thread <- system.time(persistent_homology(clouds, threads = 1))[["elapsed"]]

# Multisession: n_workers processes, one thread per cloud.
start <- proc.time()[["elapsed"]]
plan(multisession, workers = n_workers)
pids <- unique(unlist(future.apply::future_lapply(seq_len(n_workers), function(i) {
  suppressPackageStartupMessages(requireNamespace("kvel"))
  Sys.getpid()
})))
seconds_startup <- proc.time()[["elapsed"]] - start
invisible(persistent_homology(clouds[seq_len(n_workers)]))  # warm up the workers
invisible(gc())
reset_workers <- vapply(c(main, pids), reset_peak, logical(1))
set.seed(1)
seconds_parallel <- system.time(by_multisession <- persistent_homology(clouds))[["elapsed"]]
peak_parallel_main <- status_kib("VmHWM", main)
peak_workers <- vapply(pids, status_kib, double(1), field = "VmHWM")
plan(sequential)

methods <- table(vapply(by_sequential, function(b) attr(b, "method"), ""))
cat(sprintf("filtration: %s; landmarks per cloud: %s\n",
            paste(names(methods), methods, sep = " x ", collapse = ", "),
            paste(unique(vapply(by_sequential, function(b) attr(b, "n_landmarks"), 0L)), collapse = ", ")))
cat(sprintf("same barcodes on both plans: %s\n", identical(by_sequential, by_multisession)))
cat("\n")
cat(sprintf("%-38s %9s %9s\n", "plan", "seconds", "speed-up"))
cat(sprintf("%-38s %9.2f %9s\n", sprintf("sequential (%d threads per cloud)", kvel_threads()),
            seconds_sequential, "1.00"))
cat(sprintf("%-38s %9.2f %9.2f\n", "sequential, threads = 1",
            seconds_one_thread, seconds_sequential / seconds_one_thread))
cat(sprintf("%-38s %9.2f %9.2f\n", sprintf("multisession, %d workers (1 thread each)", n_workers),
            seconds_parallel, seconds_sequential / seconds_parallel))
cat(sprintf("%-38s %9.2f\n", "  start of the workers (not counted)", seconds_startup))
cat("\n")
cat(sprintf("peak memory, sequential: %.0f MB resident (%.0f MB above the %.0f MB before the call)%s\n",
            mb(peak_sequential), mb(peak_sequential - base_main), mb(base_main),
            if (reset_main) "" else "; peak not reset, so it is the process's whole life"))
cat(sprintf("peak memory, multisession: main %.0f MB; workers %s MB (%.0f MB together)%s\n",
            mb(peak_parallel_main), paste(sprintf("%.0f", mb(peak_workers)), collapse = ", "),
            mb(peak_parallel_main + sum(peak_workers)),
            if (all(reset_workers)) "" else "; some peaks not reset"))

default_size <- n_clouds == 64L && n_points == 2000L && n_workers == 4L
write_results("many_clouds", data.frame(
  plan = c(sprintf("sequential, %d threads per cloud", kvel_threads()), "sequential, threads = 1",
           sprintf("multisession, %d workers, 1 thread each", n_workers)),
  seconds = c(seconds_sequential, seconds_one_thread, seconds_parallel),
  speedup = c(1, seconds_sequential / seconds_one_thread, seconds_sequential / seconds_parallel),
  peak_mb = c(mb(peak_sequential), NA, mb(peak_parallel_main)),
  above_session_mb = c(mb(peak_sequential - base_main), NA, NA),
  workers_mb = c(NA, NA, mb(sum(peak_workers))),
  startup_s = c(NA, NA, seconds_startup),
  same_barcodes = identical(by_sequential, by_multisession)),
  if (default_size) "" else sprintf("%d-clouds-%d-points-%d-workers", n_clouds, n_points, n_workers))
