# The feature vectors of barcodes: tropical_coordinates(), template_functions(),
# complex_polynomial(), algebraic_functions(), persistence_blocks() and
# barcode_statistics(), against TDAvec, against literal implementations kept
# here, and across thread counts, inputs and directions.

# Barcodes with several intervals in dimensions 0 and 1: Rips barcodes of
# noisy circles (every birth 0 in dimension 0, a class that never dies) and
# cubical barcodes of random images (births spread, every class of
# dimension 1 dying).
feature_fixtures <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    set.seed(41)
    rips <- lapply(1:4, function(i) {
      a <- runif(60, 0, 2 * pi)
      persistent_homology(cbind(cos(a), sin(a)) + rnorm(120, sd = 0.2), threshold = 2)
    })
    cubical <- lapply(c(14, 18, 22), function(s) persistent_homology(matrix(runif(s * s), s), method = "cubical"))
    made <<- list(rips = rips, cubical = cubical)
    made
  }
})

# A barcode as TDAvec takes it: dimension, birth, death, with the deaths that
# never happen cut where kvel cuts them by default.
tdavec_diagram <- function(bars) {
  m <- unname(as.matrix(bars))
  cut <- if (is.finite(attr(bars, "threshold"))) attr(bars, "threshold") else max(m[, 2:3][is.finite(m[, 2:3])])
  m[is.infinite(m[, 3]), 3] <- pmax(m[is.infinite(m[, 3]), 2], cut)
  m
}

# Equal to 1e-12 of the largest magnitude (1 at least) of the reference.
expect_close <- function(object, expected) {
  object <- as.vector(object)
  expected <- as.vector(expected)
  expect_length(object, length(expected))
  expect_lte(max(abs(object - expected), 0) / max(1, abs(expected)), 1e-12)
}

# --- literal implementations ------------------------------------------------

literal_tropical <- function(b, d, r) {
  l <- d - b
  top <- sort(c(l, 0, 0, 0, 0), decreasing = TRUE)
  m <- pmin(r * l, b) + l
  c(cumsum(top[1:4]), sum(l), sum(pmin(r * l, b)), if (length(l)) sum(max(m) - m) else 0)
}

literal_template <- function(b, d, delta, resolution, epsilon, only) {
  p <- d - b
  centres <- expand.grid(j = seq_len(resolution), i = if (only) 0 else 0:resolution)
  mapply(function(i, j) {
    distance <- abs(p - (delta * j + epsilon))
    if (!only) distance <- pmax(distance, abs(b - delta * i))
    sum(pmax(0, 1 - distance / delta))
  }, centres$i, centres$j)
}

literal_polynomial <- function(b, d, m, type) {
  alpha <- sqrt(b^2 + d^2)
  z <- switch(type,
    R = complex(real = b, imaginary = d),
    S = ifelse(alpha == 0, 0, (d - b) / (alpha * sqrt(2))) * complex(real = b, imaginary = d),
    T = (d - b) / 2 * complex(real = cos(alpha) - sin(alpha), imaginary = cos(alpha) + sin(alpha)))
  poly <- 1 + 0i
  for (root in z) poly <- c(poly, 0) - c(0, root * poly)
  a <- c(poly[-1], rep(0, m))[seq_len(m)]
  c(Re(a), Im(a))
}

literal_blocks <- function(b, d, xs, ys, tau, only) {
  p <- d - b
  cells <- expand.grid(i = if (only) 1 else seq_len(length(xs) - 1), j = seq_len(length(ys) - 1))
  mapply(function(i, j) {
    y0 <- pmax(ys[j], p - tau * p)
    y1 <- pmin(ys[j + 1], p + tau * p)
    if (only) return(sum(ifelse(y1 > y0, (y1^2 - y0^2) / 2, 0)) / (ys[j + 1] - ys[j]))
    x0 <- pmax(xs[i], b - tau * p)
    x1 <- pmin(xs[i + 1], b + tau * p)
    inside <- y1 > y0 & x1 > x0
    sum(ifelse(inside, (y1 - y0) * (x1^2 - x0^2) / 2 + (x1 - x0) * (y1^2 - y0^2) / 2, 0)) /
      ((xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]))
  }, cells$i, cells$j)
}

literal_statistics <- function(b, d, superlevel = FALSE) {
  summaries <- function(v) {
    q <- stats::quantile(v, c(0.1, 0.25, 0.5, 0.75, 0.9), type = 5, names = FALSE)
    c(mean(v), if (length(v) > 1) stats::sd(v) else 0, q[3], q[4] - q[2], diff(range(v)), q[c(1, 2, 4, 5)])
  }
  l <- if (superlevel) b - d else d - b
  p <- l[l > 0] / sum(l)
  c(summaries(b), summaries(d), summaries((b + d) / 2), summaries(l), length(b),
    if (sum(l) > 0) -sum(p * log2(p)) else 0)
}

bars_of <- function(bars, dimension) {
  m <- tdavec_diagram(bars)
  m[m[, 1] == dimension, 2:3, drop = FALSE]
}

# --- against TDAvec ---------------------------------------------------------

test_that("every vectorisation agrees with TDAvec on Rips and cubical barcodes", {
  skip_if_not_installed("TDAvec")
  fixtures <- feature_fixtures()
  for (bars in c(fixtures$rips, fixtures$cubical)) {
    D <- tdavec_diagram(bars)
    for (dimension in 0:1) {
      n <- sum(D[, 1] == dimension)
      if (n >= 4) {
        for (r in 1:3) {
          expect_close(tropical_coordinates(bars, dimension, r = r),
                       TDAvec::computeTropicalCoordinates(D, dimension, r = r))
        }
      }
      expect_close(algebraic_functions(bars, dimension), TDAvec::computeAlgebraicFunctions(D, dimension))
      for (type in c("R", "S", "T")) {
        for (m in unique(c(1, min(n, 4)))) {
          expect_close(complex_polynomial(bars, dimension, coefficients = m, type = type),
                       TDAvec::computeComplexPolynomial(D, dimension, m = m, polyType = type))
        }
      }
      expect_close(barcode_statistics(bars, dimension), TDAvec::computeStats(D, dimension))
      for (setting in list(c(0.1, 9, 0.01), c(0.05, 20, 0), c(0.3, 4, 0.02))) {
        expect_close(template_functions(bars, dimension, delta = setting[1], resolution = setting[2],
                                        epsilon = setting[3]),
                     TDAvec::computeTemplateFunction(D, dimension, delta = setting[1], d = setting[2],
                                                     epsilon = setting[3]))
      }
      P <- D
      P[, 3] <- P[, 3] - P[, 2]
      ys <- seq(0, max(P[P[, 1] == dimension, 3]) * 1.1, length.out = 7)
      xs <- seq(min(D[, 2]) - 0.05, max(D[, 2]) + 0.05, length.out = 6)
      for (tau in c(0.3, 1)) {
        theirs <- TDAvec::computePersistenceBlock(P, dimension, xSeq = xs, ySeq = ys, tau = tau)
        ours <- persistence_blocks(bars, dimension, birth_grid = xs, persistence_grid = ys, tau = tau)
        expect_close(ours, theirs)
      }
    }
  }
})

test_that("the functions of the persistence alone are chosen as TDAvec chooses them", {
  skip_if_not_installed("TDAvec")
  bars <- feature_fixtures()$rips[[1]]
  D <- tdavec_diagram(bars)
  P <- D
  P[, 3] <- P[, 3] - P[, 2]
  ys <- c(0, 0.1, 0.2, 0.4, 0.8)
  # Dimension 0 of a Rips barcode: every birth 0.
  ours <- template_functions(bars, 0, delta = 0.1, resolution = 9, epsilon = 0.01)
  expect_identical(colnames(ours), paste0("p", 1:9))
  expect_close(ours, TDAvec::computeTemplateFunction(D, 0, delta = 0.1, d = 9, epsilon = 0.01))
  ours <- persistence_blocks(bars, 0, persistence_grid = ys, tau = 0.5)
  expect_identical(colnames(ours), paste0("p", 1:4))
  expect_close(ours, TDAvec::computePersistenceBlock(P, 0, xSeq = NA, ySeq = ys, tau = 0.5))
  # The plane when asked for: the centres of birth 0 are the same.
  plane <- template_functions(bars, 0, delta = 0.1, resolution = 9, epsilon = 0.01, persistence_only = FALSE)
  expect_length(plane, 90)
  expect_close(plane[, paste0("b0p", 1:9)], TDAvec::computeTemplateFunction(D, 0, delta = 0.1, d = 9, epsilon = 0.01))
})

# --- against the literal implementations ------------------------------------

test_that("the vectorisations are their definitions, on barcodes of ties, zero lengths and few intervals", {
  set.seed(43)
  cases <- list(
    matrix(c(0, 1, 2, 0.5, 1.5, 2), ncol = 2),
    cbind(c(0.125, 0.25, 0.25, 0.5, 0.5), c(0.5, 0.25, 0.75, 1, 1.25)),
    cbind(0.3, 0.7),
    local({ b <- runif(30); cbind(b, b + rexp(30, 4)) })
  )
  xs <- c(-0.1, 0.2, 0.45, 0.7, 1.1)
  ys <- c(0, 0.125, 0.3, 0.5, 0.9)
  for (m in cases) {
    b <- m[, 1]
    d <- m[, 2]
    for (r in c(1, 2)) expect_close(tropical_coordinates(m, r = r), literal_tropical(b, d, r))
    for (only in c(FALSE, TRUE)) {
      expect_close(template_functions(m, delta = 0.125, resolution = 6, epsilon = 0.01, persistence_only = only),
                   literal_template(b, d, 0.125, 6, 0.01, only))
      for (tau in c(0.3, 1)) {
        expect_close(persistence_blocks(m, birth_grid = xs, persistence_grid = ys, tau = tau,
                                        persistence_only = only),
                     literal_blocks(b, d, xs, ys, tau, only))
      }
    }
    for (type in c("R", "S", "T")) {
      expect_close(complex_polynomial(m, coefficients = 7, type = type), literal_polynomial(b, d, 7, type))
    }
    expect_close(barcode_statistics(m), literal_statistics(b, d))
  }
})

# --- shapes, names, lists and threads ---------------------------------------

test_that("a list gives one named row per barcode, the same as each barcode alone, on any thread count", {
  fixtures <- feature_fixtures()
  bars <- structure(c(fixtures$rips, fixtures$rips), class = c("kvel_barcode_list", "list"))
  names(bars) <- paste0("b", seq_along(bars))
  calls <- list(
    function(x, threads) tropical_coordinates(x, 1, r = 2, threads = threads),
    function(x, threads) template_functions(x, 1, delta = 0.1, resolution = 8, epsilon = 0.01, threads = threads),
    function(x, threads) complex_polynomial(x, 1, coefficients = 3, type = "T", threads = threads),
    function(x, threads) algebraic_functions(x, 0, threads = threads),
    function(x, threads) persistence_blocks(x, 1, seq(0, 1, 0.2), seq(0, 0.5, 0.1), threads = threads),
    function(x, threads) barcode_statistics(x, 0, threads = threads)
  )
  for (f in calls) {
    one <- f(bars, 1)
    expect_identical(rownames(one), names(bars))
    expect_identical(f(bars, 4), one)
    expect_identical(f(unclass(bars), 3), one)
    expect_identical(unname(f(bars[[3]], 1)), unname(one[3, , drop = FALSE]))
    expect_null(rownames(f(bars[[3]], 1)))
  }
  expect_identical(colnames(tropical_coordinates(bars[[1]])), paste0("F", 1:7))
  expect_identical(colnames(algebraic_functions(bars[[1]])), paste0("f", 1:4))
  expect_identical(colnames(complex_polynomial(bars[[1]], coefficients = 2)), c("re1", "re2", "im1", "im2"))
  expect_identical(colnames(persistence_blocks(bars[[1]], 1, c(0, 1, 2), c(0, 1, 2, 3)))[1:3],
                   c("b1p1", "b2p1", "b1p2"))
  expect_identical(colnames(template_functions(bars[[1]], 1, delta = 1, resolution = 2, epsilon = 0)),
                   c("b0p1", "b0p2", "b1p1", "b1p2", "b2p1", "b2p2"))
  skip_if_not_installed("TDAvec")
  expect_identical(colnames(barcode_statistics(bars[[1]])),
                   names(TDAvec::computeStats(tdavec_diagram(bars[[1]]), 1)))
})

test_that("lists long enough for a thread team give the rows of one thread", {
  # 20 barcodes of about 2,500 intervals: work for several threads.
  set.seed(51)
  bars <- lapply(1:20, function(i) persistent_homology(matrix(runif(3600), 60), method = "cubical"))
  grids <- list(seq(0, 1, 0.1), seq(0, 0.6, 0.1))
  for (dimension in 0:1) {
    for (f in list(function(threads) tropical_coordinates(bars, dimension, threads = threads),
                   function(threads) barcode_statistics(bars, dimension, threads = threads),
                   function(threads) persistence_blocks(bars, dimension, grids[[1]], grids[[2]], threads = threads),
                   function(threads) complex_polynomial(bars, dimension, coefficients = 4, type = "T",
                                                        threads = threads))) {
      one <- f(1)
      for (threads in c(2, 4, 7)) expect_identical(f(threads), one)
    }
  }
  # The count in force, kvel_threads(), when `threads` is not given.
  previous <- getOption("kvel.threads")
  kvel_threads(5)
  on.exit(if (is.null(previous)) kvel_threads(0) else kvel_threads(previous), add = TRUE)
  expect_identical(algebraic_functions(bars, 1), algebraic_functions(bars, 1, threads = 1))
})

test_that("other diagrams are read as barcodes are, in a list of any layouts", {
  # Without a threshold, which the other layouts do not keep, the default cut
  # is the largest finite value in all of them.
  set.seed(49)
  bars <- persistent_homology(matrix(rnorm(80), ncol = 2))
  layouts <- list(bars, as.matrix(bars), as_phom(bars), as.data.frame(bars))
  for (f in list(function(x) tropical_coordinates(x, 0), function(x) barcode_statistics(x, 1),
                 function(x) template_functions(x, 1, delta = 0.1, resolution = 5, epsilon = 0.01))) {
    want <- f(bars)
    for (x in layouts) expect_identical(f(x), want)
    expect_identical(unname(f(layouts)), unname(rbind(want, want, want, want)))
  }
  # A two-column matrix is taken whole, whatever `dimension` says.
  m <- bars_of(bars, 1)
  expect_identical(algebraic_functions(m, dimension = 7), algebraic_functions(bars, 1))
})

test_that("empty barcodes and lists give rows of zeros and matrices of no rows", {
  empty <- matrix(double(0), 0, 2)
  expect_identical(unname(tropical_coordinates(empty)), matrix(0, 1, 7))
  expect_identical(unname(barcode_statistics(empty)), matrix(0, 1, 38))
  expect_identical(unname(complex_polynomial(empty, coefficients = 3)), matrix(0, 1, 6))
  expect_identical(dim(algebraic_functions(list())), c(0L, 4L))
  bars <- feature_fixtures()$cubical[[1]]
  # A dimension without intervals.
  expect_true(all(template_functions(bars, 5, delta = 0.1, resolution = 3, epsilon = 0) == 0))
  expect_true(all(persistence_blocks(list(bars, bars), 2, c(0, 1), c(0, 1)) == 0))
})

test_that("one interval", {
  one <- cbind(0.2, 0.9)
  expect_close(tropical_coordinates(one, r = 1), c(0.7, 0.7, 0.7, 0.7, 0.7, 0.2, 0))
  expect_close(algebraic_functions(one), c(0.2 * 0.7, 0, 0.04 * 0.7^4, 0))
  expect_close(complex_polynomial(one, coefficients = 2), c(-0.2, 0, -0.9, 0))
  stats <- barcode_statistics(one)
  expect_equal(unname(stats[, c("mean_lifespans", "stddev_lifespans", "total_bars", "entropy")]), c(0.7, 0, 1, 0))
})

# --- infinite deaths and superlevel barcodes --------------------------------

test_that("classes that never die are cut at the threshold, the largest finite value or infinite_death", {
  bars <- feature_fixtures()$rips[[1]]  # threshold 2
  finite <- bars_of(bars, 0)
  expect_identical(barcode_statistics(bars, 0), barcode_statistics(finite))
  set.seed(45)
  a <- runif(30, 0, 2 * pi)
  open <- persistent_homology(cbind(cos(a), sin(a)))  # threshold Inf
  m <- unname(as.matrix(open))
  largest <- max(m[, 2:3][is.finite(m[, 2:3])])
  rows <- m[m[, 1] == 0, 2:3]
  cut <- rows
  cut[is.infinite(cut[, 2]), 2] <- largest
  expect_identical(tropical_coordinates(open, 0), tropical_coordinates(cut))
  cut[is.infinite(rows[, 2]), 2] <- 5
  expect_identical(algebraic_functions(open, 0, infinite_death = 5), algebraic_functions(cut))
  # A matrix's deaths that never happen, a class born after the cut.
  expect_identical(barcode_statistics(cbind(c(0, 3), c(1, Inf)), infinite_death = 2),
                   barcode_statistics(cbind(c(0, 3), c(1, 3))))
  # The same cut as the landscapes (the default of finite_bars()), list or not.
  for (x in list(open, bars)) {
    cut_bars <- kvel:::finite_bars(x, 0, NULL)
    expect_identical(unname(barcode_statistics(list(x, x), 0)[1, ]),
                     unname(barcode_statistics(cbind(cut_bars$birth, cut_bars$death))[1, ]))
  }
})

test_that("superlevel barcodes: the plane and the statistics on the value axis, the rest negated", {
  set.seed(47)
  up <- persistent_homology(matrix(runif(196), 14), method = "cubical", superlevel = TRUE)
  m <- unname(as.matrix(up))
  cut <- min(m[, 2:3][is.finite(m[, 2:3])])
  m[m[, 3] == -Inf, 3] <- cut
  for (dimension in 0:1) {
    b <- m[m[, 1] == dimension, 2]
    d <- m[m[, 1] == dimension, 3]
    expect_true(all(b >= d))
    negated <- cbind(-b, -d)
    plane <- cbind(b, b + (b - d))
    expect_close(tropical_coordinates(up, dimension), literal_tropical(-b, -d, 1))
    expect_identical(algebraic_functions(up, dimension), algebraic_functions(negated))
    expect_identical(complex_polynomial(up, dimension, coefficients = 3, type = "S"),
                     complex_polynomial(negated, coefficients = 3, type = "S"))
    expect_identical(template_functions(up, dimension, delta = 0.1, resolution = 9, epsilon = 0.01,
                                        persistence_only = FALSE),
                     template_functions(plane, delta = 0.1, resolution = 9, epsilon = 0.01))
    expect_identical(persistence_blocks(up, dimension, seq(0, 1, 0.25), seq(0, 1, 0.25)),
                     persistence_blocks(plane, birth_grid = seq(0, 1, 0.25), persistence_grid = seq(0, 1, 0.25)))
    expect_close(barcode_statistics(up, dimension), literal_statistics(b, d, superlevel = TRUE))
  }
  # infinite_death on the barcode's own axis, below the births.
  b <- m[m[, 1] == 0, 2]
  d <- unname(as.matrix(up))[m[, 1] == 0, 3]
  d[d == -Inf] <- 0.1
  expect_close(barcode_statistics(up, 0, infinite_death = 0.1), literal_statistics(b, d, superlevel = TRUE))
  # A list of superlevel barcodes, and its diagram in TDA's layout.
  tda <- as_tda_diagram(up)
  expect_identical(unname(barcode_statistics(list(up, up), 1)[2, ]), unname(barcode_statistics(up, 1)[1, ]))
  expect_identical(barcode_statistics(tda, 1), barcode_statistics(up, 1))
})

# --- errors -----------------------------------------------------------------

test_that("bad arguments are argument errors and bad diagrams input errors, naming the element", {
  bars <- feature_fixtures()$rips[[1]]
  argument <- list(
    quote(tropical_coordinates(bars, r = 0)),
    quote(tropical_coordinates(bars, r = 1.5)),
    quote(tropical_coordinates(bars, dimension = -1)),
    quote(template_functions(bars, delta = 0.1, resolution = 5)),
    quote(template_functions(bars, delta = -1, resolution = 5, epsilon = 0)),
    quote(template_functions(bars, delta = 0.1, resolution = 0, epsilon = 0)),
    quote(template_functions(bars, delta = 0.1, resolution = 5, epsilon = Inf)),
    quote(template_functions(bars, delta = 0.1, resolution = 5, epsilon = 0, persistence_only = NA)),
    quote(complex_polynomial(bars, coefficients = 0)),
    quote(complex_polynomial(bars, type = "U")),
    quote(persistence_blocks(bars, birth_grid = c(0, 1))),
    quote(persistence_blocks(bars, birth_grid = c(1, 0), persistence_grid = c(0, 1))),
    quote(persistence_blocks(bars, persistence_grid = 1)),
    quote(persistence_blocks(bars, persistence_grid = c(0, 1))),
    quote(persistence_blocks(bars, birth_grid = c(0, 1), persistence_grid = c(0, 1), tau = 0)),
    quote(persistence_blocks(bars, birth_grid = c(0, 1), persistence_grid = c(0, 1), tau = 1.5)),
    quote(barcode_statistics(bars, infinite_death = NA)),
    quote(barcode_statistics(bars, threads = 0))
  )
  for (call in argument) expect_error(eval(call), class = "kvel_argument_error", info = deparse(call))
  input <- list(
    quote(algebraic_functions(cbind(c(1, 2), c(0, 3)))),
    quote(algebraic_functions(cbind(c(1, NA), c(2, 3)))),
    quote(algebraic_functions("a")),
    quote(barcode_statistics(cbind(Inf, Inf)))
  )
  for (call in input) expect_error(eval(call), class = "kvel_input_error", info = deparse(call))
  # In a list, the element is named; a broken kvel_barcode is caught too.
  broken <- bars
  broken$death[1] <- -1
  expect_error(tropical_coordinates(list(a = bars, b = broken), 0), "element 2 \\(`b`\\)",
               class = "kvel_input_error")
  expect_error(tropical_coordinates(list(bars, cbind(2, 1))), "element 2", class = "kvel_input_error")
  up <- persistent_homology(matrix(runif(16), 4), method = "cubical", superlevel = TRUE)
  expect_error(barcode_statistics(list(bars, up)), "opposite", class = "kvel_input_error")
})
