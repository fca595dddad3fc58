# Helpers of the tests of the .Call entry points.

kvel_call <- function(name, ...) .Call(name, ..., PACKAGE = "kvel")

# The message of the error a call raises, or NA when it raises none.
call_error <- function(name, ...) {
  tryCatch({
    kvel_call(name, ...)
    NA_character_
  }, error = conditionMessage)
}

# The unit square, corners in order around it.
unit_square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))

# Its Rips barcode up to dimension 1 with cut-off `cut` (>= sqrt(2)): the
# loop of the four sides, filled by the diagonals, then three components
# merged by the sides and the one that never dies.
unit_square_barcode <- function(cut) {
  rbind(c(1, 1, sqrt(2)), c(0, 0, 1), c(0, 0, 1), c(0, 0, 1), c(0, 0, cut))
}

# n points of the unit square from the additive recurrence of the plastic
# number: spread out, deterministic, without ties among the distances, and
# independent of R's random number generator.
spread_cloud <- function(n, offset = 0) {
  i <- seq_len(n) + offset
  cbind(x = (0.5 + i * 0.7548776662466927) %% 1,
        y = (0.5 + i * 0.5698402909980532) %% 1)
}

# The arguments that follow the first three, per entry point, with values
# that are valid for any input: Euclidean distance, full selection passes.
trailing_args <- list(
  vr_euclidean_kvel = list(1L, 2),
  vr_metric_kvel = list(),
  lw_euclidean_kvel = list(4L, -1L, 1L, 2),
  lw_metric_kvel = list(4L, -1L),
  default_euclidean_kvel = list(1L, 2),
  default_metric_kvel = list()
)

is_metric_entry <- function(name) grepl("_metric_", name, fixed = TRUE)

# The input of an entry point for a point matrix: the points themselves, or
# their Euclidean distance matrix.
input_for <- function(name, points) {
  if (is_metric_entry(name)) as.matrix(stats::dist(points)) else points
}

# Calls entry point `name` on x with max_dimension and cut-off, followed by
# its trailing arguments `rest`.
call_entry <- function(name, x, max_dimension = 1L, cut = 2, rest = trailing_args[[name]]) {
  do.call(kvel_call, c(list(name, x, max_dimension, cut), rest))
}

entry_error <- function(name, x, max_dimension = 1L, cut = 2, rest = trailing_args[[name]]) {
  tryCatch({
    call_entry(name, x, max_dimension, cut, rest)
    NA_character_
  }, error = conditionMessage)
}

# Rows of a barcode matrix in a canonical order, for comparing barcodes as
# multisets.
sorted_rows <- function(b) {
  b[order(b[, 1], b[, 2], b[, 3]), , drop = FALSE]
}

read_fixture_barcode <- function(file) {
  m <- as.matrix(utils::read.csv(test_path("fixtures", file)))
  dimnames(m) <- NULL
  m
}

noisy_circle <- function() {
  m <- as.matrix(utils::read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel")))
  dimnames(m) <- NULL
  m
}

# An endpoint matrix in the row order of as.matrix(layout = "entry_points"):
# dimensions 1, 2, ... then 0, each by birth, then death.
interface_order <- function(m) m[order(m[, 1L] == 0, m[, 1L], m[, 2L], m[, 3L]), , drop = FALSE]
