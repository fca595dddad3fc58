# One Vietoris-Rips computation over Z/FIELD, timed in the R process:
#   Rscript rips_field_r_worker.R TOOL FILE FORMAT DIM THRESHOLD FIELD
# TOOL is "kvel" (persistent_homology(method = "rips", field =) on one
# thread) or "ripserr" (ripserr::vietoris_rips(p =)). Prints "seconds S
# peak-above-baseline-kib K reset R" and "counts d:c ...": the time of the
# call alone and the growth of the peak resident memory above the process's
# size just before it (the peak is reset first, through clear_refs).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
tool <- args[[1]]
path <- args[[2]]
format <- args[[3]]
dim <- as.integer(args[[4]])
threshold <- as.double(args[[5]])
field <- as.integer(args[[6]])
m <- read_points(path)
if (tool == "kvel") {
  quiet_library("kvel")
  input <- if (format == "distance") stats::as.dist(m) else m
  run <- function() {
    bars <- persistent_homology(input, method = "rips", max_dimension = dim, threshold = threshold,
                                threads = 1, field = field)
    bars$dimension
  }
} else {
  quiet_library("ripserr")
  input <- if (format == "distance") stats::as.dist(m) else m
  run <- function() {
    bars <- if (is.finite(threshold)) {
      ripserr::vietoris_rips(input, max_dim = dim, threshold = threshold, p = field)
    } else {
      ripserr::vietoris_rips(input, max_dim = dim, p = field)
    }
    # ripserr keeps the intervals of length 0 of dimension 0; they are no bars.
    bars$dimension[bars$death > bars$birth]
  }
}
measured <- metered(run)
report_measured(measured, reset = as.integer(measured$reset))
report_counts(measured$value)
