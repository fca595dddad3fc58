# Matrices between two lists of diagrams, the kernel methods on kernlab and
# the kernel tests of independence and of two samples.

learning_barcode <- function(dimension, birth, death) {
  kvel:::new_kvel_barcode(cbind(dimension, birth, death), method = "rips",
                          threshold = Inf, distance = "euclidean",
                          n_points = 0L, n_landmarks = NA_integer_,
                          max_dimension = max(c(1L, dimension)))
}

# Training and new barcodes of small clouds; one new barcode has no
# intervals of dimension 1 and one has two classes that never die.
cross_fixture <- function() {
  set.seed(8)
  clouds <- lapply(c(14, 30, 9, 22, 70), function(n) matrix(runif(2 * n), ncol = 2))
  x <- unclass(persistent_homology(clouds))
  names(x) <- paste0("train", seq_along(x))
  y <- unclass(persistent_homology(lapply(c(11, 26), function(n) matrix(runif(2 * n), ncol = 2))))
  y[[3]] <- learning_barcode(c(0, 0), c(0, 0), c(0.2, Inf))
  y[[4]] <- learning_barcode(c(0, 0, 1), c(0, 0.1, 0.3), c(Inf, Inf, 0.5))
  names(y) <- paste0("new", seq_along(y))
  list(x = x, y = y)
}

test_that("every entry between two lists is the pairwise distance, bit for bit", {
  f <- cross_fixture()
  cases <- list(
    list(metric = "bottleneck", dimension = 1, order = 1, ground = Inf, relative_error = 0.01),
    list(metric = "bottleneck", dimension = NULL, order = 1, ground = Inf, relative_error = 0.01),
    list(metric = "wasserstein", dimension = 1, order = 2, ground = 2, relative_error = 0),
    list(metric = "wasserstein", dimension = NULL, order = 1.5, ground = Inf, relative_error = 0.01)
  )
  for (case in cases) {
    run <- function(threads) {
      diagram_distances(f$x, case$metric, dimension = case$dimension, order = case$order,
                        ground = case$ground, relative_error = case$relative_error,
                        threads = threads, y = f$y)
    }
    d <- run(3)
    expect_identical(dim(d), c(length(f$y), length(f$x)))
    expect_identical(dimnames(d), list(names(f$y), names(f$x)))
    expect_identical(attr(d, "metric"), case$metric)
    expect_identical(run(1), d)
    pairwise <- if (case$metric == "bottleneck") {
      function(a, b) bottleneck_distance(a, b, dimension = case$dimension)
    } else {
      function(a, b) wasserstein_distance(a, b, dimension = case$dimension, order = case$order,
                                          ground = case$ground, relative_error = case$relative_error)
    }
    for (i in seq_along(f$y)) for (j in seq_along(f$x)) {
      expect_identical(d[i, j], pairwise(f$x[[j]], f$y[[i]]), info = sprintf("%s [%d, %d]", case$metric, i, j))
    }
    # The rows of the new diagrams of the matrix within the joined list.
    within <- as.matrix(diagram_distances(c(f$x, f$y), case$metric, dimension = case$dimension,
                                          order = case$order, ground = case$ground,
                                          relative_error = case$relative_error, threads = 2))
    expect_identical(unname(within[length(f$x) + seq_along(f$y), seq_along(f$x)]), unname(d[, ]),
                     info = case$metric)
  }
  expect_identical(diagram_distances(f$x, dimension = 0, y = f$y)["new4", "train1"], Inf)
})

test_that("the kernel matrix between two lists is the joined list's, bit for bit", {
  f <- cross_fixture()
  cases <- list(
    list(kernel = "sliced_wasserstein", bandwidth = 0.3, directions = 7, scale = 1),
    list(kernel = "sliced_wasserstein", bandwidth = 1, directions = Inf, scale = 1),
    list(kernel = "persistence_scale_space", bandwidth = 1, directions = 10, scale = 0.02)
  )
  x <- f$x[1:4]
  for (case in cases) {
    run <- function(threads, y = f$y) {
      diagram_kernel(x, case$kernel, bandwidth = case$bandwidth, directions = case$directions,
                     scale = case$scale, threads = threads, y = y)
    }
    k <- run(3)
    expect_identical(dim(k), c(length(f$y), length(x)))
    expect_identical(dimnames(k), list(names(f$y), names(x)))
    expect_identical(attr(k, "kernel"), case$kernel)
    expect_identical(run(1), k)
    within <- diagram_kernel(c(x, f$y), case$kernel, bandwidth = case$bandwidth,
                             directions = case$directions, scale = case$scale, threads = 1)
    expect_identical(unname(within[length(x) + seq_along(f$y), seq_along(x)]), unname(k[, ]),
                     info = case$kernel)
    # With the training list itself the lower triangle is the within-list one.
    self <- run(2, y = x)
    inside <- diagram_kernel(x, case$kernel, bandwidth = case$bandwidth,
                             directions = case$directions, scale = case$scale)
    expect_identical(self[lower.tri(self, diag = TRUE)], unname(inside[lower.tri(inside, diag = TRUE)]))
    expect_equal(unname(self), unname(inside))
  }
})

test_that("the matrices between two lists check their second list", {
  f <- cross_fixture()
  expect_error(diagram_distances(f$x, y = f$y[[1]]), class = "kvel_argument_error")
  expect_error(diagram_kernel(f$x, y = list(f$y[[1]], "a")), class = "kvel_input_error")
  up <- cubical_barcode(matrix(c(0, 1, 0, 1, 2, 1, 0, 1, 0), 3), superlevel = TRUE)
  expect_error(diagram_distances(f$x, y = list(up)), "superlevel", class = "kvel_input_error")
  # Unnamed lists give an unnamed matrix; an empty list no rows.
  expect_null(dimnames(diagram_distances(unname(f$x), y = unname(f$y))))
  expect_identical(dim(diagram_kernel(f$x, y = list())), c(0L, length(f$x)))
})
