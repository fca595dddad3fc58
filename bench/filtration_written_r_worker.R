# Written filtrations through kvel's R interface as users call it:
# simplicial_filtration(tops, values, complete = TRUE), then
# persistent_homology() on it. Writes the top simplices to a file ("value
# v1 v2 ..." per line) for GUDHI and prints
# "RESULT complete_s ph_s peak_mb simplices bars".
# Usage: Rscript filtration_written_r_worker.R CASE SIZE OUT_FILE
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
quiet_library("kvel")
case <- args[1]
size <- as.numeric(args[2])
set.seed(11)
if (case == "strip" || case == "strip_increasing") {
  # The triangles (i, i + 1, i + 2).
  starts <- seq_len(size)
  tops <- lapply(starts, function(i) c(i, i + 1L, i + 2L))
  values <- if (case == "strip") stats::runif(size) else as.double(starts)
} else if (case == "random") {
  # Tetrahedra on random vertices near each other (so that they share
  # faces), with values of few distinct levels (ties).
  first <- sample.int(size / 5, size, replace = TRUE)
  offsets <- utils::combn(40L, 3L)
  pick <- sample.int(ncol(offsets), size, replace = TRUE)
  tops <- lapply(seq_len(size), function(i) first[i] + c(0L, offsets[, pick[i]]))
  values <- round(stats::runif(size), 2)
  keep <- !duplicated(vapply(tops, paste, "", collapse = " "))
  tops <- tops[keep]
  values <- values[keep]
} else {
  stop("unknown case ", case)
}
lines <- vapply(seq_along(tops), function(i) paste(format(values[i], digits = 17), paste(tops[[i]], collapse = " ")), "")
writeLines(lines, args[3])
invisible(gc())
invisible(reset_peak())
t0 <- proc.time()[["elapsed"]]
f <- simplicial_filtration(tops, values, complete = TRUE)
t1 <- proc.time()[["elapsed"]]
bars <- persistent_homology(f)
t2 <- proc.time()[["elapsed"]]
cat("RESULT", t1 - t0, t2 - t1, status_kib("VmHWM") / 1024, length(f$values), nrow(as.data.frame(bars)), "\n")
