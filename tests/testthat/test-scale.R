# Barcodes and distances at every scale of the doubles: a small cloud scaled
# by 2^k or 10^k (k from -300 to 300) gives its barcode at scale 1 scaled
# alike, whatever the method and the distance function; distances at
# extreme scales are stats::dist's on the data scaled back; distances past
# the largest double are refused, never read as "no edge".

# Nine points in the plane around a hole, with exact zeros (for the binary
# distance) and no two distances tied.
scale_cloud <- local({
  set.seed(11)
  angle <- seq(0, 2 * pi, length.out = 10)[-10] + runif(9, 0, 0.3)
  x <- cbind(cos(angle), sin(angle)) * (1 + runif(9, 0, 0.2))
  x[c(2, 5), 1] <- 0
  x[7, 2] <- 0
  x
})

scale_exponents <- c(-300, -299, seq(-280, 280, by = 20), 299, 300)

# Every factor of the sweep: 2^k, scaling exactly, and 10^k.
scale_factors <- c(
  stats::setNames(2^scale_exponents, paste0("2^", scale_exponents)),
  stats::setNames(10^scale_exponents, paste0("10^", scale_exponents))
)

# `got` against the rows of `unit` with births and deaths multiplied by
# `factor`: identical when `exact`, else to a relative 1e-12.
expect_scaled_bars <- function(got, unit, factor, exact, what) {
  a <- bars_of(got)
  b <- bars_of(unit)
  expect_identical(a$dimension, b$dimension, label = what)
  if (!identical(a$dimension, b$dimension)) return(invisible())
  for (column in c("birth", "death")) {
    want <- b[[column]] * factor
    have <- a[[column]]
    if (exact) {
      expect_identical(have, want, label = paste(what, column))
    } else {
      expect_identical(is.finite(have), is.finite(want), label = paste(what, column, "finite"))
      finite <- is.finite(want) & want != 0
      relative <- abs(have[finite] - want[finite]) / abs(want[finite])
      expect_true(all(have[!finite & is.finite(want)] == 0), label = paste(what, column, "zeros"))
      expect_lte(max(c(0, relative)), 1e-12, label = paste(what, column, "relative error"))
    }
  }
}

# The methods that measure distances, each as function(x, factor) of the
# cloud x scaled by factor; `invariant` when the filtration values do not
# scale (Canberra and binary distances are ratios), `exact` when powers of
# two scale them bit for bit (pow() in the Minkowski distance does not).
scale_cases <- local({
  distances <- list(
    euclidean = list(distance = "euclidean", p = 2, invariant = FALSE, exact = TRUE),
    maximum = list(distance = "maximum", p = 2, invariant = FALSE, exact = TRUE),
    manhattan = list(distance = "manhattan", p = 2, invariant = FALSE, exact = TRUE),
    canberra = list(distance = "canberra", p = 2, invariant = TRUE, exact = TRUE),
    binary = list(distance = "binary", p = 2, invariant = TRUE, exact = TRUE),
    minkowski = list(distance = "minkowski", p = 3, invariant = FALSE, exact = FALSE)
  )
  methods <- list(
    rips = function(x, d, f) persistent_homology(x, method = "rips", distance = d$distance, p = d$p),
    sparse = function(x, d, f) {
      persistent_homology(x, method = "rips", distance = d$distance, p = d$p, approximation = 0.3)
    },
    witness = function(x, d, f) {
      set.seed(3)
      persistent_homology(x, method = "witness", distance = d$distance, p = d$p, landmarks = 5)
    },
    dtm = function(x, d, f) {
      persistent_homology(x, method = "dtm", distance = d$distance, p = d$p, k = 3, power = 2)
    },
    dtm_power_1 = function(x, d, f) {
      persistent_homology(x, method = "dtm", distance = d$distance, p = d$p, k = 2)
    },
    vertex_values = function(x, d, f) {
      values <- if (d$invariant) seq(0, 0.4, length.out = nrow(x)) else seq(0, 0.4, length.out = nrow(x)) * f
      persistent_homology(x, method = "rips", distance = d$distance, p = d$p, vertex_values = values)
    }
  )
  cases <- list()
  for (m in names(methods)) {
    for (d in names(distances)) {
      cases[[paste(m, d)]] <- c(distances[[d]], list(run = methods[[m]]))
    }
  }
  cases
})

test_that("every method and distance gives the barcode of scale 1 scaled, from 2^-300 to 10^300", {
  for (name in names(scale_cases)) {
    case <- scale_cases[[name]]
    unit <- case$run(scale_cloud, case, 1)
    for (s in names(scale_factors)) {
      f <- scale_factors[[s]]
      got <- case$run(scale_cloud * f, case, f)
      exact <- case$exact && startsWith(s, "2^")
      expect_scaled_bars(got, unit, if (case$invariant) 1 else f, exact, paste(name, "at", s))
    }
  }
})

test_that("distances, graphs and arrays scaled give their barcode scaled", {
  distances <- stats::dist(scale_cloud)
  matrix_of <- as.matrix(distances)
  edges <- cbind(c(1, 2, 3, 4, 1, 2), c(2, 3, 4, 1, 3, 5))
  weights <- c(1, 1.25, 1.5, 1.75, 2.5, 0.5)
  set.seed(5)
  cells <- array(stats::runif(60), c(5, 4, 3))
  inputs <- list(
    dist = function(f) persistent_homology(distances * f, method = "rips"),
    matrix = function(f) persistent_homology(matrix_of * f, is_distance = TRUE, method = "rips"),
    sparse = function(f) persistent_homology(distances * f, method = "rips", approximation = 0.3),
    witness = function(f) {
      set.seed(3)
      persistent_homology(distances * f, method = "witness", landmarks = 5)
    },
    dtm = function(f) persistent_homology(distances * f, method = "dtm", k = 3, power = 2),
    graph = function(f) persistent_homology(edges, method = "graph", weights = weights * f),
    cubical = function(f) persistent_homology(cells * f, method = "cubical")
  )
  for (name in names(inputs)) {
    unit <- inputs[[name]](1)
    for (s in names(scale_factors)) {
      f <- scale_factors[[s]]
      expect_scaled_bars(inputs[[name]](f), unit, f, startsWith(s, "2^"), paste(name, "at", s))
    }
  }
})

# The distance of points i and j of x, as the death of the finite bar of
# the two points alone (0 when they merge at once).
measured_distance <- function(x, i, j, distance, p) {
  bars <- persistent_homology(x[c(i, j), , drop = FALSE], max_dimension = 0, method = "rips",
                              distance = distance, p = p)
  finite <- bars$death[is.finite(bars$death)]
  if (length(finite)) finite else 0
}

test_that("distances at extreme scales are stats::dist's of the data scaled back", {
  set.seed(8)
  base <- matrix(stats::rnorm(15), 5)
  base[2, 3] <- 0
  base[4, 1] <- base[1, 1]
  functions <- list(euclidean = 2, maximum = 2, manhattan = 2, canberra = 2, binary = 2,
                    minkowski = 3, minkowski = 0.5, minkowski = 40)
  scales <- c(2^1000, 1e300, 3e303, 2^-1000, 1e-300, 1e-310, 2^-1070)
  for (k in seq_along(functions)) {
    distance <- names(functions)[k]
    p <- functions[[k]]
    for (s in scales) {
      x <- base * s
      # The same scale back (a power of two or not), so R works at scale 1.
      expected <- as.matrix(stats::dist(x / s, method = distance, p = p)) * s
      if (distance %in% c("canberra", "binary")) {
        expected <- as.matrix(stats::dist(x / s, method = distance, p = p))
        # R's Canberra denominator is |x| + |y|, the library's |x + y|: the
        # same on coordinates of one sign.
        if (distance == "canberra") next
      }
      for (i in 1:4) {
        for (j in (i + 1):5) {
          got <- measured_distance(x, i, j, distance, p)
          want <- expected[i, j]
          what <- sprintf("%s p=%g at %g, points %d and %d", distance, p, s, i, j)
          # Subnormal coordinates (below 2.2e-308) hold fewer digits.
          tolerance <- if (s < 1e-290) 1e-9 else 1e-12
          expect_lte(abs(got - want), tolerance * want, label = what)
        }
      }
    }
  }
  positive <- abs(base) + 0.5
  for (s in scales) {
    x <- positive * s
    expected <- as.matrix(stats::dist(x / s, method = "canberra"))
    for (i in 1:4) {
      got <- measured_distance(x, i, i + 1, "canberra", 2)
      expect_lte(abs(got - expected[i, i + 1]), 1e-12 * expected[i, i + 1],
                 label = sprintf("canberra at %g, points %d and %d", s, i, i + 1))
    }
  }
})

test_that("distances near the largest double are kept, and the overflowing and underflowing ones measured", {
  cases <- list(
    list(x = rbind(c(0, 0), c(1e200, 0)), distance = "euclidean", want = 1e200),
    list(x = rbind(c(0, 0), c(3e200, 4e200)), distance = "euclidean", want = 5e200),
    list(x = rbind(c(0, 0), c(1e-170, 0)), distance = "euclidean", want = 1e-170),
    list(x = rbind(c(0, 0), c(3e-170, 4e-170)), distance = "euclidean", want = 5e-170),
    list(x = rbind(c(0, 0), c(5e-324, 0)), distance = "euclidean", want = 5e-324),
    list(x = rbind(c(1e308, 0), c(-7e307, 0)), distance = "euclidean", want = 1.7e308),
    list(x = rbind(c(1e308, 0), c(-7e307, 0)), distance = "maximum", want = 1.7e308),
    list(x = rbind(c(1e308, 1), c(-7e307, 0)), distance = "manhattan", want = 1.7e308),
    list(x = rbind(c(0, 0), c(3e-170, 4e-170)), distance = "minkowski", p = 2, want = 5e-170),
    list(x = rbind(c(0, 0), c(1e10, 1e10)), distance = "minkowski", p = 100,
         want = 1e10 * 2^(1 / 100)),
    list(x = rbind(c(1e308, 1e308), c(0.5e308, 0.9e308)), distance = "canberra",
         want = 0.5 / 1.5 + 0.1 / 1.9)
  )
  for (case in cases) {
    p <- if (is.null(case$p)) 2 else case$p
    bars <- persistent_homology(case$x, max_dimension = 0, distance = case$distance, p = p)
    what <- paste(case$distance, format(case$want))
    expect_equal(sum(is.infinite(bars$death)), 1, label = paste(what, "classes that never die"))
    death <- bars$death[is.finite(bars$death)]
    expect_length(death, 1)
    expect_lte(abs(death - case$want), 1e-15 * case$want, label = what)
  }
})

test_that("distances past the largest double are refused, naming the scale", {
  far <- rbind(c(1e308, 0), c(-1e308, 0))
  wide <- rbind(c(0, 0), c(1.5e308, 1.5e308))
  cases <- list(
    list(x = far, args = list(distance = "euclidean")),
    list(x = wide, args = list(distance = "euclidean")),
    list(x = far, args = list(distance = "maximum")),
    list(x = wide, args = list(distance = "manhattan")),
    list(x = wide, args = list(distance = "minkowski", p = 3)),
    list(x = far, args = list(distance = "minkowski", p = 0.5)),
    list(x = rbind(far, c(0, 1)), args = list(method = "rips", approximation = 0.3)),
    list(x = rbind(far, c(0, 1), c(1, 1)), args = list(method = "witness", landmarks = 2)),
    list(x = rbind(far, c(0, 1)), args = list(method = "dtm", k = 2)),
    list(x = rbind(wide, c(0, 1)), args = list(method = "dtm", k = 2, power = 2)),
    list(x = stats::as.dist(matrix(c(0, 1.7e308, 1.7e308, 0), 2)),
         args = list(method = "dtm", k = 2, power = Inf))
  )
  for (case in cases) {
    what <- paste(deparse(case$args), collapse = "")
    err <- tryCatch(do.call(persistent_homology, c(list(case$x), case$args)), error = identity)
    expect_s3_class(err, "kvel_input_error")
    expect_match(conditionMessage(err), "past the largest double", label = what)
  }
  err <- tryCatch(persistent_homology(far), error = identity)
  expect_match(conditionMessage(err), "about 2\\.000e\\+308")
})

test_that("sparse Rips refuses distances whose edge values would pass the largest double", {
  # Distances of 0.9e308 are doubles, but sparse edge values reach twice a
  # distance: refused, where they were once dropped as edges that never enter.
  near <- rbind(c(0, 0), c(0.9e308, 0), c(0, 0.9e308), c(0.45e308, 0.45e308))
  err <- tryCatch(persistent_homology(near, method = "rips", approximation = 0.5), error = identity)
  expect_s3_class(err, "kvel_input_error")
  expect_match(conditionMessage(err), "sparse Rips filtration takes distances up to")
  # A quarter of it is taken, and agrees with the exact filtration scaled.
  bars <- persistent_homology(near / 8, method = "rips", approximation = 0.5)
  unit <- persistent_homology(near / 0.9e308, method = "rips", approximation = 0.5)
  expect_equal(bars$death / (0.9e308 / 8), unit$death, tolerance = 1e-12)
})
