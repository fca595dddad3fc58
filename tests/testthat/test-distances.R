# bottleneck_distance() and wasserstein_distance(): against every matching
# of small diagrams, against GUDHI on larger ones, their metric properties,
# the choice of dimensions and the checks of the arguments.

# A barcode of the given rows, as persistent_homology() would return it.
barcode_of <- function(dimension, birth, death) {
  kvel:::new_kvel_barcode(cbind(dimension, birth, death), method = "rips",
                          threshold = Inf, distance = "euclidean",
                          n_points = 0L, n_landmarks = NA_integer_,
                          max_dimension = max(c(1L, dimension)))
}

# Every permutation of 1..n, one per row.
permutations <- function(n) {
  if (n <= 1L) return(matrix(seq_len(n), nrow = 1L))
  smaller <- permutations(n - 1L)
  do.call(rbind, lapply(seq_len(n), function(first) {
    rest <- setdiff(seq_len(n), first)
    cbind(first, matrix(rest[smaller], nrow = nrow(smaller)))
  }))
}

# The best matching of the usual problem with diagonal projections, by
# trying them all: x's points then y's projections against y's points then
# x's projections, a point taking only its own projection. Classes that
# never die are tried in every order too. `combine` is max (bottleneck) or
# sum of powers.
brute_force <- function(x, y, q = 1, p = Inf, bottleneck = FALSE) {
  lp <- function(dx, dy) if (is.infinite(p)) pmax(dx, dy) else (dx^p + dy^p)^(1 / p)
  to_diagonal <- function(d) lp(abs(d[, 2] - d[, 1]) / 2, abs(d[, 2] - d[, 1]) / 2)
  combine <- function(v) if (bottleneck) max(c(0, v)) else sum(v^q)
  finite_x <- x[is.finite(x[, 2]), , drop = FALSE]
  finite_y <- y[is.finite(y[, 2]), , drop = FALSE]
  ix <- x[!is.finite(x[, 2]), 1]
  iy <- y[!is.finite(y[, 2]), 1]
  if (length(ix) != length(iy)) return(Inf)
  infinite <- if (length(ix)) {
    orders <- permutations(length(iy))
    min(apply(orders, 1, function(o) combine(abs(ix - iy[o]))))
  } else {
    0
  }
  n <- nrow(finite_x)
  m <- nrow(finite_y)
  size <- n + m
  cost <- matrix(Inf, size, size)
  for (i in seq_len(n)) {
    for (j in seq_len(m)) {
      cost[i, j] <- lp(abs(finite_x[i, 1] - finite_y[j, 1]), abs(finite_x[i, 2] - finite_y[j, 2]))
    }
    cost[i, m + i] <- to_diagonal(finite_x[i, , drop = FALSE])
  }
  for (j in seq_len(m)) {
    cost[n + j, j] <- to_diagonal(finite_y[j, , drop = FALSE])
    cost[n + j, m + seq_len(n)] <- 0
  }
  finite <- if (size) {
    orders <- permutations(size)
    min(apply(orders, 1, function(o) combine(cost[cbind(seq_len(size), o)])))
  } else {
    0
  }
  if (bottleneck) max(finite, infinite) else (finite + infinite)^(1 / q)
}

# A small diagram on a coarse grid: ties, duplicates, points on the
# diagonal, and `infinite` classes that never die.
grid_diagram <- function(finite, infinite) {
  birth <- sample(0:4, finite + infinite, replace = TRUE) / 2
  death <- c(birth[seq_len(finite)] + sample(0:3, finite, replace = TRUE) / 2,
             rep(Inf, infinite))
  cbind(birth, death)
}

# `count` points, most of them near the diagonal.
random_diagram <- function(count) {
  birth <- runif(count)
  long <- runif(count) < 0.1
  cbind(birth, birth + ifelse(long, runif(count), rexp(count, 8)))
}

test_that("both distances equal the best of every matching on small diagrams", {
  set.seed(20)
  sizes <- list(c(0, 0, 0, 0), c(1, 0, 0, 0), c(2, 1, 2, 1), c(3, 0, 2, 0),
                c(2, 2, 3, 2), c(3, 1, 3, 1))
  settings <- list(c(q = 1, p = Inf), c(q = 2, p = Inf), c(q = 1, p = 1),
                   c(q = 2, p = 2))
  for (s in sizes) {
    for (trial in 1:3) {
      x <- grid_diagram(s[1], s[2])
      y <- grid_diagram(s[3], s[4])
      label <- sprintf("sizes %s, trial %d", paste(s, collapse = "/"), trial)
      expect_identical(bottleneck_distance(x, y), brute_force(x, y, bottleneck = TRUE),
                       label = label)
      for (setting in settings) {
        expected <- brute_force(x, y, q = setting[["q"]], p = setting[["p"]])
        found <- wasserstein_distance(x, y, order = setting[["q"]],
                                      ground = setting[["p"]], relative_error = 0)
        expect_equal(found, expected, tolerance = 1e-12, label = label)
      }
    }
  }
})

# GUDHI's values for a list of tasks list(kind, x, y, order, p, delta), or
# NULL when /usr/bin/python3 cannot import gudhi (the reason noted for
# gudhi_skip_reason()).
gudhi_values <- function(tasks) {
  python <- "/usr/bin/python3"
  if (no_python(python)) return(NULL)
  dir <- tempfile("gudhi")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  lines <- vapply(seq_along(tasks), function(k) {
    t <- tasks[[k]]
    fx <- file.path(dir, sprintf("x%d.txt", k))
    fy <- file.path(dir, sprintf("y%d.txt", k))
    utils::write.table(format(t$x, digits = 17), fx, row.names = FALSE,
                       col.names = FALSE, quote = FALSE)
    utils::write.table(format(t$y, digits = 17), fy, row.names = FALSE,
                       col.names = FALSE, quote = FALSE)
    paste(t$kind, t$order %||% 1, t$p %||% Inf, t$delta %||% 0.01, fx, fy)
  }, character(1))
  task_file <- file.path(dir, "tasks.txt")
  writeLines(lines, task_file)
  out <- suppressWarnings(system2(python, c(test_path("gudhi_distances.py"), task_file),
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (identical(status, 77L)) return(gudhi_skipped(out))
  if (!is.null(status) && status != 0L) stop(paste(out, collapse = "\n"))
  as.double(out)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# H1 of a noisy circle and of a noisy figure eight, as two-column matrices.
h1_diagram <- function(n, seed, shape) {
  set.seed(seed)
  angle <- runif(n, 0, 2 * pi)
  points <- if (shape == "circle") {
    cbind(cos(angle), sin(angle))
  } else {
    cbind(sin(angle), sin(angle) * cos(angle))
  }
  bars <- persistent_homology(points + rnorm(2 * n, sd = 0.1), threshold = 0.8)
  as.matrix(as.data.frame(bars)[bars$dimension == 1, c("birth", "death")])
}

test_that("both distances agree with GUDHI on larger diagrams", {
  set.seed(21)
  random_pair <- list(x = random_diagram(600), y = random_diagram(650))
  # Classes that never die and diagonal points in both.
  random_pair$x <- rbind(random_pair$x, c(0.2, Inf), c(0.5, 0.5))
  random_pair$y <- rbind(random_pair$y, c(0.3, Inf), c(0.7, 0.7))
  small_pair <- list(x = random_pair$x[c(1:200, 601:602), ], y = random_pair$y[c(1:220, 651:652), ])
  real_pair <- list(x = h1_diagram(400, 1, "circle"), y = h1_diagram(400, 2, "eight"))
  pairs <- list(random = random_pair, small = small_pair, real = real_pair)
  settings <- list(c(q = 1, p = Inf), c(q = 2, p = 2), c(q = 1, p = 1))
  tasks <- list()
  for (name in names(pairs)) {
    pair <- pairs[[name]]
    tasks <- c(tasks, list(list(kind = "bottleneck", x = pair$x, y = pair$y),
                           list(kind = "hera_bottleneck", x = pair$x, y = pair$y, delta = 0)))
    for (s in settings) {
      tasks <- c(tasks, list(list(kind = "hera_wasserstein", x = pair$x, y = pair$y,
                                  order = s[["q"]], p = s[["p"]], delta = 1e-9)))
    }
  }
  theirs <- gudhi_values(tasks)
  skip_if(is.null(theirs), gudhi_skip_reason())
  k <- 0
  for (name in names(pairs)) {
    pair <- pairs[[name]]
    ours <- bottleneck_distance(pair$x, pair$y)
    expect_identical(ours, theirs[k + 1], label = paste(name, "bottleneck vs gudhi"))
    expect_identical(ours, theirs[k + 2], label = paste(name, "bottleneck vs hera"))
    k <- k + 2
    for (s in settings) {
      k <- k + 1
      # hera's value is within a relative 1e-9 above the distance.
      label <- sprintf("%s, order %g, L%g", name, s[["q"]], s[["p"]])
      if (name != "random") {
        exact <- wasserstein_distance(pair$x, pair$y, order = s[["q"]], ground = s[["p"]],
                                      relative_error = 0)
        expect_equal(exact, theirs[k], tolerance = 1e-8, label = label)
      }
      for (bound in c(0.01, 0.1)) {
        approximate <- wasserstein_distance(pair$x, pair$y, order = s[["q"]],
                                            ground = s[["p"]], relative_error = bound)
        expect_gte(approximate, theirs[k] / (1 + 1e-9) * (1 - 1e-12), label = label)
        expect_lte(approximate, theirs[k] * (1 + bound) * (1 + 1e-12), label = label)
      }
    }
  }
})

test_that("the exact Wasserstein distance agrees with POT's exact solver", {
  # H0-like diagrams (every birth 0: many costs tie), H1-like ones (most
  # points near the diagonal), and diagrams almost all on the diagonal.
  set.seed(25)
  h0 <- function(n) cbind(0, sqrt(rgamma(n, 2, 20)))
  near <- function(n) {
    birth <- runif(n)
    cbind(birth, birth + ifelse(seq_len(n) %% 20 == 0, runif(n, 0, 0.5), rexp(n, 2000)))
  }
  pairs <- list(h0 = list(h0(700), h0(650)), h1 = list(random_diagram(600), random_diagram(640)),
                diagonal = list(near(600), near(700)))
  settings <- list(c(q = 1, p = Inf), c(q = 2, p = Inf), c(q = 3.5, p = 2), c(q = 1, p = 1))
  tasks <- list()
  for (pair in pairs) for (s in settings) {
    tasks <- c(tasks, list(list(kind = "pot_wasserstein", x = pair[[1]], y = pair[[2]],
                                order = s[["q"]], p = s[["p"]])))
  }
  theirs <- gudhi_values(tasks)
  skip_if(is.null(theirs), gudhi_skip_reason())
  k <- 0
  for (name in names(pairs)) for (s in settings) {
    k <- k + 1
    pair <- pairs[[name]]
    ours <- wasserstein_distance(pair[[1]], pair[[2]], order = s[["q"]], ground = s[["p"]],
                                 relative_error = 0)
    expect_equal(ours, theirs[k], tolerance = 1e-10,
                 label = sprintf("%s, order %g, L%g", name, s[["q"]], s[["p"]]))
  }
})

test_that("the distances are metrics on random triples", {
  set.seed(22)
  for (trial in 1:10) {
    x <- random_diagram(30 + trial)
    y <- random_diagram(40)
    z <- rbind(random_diagram(20), grid_diagram(10, 0))
    measures <- list(
      bottleneck = function(a, b) bottleneck_distance(a, b),
      wasserstein_exact = function(a, b) wasserstein_distance(a, b, order = 2, relative_error = 0),
      wasserstein_l1 = function(a, b) wasserstein_distance(a, b, ground = 1, relative_error = 0)
    )
    for (name in names(measures)) {
      d <- measures[[name]]
      expect_identical(d(x, x), 0, label = name)
      expect_equal(d(x, y), d(y, x), tolerance = 1e-12, label = name)
      expect_gt(d(x, y), 0, label = name)
      expect_lte(d(x, z), (d(x, y) + d(y, z)) * (1 + 1e-12), label = name)
    }
  }
})

test_that("barcodes are compared in one dimension, or combined over all", {
  x <- barcode_of(c(0, 0, 1, 1, 2), c(0, 0, 0.5, 1, 2), c(1, Inf, 2.5, 1.5, 4))
  y <- barcode_of(c(0, 0, 1), c(0, 0, 0.5), c(1.5, Inf, 2.25))
  per_dimension_b <- c(0.5, 0.25, 1)  # dimensions 0, 1, 2
  per_dimension_w <- c(0.5, 0.25 + 0.25, 1)
  expect_identical(bottleneck_distance(x, y), per_dimension_b[2])
  expect_identical(bottleneck_distance(x, y, dimension = 0), per_dimension_b[1])
  expect_identical(bottleneck_distance(x, y, dimension = 2), per_dimension_b[3])
  expect_identical(bottleneck_distance(x, y, dimension = 5), 0)
  expect_identical(bottleneck_distance(x, y, dimension = NULL), max(per_dimension_b))
  expect_equal(wasserstein_distance(x, y), per_dimension_w[2])
  for (q in c(1, 2, 3)) {
    by_dimension <- vapply(0:2, function(d) wasserstein_distance(x, y, d, order = q), double(1))
    expect_equal(wasserstein_distance(x, y, dimension = NULL, order = q),
                 sum(by_dimension^q)^(1 / q), tolerance = 1e-14)
  }
  expect_identical(bottleneck_distance(x[0, ], y[0, ], dimension = NULL), 0)
  # A barcode against a matrix: the barcode's rows of `dimension`.
  expect_identical(bottleneck_distance(x, cbind(0.5, 2), dimension = 1), 0.5)
  expect_identical(bottleneck_distance(cbind(0.5, 2), x, dimension = 1), 0.5)
  # Two matrices are taken whole, whatever `dimension` says.
  a <- cbind(c(0, 1), c(2, 1.5))
  b <- data.frame(birth = 0.1, death = 2)
  expect_identical(bottleneck_distance(a, b, dimension = 3), 0.25)
  expect_identical(bottleneck_distance(a, b, dimension = NULL), 0.25)
  # TDA's layout, classes that never die at its maximal scale.
  expect_identical(bottleneck_distance(as_tda_diagram(x), as_tda_diagram(y), dimension = 1),
                   per_dimension_b[2])
})

test_that("classes that never die are matched by birth, or make the distance infinite", {
  cases <- list(
    list(x = cbind(c(1, 0), Inf), y = cbind(c(3, 0.25), Inf), b = 2, w2 = sqrt(4 + 0.0625)),
    list(x = cbind(0, Inf), y = cbind(c(0, 0), Inf), b = Inf, w2 = Inf),
    list(x = cbind(c(0, 0), c(2, Inf)), y = cbind(0, Inf), b = 1, w2 = 1)
  )
  for (case in cases) {
    expect_identical(bottleneck_distance(case$x, case$y), case$b)
    expect_equal(wasserstein_distance(case$x, case$y, order = 2), case$w2, tolerance = 1e-15)
  }
  x <- barcode_of(c(0, 1), c(0, 0.5), c(Inf, Inf))
  y <- barcode_of(c(0, 1, 1), c(0, 0.5, 0.7), c(Inf, Inf, Inf))
  expect_identical(bottleneck_distance(x, y, dimension = 0), 0)
  expect_identical(bottleneck_distance(x, y, dimension = NULL), Inf)
  expect_identical(wasserstein_distance(x, y, dimension = NULL), Inf)
})

test_that("bad arguments are kvel errors that say what is wrong", {
  good <- cbind(0, 1)
  barcode <- barcode_of(0, 0, 1)
  cases <- list(
    list(quote(bottleneck_distance("a", good)), "`x` must be a `kvel_barcode`"),
    list(quote(bottleneck_distance(good, list(1))), "`y` must be a `kvel_barcode`"),
    list(quote(bottleneck_distance(cbind(0, 1, 2), good)), "two columns"),
    list(quote(bottleneck_distance(cbind(NA, 1), good)), "missing values"),
    list(quote(bottleneck_distance(cbind(Inf, Inf), good)), "infinite birth"),
    list(quote(bottleneck_distance(good, cbind(0, -Inf))), "death of `-Inf`"),
    list(quote(bottleneck_distance(good, good, dimension = -1)), "`dimension` must be"),
    list(quote(bottleneck_distance(good, good, dimension = 1.5)), "`dimension` must be"),
    list(quote(bottleneck_distance(barcode, good, dimension = NULL)), "give `dimension`"),
    list(quote(wasserstein_distance(good, good, order = 0.5)), "`order` must be"),
    list(quote(wasserstein_distance(good, good, order = Inf)), "`order` must be"),
    list(quote(wasserstein_distance(good, good, ground = 0)), "`ground` must be"),
    list(quote(wasserstein_distance(good, good, ground = "L2")), "`ground` must be"),
    list(quote(wasserstein_distance(good, good, relative_error = -1)), "`relative_error` must be"),
    list(quote(wasserstein_distance(good, good, relative_error = NA)), "`relative_error` must be")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "kvel_error", fixed = TRUE)
  }
})

test_that("something that is not a diagram, with deaths before births, is an error", {
  set.seed(9)
  points <- data.frame(x = runif(10, 1, 2), y = runif(10, 0, 0.9))
  bars <- persistent_homology(as.matrix(points))
  cases <- list(
    quote(bottleneck_distance(bars, points)),
    quote(wasserstein_distance(points, bars, dimension = 1)),
    quote(bottleneck_distance(cbind(c(0, 2), c(1, 1)), cbind(0, 1)))
  )
  for (call in cases) {
    expect_error(eval(call), class = "kvel_error", regexp = "is not a persistence diagram: row",
                 info = deparse(call))
  }
  expect_error(bottleneck_distance(bars, points), "`y` is not a persistence diagram: row 1")
})

test_that("a time limit stops a long bottleneck or Wasserstein distance, and R goes on", {
  set.seed(12)
  diagram <- function(n) {
    birth <- runif(n)
    cbind(birth, birth + rexp(n, 8))
  }
  x <- diagram(4e5)
  y <- diagram(4e5)
  # The exact distance takes minutes on these.
  small_x <- diagram(5e4)
  small_y <- diagram(5e4)
  calls <- list(
    quote(bottleneck_distance(x, y)),
    quote(wasserstein_distance(small_x, small_y, relative_error = 0)),
    quote(wasserstein_distance(x, y, relative_error = 1e-6))
  )
  for (call in calls) {
    err <- tryCatch({
      setTimeLimit(elapsed = 0.3, transient = TRUE)
      eval(call)
    }, error = identity)
    setTimeLimit(elapsed = Inf)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "time limit", info = deparse(call))
    expect_equal(bottleneck_distance(cbind(0, 1), cbind(0, 2)), 1)
  }
})
