# One distance between two diagrams by kvel or TDA, timed in the R process:
#   Rscript diagram_distances_r_worker.R TOOL FILE_X FILE_Y [ORDER]
# TOOL: kvel_bottleneck, kvel_wasserstein (L-infinity, relative error
# 0.01), kvel_wasserstein_exact, tda_bottleneck, tda_wasserstein; the
# Wasserstein distances of order ORDER (default 1). The files hold one "birth death" pair per line. Prints
# "seconds S peak-above-baseline-kib K value V": the time of the call alone
# (the mean of repeated calls for short ones; the memory of the first)
# and the growth of the peak resident memory above the process's size just
# before it (the peak is reset first, through clear_refs).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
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
  quiet_library("kvel")
  run <- switch(tool,
    kvel_bottleneck = function() bottleneck_distance(x, y),
    kvel_wasserstein = function() wasserstein_distance(x, y, order = order, ground = Inf,
                                                       relative_error = 0.01),
    kvel_wasserstein_exact = function() wasserstein_distance(x, y, order = order, ground = Inf,
                                                             relative_error = 0))
} else {
  quiet_library("TDA")
  tda <- function(m) cbind(dimension = 1, Birth = m[, 1], Death = m[, 2])
  dx <- tda(x)
  dy <- tda(y)
  run <- switch(tool,
    tda_bottleneck = function() TDA::bottleneck(dx, dy, dimension = 1),
    tda_wasserstein = function() TDA::wasserstein(dx, dy, p = order, dimension = 1))
}
measured <- metered(run, repeat_for = 0.2)
report_measured(measured, value = sprintf("%.17g", measured$value))
