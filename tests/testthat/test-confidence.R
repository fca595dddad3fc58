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
  expect_no_warning(band <- confidence_band(bars, points, B = 30))
  expect_s3_class(band, "kvel_band")
  expect_identical(band$subsample, 250L)
  expect_false(band$blind)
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

# Two linked circles in space, `n / 2` points on each: persistence about
# 0.7 and 0.84 for both loops.
linked_circles <- function(n) {
  a <- runif(n / 2, 0, 2 * pi)
  b <- runif(n / 2, 0, 2 * pi)
  rbind(cbind(cos(a), sin(a), 0), cbind(1 + cos(b), 0, sin(b)))
}

test_that("a band whose subsamples lose the loops says so, and the size that keeps them", {
  set.seed(40)
  points <- linked_circles(300)
  bars <- persistent_homology(points)
  loops <- with(bars[bars$dimension == 1, ], death - birth)
  expect_true(sum(loops > 0.6) == 2L)
  # Subsamples of n / log(n) = 53 points are too sparse for the loops: their
  # diagrams have none, all at the distance of `bars` to an empty diagram.
  set.seed(41)
  expect_warning(small <- confidence_band(bars, points, B = 40, subsample = 53),
                 "cannot tell any interval from noise", class = "kvel_warning")
  expect_true(small$blind)
  expect_identical(small$outside, 0L)
  expect_identical(small$lost_distance, max(loops) / 2)
  expect_identical(small$lost, sum(abs(small$distances - max(loops) / 2) <= 1e-9))
  expect_gte(small$lost, 20L)
  expect_equal(small$width, max(loops) / 2, tolerance = 1e-12)
  suggested <- small$suggested_subsample
  expect_true(suggested > 53L && suggested < 300L)
  shown <- paste(capture.output(print(small)), collapse = " ")
  expect_match(gsub("\\s+", " ", shown),
               sprintf("cannot tell any interval from noise: %d of the 40 subsamples of 53 points lost every interval", small$lost),
               fixed = TRUE)
  expect_match(gsub("\\s+", " ", shown), sprintf("try `subsample = %d`", suggested), fixed = TRUE)
  # The suggested size, and the default, see the loops.
  for (size in list(suggested, NULL)) {
    set.seed(41)
    expect_no_warning(band <- confidence_band(bars, points, B = 40, subsample = size))
    expect_false(band$blind)
    expect_gte(band$outside, 1L)
    expect_true(is.na(band$suggested_subsample))
    expect_false(grepl("cannot tell", paste(capture.output(print(band)), collapse = " ")))
  }
  expect_identical(band$subsample, 150L)
  expect_identical(band$outside, 2L)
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

test_that("the permutation test is right at large orders and with unmatched classes that never die", {
  a <- list(cbind(c(0, 0), c(1, 2)), cbind(0, 1.1), cbind(c(0, 0.2), c(1.05, 0.5)))
  b <- list(cbind(0, 3), cbind(c(0, 1), c(3.2, 1.5)), cbind(0, 2.9))
  # A literal test on the relative powers, with the same relabellings.
  literal <- function(group1, group2, order, B) {
    diagrams <- c(group1, group2)
    n <- length(diagrams)
    d <- outer(seq_len(n), seq_len(n), Vectorize(function(i, j) {
      if (i == j) 0 else wasserstein_distance(diagrams[[i]], diagrams[[j]], order = order)
    }))
    p <- (d / max(d))^order
    loss <- function(labels) sum(vapply(1:2, function(g) {
      m <- which(labels == g)
      sum(p[m, m]) / (2 * length(m) * (length(m) - 1))
    }, double(1)))
    labels <- rep(1:2, c(length(group1), length(group2)))
    observed <- loss(labels)
    losses <- vapply(seq_len(B), function(k) loss(sample(labels)), double(1))
    list(observed = observed, largest = max(d), p = (sum(losses <= observed) + 1) / (B + 1))
  }
  for (order in c(1, 2, 100, 1000)) {
    set.seed(5)
    test <- permutation_test(a, b, order = order, B = 50)
    set.seed(5)
    expected <- literal(a, b, order, 50)
    expect_identical(test$p.value, expected$p, info = order)
    expect_true(is.finite(test$statistic) && test$statistic > 0, info = order)
    if (names(test$statistic) == "joint loss") {
      expect_equal(unname(test$statistic), expected$observed * expected$largest^order,
                   tolerance = 1e-12, info = order)
    } else {
      expect_equal(unname(test$statistic), expected$observed^(1 / order) * expected$largest,
                   tolerance = 1e-12, info = order)
    }
  }
  # Distances of about 0.02: their 1000th powers underflow a double.
  small <- lapply(c(a, b), function(d) d / 100)
  set.seed(5)
  tiny <- permutation_test(small[1:3], small[4:6], order = 1000, B = 50)
  expect_named(tiny$statistic, "joint loss^(1/order)")
  set.seed(5)
  expected <- literal(small[1:3], small[4:6], 1000, 50)
  expect_identical(tiny$p.value, expected$p)
  expect_equal(unname(tiny$statistic), expected$observed^(1 / 1000) * expected$largest, tolerance = 1e-12)
  # One class that never dies in one diagram only: left out, with a warning.
  with_infinite <- a
  with_infinite[[1]] <- rbind(a[[1]], c(0, Inf))
  set.seed(6)
  expect_warning(test <- permutation_test(with_infinite, b, B = 50), class = "kvel_warning")
  set.seed(6)
  expect_identical(test$p.value, permutation_test(a, b, B = 50)$p.value)
  expect_true(is.finite(test$statistic))
  # The same numbers everywhere: kept, no warning.
  everywhere <- lapply(c(a, b), function(d) rbind(d, c(0, Inf)))
  expect_no_warning(permutation_test(everywhere[1:3], everywhere[4:6], B = 10))
  # A distance beyond the largest double is an error, not a statistic.
  huge <- list(cbind(c(-1.7e308, -1.7e308), c(1.7e308, 1.7e308)), cbind(0, 1))
  expect_error(permutation_test(huge, huge, B = 10), class = "kvel_error", regexp = "beyond the largest double")
})

test_that("B beyond the memory limit is refused before anything is allocated or computed", {
  old <- kvel_memory_limit(2^24)
  on.exit(kvel_memory_limit(old))
  a <- list(cbind(0, 1), cbind(0, 2))
  expect_error(permutation_test(a, a, B = 2^31 - 2), class = "kvel_memory_error",
               regexp = "relabellings")
  set.seed(2)
  x <- matrix(runif(40), ncol = 2)
  bars <- persistent_homology(x)
  expect_error(confidence_band(bars, x, B = 2147483646), class = "kvel_memory_error",
               regexp = "subsamples")
})

test_that("a time limit stops a long permutation test and a long band, and R goes on", {
  a <- list(cbind(0, 1), cbind(0, 2), cbind(0, 1.5))
  set.seed(2)
  x <- matrix(runif(60), ncol = 2)
  bars <- persistent_homology(x)
  calls <- list(
    quote(permutation_test(a, a, B = 1e8)),
    quote(confidence_band(bars, x, B = 1e6))
  )
  for (call in calls) {
    err <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      eval(call)
    }, error = identity)
    setTimeLimit(elapsed = Inf)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "time limit", info = deparse(call))
    expect_equal(wasserstein_distance(cbind(0, 1), cbind(0, 2)), 1)
  }
})

test_that("the permutation test reports its progress through progressr, in steps of the relabellings", {
  log <- new.env()
  handler <- progressr::make_progression_handler("record", reporter = list(
    initiate = function(config, state, progression, ...) log$max_steps <- config$max_steps,
    update = function(config, state, progression, ...) log$steps <- c(log$steps, state$step)
  ), enable = TRUE, interval = 0, times = Inf)
  a <- list(cbind(0, 1), cbind(0, 2))
  b <- list(cbind(0, 1.5), cbind(0, 3))
  progressr::with_progress(permutation_test(a, b, B = 2500), handlers = handler, enable = TRUE)
  expect_identical(log$max_steps, 2500L)
  expect_identical(log$steps, c(1000, 2000, 2500))
  expect_silent(permutation_test(a, b, B = 10))
})
