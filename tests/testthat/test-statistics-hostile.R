# Hostile inputs to the statistics: each case runs in a child R process of
# its own (a crash or a hang there fails the case instead of the session),
# with a time limit, and must give its value or a kvel error of its class.

skip_if_not_installed("callr")

# In the child: list(value =) or list(error = classes, message =).
run_statistic_case <- function(code) {
  library(kvel)
  tryCatch(list(value = code()),
           error = function(e) list(error = class(e), message = conditionMessage(e)))
}

check_statistic_cases <- function(cases) {
  for (case in cases) {
    outcome <- tryCatch(
      callr::r(run_statistic_case, list(code = case$code), timeout = 60,
               libpath = .libPaths()),
      error = function(e) list(crash = conditionMessage(e)))
    label <- case$name
    expect_null(outcome$crash, label = label)
    if (!is.null(case$value)) {
      expect_null(outcome$message, label = label)
      expect_equal(outcome$value, case$value, tolerance = 1e-12, label = label)
    } else {
      expect_true(case$error %in% outcome$error, label = label)
      if (!is.null(case$message)) expect_match(outcome$message, case$message, label = label)
    }
  }
}

test_that("the Wasserstein distance is right and finite at every scale and order", {
  check_statistic_cases(list(
    list(name = "persistence beyond the largest double", value = 1e308, code = function() {
      set.seed(1)
      u <- runif(300)
      wasserstein_distance(cbind(c(-1e308, u), c(1e308, u + 1)), cbind(u, u + 0.5))
    }),
    list(name = "the same, exact", value = 1e308, code = function() {
      set.seed(1)
      u <- runif(300)
      wasserstein_distance(cbind(c(-1e308, u), c(1e308, u + 1)), cbind(u, u + 0.5),
                           relative_error = 0)
    }),
    list(name = "order 400", value = 8, code = function() {
      wasserstein_distance(cbind(c(0, 0), c(10, 20)), cbind(0, 12), order = 400,
                           relative_error = 0)
    }),
    list(name = "order 1000", value = 8, code = function() {
      wasserstein_distance(cbind(c(0, 0), c(10, 20)), cbind(0, 12), order = 1000)
    }),
    list(name = "order 1000 against an empty diagram", value = 5, code = function() {
      wasserstein_distance(cbind(0, 10), matrix(numeric(0), 0, 2), order = 1000)
    }),
    list(name = "costs beyond the largest double", value = 1e200, code = function() {
      wasserstein_distance(cbind(0, 1e200), cbind(0, 2e200), order = 2, relative_error = 0)
    }),
    list(name = "ground 1e10", value = 2, code = function() {
      wasserstein_distance(cbind(0, 10), cbind(1, 12), ground = 1e10, relative_error = 0)
    }),
    list(name = "order 1000 over two dimensions", value = 8, code = function() {
      a <- data.frame(dimension = c(0L, 1L, 1L), birth = c(0, 0, 0), death = c(1, 10, 20))
      b <- data.frame(dimension = c(0L, 1L), birth = c(0, 0), death = c(1, 12))
      wasserstein_distance(a, b, dimension = NULL, order = 1000)
    })
  ))
})

test_that("hostile inputs to the statistics give values or kvel errors, never a crash", {
  check_statistic_cases(list(
    list(name = "bottleneck at the edge of the doubles", value = 1e308, code = function() {
      bottleneck_distance(cbind(c(-1e308, 0), c(1e308, 1)), cbind(0, 0.5))
    }),
    list(name = "an internal Wasserstein call with a NaN order", error = "error", code = function() {
      .Call("kvel_wasserstein_internal", cbind(0, 1), cbind(0, 2), NaN, Inf, 0, PACKAGE = "kvel")
    }),
    list(name = "an internal bottleneck call on a vector", error = "error",
         message = "a diagram must be a double matrix", code = function() {
      .Call("kvel_bottleneck_internal", c(0, 1), cbind(0, 2), PACKAGE = "kvel")
    }),
    list(name = "an internal call on a NaN point", error = "error", message = "NaN", code = function() {
      .Call("kvel_bottleneck_internal", cbind(NaN, 1), cbind(0, 2), PACKAGE = "kvel")
    }),
    list(name = "a data frame of points as a diagram", error = "kvel_error",
         message = "not a persistence diagram", code = function() {
      bottleneck_distance(cbind(c(0, 1), c(1, 2)), data.frame(x = c(3, 4), y = c(1, 0)))
    }),
    list(name = "a band of 2^31 - 2 subsamples", error = "kvel_memory_error", code = function() {
      kvel_memory_limit(2^30)
      x <- matrix(runif(40), ncol = 2)
      confidence_band(persistent_homology(x), x, B = 2147483646)
    }),
    list(name = "a permutation test of 2^31 - 2 relabellings", error = "kvel_memory_error", code = function() {
      kvel_memory_limit(2^30)
      a <- list(cbind(0, 1), cbind(0, 2))
      permutation_test(a, a, B = 2^31 - 2)
    }),
    list(name = "an image of 10^9 pixels", error = "kvel_memory_error", code = function() {
      kvel_memory_limit(2^30)
      persistence_image(cbind(0, 1), resolution = c(1e5, 1e4))
    }),
    list(name = "a landscape of 10^5 levels on a grid of 10^5 values", error = "kvel_memory_error", code = function() {
      kvel_memory_limit(2^30)
      set.seed(1)
      birth <- runif(1e5)
      persistence_landscape(cbind(birth, birth + 1), k = seq_len(1e5), grid = seq(0, 2, length.out = 1e5))
    }),
    list(name = "a silhouette of power 1000", value = 1, code = function() {
      as.vector(persistence_silhouette(cbind(c(0, 0), c(2, 1)), power = 1000, grid = 1))
    }),
    list(name = "a grid holding NA", error = "kvel_error", message = "element 2 is NA", code = function() {
      persistence_landscape(cbind(0, 1), grid = c(0, NA))
    }),
    list(name = "a memory limit of 1e-3 bytes", error = "kvel_error", message = "at least 1", code = function() {
      kvel_memory_limit(1e-3)
    })
  ))
})

# Every statistic on every hostile diagram: a child process for each diagram
# runs them all, and each must give a value or a kvel error.
run_statistics_on <- function(d) {
  library(kvel)
  good <- cbind(c(0, 0.2, 0.5), c(1, 0.9, 2))
  calls <- list(
    bottleneck = function() bottleneck_distance(d, good),
    bottleneck_second = function() bottleneck_distance(good, d),
    wasserstein_exact = function() wasserstein_distance(d, good, relative_error = 0),
    wasserstein_order_2 = function() wasserstein_distance(good, d, order = 2),
    wasserstein_order_700 = function() wasserstein_distance(d, good, order = 700, ground = 2),
    landscape = function() persistence_landscape(d, k = 1:3),
    landscape_on_a_grid = function() persistence_landscape(d, grid = c(0, 0.5, 1)),
    silhouette = function() persistence_silhouette(d, grid = c(0, 0.5, 1)),
    image = function() persistence_image(d, resolution = c(5, 5)),
    permutation_test = function() suppressWarnings(permutation_test(list(d, good), list(good, good), B = 20))
  )
  lapply(calls, function(call) {
    tryCatch({
      value <- call()
      list(value = if (is.numeric(value) && length(value) == 1L) value else class(value)[1L])
    }, error = function(e) list(error = class(e), message = conditionMessage(e)))
  })
}

test_that("every statistic takes every hostile diagram to a value or a kvel error", {
  set.seed(5)
  diagrams <- list(
    "NA birth" = cbind(c(NA, 0), c(1, 2)),
    "NA death" = cbind(c(0, 0), c(NA, 2)),
    "NaN birth" = cbind(c(NaN, 0), c(1, 2)),
    "NaN death" = cbind(c(0, 0), c(1, NaN)),
    "Inf birth" = cbind(c(Inf, 0), c(Inf, 2)),
    "-Inf birth" = cbind(c(-Inf, 0), c(1, 2)),
    "-Inf death" = cbind(c(0, 0), c(-Inf, 2)),
    "a class that never dies" = cbind(c(0, 0), c(Inf, 2)),
    "empty" = matrix(numeric(0), 0, 2),
    "one point" = cbind(0, 1),
    "points on the diagonal" = cbind(c(1, 2), c(1, 2)),
    "births after deaths" = cbind(c(2, 0), c(1, 1)),
    "beyond the largest double" = cbind(c(-1e308, 1e307), c(1e308, 1.5e307)),
    "subnormal" = cbind(c(0, 1e-310), c(5e-324, 3e-310)),
    "magnitudes 1e-300 and 1e300" = cbind(c(0, 1e-300), c(1e300, 2e-300)),
    "characters" = matrix(c("0", "1"), 1),
    "logicals" = cbind(TRUE, TRUE),
    "integers" = cbind(0L, 3L),
    "three columns" = cbind(0, 1, 2),
    "one column" = cbind(c(0, 1)),
    "a list" = list(0, 1),
    "NULL" = NULL,
    "a vector" = c(0, 1),
    "a factor column" = data.frame(birth = factor("a"), death = 1),
    "complex numbers" = cbind(0i, 1i),
    "100,000 points" = cbind(0, runif(1e5))
  )
  for (name in names(diagrams)) {
    outcomes <- tryCatch(
      callr::r(run_statistics_on, list(d = diagrams[[name]]), timeout = 120, libpath = .libPaths()),
      error = function(e) list(crash = conditionMessage(e)))
    expect_null(outcomes$crash, label = name)
    for (call in names(outcomes)) {
      outcome <- outcomes[[call]]
      label <- paste(name, "->", call)
      if (is.null(outcome$value)) {
        expect_true("kvel_error" %in% outcome$error, label = label, info = outcome$message)
      } else if (is.numeric(outcome$value)) {
        expect_false(is.na(outcome$value), label = label)
      }
    }
  }
})

test_that("hostile diagrams give the distances they should", {
  # Cases whose values are known, in process (none of them can crash now).
  good <- cbind(c(0, 0.2, 0.5), c(1, 0.9, 2))
  expect_equal(wasserstein_distance(cbind(c(0, 1e-310), c(5e-324, 3e-310)), good,
                                    relative_error = 0), 1.6)
  expect_equal(bottleneck_distance(cbind(c(-1e308, 1e307), c(1e308, 1.5e307)), good), 1e308)
  expect_equal(wasserstein_distance(cbind(c(-1e308, 1e307), c(1e308, 1.5e307)), good,
                                    relative_error = 0), 1.025e308)
  expect_equal(wasserstein_distance(matrix(numeric(0), 0, 2), good, order = 2,
                                    relative_error = 0), sqrt(0.5^2 + 0.35^2 + 0.75^2))
  expect_equal(wasserstein_distance(cbind(c(1, 2), c(1, 2)), good, relative_error = 0), 1.6)
  expect_error(bottleneck_distance(cbind(c(2, 0), c(1, 1)), good),
               "row 1 has a death \\(1\\) before its birth \\(2\\)", class = "kvel_error")
  # Far more points in one diagram than in the other: the exact distance
  # against the auction run to a relative 1e-9.
  set.seed(6)
  many <- cbind(0, runif(2e4))
  for (pair in list(list(many, good), list(good, many))) {
    exact <- wasserstein_distance(pair[[1]], pair[[2]], relative_error = 0)
    close <- wasserstein_distance(pair[[1]], pair[[2]], relative_error = 1e-9)
    expect_gte(close, exact * (1 - 1e-12))
    expect_lte(close, exact * (1 + 1e-9))
  }
})

test_that("arguments that would make allocations beyond the limit are refused first", {
  old <- kvel_memory_limit(2^30)
  on.exit(kvel_memory_limit(old))
  bars <- cbind(c(0, 1), c(2, 3))
  expect_error(persistence_landscape(bars, k = seq_len(2e9)), class = "kvel_memory_error")
  expect_error(persistence_landscape(bars, k = seq_len(5e6)), class = "kvel_memory_error")
  expect_error(persistence_silhouette(bars, grid = seq(0, 1, length.out = 5e7)),
               class = "kvel_memory_error")
  expect_error(persistence_landscape(bars, k = 1, grid = seq(0, 1, length.out = 1e8)),
               class = "kvel_memory_error")
  # The Wasserstein solvers charge their buffers to the account.
  set.seed(7)
  big <- cbind(0, runif(2e4))
  kvel_memory_limit(2^19)
  for (error in c(0, 0.01)) {
    expect_error(wasserstein_distance(big, big[-1, ], relative_error = error), class = "kvel_memory_error")
  }
  kvel_memory_limit(old)
  expect_s3_class(persistence_landscape(bars, k = 1:3), "kvel_landscape")
  expect_gt(wasserstein_distance(big, big[-1, ], relative_error = 0), 0)
})
