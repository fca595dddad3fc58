# The sparse Rips filtration: exact at approximation 0, within its stated
# bound of the exact barcode above, and its argument checks.

# Checks the bound of ?persistent_homology (Sparse Rips) between the exact
# barcode `a` and the sparse one `b` with factor `c`: dimension 0 by sorted
# deaths (every bar born at 0 is matched), the others by the bottleneck
# distance in log scale with the sparse diagram shifted down by log(c) / 2.
expect_within_sparse_bound <- function(a, b, c, top) {
  x <- sort(a$death[a$dimension == 0])
  y <- sort(b$death[b$dimension == 0])
  expect_equal(length(x), length(y))
  expect_true(all(x <= y & y <= c * x * (1 + 1e-12) | (is.infinite(x) & is.infinite(y))))
  h <- log(c) / 2
  for (d in seq_len(top)) {
    u <- cbind(log(a$birth), log(a$death))[a$dimension == d, , drop = FALSE]
    v <- cbind(log(b$birth) - h, log(b$death) - h)[b$dimension == d, , drop = FALSE]
    expect_lte(bottleneck_distance(u, v, dimension = d), h + 1e-9)
  }
}

test_that("approximation 0 is the exact Vietoris-Rips filtration", {
  set.seed(2)
  x <- matrix(runif(240), ncol = 3)
  expect_identical(as.matrix(persistent_homology(x, max_dimension = 2, method = "rips", approximation = 0)),
                   as.matrix(persistent_homology(x, max_dimension = 2, method = "rips")))
})

test_that("sparse Rips barcodes are within the bound of the exact ones", {
  cases <- list(list(seed = 3, n = 250, d = 2, top = 1, eps = 0.5),
                list(seed = 4, n = 100, d = 3, top = 2, eps = 0.3),
                list(seed = 5, n = 200, d = 2, top = 1, eps = 0.9))
  for (k in cases) {
    set.seed(k$seed)
    x <- matrix(runif(k$n * k$d), ncol = k$d)
    exact <- persistent_homology(x, max_dimension = k$top, method = "rips")
    sparse <- persistent_homology(x, max_dimension = k$top, method = "rips", approximation = k$eps,
                                  threads = 2)
    expect_identical(attr(sparse, "method"), "sparse_rips")
    expect_identical(attr(sparse, "approximation"), k$eps)
    expect_within_sparse_bound(exact, sparse, 1 / (1 - k$eps), k$top)
    # Distances give the same filtration as the points.
    expect_identical(as.matrix(persistent_homology(dist(x), max_dimension = k$top, method = "rips",
                                                   approximation = k$eps)),
                     as.matrix(sparse))
  }
  expect_output(print(sparse), "sparse Vietoris-Rips \\(approximation 0.9, factor 10\\)")
  # Rows taken from the barcode keep what it was computed with.
  loops <- sparse[sparse$dimension == 1, ]
  expect_identical(attr(loops, "approximation"), 0.9)
  expect_output(print(loops), "sparse Vietoris-Rips \\(approximation 0.9, factor 10\\)")
})

test_that("approximation is checked", {
  x <- matrix(runif(40), ncol = 2)
  expect_error(persistent_homology(x, method = "rips", approximation = 1), "below 1")
  expect_error(persistent_homology(x, method = "rips", approximation = -0.5), "at least 0")
  expect_error(persistent_homology(x, method = "witness", approximation = 0.5), "applies to")
  expect_error(persistent_homology(x, method = "rips", approximation = 0.5, vertex_values = 1:20),
               "vertex_values")
})
