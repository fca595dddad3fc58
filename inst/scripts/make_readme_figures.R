# Draws the picture of the README's "Quick start": the barcode and the
# persistence diagram of the bundled noisy circle, side by side, into
# man/figures/README-noisy-circle.png. Run from the package root with kvel
# installed:
#
#   Rscript inst/scripts/make_readme_figures.R
#
# The Rips filtration of the 60 points is deterministic, so the picture
# changes only when the data, the library or the plot method does.
library(kvel)

points <- read.csv(file.path("inst", "extdata", "noisy_circle.csv"))
bars <- persistent_homology(points)

out <- file.path("man", "figures", "README-noisy-circle.png")
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
png(out, width = 1400, height = 640, res = 144)
par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
plot(bars, main = "Barcode of the noisy circle")
plot(bars, type = "diagram", main = "Persistence diagram")
dev.off()
message("wrote ", out)
