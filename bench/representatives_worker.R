# One Vietoris-Rips computation for bench/representatives.sh, timed in this R
# process: Rscript representatives_worker.R FILE DIM THRESHOLD MODE THREADS
# MODE: "barcode" (kvel, the barcode alone), "cycles" (kvel with
# representative cycles), "shortened" (cycles and two shortening passes) or
# "tda" (TDA::ripsDiag(location = TRUE) with Dionysus). Prints
# "seconds S peak-kib K loops L": the best of five runs for kvel (one for
# TDA), the growth of the peak resident memory above the size just before
# the first run (the peak is reset through clear_refs), and the number of
# intervals of dimension 1 or more.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
path <- args[[1]]
dim <- as.integer(args[[2]])
threshold <- as.double(args[[3]])
mode <- args[[4]]
threads <- as.integer(args[[5]])
m <- read_points(path)
if (mode == "tda") {
  quiet_library("TDA")
  scale <- if (is.finite(threshold)) threshold else max(stats::dist(m))
  run <- function() ripsDiag(m, maxdimension = dim, maxscale = scale, library = "Dionysus",
                             location = TRUE, printProgress = FALSE)
  count <- function(result) sum(result$diagram[, 1] >= 1)
  repeats <- 1L
} else {
  quiet_library("kvel")
  representatives <- mode != "barcode"
  shorten <- if (mode == "shortened") 2 else 0
  run <- function() persistent_homology(m, max_dimension = dim, threshold = threshold, method = "rips",
                                        threads = threads, representatives = representatives,
                                        shorten = shorten)
  count <- function(result) sum(result$dimension >= 1)
  repeats <- 5L
}
invisible(gc())
reset <- reset_peak()
baseline <- status_kib("VmRSS")
best <- Inf
for (r in seq_len(repeats)) {
  start <- proc.time()[["elapsed"]]
  result <- run()
  best <- min(best, proc.time()[["elapsed"]] - start)
  if (r == 1L) peak <- status_kib("VmHWM")
}
cat(sprintf("seconds %.6f peak-kib %.0f loops %d reset %d\n", best, max(0, peak - baseline),
            count(result), as.integer(reset)))
