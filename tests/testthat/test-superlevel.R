# Superlevel barcodes in every statistic and conversion. A superlevel
# barcode of `x` is the sublevel barcode of `-x`: each statistic of one is
# checked against the same statistic of `persistent_homology(-x, method =
# "cubical")`, mapped back to the value axis of `x` where the statistic lives
# on it. Barcodes of opposite directions are never compared.

# Three plateaus of heights 5, 3 and 2 apart from each other on a floor of
# 0, the last a ring around a pit of 1. By superlevel sets (T-construction):
# in dimension 0 the bars (5, -Inf), (3, 0) and (2, 0); in dimension 1 the
# ring's loop, (2, 1).
hand <- rbind(c(2, 2, 2, 0, 5),
              c(2, 1, 2, 0, 0),
              c(2, 2, 2, 0, 3))

superlevel_cases <- list(
  volcano = list(x = volcano),
  "volcano, threshold 150" = list(x = volcano, threshold = 150),
  "volcano, V-construction" = list(x = volcano, construction = "V"),
  hand = list(x = hand),
  "hand, periodic" = list(x = hand, periodic = TRUE),
  "hand, V-construction, threshold 1.5" = list(x = hand, construction = "V", threshold = 1.5)
)

# The superlevel barcode of case$x (or of `values`), or the sublevel barcode
# of its negation with the threshold negated.
case_bars <- function(case, superlevel, values = case$x) {
  threshold <- if (is.null(case$threshold)) Inf else case$threshold
  arguments <- list(method = "cubical",
                    construction = if (is.null(case$construction)) "T" else case$construction,
                    periodic = isTRUE(case$periodic))
  if (superlevel) {
    do.call(persistent_homology, c(list(values), arguments,
                                   list(superlevel = TRUE, threshold = threshold)))
  } else {
    do.call(persistent_homology, c(list(-values), arguments, list(threshold = -threshold)))
  }
}

# The superlevel barcode of a case, the sublevel barcode of its negation
# and a grid over the finite values of the first: `breakpoints` (the values
# themselves, points between them and beyond) or 41 even points.
case_pair <- function(case, grid = c("breakpoints", "even")) {
  up <- case_bars(case, TRUE)
  values <- c(up$birth, up$death[is.finite(up$death)])
  grid <- switch(match.arg(grid),
                 breakpoints = sort(unique(c(values, values + 0.5, min(values) - 1, max(values) + 1))),
                 even = seq(min(values) - 1, max(values) + 1, length.out = 41))
  list(up = up, down = case_bars(case, FALSE), grid = grid)
}

# A second array of the same shape, for the statistics of two diagrams.
perturbed <- function(x) x + (row(x) %% 3) - (col(x) %% 2)

sorted_rows <- function(m) {
  m <- as.matrix(m)
  rownames(m) <- NULL
  m[do.call(order, as.data.frame(m)), , drop = FALSE]
}

# The exact step function or landscape level `m` (columns x, y) of a
# negated barcode, on the value axis of the original: mirrored.
mirrored <- function(m) {
  m <- unname(m)
  rows <- rev(seq_len(nrow(m)))
  cbind(x = -m[rows, 1L], y = m[rows, 2L])
}

test_that("a superlevel barcode is the sublevel barcode of the negated array, negated", {
  expect_identical(sorted_rows(as.data.frame(case_bars(list(x = hand), TRUE))),
                   sorted_rows(cbind(dimension = c(0, 0, 0, 1), birth = c(2, 3, 5, 2),
                                     death = c(0, 0, -Inf, 1))))
  for (label in names(superlevel_cases)) {
    case <- superlevel_cases[[label]]
    up <- case_bars(case, TRUE)
    down <- case_bars(case, FALSE)
    expect_identical(sorted_rows(cbind(up$dimension, up$birth, up$death)),
                     sorted_rows(cbind(down$dimension, -down$birth, -down$death)), info = label)
  }
})

test_that("the curves of a superlevel barcode are those of the negated one at the negated values", {
  for (label in names(superlevel_cases)) {
    pair <- case_pair(superlevel_cases[[label]])
    up <- pair$up
    down <- pair$down
    grid <- pair$grid
    curves <- list(
      betti = function(b, d, ...) betti_curve(b, dimension = d, ...),
      euler = function(b, d, ...) euler_characteristic_curve(b, ...),
      life = function(b, d, ...) normalised_life_curve(b, dimension = d, ...),
      entropy = function(b, d, ...) persistence_entropy(b, dimension = d, ...)
    )
    for (name in names(curves)) {
      for (d in 0:1) {
        info <- paste(label, name, "dimension", d)
        curve <- curves[[name]]
        at <- curve(up, d, grid = grid)
        expect_identical(as.vector(at), as.vector(curve(down, d, grid = -grid)), info = info)
        means <- curve(up, d, grid = grid, average = TRUE)
        expect_identical(as.vector(means),
                         rev(as.vector(curve(down, d, grid = rev(-grid), average = TRUE))), info = info)
        # the entropy summary function is on a grid only
        if (name == "entropy") next
        exact <- curve(up, d)
        expect_identical(attr(exact, "steps"), mirrored(attr(curve(down, d), "steps")), info = info)
        expect_identical(attr(exact, "grid"), unname(attr(exact, "steps")[, "x"]), info = info)
        expect_true(isTRUE(attr(exact, "superlevel")), info = info)
      }
    }
  }
})

test_that("an interval of a superlevel barcode is alive on (death, birth]", {
  up <- persistent_homology(hand, method = "cubical", superlevel = TRUE)
  grid <- c(-1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 6)
  expect_identical(as.vector(betti_curve(up, dimension = 0, grid = grid)),
                   c(1, 1, 3, 3, 3, 3, 2, 2, 1, 1, 0))
  expect_identical(as.vector(betti_curve(up, dimension = 1, grid = grid)),
                   c(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0))
  expect_identical(as.vector(euler_characteristic_curve(up, grid = grid)),
                   c(1, 1, 3, 3, 2, 2, 2, 2, 1, 1, 0))
  # the exact function: each value holds down to the breakpoint before it
  exact <- betti_curve(up, dimension = 0)
  expect_identical(attr(exact, "steps"), cbind(x = c(0, 2, 3, 5), y = c(1, 3, 2, 1)))
  # the means over cells, one of them across the birth of the loop
  expect_equal(as.vector(betti_curve(up, dimension = 1, grid = c(0, 1, 3), average = TRUE)),
               c(0, 0.5))
})

test_that("landscapes, silhouettes and images of a superlevel barcode live on its value axis", {
  for (label in names(superlevel_cases)) {
    pair <- case_pair(superlevel_cases[[label]], grid = "even")
    grid <- pair$grid
    up <- pair$up
    down <- pair$down
    values <- c(up$birth, up$death[is.finite(up$death)])
    for (d in 0:1) {
      info <- paste(label, "dimension", d)
      expect_identical(persistence_landscape(up, d, k = 1:3, grid = grid),
                       persistence_landscape(down, d, k = 1:3, grid = -grid), info = info)
      exact_up <- persistence_landscape(up, d, k = 1:3)
      exact_down <- persistence_landscape(down, d, k = 1:3)
      for (level in names(exact_up)) {
        expect_identical(exact_up[[level]], mirrored(exact_down[[level]]), info = info)
      }
      expect_identical(attr(exact_up, "infinite_death"), -attr(exact_down, "infinite_death"),
                       info = info)
      # a cut given on the value axis, below the births
      cut <- min(values) - 2
      expect_identical(persistence_landscape(up, d, k = 1:2, grid = grid, infinite_death = cut),
                       persistence_landscape(down, d, k = 1:2, grid = -grid, infinite_death = -cut),
                       info = info)
      expect_identical(attr(persistence_landscape(up, d, infinite_death = cut), "infinite_death"),
                       cut, info = info)
      for (power in c(0, 1, 2)) {
        expect_identical(as.vector(persistence_silhouette(up, d, power = power, grid = grid)),
                         as.vector(persistence_silhouette(down, d, power = power, grid = -grid)),
                         info = info)
        # the exact function, its breakpoints on the value axis
        expect_identical(attr(persistence_silhouette(up, d, power = power), "knots"),
                         mirrored(attr(persistence_silhouette(down, d, power = power), "knots")),
                         info = info)
      }
      # the births on the value axis: the image of the negated barcode with
      # its birth axis mirrored
      image_up <- persistence_image(up, d, resolution = c(7, 5))
      image_down <- persistence_image(down, d, resolution = c(7, 5))
      finite <- up$dimension == d & is.finite(up$death)
      expect_equal(as.vector(image_up), as.vector(image_down[, 7:1]), tolerance = 1e-12, info = info)
      expect_identical(attr(image_up, "persistence"), attr(image_down, "persistence"), info = info)
      if (!any(finite)) {
        # no interval to place: the unit square of an empty image
        expect_identical(attr(image_up, "birth"), attr(image_down, "birth"), info = info)
      } else {
        expect_equal(attr(image_up, "birth"), rev(-attr(image_down, "birth")), tolerance = 1e-12,
                     info = info)
        expect_true(all(range(up$birth[finite]) >= min(attr(image_up, "birth")) &
                          range(up$birth[finite]) <= max(attr(image_up, "birth"))), info = info)
        seen <- NULL
        persistence_image(up, d, weight = function(birth, persistence) {
          seen <<- cbind(birth, persistence)
          persistence
        })
        expect_identical(unname(sorted_rows(seen)),
                         sorted_rows(cbind(up$birth[finite], up$birth[finite] - up$death[finite])),
                         info = info)
      }
    }
  }
})

test_that("distances, kernels, entropy and tests of superlevel barcodes are those of the negated ones", {
  for (label in names(superlevel_cases)) {
    case <- superlevel_cases[[label]]
    up <- list(case_bars(case, TRUE), case_bars(case, TRUE, perturbed(case$x)),
               case_bars(case, TRUE, t(apply(case$x, 1, rev))))
    down <- list(case_bars(case, FALSE), case_bars(case, FALSE, perturbed(case$x)),
                 case_bars(case, FALSE, t(apply(case$x, 1, rev))))
    statistics <- list(
      bottleneck = function(b) bottleneck_distance(b[[1]], b[[2]], dimension = NULL),
      "bottleneck, dimension 1" = function(b) bottleneck_distance(b[[1]], b[[3]], dimension = 1),
      wasserstein = function(b) wasserstein_distance(b[[1]], b[[2]], dimension = NULL, order = 2,
                                                     ground = 2, relative_error = 0),
      "wasserstein, dimension 0" = function(b) wasserstein_distance(b[[1]], b[[3]], dimension = 0),
      "diagram_distances" = function(b) diagram_distances(b, dimension = NULL),
      "diagram_distances, wasserstein" = function(b) {
        diagram_distances(b, metric = "wasserstein", dimension = 0, relative_error = 0)
      },
      "sliced Wasserstein kernel" = function(b) diagram_kernel(b, dimension = 0),
      "scale space kernel" = function(b) {
        diagram_kernel(b, kernel = "persistence_scale_space", dimension = 1)
      },
      entropy = function(b) persistence_entropy(b[[1]]),
      "entropy, cut" = function(b) persistence_entropy(b[[2]], dimension = 0:1),
      "permutation test" = function(b) {
        set.seed(4)
        suppressWarnings(permutation_test(b[1:2], b[c(3, 1)], dimension = 0, B = 20)[
          c("statistic", "p.value", "losses")])
      }
    )
    for (name in names(statistics)) {
      expect_identical(statistics[[name]](up), statistics[[name]](down),
                       info = paste(label, name))
    }
    # the classes that never die are matched among themselves, as Inf deaths are
    dims <- unique(up[[1]]$dimension)
    for (d in dims) {
      same <- sum(up[[1]]$dimension == d & up[[1]]$death == -Inf) ==
        sum(up[[2]]$dimension == d & up[[2]]$death == -Inf)
      expect_identical(is.finite(bottleneck_distance(up[[1]], up[[2]], dimension = d)), same,
                       info = label)
    }
  }
})

test_that("every consumer counts the classes that never die alike", {
  up <- persistent_homology(volcano, method = "cubical", superlevel = TRUE, threshold = 150)
  essential <- table(factor(up$dimension[up$death == -Inf], levels = 0:1))
  below <- min(volcano) - 10
  for (d in 0:1) {
    n <- as.double(essential[d + 1L])
    info <- paste("dimension", d)
    expect_identical(as.vector(betti_curve(up, d, grid = below)), n, info = info)
    # cut at the threshold, each class a tent of the same height from there
    cut <- up$birth[up$dimension == d & up$death == -Inf]
    expect_identical(attr(persistence_landscape(up, d), "infinite_death"), 150, info = info)
    expect_identical(max(persistence_landscape(up, d, k = 1)$k1[, "y"]),
                     max((cut - 150) / 2), info = info)
    expect_identical(as.vector(normalised_life_curve(up, d, grid = 150)), 0, info = info)
    expect_identical(bottleneck_distance(up, up, dimension = d), 0, info = info)
  }
  # without the cut-off the loop dies: one class that never dies less in
  # dimension 1, infinitely far there only
  other <- persistent_homology(volcano, method = "cubical", superlevel = TRUE)
  expect_identical(bottleneck_distance(up, other, dimension = 1), Inf)
  expect_true(is.finite(bottleneck_distance(up, other, dimension = 0)))
  expect_identical(as.vector(euler_characteristic_curve(up, grid = below)),
                   as.double(essential[1] - essential[2]))
})

test_that("barcodes of opposite directions are not compared", {
  up <- persistent_homology(volcano, method = "cubical", superlevel = TRUE)
  down <- persistent_homology(volcano, method = "cubical")
  up1 <- up[up$dimension == 1, ]
  cases <- list(
    quote(bottleneck_distance(up, down, dimension = 0)),
    quote(bottleneck_distance(up1, down, dimension = 1)),
    quote(bottleneck_distance(down, up, dimension = NULL)),
    quote(wasserstein_distance(up, down, dimension = 1)),
    quote(bottleneck_distance(up, cbind(0, 1), dimension = 1)),
    quote(bottleneck_distance(up, as_tda_diagram(down), dimension = 1)),
    quote(diagram_distances(list(up, down))),
    quote(diagram_distances(list(a = down, b = down, c = up), metric = "wasserstein")),
    quote(diagram_kernel(list(up, down))),
    quote(diagram_kernel(list(up, down), kernel = "persistence_scale_space")),
    quote(permutation_test(list(up, up), list(down, down), B = 5)),
    quote(permutation_test(list(up, up), list(up, as_phom(down)), B = 5))
  )
  for (case in cases) {
    expect_error(eval(case), "opposite directions", class = "kvel_input_error",
                 info = deparse(case))
  }
  expect_error(diagram_distances(list(a = down, b = down, c = up)),
               "element 3 \\(`c`\\) of `barcodes` is a barcode of superlevel sets and element 1 \\(`a`\\)")
  # the band is for Vietoris-Rips barcodes of points
  expect_error(confidence_band(up, volcano), "Vietoris-Rips", class = "kvel_error")
})

test_that("a diagram without its direction stays an error that says what to do", {
  rows <- cbind(c(5, 3), c(-Inf, 0))
  expect_error(betti_curve(rows), "death of `-Inf`.*superlevel", class = "kvel_input_error")
  expect_error(betti_curve(cbind(c(5, 3), c(4, 0))),
               "row 1 has a death \\(4\\) before its birth \\(5\\), and 1 more rows do.*superlevel",
               class = "kvel_input_error")
  # one row the wrong way is not a direction
  expect_error(betti_curve(cbind(c(0, 3), c(1, 0))),
               "second\\.$", class = "kvel_input_error")
  # a frame with dimensions, one death above its birth and one at -Inf
  mixed <- data.frame(dimension = c(0, 0), birth = c(0, 5), death = c(1, -Inf))
  expect_error(betti_curve(mixed, 0), "death of `-Inf`", class = "kvel_input_error")
  # a superlevel barcode whose rows were edited the wrong way
  up <- persistent_homology(hand, method = "cubical", superlevel = TRUE)
  broken <- up
  broken$death[1] <- broken$birth[1] + 1
  expect_error(betti_curve(broken, 0), "superlevel barcode, but row 1 has a death \\(.*\\) above its birth",
               class = "kvel_input_error")
  broken <- up
  broken$death[broken$death == -Inf] <- Inf
  expect_error(betti_curve(broken, 0), "superlevel barcode with a death of `Inf`",
               class = "kvel_input_error")
})

test_that("the conversions keep the direction, and every statistic reads them back", {
  up <- persistent_homology(hand, method = "cubical", superlevel = TRUE)
  rows <- sorted_rows(cbind(up$dimension, up$birth, up$death))
  # ripserr's and TDAstats' layouts: the rows as they are, -Inf intact
  phom <- as_phom(up)
  expect_s3_class(phom, "PHom")
  expect_identical(sorted_rows(phom), sorted_rows(data.frame(dimension = up$dimension,
                                                             birth = up$birth, death = up$death)))
  expect_identical(sorted_rows(as.matrix(up)), sorted_rows(cbind(dimension = up$dimension,
                                                                 birth = up$birth, death = up$death)))
  # TDA's layout: deaths first, the class that never dies at the lowest value
  diagram <- as_tda_diagram(up)
  expect_identical(colnames(diagram), c("dimension", "Death", "Birth"))
  expect_identical(sorted_rows(unclass(diagram)[, c(1, 3, 2)]),
                   sorted_rows(cbind(up$dimension, up$birth, ifelse(up$death == -Inf, 0, up$death))),
                   ignore_attr = TRUE)
  expect_identical(attr(diagram, "scale"), c(0, 5))
  expect_identical(unclass(as_tda_diagram(up, infinite_death = Inf))[, "Death"],
                   unclass(as_tda_diagram(up, infinite_death = -Inf))[, "Death"])
  expect_true(-Inf %in% as_tda_diagram(up, infinite_death = Inf)[, "Death"])
  cut <- persistent_homology(hand, method = "cubical", superlevel = TRUE, threshold = 1.5)
  expect_identical(min(as_tda_diagram(cut)[, "Death"]), 1.5)
  for (read_back in list(phom, as.matrix(up))) {
    expect_identical(bottleneck_distance(read_back, up, dimension = NULL), 0)
    expect_identical(betti_curve(read_back, 0, grid = 0:6), betti_curve(up, 0, grid = 0:6))
  }
  # TDA's layout has no class that never dies: the same from dimension 1 on
  expect_identical(bottleneck_distance(diagram, up, dimension = 1), 0)
  expect_identical(bottleneck_distance(diagram, up, dimension = 0), Inf)
  expect_identical(as.vector(betti_curve(diagram, 0, grid = 0:6)),
                   c(0, 3, 3, 2, 1, 1, 0))
  skip_if_not_installed("phutil")
  p <- as_persistence(up)
  expect_s3_class(p, "persistence")
  # phutil's pairs have births below deaths: those of -x
  expect_true(all(unlist(lapply(p$pairs, function(m) m[, 2L] >= m[, 1L]))))
  expect_identical(sorted_rows(do.call(rbind, p$pairs)), sorted_rows(-rows[, 2:3]))
  expect_identical(bottleneck_distance(p, up, dimension = NULL), 0)
  expect_identical(as_phom(p), phom)
  expect_error(bottleneck_distance(p, as_persistence(persistent_homology(-hand, method = "cubical"))),
               "opposite directions", class = "kvel_input_error")
})

test_that("as_tda_diagram() lays out a superlevel barcode as TDA's own gridDiag()", {
  skip_if_not_installed("TDA")
  arrays <- list(hand, matrix(c(1, 5, 2, 4, 0, 3, 2, 6, 1), 3, byrow = TRUE))
  set.seed(1)
  arrays[[3]] <- matrix(sample(0:9, 30, TRUE), 5)
  for (i in seq_along(arrays)) {
    x <- arrays[[i]]
    tda <- TDA::gridDiag(FUNvalues = x, sublevel = FALSE)$diagram
    # TDA's grids take values on the vertices, its classes that never die
    # end at the least value
    ours <- as_tda_diagram(persistent_homology(x, method = "cubical", superlevel = TRUE,
                                               construction = "V"),
                           infinite_death = min(x))
    expect_identical(colnames(ours), colnames(tda), info = i)
    expect_identical(sorted_rows(unclass(ours)[, 1:3]), sorted_rows(unclass(tda)[, 1:3]),
                     ignore_attr = TRUE, info = i)
    expect_identical(attr(ours, "scale"), as.double(attr(tda, "scale")), info = i)
    # kvel reads TDA's diagram as superlevel, and TDA reads ours
    expect_identical(bottleneck_distance(tda, ours, dimension = NULL), 0, info = i)
    expect_identical(TDA::bottleneck(tda, ours, dimension = 0), 0, info = i)
    expect_error(bottleneck_distance(tda, TDA::gridDiag(FUNvalues = x)$diagram),
                 "opposite directions", class = "kvel_input_error")
  }
})

test_that("the pictures of superlevel barcodes and their statistics still draw", {
  up <- persistent_homology(volcano, method = "cubical", superlevel = TRUE)
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  expect_no_error(plot(up))
  expect_no_error(plot(betti_curve(up, 0, grid = seq(90, 200, 5))))
  expect_no_error(plot(persistence_landscape(up, 0)))
  expect_no_error(print(betti_curve(up, 1)))
  expect_no_error(print(persistence_landscape(up, 1)))
  skip_if_not_installed("ggplot2")
  expect_no_error(print(ggplot2::autoplot(betti_curve(up, 0))))
  expect_no_error(print(ggplot2::autoplot(persistence_landscape(up, 0))))
})

test_that("the summary of a superlevel barcode names its persistence birth - death", {
  sup <- summary(persistent_homology(volcano, method = "cubical", superlevel = TRUE))
  sub <- summary(persistent_homology(volcano, method = "cubical"))
  expect_match(paste(utils::capture.output(print(sup)), collapse = "\n"), "Persistence (birth - death)", fixed = TRUE)
  expect_match(paste(utils::capture.output(print(sub)), collapse = "\n"), "Persistence (death - birth)", fixed = TRUE)
  expect_true(all(sup$min >= 0, na.rm = TRUE))
})
