# Inputs that must never crash R, each entry point in a child R process of
# its own: a matrix whose dim attribute does not match its length, and
# every wrong number of arguments.

skip_if_not_installed("callr")

# A copy of x whose dim attribute claims `rows` rows (what a damaged file
# can restore): the dim vector is patched in x's serialization.
lying_matrix <- function(x, rows) {
  bytes <- serialize(x, NULL, xdr = TRUE)
  d <- dim(x)
  pattern <- as.raw(c(0, 0, 0, 13, 0, 0, 0, 2, 0, 0, 0, d[1], 0, 0, 0, d[2]))
  n <- length(pattern)
  for (i in seq_len(length(bytes) - n + 1)) {
    if (identical(bytes[i:(i + n - 1)], pattern)) {
      bytes[i + 8:11] <- as.raw(c(0, 0, rows %/% 256, rows %% 256))
      return(unserialize(bytes))
    }
  }
  stop("the dim attribute was not found")
}

points <- matrix(c(0, 1, 0, 1, 0, 0, 1, 1), 4)
distances <- as.matrix(dist(points))

hostile_cases <- list(
  list(name = "vr_euclidean_kvel", args = list(points, 1L, Inf, 1L, 2)),
  list(name = "vr_metric_kvel", args = list(distances, 1L, Inf)),
  list(name = "lw_euclidean_kvel", args = list(points, 1L, Inf, 3L, 10L, 1L, 2)),
  list(name = "lw_metric_kvel", args = list(distances, 1L, Inf, 3L, 10L)),
  list(name = "default_euclidean_kvel", args = list(points, 1L, Inf, 1L, 2)),
  list(name = "default_metric_kvel", args = list(distances, 1L, Inf)),
  list(name = "kvel_persistence_internal",
       args = list(points, list(input = "points", method = "rips", max_dimension = 1L,
                                threshold = Inf, distance_code = 1L, power = 2,
                                representatives = 1L)))
)

# In the child: the message of every call (or "ok"), in order.
run_hostile <- function(name, args, lying) {
  attempt <- function(arguments) {
    tryCatch({
      do.call(.Call, c(list(name), arguments, list(PACKAGE = "kvel")))
      "ok"
    }, error = function(e) conditionMessage(e))
  }
  bad <- args
  bad[[1]] <- lying
  counts <- setdiff(0:(length(args) + 1), length(args))
  c(valid = attempt(args),
    lying = attempt(bad),
    vapply(counts, function(k) {
      attempt(if (k <= length(args)) args[seq_len(k)] else c(args, list(1L)))
    }, character(1)))
}

test_that("lying dims and wrong argument counts give clean errors, never a crash", {
  for (case in hostile_cases) {
    lying <- lying_matrix(case$args[[1]], 200)
    messages <- callr::r(function(name, args, lying, run) {
      library(kvel)
      run(name, args, lying)
    }, args = list(case$name, case$args, lying, run_hostile))
    expect_identical(messages[["valid"]], "ok", info = case$name)
    m <- case$args[[1]]
    expect_identical(messages[["lying"]],
                     sprintf("the matrix has %d elements, but its dim attribute says 200 x %d",
                             length(m), ncol(m)), info = case$name)
    counts <- messages[-(1:2)]
    expect_length(counts, length(case$args) + 1)
    for (m in counts) {
      expect_match(m, sprintf("expecting %d for '%s'", length(case$args), case$name),
                   fixed = TRUE, info = case$name)
    }
  }
})

test_that("a dist object with a broken Size is a kvel_error", {
  d <- dist(points)
  sizes <- list("a", NA, c(4, 4), -1, 2.5, 5, NULL)
  for (size in sizes) {
    broken <- d
    attr(broken, "Size") <- size
    expect_error(persistent_homology(broken), class = "kvel_error",
                 info = paste(deparse(size), collapse = ""))
  }
})

test_that("dist objects and distance matrices give the same barcode", {
  set.seed(11)
  x <- matrix(runif(240), ncol = 3)
  d <- dist(x)
  expect_identical(unclass(persistent_homology(d, max_dimension = 2))[1:3],
                   unclass(persistent_homology(as.matrix(d), is_distance = TRUE,
                                               max_dimension = 2))[1:3])
})
