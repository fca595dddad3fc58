# The landmark selection of persistent_homology(): drawn from R's generator,
# on the calling thread, against the literal selection of helper-landmarks.R,
# and the witness barcode on it against the literal witness filtration.

# Evaluates `expr` under RNGkind(...) and set.seed(seed); the caller's
# generator kind and state come back after.
under_generator <- function(kind, seed, expr) {
  saved_kind <- RNGkind()
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  saved <- if (had) get(".Random.seed", envir = globalenv())
  on.exit({
    suppressWarnings(do.call(RNGkind, as.list(saved_kind)))
    if (had) assign(".Random.seed", saved, envir = globalenv())
  })
  suppressWarnings({
    do.call(RNGkind, as.list(kind))
    set.seed(seed)
  })
  expr
}

# Runs `f` on `threads` library threads, the previous count restored after.
on_threads <- function(threads, f) {
  previous <- .Call("kvel_threads_internal", as.integer(threads), PACKAGE = "kvel")[1L]
  on.exit(.Call("kvel_threads_internal", previous, PACKAGE = "kvel"))
  f()
}

grid_distances <- function() {
  # A 6 x 5 grid: many equal distances, so the first of equals must win.
  as.matrix(dist(expand.grid(x = 1:6, y = 1:5)))
}

odd_distances <- function() {
  # NaN and Inf among the distances (the library takes any matrix): a NaN to
  # the first landmark never wins, a NaN to a later one never replaces.
  set.seed(99)
  d <- as.matrix(dist(matrix(runif(80), ncol = 2)))
  d[cbind(c(3, 17, 30, 8), c(11, 2, 25, 8 + 20))] <- c(NaN, NaN, Inf, NaN)
  d[cbind(c(11, 2, 25, 28), c(3, 17, 30, 8))] <- c(NaN, NaN, Inf, NaN)
  d
}

test_that("the selection is the literal max-min selection with the same draws of R's generator", {
  set.seed(5)
  cloud <- as.matrix(dist(matrix(runif(600), ncol = 3)))
  cases <- list(
    full = list(d = cloud, landmarks = 15, candidates = 200),
    full_at_n = list(d = cloud, landmarks = 15, candidates = 200),
    sampled = list(d = cloud, landmarks = 15, candidates = 7),
    one_candidate = list(d = cloud, landmarks = 6, candidates = 1),
    one_landmark = list(d = cloud, landmarks = 1, candidates = 7),
    zero_landmarks = list(d = cloud, landmarks = 0, candidates = 7),
    more_than_points = list(d = cloud[1:9, 1:9], landmarks = 14, candidates = 100),
    ties_full = list(d = grid_distances(), landmarks = 12, candidates = 100),
    ties_sampled = list(d = grid_distances(), landmarks = 12, candidates = 4),
    not_numbers = list(d = odd_distances(), landmarks = 10, candidates = 100),
    not_numbers_sampled = list(d = odd_distances(), landmarks = 10, candidates = 9),
    one_point = list(d = matrix(0, 1, 1), landmarks = 3, candidates = 5)
  )
  kinds <- list(default = c("Mersenne-Twister", "Inversion", "Rejection"),
                rounding = c("Mersenne-Twister", "Inversion", "Rounding"),
                lecuyer = c("L'Ecuyer-CMRG", "Inversion", "Rejection"))
  for (kind in names(kinds)) {
    for (name in names(cases)) {
      case <- cases[[name]]
      info <- paste(kind, name)
      want <- under_generator(kinds[[kind]], 17, list(
        landmarks = literal_landmarks(case$d, case$landmarks, case$candidates),
        state = .Random.seed))
      for (threads in c(1L, 4L)) {
        got <- under_generator(kinds[[kind]], 17, on_threads(threads, function() {
          chosen_landmarks(case$d, case$landmarks, case$candidates)
        }))
        expect_identical(got$landmarks, sort(unique(want$landmarks)), info = paste(info, threads))
        expect_identical(got$count, length(want$landmarks), info = paste(info, threads))
        # As many draws as the literal selection: the same state after.
        expect_identical(got$state, want$state, info = paste(info, threads))
      }
    }
  }
  # Points: the same landmarks as their distance matrix gives.
  x <- matrix(runif(90), ncol = 3)
  set.seed(8)
  from_points <- chosen_landmarks(x, 8, 5, kind = "points")
  set.seed(8)
  expect_identical(from_points$landmarks, sort(unique(literal_landmarks(as.matrix(dist(x)), 8, 5))))
  # An empty space has no landmark and leaves the generator alone.
  set.seed(2)
  before <- .Random.seed
  expect_identical(witness_call(matrix(0, 0, 0), 5, 5)$landmark_count, 0L)
  expect_identical(.Random.seed, before)
})

test_that("persistent_homology() computes the witness barcode of the literal selection", {
  set.seed(12)
  x <- matrix(runif(3 * 1500), ncol = 3)
  d <- as.matrix(dist(x))
  cases <- list(
    # 100 landmarks, 1000 sampled candidates per landmark, dimension 2 (under
    # a memory limit that neither Rips filtration fits)
    auto = list(args = list(x, max_dimension = 2), landmarks = 100, candidates = 1000,
                max_dimension = 2L, cut = Inf, input = x, kind = 0L, n = 1500, limit = 4e6),
    points = list(args = list(x[1:400, ], method = "witness", landmarks = 20, candidates = 50,
                              threshold = 0.2),
                  landmarks = 20, candidates = 50, max_dimension = 1L, cut = 0.2,
                  input = x[1:400, ], kind = 0L, n = 400),
    dist_full_passes = list(args = list(as.dist(d[1:300, 1:300]), method = "witness",
                                        landmarks = 25),
                            landmarks = 25, candidates = 1000, max_dimension = 1L,
                            cut = Inf, input = d[1:300, 1:300], kind = 1L, n = 300)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(31)
    old <- options(kvel.memory_limit = case$limit)
    b <- do.call(persistent_homology, case$args)
    options(old)
    after <- .Random.seed
    set.seed(31)
    chosen <- literal_landmarks(d[seq_len(case$n), seq_len(case$n)], case$landmarks,
                                case$candidates)
    expect_identical(.Random.seed, after, info = name)
    expect_identical(attr(b, "method"), "witness", info = name)
    expect_identical(anyDuplicated(chosen), 0L, info = name)
    expected <- interface_order(literal_witness(d[seq_len(case$n), seq_len(case$n)], chosen,
                                                case$max_dimension, case$cut, infinite_death = case$cut))
    got <- unname(as.matrix(b, layout = "entry_points"))
    # Given distances are R's own; the library computes those of points,
    # which may differ from dist()'s in the last bit.
    if (case$kind == 1L) expect_identical(got, expected, info = name)
    else expect_equal(got, expected, info = name)
  }
})

test_that("set.seed repeats the landmarks whatever the thread count; other seeds move them", {
  set.seed(1)
  x <- matrix(runif(2 * 500), ncol = 2)
  run <- function(seed, threads) {
    set.seed(seed)
    persistent_homology(x, method = "witness", landmarks = 30, candidates = 40,
                        threads = threads)
  }
  first <- run(7, 1)
  for (threads in c(2, 4)) expect_identical(run(7, threads), first, info = threads)
  set.seed(7)
  a <- chosen_landmarks(x, 30, 40, kind = "points")$landmarks
  set.seed(8)
  expect_false(identical(chosen_landmarks(x, 30, 40, kind = "points")$landmarks, a))
})

test_that("the draws made before an interrupt still advance R's generator", {
  # Sampled passes over 20000 points for 5000 landmarks take seconds; the
  # time limit stops the selection after some passes.
  set.seed(4)
  x <- matrix(runif(2 * 20000), ncol = 2)
  set.seed(6)
  before <- .Random.seed
  err <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    witness_call(x, 5000, 100, kind = "points", max_dimension = 0L)
  }, error = identity)
  setTimeLimit()
  expect_match(conditionMessage(err), "time limit")
  saved <- .Random.seed
  expect_false(identical(saved, before))
  # The state saved is one the draws reached: the first draw and 100 for
  # each pass begun (a pass draws its candidates at once).
  set.seed(6)
  invisible(sample.int(nrow(x), 1L, replace = TRUE))
  passes <- NA_integer_
  for (k in 0:5000) {
    if (identical(.Random.seed, saved)) {
      passes <- k
      break
    }
    invisible(sample.int(nrow(x), 100L, replace = TRUE))
  }
  expect_false(is.na(passes))
  # The next selection runs normally.
  expect_identical(witness_call(x[1:50, ], 5, 10, kind = "points")$landmark_count, 5L)
})

test_that("the literal witness filtration is the entry points' on every point as a landmark", {
  # Full passes over as many landmarks as points reach every point, in an
  # order that changes nothing but the rows' order.
  x <- spread_cloud(40)
  d <- as.matrix(dist(x))
  kvel_call("kvel_seed_rand", 3L)
  entry <- kvel_call("lw_metric_kvel", d, 1L, 0.4, 40L, -1L)
  expect_identical(sorted_rows(literal_witness(d, 1:40, 1L, 0.4, infinite_death = 0.4)),
                   sorted_rows(entry))
  expect_identical(sorted_rows(literal_witness(d, 40:1, 1L, 0.4)),
                   sorted_rows(literal_witness(d, 1:40, 1L, 0.4)))
})
