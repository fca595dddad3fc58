# Writes inst/extdata/noisy_circle.csv: 60 points near the unit circle, at
# random angles, each coordinate moved by Gaussian noise of standard deviation
# 0.05. Run from the package root:
#
#   Rscript inst/scripts/make_noisy_circle.R
#
# The seed and R's default generators (Mersenne-Twister, Inversion) fix the
# points; they are rounded to 6 decimals so the file reads back exactly as
# written.
set.seed(20240611, kind = "Mersenne-Twister", normal.kind = "Inversion")
n <- 60
angle <- sort(runif(n, 0, 2 * pi))
points <- data.frame(
  x = round(cos(angle) + rnorm(n, sd = 0.05), 6),
  y = round(sin(angle) + rnorm(n, sd = 0.05), 6)
)
out <- file.path("inst", "extdata", "noisy_circle.csv")
write.csv(points, out, row.names = FALSE)
message("wrote ", nrow(points), " points to ", out)
