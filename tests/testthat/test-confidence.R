# confidence_band() and permutation_test() on small clouds with fixed seeds.

noisy_circle <- function(n, sd = 0.05) {
  angle <- runif(n, 0, 2 * pi)
  cbind(cos(angle), sin(angle)) + matrix(rnorm(2 * n, sd = sd), ncol = 2)
}

test_that("the band keeps the circle's loop outside and the noise inside", {
  set.seed(30)
  points <- noisy_circle(500)
  bars <- persistent_homology(points)
  set.seed(31)
  band <- confidence_band(bars, points, B = 30)
  expect_s3_class(band, "kvel_band")
  expect_identical(band$subsample, as.integer(ceiling(500 / log(500))))
  expect_length(band$distances, 30)
  expect_identical(band$width, unname(stats::quantile(band$distances, 0.95, type = 1)))
  persistence <- with(bars[bars$dimension == 1, ], death - birth)
  expect_gt(max(persistence), 2 * band$width)
  expect_true(all(sort(persistence, decreasing = TRUE)[-1] <= 2 * band$width))
  expect_identical(band$outside, 1L)
  expect_output(print(band), "95% confidence band", fixed = TRUE)
  expect_output(print(band), "1 interval outside the band", fixed = TRUE)
  # Each distance is the bottleneck distance of one subsample's diagram.
  expect_true(all(band$distances > 0 & is.finite(band$distances)))
})

test_that("the band follows set.seed, the chosen level, subsample and dimension", {
  set.seed(32)
  points <- noisy_circle(60)
  bars <- persistent_homology(points, max_dimension = 1)
  run <- function(...) {
    set.seed(33)
    confidence_band(bars, points, B = 12, ...)
  }
  first <- run()
  expect_identical(run()$distances, first$distances)
  expect_identical(run(level = 0.5)$width,
                   unname(stats::quantile(first$distances, 0.5, type = 1)))
  expect_identical(run(subsample = 40)$subsample, 40L)
  zero <- run(dimension = 0)
  expect_identical(zero$dimension, 0L)
  all_dims <- run(dimension = NULL)
  # Over every dimension the distance is the largest of the dimensions'.
  expect_true(all(all_dims$distances >= pmax(first$distances, zero$distances) - 1e-15))
  expect_silent(run())
  # A dist object, and distances given as a matrix, give the same band.
  from_dist <- persistent_homology(dist(points))
  set.seed(33)
  expect_identical(confidence_band(from_dist, dist(points), B = 12)$distances, first$distances)
  from_matrix <- persistent_homology(as.matrix(dist(points)), is_distance = TRUE)
  set.seed(33)
  expect_identical(confidence_band(from_matrix, as.matrix(dist(points)), B = 12)$distances,
                   first$distances)
})

test_that("the band runs under the plan set with future::plan()", {
  skip_if_not_installed("future")
  set.seed(34)
  points <- noisy_circle(50)
  bars <- persistent_homology(points)
  set.seed(35)
  sequential <- confidence_band(bars, points, B = 6)
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old), add = TRUE)
  set.seed(35)
  parallel <- confidence_band(bars, points, B = 6)
  expect_identical(parallel$distances, sequential$distances)
})

test_that("bad arguments of the band are kvel errors", {
  set.seed(36)
  points <- noisy_circle(20)
  bars <- persistent_homology(points)
  witness <- persistent_homology(points, method = "witness", landmarks = 5)
  dtm <- persistent_homology(points, method = "dtm", k = 3)
  lifted <- persistent_homology(points, method = "rips", vertex_values = points[, 1])
  graph <- persistent_homology(cbind(1:3, c(2:3, 1)), method = "graph")
  cases <- list(
    list(quote(confidence_band(as.data.frame(bars), points)), "`x` must be a `kvel_barcode`"),
    list(quote(confidence_band(witness, points)), "Vietoris-Rips"),
    list(quote(confidence_band(dtm, points)), "computed by the DTM filtration"),
    list(quote(confidence_band(lifted, points)), "with vertex values"),
    list(quote(confidence_band(graph, points)), "filtration of a graph"),
    list(quote(confidence_band(bars, points[-1, ])), "`data` has 19 points"),
    list(quote(confidence_band(bars, "points")), "`data` must be"),
    list(quote(confidence_band(bars, points, level = 1)), "`level` must be"),
    list(quote(confidence_band(bars, points, B = 0)), "`B` must be"),
    list(quote(confidence_band(bars, points, subsample = 20)), "smaller than the number of points"),
    list(quote(confidence_band(bars, points, subsample = 1)), "`subsample` must be"),
    list(quote(confidence_band(bars, points, dimension = -1)), "`dimension` must be"),
    list(quote(confidence_band(bars, points, 0.9, 10, NULL, 1, 3)), "must be named")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "kvel_error", fixed = TRUE)
  }
})

test_that("the permutation test tells circles from blobs, and not circles from circles", {
  set.seed(37)
  circle <- function() persistent_homology(noisy_circle(30, sd = 0.1))
  blob <- function() persistent_homology(matrix(rnorm(60, sd = 0.6), ncol = 2))
  circles <- replicate(10, circle(), simplify = FALSE)
  blobs <- replicate(5, blob(), simplify = FALSE)
  set.seed(38)
  different <- permutation_test(circles[1:5], blobs, B = 300)
  expect_s3_class(different, "htest")
  expect_lt(different$p.value, 0.05)
  set.seed(38)
  same <- permutation_test(circles[1:5], circles[6:10], B = 300)
  expect_gt(same$p.value, 0.05)
  # The statistic is the joint loss of the groups as given.
  pair_loss <- function(group) {
    w <- combn(length(group), 2, function(ij) wasserstein_distance(group[[ij[1]]], group[[ij[2]]]))
    sum(w) / (length(group) * (length(group) - 1))
  }
  expect_equal(unname(same$statistic), pair_loss(circles[1:5]) + pair_loss(circles[6:10]),
               tolerance = 1e-12)
  expect_identical(same$p.value, (sum(same$losses <= same$statistic) + 1) / 301)
  expect_identical(same$parameter, c(B = 300, order = 1, dimension = 1))
  expect_identical(same$data.name, "circles[1:5] and circles[6:10]")
  set.seed(38)
  expect_identical(permutation_test(circles[1:5], circles[6:10], B = 300)$p.value, same$p.value)
  order_two <- permutation_test(circles[1:3], blobs[1:3], dimension = NULL, order = 2, B = 20)
  expect_identical(order_two$parameter, c(B = 20, order = 2, dimension = NA))
})

test_that("bad arguments of the permutation test are kvel errors", {
  bars <- persistent_homology(cbind(1:4, 0))
  cases <- list(
    list(quote(permutation_test(bars, list(bars, bars))), "`group1` must be a list"),
    list(quote(permutation_test(list(bars), list(bars, bars))), "at least two diagrams"),
    list(quote(permutation_test(list(bars, bars), list(bars, "x"))), "`group2[[2]]` must be"),
    list(quote(permutation_test(list(bars, bars), list(bars, bars), B = 0)), "`B` must be"),
    list(quote(permutation_test(list(bars, bars), list(bars, bars), order = 0)), "`order` must be")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "kvel_error", fixed = TRUE)
  }
})
