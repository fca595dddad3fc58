# Worker of bench/feature_vectors.sh.
#   driver THREADS: makes the barcodes, runs every measurement in a process
#     of its own and prints the table;
#   run TOOL VECTORISATION DATA OUT: one measurement (TOOL "kvel:<threads>"
#     or "TDAvec"), its seconds and peak memory printed, its matrix saved.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))

vectorisations <- c("tropical", "template", "polynomial", "algebraic", "blocks", "statistics")
birth_grid <- seq(0, 1, length.out = 11)
persistence_grid <- seq(0, 0.5, length.out = 11)

kvel_call <- function(what, bars, threads) {
  switch(what,
    tropical = kvel::tropical_coordinates(bars, 1, r = 1, threads = threads),
    template = kvel::template_functions(bars, 1, delta = 0.05, resolution = 20, epsilon = 0.01,
                                        threads = threads),
    polynomial = kvel::complex_polynomial(bars, 1, coefficients = 5, type = "T", threads = threads),
    algebraic = kvel::algebraic_functions(bars, 1, threads = threads),
    blocks = kvel::persistence_blocks(bars, 1, birth_grid, persistence_grid, tau = 0.3, threads = threads),
    statistics = kvel::barcode_statistics(bars, 1, threads = threads))
}

# TDAvec's functions, one call per diagram, bound into the feature matrix.
tdavec_call <- function(what, diagrams, persistences) {
  rows <- switch(what,
    tropical = lapply(diagrams, TDAvec::computeTropicalCoordinates, homDim = 1, r = 1),
    template = lapply(diagrams, TDAvec::computeTemplateFunction, homDim = 1, delta = 0.05, d = 20,
                      epsilon = 0.01),
    polynomial = lapply(diagrams, function(D) as.vector(TDAvec::computeComplexPolynomial(D, 1, m = 5, polyType = "T"))),
    algebraic = lapply(diagrams, TDAvec::computeAlgebraicFunctions, homDim = 1),
    blocks = lapply(persistences, TDAvec::computePersistenceBlock, homDim = 1, xSeq = birth_grid,
                    ySeq = persistence_grid, tau = 0.3),
    statistics = lapply(diagrams, TDAvec::computeStats, homDim = 1))
  do.call(rbind, rows)
}

# The memory of one call, after a first call (the code loaded and compiled,
# the heap grown once) and a full collection: the peak of R's heap above
# what was in use before (gc()'s "max used", cells of 56 bytes and vector
# cells of 8), and the peak resident memory above the resident memory before
# (which also holds the C++ heap, but not what R reuses of its own heap).
# Then the median seconds of five calls.
measure <- function(f) {
  f()
  before <- gc(reset = TRUE)
  baseline <- status_kib("VmRSS")
  reset_peak()
  result <- f()
  peak <- status_kib("VmHWM") - baseline
  after <- gc()
  heap <- sum((after[1:2, "max used"] - before[1:2, "used"]) * c(56, 8)) / 1024
  times <- vapply(1:5, function(i) system.time(f())[["elapsed"]], 0)
  list(seconds = stats::median(times), peak_kib = max(peak, heap), result = result)
}

if (args[1] == "run") {
  tool <- args[2]
  what <- args[3]
  data <- readRDS(args[4])
  if (startsWith(tool, "kvel")) {
    suppressPackageStartupMessages(library(kvel))
    threads <- as.integer(sub("kvel:", "", tool, fixed = TRUE))
    m <- measure(function() kvel_call(what, data$barcodes, threads))
  } else {
    suppressPackageStartupMessages(library(TDAvec))
    m <- measure(function() tdavec_call(what, data$diagrams, data$persistences))
  }
  saveRDS(unname(m$result), args[5])
  cat(sprintf("%.6f %.0f\n", m$seconds, m$peak_kib))
  quit(save = "no")
}

# driver
threads <- as.integer(args[2])
suppressPackageStartupMessages(library(kvel))
has_tdavec <- requireNamespace("TDAvec", quietly = TRUE)
set.seed(2027)
# Random images of 25 to 40 pixels a side, kept when their barcode has 100 to
# 300 intervals in dimension 1.
kept <- list()
while (length(kept) < 1000) {
  s <- sample(25:40, 1)
  bars <- persistent_homology(matrix(stats::runif(s * s), s), method = "cubical")
  n <- sum(bars$dimension == 1)
  if (n >= 100 && n <= 300) kept[[length(kept) + 1L]] <- bars
}
barcodes <- structure(kept, class = c("kvel_barcode_list", "list"))
sizes <- vapply(barcodes, function(b) sum(b$dimension == 1), 0)
diagrams <- lapply(barcodes, function(b) unname(as.matrix(b)))
persistences <- lapply(diagrams, function(D) { D[, 3] <- D[, 3] - D[, 2]; D })
data_file <- tempfile(fileext = ".rds")
saveRDS(list(barcodes = barcodes, diagrams = diagrams, persistences = persistences), data_file)
cat(sprintf("1000 cubical barcodes, %d to %d intervals in dimension 1 (median %d)\n",
            min(sizes), max(sizes), as.integer(stats::median(sizes))))

run <- function(tool, what) {
  out <- tempfile(fileext = ".rds")
  line <- system2("Rscript", c("bench/feature_vectors_r_worker.R", "run", tool, what, data_file, out),
                  stdout = TRUE)
  figures <- as.numeric(strsplit(line[length(line)], " ")[[1]])
  list(seconds = figures[1], peak_kib = figures[2], result = readRDS(out))
}

rows <- list()
for (what in vectorisations) {
  one <- run("kvel:1", what)
  many <- run(sprintf("kvel:%d", threads), what)
  theirs <- if (has_tdavec) run("TDAvec", what) else list(seconds = NA, peak_kib = NA, result = NULL)
  difference <- if (has_tdavec) max(abs(one$result - theirs$result)) / max(1, abs(theirs$result)) else NA
  rows[[length(rows) + 1L]] <- data.frame(
    vectorisation = what,
    kvel_1_s = signif(one$seconds, 3), kvel_n_s = signif(many$seconds, 3),
    TDAvec_s = signif(theirs$seconds, 3),
    `time_1/TDAvec` = signif(one$seconds / theirs$seconds, 2),
    `time_n/TDAvec` = signif(many$seconds / theirs$seconds, 2),
    kvel_peak_MiB = signif(one$peak_kib / 1024, 3), TDAvec_peak_MiB = signif(theirs$peak_kib / 1024, 3),
    `memory_kvel/TDAvec` = signif(one$peak_kib / theirs$peak_kib, 2),
    max_relative_difference = signif(difference, 2), check.names = FALSE)
}
table <- do.call(rbind, rows)
names(table)[names(table) == "kvel_n_s"] <- sprintf("kvel_%d_s", threads)
names(table)[names(table) == "time_n/TDAvec"] <- sprintf("time_%d/TDAvec", threads)
if (!has_tdavec) cat("TDAvec is not installed: its columns are NA.\n")
print(table, row.names = FALSE)
