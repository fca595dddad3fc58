# Classical scaling of the Wasserstein distances (order 2, L-infinity,
# exact) between the barcodes of dimension 1 of many small clouds, by kvel
# or by TDApplied, timed in the R process:
#   Rscript learning_r_worker.R TOOL COUNT OUT
# TOOL: kvel (one thread) or TDApplied (one worker). The clouds are COUNT
# consecutive blocks of 40 points of ../shared/data/clifford_torus_50000;
# their barcodes are computed by kvel before the clock starts. Writes the
# coordinates to OUT and prints "seconds S peak-above-baseline-kib K".
args <- commandArgs(trailingOnly = TRUE)
tool <- args[[1]]
count <- as.integer(args[[2]])
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "peak_memory.R"))
points <- as.matrix(utils::read.table(file.path(here, "..", "..", "shared", "data",
                                                "clifford_torus_50000.points.txt"),
                                      nrows = 40 * count))
suppressPackageStartupMessages(library(kvel))
bars <- lapply(seq_len(count), function(k) {
  persistent_homology(points[(k - 1) * 40 + 1:40, ], max_dimension = 1)
})
frames <- lapply(bars, function(b) {
  keep <- is.finite(b$death)
  data.frame(dimension = b$dimension[keep], birth = b$birth[keep], death = b$death[keep])
})
run <- if (tool == "kvel") {
  function() diagram_mds(bars, metric = "wasserstein", order = 2, relative_error = 0,
                         dimension = 1, threads = 1)$points
} else {
  suppressPackageStartupMessages(library(TDApplied))
  function() TDApplied::diagram_mds(frames, k = 2, distance = "wasserstein", p = 2, dim = 1,
                                    num_workers = 1)
}
invisible(gc())
invisible(reset_peak())
baseline <- status_kib("VmRSS")
start <- proc.time()[["elapsed"]]
coordinates <- run()
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kib("VmHWM")
utils::write.table(unname(as.matrix(coordinates)), args[[3]], row.names = FALSE, col.names = FALSE)
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f\n", seconds, max(0, peak - baseline)))
