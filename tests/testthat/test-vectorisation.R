# Landscapes, silhouettes and images against their definitions computed
# literally: every tent evaluated, sorted at each point, summed with its
# weight; images integrated numerically pixel by pixel.

# Tent values max(0, min(t - b, d - t)): one row per t, one column per bar.
tent_values <- function(birth, death, t) {
  v <- pmin(outer(t, birth, "-"), -outer(t, death, "-"))
  v[v < 0] <- 0
  v
}

# The k-th largest tent value at each t (0 where there are fewer bars).
brute_landscape <- function(birth, death, t, k) {
  v <- tent_values(birth, death, t)
  vapply(seq_along(t), function(i) {
    s <- sort(v[i, ], decreasing = TRUE)
    if (length(s) >= k) s[k] else 0
  }, 0)
}

brute_silhouette <- function(birth, death, power, t) {
  w <- (death - birth)^power
  if (sum(w) == 0) return(rep(0, length(t)))
  drop(tent_values(birth, death, t) %*% w) / sum(w)
}

# The values of a silhouette on a grid, without the curve's attributes.
silhouette_values <- function(...) as.vector(persistence_silhouette(...))

# Gauss-Legendre nodes and weights on [-1, 1] (Golub-Welsch).
gauss_legendre <- function(n) {
  i <- seq_len(n - 1)
  jacobi <- matrix(0, n, n)
  jacobi[cbind(i, i + 1)] <- jacobi[cbind(i + 1, i)] <- i / sqrt(4 * i^2 - 1)
  e <- eigen(jacobi, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1, ]^2)
}

# The weighted sum of Gaussian densities of sd `sigma` centred at (birth,
# persistence), integrated over each pixel by a 24 x 24 point Gauss-Legendre
# rule; rows of the result go up the persistence axis.
brute_image <- function(birth, persistence, w, sigma, bx, by) {
  rule <- gauss_legendre(24)
  img <- matrix(0, length(by) - 1L, length(bx) - 1L)
  for (i in seq_len(nrow(img))) {
    for (j in seq_len(ncol(img))) {
      hx <- (bx[j + 1L] - bx[j]) / 2
      hy <- (by[i + 1L] - by[i]) / 2
      xs <- bx[j] + hx * (rule$x + 1)
      ys <- by[i] + hy * (rule$x + 1)
      density <- matrix(0, length(ys), length(xs))
      for (m in seq_along(birth)) {
        density <- density + w[m] * outer(stats::dnorm(ys, persistence[m], sigma),
                                          stats::dnorm(xs, birth[m], sigma))
      }
      img[i, j] <- hx * hy * sum(outer(rule$w, rule$w) * density)
    }
  }
  img
}

# Small diagrams of every kind of overlap, as birth/death matrices.
diagrams <- local({
  cloud <- spread_cloud(24)
  birth <- round(cloud[, 1] * 8) / 2
  list(
    nested = rbind(c(0, 4), c(1, 3), c(1.5, 2.5)),
    crossing = rbind(c(0, 3), c(1, 4), c(2, 6)),
    disjoint = rbind(c(0, 1), c(2, 3)),
    touching = rbind(c(0, 2), c(2, 4)),
    ties = rbind(c(0, 2), c(1, 3), c(0, 2), c(1, 3)),
    same_birth = rbind(c(0, 1), c(0, 3), c(0, 2)),
    zero_length = rbind(c(1, 1), c(0, 2), c(3, 3)),
    only_zero_length = rbind(c(1, 1), c(2, 2)),
    none = matrix(0, 0, 2),
    # half-integer ends: many ties, crossings on quarter-integers
    mixed = cbind(birth, birth + round(cloud[, 2] * 6) / 2)
  )
})

# Multiples of 1/16: every breakpoint of the diagrams above, and beyond.
fine_grid <- seq(-1, 12, by = 1 / 16)

square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))

test_that("landscapes on a grid are the k-th largest tents", {
  for (name in names(diagrams)) {
    d <- diagrams[[name]]
    values <- persistence_landscape(d, k = 1:5, grid = fine_grid)
    expect_identical(dim(values), c(length(fine_grid), 5L))
    expect_identical(colnames(values), paste0("k", 1:5))
    for (k in 1:5) {
      expect_equal(values[, k], brute_landscape(d[, 1], d[, 2], fine_grid, k),
                   tolerance = 1e-12, info = sprintf("%s, k = %d", name, k))
    }
    # Levels in any order, on a grid in any order with repeated points.
    shuffled <- c(2.5, -3, 0.75, 2.5, 20, 1.25)
    expect_equal(unname(persistence_landscape(d, k = c(4, 1), grid = shuffled)),
                 cbind(brute_landscape(d[, 1], d[, 2], shuffled, 4),
                       brute_landscape(d[, 1], d[, 2], shuffled, 1)),
                 tolerance = 1e-12, info = name)
  }
})

test_that("exact landscapes: breakpoints on the function, linear with slopes -1, 0, 1 between", {
  for (name in names(diagrams)) {
    d <- diagrams[[name]]
    landscape <- persistence_landscape(d, k = 1:5)
    expect_s3_class(landscape, "kvel_landscape")
    expect_identical(names(landscape), paste0("k", 1:5))
    for (k in 1:5) {
      m <- landscape[[k]]
      info <- sprintf("%s, k = %d", name, k)
      expect_identical(colnames(m), c("x", "y"), info = info)
      exact <- function(t) brute_landscape(d[, 1], d[, 2], t, k)
      if (nrow(m) == 0L) {
        expect_true(all(exact(fine_grid) == 0), info = info)
        next
      }
      x <- m[, "x"]
      y <- m[, "y"]
      expect_true(all(diff(x) > 0), info = info)
      expect_equal(y[c(1, length(y))], c(0, 0), info = info)
      expect_equal(y, exact(x), tolerance = 1e-12, info = info)
      slopes <- diff(y) / diff(x)
      expect_true(all(abs(abs(slopes) - 0.5) - 0.5 < 1e-12 |
                        abs(slopes) < 1e-12), info = info)
      # Every interior breakpoint is a kink.
      expect_true(all(abs(diff(slopes)) > 1e-9), info = info)
      between <- c(x[-1] * 1 / 3 + x[-length(x)] * 2 / 3,
                   x[-1] * 2 / 3 + x[-length(x)] * 1 / 3)
      expect_equal(stats::approx(x, y, between)$y, exact(between),
                   tolerance = 1e-12, info = info)
      outside <- fine_grid[fine_grid < x[1] | fine_grid > x[length(x)]]
      expect_true(all(exact(outside) == 0), info = info)
    }
  }
  # Ties: a bar given twice is its own second level; zero-length bars are
  # nothing.
  twice <- persistence_landscape(rbind(c(1, 3), c(1, 3), c(2, 2)), k = 1:3)
  expect_identical(twice$k1, twice$k2)
  expect_equal(unname(twice$k1), rbind(c(1, 0), c(2, 1), c(3, 0)))
  expect_identical(dim(twice$k3), c(0L, 2L))
  # The levels asked for, and the long data frame of their breakpoints.
  some <- persistence_landscape(diagrams$crossing, k = c(3, 1))
  expect_identical(names(some), c("k3", "k1"))
  expect_identical(some$k1, persistence_landscape(diagrams$crossing, k = 1)$k1)
  frame <- as.data.frame(some)
  expect_identical(names(frame), c("k", "x", "y"))
  expect_equal(as.matrix(frame[frame$k == 3, c("x", "y")]), some$k3,
               ignore_attr = TRUE)
  expect_output(print(some), "<kvel_landscape> 2 levels, 3 intervals; infinite deaths cut at 6")
})

test_that("thousands of crossing bars: every level matches the definition", {
  cloud <- spread_cloud(3000)
  birth <- cloud[, 1] * 10
  death <- birth + cloud[, 2]^2 * 3
  death[1:300] <- round(death[1:300])
  birth[1:300] <- pmin(round(birth[1:300]), death[1:300])
  probe <- sort(spread_cloud(400, offset = 7)[, 1] * 14 - 1)
  on_grid <- persistence_landscape(cbind(birth, death), k = 1:5, grid = probe)
  exact <- persistence_landscape(cbind(birth, death), k = 1:5)
  for (k in 1:5) {
    truth <- brute_landscape(birth, death, probe, k)
    expect_equal(on_grid[, k], truth, tolerance = 1e-12, info = k)
    m <- exact[[k]]
    expect_equal(stats::approx(m[, 1], m[, 2], probe, yleft = 0, yright = 0)$y,
                 truth, tolerance = 1e-12, info = k)
  }
})

test_that("silhouettes are the weighted means of the tents", {
  for (name in names(diagrams)) {
    d <- diagrams[[name]]
    for (power in c(0, 0.5, 1, 2.5)) {
      expect_equal(silhouette_values(d, power = power, grid = fine_grid),
                   brute_silhouette(d[, 1], d[, 2], power, fine_grid),
                   tolerance = 1e-12, info = sprintf("%s, power %g", name, power))
    }
  }
  # Any grid order; the default power is 1.
  t <- c(2.5, -1, 0.75, 2.5, 1)
  expect_equal(silhouette_values(diagrams$crossing, grid = t),
               brute_silhouette(diagrams$crossing[, 1], diagrams$crossing[, 2], 1, t),
               tolerance = 1e-12)
})

test_that("silhouettes of large powers and long intervals are the same weighted means", {
  cases <- list(
    list(x = cbind(c(0, 0), c(2, 1)), power = 1000, grid = 1, value = 1),
    list(x = cbind(c(0, 10), c(2, 12)), power = 1000, grid = c(1, 11), value = c(0.5, 0.5)),
    list(x = cbind(0, 1e300), power = 2, grid = 1e299, value = 1e299),
    list(x = cbind(c(0, 0), c(2, 1)), power = 100, grid = 0.5,
         value = (0.5 + 0.5^100 * 0.5) / (1 + 0.5^100))
  )
  for (case in cases) {
    expect_equal(silhouette_values(case$x, power = case$power, grid = case$grid),
                 case$value, tolerance = 1e-12, info = sprintf("power %g", case$power))
  }
})

test_that("a silhouette is a curve: without a grid, its values at its breakpoints", {
  for (name in names(diagrams)) {
    d <- diagrams[[name]]
    for (power in c(0, 1, 2.5)) {
      info <- sprintf("%s, power %g", name, power)
      exact <- persistence_silhouette(d, power = power)
      expect_s3_class(exact, "kvel_curve")
      knots <- attr(exact, "knots")
      # The breakpoints are the ends and midpoints of the tents, and the
      # values there are those of the definition.
      long <- d[, 2] > d[, 1]
      expect_identical(attr(exact, "grid"),
                       sort(unique(c(d[long, 1], d[long, 2], d[long, 1] / 2 + d[long, 2] / 2))),
                       info = info)
      expect_identical(knots[, "x"], attr(exact, "grid"), info = info)
      expect_equal(as.vector(exact), brute_silhouette(d[, 1], d[, 2], power, knots[, "x"]),
                   tolerance = 1e-12, info = info)
      # Linear between them and 0 outside: the whole function.
      between <- if (nrow(knots) == 0L) 0 * fine_grid else {
        stats::approx(knots[, "x"], knots[, "y"], fine_grid, yleft = 0, yright = 0)$y
      }
      expect_equal(between, brute_silhouette(d[, 1], d[, 2], power, fine_grid),
                   tolerance = 1e-12, info = info)
      # On a grid: the same values as before, with the same breakpoints.
      on_grid <- persistence_silhouette(d, power = power, grid = fine_grid)
      expect_identical(attr(on_grid, "grid"), fine_grid)
      expect_identical(attr(on_grid, "knots"), knots, info = info)
      expect_identical(attr(on_grid, "curve"), "silhouette")
      expect_identical(attr(on_grid, "power"), power)
    }
  }
  bars <- persistent_homology(square)
  expect_identical(attr(persistence_silhouette(bars, dimension = 0), "dimension"), 0L)
  expect_output(print(persistence_silhouette(bars, dimension = 0)),
                "<kvel_curve> silhouette of dimension 0, 5 values on [0, 1.41]", fixed = TRUE)
  # No tents: no breakpoints, no values.
  empty <- persistence_silhouette(bars, dimension = 2)
  expect_identical(as.vector(empty), double(0))
  expect_identical(nrow(attr(empty, "knots")), 0L)
})

test_that("an image too large for the memory limit is refused before it is allocated", {
  old <- kvel_memory_limit(2^30)
  on.exit(kvel_memory_limit(old))
  m <- rbind(c(0, 1), c(0.5, 2))
  expect_error(persistence_image(m, resolution = c(1e5, 1e4)), class = "kvel_memory_error",
               regexp = "pixels of the image")
  expect_equal(dim(persistence_image(m, resolution = c(30, 20))), c(20, 30))
})

test_that("an empty dimension gives zero landscapes, silhouettes and images", {
  bars <- persistent_homology(square, max_dimension = 2)
  grid <- seq(0, 2, by = 0.25)
  expect_identical(persistence_landscape(bars, dimension = 2, k = 1:2, grid = grid),
                   matrix(0, length(grid), 2, dimnames = list(NULL, c("k1", "k2"))))
  exact <- persistence_landscape(bars, dimension = 2, k = 1:2)
  expect_identical(unname(lapply(exact, dim)), list(c(0L, 2L), c(0L, 2L)))
  expect_output(print(exact), "2 levels, 0 intervals of dimension 2")
  expect_identical(silhouette_values(bars, dimension = 2, grid = grid),
                   rep(0, length(grid)))
  img <- persistence_image(bars, dimension = 2, resolution = c(3, 2))
  expect_equal(img, matrix(0, 2, 3), ignore_attr = TRUE)
  expect_identical(attr(img, "birth"), seq(0, 1, length.out = 4))
  # Only zero-length bars: weights all 0 (power > 0 for the silhouette).
  zero <- diagrams$only_zero_length
  expect_identical(silhouette_values(zero, power = 1, grid = grid), rep(0, length(grid)))
  expect_equal(persistence_image(zero, resolution = 2), matrix(0, 2, 2),
               ignore_attr = TRUE)
})

test_that("classes that never die are cut at the threshold, the largest finite value or infinite_death", {
  grid <- seq(0, 2, by = 1 / 8)
  # No threshold: the H0 class of the square lives until sqrt(2), the death
  # of its loop, the largest finite value of the barcode.
  full <- persistent_homology(square)
  cut_h0 <- rbind(c(0, 1), c(0, 1), c(0, 1), c(0, sqrt(2)))
  for (k in 1:2) {
    expect_equal(persistence_landscape(full, dimension = 0, k = k, grid = grid)[, 1],
                 brute_landscape(cut_h0[, 1], cut_h0[, 2], grid, k), tolerance = 1e-12)
  }
  expect_identical(attr(persistence_landscape(full, 0), "infinite_death"), sqrt(2))
  # Threshold 1.2: the loop born at 1 never dies and is cut there.
  cut <- persistent_homology(square, threshold = 1.2)
  expect_equal(persistence_landscape(cut, dimension = 1, k = 1, grid = grid)[, 1],
               brute_landscape(1, 1.2, grid, 1), tolerance = 1e-12)
  expect_equal(silhouette_values(cut, dimension = 1, grid = grid),
               brute_landscape(1, 1.2, grid, 1), tolerance = 1e-12)
  # Given cut-offs; a class born after its cut adds nothing.
  m <- rbind(c(0, 1), c(0.5, Inf), c(3, Inf))
  for (at in c(2, 4)) {
    cut_m <- cbind(m[, 1], pmax(m[, 1], pmin(m[, 2], at)))
    for (k in 1:3) {
      expect_equal(persistence_landscape(m, k = k, grid = fine_grid, infinite_death = at)[, 1],
                   brute_landscape(cut_m[, 1], cut_m[, 2], fine_grid, k), tolerance = 1e-12)
    }
    expect_equal(silhouette_values(m, power = 2, grid = fine_grid, infinite_death = at),
                 brute_silhouette(cut_m[, 1], cut_m[, 2], 2, fine_grid), tolerance = 1e-12)
  }
  # A matrix without a cut: the largest finite value, here a birth.
  expect_identical(attr(persistence_landscape(m), "infinite_death"), 3)
  # Images leave them out.
  expect_identical(persistence_image(m, bandwidth = 0.1, limits = c(0, 1, 0, 1)),
                   persistence_image(m[1, , drop = FALSE], bandwidth = 0.1,
                                     limits = c(0, 1, 0, 1)))
})

test_that("persistence images integrate the weighted Gaussians over each pixel", {
  m <- rbind(c(0.2, 1.0), c(0.5, 0.9), c(0.1, 0.4), c(0.3, 0.3), c(0, Inf))
  birth <- m[1:4, 1]
  persistence <- m[1:4, 2] - birth
  bx <- seq(0, 1, length.out = 5)
  by <- seq(0, 1, length.out = 4)
  cases <- list(
    linear = list(weight = NULL, w = persistence / max(persistence)),
    square = list(weight = function(p) p^2, w = persistence^2),
    birth_too = list(weight = function(b, p) p * (1 + b), w = persistence * (1 + birth))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    img <- persistence_image(m, resolution = c(4, 3), bandwidth = 0.15,
                             weight = case$weight, limits = c(0, 1, 0, 1))
    expect_equal(img, brute_image(birth, persistence, case$w, 0.15, bx, by),
                 tolerance = 1e-10, ignore_attr = TRUE, info = name)
    expect_identical(attr(img, "birth"), bx)
    expect_identical(attr(img, "persistence"), by)
    expect_identical(attr(img, "bandwidth"), 0.15)
  }
  # Defaults: bandwidth 1/20 of the larger of the birth range and the largest
  # persistence; births +- 3 bandwidths, persistence from 0 to the largest
  # plus 3 bandwidths.
  sigma <- max(diff(range(birth)), max(persistence)) / 20
  img <- persistence_image(m, resolution = c(5, 4))
  expect_identical(attr(img, "bandwidth"), sigma)
  bx <- seq(min(birth) - 3 * sigma, max(birth) + 3 * sigma, length.out = 6)
  by <- seq(0, max(persistence) + 3 * sigma, length.out = 5)
  expect_equal(attr(img, "birth"), bx)
  expect_equal(attr(img, "persistence"), by)
  expect_equal(img, brute_image(birth, persistence, persistence / max(persistence), sigma, bx, by),
               tolerance = 1e-10, ignore_attr = TRUE)
  # Pixels far in either tail keep their relative precision.
  for (side in c(1, -1)) {
    far <- persistence_image(cbind(0, 1), resolution = 1, bandwidth = 0.05,
                             limits = c(sort(side * c(0.5, 0.6)), 0.95, 1.05))
    expected <- stats::integrate(stats::dnorm, 0.5, 0.6, sd = 0.05, rel.tol = 1e-10)$value *
      (stats::pnorm(1) - stats::pnorm(-1))
    expect_equal(c(far) / expected, 1, tolerance = 1e-6)
  }
})

test_that("barcodes, their data frames and birth/death matrices give the same vectors", {
  bars <- persistent_homology(noisy_circle())
  grid <- seq(0, 2, by = 0.05)
  for (dimension in 0:1) {
    rows <- bars[bars$dimension == dimension, ]
    cut <- attr(persistence_landscape(bars, dimension), "infinite_death")
    m <- cbind(rows$birth, rows$death)
    for (input in list(as.data.frame(bars), bars)) {
      expect_identical(persistence_landscape(input, dimension, k = 1:3, grid = grid),
                       persistence_landscape(m, 7, k = 1:3, grid = grid, infinite_death = cut))
      expect_identical(silhouette_values(input, dimension, power = 2, grid = grid),
                       silhouette_values(m, power = 2, grid = grid, infinite_death = cut))
      expect_identical(persistence_image(input, dimension, resolution = c(6, 5)),
                       persistence_image(m, resolution = c(6, 5)))
    }
  }
})

test_that("landscapes and silhouettes agree with TDA's", {
  skip_if_not_installed("TDA")
  for (bars in list(persistent_homology(spread_cloud(60)),
                    persistent_homology(spread_cloud(60), threshold = 0.12))) {
    diagram <- as_tda_diagram(bars)
    grid <- seq(0, attr(diagram, "scale")[2] * 1.1, length.out = 300)
    for (dimension in 0:1) {
      ours <- persistence_landscape(bars, dimension, k = 1:4, grid = grid)
      for (k in 1:4) {
        expect_equal(ours[, k], c(TDA::landscape(diagram, dimension = dimension, KK = k, tseq = grid)),
                     tolerance = 1e-10, info = sprintf("H%d, k = %d", dimension, k))
      }
      for (power in c(0.5, 1, 2)) {
        expect_equal(silhouette_values(bars, dimension, power = power, grid = grid),
                     c(TDA::silhouette(diagram, p = power, dimension = dimension, tseq = grid)),
                     tolerance = 1e-10, info = sprintf("H%d, power %g", dimension, power))
      }
    }
  }
})

test_that("bad arguments are kvel_errors that say what is wrong", {
  bars <- persistent_homology(square)
  m <- rbind(c(0, 1), c(0.5, 2))
  grid <- c(0, 1)
  cases <- list(
    list(quote(persistence_landscape(list(1, 2))), "`x` must be a `kvel_barcode` or a numeric matrix of two columns (births and deaths), not a list."),
    list(quote(persistence_landscape(cbind(0, 0, 1))), "not a double matrix with 3 columns."),
    list(quote(persistence_image(matrix("a", 1, 2))), "not a character matrix with 2 columns."),
    list(quote(persistence_landscape(rbind(c(0, 1), c(NA, 2)))), "`x` contains missing values (NA or NaN)."),
    list(quote(persistence_silhouette(rbind(c(-Inf, 1)), grid = grid)), "`x` contains an infinite birth; only deaths may be `Inf`."),
    list(quote(persistence_image(rbind(c(2, 1)))), "`x` is not a persistence diagram: row 1 has a death (1) before its birth (2)."),
    list(quote(persistence_landscape(bars, dimension = -1)), "`dimension` must be a single non-negative whole number, not -1."),
    list(quote(persistence_image(bars, dimension = "one")), "`dimension` must be a single non-negative whole number"),
    list(quote(persistence_landscape(m, k = 0)), "`k` must be a vector of positive whole numbers, not 0."),
    list(quote(persistence_landscape(m, k = c(1, 2.5))), "`k` must be a vector of positive whole numbers"),
    list(quote(persistence_landscape(m, k = integer(0))), "`k` must be a vector of positive whole numbers"),
    list(quote(persistence_landscape(m, k = c(2, 1, 2))), "`k` must not repeat a level; 2 appears twice."),
    list(quote(persistence_landscape(m, grid = c(0, NA))), "`grid` must be a numeric vector of finite values; element 2 is NA."),
    list(quote(persistence_landscape(m, grid = Inf)), "`grid` must be a numeric vector of finite values; element 1 is Inf."),
    list(quote(persistence_landscape(m, grid = c(NaN, 1, -Inf))), "element 1 is NaN (and 1 more are not finite)."),
    list(quote(persistence_silhouette(m, grid = matrix(0, 2, 2))), "`grid` must be a numeric vector of finite values, not an array of dimensions 2 x 2."),
    list(quote(persistence_silhouette(m, grid = "0")), "`grid` must be a numeric vector of finite values, not a character."),
    list(quote(persistence_image(cbind(c(-1e308, 0), c(1e308, 1)))), "The image cannot be placed on pixels"),
    list(quote(persistence_landscape(m, infinite_death = Inf)), "`infinite_death` must be a single finite number, not Inf."),
    list(quote(persistence_silhouette(m, grid = grid, infinite_death = c(1, 2))), "`infinite_death` must be a single finite number"),
    list(quote(persistence_silhouette(m, power = -1, grid = grid)), "`power` must be a single non-negative finite number, not -1."),
    list(quote(persistence_silhouette(m, power = NA, grid = grid)), "`power` must be a single non-negative finite number"),
    list(quote(persistence_image(m, resolution = 0)), "`resolution` must be one or two whole numbers of pixels"),
    list(quote(persistence_image(m, resolution = c(2, 3, 4))), "`resolution` must be one or two whole numbers of pixels"),
    list(quote(persistence_image(m, resolution = 2.5)), "`resolution` must be one or two whole numbers of pixels"),
    list(quote(persistence_image(m, bandwidth = 0)), "`bandwidth` must be a single positive finite number, not 0."),
    list(quote(persistence_image(m, bandwidth = c(1, 2))), "`bandwidth` must be a single positive finite number"),
    list(quote(persistence_image(m, weight = 2)), "`weight` must be NULL or a function, not a numeric."),
    list(quote(persistence_image(m, weight = function(p) 1)), "`weight` must return one finite non-negative number per interval (2), not 1."),
    list(quote(persistence_image(m, weight = function(p) -p)), "`weight` must return one finite non-negative number per interval (2)"),
    list(quote(persistence_image(m, weight = function(p) p / 0)), "`weight` must return one finite non-negative number per interval (2)"),
    list(quote(persistence_image(m, limits = c(0, 1, 0))), "`limits` must be c(birth_min, birth_max, persistence_min, persistence_max)"),
    list(quote(persistence_image(m, limits = c(1, 0, 0, 1))), "each minimum below its maximum, not 1, 0, 0, 1."),
    list(quote(persistence_image(m, limits = c(0, 1, NA, 1))), "`limits` must be c(birth_min")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

test_that("the vectorisation entry points reject malformed input", {
  cases <- list(
    list("kvel_landscape_internal", list(1L, 2, 1L), "birth must be a double vector"),
    list("kvel_landscape_internal", list(c(0, 1), 2, 1L), "as many births as deaths are needed"),
    list("kvel_landscape_internal", list(NaN, 1, 1L), "landscapes need finite births and deaths"),
    list("kvel_landscape_internal", list(2, 1, 1L), "a death precedes its birth"),
    list("kvel_landscape_internal", list(0, 1, -1L), "level_count must be one non-negative integer"),
    list("kvel_landscape_grid_internal", list(0, 1, 0L, 0.5), "levels must be positive"),
    list("kvel_landscape_grid_internal", list(0, 1, 1L, "a"), "grid must be a double vector"),
    list("kvel_silhouette_internal", list(0, 1, -1, 0.5), "the power must be finite and non-negative"),
    list("kvel_silhouette_internal", list(0, Inf, 1, 0.5), "silhouettes need finite births and deaths"),
    list("kvel_silhouette_internal", list(0, 1, 1, NaN), "the grid must not contain NaN")
  )
  for (case in cases) {
    expect_identical(do.call(call_error, c(case[[1]], case[[2]])), case[[3]],
                     info = case[[1]])
  }
  # Levels beyond the bars are zero functions, on a grid or not.
  expect_identical(kvel_call("kvel_landscape_internal", c(1, 2), c(1, 2), 3L), list())
  expect_identical(kvel_call("kvel_landscape_grid_internal", 0, 2, c(2L, 1L), c(1, 3)),
                   cbind(c(0, 0), c(1, 0)))
})

draw_to_png <- function(code) {
  file <- tempfile(fileext = ".png")
  if (capabilities("png")) {
    grDevices::png(file, width = 480, height = 360)
  } else {
    grDevices::pdf(NULL)
  }
  device <- grDevices::dev.cur()
  on.exit({
    grDevices::dev.off(device)
    unlink(file)
  })
  force(code)
}

test_that("plot() and autoplot() draw landscapes of every shape", {
  shapes <- list(
    circle = persistence_landscape(persistent_homology(noisy_circle()), 0, k = 1:3),
    one_level = persistence_landscape(diagrams$crossing, k = 2),
    zero = persistence_landscape(diagrams$none),
    many_levels = persistence_landscape(diagrams$mixed, k = 1:12)
  )
  for (name in names(shapes)) {
    l <- shapes[[name]]
    draw_to_png({
      expect_invisible(plot(l))
      expect_identical(plot(l, col = "black", legend = FALSE, main = name,
                            xlab = "t", ylab = "value", xlim = c(-1, 10)), l)
    })
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      p <- ggplot2::autoplot(l)
      expect_s3_class(p, "ggplot")
      draw_to_png(print(p))
    }
  }
  expect_error(plot(shapes$circle, legend = "yes"), "`legend` must be TRUE or FALSE",
               fixed = TRUE, class = "kvel_error")
})
