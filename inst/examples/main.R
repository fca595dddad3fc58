# The barcode of the bundled noisy circle: 60 points near the unit circle.
# Run after installing the package:  Rscript inst/examples/main.R
library(kvel)

path <- system.file("extdata", "noisy_circle.csv", package = "kvel")
points <- as.matrix(read.csv(path))
cat(sprintf("%d points from %s\n\n", nrow(points), basename(path)))

# Vietoris-Rips filtration, homology up to dimension 1, no cut-off.
bars <- persistent_homology(points, max_dimension = 1, method = "rips")
print(bars)

# The same barcode straight from the native entry point: one row per
# interval (dimension, birth, death), dimension 0 last, the cut-off (here
# Inf) standing for the death of classes that never die.
barcode <- .Call("vr_euclidean_kvel", points, 1L, Inf, 1L, 2, PACKAGE = "kvel")
colnames(barcode) <- c("dimension", "birth", "death")
cat("\nEntry point vr_euclidean_kvel, dimension 1 rows and the last rows of dimension 0:\n")
print(rbind(barcode[barcode[, "dimension"] == 1, , drop = FALSE], tail(barcode, 3)))
stopifnot(identical(unname(as.matrix(bars)), unname(barcode)))
