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
    list(quote(persistent_homology(list(points, points), max_dimension = -1)), "argument")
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
