# The barcode of the bundled noisy circle: 60 points near the unit circle.
# Run after installing the package:  Rscript inst/examples/main.R
library(kvel)

path <- system.file("extdata", "noisy_circle.csv", package = "kvel")
points <- as.matrix(read.csv(path))
cat(sprintf("%d points from %s\n", nrow(points), basename(path)))

# Vietoris-Rips filtration, homology up to dimension 1, no cut-off,
# Euclidean distance (code 1; the power 2 is read by Minkowski only).
barcode <- .Call("vr_euclidean_kvel", points, 1L, Inf, 1L, 2, PACKAGE = "kvel")
colnames(barcode) <- c("dimension", "birth", "death")

cat(sprintf("%d intervals; the longest in each dimension:\n", nrow(barcode)))
for (d in sort(unique(barcode[, "dimension"]))) {
  rows <- barcode[barcode[, "dimension"] == d, , drop = FALSE]
  finite <- rows[is.finite(rows[, "death"]), , drop = FALSE]
  longest <- finite[order(finite[, "death"] - finite[, "birth"], decreasing = TRUE), , drop = FALSE]
  print(head(longest, 3))
}
cat("\nThe whole barcode:\n")
print(barcode)
