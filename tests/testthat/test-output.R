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
    expect_identical(unname(m), unname(unclass(diagram)[, 1:3, drop = FALSE]) + 0, info = name)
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

test_that("TDAstats draws the converted barcode, and fails on Inf as it says", {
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
  # The rows as they are: the class that never dies stops plot_persist().
  expect_match(draws(TDAstats::plot_persist(as.matrix(bars))), "non-finite")
  # TDAstats' own layout: the same columns as its calculate_homology().
  expect_identical(colnames(m), colnames(TDAstats::calculate_homology(cbind(cos(angle), sin(angle)))))
})
