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
      persistence_silhouette(cbind(c(0, 0), c(2, 1)), power = 1000, grid = 1)
    }),
    list(name = "a grid holding NA", error = "kvel_error", message = "element 2 is NA", code = function() {
      persistence_landscape(cbind(0, 1), grid = c(0, NA))
    }),
    list(name = "a memory limit of 1e-3 bytes", error = "kvel_error", message = "at least 1", code = function() {
      kvel_memory_limit(1e-3)
    })
  ))
})
