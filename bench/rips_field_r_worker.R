# One Vietoris-Rips computation over Z/FIELD, timed in the R process:
#   Rscript rips_field_r_worker.R TOOL FILE FORMAT DIM THRESHOLD FIELD
# TOOL is "kvel" (persistent_homology(method = "rips", field =) on one
# thread) or "ripserr" (ripserr::vietoris_rips(p =)). Prints "seconds S
# peak-above-baseline-kib K reset R" and "counts d:c ...": the time of the
# call alone and the growth of the peak resident memory above the process's
# size just before it (the peak is reset first, through clear_refs).
args <- commandArgs(trailingOnly = TRUE)
tool <- args[[1]]
path <- args[[2]]
format <- args[[3]]
dim <- as.integer(args[[4]])
threshold <- as.double(args[[5]])
field <- as.integer(args[[6]])
m <- as.matrix(utils::read.table(path))
storage.mode(m) <- "double"
dimnames(m) <- NULL
if (tool == "kvel") {
  suppressPackageStartupMessages(library(kvel))
  input <- if (format == "distance") stats::as.dist(m) else m
  run <- function() {
    bars <- persistent_homology(input, method = "rips", max_dimension = dim, threshold = threshold,
                                threads = 1, field = field)
    bars$dimension
  }
} else {
  suppressPackageStartupMessages(library(ripserr))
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
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "peak_memory.R"))
invisible(gc())
reset <- reset_peak()
baseline <- status_kib("VmRSS")
start <- proc.time()[["elapsed"]]
dimensions <- run()
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kib("VmHWM")
counts <- table(dimensions)
cat(sprintf("seconds %.6f peak-above-baseline-kib %.0f reset %d\n", seconds,
            max(0, peak - baseline), as.integer(reset)))
cat("counts", paste0(names(counts), ":", as.integer(counts)), "\n")
