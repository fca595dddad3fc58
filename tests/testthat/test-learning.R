# Matrices between two lists of diagrams, the kernel methods on kernlab and
# the kernel tests of independence and of two samples.

# A diagram in TDAstats' layout (dimension, birth, death), which every
# function takes beside barcodes.
three_columns <- function(dimension, birth, death) cbind(dimension, birth, death)

# Training and new barcodes of small clouds; one new barcode has no
# intervals of dimension 1 and one has two classes that never die.
cross_fixture <- function() {
  set.seed(8)
  clouds <- lapply(c(14, 30, 9, 22, 70), function(n) matrix(runif(2 * n), ncol = 2))
  x <- unclass(persistent_homology(clouds))
  names(x) <- paste0("train", seq_along(x))
  y <- unclass(persistent_homology(lapply(c(11, 26), function(n) matrix(runif(2 * n), ncol = 2))))
  y[[3]] <- three_columns(c(0, 0), c(0, 0), c(0.2, Inf))
  y[[4]] <- three_columns(c(0, 0, 1), c(0, 0.1, 0.3), c(Inf, Inf, 0.5))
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

# Circles and blobs: two shapes whose barcodes of dimension 1 differ.
shapes_fixture <- function(each = 8, seed = 3) {
  set.seed(seed)
  clouds <- c(
    lapply(seq_len(each), function(i) {
      a <- runif(20, 0, 2 * pi)
      cbind(cos(a), sin(a)) + rnorm(40, sd = 0.1)
    }),
    lapply(seq_len(each), function(i) matrix(rnorm(40, sd = 0.6), ncol = 2))
  )
  bars <- unclass(persistent_homology(clouds))
  names(bars) <- paste0(rep(c("circle", "blob"), each = each), seq_len(each))
  list(bars = bars, shape = factor(rep(c("circle", "blob"), each = each)))
}

# The coordinates of two fits agree up to the sign of each axis.
expect_equal_up_to_sign <- function(a, b, ...) {
  a <- unname(as.matrix(a))
  b <- unname(as.matrix(b))
  signs <- sign(colSums(a * b))
  expect_equal(sweep(a, 2L, signs, "*"), b, ...)
}

test_that("classical scaling is cmdscale of the distances, and predict() places the training diagrams back", {
  f <- shapes_fixture()
  m <- diagram_mds(f$bars, k = 3, metric = "wasserstein", dimension = 1)
  d <- diagram_distances(f$bars, "wasserstein", dimension = 1)
  direct <- stats::cmdscale(d, k = 3, eig = TRUE)
  expect_equal(unname(m$points), unname(direct$points))
  expect_equal(m$variance, direct$eig[1:3] / sum(direct$eig[direct$eig > 0]))
  expect_identical(rownames(m$points), names(f$bars))
  expect_equal(predict(m), m$points)
  # Training diagrams given as new ones get their own coordinates.
  moved <- predict(m, f$bars[c(2, 12)])
  expect_identical(rownames(moved), names(f$bars)[c(2, 12)])
  expect_equal(moved, m$points[c(2, 12), ])
  expect_output(print(m), "3 axes keeping")
  expect_error(diagram_mds(f$bars, k = 16), class = "kvel_argument_error")
  expect_error(diagram_mds(list(three_columns(0, 0, Inf), three_columns(c(0, 0), c(0, 0), c(Inf, Inf)),
                                three_columns(0, 0, 1)), k = 1, dimension = 0),
               "infinite", class = "kvel_input_error")
  skip_if_not_installed("TDApplied")
  theirs <- TDApplied::diagram_mds(f$bars, D = as.matrix(d), k = 3)
  expect_equal_up_to_sign(m$points, theirs)
})

test_that("the kernel methods are kernlab's fits on the kernel matrix", {
  skip_if_not_installed("kernlab")
  f <- shapes_fixture()
  K <- diagram_kernel(f$bars, bandwidth = 0.5)
  # kPCA: kernlab's rotated coordinates, given back by predict().
  p <- diagram_kpca(f$bars, features = 2, bandwidth = 0.5)
  direct <- kernlab::kpca(kernlab::as.kernelMatrix(K), features = 2)
  expect_equal(unname(p$points), unname(kernlab::rotated(direct)))
  expect_equal(predict(p), p$points)
  expect_s4_class(p$fit, "kpca")
  # Kernel k-means: kernlab's clusters (from one seed), reproduced by
  # predict() on the training diagrams.
  set.seed(11)
  k <- diagram_kkmeans(f$bars, centers = 2, bandwidth = 0.5)
  set.seed(11)
  direct <- kernlab::kkmeans(kernlab::as.kernelMatrix(K), centers = 2)
  expect_identical(unname(k$cluster), as.integer(direct))
  expect_identical(unname(predict(k)), unname(k$cluster))
  expect_identical(unname(predict(k, f$bars[c(3, 10)])), unname(k$cluster[c(3, 10)]))
  expect_output(print(k), sprintf("clusters of %s diagrams", paste(tabulate(k$cluster), collapse = ", ")))
  skip_if_not_installed("TDApplied")
  # TDApplied drops the class of the matrix it is given, with a warning.
  theirs <- suppressWarnings(TDApplied::diagram_kpca(f$bars, K = kernlab::as.kernelMatrix(K), features = 2))
  expect_equal_up_to_sign(p$points, kernlab::rotated(theirs$pca))
})

test_that("the support vector machines cross-validate and predict() reproduces the fitted values", {
  skip_if_not_installed("kernlab")
  f <- shapes_fixture()
  set.seed(1)
  s <- diagram_ksvm(f$bars, f$shape, parameters = c(0.2, 1), dimensions = 0:1, folds = 4)
  expect_identical(nrow(s$cv), 4L)
  expect_identical(s$cv$error[s$cv$parameter == s$parameter & s$cv$dimension == s$dimension], min(s$cv$error))
  K <- diagram_kernel(f$bars, bandwidth = s$parameter, dimension = s$dimension)
  direct <- kernlab::ksvm(kernlab::as.kernelMatrix(K), f$shape, type = "C-svc")
  expect_identical(kernlab::fitted(s$fit), kernlab::fitted(direct))
  expect_identical(predict(s), kernlab::fitted(s$fit))
  expect_identical(predict(s, f$bars[c(1, 16)]), kernlab::fitted(s$fit)[c(1, 16)])
  expect_output(print(s), "4-fold cross-validation")
  # The fold errors of one setting by hand, from the same folds.
  set.seed(1)
  again <- diagram_ksvm(f$bars, f$shape, parameters = c(0.2, 1), dimensions = 0:1, folds = 4)
  expect_identical(again$cv, s$cv)
  # Regression.
  set.seed(2)
  response <- c(rep(1, 8), rep(3, 8)) + rnorm(16, sd = 0.1)
  r <- diagram_ksvm(f$bars, response, folds = 3, bandwidth = 0.5)
  expect_identical(r$type, "eps-svr")
  expect_equal(predict(r), as.vector(kernlab::fitted(r$fit)))
  # Every fold of a classification holds out part of each class.
  set.seed(3)
  fold <- kvel:::assign_folds(factor(rep(c("a", "b", "c"), c(2, 7, 5))), 4)
  for (held in 1:4) {
    expect_setequal(rep(c("a", "b", "c"), c(2, 7, 5))[fold != held], c("a", "b", "c"))
  }
  expect_identical(sort(tabulate(fold, 4)), c(3L, 3L, 4L, 4L))
  expect_error(diagram_ksvm(f$bars, f$shape[-1]), class = "kvel_argument_error")
  expect_error(diagram_ksvm(f$bars, f$shape, folds = 17), class = "kvel_argument_error")
  expect_error(diagram_ksvm(f$bars, f$shape, width = 2), class = "kvel_argument_error")
})

test_that("the cross-validation's folds give the same table on a parallel plan", {
  skip_if_not_installed("kernlab")
  skip_on_cran()
  f <- shapes_fixture(each = 5)
  set.seed(4)
  sequential <- diagram_ksvm(f$bars, f$shape, parameters = c(0.3, 1), folds = 2)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  set.seed(4)
  parallel <- diagram_ksvm(f$bars, f$shape, parameters = c(0.3, 1), folds = 2)
  expect_identical(parallel$cv, sequential$cv)
})

test_that("the plots draw the coordinates and check their labels", {
  f <- shapes_fixture(each = 4)
  m <- diagram_mds(f$bars)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(m, labels = f$shape))
  expect_error(plot(m, labels = f$shape[-1]), class = "kvel_argument_error")
  skip_if_not_installed("kernlab")
  expect_invisible(plot(diagram_kpca(f$bars), labels = f$shape))
  expect_invisible(plot(diagram_kkmeans(f$bars, centers = 2)))
})

# n HSIC_b by its definition, tr(K H L H) / n.
literal_hsic <- function(K, L) {
  n <- nrow(K)
  H <- diag(n) - 1 / n
  sum(diag(K %*% H %*% L %*% H)) / n
}

test_that("the HSIC statistic is tr(KHLH)/n, with both p-values", {
  f <- shapes_fixture()
  label <- as.integer(f$shape)
  K <- unname(diagram_kernel(f$bars))
  L <- exp(-as.matrix(stats::dist(label))^2 / (2 * 0.5^2))
  set.seed(6)
  permutation <- independence_test(f$bars, label, sigma = 0.5, B = 199)
  expect_s3_class(permutation, "htest")
  expect_equal(unname(permutation$statistic), literal_hsic(K, L))
  expect_lt(permutation$p.value, 0.05)
  set.seed(6)
  expect_identical(independence_test(f$bars, label, sigma = 0.5, B = 199)$p.value, permutation$p.value)
  gamma <- independence_test(f$bars, label, sigma = 0.5, method = "gamma")
  expect_identical(gamma$statistic, permutation$statistic)
  expect_lt(gamma$p.value, 0.05)
  # A factor, under the delta kernel.
  delta <- independence_test(f$bars, f$shape, method = "gamma")
  expect_equal(unname(delta$statistic), literal_hsic(K, outer(label, label, "==") + 0))
  expect_lt(delta$p.value, 0.05)
  # A second list of diagrams, under the same kernel.
  both <- independence_test(f$bars, rev(f$bars), method = "gamma")
  expect_equal(unname(both$statistic), literal_hsic(K, K[16:1, 16:1]))
  expect_error(independence_test(f$bars, label[-1]), class = "kvel_argument_error")
  expect_error(independence_test(f$bars, rep(1, 16)), class = "kvel_input_error")
  skip_if_not_installed("TDApplied")
  # TDApplied's statistic is HSIC_b, without the factor n.
  theirs <- suppressWarnings(TDApplied::independence_test(NULL, NULL, dims = 1,
                                                          Ks = list(kernlab::as.kernelMatrix(K)),
                                                          Ls = list(kernlab::as.kernelMatrix(L))))
  expect_equal(unname(gamma$statistic), 16 * unname(theirs$test_statistics[[1]]))
})

test_that("the two-sample statistic is the unbiased MMD, told apart from one distribution", {
  f <- shapes_fixture()
  K <- unname(diagram_kernel(f$bars))
  set.seed(7)
  test <- two_sample_test(f$bars[1:8], f$bars[9:16], B = 199)
  a <- K[1:8, 1:8]
  b <- K[9:16, 9:16]
  literal <- (sum(a) - sum(diag(a))) / 56 + (sum(b) - sum(diag(b))) / 56 - 2 * mean(K[1:8, 9:16])
  expect_equal(unname(test$statistic), literal)
  expect_lt(test$p.value, 0.05)
  expect_length(test$permuted, 199)
  expect_error(two_sample_test(f$bars[1], f$bars[2:5]), class = "kvel_input_error")
})

test_that("the p-values are roughly uniform under the null", {
  # Diagrams of one kind of cloud, and a variable independent of them.
  set.seed(9)
  bars <- unclass(persistent_homology(lapply(1:20, function(i) matrix(runif(24), ncol = 2))))
  # The permutation p-values are on the grid k / 50: jittered within a
  # step for the test of a continuous law.
  hsic <- vapply(seq_len(150), function(r) {
    independence_test(bars, rnorm(20), bandwidth = 0.2, B = 49)$p.value
  }, double(1))
  expect_gt(stats::ks.test(hsic - runif(150, 0, 0.02), "punif")$p.value, 0.001)
  mmd <- vapply(seq_len(60), function(r) {
    o <- sample.int(20)
    two_sample_test(bars[o[1:10]], bars[o[11:20]], bandwidth = 0.2, B = 49)$p.value
  }, double(1))
  expect_gt(stats::ks.test(mmd - runif(60, 0, 0.02), "punif")$p.value, 0.001)
})
