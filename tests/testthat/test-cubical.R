# Cubical persistence of arrays: known images, GUDHI's CubicalComplex
# (T-construction) and ripserr's cubical (V-construction) as oracles, the
# superlevel and matrix conventions, errors.

# The intervals of a barcode as a sorted plain frame, zero-length ones out.
cubical_rows <- function(b) {
  b <- data.frame(dimension = as.integer(b$dimension), birth = as.double(b$birth),
                  death = as.double(b$death))
  b <- b[b$death != b$birth, , drop = FALSE]
  b <- b[order(b$dimension, b$birth, b$death), , drop = FALSE]
  rownames(b) <- NULL
  b
}

gudhi_cubical_script <- '
import sys
try:
    import numpy as np
    import gudhi
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
for line in open(sys.argv[1]):
    part = line.split(";")
    case = part[0]
    shape = [int(v) for v in part[1].split()]
    values = np.array([float(v) for v in part[2].split()]).reshape(shape, order="F")
    periodic = [v == "1" for v in part[3].split()]
    field = int(part[4])
    if any(periodic):
        cc = gudhi.PeriodicCubicalComplex(top_dimensional_cells=values, periodic_dimensions=periodic)
    else:
        cc = gudhi.CubicalComplex(top_dimensional_cells=values)
    cc.compute_persistence(homology_coeff_field=field, min_persistence=0)
    for d in range(len(shape) + 1):
        for birth, death in cc.persistence_intervals_in_dimension(d):
            print(case, d, repr(float(birth)), repr(float(death)))
'

# GUDHI's barcodes of a list of arrays (one frame each; the axes marked in the
# attribute `periodic` wrap around) with coefficients in Z/field, or NULL
# when /usr/bin/python3 cannot import gudhi.
gudhi_cubical <- function(arrays, field = 2L) {
  lines <- vapply(seq_along(arrays), function(i) {
    a <- arrays[[i]]
    shape <- if (is.null(dim(a))) length(a) else dim(a)
    periodic <- if (is.null(attr(a, "periodic"))) rep(FALSE, length(shape)) else attr(a, "periodic")
    paste(i, paste(shape, collapse = " "), paste(sprintf("%.17g", as.double(a)), collapse = " "),
          paste(as.integer(periodic), collapse = " "), field, sep = ";")
  }, "")
  rows <- gudhi_output(gudhi_cubical_script, lines, columns = 4L)
  if (is.null(rows)) return(NULL)
  lapply(seq_along(arrays), function(i) {
    mine <- rows[rows[, 1] == i, , drop = FALSE]
    cubical_rows(data.frame(dimension = mine[, 2], birth = mine[, 3], death = mine[, 4]))
  })
}

test_that("random images and volumes match GUDHI's CubicalComplex", {
  set.seed(5)
  shapes <- list(c(6, 7), c(1, 9), c(8, 1), c(12, 10), c(4, 5, 3), c(3, 3, 3), c(2, 3, 2, 3))
  arrays <- list()
  for (shape in shapes) {
    # ties (a few levels) and distinct values
    arrays[[length(arrays) + 1L]] <- array(sample(0:3, prod(shape), TRUE), shape)
    arrays[[length(arrays) + 1L]] <- array(round(stats::runif(prod(shape)), 3), shape)
  }
  theirs <- gudhi_cubical(c(arrays, lapply(arrays, function(a) -a)))
  skip_if(is.null(theirs), gudhi_skip_reason())
  for (i in seq_along(arrays)) {
    ours <- persistent_homology(arrays[[i]], method = "cubical")
    expect_equal(cubical_rows(ours), theirs[[i]], info = paste("array", i))
    # superlevel sets: GUDHI's barcode of -x, negated back
    up <- persistent_homology(arrays[[i]], method = "cubical", superlevel = TRUE)
    down <- theirs[[length(arrays) + i]]
    expected <- cubical_rows(data.frame(dimension = down$dimension, birth = -down$birth,
                                        death = -down$death))
    expect_equal(cubical_rows(up), expected, info = paste("superlevel array", i))
  }
  # Over Z/3 and Z/5, through the reduction with coefficients.
  for (field in c(3L, 5L)) {
    theirs <- gudhi_cubical(arrays, field)
    for (i in seq_along(arrays)) {
      ours <- persistent_homology(arrays[[i]], method = "cubical", field = field)
      expect_identical(attr(ours, "field"), field)
      expect_equal(cubical_rows(ours), theirs[[i]], info = paste("array", i, "over Z/", field))
    }
  }
})

test_that("random images and volumes match ripserr's cubical (V-construction)", {
  skip_if_not_installed("ripserr")
  # ripserr takes arrays of 2 to 4 axes without NA, reports no class that
  # never dies, and its threshold is no cut-off: classes born or ending
  # above it are reported too. So its finite intervals are compared with
  # ours (zero-length ones out), and with a threshold only those that end
  # below it on either side.
  finite <- function(b, below = Inf) {
    rows <- cubical_rows(b)
    rows <- rows[is.finite(rows$death) & rows$death < below, , drop = FALSE]
    rownames(rows) <- NULL
    rows
  }
  set.seed(13)
  shapes <- list(c(7, 9), c(1, 8), c(12, 11), c(4, 5, 3), c(3, 4, 4), c(3, 3, 2, 3), c(2, 3, 3, 2))
  for (shape in shapes) {
    for (ties in c(TRUE, FALSE)) {
      x <- array(if (ties) sample(0:3, prod(shape), TRUE) else round(stats::runif(prod(shape)), 4), shape)
      info <- paste(paste(shape, collapse = "x"), if (ties) "ties" else "distinct")
      theirs <- as.data.frame(ripserr::cubical(x))
      ours <- persistent_homology(x, method = "cubical", construction = "V")
      expect_equal(finite(ours), finite(theirs), info = info)
      cut <- if (ties) 2 else 0.5
      theirs <- as.data.frame(ripserr::cubical(x, threshold = cut))
      ours <- persistent_homology(x, method = "cubical", construction = "V", threshold = cut)
      expect_equal(finite(ours, cut), finite(theirs, cut), info = paste(info, "threshold"))
    }
  }
})

test_that("known images give their classes", {
  ring <- matrix(5, 9, 9)
  ring[2:8, 2:8] <- 0
  ring[3:7, 3:7] <- 3
  for (construction in c("T", "V")) {
    b <- persistent_homology(ring, method = "cubical", construction = construction)
    expect_equal(cubical_rows(b), data.frame(dimension = c(0L, 1L), birth = c(0, 0), death = c(Inf, 3)))
  }
  # a gap in the ring: the loop closes when the gap fills
  gap <- ring
  gap[2, 5] <- 2
  expect_equal(cubical_rows(persistent_homology(gap, method = "cubical")),
               data.frame(dimension = c(0L, 1L), birth = c(0, 2), death = c(Inf, 3)))
  # NA cells are absent: a ring of missing cells around the hole keeps it open
  holed <- ring
  holed[3:7, 3:7] <- NA
  expect_equal(cubical_rows(persistent_homology(holed, method = "cubical")),
               data.frame(dimension = c(0L, 1L), birth = c(0, 0), death = c(Inf, Inf)))
  # a hollow ball: one H2 class
  shell <- array(2, c(7, 7, 7))
  shell[2:6, 2:6, 2:6] <- 0
  shell[3:5, 3:5, 3:5] <- 1
  expect_equal(cubical_rows(persistent_homology(shell)),
               data.frame(dimension = c(0L, 2L), birth = c(0, 0), death = c(Inf, 1)))
  # max_dimension and threshold bound the work
  expect_equal(cubical_rows(persistent_homology(shell, max_dimension = 1)),
               data.frame(dimension = 0L, birth = 0, death = Inf))
  expect_equal(cubical_rows(persistent_homology(shell, threshold = 0.5)),
               data.frame(dimension = c(0L, 2L), birth = c(0, 0), death = c(Inf, Inf)))
})

test_that("integer, logical and infinite cells; superlevel reports in x's scale", {
  m <- matrix(c(0L, 2L, 1L, 3L, 0L, 2L), 2)
  expect_equal(cubical_rows(persistent_homology(m, method = "cubical")),
               cubical_rows(persistent_homology(m * 1.0, method = "cubical")))
  l <- matrix(c(TRUE, FALSE, TRUE, FALSE, FALSE, TRUE), 2)
  expect_equal(cubical_rows(persistent_homology(l, method = "cubical")),
               cubical_rows(persistent_homology(l * 1.0, method = "cubical")))
  inf <- matrix(c(0, Inf, 0, 1), 2)
  b <- persistent_homology(inf, method = "cubical", construction = "V")
  expect_equal(cubical_rows(b), data.frame(dimension = 0L, birth = 0, death = Inf))
  up <- persistent_homology(matrix(c(4, 1, 3, 0), 2), method = "cubical", superlevel = TRUE)
  expect_equal(cubical_rows(up), data.frame(dimension = 0L, birth = 4, death = -Inf))
  expect_true(all(up$birth >= up$death))
})

test_that("a matrix stays a point cloud without method = \"cubical\"", {
  m <- matrix(c(0, 1, 0, 1, 0, 0, 1, 1), 4)
  expect_identical(attr(persistent_homology(m), "method"), "rips")
  b <- persistent_homology(m, method = "cubical")
  expect_identical(attr(b, "method"), "cubical")
  expect_match(paste(capture.output(print(b)), collapse = "\n"),
               "cubical complex of a 4 x 2 array (T-construction)", fixed = TRUE)
  expect_match(paste(capture.output(print(summary(b))), collapse = "\n"), "cubical complex", fixed = TRUE)
  expect_identical(attr(b[b$dimension == 0, ], "cubical")$dim, c(4L, 2L))
  # anything as.array() makes an array of
  counts <- table(c(1, 1, 2, 3, 3, 3), c(1, 2, 2, 1, 2, 2))
  expect_equal(cubical_rows(persistent_homology(counts, method = "cubical")),
               cubical_rows(persistent_homology(unclass(counts), method = "cubical")))
})

test_that("bad arrays and arguments are kvel errors", {
  bad <- matrix(c(1, 2, NaN, NA, NaN, 3), 2)
  expect_error(persistent_homology(bad, method = "cubical"), "NaN cell at \\[1, 2\\]", class = "kvel_error")
  expect_error(persistent_homology(array(0, c(2, 0, 3))), "no cells", class = "kvel_error")
  expect_error(persistent_homology(array("a", c(2, 2, 2))), "numeric or logical", class = "kvel_error")
  expect_error(persistent_homology(matrix(1:4, 2), method = "cubical", construction = "X"),
               "construction", class = "kvel_error")
  expect_error(persistent_homology(matrix(1:4, 2), method = "cubical", distance = "manhattan"),
               "`distance` does not apply", class = "kvel_error")
  expect_error(persistent_homology(array(1, c(2, 2, 2)), method = "rips"), "method", class = "kvel_error")
  expect_error(persistent_homology(array(1, c(2, 2, 2)), threshold = NA), "threshold", class = "kvel_error")
  expect_error(persistent_homology(array(1, c(2, 2, 2)), superlevel = NA), "superlevel", class = "kvel_error")
})

test_that("periodic arrays match GUDHI's PeriodicCubicalComplex; a torus", {
  set.seed(9)
  cases <- list(list(c(5, 6), c(TRUE, TRUE)), list(c(4, 7), c(TRUE, FALSE)),
                list(c(3, 4, 3), c(TRUE, TRUE, TRUE)), list(c(3, 3, 4), c(FALSE, TRUE, FALSE)))
  arrays <- lapply(cases, function(case) {
    a <- array(sample(0:4, prod(case[[1]]), TRUE), case[[1]])
    attr(a, "periodic") <- case[[2]]
    a
  })
  theirs <- gudhi_cubical(arrays)
  skip_if(is.null(theirs), gudhi_skip_reason())
  for (i in seq_along(arrays)) {
    a <- arrays[[i]]
    periodic <- attr(a, "periodic")
    attr(a, "periodic") <- NULL
    ours <- persistent_homology(a, method = "cubical", periodic = periodic)
    expect_equal(cubical_rows(ours), theirs[[i]], info = paste("array", i))
  }
})

test_that("a periodic image is a torus, periodic along one axis a cylinder", {
  torus <- persistent_homology(matrix(0, 4, 5), method = "cubical", periodic = TRUE)
  expect_equal(cubical_rows(torus),
               data.frame(dimension = c(0L, 1L, 1L, 2L), birth = 0, death = Inf))
  expect_match(paste(capture.output(print(torus)), collapse = "\n"), "T-construction, periodic)", fixed = TRUE)
  cylinder <- persistent_homology(matrix(0, 4, 5), method = "cubical", periodic = c(FALSE, TRUE))
  expect_equal(cubical_rows(cylinder), data.frame(dimension = c(0L, 1L), birth = 0, death = Inf))
  expect_error(persistent_homology(matrix(0, 1, 5), method = "cubical", periodic = TRUE),
               "axis 1", class = "kvel_error")
  expect_error(persistent_homology(matrix(0, 3, 5), method = "cubical", periodic = c(TRUE, NA)),
               "periodic", class = "kvel_error")
})

test_that("any thread count gives the same barcode; the memory limit holds", {
  set.seed(3)
  a <- array(sample(0:5, 6 * 7 * 5, TRUE), c(6, 7, 5))
  one <- persistent_homology(a, threads = 1)
  expect_identical(persistent_homology(a, threads = 3), one)
  # Arrays large enough to be split over the threads: distinct values, heavy
  # ties, a volume, the V-construction, superlevel sets and cycles.
  cases <- list(
    list(x = matrix(stats::runif(250 * 240), 250), construction = "T", superlevel = FALSE),
    list(x = matrix(sample(0:2, 250 * 240, TRUE), 250), construction = "V", superlevel = FALSE),
    list(x = array(stats::runif(36^3), c(36, 36, 36)), construction = "T", superlevel = TRUE)
  )
  for (case in cases) {
    args <- list(case$x, method = "cubical", construction = case$construction,
                 superlevel = case$superlevel, representatives = TRUE)
    expect_identical(do.call(persistent_homology, c(args, threads = 4)),
                     do.call(persistent_homology, c(args, threads = 1)))
  }
  big <- matrix(stats::runif(200 * 200), 200)
  old <- options(kvel.memory_limit = 1e5)
  on.exit(options(old))
  for (construction in c("T", "V")) {
    expect_error(persistent_homology(big, method = "cubical", construction = construction, threads = 2),
                 class = "kvel_memory_error")
  }
  expect_error(persistent_homology(big, method = "cubical", representatives = TRUE), class = "kvel_memory_error")
})

# The faces of the cells of a cubical cycle matrix (lower corners, extents),
# as keys "position position ... extent extent ..."; `size` the number of
# positions per axis of a periodic axis (NA for none), to wrap around.
cycle_faces <- function(m, size) {
  axes <- ncol(m) / 2
  keys <- character(0)
  for (r in seq_len(nrow(m))) {
    lower <- m[r, seq_len(axes)]
    extent <- m[r, axes + seq_len(axes)]
    for (a in which(extent == 1)) {
      for (step in 0:1) {
        at <- lower
        at[a] <- at[a] + step
        if (!is.na(size[a]) && at[a] > min(m[, a]) + size[a] - 1 + 0.5) at[a] <- at[a] - size[a]
        e <- extent
        e[a] <- 0
        keys <- c(keys, paste(c(at, e), collapse = " "))
      }
    }
  }
  keys
}

test_that("cubical cycles are cycles of their intervals, born at the birth", {
  set.seed(5)
  cases <- list(
    list(x = matrix(sample(0:9, 72, TRUE), 8, 9), construction = "T", periodic = FALSE, superlevel = FALSE),
    list(x = matrix(sample(0:9, 72, TRUE), 8, 9), construction = "V", periodic = FALSE, superlevel = TRUE),
    list(x = array(sample(0:5, 150, TRUE), c(6, 5, 5)), construction = "T", periodic = FALSE, superlevel = FALSE),
    list(x = matrix(sample(0:9, 42, TRUE), 6, 7), construction = "V", periodic = TRUE, superlevel = FALSE)
  )
  cases[[1]]$x[2, 3] <- NA
  for (case in cases) {
    args <- list(case$x, method = "cubical", construction = case$construction,
                 periodic = case$periodic, superlevel = case$superlevel)
    plain <- do.call(persistent_homology, args)
    bars <- do.call(persistent_homology, c(args, representatives = TRUE))
    expect_identical(as.data.frame(unclass(bars))[, 1:3], as.data.frame(unclass(plain))[, 1:3])
    size <- if (isTRUE(case$periodic)) dim(case$x) else rep(NA, length(dim(case$x)))
    later <- if (case$superlevel) function(a, b) a < b else function(a, b) a > b
    rows <- which(bars$dimension >= 1)
    expect_gt(length(rows), 0)
    for (i in rows) {
      m <- representative(bars, i)
      value <- attr(m, "value")
      expect_equal(ncol(m), 2 * length(dim(case$x)))
      expect_true(all(rowSums(m[, length(dim(case$x)) + seq_len(length(dim(case$x))), drop = FALSE]) ==
                        bars$dimension[i]))
      expect_false(any(later(value, bars$birth[i])))
      expect_identical(value[length(value)], bars$birth[i])
      expect_false(anyDuplicated(m) > 0)
      expect_true(all(table(cycle_faces(m, size)) %% 2 == 0))
    }
  }
  expect_error(representative(bars, which(bars$dimension == 0)[1]), class = "kvel_error")
  expect_error(persistent_homology(cases[[1]]$x, method = "cubical", representatives = "cocycles"),
               "cycles only", class = "kvel_error")
})

test_that("the long cycle of the ring goes around its hole", {
  ring <- as.matrix(read.csv(system.file("extdata", "ring.csv", package = "kvel"), header = FALSE))
  for (construction in c("T", "V")) {
    bars <- persistent_homology(ring, method = "cubical", construction = construction,
                                representatives = TRUE)
    long <- which.max(ifelse(bars$dimension == 1, bars$death - bars$birth, -Inf))
    m <- representative(bars, long)
    # Edges along the first axis crossing the ray from the image's centre
    # to larger second indices: an odd number for a loop about the centre.
    centre <- (dim(ring) + 1) / 2 + 0.25
    crossing <- m[, "extent_1"] == 1 & m[, "lower_1"] < centre[1] &
      m[, "lower_1"] + 1 > centre[1] & m[, "lower_2"] > centre[2]
    expect_equal(sum(crossing) %% 2, 1)
    # and it keeps off the hole, where the values are high
    expect_true(all(attr(m, "value") <= bars$birth[long]))
  }
})

test_that("plot(type = \"cycle\") draws a cubical cycle on its image", {
  ring <- matrix(5, 9, 9)
  ring[2:8, 2:8] <- 0
  ring[3:7, 3:7] <- 3
  for (construction in c("T", "V")) {
    bars <- persistent_homology(ring, method = "cubical", construction = construction,
                                representatives = TRUE)
    loop <- which(bars$dimension == 1)
    picture <- drawn(plot(bars, type = "cycle", data = ring, which = loop))
    expect_length(calls_named(picture, "C_raster"), 1L)
    segments <- calls_named(picture, "C_segments")[[1L]]
    m <- representative(bars, loop)
    # One segment per edge, from its lower corner to its upper one.
    expect_equal(sort(segments[[1L]]), sort(m[, "lower_1"]))
    expect_equal(sort(segments[[3L]]), sort(m[, "lower_1"] + m[, "extent_1"]))
    expect_equal(sort(segments[[4L]]), sort(m[, "lower_2"] + m[, "extent_2"]))
    # The edges keep off the hole (entries 3 to 7 along both axes): no end
    # strictly inside it.
    ends <- rbind(m[, 1:2], m[, 1:2] + m[, 3:4])
    expect_false(any(ends[, 1] > 2.5 & ends[, 1] < 7.5 & ends[, 2] > 2.5 & ends[, 2] < 7.5))
  }
  shell <- array(2, c(5, 5, 5))
  shell[2:4, 2:4, 2:4] <- 0
  shell[3, 3, 3] <- 1
  volume <- persistent_homology(shell, representatives = TRUE)
  no_cycles <- persistent_homology(ring, method = "cubical")
  cases <- list(
    list(quote(plot(volume, type = "cycle", data = shell)), "2-D images only"),
    list(quote(plot(bars, type = "cycle")), "needs the `data`"),
    list(quote(plot(bars, type = "cycle", data = ring[-1, ])), "must be the 9 x 9 image"),
    list(quote(plot(no_cycles, type = "cycle", data = ring)), "needs a barcode with representatives")
  )
  for (case in cases) {
    expect_error(with_device(eval(case[[1L]])), case[[2L]], fixed = TRUE, class = "kvel_error")
  }
})
