# kvel's distance matrix of many diagrams, timed in the R process:
#   Rscript diagram_matrix_r_worker.R METRIC RELATIVE_ERROR THREADS DIAGRAMS OUT
# METRIC: bottleneck or wasserstein (order 1, L-infinity, the given relative
# error; 0 for the exact distance). DIAGRAMS holds one "index birth death"
# row per point (index from 0). Writes the distances, in the order of a
# `dist` object, to OUT and prints "seconds S peak-above-baseline-kib K":
# the time of the call alone and the growth of the peak resident memory
# above the process's size just before it.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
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
quiet_library("kvel")
# A first call on two diagrams loads what the package loads lazily.
invisible(diagram_distances(diagrams[1:2], metric, relative_error = relative_error, threads = threads))
measured <- metered(function() diagram_distances(diagrams, metric, relative_error = relative_error,
                                                  threads = threads))
writeLines(format(as.vector(measured$value), digits = 17), args[[5]])
report_measured(measured)
