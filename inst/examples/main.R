# The barcode of the bundled noisy circle: 60 points near the unit circle.
# Run after installing the package:  Rscript inst/examples/main.R
library(kvel)

path <- system.file("extdata", "noisy_circle.csv", package = "kvel")
points <- as.matrix(read.csv(path))
cat(sprintf("%d points from %s\n\n", nrow(points), basename(path)))

# Vietoris-Rips filtration, homology up to dimension 1, no cut-off.
bars <- persistent_homology(points, max_dimension = 1, method = "rips")
print(bars)

# The persistence of each dimension, and the loop of the circle: the one
# long bar of dimension 1.
print(summary(bars))
loop <- bars[bars$dimension == 1, ]
cat(sprintf("\nThe loop is born at %.2f and filled in at %.2f.\n",
            loop$birth[1], loop$death[1]))
