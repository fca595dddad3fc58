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
