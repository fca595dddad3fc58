# Draws the pictures of the README: the barcode and the persistence diagram
# of the bundled noisy circle, side by side, into
# man/figures/README-noisy-circle.png ("Quick start"); a larger noisy circle
# with its confidence band into man/figures/README-band.png; and the circle
# with the representative cycle of its long loop next to the diagram with
# that loop ringed, into man/figures/README-cycle.png ("Representative
# cycles"); the bundled ring image with the cycle of its long loop drawn,
# next to its diagram, into man/figures/README-cubical.png ("Images"). Run
# from the package root with kvel installed:
#
#   Rscript inst/scripts/make_readme_figures.R
#
# The Rips filtration of the 60 points and the cubical complex of the ring
# are deterministic, so the picture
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

# The diagram of a larger noisy circle with its 95% confidence band: the
# loop stands out of the band, the short bars of both dimensions fall in it.
# The subsamples are drawn from R's generator, seeded here.
set.seed(2)
angle <- runif(300, 0, 2 * pi)
circle <- cbind(cos(angle), sin(angle)) + rnorm(600, sd = 0.1)
circle_bars <- persistent_homology(circle)
band <- confidence_band(circle_bars, circle, B = 200)

out <- file.path("man", "figures", "README-band.png")
png(out, width = 1400, height = 640, res = 144)
par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
plot(circle, asp = 1, pch = 19, cex = 0.5, xlab = "x", ylab = "y",
     main = "300 points near a circle")
plot(circle_bars, type = "diagram", band = band,
     main = "Its diagram, 95% band")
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

# The ring image (T-construction, sublevel sets): its long H1 class is the
# ring, its cycle drawn along the pixels' sides.
ring <- as.matrix(read.csv(file.path("inst", "extdata", "ring.csv"), header = FALSE))
ring_bars <- persistent_homology(ring, method = "cubical", representatives = TRUE)
ring_loop <- which.max(ifelse(ring_bars$dimension == 1, ring_bars$death - ring_bars$birth, -Inf))
out <- file.path("man", "figures", "README-cubical.png")
png(out, width = 1400, height = 700, res = 144)
par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
plot(ring_bars, type = "cycle", data = ring, which = ring_loop,
     main = sprintf("The ring's loop, H1 [%.2f, %.2f)", ring_bars$birth[ring_loop],
                    ring_bars$death[ring_loop]))
plot(ring_bars, type = "diagram", which = ring_loop, main = "Its point, ringed")
dev.off()
message("wrote ", out)
