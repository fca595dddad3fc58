# The kind of an error, as a caller catching by class sees it.
error_kind <- function(expr) {
  tryCatch({
    expr
    "none"
  },
  kvel_argument_error = function(e) "argument",
  kvel_input_error = function(e) "input",
  kvel_memory_error = function(e) "memory",
  kvel_error = function(e) "kvel_error",
  error = function(e) "error")
}

test_that("argument and input errors are caught by their class", {
  points <- matrix(c(0, 1, 0, 0, 0, 1), 3)
  bars <- persistent_homology(points)
  asymmetric <- matrix(c(0, 1, 2, 0), 2)
  backwards <- matrix(c(2, 1), 1)
  simplices <- list(1, 2, c(1, 2))
  image <- matrix(c(0, 2, 1, 3), 2)
  cases <- list(
    # arguments: type, range, choice, unused, not applying together
    list(quote(persistent_homology(points, max_dimension = -1)), "argument"),
    list(quote(persistent_homology(points, method = "ripz")), "argument"),
    list(quote(persistent_homology(points, field = 4)), "argument"),
    list(quote(persistent_homology(points, threshold = -1)), "argument"),
    list(quote(persistent_homology(points, threads = 0)), "argument"),
    list(quote(persistent_homology(points, distance = "manhattan", p = 0)), "argument"),
    list(quote(persistent_homology(points, representatives = NA)), "argument"),
    list(quote(persistent_homology(points, landmarks = 2)), "argument"),
    list(quote(persistent_homology(points, colour = "red")), "argument"),
    list(quote(persistent_homology("points")), "argument"),
    list(quote(persistent_homology(array(1, c(2, 2)), method = "cubical", periodic = NA)), "argument"),
    list(quote(wasserstein_distance(bars, bars, order = 0)), "argument"),
    list(quote(simplicial_filtration(simplices, c(0, 0, 1), complete = NA)), "argument"),
    list(quote(kvel_threads(-1)), "argument"),
    list(quote(kvel_memory_limit("a lot")), "argument"),
    # data: points, distances, cells, diagrams, filtrations, edge lists
    list(quote(persistent_homology(matrix(c(0, NA, 1, 2), 2))), "input"),
    list(quote(persistent_homology(matrix(c(0, Inf, 1, 2), 2))), "input"),
    list(quote(persistent_homology(matrix(0, 2, 3), is_distance = TRUE)), "input"),
    list(quote(persistent_homology(asymmetric, is_distance = TRUE)), "input"),
    list(quote(persistent_homology(as.dist(matrix(c(0, -1, -1, 0), 2)))), "input"),
    list(quote(persistent_homology(matrix(c(1, NaN, 2, 3), 2), method = "cubical")), "input"),
    list(quote(bottleneck_distance(backwards, bars, dimension = 0)), "input"),
    list(quote(simplicial_filtration(list(1, c(1, 2)), c(1, 0))), "input"),
    list(quote(simplicial_filtration(list(c(1, 2)), 0)), "input"),
    list(quote(simplicial_filtration(simplices, c(0, NA, 1))), "input"),
    list(quote(persistent_homology(cbind(1, NA), method = "graph")), "input"),
    # the kind of an element's error is kept through the list
    list(quote(diagram_distances(list(bars, backwards))), "input"),
    list(quote(persistent_homology(list(points, matrix(c(0, NA, 1, 2), 2)))), "input"),
    list(quote(persistent_homology(list(points, points), max_dimension = -1)), "argument"),
    # options of one method given to another, or choices no engine offers
    # with the others: refused as arguments
    list(quote(persistent_homology(points, construction = "V")), "argument"),
    list(quote(persistent_homology(points, superlevel = TRUE)), "argument"),
    list(quote(persistent_homology(image, method = "cubical", field = 3, representatives = TRUE)), "argument"),
    list(quote(persistent_homology(points, method = "alpha", field = 3, representatives = TRUE)), "argument"),
    list(quote(persistent_homology(points, field = 3, representatives = TRUE, shorten = 1)), "argument"),
    # the permutation test's arguments, like every other function's
    list(quote(permutation_test(list(bars), list(bars, bars))), "argument"),
    list(quote(permutation_test(bars, list(bars, bars))), "argument"),
    list(quote(permutation_test(list(bars, bars), list(bars, bars), B = 0)), "argument")
  )
  for (case in cases) {
    expect_identical(error_kind(eval(case[[1]])), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("an error's classes are its kind, kvel_error, error and condition", {
  argument <- tryCatch(persistent_homology(matrix(0, 2, 2), max_dimension = -1), error = identity)
  expect_identical(class(argument), c("kvel_argument_error", "kvel_error", "error", "condition"))
  expect_null(conditionCall(argument))
  input <- tryCatch(persistent_homology(matrix(c(0, NA, 1, 2), 2)), error = identity)
  expect_identical(class(input), c("kvel_input_error", "kvel_error", "error", "condition"))
})

test_that("a broken invariant of the library reaches R as a kvel_internal_error, whatever R made of it", {
  # Pairs past the matrix: the R functions never ask for them, so the
  # library's std::out_of_range (a logic_error) is a fault of kvel's.
  diagrams <- list(cbind(0, 1), cbind(0, 2))
  beyond <- function() {
    .Call("kvel_diagram_distances_internal", diagrams, 0L, 1, Inf, 0, 0, 5, PACKAGE = "kvel")
  }
  caught <- tryCatch(beyond(), error = identity)
  expect_identical(class(caught), c("kvel_internal_error", "kvel_error", "error", "condition"))
  expect_match(conditionMessage(caught), "^the pairs asked for are beyond the matrix[.] This is a fault of kvel")
  expect_match(conditionMessage(caught), "please report it", fixed = TRUE)
  # The R code's evaluation of a call keeps the class it was raised with.
  kept <- tryCatch(kvel:::library_errors(beyond()), error = identity)
  expect_identical(class(kept), class(caught))
  expect_identical(conditionMessage(kept), conditionMessage(caught))
})

test_that("an unused argument named as other packages name kvel's says which was meant", {
  points <- matrix(c(0, 1, 0, 0, 0, 1), 3)
  cases <- list(
    list(quote(persistent_homology(points, maxdimension = 2)), "Did you mean `max_dimension`?"),
    list(quote(persistent_homology(points, maxdim = 2)), "Did you mean `max_dimension`?"),
    list(quote(persistent_homology(points, dim = 2)), "Did you mean `max_dimension`?"),
    list(quote(persistent_homology(points, maxscale = 2)), "Did you mean `threshold`?"),
    list(quote(persistent_homology(points, periodic = TRUE)), "applies to arrays, with `method = \"cubical\"`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_argument_error",
                 label = deparse(case[[1]]))
  }
})

test_that("a time limit stops a computation with R's own error, not a kvel_error", {
  set.seed(3)
  cloud <- matrix(runif(3 * 3000), ncol = 3)
  caught <- tryCatch({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    persistent_homology(cloud, method = "rips", max_dimension = 2, threads = 1)
    NULL
  }, error = identity)
  setTimeLimit()
  expect_s3_class(caught, "error")
  expect_false(inherits(caught, "kvel_error"))
  expect_match(conditionMessage(caught), "time limit")
})

test_that("integer and logical data too large for the memory limit are refused before their copy", {
  old <- options(kvel.memory_limit = 4e5)
  on.exit(options(old))
  # 10^5 values: 800 kB as doubles, over the limit, while the integers
  # themselves are below it
  points <- matrix(seq_len(1e5), ncol = 10)
  distances <- matrix(1L, 400, 250)
  cells <- array(rep(c(TRUE, FALSE), 5e4), c(100, 100, 10))
  cases <- list(quote(persistent_homology(points)),
                quote(persistent_homology(distances, is_distance = TRUE)),
                quote(persistent_homology(cells, method = "cubical")),
                quote(persistent_homology(as.vector(cells), method = "cubical")))
  for (case in cases) {
    expect_error(eval(case), "the 100,000 values of `x` as doubles", fixed = TRUE,
                 class = "kvel_memory_error", label = deparse(case))
  }
  # Below the limit the same kinds of data are taken.
  options(kvel.memory_limit = 0)
  expect_s3_class(persistent_homology(matrix(1:12, ncol = 2)), "kvel_barcode")
  expect_s3_class(persistent_homology(array(c(TRUE, FALSE), c(3, 4)), method = "cubical"),
                  "kvel_barcode")
})
