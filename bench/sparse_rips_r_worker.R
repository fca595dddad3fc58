# One kvel computation through persistent_homology(), timed in the R process:
#   Rscript sparse_rips_r_worker.R POINTS_FILE METHOD EPS DIM THREADS LANDMARKS OUT_FILE
# METHOD is "rips" (EPS = 0: exact; above: sparse) or "witness" (LANDMARKS
# landmarks). Prints "seconds S peak-above-baseline-kib K" and "counts d:c
# ..."; writes the barcode's (dimension, birth, death) rows to OUT_FILE.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
quiet_library("kvel")
x <- read_points(args[[1]])
method <- args[[2]]
eps <- as.double(args[[3]])
dim <- as.integer(args[[4]])
threads <- as.integer(args[[5]])
landmarks <- as.integer(args[[6]])
set.seed(1)
measured <- metered(function() {
  if (method == "witness") {
    persistent_homology(x, max_dimension = dim, method = "witness", landmarks = landmarks, threads = threads)
  } else {
    persistent_homology(x, max_dimension = dim, method = "rips", approximation = eps, threads = threads)
  }
})
bars <- measured$value
report_measured(measured, reset = as.integer(measured$reset))
report_counts(bars$dimension)
utils::write.table(as.data.frame(bars)[, c("dimension", "birth", "death")], args[[7]],
                   row.names = FALSE, col.names = FALSE)
