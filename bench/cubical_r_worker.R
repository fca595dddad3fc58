# One timed barcode in R: kvel's cubical one (THREADS threads, construction
# T or V, coefficients in Z/FIELD), ripserr's cubical (the V-construction,
# one thread) or TDA's gridDiag (which triangulates the grid: its barcode is
# not compared) of the
# array of doubles in FILE (first axis fastest) of shape DIMS, the barcode
# written to OUT as "dimension birth death" lines, the seconds and the
# process's peak memory (MiB) printed.
#   Rscript bench/cubical_r_worker.R kvel|ripserr|tda FILE OUT THREADS T|V FIELD DIM1 DIM2 ...
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
tool <- args[1]
threads <- as.integer(args[4])
construction <- args[5]
field <- as.integer(args[6])
shape <- as.integer(args[-(1:6)])
x <- array(readBin(args[2], "double", n = prod(shape)), shape)
if (tool == "kvel") {
  quiet_library("kvel")
  seconds <- system.time(
    b <- persistent_homology(x, method = "cubical", construction = construction, threads = threads,
                             field = field)
  )[["elapsed"]]
  rows <- cbind(b$dimension, b$birth, b$death)
} else if (tool == "ripserr") {
  quiet_library("ripserr")
  seconds <- system.time(d <- as.data.frame(ripserr::cubical(x)))[["elapsed"]]
  rows <- cbind(d$dimension, d$birth, d$death)
} else {
  quiet_library("TDA")
  seconds <- system.time(
    d <- TDA::gridDiag(FUNvalues = x, maxdimension = length(shape) - 1L, sublevel = TRUE,
                       library = "Dionysus", printProgress = FALSE)$diagram
  )[["elapsed"]]
  rows <- cbind(d[, 1], d[, 2], d[, 3])
}
writeLines(sprintf("%d %.17g %.17g", as.integer(rows[, 1]), rows[, 2], rows[, 3]), args[3])
cat(seconds, status_kib("VmHWM") / 1024, "\n")
