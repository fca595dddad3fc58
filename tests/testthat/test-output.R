# Conversions of barcodes and the printed output.

# One barcode of every producer, with rows of several dimensions where the
# producer has them.
producer_barcodes <- function() {
  set.seed(61)
  angle <- seq(0, 2 * pi, length.out = 13)[-1]
  circle <- cbind(cos(angle), sin(angle))
  image <- matrix(c(5, 5, 5, 5, 5,
                    5, 1, 1, 1, 5,
                    5, 1, 9, 1, 5,
                    5, 1, 1, 1, 5,
                    5, 5, 5, 5, 5), 5)
  ring <- cbind(1:8, c(2:8, 1))
  list(
    rips = persistent_homology(circle + rnorm(24, sd = 0.05), max_dimension = 2),
    rips_threshold = persistent_homology(circle, threshold = 0.6),
    cubical_sublevel = persistent_homology(image, method = "cubical"),
    cubical_superlevel = persistent_homology(image, method = "cubical", superlevel = TRUE),
    alpha = persistent_homology(circle, method = "alpha"),
    graph = persistent_homology(ring, method = "graph", weights = c(8:1)),
    z3 = persistent_homology(circle, field = 3),
    empty = persistent_homology(matrix(numeric(0), 0, 2)),
    only_essential = persistent_homology(matrix(c(1, 2), 1))
  )
}

test_that("as.matrix() of a barcode keeps its rows, their order and Inf", {
  barcodes <- producer_barcodes()
  for (name in names(barcodes)) {
    bars <- barcodes[[name]]
    m <- as.matrix(bars)
    expect_identical(dim(m), c(nrow(bars), 3L), info = name)
    expect_identical(colnames(m), c("dimension", "birth", "death"), info = name)
    expect_null(rownames(m), info = name)
    for (i in seq_len(nrow(bars))) {
      expect_identical(m[i, ], unlist(bars[i, ]), info = paste(name, i))
    }
    # What base R gives on the same data frame (whose empty matrix is logical).
    if (nrow(bars)) expect_identical(m, as.matrix(as.data.frame(bars)), info = name)
    expect_type(m, "double")
    expect_identical(unname(is.infinite(m[, "death"])), is.infinite(bars$death), info = name)
  }
  expect_true(any(is.infinite(as.matrix(barcodes$rips_threshold)[, "death"])))
  expect_true(all(is.infinite(as.matrix(barcodes$only_essential)[, "death"])))
  # A subset keeps its row names, as base R does.
  bars <- barcodes$rips
  some <- bars[bars$dimension == 1, ]
  expect_identical(rownames(as.matrix(some)), row.names(some))
  expect_identical(as.matrix(some), as.matrix(as.data.frame(bars)[bars$dimension == 1, ]))
  expect_null(rownames(as.matrix(some, rownames.force = FALSE)))
})

test_that("as_tdastats_matrix() keeps the rows and writes as_tda_diagram()'s finite deaths", {
  barcodes <- producer_barcodes()
  for (name in names(barcodes)) {
    bars <- barcodes[[name]]
    m <- as_tdastats_matrix(bars)
    diagram <- as_tda_diagram(bars)
    expect_identical(colnames(m), c("dimension", "birth", "death"), info = name)
    expect_identical(unname(m), unname(cbind(diagram[, "dimension"], diagram[, "Birth"], diagram[, "Death"])),
                     info = name)
    expect_identical(m[, c("dimension", "birth")], as.matrix(bars)[, c("dimension", "birth")],
                     info = name)
    expect_true(all(is.finite(m)), info = name)
  }
  bars <- barcodes$rips_threshold
  m <- as_tdastats_matrix(bars)
  expect_identical(m[is.infinite(bars$death), "death"], rep(0.6, sum(is.infinite(bars$death))))
  expect_identical(as_tdastats_matrix(bars, infinite_death = Inf), as.matrix(bars))
  expect_error(as_tdastats_matrix(as.data.frame(bars)), class = "kvel_argument_error")
})

test_that("TDAstats draws the converted barcode", {
  skip_if_not_installed("TDAstats")
  skip_if_not_installed("ggplot2")
  set.seed(62)
  angle <- runif(30, 0, 2 * pi)
  bars <- persistent_homology(cbind(cos(angle), sin(angle)))
  draws <- function(plot) {
    with_device(tryCatch({
      print(plot)
      TRUE
    }, error = function(e) conditionMessage(e)))
  }
  m <- as_tdastats_matrix(bars)
  expect_true(draws(TDAstats::plot_persist(m)))
  expect_true(draws(TDAstats::plot_barcode(m)))
  # TDAstats' own layout: the same columns as its calculate_homology().
  expect_identical(colnames(m), colnames(TDAstats::calculate_homology(cbind(cos(angle), sin(angle)))))
})

test_that("print() of a list and of its summary show the same first clouds", {
  set.seed(63)
  clouds <- lapply(1:100, function(i) matrix(runif(16), ncol = 2))
  names(clouds) <- sprintf("c%03d", 1:100)
  bars <- persistent_homology(clouds)
  listed <- capture.output(print(bars))
  summarised <- capture.output(print(summary(bars)))
  named <- function(lines) regmatches(lines, regexpr("^ *c[0-9]{3}\\b", lines))
  expect_identical(trimws(named(listed)), sprintf("c%03d", 1:20))
  expect_identical(trimws(named(summarised)), sprintf("c%03d", 1:20))
  expect_identical(tail(listed, 1), "... and 80 more")
  expect_identical(tail(summarised, 1), "... and 80 more clouds")
  # Two rows per cloud (dimensions 0 and 1) where it has loops.
  s <- summary(bars)
  shown <- sum(s$cloud %in% sprintf("c%03d", 1:20))
  expect_length(summarised, 4L + shown + 1L)
  few <- capture.output(print(summary(bars), n = 3))
  expect_identical(trimws(named(few)), sprintf("c%03d", 1:3))
  expect_identical(tail(few, 1), "... and 97 more clouds")
  # Fewer clouds than the limit: all of them, and no tail line.
  three <- capture.output(print(summary(bars[1:3])))
  expect_identical(trimws(named(three)), sprintf("c%03d", 1:3))
  expect_false(any(grepl("more", three)))
})

test_that("a part of a barcode prints a one-line header", {
  set.seed(64)
  angle <- runif(300, 0, 2 * pi)
  circle <- cbind(cos(angle), sin(angle)) + rnorm(600, sd = 0.05)
  bars <- persistent_homology(circle, field = 3, representatives = TRUE)
  whole <- capture.output(print(bars))
  expect_true(any(grepl("^max dimension 1, threshold Inf, coefficients in Z/3", whole)))
  expect_true(any(grepl("method chosen automatically", whole)))
  loop <- bars[which.max(bars$death - bars$birth), ]
  cases <- list(
    one_row = list(bars = loop, count = 1L),
    dimension = list(bars = bars[bars$dimension == 1, ], count = sum(bars$dimension == 1)),
    of_a_part = list(bars = bars[bars$dimension == 1, ][1:2, ], count = 2L)
  )
  for (name in names(cases)) {
    part <- cases[[name]]$bars
    header <- sprintf("<kvel_barcode> %d of %d intervals; Vietoris-Rips on 300 points",
                      cases[[name]]$count, nrow(bars))
    expect_identical(attr(part, "subset_of"), nrow(bars), info = name)
    for (shown in list(capture.output(print(part)), capture.output(print(summary(part))))) {
      expect_identical(shown[1], header, info = name)
      expect_identical(shown[2], "", info = name)
    }
  }
  # Every row, in any order, is the whole barcode again.
  again <- bars[rev(seq_len(nrow(bars))), ]
  expect_null(attr(again, "subset_of"))
  expect_identical(capture.output(print(again))[1:2], whole[1:2])
  # A data frame of other columns has no such attribute.
  expect_null(attr(bars[, c("birth", "death")], "subset_of"))
  # The alpha header, on one line too.
  alpha <- persistent_homology(circle[1:40, ], method = "alpha")
  expect_identical(capture.output(print(alpha[1, ]))[1:2],
                   c(sprintf("<kvel_barcode> 1 of %d intervals; alpha complex of 40 points in R^2", nrow(alpha)),
                     ""))
})

test_that("the automatic method's reason counts the simplices in words", {
  set.seed(65)
  bars <- persistent_homology(matrix(runif(600), ncol = 2))
  choice <- attr(bars, "choice")
  expect_match(choice, "^Vietoris-Rips estimated at .* \\(about [0-9.]+( thousand| million)? triangles under the cut-off [0-9.]+\\)$")
  expect_no_match(choice, "e\\+|simplices of dimension")
  shown <- gsub("\\s+", " ", paste(capture.output(print(bars)), collapse = " "))
  expect_match(shown, "method chosen automatically: Vietoris-Rips estimated at", fixed = TRUE)
  expect_match(shown, "triangles under the cut-off", fixed = TRUE)
})

test_that("the printed text is ASCII", {
  barcodes <- producer_barcodes()
  set.seed(66)
  points <- matrix(runif(60), ncol = 2)
  suppressWarnings(band <- confidence_band(persistent_homology(points), points, B = 5))
  texts <- c(
    unlist(lapply(barcodes, function(b) {
      c(capture.output(print(b)), capture.output(print(summary(b))), format(b),
        capture.output(print(b[seq_len(min(1L, nrow(b))), ])))
    })),
    capture.output(print(persistent_homology(list(a = points, b = points)))),
    capture.output(print(summary(persistent_homology(list(a = points, b = points))))),
    capture.output(print(band)),
    capture.output(print(kvel_band(0.1)))
  )
  expect_true(any(grepl("Cech scale", texts, fixed = TRUE)))
  expect_identical(unname(texts[is.na(iconv(texts, "UTF-8", "ASCII"))]), character(0))
})

test_that("diagram_distances() and diagram_kernel() report their progress, and the blocks change nothing", {
  set.seed(67)
  barcodes <- lapply(1:30, function(i) persistent_homology(matrix(runif(30), ncol = 2)))
  pairs <- 30 * 29 / 2
  cases <- list(
    bottleneck = list(call = function(threads) diagram_distances(barcodes, threads = threads),
                      steps = pairs, entry = "kvel_diagram_distances_internal",
                      arguments = list(0L, 1, Inf, 0.01), total = pairs),
    wasserstein_every_dimension = list(
      call = function(threads) diagram_distances(barcodes, "wasserstein", dimension = NULL,
                                                 threads = threads),
      steps = 2 * pairs),
    sliced_wasserstein = list(call = function(threads) diagram_kernel(barcodes, threads = threads),
                              steps = pairs + 30, entry = "kvel_diagram_kernel_internal",
                              arguments = list(0L, 10, 1), total = pairs + 30),
    scale_space = list(call = function(threads) diagram_kernel(barcodes, "persistence_scale_space",
                                                               threads = threads),
                       steps = pairs + 30)
  )
  h1 <- kvel:::diagrams_by_dimension(kvel:::diagram_inputs(barcodes, "barcodes"), 1L)[[1L]]
  for (name in names(cases)) {
    case <- cases[[name]]
    log <- new.env()
    got <- progressr::with_progress(case$call(1L), handlers = recording_handler(log), enable = TRUE)
    expect_equal(log$max_steps, case$steps, info = name)
    expect_identical(max(log$steps), case$steps, info = name)
    expect_gt(length(log$steps), 2L)
    expect_false(is.unsorted(log$steps), info = name)
    expect_identical(case$call(3L), got, info = name)
    if (!is.null(case$entry)) {
      # The pairs in one call of the library's routine, as before the blocks.
      whole <- do.call(.Call, c(list(case$entry, h1), case$arguments, list(0, case$total),
                                list(PACKAGE = "kvel")))
      values <- if (inherits(got, "dist")) as.vector(got) else got[lower.tri(got, diag = TRUE)]
      expect_identical(values, whole, info = name)
    }
  }
  expect_silent(diagram_distances(barcodes[1:3]))
})
