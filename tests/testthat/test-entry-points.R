# The six .Call entry points and the two internal ones: argument decoding,
# errors, the result matrix, and agreement with the native pipelines.

entry_names <- names(trailing_args)

test_that("every entry point returns a bare double matrix with an integer dim", {
  for (name in entry_names) {
    b <- call_entry(name, input_for(name, unit_square), 1L, 2)
    expect_type(b, "double")
    expect_identical(attributes(b), list(dim = c(nrow(b), 3L)), label = name)
  }
})

test_that("the Rips and default functions give the square's exact barcode", {
  for (name in c("vr_euclidean_kvel", "vr_metric_kvel",
                 "default_euclidean_kvel", "default_metric_kvel")) {
    x <- input_for(name, unit_square)
    expect_identical(call_entry(name, x, 1L, 2), unit_square_barcode(2), label = name)
    # The cut-off stands for every death that does not happen below it:
    # at 1.25 the diagonals are missing, so the loop never dies either.
    expect_identical(call_entry(name, x, 1L, 1.25),
                     rbind(c(1, 1, 1.25), c(0, 0, 1), c(0, 0, 1), c(0, 0, 1), c(0, 0, 1.25)),
                     label = name)
    b <- call_entry(name, x, 1L, Inf)
    expect_identical(b[, 3], c(sqrt(2), 1, 1, 1, Inf), label = name)
  }
})

test_that("the first argument is decoded as a double matrix, type before shape", {
  cases <- list(
    list(x = 1:4, error = "not a matrix"),
    list(x = c(0, 1, 2), error = "not a matrix"),
    list(x = c(TRUE, FALSE), error = "not a matrix"),
    list(x = letters[1:4], error = "not compatible with REALSXP"),
    list(x = matrix(letters[1:4], 2), error = "not compatible with REALSXP"),
    list(x = list(1, 2), error = "not compatible with REALSXP"),
    list(x = matrix(list(1, 2, 3, 4), 2), error = "not compatible with REALSXP"),
    list(x = data.frame(a = 1:2, b = 3:4), error = "not compatible with REALSXP"),
    list(x = NULL, error = "not compatible with REALSXP"),
    list(x = sum, error = "not compatible with REALSXP"),
    list(x = array(0, c(2, 2, 2)), error = "not a matrix")
  )
  for (name in entry_names) {
    for (case in cases) {
      expect_identical(entry_error(name, case$x), case$error,
                       label = paste(name, deparse(case$x)[1]))
    }
  }
})

test_that("integer, logical and raw matrices are the same values in double", {
  int_square <- matrix(as.integer(unit_square), 4)
  lgl_square <- matrix(as.logical(unit_square), 4)
  raw_square <- matrix(as.raw(unit_square), 4)
  for (name in entry_names) {
    if (is_metric_entry(name)) {
      d <- as.matrix(stats::dist(unit_square, "manhattan"))
      expected <- call_entry(name, d)
      expect_identical(call_entry(name, matrix(as.integer(d), 4)), expected, label = name)
      expect_identical(call_entry(name, matrix(as.raw(d), 4)), expected, label = name)
    } else {
      expected <- call_entry(name, unit_square)
      expect_identical(call_entry(name, int_square), expected, label = name)
      expect_identical(call_entry(name, lgl_square), expected, label = name)
      expect_identical(call_entry(name, raw_square), expected, label = name)
    }
  }
})

test_that("scalar arguments are single values of their type, with R's coercions", {
  x <- unit_square
  vr <- function(...) kvel_call("vr_euclidean_kvel", ...)
  vr_error <- function(...) call_error("vr_euclidean_kvel", ...)
  expected <- vr(x, 1L, 2, 1L, 2)

  # Accepted, with R's standard coercions (toward zero, TRUE is 1).
  expect_identical(vr(x, 1.9, 2, 1L, 2), expected)
  expect_identical(vr(x, TRUE, 2, 1L, 2), expected)
  expect_identical(vr(x, 1 + 0i, 2, 1L, 2), expected)
  expect_identical(vr(x, as.raw(1), 2, 1L, 2), expected)
  expect_identical(vr(x, 1L, 2L, 1L, 2), expected)
  expect_identical(vr(x, 1L, 2, 1.7, 2), expected)
  expect_identical(vr(x, 1L, 2, 1L, TRUE), expected)
  expect_identical(vr(x, 1L, 2, factor("a"), 2), expected)
  expect_identical(vr(x, -0.9, 2, 1L, 2), vr(x, 0L, 2, 1L, 2))

  cases <- list(
    list(args = list("1", 2, 1L, 2), error = "not compatible with INTSXP"),
    list(args = list(list(1L), 2, 1L, 2), error = "not compatible with INTSXP"),
    list(args = list(c(1, 2), 2, 1L, 2), error = "expecting a single value"),
    list(args = list(integer(0), 2, 1L, 2), error = "expecting a single value"),
    list(args = list(NULL, 2, 1L, 2), error = "expecting a single value"),
    # length before type
    list(args = list(c("1", "2"), 2, 1L, 2), error = "expecting a single value"),
    list(args = list(1L, "2", 1L, 2), error = "not compatible with REALSXP"),
    list(args = list(1L, numeric(0), 1L, 2), error = "expecting a single value"),
    list(args = list(1L, 2, "1", 2), error = "not compatible with INTSXP"),
    list(args = list(1L, 2, 1L, list(2)), error = "not compatible with REALSXP"),
    list(args = list(1L, 2, 1L, c(2, 3)), error = "expecting a single value"),
    # the first failing argument decides
    list(args = list("1", 2, 1L, "2"), error = "not compatible with INTSXP"),
    list(args = list(c(1, 2), 2, 1L, "2"), error = "expecting a single value"),
    list(args = list(1L, "2", "1", 2), error = "not compatible with REALSXP"),
    list(args = list(1L, 2, 1:2, "2"), error = "expecting a single value")
  )
  for (case in cases) {
    expect_identical(do.call(vr_error, c(list(x), case$args)), case$error,
                     label = deparse(case$args))
  }
  # the matrix is decoded first
  expect_identical(vr_error(1:4, "1", 2, 1L, 2), "not a matrix")
})

test_that("every entry point decodes its own arguments in order", {
  for (name in entry_names) {
    x <- input_for(name, unit_square)
    rest <- trailing_args[[name]]
    expect_identical(entry_error(name, x, "1", 2), "not compatible with INTSXP", label = name)
    expect_identical(entry_error(name, x, 1L, "2"), "not compatible with REALSXP", label = name)
    expect_identical(entry_error(name, x, 1:2, 2), "expecting a single value", label = name)
    for (k in seq_along(rest)) {
      bad <- rest
      bad[[k]] <- "a"
      expected <- if (is.integer(rest[[k]])) "not compatible with INTSXP" else "not compatible with REALSXP"
      expect_identical(entry_error(name, x, 1L, 2, bad), expected, label = paste(name, k))
      expect_identical(entry_error(name, x, "1", 2, bad), "not compatible with INTSXP",
                       label = paste(name, k))
      bad[[k]] <- c(1, 2)
      expect_identical(entry_error(name, x, 1L, 2, bad), "expecting a single value",
                       label = paste(name, k))
    }
  }
})

test_that("R's coercion warnings pass through, and errors leave later calls intact", {
  expect_warning(b <- kvel_call("vr_euclidean_kvel", unit_square, 3e10, 2, 1L, 2),
                 "NAs introduced by coercion to integer range")
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(kvel_call("vr_euclidean_kvel", unit_square, 3e10, 2, 1L, 2),
               "NAs introduced by coercion to integer range")
  options(old)
  expect_identical(kvel_call("vr_euclidean_kvel", unit_square, 1L, 2, 1L, 2),
                   unit_square_barcode(2))
})

test_that("R's unwinding out of a call reaches the caller as it began", {
  # The coercion warning runs R handlers inside the call; whatever leaves
  # them (a condition of the caller's class, a tryCatch exit, a restart)
  # must arrive unchanged, with the call's C++ objects gone.
  too_big <- function() kvel_call("vr_euclidean_kvel", unit_square, 3e10, 2, 1L, 2)
  custom <- function(w) stop(structure(class = c("custom_stop", "error", "condition"),
                                       list(message = "from the handler", call = NULL)))
  err <- tryCatch(withCallingHandlers(too_big(), warning = custom), error = identity)
  expect_s3_class(err, "custom_stop")
  expect_identical(conditionMessage(err), "from the handler")
  expect_identical(tryCatch(too_big(), warning = function(w) "left by tryCatch"), "left by tryCatch")
  expect_identical(withRestarts(withCallingHandlers(too_big(), warning = function(w) invokeRestart("out", 7)),
                                out = function(v) v), 7)
  exits <- 0
  f <- function() {
    on.exit(exits <<- exits + 1)
    withCallingHandlers(too_big(), warning = custom)
  }
  for (i in 1:20) expect_error(f(), class = "custom_stop")
  expect_identical(exits, 20)
  expect_identical(kvel_call("vr_euclidean_kvel", unit_square, 1L, 2, 1L, 2), unit_square_barcode(2))
})

test_that("an empty input gives a 0 x 3 matrix, for every method", {
  for (name in entry_names) {
    x <- if (is_metric_entry(name)) matrix(0, 0, 0) else matrix(0, 0, 2)
    b <- call_entry(name, x, 1L, 2)
    expect_identical(b, matrix(0, 0, 3), label = name)
    expect_identical(attributes(b), list(dim = c(0L, 3L)), label = name)
  }
  expect_identical(kvel_call("lw_euclidean_kvel", matrix(0, 0, 3), 2L, Inf, 0L, 0L, 1L, 2),
                   matrix(0, 0, 3))
})

test_that("max_dimension is widened with its sign", {
  x <- unit_square
  vr <- function(d) kvel_call("vr_euclidean_kvel", x, d, 2, 1L, 2)
  # -1 becomes 2^64 - 1, whose expansion bound wraps to 0: vertices only.
  expect_identical(vr(-1L), matrix(c(0, 0, 2), 4, 3, byrow = TRUE))
  expect_identical(vr(-1), vr(-1L))
  # dimension 0: the components only
  expect_identical(vr(0L), unit_square_barcode(2)[-1, ])
  # NA is the most negative integer: a huge dimension, every clique.
  expect_identical(vr(NA), vr(10L))
  expect_identical(vr(NA_real_), vr(10L))
})

test_that("matrices are read row by row, without transposition", {
  # Three points on a line (3 x 2): two finite components and one infinite.
  line <- rbind(c(0, 0), c(1, 0), c(3, 0))
  expect_identical(kvel_call("vr_euclidean_kvel", line, 0L, Inf, 1L, 2),
                   rbind(c(0, 0, 1), c(0, 0, 2), c(0, 0, Inf)))
  # Distances: the Rips builder reads each pair once, from the upper
  # triangle, so garbage below the diagonal must not matter, and the
  # transposed matrix (garbage above) must.
  d <- as.matrix(stats::dist(unit_square))
  skewed <- d
  skewed[lower.tri(skewed)] <- 100
  expected <- kvel_call("vr_metric_kvel", d, 1L, 2)
  expect_identical(kvel_call("vr_metric_kvel", skewed, 1L, 2), expected)
  expect_false(identical(kvel_call("vr_metric_kvel", t(skewed), 1L, 2), expected))
  # Extra columns are never read.
  wide <- cbind(d, 7)
  expect_identical(kvel_call("vr_metric_kvel", wide, 1L, 2), expected)
  expect_identical(kvel_call("default_metric_kvel", wide, 1L, 2), expected)
})

test_that("the arguments are never modified", {
  x <- spread_cloud(20)
  d <- as.matrix(stats::dist(x))
  x0 <- x + 0
  d0 <- d + 0
  xi <- matrix(as.integer(round(x * 10)), nrow(x))
  xi0 <- xi + 0L
  m <- 1L
  cut <- 0.5
  for (name in entry_names) {
    invisible(call_entry(name, if (is_metric_entry(name)) d else x, m, cut))
    invisible(call_entry(name, input_for(name, xi), m, cut))
  }
  expect_identical(x, x0)
  expect_identical(d, d0)
  expect_identical(xi, xi0)
  expect_identical(m, 1L)
  expect_identical(cut, 0.5)
})

test_that("distance matrices need as many columns as rows", {
  narrow <- matrix(0, 3, 2)
  for (name in c("vr_metric_kvel", "lw_metric_kvel", "default_metric_kvel")) {
    expect_identical(entry_error(name, narrow), "distance matrix has fewer columns (2) than rows (3)",
                     label = name)
    # an error of the first argument comes before those of the others
    expect_identical(entry_error(name, narrow, "1", 2), "distance matrix has fewer columns (2) than rows (3)",
                     label = name)
  }
  # points may have any number of coordinates, none included
  expect_identical(kvel_call("vr_euclidean_kvel", matrix(0, 3, 0), 0L, 1, 1L, 2),
                   matrix(c(0, 0, 1), 1, 3, byrow = TRUE))
})

test_that("landmark_count must not be negative or NA", {
  x <- unit_square
  d <- as.matrix(stats::dist(x))
  lw_e <- function(l, ...) call_error("lw_euclidean_kvel", x, 1L, 2, l, ...)
  lw_m <- function(l, ...) call_error("lw_metric_kvel", d, 1L, 2, l, ...)
  for (f in list(function(l, c) lw_e(l, c, 1L, 2), function(l, c) lw_m(l, c))) {
    expect_identical(f(-1L, 10L), "landmark_count must not be negative")
    expect_identical(f(-2.5, 10L), "landmark_count must not be negative")
    expect_identical(f(NA, 10L), "landmark_count must not be NA")
    expect_identical(f(NA_real_, 10L), "landmark_count must not be NA")
    # in its place in the order of the arguments
    expect_identical(f(-1L, "a"), "landmark_count must not be negative")
    expect_identical(f("a", -1L), "not compatible with INTSXP")
    expect_identical(f(0L, 10L), NA_character_)
  }
  expect_identical(call_error("lw_euclidean_kvel", x, "1", 2, -1L, 10L, 1L, 2),
                   "not compatible with INTSXP")
})

test_that("a landmark count of 0 or 1 gives one landmark", {
  x <- spread_cloud(30)
  for (l in c(0L, 1L)) {
    b <- kvel_call("lw_euclidean_kvel", x, 1L, Inf, l, -1L, 1L, 2)
    expect_identical(b, matrix(c(0, 0, Inf), 1, 3), label = l)
  }
})

test_that("the Rips functions and the default on up to 100 points repeat exactly", {
  x <- spread_cloud(40)
  d <- as.matrix(stats::dist(x))
  for (name in c("vr_euclidean_kvel", "default_euclidean_kvel")) {
    expect_identical(call_entry(name, x, 2L, 0.4), call_entry(name, x, 2L, 0.4), label = name)
  }
  for (name in c("vr_metric_kvel", "default_metric_kvel")) {
    expect_identical(call_entry(name, d, 2L, 0.4), call_entry(name, d, 2L, 0.4), label = name)
  }
})

test_that("100 points take exactly the Rips result, without drawing", {
  x <- spread_cloud(100)
  d <- as.matrix(stats::dist(x))
  expect_identical(kvel_call("default_euclidean_kvel", x, 1L, 0.3, 1L, 2),
                   kvel_call("vr_euclidean_kvel", x, 1L, 0.3, 1L, 2))
  expect_identical(kvel_call("default_metric_kvel", d, 1L, 0.3),
                   kvel_call("vr_metric_kvel", d, 1L, 0.3))
  # The C generator is left where it was: a sampled witness run afterwards
  # sees the same draws as one right after seeding.
  y <- spread_cloud(60, offset = 1000)
  sampled <- function() kvel_call("lw_euclidean_kvel", y, 1L, 0.5, 8L, 5L, 1L, 2)
  kvel_call("kvel_seed_rand", 99L)
  expected <- sampled()
  kvel_call("kvel_seed_rand", 99L)
  invisible(kvel_call("default_euclidean_kvel", x, 1L, 0.3, 1L, 2))
  expect_identical(sampled(), expected)
})

test_that("the entry points leave R's random number generator alone", {
  set.seed(1)
  before <- .Random.seed
  x <- spread_cloud(150)
  invisible(kvel_call("lw_euclidean_kvel", x, 1L, 0.3, 10L, 20L, 1L, 2))
  invisible(kvel_call("default_euclidean_kvel", x, 1L, 0.3, 1L, 2))
  expect_identical(.Random.seed, before)
})

test_that("a negative candidate_count selects in full passes", {
  x <- spread_cloud(25)
  n <- nrow(x)
  lw <- function(l, c) kvel_call("lw_euclidean_kvel", x, 1L, 0.6, l, c, 1L, 2)
  for (seed in c(1L, 2L, 3L)) {
    kvel_call("kvel_seed_rand", seed)
    full <- lw(6L, n)
    kvel_call("kvel_seed_rand", seed)
    expect_identical(lw(6L, -1L), full, label = seed)
    kvel_call("kvel_seed_rand", seed)
    expect_identical(lw(6L, NA), full, label = seed)
  }
  # Full passes reach every point before repeating one, so with as many
  # landmarks as points the barcode does not depend on the first draw.
  results <- lapply(1:5, function(seed) {
    kvel_call("kvel_seed_rand", seed)
    sorted_rows(lw(n, -1L))
  })
  for (r in results[-1]) expect_identical(r, results[[1]])
})

test_that("the witness functions repeat under the same C generator state", {
  x <- spread_cloud(80)
  d <- as.matrix(stats::dist(x))
  kvel_call("kvel_seed_rand", 7L)
  a <- kvel_call("lw_euclidean_kvel", x, 1L, 0.5, 10L, 15L, 1L, 2)
  b <- kvel_call("lw_metric_kvel", d, 1L, 0.5, 10L, 15L)
  kvel_call("kvel_seed_rand", 7L)
  expect_identical(kvel_call("lw_euclidean_kvel", x, 1L, 0.5, 10L, 15L, 1L, 2), a)
  expect_equal(kvel_call("lw_metric_kvel", d, 1L, 0.5, 10L, 15L), b)
  expect_null(kvel_call("kvel_seed_rand", -5))
  expect_identical(call_error("kvel_seed_rand", "1"), "not compatible with INTSXP")
})

test_that("the barcode of the noisy circle is the native pipeline's, row for row", {
  x <- noisy_circle()
  expect_identical(dim(x), c(60L, 2L))
  expected <- read_fixture_barcode("noisy_circle_rips.csv")
  expect_identical(kvel_call("vr_euclidean_kvel", x, 1L, Inf, 1L, 2), expected)
  expect_identical(kvel_call("default_euclidean_kvel", x, 1L, Inf, 1L, 2), expected)
  expect_identical(sorted_rows(persistence_call(x, "points", "rips", 1L, Inf)$barcode),
                   sorted_rows(expected))
  # R's dist() sums the same squares in the same order
  expect_equal(kvel_call("vr_metric_kvel", as.matrix(stats::dist(x)), 1L, Inf), expected)
  # a finite cut-off stands for the infinite death
  b <- kvel_call("vr_euclidean_kvel", x, 1L, 5, 1L, 2)
  expected[is.infinite(expected[, 3]), 3] <- 5
  expect_identical(b, expected)
})

test_that("the persistence call runs every method with Inf for infinite deaths", {
  x <- spread_cloud(150)
  d <- as.matrix(stats::dist(x))
  r <- persistence_call(x, "points", "rips", 1L, 0.3)
  expect_named(r, c("barcode", "landmark_count", "vertex_count", "edge_count", "simplex_count"))
  expect_identical(r$landmark_count, 0L)
  rips <- kvel_call("vr_euclidean_kvel", x, 1L, 0.3, 1L, 2)
  # The entry point's cut-off for a death that never happens is Inf here.
  expect_true(any(r$barcode[, 3] == Inf))
  expect_false(any(r$barcode[, 3] == 0.3))
  rips[rips[, 3] == 0.3, 3] <- Inf
  expect_identical(sorted_rows(r$barcode), sorted_rows(rips))
  rips_d <- function() persistence_call(d, "distances", "rips", 1L, 0.3)$barcode
  expect_identical(rips_d(), rips_d())

  # The witness landmarks come from R's generator: those of the literal
  # selection under the same seed.
  set.seed(3)
  w <- witness_call(x, 12L, 50L, kind = "points", cut = 0.3)
  expect_identical(w$landmark_count, 12L)
  set.seed(3)
  chosen <- literal_landmarks(d, 12L, 50L)
  expect_equal(w$barcode, literal_witness(d, chosen, 1L, 0.3))
  expect_identical(witness_call(x, 0L, 50L, kind = "points")$landmark_count, 1L)
  expect_identical(witness_call(x[0, , drop = FALSE], 12L, 50L, kind = "points")$landmark_count, 0L)

  # default: 150 points take 2 * ceiling(sqrt(150)) = 26 landmarks, and 1000
  # candidates (full passes)
  set.seed(4)
  dflt <- persistence_call(d, "distances", "default", 1L, 0.3)
  expect_identical(dflt$landmark_count, 26L)
  set.seed(4)
  chosen <- literal_landmarks(d, 26L, 1000L)
  expect_identical(dflt$barcode, literal_witness(d, chosen, 1L, 0.3))
  # With as many landmarks as points in full passes, the order of the
  # landmarks is all the first draw changes: the entry point under any C
  # generator state and the landmarks given in any order agree as multisets.
  y <- x[1:30, ]
  kvel_call("kvel_seed_rand", 4L)
  entry <- kvel_call("lw_euclidean_kvel", y, 1L, 0.3, 30L, -1L, 1L, 2)
  entry[entry[, 3] == 0.3, 3] <- Inf
  expect_equal(sorted_rows(literal_witness(d[1:30, 1:30], 30:1, 1L, 0.3)), sorted_rows(entry))
  expect_identical(persistence_call(x[1:100, ], "points", "default", 1L, 0.3)$landmark_count, 0L)

  # The persistence call decodes its matrix with the entry points' texts.
  request <- function(...) {
    utils::modifyList(list(input = "points", method = "rips", max_dimension = 1L, threshold = 0.3,
                           distance_code = 1L, power = 2), list(...))
  }
  call_text <- function(m, ...) {
    tryCatch(.Call("kvel_persistence_internal", m, request(...), PACKAGE = "kvel"),
             error = conditionMessage)
  }
  expect_identical(call_text(x, method = "witness", landmarks = -3L, candidates = 50L),
                   "landmark_count must not be negative")
  expect_identical(call_text(d[, 1:3], input = "distances"),
                   "distance matrix has fewer columns (3) than rows (150)")
  expect_identical(call_text(1:3), "not a matrix")
  expect_identical(call_text(x, max_dimension = "1"), "not compatible with INTSXP")
  expect_identical(call_text(x, threshold = "1"), "not compatible with REALSXP")
})

test_that("failing calls release the converted copies of their input", {
  # An integer matrix is converted to a new double matrix on every call; a
  # call that fails after the conversion must let it go.
  x <- matrix(1L, 2e5, 2)
  fail_late <- function() call_error("vr_euclidean_kvel", x, 1L, 2, 1L, "a")
  invisible(gc())
  before <- sum(gc()[, 2])
  for (i in 1:40) expect_identical(fail_late(), "not compatible with REALSXP")
  old <- options(warn = 2)
  for (i in 1:40) expect_error(kvel_call("vr_euclidean_kvel", x, 3e10, 2, 1L, 2))
  options(old)
  after <- sum(gc()[, 2])
  # 80 leaked copies would hold 80 * 3.2 Mb
  expect_lt(after - before, 50)
})

test_that("matrices of 2^31 elements or more are read with 64-bit offsets", {
  # The input and its copy take 32 GB, so this runs only when asked for.
  skip_if_not(identical(Sys.getenv("KVEL_TEST_LONG_MATRICES"), "true"),
              "set KVEL_TEST_LONG_MATRICES=true on a machine with 40 GB of memory")
  # Two points of 2^30 + 1 coordinates that differ in the last one only,
  # stored at offset 2^31 + 1, beyond every 32-bit offset.
  m <- 2^30 + 1
  x <- matrix(0, 2, m)
  x[2, m] <- 3
  expect_identical(kvel_call("vr_euclidean_kvel", x, 0L, Inf, 2L, 2),
                   rbind(c(0, 0, 3), c(0, 0, Inf)))
})

test_that("the persistence call reports the method the library ran", {
  x <- spread_cloud(150)
  cases <- list(
    list(method = "rips", n = 150, ran = "rips", landmarks = 0L),
    list(method = "witness", n = 150, ran = "witness", landmarks = 12L),
    list(method = "default", n = 150, ran = "witness", landmarks = 26L),
    list(method = "default", n = 100, ran = "rips", landmarks = 0L)
  )
  for (case in cases) {
    set.seed(1)
    input <- x[seq_len(case$n), ]
    r <- if (case$method == "witness") {
      witness_call(input, 12L, 50L, kind = "points", cut = 0.3)
    } else {
      persistence_call(input, "points", case$method, 1L, 0.3)
    }
    expect_identical(attr(r, "method"), case$ran, info = case$method)
    expect_identical(r$landmark_count, case$landmarks, info = case$method)
  }
  r <- witness_call(x, 12L, 50L, kind = "points", cut = 0.3, representatives = 1L)
  expect_identical(attr(r, "method"), "witness")
  expect_identical(r$landmark_count, 12L)
  expect_length(r$representatives, nrow(r$barcode))
})

test_that("every distance the R interface offers is the library's function of that code", {
  codes <- kvel_call("kvel_call_codes_internal")
  expect_setequal(names(codes), c("distance", "method", "input_kind"))
  x <- spread_cloud(30)
  for (name in names(codes$distance)) {
    expected <- kvel_call("vr_euclidean_kvel", x, 1L, Inf, codes$distance[[name]], 3)
    got <- as.matrix(persistent_homology(x, distance = name, p = 3, threads = 1), layout = "entry_points")
    expect_identical(unname(got), unname(interface_order(expected)), info = name)
  }
  expect_error(persistent_homology(x, distance = "mahalanobis"), "euclidean")
})
