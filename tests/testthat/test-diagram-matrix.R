# Distance matrices of many diagrams against the pairwise functions.

matrix_barcode <- function(dimension, birth, death) {
  kvel:::new_kvel_barcode(cbind(dimension, birth, death), method = "rips",
                          threshold = Inf, distance = "euclidean",
                          n_points = 0L, n_landmarks = NA_integer_,
                          max_dimension = max(c(1L, dimension)))
}

# Barcodes of small clouds, one of them large enough (over 100 points in a
# pair) for the auction of the approximate Wasserstein distance, one with
# no intervals of dimension 1, and one with two classes that never die.
matrix_fixture <- function() {
  set.seed(31)
  clouds <- lapply(c(12, 20, 15, 70, 9, 25), function(n) matrix(runif(2 * n), ncol = 2))
  bars <- unclass(persistent_homology(clouds))
  bars[[7]] <- matrix_barcode(c(0, 0, 0), c(0, 0, 0), c(0.1, 0.3, Inf))
  bars[[8]] <- matrix_barcode(c(0, 0, 1), c(0, 0.2, 0.25), c(Inf, Inf, 0.4))
  names(bars) <- paste0("d", seq_along(bars))
  bars
}

# Every entry i < j against f(barcodes[[i]], barcodes[[j]]), bit for bit.
expect_pairwise <- function(d, barcodes, f) {
  full <- as.matrix(d)
  n <- length(barcodes)
  for (i in seq_len(n - 1L)) {
    for (j in (i + 1L):n) {
      expect_identical(full[i, j], f(barcodes[[i]], barcodes[[j]]),
                       info = sprintf("pair %d, %d", i, j))
    }
  }
}

test_that("every entry is the pairwise distance, bit for bit", {
  bars <- matrix_fixture()
  cases <- list(
    list(metric = "bottleneck", dimension = 1, order = 1, ground = Inf, relative_error = 0.01),
    list(metric = "bottleneck", dimension = NULL, order = 1, ground = Inf, relative_error = 0.01),
    list(metric = "wasserstein", dimension = 0, order = 1, ground = Inf, relative_error = 0.01),
    list(metric = "wasserstein", dimension = 1, order = 2, ground = 2, relative_error = 0),
    list(metric = "wasserstein", dimension = NULL, order = 2, ground = Inf, relative_error = 0.01),
    list(metric = "wasserstein", dimension = NULL, order = 1.5, ground = 1, relative_error = 0.1)
  )
  for (case in cases) {
    d <- diagram_distances(bars, case$metric, dimension = case$dimension,
                           order = case$order, ground = case$ground,
                           relative_error = case$relative_error, threads = 2)
    expect_s3_class(d, "dist")
    expect_identical(attr(d, "Labels"), names(bars))
    pairwise <- if (case$metric == "bottleneck") {
      function(x, y) bottleneck_distance(x, y, dimension = case$dimension)
    } else {
      function(x, y) wasserstein_distance(x, y, dimension = case$dimension, order = case$order,
                                          ground = case$ground, relative_error = case$relative_error)
    }
    expect_pairwise(d, bars, pairwise)
  }
  # The numbers of classes that never die differ in dimension 0.
  expect_identical(as.matrix(diagram_distances(bars, dimension = 0))["d7", "d8"], Inf)
})

test_that("two-column matrices and a kvel_barcode_list are taken, and the result does not depend on the threads", {
  set.seed(32)
  diagrams <- lapply(1:9, function(i) {
    birth <- runif(rpois(1, 30))
    cbind(birth, birth + rexp(length(birth), 4))
  })
  one <- diagram_distances(diagrams, "wasserstein", threads = 1)
  four <- diagram_distances(diagrams, "wasserstein", threads = 4)
  expect_identical(as.vector(one), as.vector(four))
  expect_null(attr(one, "Labels"))
  expect_pairwise(one, diagrams, function(x, y) wasserstein_distance(x, y))
  expect_identical(as.vector(diagram_distances(diagrams, threads = 1)),
                   as.vector(diagram_distances(diagrams, threads = 3)))

  clouds <- list(a = matrix(runif(30), ncol = 2), b = matrix(runif(40), ncol = 2),
                 c = matrix(runif(24), ncol = 2))
  bars <- persistent_homology(clouds)
  d <- diagram_distances(bars)
  expect_identical(attr(d, "Labels"), c("a", "b", "c"))
  expect_identical(as.vector(d), c(bottleneck_distance(bars$a, bars$b),
                                   bottleneck_distance(bars$a, bars$c),
                                   bottleneck_distance(bars$b, bars$c)))
  # hclust and cmdscale take it as it is
  expect_s3_class(stats::hclust(d), "hclust")
})

test_that("no diagrams, one, or empty diagrams give the right sizes and zeros", {
  expect_identical(attr(diagram_distances(list()), "Size"), 0L)
  one <- diagram_distances(list(x = cbind(0, 1)))
  expect_identical(length(one), 0L)
  expect_identical(attr(one, "Size"), 1L)
  empty <- matrix(0, 0, 2)
  expect_identical(as.vector(diagram_distances(list(empty, empty, cbind(0, 2)))), c(0, 1, 1))
  bars <- list(matrix_barcode(integer(0), double(0), double(0)),
               matrix_barcode(integer(0), double(0), double(0)))
  expect_identical(as.vector(diagram_distances(bars, dimension = NULL)), 0)
})

test_that("the pairs run on the future plan give the same matrix", {
  skip_if_not_installed("future")
  set.seed(33)
  diagrams <- lapply(1:7, function(i) {
    birth <- runif(20)
    cbind(birth, birth + rexp(20, 3))
  })
  sequential <- diagram_distances(diagrams, "wasserstein", order = 2)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(as.vector(diagram_distances(diagrams, "wasserstein", order = 2)),
                   as.vector(sequential))
})

test_that("bad arguments and bad diagrams are kvel errors that say where", {
  bars <- matrix_fixture()[1:3]
  cases <- list(
    list(quote(diagram_distances(bars[[1]])), "`barcodes` must be a list of diagrams"),
    list(quote(diagram_distances(cbind(0, 1))), "`barcodes` must be a list of diagrams"),
    list(quote(diagram_distances(list(bars[[1]], "a"))), "In element 2 of `barcodes`: `x` must be a `kvel_barcode`"),
    list(quote(diagram_distances(list(a = cbind(0, 1), b = cbind(1, 0)))),
         "In element 2 (`b`) of `barcodes`: `x` is not a persistence diagram"),
    list(quote(diagram_distances(list(bars[[1]], cbind(0, 1)), dimension = NULL)), "give `dimension`"),
    list(quote(diagram_distances(bars, "hausdorff")), "`metric` must be one of"),
    list(quote(diagram_distances(bars, order = 0.5)), "`order` must be"),
    list(quote(diagram_distances(bars, relative_error = -1)), "`relative_error` must be"),
    list(quote(diagram_distances(bars, threads = 0)), "`threads` must be"),
    list(quote(diagram_distances(bars, dimension = -1)), "`dimension` must be"),
    list(quote(diagram_distances(bars, p = 2)), "Unused argument: `p`.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

test_that("a matrix over the memory limit stops before it is computed", {
  diagrams <- rep(list(cbind(0, 1)), 200)
  old <- options(kvel.memory_limit = 1e5)
  on.exit(options(old), add = TRUE)
  expect_error(diagram_distances(diagrams), class = "kvel_memory_error",
               regexp = "the distances between the diagrams")
})

test_that("a time limit stops a long matrix on several threads, and R goes on", {
  set.seed(34)
  diagrams <- lapply(1:40, function(i) {
    birth <- runif(3000)
    cbind(birth, birth + rexp(3000, 8))
  })
  for (metric in c("bottleneck", "wasserstein")) {
    err <- tryCatch({
      setTimeLimit(elapsed = 0.3, transient = TRUE)
      diagram_distances(diagrams, metric, relative_error = 0, threads = 4)
    }, error = identity)
    setTimeLimit(elapsed = Inf)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "time limit", info = metric)
  }
  expect_identical(as.vector(diagram_distances(list(cbind(0, 1), cbind(0, 2)), threads = 4)), 1)
})
