# persistent_homology() and the kvel_barcode class, against the library's
# entry points, stats::dist, single-linkage clustering and hand-made spaces.

entry <- function(name, ...) .Call(name, ..., PACKAGE = "kvel")

# Rows of a barcode as a plain, comparable data frame in a fixed order.
rows_of <- function(b) {
  frame <- data.frame(dimension = b$dimension, birth = b$birth,
                      death = b$death)
  frame <- frame[order(frame$dimension, frame$birth, frame$death), ]
  rownames(frame) <- NULL
  frame
}

# Evaluates `expr` under `seed`, leaving the caller's random state as it was.
with_seed <- function(seed, expr) {
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = globalenv())
  on.exit(if (had) {
    assign(".Random.seed", old, envir = globalenv())
  } else {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
  })
  set.seed(seed)
  expr
}

random_cloud <- function(n, dim = 2, seed = 1) {
  with_seed(seed, matrix(runif(n * dim), ncol = dim))
}

sqrt2 <- sqrt(2)
square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
octahedron <- rbind(diag(3), -diag(3))

test_that("hand-made spaces give their exact barcodes", {
  # The unit square: four components merging at 1, one loop from 1 to sqrt(2).
  b <- persistent_homology(square)
  expect_s3_class(b, "kvel_barcode")
  expect_s3_class(b, "data.frame")
  expect_identical(names(b), c("dimension", "birth", "death"))
  expect_type(b$dimension, "integer")
  expect_equal(rows_of(b), data.frame(dimension = c(0L, 0L, 0L, 0L, 1L),
                                      birth = c(0, 0, 0, 0, 1),
                                      death = c(1, 1, 1, Inf, sqrt2)))
  # The octahedron: a 2-sphere between sqrt(2) and 2, no loop.
  b <- persistent_homology(octahedron, max_dimension = 2)
  expect_equal(rows_of(b),
               data.frame(dimension = c(rep(0L, 6), 2L),
                          birth = c(rep(0, 6), sqrt2),
                          death = c(rep(sqrt2, 5), Inf, 2)))
  expect_identical(attr(b, "max_dimension"), 2L)
  # Rows come by dimension, dimension 0 first.
  expect_false(is.unsorted(b$dimension))
})

test_that("every input class gives the same barcode of the same space", {
  x <- random_cloud(15, 3, seed = 2)
  reference <- rows_of(persistent_homology(x))
  d <- dist(x)
  frame <- as.data.frame(x)
  inputs <- list(
    matrix = x,
    data_frame = frame,
    dist = d,
    as_dist_of_matrix = as.dist(as.matrix(d)),
    distance_matrix = as.matrix(d),
    distance_data_frame = as.data.frame(as.matrix(d))
  )
  for (kind in names(inputs)) {
    is_distance <- startsWith(kind, "distance_")
    b <- if (is_distance) {
      persistent_homology(inputs[[kind]], is_distance = TRUE)
    } else {
      persistent_homology(inputs[[kind]])
    }
    expect_equal(rows_of(b), reference, tolerance = 1e-12, info = kind)
    expect_identical(attr(b, "n_points"), 15L, info = kind)
  }
  # Integer and logical coordinates are taken as the doubles they stand for.
  grid <- cbind(c(0L, 3L, 0L, 3L, 7L), c(0L, 0L, 4L, 4L, 1L))
  expect_equal(rows_of(persistent_homology(grid)),
               rows_of(persistent_homology(grid + 0)))
  bits <- matrix(c(TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE,
                   FALSE, FALSE, TRUE), ncol = 3)
  expect_equal(rows_of(persistent_homology(bits, distance = "binary")),
               rows_of(persistent_homology(bits + 0, distance = "binary")))
  # A data frame with integer and logical columns.
  mixed <- data.frame(a = c(1L, 2L, 5L), b = c(TRUE, FALSE, TRUE))
  expect_equal(rows_of(persistent_homology(mixed)),
               rows_of(persistent_homology(cbind(c(1, 2, 5), c(1, 0, 1)))))
})

test_that("the six distance names and their abbreviations match stats::dist", {
  x <- random_cloud(12, 4, seed = 3) + 0.1 # positive: Canberra as in stats
  bits <- (random_cloud(12, 6, seed = 4) > 0.5) + 0
  cases <- data.frame(
    name = c("euclidean", "maximum", "manhattan", "canberra", "binary",
             "minkowski", "minkowski"),
    short = c("e", "max", "man", "c", "b", "mi", "mink"),
    code = c(1L, 2L, 3L, 4L, 5L, 6L, 6L),
    p = c(2, 2, 2, 2, 2, 3, 0.5)
  )
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    points <- if (case$name == "binary") bits else x
    info <- paste(case$name, case$p)
    b <- persistent_homology(points, distance = case$name, p = case$p,
                             method = "rips")
    expect_identical(attr(b, "distance"), case$name, info = info)
    # The abbreviation is the same distance.
    short <- persistent_homology(points, distance = case$short, p = case$p,
                                 method = "rips")
    expect_identical(short, b, info = info)
    # The same code as the entry point...
    expect_identical(
      unname(as.matrix(b, layout = "entry_points")),
      interface_order(entry("vr_euclidean_kvel", points, 1L, Inf, case$code, case$p)),
      info = info
    )
    # ...and the same distances as stats::dist.
    d <- dist(points, method = case$name, p = case$p)
    expect_equal(rows_of(b), rows_of(persistent_homology(d)),
                 tolerance = 1e-12, info = info)
  }
  expect_identical(attr(persistent_homology(x, distance = "minkowski", p = 3),
                        "p"), 3)
  expect_null(attr(persistent_homology(x, distance = "manhattan"), "p"))
})

test_that("dimension 0 deaths are the single-linkage merge heights", {
  for (seed in 1:3) {
    x <- random_cloud(25, 2, seed = seed)
    b <- persistent_homology(x, max_dimension = 0)
    zero <- b[b$dimension == 0, ]
    expect_equal(sort(zero$death[is.finite(zero$death)]),
                 sort(hclust(dist(x), method = "single")$height),
                 tolerance = 1e-12)
    expect_identical(sum(is.infinite(zero$death)), 1L)
    expect_identical(unique(b$dimension), 0L)
  }
})

test_that("as.matrix(layout = \"entry_points\") is exactly the entry points' matrix", {
  x <- random_cloud(30, 3, seed = 5)
  d <- as.matrix(dist(x, method = "manhattan"))
  for (threshold in c(Inf, 0.4)) {
    cases <- list(
      vr_euclidean = list(bars = persistent_homology(x, threshold = threshold, method = "rips",
                                                     max_dimension = 2),
                          entry = entry("vr_euclidean_kvel", x, 2L, threshold, 1L, 2)),
      vr_metric = list(bars = persistent_homology(d, is_distance = TRUE, threshold = threshold,
                                                  method = "rips"),
                       entry = entry("vr_metric_kvel", d, 1L, threshold)),
      default_euclidean = list(bars = persistent_homology(x, threshold = threshold,
                                                          distance = "maximum"),
                               entry = entry("default_euclidean_kvel", x, 1L, threshold, 2L, 2)),
      default_metric = list(bars = persistent_homology(as.dist(d), threshold = threshold),
                            entry = entry("default_metric_kvel", d, 1L, threshold))
    )
    for (name in names(cases)) {
      info <- paste(name, "threshold", threshold)
      expect_identical(unname(as.matrix(cases[[name]]$bars, layout = "entry_points")),
                       interface_order(cases[[name]]$entry), info = info)
    }
  }
  m <- as.matrix(persistent_homology(square), layout = "entry_points")
  expect_identical(colnames(m), c("dimension", "birth", "death"))
  # Rows of dimension 1 and up first, dimension 0 last.
  expect_identical(m[, "dimension"], c(1, 0, 0, 0, 0))
  # The default layout keeps the barcode's order.
  expect_identical(as.matrix(persistent_homology(square))[, "dimension"], c(0, 0, 0, 0, 1))
  expect_error(as.matrix(persistent_homology(square), layout = "native"),
               class = "kvel_argument_error")
})

test_that("the witness method draws its landmarks from R's generator", {
  x <- random_cloud(60, 2, seed = 6)
  d <- as.matrix(dist(x))
  for (seed in c(1, 99)) {
    set.seed(seed)
    b <- persistent_homology(x, method = "witness", landmarks = 10,
                             candidates = 20, threshold = 0.5)
    set.seed(seed)
    expect_identical(
      persistent_homology(x, method = "witness", landmarks = 10,
                          candidates = 20, threshold = 0.5), b)
    # The same steps by hand: the literal selection with the same draws,
    # then the witness barcode on its landmarks; R's state moves as far.
    set.seed(seed)
    chosen <- literal_landmarks(d, 10L, 20L)
    after <- .Random.seed
    # (The library computes the points' distances, dist() may differ in the
    # last bit.)
    expect_equal(unname(as.matrix(b, layout = "entry_points")),
                 interface_order(literal_witness(d, chosen, 1L, 0.5, infinite_death = 0.5)))
    set.seed(seed)
    bd <- persistent_homology(as.dist(d), method = "witness", landmarks = 10,
                              candidates = 20)
    expect_identical(.Random.seed, after)
    expect_identical(unname(as.matrix(bd, layout = "entry_points")),
                     interface_order(literal_witness(d, chosen)))
    expect_identical(attr(b, "method"), "witness")
    expect_identical(attr(b, "n_landmarks"), 10L)
  }
  # The automatic choice on a large cloud repeats exactly under set.seed
  # (witness: the sparse filtration does not fit the memory limit).
  big <- random_cloud(1500, 2, seed = 7)
  old <- options(kvel.memory_limit = 4e6)
  on.exit(options(old), add = TRUE)
  set.seed(42)
  first <- persistent_homology(big, max_dimension = 2)
  set.seed(42)
  expect_identical(persistent_homology(big, max_dimension = 2), first)
  options(old)
  expect_identical(attr(first, "method"), "witness")
  expect_identical(attr(first, "n_landmarks"), 100L)
})

test_that("only a possible witness computation advances R's generator", {
  small <- random_cloud(100, 2, seed = 8)
  set.seed(3)
  before <- .Random.seed
  persistent_homology(small)
  persistent_homology(small, method = "rips")
  persistent_homology(random_cloud(150, 2, seed = 9), method = "rips")
  expect_identical(.Random.seed, before)
  persistent_homology(small, method = "witness")
  expect_false(identical(.Random.seed, before))
})

test_that("the automatic choice takes Rips where it is cheap, sparse Rips or the witness filtration beyond", {
  # Rips up to 100 points whatever the dimension, and wherever the estimate
  # of its time (about 3 s) and memory fits: 300 points in the plane up to
  # dimension 2 (about 1e8 tetrahedra under the enclosing radius), 1500 in
  # dimension 1; not 122 in dimension 4 (about 1e9 simplices of dimension
  # 5), 3000 in dimension 1, or 400 in dimension 3 (by time or memory, as
  # the machine's memory limit has it), where the sparse filtration with
  # eps = 0.5 fits; the witness filtration where neither fits the memory
  # limit.
  cases <- data.frame(n = c(5, 100, 150, 300, 1500, 122, 3000, 400, 3000),
                      max_dimension = c(1, 3, 1, 2, 1, 4, 1, 3, 1),
                      limit = c(rep(NA, 8), 4e6),
                      method = c("rips", "rips", "rips", "rips", "rips",
                                 "sparse_rips", "sparse_rips", "sparse_rips", "witness"),
                      landmarks = c(NA, NA, NA, NA, NA, NA, NA, NA, 100L),
                      decided = c("at most 100 points", "at most 100 points", "estimated at",
                                  "estimated at", "estimated at", "would take about",
                                  "would take about", "Vietoris-Rips would",
                                  "sparse Rips with eps = 0.5 would need"))
  for (i in seq_len(nrow(cases))) {
    info <- sprintf("n = %d, max_dimension = %d", cases$n[i], cases$max_dimension[i])
    cloud <- random_cloud(cases$n[i], 2, seed = i)
    old <- options(kvel.memory_limit = if (!is.na(cases$limit[i])) cases$limit[i])
    set.seed(1)
    before <- .Random.seed
    b <- persistent_homology(cloud, max_dimension = cases$max_dimension[i])
    options(old)
    expect_identical(attr(b, "method"), cases$method[i], info = info)
    expect_identical(attr(b, "n_landmarks"), cases$landmarks[i], info = info)
    expect_identical(attr(b, "n_points"), as.integer(cases$n[i]))
    # Only a witness computation draws from R's generator.
    expect_identical(identical(.Random.seed, before), cases$method[i] != "witness", info = info)
    expect_match(attr(b, "choice"), cases$decided[i], fixed = TRUE, info = info)
    expect_match(paste(capture.output(print(b)), collapse = "\n"),
                 "method chosen automatically", fixed = TRUE)
    # The sparse filtration chosen is the one asked for by name, with its bound.
    expect_identical(attr(b, "approximation"), if (cases$method[i] == "sparse_rips") 0.5, info = info)
  }
  # A method given by name records no choice.
  expect_null(attr(persistent_homology(square, method = "rips"), "choice"))
})

test_that("a sparse Rips filtration chosen automatically prints and summarises its bound", {
  # 2000 points in the cube: exact Rips estimated well over its budget in
  # dimension 1, the sparse filtration a fraction of a second.
  cloud <- random_cloud(2000, 3, seed = 11)
  chosen <- persistent_homology(cloud)
  asked <- persistent_homology(cloud, method = "rips", approximation = 0.5)
  expect_identical(attr(chosen, "method"), "sparse_rips")
  expect_identical(attr(chosen, "approximation"), 0.5)
  expect_match(attr(chosen, "choice"), "sparse Rips with eps = 0.5 (within a factor 2)", fixed = TRUE)
  expect_identical(as.matrix(chosen), as.matrix(asked))
  for (shown in list(capture.output(print(chosen)), capture.output(print(summary(chosen))))) {
    shown <- gsub("\\s+", " ", paste(shown, collapse = " "))  # the header wraps
    expect_match(shown, "sparse Vietoris-Rips (approximation 0.5, factor 2) on 2000 points", fixed = TRUE)
    expect_match(shown, "method chosen automatically: Vietoris-Rips would take about", fixed = TRUE)
    expect_match(shown, "sparse Rips with eps = 0.5 (within a factor 2) estimated at", fixed = TRUE)
  }
  # A subset keeps the bound.
  expect_identical(attr(chosen[chosen$dimension == 1, ], "approximation"), 0.5)
})

test_that("witness defaults follow the automatic rule, capped at n", {
  cases <- data.frame(n = c(1, 3, 5, 6, 30, 400), landmarks = c(1, 3, 5, 6, 12, 40))
  for (i in seq_len(nrow(cases))) {
    b <- persistent_homology(random_cloud(cases$n[i], 2, seed = i),
                             method = "witness")
    expect_identical(attr(b, "n_landmarks"), as.integer(cases$landmarks[i]),
                     info = cases$n[i])
  }
  # With every point a landmark and full passes, a witness barcode has one
  # class per component at the start.
  b <- persistent_homology(square, method = "witness", landmarks = 4)
  expect_identical(attr(b, "n_landmarks"), 4L)
  expect_identical(sum(b$dimension == 0 & is.infinite(b$death)), 1L)
})

test_that("deaths are Inf exactly for the classes that never die", {
  # Two points at distance 1 and a cut-off of 1: one class dies at 1 (the
  # edge is in), the other never does; the entry point writes 1 for both.
  pair <- rbind(c(0, 0), c(1, 0))
  b <- persistent_homology(pair, threshold = 1)
  expect_equal(rows_of(b), data.frame(dimension = c(0L, 0L), birth = c(0, 0),
                                      death = c(1, Inf)))
  expect_identical(entry("vr_euclidean_kvel", pair, 1L, 1, 1L, 2)[, 3],
                   c(1, 1))
  expect_identical(as.matrix(b, layout = "entry_points")[, "death"], c(1, 1))
  expect_identical(as.matrix(b)[, "death"], c(1, Inf))
  # Below the distance, both survive.
  b <- persistent_homology(pair, threshold = 0.5)
  expect_identical(b$death, c(Inf, Inf))
  # The square's loop is still open at a cut-off of 1.2, and born at 1.
  b <- persistent_homology(square, threshold = 1.2)
  expect_equal(rows_of(b), data.frame(dimension = c(0L, 0L, 0L, 0L, 1L),
                                      birth = c(0, 0, 0, 0, 1),
                                      death = c(1, 1, 1, Inf, Inf)))
  expect_identical(attr(b, "threshold"), 1.2)
  # Two clusters far apart under a cut-off in the gap: two classes survive.
  clusters <- rbind(random_cloud(10, 2, seed = 10),
                    random_cloud(10, 2, seed = 11) + 100)
  b <- persistent_homology(clusters, threshold = 50, max_dimension = 0)
  expect_identical(sum(is.infinite(b$death)), 2L)
  expect_true(all(b$death[is.finite(b$death)] < 50))
})

test_that("small and empty inputs", {
  empty <- persistent_homology(matrix(numeric(0), 0, 2))
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), c("dimension", "birth", "death"))
  expect_type(empty$dimension, "integer")
  expect_identical(dim(as.matrix(empty)), c(0L, 3L))
  expect_identical(format(empty), character(0))
  expect_output(print(empty), "No intervals")
  expect_identical(nrow(summary(empty)), 0L)
  one <- persistent_homology(matrix(c(1, 2), 1))
  expect_equal(rows_of(one), data.frame(dimension = 0L, birth = 0,
                                        death = Inf))
  expect_identical(nrow(persistent_homology(dist(matrix(1, 1, 1)))), 1L)
  # Coincident points: the repeated classes have length 0 and are omitted.
  same <- matrix(0, 4, 2)
  expect_identical(nrow(persistent_homology(same)), 1L)
  # A zero threshold keeps the points apart.
  expect_identical(sum(is.infinite(persistent_homology(square, threshold = 0)$death)), 4L)
})

test_that("distance matrices: symmetry within rounding, diagonal ignored", {
  d <- as.matrix(dist(square))
  nudged <- d
  nudged[1, 2] <- d[1, 2] * (1 + 1e-14)
  expect_equal(rows_of(persistent_homology(nudged, is_distance = TRUE)),
               rows_of(persistent_homology(d, is_distance = TRUE)))
  diag(nudged) <- 5
  expect_equal(rows_of(persistent_homology(nudged, is_distance = TRUE)),
               rows_of(persistent_homology(d, is_distance = TRUE)))
  # Inf stands for "never joined".
  apart <- matrix(c(0, Inf, Inf, 0), 2)
  expect_identical(persistent_homology(apart, is_distance = TRUE)$death,
                   c(Inf, Inf))
  # The name of the distance of a dist object is kept.
  b <- persistent_homology(dist(square, method = "minkowski", p = 3))
  expect_identical(attr(b, "distance"), "minkowski")
  expect_identical(attr(b, "p"), 3)
  expect_identical(attr(persistent_homology(as.dist(d)), "distance"),
                   "precomputed")
  expect_identical(attr(persistent_homology(d, is_distance = TRUE),
                        "distance"), "precomputed")
})

test_that("bad arguments raise clear R errors before any native call", {
  x <- square
  d <- as.matrix(dist(square))
  cases <- list(
    list(quote(persistent_homology("a")),
         "`x` must be a numeric matrix or data frame of points, a `dist` object, a distance matrix with `is_distance = TRUE`, or a list of these, not a character."),
    list(quote(persistent_homology(1:5)), "use a one-column matrix"),
    list(quote(persistent_homology(NULL)), "not NULL."),
    list(quote(persistent_homology(list(1, 2))),
         "Element 1 of `x` is not a cloud: it must be a matrix or data frame of points, a `dist` object or a distance matrix, not a numeric."),
    list(quote(persistent_homology(matrix(letters[1:4], 2))),
         "`x` must be numeric, not a character matrix."),
    list(quote(persistent_homology(array("a", c(2, 2, 2)))),
         "`x` must be a numeric or logical array, not an array (of type character)."),
    list(quote(persistent_homology(data.frame(a = 1:2, b = c("u", "v"),
                                              f = factor(1:2)))),
         "Every column of `x` must be numeric; columns `b` (character), `f` (factor)."),
    list(quote(persistent_homology(rbind(c(0, NA), c(1, 1)))),
         "`x` contains missing coordinates (NA or NaN)."),
    list(quote(persistent_homology(rbind(c(0, Inf), c(1, 1)))),
         "`x` contains infinite coordinates."),
    list(quote(persistent_homology(d[, 1:3], is_distance = TRUE)),
         "A distance matrix must be square; `x` has 4 rows and 3 columns."),
    list(quote(persistent_homology(replace(d, 2, NA), is_distance = TRUE)),
         "`x` contains missing distances (NA or NaN)."),
    list(quote(persistent_homology(replace(d, c(2, 5), -1),
                                   is_distance = TRUE)),
         "`x` contains negative distances."),
    list(quote(persistent_homology(replace(d, 2, 7), is_distance = TRUE)),
         "A distance matrix must be symmetric; `x` is not."),
    list(quote(persistent_homology(replace(dist(x), 1, NA))),
         "`x` contains missing distances (NA or NaN)."),
    list(quote(persistent_homology(replace(dist(x), 1, -2))),
         "`x` contains negative distances."),
    list(quote(persistent_homology(d, is_distance = TRUE,
                                   distance = "manhattan")),
         "`distance` and `p` apply to points only"),
    list(quote(persistent_homology(x, is_distance = NA)),
         "`is_distance` must be TRUE or FALSE, not NA."),
    list(quote(persistent_homology(x, max_dimension = NA)),
         "`max_dimension` must be a single non-negative whole number, not NA."),
    list(quote(persistent_homology(x, max_dimension = -1)),
         "`max_dimension` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(x, max_dimension = 1.5)),
         "`max_dimension` must be a single non-negative whole number, not 1.5."),
    list(quote(persistent_homology(x, max_dimension = "1")),
         "`max_dimension` must be a single non-negative whole number, not \"1\"."),
    list(quote(persistent_homology(x, max_dimension = 1:2)),
         "not an integer of length 2."),
    list(quote(persistent_homology(x, max_dimension = integer(0))),
         "not an integer of length 0."),
    list(quote(persistent_homology(x, threshold = -1)),
         "`threshold` must be a single non-negative number (Inf for none), not -1."),
    list(quote(persistent_homology(x, threshold = NA_real_)),
         "`threshold` must be a single non-negative number (Inf for none), not NA."),
    list(quote(persistent_homology(x, threshold = "1")),
         "`threshold` must be a single non-negative number"),
    list(quote(persistent_homology(x, method = "ripser")),
         "`method` must be one of \"auto\", \"rips\", \"witness\", not \"ripser\"."),
    list(quote(persistent_homology(x, method = 1)),
         "`method` must be one of \"auto\", \"rips\", \"witness\", not 1."),
    list(quote(persistent_homology(x, distance = "cosine")),
         "`distance` must be one of \"euclidean\", \"maximum\", \"manhattan\", \"canberra\", \"binary\", \"minkowski\", not \"cosine\"."),
    list(quote(persistent_homology(x, distance = "m")),
         "`distance` \"m\" is ambiguous: it could be \"maximum\" or \"manhattan\" or \"minkowski\"."),
    list(quote(persistent_homology(x, distance = "ma")),
         "`distance` \"ma\" is ambiguous: it could be \"maximum\" or \"manhattan\"."),
    list(quote(persistent_homology(x, distance = c("euclidean", "maximum"))),
         "`distance` must be one of"),
    list(quote(persistent_homology(x, distance = "minkowski", p = 0)),
         "`p` must be a single positive finite number, not 0."),
    list(quote(persistent_homology(x, p = -1)),
         "`p` must be a single positive finite number, not -1."),
    list(quote(persistent_homology(x, p = NA)),
         "`p` must be a single positive finite number, not NA."),
    list(quote(persistent_homology(x, p = Inf)),
         "`p` must be a single positive finite number, not Inf."),
    list(quote(persistent_homology(x, method = "witness", landmarks = 0)),
         "`landmarks` must be a single positive whole number, not 0."),
    list(quote(persistent_homology(x, method = "witness", landmarks = -3)),
         "`landmarks` must be a single positive whole number, not -3."),
    list(quote(persistent_homology(x, method = "witness", landmarks = NA)),
         "`landmarks` must be a single positive whole number, not NA."),
    list(quote(persistent_homology(x, method = "witness", landmarks = 2.5)),
         "`landmarks` must be a single positive whole number, not 2.5."),
    list(quote(persistent_homology(x, method = "witness", candidates = 0)),
         "`candidates` must be a single positive whole number, not 0."),
    list(quote(persistent_homology(x, method = "witness", candidates = NA)),
         "`candidates` must be a single positive whole number, not NA."),
    list(quote(persistent_homology(x, method = "witness", candidates = 1e10)),
         "`candidates` must be a single positive whole number, not 1e+10."),
    list(quote(persistent_homology(x, landmarks = 2)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"auto\"."),
    list(quote(persistent_homology(dist(x), method = "rips", candidates = 2)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"rips\"."),
    list(quote(persistent_homology(matrix(0, 0, 2), method = "witness")),
         "The witness method needs at least one point; `x` has none."),
    list(quote(persistent_homology(x, maxdimension = 2)),
         "Unused argument: `maxdimension`."),
    list(quote(persistent_homology(dist(x), distance = "maximum")),
         "Unused argument: `distance`."),
    list(quote(persistent_homology(x, 1, Inf, "rips", "euclidean", 2, NULL,
                                   NULL, FALSE, 1, 3, 4)),
         "Unused arguments: an unnamed argument, an unnamed argument."),
    list(quote(as_tda_diagram(matrix(1, 2, 3))),
         "`x` must be a `kvel_barcode`, not a matrix."),
    list(quote(as_tda_diagram(persistent_homology(x), infinite_death = "a")),
         "`infinite_death` must be a single number, not \"a\".")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE,
                 class = "kvel_error", info = deparse(case[[1]]))
  }
})

test_that("the witness pipeline is never seeded when the arguments are bad", {
  set.seed(5)
  before <- .Random.seed
  expect_error(persistent_homology(square, method = "witness", landmarks = 0),
               class = "kvel_error")
  expect_error(persistent_homology(square, method = "witness", vertex_values = 1:2),
               class = "kvel_error")
  expect_identical(.Random.seed, before)
})

test_that("subsetting, conversion and formatting", {
  b <- persistent_homology(square, threshold = 1.2)
  loops <- b[b$dimension == 1, ]
  expect_s3_class(loops, "kvel_barcode")
  expect_identical(nrow(loops), 1L)
  for (a in c("method", "threshold", "distance", "n_points", "n_landmarks",
              "max_dimension")) {
    expect_identical(attr(loops, a), attr(b, a), info = a)
  }
  partial <- b[, c("birth", "death")]
  expect_identical(class(partial), "data.frame")
  expect_null(attr(partial, "method"))
  expect_identical(b[, "death"], b$death)
  plain <- as.data.frame(b)
  expect_identical(class(plain), "data.frame")
  expect_identical(names(attributes(plain)), c("names", "class", "row.names"))
  expect_identical(plain$death, b$death)
  expect_identical(format(b), c("H0 [0, 1)", "H0 [0, 1)", "H0 [0, 1)",
                                "H0 [0, Inf)", "H1 [1, Inf)"))
  expect_identical(format(persistent_homology(square)),
                   c("H0 [0, 1)", "H0 [0, 1)", "H0 [0, 1)", "H0 [0, Inf)",
                     "H1 [1, 1.41)"))
  expect_identical(format(persistent_homology(square), digits = 6)[5],
                   "H1 [1, 1.41421)")
})

test_that("print() and summary() report counts, method and longest bars", {
  b <- persistent_homology(octahedron, max_dimension = 2, threshold = 3)
  out <- capture.output(print(b))
  expect_match(out[1], "<kvel_barcode> 7 intervals; Vietoris-Rips on 6 points (euclidean distance)",
               fixed = TRUE)
  expect_match(out[2], "max dimension 2, threshold 3", fixed = TRUE)
  expect_true(any(grepl("^ +0 +6 +1$", out)))  # dimension 0: 6 intervals, 1 alive
  expect_true(any(grepl("^ +2 +1 +0$", out)))
  expect_true(any(grepl("Longest bars", out)))
  expect_identical(sum(grepl("^ +0 +0(\\.0+)? ", out)), 3L) # 3 longest bars
  capture.output(shown <- withVisible(print(b)))
  expect_false(shown$visible)
  expect_identical(shown$value, b)
  witness <- persistent_homology(random_cloud(50, 2, seed = 12),
                                 method = "witness", landmarks = 8,
                                 distance = "minkowski", p = 3)
  expect_output(print(witness),
                "lazy witness on 8 landmarks of 50 points (minkowski distance, p = 3)",
                fixed = TRUE)
  expect_output(print(persistent_homology(dist(square))), "(euclidean distance)",
                fixed = TRUE)
  expect_output(print(persistent_homology(as.dist(as.matrix(dist(square))))),
                "(given distances)", fixed = TRUE)
  s <- summary(b)
  expect_s3_class(s, "summary.kvel_barcode")
  expect_identical(s$dimension, c(0L, 2L))
  expect_identical(s$intervals, c(6L, 1L))
  expect_identical(s$never_die, c(1L, 0L))
  expect_equal(s$max, c(sqrt2, 2 - sqrt2))
  expect_equal(s$total, c(5 * sqrt2, 2 - sqrt2))
  expect_output(print(s), "Persistence")
})

test_that("as_tda_diagram() gives TDA's diagram layout", {
  b <- persistent_homology(square, threshold = 1.2)
  diagram <- as_tda_diagram(b)
  expect_s3_class(diagram, "diagram")
  expect_true(is.matrix(diagram))
  expect_identical(colnames(diagram), c("dimension", "Birth", "Death"))
  expect_identical(unname(diagram[, "Death"]), c(1, 1, 1, 1.2, 1.2))
  expect_identical(attr(diagram, "maxdimension"), 1L)
  expect_identical(attr(diagram, "scale"), c(0, 1.2))
  # Without a cut-off the largest finite value stands for infinity.
  diagram <- as_tda_diagram(persistent_homology(octahedron, max_dimension = 2))
  expect_identical(unname(diagram[, "dimension"]), c(rep(0, 6), 2))
  expect_identical(unname(diagram[6, "Death"]), 2)
  expect_identical(attr(diagram, "scale"), c(0, 2))
  kept <- as_tda_diagram(persistent_homology(square), infinite_death = Inf)
  expect_identical(sum(is.infinite(kept[, "Death"])), 1L)
  expect_identical(attr(kept, "scale"), c(0, sqrt2))
  empty <- as_tda_diagram(persistent_homology(matrix(0, 0, 2)))
  expect_identical(dim(unclass(empty)), c(0L, 3L))
})

test_that("TDA takes the converted barcodes as its own results", {
  skip_if_not_installed("TDA")
  set.seed(21)
  x <- matrix(runif(60), ncol = 2)
  for (dimension in 0:1) {
    # The same Rips diagram as TDA's own, to the bottleneck distance.
    ours <- as_tda_diagram(persistent_homology(x, threshold = 0.6))
    theirs <- TDA::ripsDiag(x, maxdimension = 1, maxscale = 0.6)$diagram
    expect_equal(TDA::bottleneck(ours, theirs, dimension = dimension), 0,
                 info = dimension)
    expect_equal(TDA::wasserstein(ours, theirs, dimension = dimension), 0,
                 info = dimension)
  }
})

test_that("max_dimension beyond n - 2 is lowered with a message, and a complex too large is refused at once", {
  set.seed(3)
  five <- matrix(runif(10), 5)
  cases <- list(
    list(x = five, max_dimension = 7, method = "rips", top = 3),
    list(x = five, max_dimension = 3, method = "rips", top = 3),
    list(x = five[1:2, ], max_dimension = 4, method = "rips", top = 1),
    list(x = five[1:2, ], max_dimension = 1, method = "rips", top = 1),
    list(x = dist(five), max_dimension = 9, method = "rips", top = 3)
  )
  for (case in cases) {
    lowered <- case$max_dimension > case$top
    run <- function() persistent_homology(case$x, max_dimension = case$max_dimension,
                                          method = case$method)
    if (lowered) {
      expect_message(b <- run(), sprintf("lowered from %d to %d", case$max_dimension, case$top))
    } else {
      expect_silent(b <- run())
    }
    expect_equal(attr(b, "max_dimension"), case$top)
    reference <- persistent_homology(case$x, max_dimension = case$top, method = case$method)
    expect_equal(as.data.frame(b), as.data.frame(reference))
  }
  # The corners of a regular simplex: every edge is at the enclosing radius,
  # so the complex is complete and its simplices are counted before any is
  # made.
  corners <- diag(40)
  expect_error(suppressMessages(persistent_homology(corners, max_dimension = 50)),
               class = "kvel_memory_error", regexp = "simplices")
  old <- kvel_memory_limit(2^20)
  on.exit(kvel_memory_limit(old), add = TRUE)
  expect_error(persistent_homology(corners, max_dimension = 4), class = "kvel_memory_error")
  # A cut-off leaves the count unknown: the computation runs.
  forty <- matrix(runif(80), 40)
  expect_s3_class(persistent_homology(forty, max_dimension = 2, threshold = 0.2), "kvel_barcode")
})

test_that("ambiguous representatives, NA on a distance diagonal and too many landmarks", {
  set.seed(8)
  x <- matrix(runif(16), 8)
  expect_error(persistent_homology(x, representatives = "c"), class = "kvel_error",
               regexp = "\"c\" is ambiguous: it could be \"cycles\" or \"cocycles\"", fixed = FALSE)
  expect_identical(attr(persistent_homology(x, representatives = "cy"), "representative_kind"),
                   attr(persistent_homology(x, representatives = "cycles"), "representative_kind"))
  d <- as.matrix(dist(x))
  with_na <- d
  diag(with_na) <- NA
  expect_equal(as.data.frame(persistent_homology(with_na, is_distance = TRUE)),
               as.data.frame(persistent_homology(d, is_distance = TRUE)))
  # Landmarks beyond the distinct points: lowered, with a message.
  repeated <- rbind(x[1:4, ], x[1:4, ])
  cases <- list(
    list(x = repeated, landmarks = 6, used = 4),
    list(x = x[1:4, ], landmarks = 5, used = 4),
    list(x = as.dist(as.matrix(dist(repeated))), landmarks = 7, used = 4),
    list(x = repeated, landmarks = 3, used = 3)
  )
  for (case in cases) {
    run <- function() persistent_homology(case$x, method = "witness", landmarks = case$landmarks)
    if (case$used < case$landmarks) {
      expect_message(b <- run(), sprintf("lowered from %d to %d", case$landmarks, case$used))
    } else {
      expect_no_message(b <- run())
    }
    expect_identical(attr(b, "n_landmarks"), as.integer(case$used))
  }
})
