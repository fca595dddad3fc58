# Draws the pictures of the README: the barcode and the persistence diagram
# of the bundled noisy circle, side by side, into
# man/figures/README-noisy-circle.png ("Quick start"), and the circle with
# the representative cycle of its long loop next to the diagram with that
# loop ringed, into man/figures/README-cycle.png ("Representative cycles").
# Run from the package root with kvel installed:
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

cycles <- persistent_homology(points, representatives = TRUE)
loop <- which.max(ifelse(cycles$dimension == 1, cycles$death - cycles$birth, -Inf))
out <- file.path("man", "figures", "README-cycle.png")
png(out, width = 1400, height = 700, res = 144)
par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
plot(cycles, type = "cycle", data = points, which = loop,
     main = sprintf("The loop of H1 [%.2f, %.2f)", cycles$birth[loop], cycles$death[loop]))
plot(cycles, type = "diagram", which = loop, main = "Its point, ringed")
dev.off()
message("wrote ", out)
