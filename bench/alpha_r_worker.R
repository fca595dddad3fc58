# One timed alpha barcode in R: kvel's (or TDA's alphaComplexDiag, whose
# squared radii are written as radii) of the N x D points of doubles in FILE
# (row after row), written to OUT as "dimension birth death" lines; the
# seconds, the process's peak memory and its resident memory before the
# computation (MiB) printed.
#   Rscript bench/alpha_r_worker.R kvel|tda FILE OUT N D
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
tool <- args[1]
n <- as.integer(args[4])
d <- as.integer(args[5])
x <- matrix(readBin(args[2], "double", n = n * d), ncol = d, byrow = TRUE)
base <- status_kib("VmRSS")
if (tool == "kvel") {
  quiet_library("kvel")
  seconds <- system.time(b <- persistent_homology(x, method = "alpha", threads = 1))[["elapsed"]]
  rows <- cbind(b$dimension, b$birth, b$death)
} else {
  quiet_library("TDA")
  seconds <- system.time(
    diagram <- TDA::alphaComplexDiag(x, maxdimension = d - 1L, printProgress = FALSE)$diagram
  )[["elapsed"]]
  rows <- cbind(diagram[, 1], sqrt(diagram[, 2]), sqrt(diagram[, 3]))
}
writeLines(sprintf("%d %.17g %.17g", as.integer(rows[, 1]), rows[, 2], rows[, 3]), args[3])
cat(seconds, status_kib("VmHWM") / 1024, base / 1024, "\n")
