# One distance between two diagrams by kvel or TDA, timed in the R process:
#   Rscript diagram_distances_r_worker.R TOOL FILE_X FILE_Y [ORDER]
# TOOL: kvel_bottleneck, kvel_wasserstein (L-infinity, relative error
# 0.01), kvel_wasserstein_exact, tda_bottleneck, tda_wasserstein; the
# Wasserstein distances of order ORDER (default 1). The files hold one "birth death" pair per line. Prints
# "seconds S peak-above-baseline-kib K value V": the time of the call alone
# (the mean of repeated calls for short ones; the memory of the first)
# and the growth of the peak resident memory above the process's size just
# before it (the peak is reset first, through clear_refs).
args <- commandArgs(trailingOnly = TRUE)
tool <- args[[1]]
read_diagram <- function(path) {
  m <- as.matrix(utils::read.table(path, colClasses = "numeric"))
  dimnames(m) <- NULL
  m
}
x <- read_diagram(args[[2]])
y <- read_diagram(args[[3]])
order <- if (length(args) >= 4L) as.numeric(args[[4]]) else 1
if (startsWith(tool, "kvel")) {
  suppressPackageStartupMessages(library(kvel))
  run <- switch(tool,
    kvel_bottleneck = function() bottleneck_distance(x, y),
    kvel_wasserstein = function() wasserstein_distance(x, y, order = order, ground = Inf,
                                                       relative_error = 0.01),
    kvel_wasserstein_exact = function() wasserstein_distance(x, y, order = order, ground = Inf,
                                                             relative_error = 0))
} else {
  suppressPackageStartupMessages(library(TDA))
  tda <- function(m) cbind(dimension = 1, Birth = m[, 1], Death = m[, 2])
  dx <- tda(x)
  dy <- tda(y)
  run <- switch(tool,
    tda_bottleneck = function() TDA::bottleneck(dx, dy, dimension = 1),
    tda_wasserstein = function() TDA::wasserstein(dx, dy, p = order, dimension = 1))
}
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "peak_memory.R"))
invisible(gc())
invisible(reset_peak())
baseline <- status_kib("VmRSS")
# The peak is read after the first call; a call shorter than 0.2 s is then
# repeated until 0.2 s have passed, and the mean time of a call reported.
start <- proc.time()[["elapsed"]]
value <- run()
peak <- status_kib("VmHWM")
calls <- 1
while (proc.time()[["elapsed"]] - start < 0.2) {
  run()
  calls <- calls + 1
}
seconds <- (proc.time()[["elapsed"]] - start) / calls
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f value %.17g\n", seconds,
            max(0, peak - baseline), value))
