# The alpha filtration: against GUDHI's AlphaComplex (exact values, square
# roots taken), against Vietoris-Rips in dimension 0, degenerate inputs,
# the barcode object and the errors.

# GUDHI's alpha barcodes of the clouds in the file: lines "cloud x y [z]";
# prints "cloud dimension birth death" with radii, bars of length 0 and of
# the ambient dimension left out.
gudhi_alpha_script <- '
import sys, math
try:
    import gudhi
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
clouds = {}
field = 2
for line in open(sys.argv[1]):
    v = line.split()
    if v[0] == "field":
        field = int(v[1])
        continue
    clouds.setdefault(int(v[0]), []).append([float(t) for t in v[1:]])
for key in sorted(clouds):
    points = clouds[key]
    d = len(points[0])
    tree = gudhi.AlphaComplex(points=points, precision="exact").create_simplex_tree()
    for dim, (b, e) in tree.persistence(homology_coeff_field=field):
        if dim >= d:
            continue
        b = math.sqrt(b)
        e = math.sqrt(e) if e != float("inf") else e
        if e > b:
            print(key, dim, repr(b), repr(e))
'

gudhi_alpha <- function(clouds, field = 2L) {
  lines <- unlist(lapply(seq_along(clouds), function(k) {
    apply(clouds[[k]], 1, function(p) paste(k, paste(sprintf("%.17g", p), collapse = " ")))
  }))
  rows <- gudhi_output(gudhi_alpha_script, c(paste("field", field), lines), columns = 4L)
  if (is.null(rows)) return(NULL)
  lapply(seq_along(clouds), function(k) {
    mine <- rows[rows[, 1] == k, , drop = FALSE]
    bars_of(data.frame(dimension = mine[, 2], birth = mine[, 3], death = mine[, 4]))
  })
}

# Two barcodes as multisets of rows, each number to 1e-12 relative.
expect_same_bars <- function(ours, theirs, label) {
  a <- bars_of(ours)
  b <- bars_of(theirs)
  expect_identical(nrow(a), nrow(b), label = paste(label, "row count"))
  if (nrow(a) != nrow(b)) return(invisible())
  expect_identical(a$dimension, b$dimension, label = paste(label, "dimensions"))
  for (column in c("birth", "death")) {
    x <- a[[column]]
    y <- b[[column]]
    expect_identical(is.infinite(x), is.infinite(y), label = paste(label, column, "infinite"))
    finite <- is.finite(x) & is.finite(y)
    scale <- pmax(abs(x[finite]), abs(y[finite]), .Machine$double.xmin)
    expect_lte(max(c(0, abs(x[finite] - y[finite]) / scale)), 1e-12,
               label = paste(label, column))
  }
}

# Points on an integer grid, `side` per axis.
grid_points <- function(side, d) {
  as.matrix(expand.grid(rep(list(seq_len(side) - 1), d)))
}

test_that("alpha barcodes agree with GUDHI's on random, tied and degenerate clouds", {
  set.seed(11)
  clouds <- list(
    plane = matrix(runif(2 * 300), ncol = 2),
    space = matrix(runif(3 * 300), ncol = 3),
    # coordinates on a coarse lattice: ties, co-circular points, repeats
    plane_ties = round(matrix(runif(2 * 200), ncol = 2) * 5) / 5,
    space_ties = round(matrix(runif(3 * 200), ncol = 3) * 3) / 3,
    plane_grid = grid_points(8, 2),
    space_grid = grid_points(5, 3),
    # a torus in space and points near a circle
    torus = local({
      u <- runif(400, 0, 2 * pi)
      v <- runif(400, 0, 2 * pi)
      cbind((2 + cos(v)) * cos(u), (2 + cos(v)) * sin(u), sin(v))
    }),
    circle = local({
      a <- runif(100, 0, 2 * pi)
      cbind(cos(a), sin(a)) + rnorm(200, sd = 0.02)
    }),
    collinear = cbind(c(0, 1, 3, 3.5, 7), c(0, 2, 6, 7, 14)),
    coplanar = cbind(matrix(runif(2 * 60), ncol = 2), 1)
  )
  theirs <- gudhi_alpha(clouds)
  if (is.null(theirs)) skip(gudhi_skip_reason())
  for (k in seq_along(clouds)) {
    ours <- persistent_homology(clouds[[k]], method = "alpha")
    expect_same_bars(ours, theirs[[k]], names(clouds)[k])
  }
  # Over Z/3, through the graded engine's reduction with signs.
  theirs <- gudhi_alpha(clouds, 3L)
  for (k in seq_along(clouds)) {
    ours <- persistent_homology(clouds[[k]], method = "alpha", field = 3)
    expect_identical(attr(ours, "field"), 3L)
    expect_same_bars(ours, theirs[[k]], paste(names(clouds)[k], "over Z/3"))
  }
})

test_that("the alpha filtration refuses fields that are no prime, and cycles over Z/p", {
  x <- matrix(stats::runif(40), ncol = 2)
  expect_error(persistent_homology(x, method = "alpha", field = 4), "`field` must be a prime",
               class = "kvel_error")
  expect_error(persistent_homology(x, method = "alpha", field = 3, representatives = TRUE), "Z/2 only",
               class = "kvel_error")
})

test_that("dimension 0 is Vietoris-Rips at half the scale, and one class never dies", {
  set.seed(12)
  for (d in 2:3) {
    x <- matrix(rnorm(d * 150), ncol = d)
    alpha <- persistent_homology(x, method = "alpha", max_dimension = 0)
    rips <- persistent_homology(x, method = "rips", max_dimension = 0)
    expect_equal(sort(alpha$death), sort(rips$death) / 2, tolerance = 1e-12)
    expect_identical(sum(is.infinite(alpha$death)), 1L)
    expect_true(all(alpha$birth == 0))
  }
})

test_that("the plane has no homology in dimension 2, nor space in dimension 3", {
  set.seed(13)
  plane <- persistent_homology(matrix(runif(400), ncol = 2), method = "alpha", max_dimension = 2)
  expect_false(any(plane$dimension >= 2))
  space <- persistent_homology(matrix(runif(600), ncol = 3), method = "alpha", max_dimension = 3)
  expect_false(any(space$dimension >= 3))
  expect_true(any(space$dimension == 2))
})

test_that("repeated points are one vertex, and few points give what they can", {
  set.seed(14)
  x <- matrix(runif(3 * 40), ncol = 3)
  with_repeats <- rbind(x, x[c(5, 1, 5, 40), ])
  bars <- persistent_homology(with_repeats, method = "alpha")
  expect_identical(bars_of(bars), bars_of(persistent_homology(x, method = "alpha")))
  expect_identical(attr(bars, "n_points"), 44L)
  expect_identical(attr(bars, "alpha")$n_distinct, 40)

  cases <- list(
    list(x = matrix(0, 0, 2), bars = data.frame(dimension = integer(0), birth = double(0), death = double(0))),
    list(x = matrix(c(0.5, 0.25), 1), bars = data.frame(dimension = 0L, birth = 0, death = Inf)),
    list(x = rbind(c(1, 2), c(4, 6)), bars = data.frame(dimension = 0L, birth = 0, death = c(2.5, Inf))),
    # three points in space: one triangle of the plane z = 1
    list(x = rbind(c(0, 0, 1), c(4, 0, 1), c(1, 1, 1)),
         bars = data.frame(dimension = 0L, birth = 0, death = c(sqrt(2) / 2, sqrt(10) / 2, Inf)))
  )
  for (case in cases) {
    expect_equal(bars_of(persistent_homology(case$x, method = "alpha")), bars_of(case$bars),
                 tolerance = 1e-15)
  }
})

test_that("the threshold is a radius, and the barcode says what it holds", {
  set.seed(15)
  x <- data.frame(a = runif(200), b = runif(200))
  all <- persistent_homology(x, method = "alpha")
  cut <- persistent_homology(x, method = "alpha", threshold = 0.03)
  expected <- all[all$birth <= 0.03, ]
  expected$death[expected$death > 0.03] <- Inf
  expect_identical(bars_of(cut), bars_of(expected))
  expect_identical(attr(all, "method"), "alpha")
  expect_identical(attr(all, "max_dimension"), 1L)
  expect_identical(attr(all, "alpha")$triangulation_dimension, 2L)
  expect_identical(attr(all, "alpha")$n_simplices[1], 200)
  expect_match(paste(capture.output(print(all)), collapse = "\n"),
               "alpha complex of 200 points in R\\^2\nvalues are radii")
  expect_match(paste(capture.output(print(summary(cut))), collapse = "\n"),
               "Rips values are diameters, 2 x radius\nmax dimension 1, threshold 0.03")
})

test_that("other dimensions, non-finite coordinates and other arguments are refused", {
  errors <- list(
    list(x = cbind(1:5), message = "2 or 3 dimensions; `x` has 1 column. On a line"),
    list(x = matrix(runif(20), ncol = 4), message = "`x` has 4 columns. In 4 dimensions or more"),
    list(x = cbind(c(1, NA), c(2, 3)), message = "missing coordinates"),
    list(x = cbind(c(1, Inf), c(2, 3)), message = "infinite coordinates")
  )
  for (case in errors) {
    expect_error(persistent_homology(case$x, method = "alpha"), case$message, fixed = TRUE,
                 class = "kvel_error")
  }
  x <- matrix(runif(20), ncol = 2)
  expect_error(persistent_homology(x, method = "alpha", distance = "manhattan"),
               "`distance` does not apply to the alpha method")
  expect_error(persistent_homology(x, method = "alpha", representatives = "cocycles"),
               "cycles only")
  expect_error(persistent_homology(x, method = "alpha", threshold = -1), "threshold")
  expect_error(persistent_homology(x, method = "alpha", max_dimension = 1.5), "max_dimension")
})

test_that("representative cycles are cycles of the rows, born at their birth, and are drawn", {
  set.seed(16)
  angle <- runif(120, 0, 2 * pi)
  ring <- cbind(cos(angle), sin(angle)) + rnorm(240, sd = 0.05)
  # repeated rows name their first row; a cut-off keeps classes that never die
  x <- rbind(ring, ring[1:5, ])
  for (threshold in c(Inf, 0.5)) {
    bars <- persistent_homology(x, method = "alpha", representatives = TRUE, threshold = threshold)
    expect_identical(bars_of(bars), bars_of(persistent_homology(x, method = "alpha", threshold = threshold)))
    rows <- which(bars$dimension == 1L)
    expect_gt(length(rows), 0L)
    for (i in rows) {
      m <- representative(bars, i)
      expect_identical(ncol(m), 2L)
      expect_true(all(m >= 1L & m <= 120L))
      # every vertex of a cycle of edges is met an even number of times
      expect_true(all(table(m) %% 2L == 0L))
      values <- attr(m, "value")
      expect_identical(values[length(values)], bars$birth[i])
      expect_false(is.unsorted(values))
    }
    expect_identical(any(is.infinite(bars$death[rows])), is.finite(threshold))
  }
  loop <- which.max(ifelse(bars$dimension == 1, bars$death - bars$birth, -Inf))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  expect_silent(plot(bars, type = "cycle", data = x, which = loop))
  # in space: the cycles of a void are triangles
  s <- matrix(rnorm(600), ncol = 3)
  s <- s / sqrt(rowSums(s^2))
  voids <- persistent_homology(s, method = "alpha", representatives = TRUE)
  big <- which(voids$dimension == 2L & voids$death - voids$birth > 0.5)
  expect_length(big, 1L)
  shell <- representative(voids, big)
  expect_identical(ncol(shell), 3L)
  expect_gte(nrow(shell), 4L)
})

# Points near a circle (a loop) and near a sphere (a void), in general
# position.
ring_and_shell <- function(d) {
  set.seed(70 + d)
  n <- if (d == 2L) 16L else 40L
  x <- matrix(rnorm(n * d), ncol = d)
  x / sqrt(rowSums(x^2)) * runif(n, 0.9, 1.1)
}

# The rows of a barcode with its values times `factor`.
scaled_bars <- function(bars, factor) {
  rows <- bars_of(bars)
  rows$birth <- rows$birth * factor
  rows$death <- rows$death * factor
  bars_of(rows)
}

test_that("alpha barcodes scale with the points, at every scale a double holds", {
  for (d in 2:3) {
    x <- ring_and_shell(d)
    base <- persistent_homology(x, method = "alpha")
    expect_gt(sum(base$dimension == d - 1L), 0L)
    for (k in seq(-300, 300, by = 5)) {
      # a power of two scales every radius exactly
      expect_identical(bars_of(persistent_homology(x * 2^k, method = "alpha")), scaled_bars(base, 2^k),
                       label = sprintf("R^%d at 2^%d", d, k))
      expect_same_bars(persistent_homology(x * 10^k, method = "alpha"), scaled_bars(base, 10^k),
                       sprintf("R^%d at 1e%d", d, k))
    }
    # near the ends of the doubles, with the cycles' values
    cycles <- persistent_homology(x, method = "alpha", representatives = TRUE)
    loop <- which(cycles$dimension == d - 1L)[1L]
    for (k in c(-1000, -600, 600, 1000)) {
      far <- persistent_homology(x * 2^k, method = "alpha", representatives = TRUE)
      expect_identical(bars_of(far), scaled_bars(base, 2^k), label = sprintf("R^%d at 2^%d", d, k))
      expect_identical(attr(representative(far, loop), "value"), attr(representative(cycles, loop), "value") * 2^k)
    }
  }
  theirs <- gudhi_alpha(list(ring_and_shell(2L), ring_and_shell(3L)))
  if (is.null(theirs)) skip(gudhi_skip_reason())
  for (d in 2:3) {
    expect_same_bars(persistent_homology(ring_and_shell(d), method = "alpha"), theirs[[d - 1L]],
                     sprintf("GUDHI in R^%d", d))
  }
})

# Clouds at the ends of the doubles and their barcodes: `exact` for the same
# numbers, else to 1e-12 relative (the radii are kept to 42 bits).
big <- .Machine$double.xmax
tiny <- 2^-1074
octahedron <- rbind(diag(3), -diag(3))
extreme_cases <- list(
  list(name = "two points 1e300 apart", x = rbind(c(0, 0), c(1e300, 0)),
       bars = data.frame(dimension = 0L, birth = 0, death = c(5e299, Inf))),
  list(name = "three collinear points at 1e300", x = rbind(c(0, 0), c(1e300, 0), c(3e300, 0)),
       bars = data.frame(dimension = 0L, birth = 0, death = c(5e299, 1e300, Inf))),
  list(name = "the largest doubles, opposite", x = rbind(c(-big, 0), c(big, 0)),
       bars = data.frame(dimension = 0L, birth = 0, death = c(big, Inf))),
  list(name = "the largest doubles in space", x = big * diag(3),
       bars = data.frame(dimension = c(0L, 0L, 0L, 1L), birth = c(0, 0, 0, big * sqrt(0.5)),
                         death = c(big * sqrt(0.5), big * sqrt(0.5), Inf, big * sqrt(2 / 3)))),
  list(name = "an octahedron at 1e300", x = 1e300 * octahedron,
       bars = data.frame(dimension = rep(0:2, c(6, 7, 1)),
                         birth = 1e300 * c(rep(0, 6), rep(sqrt(0.5), 7), sqrt(2 / 3)),
                         death = 1e300 * c(rep(sqrt(0.5), 5), Inf, rep(sqrt(2 / 3), 7), 1))),
  list(name = "two points 2e-160 apart", x = rbind(c(0, 0), c(2e-160, 0)),
       bars = data.frame(dimension = 0L, birth = 0, death = c(1e-160, Inf))),
  list(name = "collinear points 1e-200 apart in space", x = cbind(c(0, 1, 3) * 1e-200, 0, c(0, 1, 3) * 1e-200),
       bars = data.frame(dimension = 0L, birth = 0, death = c(sqrt(2) / 2, sqrt(2), Inf) * 1e-200)),
  # radii below the doubles are the least one
  list(name = "the least doubles", x = rbind(c(0, 0), c(tiny, 0), c(0, 4 * tiny)), exact = TRUE,
       bars = data.frame(dimension = 0L, birth = 0, death = c(tiny, 2 * tiny, Inf))),
  # a side of 1e-160 and one of 1e200 at a right angle: both joins
  list(name = "a right triangle of 1e-160 and 1e200", x = rbind(c(0, 0), c(2e-160, 0), c(0, 1e200)),
       bars = data.frame(dimension = 0L, birth = 0, death = c(1e-160, 5e199, Inf))),
  # a unit square at 2^-530 keeps its loop beside a point at 2^665
  list(name = "a tiny square and a far point", x = rbind(2^-530 * as.matrix(expand.grid(0:1, 0:1)), 2^665),
       bars = data.frame(dimension = c(0L, 0L, 0L, 0L, 0L, 1L),
                         birth = c(0, 0, 0, 0, 0, 2^-531),
                         death = c(rep(2^-531, 3), sqrt(0.5) * 2^665, Inf, sqrt(0.5) * 2^-530))),
  list(name = "a grid at 2^-1060", x = 2^-1060 * as.matrix(expand.grid(0:2, 0:2, 0:2)), exact = TRUE,
       bars = scaled_bars(persistent_homology(as.matrix(expand.grid(0:2, 0:2, 0:2)), method = "alpha"),
                          2^-1060)),
  list(name = "a grid at 2^1020", x = 2^1020 * as.matrix(expand.grid(0:3, 0:3)), exact = TRUE,
       bars = scaled_bars(persistent_homology(as.matrix(expand.grid(0:3, 0:3)), method = "alpha"), 2^1020))
)

test_that("clouds at the ends of the doubles give their barcodes", {
  for (case in extreme_cases) {
    ours <- persistent_homology(case$x, method = "alpha")
    if (isTRUE(case$exact)) {
      expect_identical(bars_of(ours), bars_of(case$bars), label = case$name)
    } else {
      expect_same_bars(ours, case$bars, case$name)
    }
  }
})

test_that("the coordinates that stopped the process give their barcodes in a child process", {
  skip_if_not_installed("callr")
  fatal <- c("two points 1e300 apart", "three collinear points at 1e300", "the largest doubles, opposite",
             "the largest doubles in space", "an octahedron at 1e300")
  cases <- Filter(function(case) case$name %in% fatal, extreme_cases)
  found <- callr::r(function(clouds) {
    lapply(clouds, function(x) as.data.frame(kvel::persistent_homology(x, method = "alpha")))
  }, args = list(lapply(cases, `[[`, "x")))
  expect_length(found, length(fatal))
  for (k in seq_along(cases)) expect_same_bars(found[[k]], cases[[k]]$bars, cases[[k]]$name)
})

test_that("a radius beyond the largest double is refused, and a finite threshold leaves it out", {
  cases <- list(
    list(x = rbind(c(-big, -big), c(big, big)), scale = "1.8e+308",
         cut = data.frame(dimension = 0L, birth = 0, death = c(Inf, Inf))),
    # a side of 2 and a height of 1e-320: a circumradius near 5e319
    list(x = rbind(c(0, 0), c(2, 0), c(1, 1e-320)), scale = "2 in",
         cut = data.frame(dimension = 0L, birth = 0, death = c(0.5, 0.5, Inf)))
  )
  for (case in cases) {
    expect_error(persistent_homology(case$x, method = "alpha"),
                 paste0("radius beyond the largest double (1.8e308), with coordinates up to ", case$scale),
                 fixed = TRUE, class = "kvel_input_error")
    expect_error(persistent_homology(case$x, method = "alpha", representatives = TRUE),
                 "radius beyond the largest double", class = "kvel_input_error")
    expect_identical(bars_of(persistent_homology(case$x, method = "alpha", threshold = 1)), bars_of(case$cut))
  }
})
