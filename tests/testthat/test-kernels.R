# Kernels between diagrams against their definitions, written out here.

# The sliced Wasserstein distance with `directions` directions, literally:
# the projections of x with y's diagonal points and of y with x's, sorted,
# their L1 distance averaged over the directions.
literal_sliced_wasserstein <- function(x, y, directions) {
  diagonal <- function(d) cbind((d[, 1] + d[, 2]) / 2, (d[, 1] + d[, 2]) / 2)
  a <- rbind(x, diagonal(y))
  b <- rbind(y, diagonal(x))
  if (nrow(a) == 0L) return(0)
  theta <- -pi / 2 + pi * (seq_len(directions) - 1) / directions
  lines <- rbind(cos(theta), sin(theta))
  sorted <- function(m) apply(m %*% lines, 2, sort)
  mean(colSums(abs(matrix(sorted(a), nrow(a)) - matrix(sorted(b), nrow(b)))))
}

literal_scale_space <- function(x, y, sigma) {
  total <- 0
  for (i in seq_len(nrow(x))) {
    for (j in seq_len(nrow(y))) {
      p <- x[i, ]
      q <- y[j, ]
      total <- total + exp(-sum((p - q)^2) / (8 * sigma)) - exp(-sum((p - rev(q))^2) / (8 * sigma))
    }
  }
  total / (8 * pi * sigma)
}

literal_matrix <- function(diagrams, f) {
  n <- length(diagrams)
  outer(seq_len(n), seq_len(n), Vectorize(function(i, j) f(diagrams[[i]], diagrams[[j]])))
}

kernel_fixture <- function(n = 6, seed = 41) {
  set.seed(seed)
  lapply(seq_len(n), function(i) {
    birth <- runif(sample(1:7, 1))
    cbind(birth, birth + rexp(length(birth), 3))
  })
}

test_that("the kernels are their definitions on small diagrams", {
  diagrams <- c(kernel_fixture(), list(matrix(0, 0, 2), cbind(c(0, 0.5), c(0.4, 0.5))))
  for (case in list(list(directions = 1, bandwidth = 1), list(directions = 10, bandwidth = 0.3),
                    list(directions = 37, bandwidth = 2))) {
    K <- diagram_kernel(diagrams, directions = case$directions, bandwidth = case$bandwidth)
    literal <- literal_matrix(diagrams, function(x, y) {
      exp(-literal_sliced_wasserstein(x, y, case$directions) / (2 * case$bandwidth^2))
    })
    expect_equal(unclass(K)[seq_along(diagrams), ], literal, tolerance = 1e-12,
                 ignore_attr = TRUE, info = paste(case, collapse = " "))
  }
  for (sigma in c(0.01, 0.5, 3)) {
    K <- diagram_kernel(diagrams, "persistence_scale_space", scale = sigma)
    expect_equal(K, literal_matrix(diagrams, function(x, y) literal_scale_space(x, y, sigma)),
                 tolerance = 1e-12, ignore_attr = TRUE, info = sigma)
  }
})

test_that("the exact sliced Wasserstein kernel is the limit of many directions", {
  diagrams <- c(kernel_fixture(5, seed = 42), list(cbind(0, 1), cbind(c(0, 0.5), c(1, 0.5))))
  exact <- diagram_kernel(diagrams, directions = Inf, bandwidth = 0.5)
  # The mean over many directions (checked against the literal mean above):
  # its error falls as 1/M^2 for a function as smooth as this piecewise
  # sinusoid between its kinks.
  many <- diagram_kernel(diagrams, directions = 20000, bandwidth = 0.5)
  expect_equal(exact, many, tolerance = 1e-7)
  expect_false(identical(exact, diagram_kernel(diagrams, directions = 10, bandwidth = 0.5)))
  # diagrams that differ by a point on the diagonal are at distance 0
  expect_identical(exact[6, 7], 1)
  expect_identical(unname(diag(exact)), rep(1, length(diagrams)))
})

test_that("the kernel matrices are symmetric and positive semi-definite, on any number of threads", {
  set.seed(43)
  clouds <- lapply(1:14, function(i) matrix(runif(40), ncol = 2) * (1 + i %% 3))
  names(clouds) <- paste0("c", 1:14)
  bars <- persistent_homology(clouds)
  cases <- list(list(kernel = "sliced_wasserstein", directions = 10),
                list(kernel = "sliced_wasserstein", directions = Inf),
                list(kernel = "persistence_scale_space", directions = 10))
  for (case in cases) {
    for (dimension in 0:1) {
      one <- diagram_kernel(bars, case$kernel, dimension = dimension, directions = case$directions,
                            bandwidth = 0.2, scale = 0.002, threads = 1)
      expect_identical(diagram_kernel(bars, case$kernel, dimension = dimension,
                                      directions = case$directions, bandwidth = 0.2,
                                      scale = 0.002, threads = 4), one)
      expect_identical(dimnames(one), list(names(clouds), names(clouds)))
      expect_true(isSymmetric(unclass(one)))
      values <- eigen(one, symmetric = TRUE, only.values = TRUE)$values
      expect_gte(min(values), -1e-10 * max(abs(values)))
    }
  }
})

test_that("classes that never die are left out; other classes of diagrams are read", {
  x <- cbind(c(0, 0.2, 0.1), c(Inf, 0.9, 0.5))
  y <- cbind(c(0, 0.3), c(0.6, 0.7))
  expect_identical(diagram_kernel(list(x, y)), diagram_kernel(list(x[-1, ], y)))
  expect_identical(diagram_kernel(list(x, y), "persistence_scale_space"),
                   diagram_kernel(list(x[-1, ], y), "persistence_scale_space"))
})

test_that("the kernels agree with GUDHI's", {
  diagrams <- c(kernel_fixture(5, seed = 44), list(cbind(0.2, 0.7)))
  rows <- do.call(rbind, lapply(seq_along(diagrams), function(k) cbind(k - 1, diagrams[[k]])))
  lines <- apply(rows, 1, function(r) paste(format(r, digits = 17), collapse = " "))
  sw <- gudhi_output(paste(readLines(test_path("gudhi_kernels.py")), collapse = "\n"), lines,
                     c("sliced_wasserstein", "0.4", "12"), columns = length(diagrams))
  skip_if(is.null(sw), gudhi_skip_reason())
  # GUDHI's kernel is exp(-SW / b): the bandwidth sqrt(b / 2) here.
  expect_equal(diagram_kernel(diagrams, bandwidth = sqrt(0.4 / 2), directions = 12), sw,
               tolerance = 1e-12, ignore_attr = TRUE)
  pss <- gudhi_output(paste(readLines(test_path("gudhi_kernels.py")), collapse = "\n"), lines,
                      c("persistence_scale_space", "0.3"), columns = length(diagrams))
  expect_equal(diagram_kernel(diagrams, "persistence_scale_space", scale = 0.3^2 / 4) *
                 sqrt(2 * pi) * 0.3, pss, tolerance = 1e-12, ignore_attr = TRUE)
})

test_that("bad arguments are kvel errors that say what is wrong", {
  d <- kernel_fixture(2)
  cases <- list(
    list(quote(diagram_kernel(d, "gaussian")), "`kernel` must be one of"),
    list(quote(diagram_kernel(d, bandwidth = 0)), "`bandwidth` must be a single positive finite number, not 0."),
    list(quote(diagram_kernel(d, scale = Inf)), "`scale` must be a single positive finite number"),
    list(quote(diagram_kernel(d, directions = 2.5)), "`directions` must be a positive whole number or `Inf`, not 2.5."),
    list(quote(diagram_kernel(d, directions = 0)), "`directions` must be a positive whole number"),
    list(quote(diagram_kernel(d[[1]])), "`barcodes` must be a list of diagrams"),
    list(quote(diagram_kernel(d, sigma = 1)), "Unused argument: `sigma`.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})
