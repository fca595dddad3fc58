# The real diagrams of bench/diagram_distances.py: H1 of noisy annuli by
# kvel's Vietoris-Rips filtration, cut off at 6 / sqrt(n), the intervals
# alive at the cut-off dropped.
#   Rscript diagram_distances_make.R OUTDIR SIZE...
# Writes OUTDIR/real_SIZE_x.txt and real_SIZE_y.txt for each SIZE (about
# SIZE intervals each, from clouds of SIZE / 0.26 points).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
out <- args[[1]]
quiet_library("kvel")
for (size in as.integer(args[-1])) {
  for (side in c("x", "y")) {
    set.seed(size + if (side == "x") 1 else 2)
    n <- round(size / 0.26)
    angle <- runif(n, 0, 2 * pi)
    radius <- 1 + rnorm(n, sd = 0.2)
    cloud <- cbind(radius * cos(angle), radius * sin(angle))
    bars <- persistent_homology(cloud, method = "rips", threshold = 6 / sqrt(n))
    keep <- bars$dimension == 1 & is.finite(bars$death)
    utils::write.table(format(cbind(bars$birth[keep], bars$death[keep]), digits = 17),
                       file.path(out, sprintf("real_%d_%s.txt", size, side)),
                       row.names = FALSE, col.names = FALSE, quote = FALSE)
  }
}
