# One Vietoris-Rips computation through kvel's R entry point, timed in the
# R process: Rscript rips_r_worker.R FILE FORMAT DIM THRESHOLD [THREADS [CALL]]
# where CALL is "entry" (vr_euclidean_kvel / vr_metric_kvel, the default) or
# "interface" (persistent_homology(), which may collapse the skeleton).
# Prints "seconds S peak-above-baseline-kib K rows R": the time of the
# .Call alone and the growth of the peak resident memory above the process's
# size just before it (the peak is reset first, through clear_refs).
args <- commandArgs(trailingOnly = TRUE)
path <- args[[1]]
format <- args[[2]]
dim <- as.integer(args[[3]])
threshold <- as.double(args[[4]])
threads <- if (length(args) >= 5) as.integer(args[[5]]) else 1L
call <- if (length(args) >= 6) args[[6]] else "entry"
suppressPackageStartupMessages(library(kvel))
invisible(.Call("kvel_threads_internal", threads, PACKAGE = "kvel"))
m <- as.matrix(utils::read.table(path))
storage.mode(m) <- "double"
dimnames(m) <- NULL
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "peak_memory.R"))
invisible(gc())
reset <- reset_peak()
baseline <- status_kib("VmRSS")
start <- proc.time()[["elapsed"]]
result <- if (call == "interface") {
  as.matrix(persistent_homology(m, is_distance = format == "distance", method = "rips", max_dimension = dim,
                                threshold = threshold, threads = threads))
} else if (format == "distance") {
  .Call("vr_metric_kvel", m, dim, threshold, PACKAGE = "kvel")
} else {
  .Call("vr_euclidean_kvel", m, dim, threshold, 1L, 2, PACKAGE = "kvel")
}
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kib("VmHWM")
counts <- table(result[, 1])
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f reset %d\n", seconds,
            max(0, peak - baseline), as.integer(reset)))
cat("counts", paste0(names(counts), ":", as.integer(counts)), "\n")
