# kvel's distance matrix of many diagrams, timed in the R process:
#   Rscript diagram_matrix_r_worker.R METRIC RELATIVE_ERROR THREADS DIAGRAMS OUT
# METRIC: bottleneck or wasserstein (order 1, L-infinity, the given relative
# error; 0 for the exact distance). DIAGRAMS holds one "index birth death"
# row per point (index from 0). Writes the distances, in the order of a
# `dist` object, to OUT and prints "seconds S peak-above-baseline-kib K":
# the time of the call alone and the growth of the peak resident memory
# above the process's size just before it.
args <- commandArgs(trailingOnly = TRUE)
metric <- args[[1]]
relative_error <- as.numeric(args[[2]])
threads <- as.integer(args[[3]])
rows <- as.matrix(utils::read.table(args[[4]], colClasses = "numeric"))
count <- max(rows[, 1]) + 1
diagrams <- lapply(seq_len(count) - 1, function(k) {
  m <- rows[rows[, 1] == k, 2:3, drop = FALSE]
  dimnames(m) <- NULL
  m
})
suppressPackageStartupMessages(library(kvel))
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "peak_memory.R"))
# A first call on two diagrams loads what the package loads lazily.
invisible(diagram_distances(diagrams[1:2], metric, relative_error = relative_error, threads = threads))
invisible(gc())
invisible(reset_peak())
baseline <- status_kib("VmRSS")
start <- proc.time()[["elapsed"]]
d <- diagram_distances(diagrams, metric, relative_error = relative_error, threads = threads)
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kib("VmHWM")
writeLines(format(as.vector(d), digits = 17), args[[5]])
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f\n", seconds, max(0, peak - baseline)))
