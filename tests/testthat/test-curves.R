# Betti, Euler characteristic and normalised life curves and persistence
# entropy against a literal evaluation, and against TDAvec.

curve_barcode <- function(dimension, birth, death) {
  kvel:::new_kvel_barcode(cbind(dimension, birth, death), method = "rips",
                          threshold = Inf, distance = "euclidean",
                          n_points = 0L, n_landmarks = NA_integer_,
                          max_dimension = max(c(1L, dimension)))
}

# Ties between births and deaths, a class that never dies, an interval of
# length 0 and one of dimension 2.
curve_fixture <- function() {
  curve_barcode(c(0, 0, 0, 0, 1, 1, 1, 1, 2),
                c(0, 0, 0, 0, 0.2, 0.3, 0.5, 0.7, 0.6),
                c(0.3, 0.5, 0.5, Inf, 0.9, 0.5, 0.5, 1.2, 0.8))
}

# sum over the intervals open at t (b <= t < d) of weight, at each t.
literal_at <- function(birth, death, weight, t) {
  vapply(t, function(s) sum(weight[birth <= s & s < death]), double(1))
}

# The mean over each cell of the grid: the length of each interval within
# the cell, weighted.
literal_means <- function(birth, death, weight, grid) {
  vapply(seq_len(length(grid) - 1L), function(k) {
    overlap <- pmax(0, pmin(death, grid[k + 1L]) - pmax(birth, grid[k]))
    sum(weight * overlap) / (grid[k + 1L] - grid[k])
  }, double(1))
}

test_that("the curves are their definitions, at grid points and averaged over cells", {
  bars <- curve_fixture()
  grid <- c(-0.1, 0, 0.1, 0.2, 0.3, 0.45, 0.5, 0.6, 0.7, 0.8, 0.9, 1.2, 2)
  d0 <- bars[bars$dimension == 0, ]
  d1 <- bars[bars$dimension == 1, ]
  cut <- 1.2  # the largest finite value of the barcode
  life1 <- d1$death - d1$birth
  for (average in c(FALSE, TRUE)) {
    literal <- if (average) literal_means else literal_at
    expect_equal(as.vector(betti_curve(bars, 0, grid, average)),
                 literal(d0$birth, d0$death, rep(1, 4), grid), tolerance = 1e-14)
    expect_equal(as.vector(betti_curve(bars, 1, grid, average)),
                 literal(d1$birth, d1$death, rep(1, 4), grid), tolerance = 1e-14)
    expect_equal(as.vector(euler_characteristic_curve(bars, grid, average)),
                 literal(bars$birth, bars$death, (-1)^bars$dimension, grid), tolerance = 1e-14)
    expect_equal(as.vector(euler_characteristic_curve(bars, grid, average, max_dimension = 1)),
                 literal(bars$birth[1:8], bars$death[1:8], (-1)^bars$dimension[1:8], grid),
                 tolerance = 1e-14)
    expect_equal(as.vector(normalised_life_curve(bars, 1, grid, average)),
                 literal(d1$birth, d1$death, life1 / sum(life1), grid), tolerance = 1e-14)
    death0 <- pmin(d0$death, cut)
    life0 <- death0 - d0$birth
    expect_equal(as.vector(normalised_life_curve(bars, 0, grid, average)),
                 literal(d0$birth, death0, life0 / sum(life0), grid), tolerance = 1e-14)
    p <- life1 / sum(life1)
    terms <- ifelse(p > 0, -p * log2(p), 0)
    expect_equal(as.vector(persistence_entropy(bars, 1, grid, average, base = 2)),
                 literal(d1$birth, d1$death, terms, grid), tolerance = 1e-14)
  }
  # The exact step function: its breakpoints are the births and deaths.
  exact <- betti_curve(bars, 1)
  expect_identical(attr(exact, "grid"), c(0.2, 0.3, 0.5, 0.7, 0.9, 1.2))
  expect_identical(as.vector(exact), literal_at(d1$birth, d1$death, rep(1, 4), attr(exact, "grid")))
  expect_identical(attr(exact, "steps")[, "y"], as.vector(exact))
  # Where no interval is open the value is 0 exactly, not a rounding error.
  expect_identical(as.vector(normalised_life_curve(bars, 1, grid = c(0.1, 1.5))), c(0, 0))
})

test_that("persistence entropy is one number per dimension", {
  bars <- curve_fixture()
  entropy <- function(life) {
    life <- life[life > 0]
    p <- life / sum(life)
    -sum(p * log(p))
  }
  d <- bars$death
  d[is.infinite(d)] <- 1.2
  life <- d - bars$birth
  expected <- c(H0 = entropy(life[bars$dimension == 0]), H1 = entropy(life[bars$dimension == 1]),
                H2 = 0)
  expect_equal(persistence_entropy(bars), expected, tolerance = 1e-15)
  expect_equal(persistence_entropy(bars, dimension = 1, base = 10),
               c(H1 = expected[["H1"]] / log(10)), tolerance = 1e-15)
  expect_equal(persistence_entropy(bars, infinite_death = 3)[["H0"]],
               entropy(c(0.3, 0.5, 0.5, 3)), tolerance = 1e-15)
  expect_equal(persistence_entropy(cbind(c(0, 0), c(1, 3))), entropy(c(1, 3)), tolerance = 1e-15)
  expect_identical(persistence_entropy(matrix(0, 0, 2)), 0)
})

test_that("the curves agree with TDAvec's, in both of its conventions", {
  skip_if_not_installed("TDAvec")
  set.seed(51)
  bars <- persistent_homology(matrix(runif(80), ncol = 2), max_dimension = 2)
  m <- as.matrix(bars)
  finite <- m[is.finite(m[, 3]), ]
  grid <- seq(0, 0.4, length.out = 41)
  for (evaluate in c("intervals", "points")) {
    average <- evaluate == "intervals"
    for (d in 0:1) {
      expect_equal(as.vector(betti_curve(bars, d, grid, average)),
                   TDAvec::computeBettiCurve(m, d, grid, evaluate), tolerance = 1e-12)
      expect_identical(as.vector(normalised_life_curve(finite, d, grid, average)),
                       as.vector(normalised_life_curve(finite[finite[, 1] == d, 2:3], grid = grid,
                                                       average = average)))
      expect_equal(as.vector(normalised_life_curve(bars[is.finite(bars$death), ], d, grid, average)),
                   TDAvec::computeNormalizedLife(finite, d, grid, evaluate), tolerance = 1e-12)
      expect_equal(as.vector(persistence_entropy(bars[is.finite(bars$death), ], d, grid, average,
                                                 base = 2)),
                   TDAvec::computePersistentEntropy(finite, d, grid, evaluate), tolerance = 1e-12)
    }
    expect_equal(as.vector(euler_characteristic_curve(bars, grid, average)),
                 TDAvec::computeEulerCharacteristic(m, grid, 2L, evaluate), tolerance = 1e-12)
  }
})

test_that("the curves are drawn in base graphics and by ggplot2", {
  bars <- curve_fixture()
  curves <- list(betti_curve(bars, 1), betti_curve(bars, 0, seq(0, 1, 0.1)),
                 normalised_life_curve(bars, 1, seq(0, 2, 0.5), average = TRUE),
                 betti_curve(curve_barcode(integer(0), double(0), double(0)), 1))
  for (curve in curves) {
    with_device(expect_identical(plot(curve), curve))
    expect_output(print(curve), "<kvel_curve>")
  }
  skip_if_not_installed("ggplot2")
  for (curve in curves) {
    picture <- ggplot2::autoplot(curve)
    expect_s3_class(picture, "ggplot")
    with_device(print(picture))
  }
})

test_that("bad arguments are kvel errors that say what is wrong", {
  bars <- curve_fixture()
  cases <- list(
    list(quote(betti_curve(bars, 1, average = TRUE)), "`average = TRUE` averages over the cells of a grid: give `grid`."),
    list(quote(betti_curve(bars, 1, grid = c(0, 1, 1), average = TRUE)), "`grid` must be increasing"),
    list(quote(betti_curve(bars, 1, grid = c(0, NA))), "`grid` must be a numeric vector of finite values"),
    list(quote(betti_curve(bars, 1, average = NA)), "`average` must be TRUE or FALSE"),
    list(quote(betti_curve(bars, -1)), "`dimension` must be"),
    list(quote(euler_characteristic_curve(cbind(0, 1))), "needs the dimension of each interval"),
    list(quote(euler_characteristic_curve(bars, max_dimension = -1)), "`max_dimension` must be"),
    list(quote(persistence_entropy(bars, base = 1)), "`base` must be a single finite number above 1, not 1."),
    list(quote(persistence_entropy(bars, grid = c(0, 1))), "give `dimension`"),
    list(quote(normalised_life_curve(bars, infinite_death = Inf)), "`infinite_death` must be a single finite number"),
    list(quote(betti_curve(list(1))), "`x` must be a `kvel_barcode`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
  old <- options(kvel.memory_limit = 1e4)
  on.exit(options(old), add = TRUE)
  # The grid is refused where it is first checked, before the curve's values.
  expect_error(betti_curve(bars, 1, grid = seq(0, 1, length.out = 1e4)),
               class = "kvel_memory_error", regexp = "grid")
})
