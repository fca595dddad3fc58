# The steps of a whole analysis of many small clouds by kvel or by
# TDApplied, on the same barcodes, each step timed in this R process:
#   Rscript learning_r_worker.R analysis TOOL PER_SHAPE POINTS
#   Rscript learning_r_worker.R cross PAIRS THREADS
# analysis: TOOL kvel (one thread) or TDApplied (one worker). The clouds are
# PER_SHAPE noisy circles, figure eights and blobs of POINTS points each
# (seed 1); their barcodes (dimensions 0 and 1) are computed by kvel before
# any clock starts, and TDApplied gets their finite intervals. Prints one
# line per step: "step NAME seconds S peak-above-baseline-kib K". TDApplied
# computes in a cluster worker it starts per call (parallel::makeCluster,
# even for one worker): its time includes that start, its peak is this
# process's only, not the worker's.
# cross: the PAIRS x PAIRS matrices between two lists of random diagrams of
# 100 to 300 intervals (seed 2), the bottleneck distance and the sliced
# Wasserstein kernel, on THREADS threads; prints one line per matrix and a
# checksum of its entries.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
quiet_library("kvel")

clouds <- function(per_shape, points) {
  set.seed(1)
  circle <- function(n) { a <- runif(n, 0, 2 * pi); cbind(cos(a), sin(a)) }
  eight <- function(n) {
    a <- runif(n, 0, 2 * pi)
    cbind(sample(c(-1, 1), n, replace = TRUE) * (1 + cos(a)), sin(a))
  }
  blob <- function(n) matrix(rnorm(2 * n, sd = 0.7), ncol = 2)
  shape <- factor(rep(c("circle", "eight", "blob"), each = per_shape))
  noise <- runif(length(shape), 0.05, 0.25)
  list(shape = shape, clouds = lapply(seq_along(shape), function(i) {
    x <- switch(as.character(shape[i]), circle = circle(points), eight = eight(points),
                blob = blob(points))
    x + rnorm(length(x), sd = noise[i])
  }))
}

step <- function(name, run) {
  m <- metered(run)
  cat("step", name, "")
  report_measured(m)
  invisible(m$value)
}

if (args[[1]] == "analysis") {
  tool <- args[[2]]
  data <- clouds(as.integer(args[[3]]), as.integer(args[[4]]))
  shape <- data$shape
  bars <- persistent_homology(data$clouds, max_dimension = 1)
  half <- length(bars) %/% 2
  first <- seq_len(half)
  second <- half + seq_len(half)
  if (tool == "kvel") {
    # kernlab loaded before the clocks, as attaching TDApplied loads it.
    loadNamespace("kernlab")
    # Wasserstein of order 2 and L-infinity ground, exact, as TDApplied's;
    # the kernel methods on the sliced Wasserstein kernel.
    step("distances", function() diagram_distances(bars, metric = "wasserstein", order = 2,
                                                   relative_error = 0, dimension = 1, threads = 1))
    step("kernel", function() diagram_kernel(bars, bandwidth = 1, dimension = 1, threads = 1))
    step("mds", function() diagram_mds(bars, metric = "wasserstein", order = 2, relative_error = 0,
                                       dimension = 1, threads = 1))
    set.seed(3)
    step("kkmeans", function() diagram_kkmeans(bars, centers = 3, bandwidth = 1, threads = 1))
    step("kpca", function() diagram_kpca(bars, features = 2, bandwidth = 1, threads = 1))
    set.seed(4)
    step("ksvm_cv5", function() diagram_ksvm(bars, shape, parameters = c(0.5, 1), dimensions = c(0, 1),
                                             folds = 5, threads = 1))
    step("independence", function() independence_test(bars[first], bars[second], bandwidth = 1,
                                                      method = "gamma", threads = 1))
    set.seed(5)
    step("permutation", function() permutation_test(bars[first], bars[second], dimension = 1,
                                                    order = 2, B = 20))
  } else {
    quiet_library("TDApplied")
    frames <- lapply(bars, function(b) {
      keep <- is.finite(b$death)
      data.frame(dimension = b$dimension[keep], birth = b$birth[keep], death = b$death[keep])
    })
    step("distances", function() TDApplied::distance_matrix(frames, dim = 1, distance = "wasserstein",
                                                            p = 2, num_workers = 1))
    step("kernel", function() TDApplied::gram_matrix(frames, dim = 1, sigma = 1, t = 1, num_workers = 1))
    step("mds", function() TDApplied::diagram_mds(frames, k = 2, distance = "wasserstein", p = 2,
                                                  dim = 1, num_workers = 1))
    set.seed(3)
    step("kkmeans", function() TDApplied::diagram_kkmeans(frames, centers = 3, dim = 1, sigma = 1,
                                                          t = 1, num_workers = 1))
    step("kpca", function() TDApplied::diagram_kpca(frames, dim = 1, features = 2, sigma = 1, t = 1,
                                                    num_workers = 1))
    set.seed(4)
    step("ksvm_cv5", function() TDApplied::diagram_ksvm(frames, cv = 5, dim = c(0, 1), sigma = c(0.5, 1),
                                                        t = 1, y = shape, num_workers = 1))
    step("independence", function() TDApplied::independence_test(frames[first], frames[second], dims = 1,
                                                                  sigma = 1, t = 1, num_workers = 1))
    set.seed(5)
    step("permutation", function() TDApplied::permutation_test(frames[first], frames[second],
                                                               iterations = 20, p = 2, q = 2, dims = 1,
                                                               num_workers = 1))
  }
} else {
  pairs <- as.integer(args[[2]])
  threads <- as.integer(args[[3]])
  set.seed(2)
  diagram <- function() {
    count <- sample(100:300, 1)
    birth <- runif(count)
    far <- runif(count) < 0.1
    cbind(birth, birth + ifelse(far, runif(count), rexp(count, 8)))
  }
  a <- lapply(seq_len(pairs), function(i) diagram())
  b <- lapply(seq_len(pairs), function(i) diagram())
  d <- step("bottleneck", function() diagram_distances(a, y = b, threads = threads))
  cat("checksum bottleneck", format(sum(d), digits = 17), "\n")
  k <- step("sliced_wasserstein", function() diagram_kernel(a, y = b, bandwidth = 1, threads = threads))
  cat("checksum sliced_wasserstein", format(sum(k), digits = 17), "\n")
}
invisible()
