# One kvel computation through persistent_homology(), timed in the R process:
#   Rscript sparse_rips_r_worker.R POINTS_FILE METHOD EPS DIM THREADS LANDMARKS OUT_FILE
# METHOD is "rips" (EPS = 0: exact; above: sparse) or "witness" (LANDMARKS
# landmarks). Prints "seconds S peak-above-baseline-kib K" and "counts d:c
# ..."; writes the barcode's (dimension, birth, death) rows to OUT_FILE.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kvel))
x <- as.matrix(utils::read.table(args[[1]]))
dimnames(x) <- NULL
method <- args[[2]]
eps <- as.double(args[[3]])
dim <- as.integer(args[[4]])
threads <- as.integer(args[[5]])
landmarks <- as.integer(args[[6]])
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "peak_memory.R"))
set.seed(1)
invisible(gc())
reset <- reset_peak()
baseline <- status_kib("VmRSS")
start <- proc.time()[["elapsed"]]
bars <- if (method == "witness") {
  persistent_homology(x, max_dimension = dim, method = "witness", landmarks = landmarks, threads = threads)
} else {
  persistent_homology(x, max_dimension = dim, method = "rips", approximation = eps, threads = threads)
}
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kib("VmHWM")
counts <- table(bars$dimension)
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f reset %d\n", seconds, max(0, peak - baseline),
            as.integer(reset)))
cat("counts", paste0(names(counts), ":", as.integer(counts)), "\n")
utils::write.table(as.data.frame(bars)[, c("dimension", "birth", "death")], args[[7]],
                   row.names = FALSE, col.names = FALSE)
