# Writes inst/extdata/ring.csv: a 24 x 24 grey-level image of a noisy ring
# (a dark ring, low values, on a bright background; values 0 to 1 rounded
# to two digits), the
# example image of the cubical persistence help. Run from the package root:
#   Rscript inst/scripts/make_ring.R
set.seed(11)
n <- 24
centre <- (n + 1) / 2
r <- sqrt(outer((seq_len(n) - centre)^2, (seq_len(n) - centre)^2, "+"))
image <- exp(-(r - 7)^2 / 4) + matrix(stats::runif(n * n, 0, 0.15), n)
image <- round(1 - image / max(image), 2)
utils::write.table(image, "inst/extdata/ring.csv", sep = ",",
                   row.names = FALSE, col.names = FALSE)
