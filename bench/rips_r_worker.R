# One Vietoris-Rips computation through kvel's R entry point, timed in the
# R process: Rscript rips_r_worker.R FILE FORMAT DIM THRESHOLD [THREADS [CALL]]
# where CALL is "entry" (vr_euclidean_kvel / vr_metric_kvel, the default) or
# "interface" (persistent_homology(), which may collapse the skeleton).
# Prints "seconds S peak-above-baseline-kib K reset R" and "counts d:c ...":
# the time of the .Call alone and the growth of the peak resident memory
# above the process's size just before it (the peak is reset first, through
# clear_refs).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
path <- args[[1]]
format <- args[[2]]
dim <- as.integer(args[[3]])
threshold <- as.double(args[[4]])
threads <- if (length(args) >= 5) as.integer(args[[5]]) else 1L
call <- if (length(args) >= 6) args[[6]] else "entry"
quiet_library("kvel")
invisible(.Call("kvel_threads_internal", threads, PACKAGE = "kvel"))
m <- read_points(path)
measured <- metered(function() {
  if (call == "interface") {
    as.matrix(persistent_homology(m, is_distance = format == "distance", method = "rips", max_dimension = dim,
                                  threshold = threshold, threads = threads))
  } else if (format == "distance") {
    .Call("vr_metric_kvel", m, dim, threshold, PACKAGE = "kvel")
  } else {
    .Call("vr_euclidean_kvel", m, dim, threshold, 1L, 2, PACKAGE = "kvel")
  }
})
report_measured(measured, reset = as.integer(measured$reset))
report_counts(measured$value[, 1])
