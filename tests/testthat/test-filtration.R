# Filtrations written down simplex by simplex: simplicial_filtration(), its
# completion, its errors and persistent_homology() on it, against complexes
# of known homology over Z/2, the same flag complexes entered as distances
# and as graphs, a literal completion and GUDHI's SimplexTree.

# The flag filtration of the distances d: every set of at most top + 1
# points, at its largest distance.
flag_simplices <- function(d, top) {
  simplices <- list()
  for (size in seq_len(top + 1L)) simplices <- c(simplices, utils::combn(nrow(d), size, simplify = FALSE))
  values <- vapply(simplices, function(s) if (length(s) < 2L) 0 else max(d[s, s]), double(1))
  list(simplices = simplices, values = values)
}

# GUDHI's barcode (Z/2, dimensions 0..top) of the simplices inserted in
# order, or NULL when /usr/bin/python3 cannot import gudhi.
gudhi_simplices_script <- '
import sys
try:
    import gudhi
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
st = gudhi.SimplexTree()
for line in open(sys.argv[1]):
    part = line.split()
    st.insert([int(v) for v in part[1:]], float(part[0]))
st.compute_persistence(homology_coeff_field=2, min_persistence=0, persistence_dim_max=True)
for d in range(int(sys.argv[2]) + 1):
    for birth, death in st.persistence_intervals_in_dimension(d):
        print(d, repr(float(birth)), repr(float(death)))
'

gudhi_filtration_barcode <- function(simplices, values, top) {
  lines <- vapply(seq_along(simplices), function(i) {
    paste(sprintf("%.17g", values[i]), paste(simplices[[i]], collapse = " "))
  }, "")
  gudhi_rows(gudhi_simplices_script, lines, top)
}

# The octahedral sphere.
octahedron <- list(c(1, 3, 5), c(1, 3, 6), c(1, 4, 5), c(1, 4, 6),
                   c(2, 3, 5), c(2, 3, 6), c(2, 4, 5), c(2, 4, 6))

test_that("complexes of known homology give their barcodes over Z/2", {
  bar <- function(dimension, birth, death, times = 1) {
    data.frame(dimension = rep(as.integer(dimension), times), birth = birth, death = death)
  }
  # The projective plane: H1 = H2 = Z/2 over the field of two elements.
  rp2 <- persistent_homology(by_dimension(projective_plane))
  expect_equal(bars_of(rp2), bars_of(rbind(bar(0, 0, 1, 5), bar(0, 0, Inf), bar(1, 1, 2, 9),
                                           bar(1, 1, Inf), bar(2, 2, Inf))))
  expect_identical(attr(rp2, "max_dimension"), 2L)
  expect_identical(attr(rp2, "method"), "filtration")
  expect_identical(attr(rp2, "n_points"), 6L)
  expect_identical(attr(rp2, "n_simplices"), 31)
  expect_null(attr(rp2, "distance"))
  # The sphere: no loop survives its triangles.
  sphere <- by_dimension(octahedron)
  expect_equal(bars_of(persistent_homology(sphere)),
               bars_of(rbind(bar(0, 0, 1, 5), bar(0, 0, Inf), bar(1, 1, 2, 7), bar(2, 2, Inf))))
  # max_dimension cuts the dimensions reported; a cut-off the simplices.
  expect_equal(bars_of(persistent_homology(sphere, max_dimension = 0)),
               bars_of(rbind(bar(0, 0, 1, 5), bar(0, 0, Inf))))
  expect_equal(bars_of(persistent_homology(sphere, threshold = 1.5)),
               bars_of(rbind(bar(0, 0, 1, 5), bar(0, 0, Inf), bar(1, 1, Inf, 7))))
  expect_identical(attr(persistent_homology(sphere, max_dimension = 4), "max_dimension"), 4L)
  # An empty filtration has no intervals.
  empty <- persistent_homology(simplicial_filtration(list(), numeric(0)))
  expect_identical(nrow(empty), 0L)
})

test_that("a flag filtration written down is the Rips and the graph barcode", {
  set.seed(21)
  x <- matrix(stats::runif(18), ncol = 2)
  d <- as.matrix(dist(x))
  flag <- flag_simplices(d, 3L)
  written <- simplicial_filtration(flag$simplices, flag$values)
  pairs <- t(utils::combn(nrow(d), 2L))
  for (cut in c(Inf, 0.6)) {
    ours <- bars_of(persistent_homology(written, max_dimension = 2, threshold = cut))
    expect_equal(ours, bars_of(persistent_homology(d, is_distance = TRUE, method = "rips",
                                                   max_dimension = 2, threshold = cut)),
                 info = cut)
    expect_equal(ours, bars_of(persistent_homology(pairs, method = "graph", weights = d[pairs],
                                                   max_dimension = 2, threshold = cut)),
                 info = cut)
  }
  # The order of the simplices, of the vertices within them and the numbers
  # of the vertices do not matter.
  set.seed(22)
  order <- sample.int(length(flag$simplices))
  shuffled <- lapply(flag$simplices[order], function(s) rev(s) * 10L)
  relabelled <- simplicial_filtration(shuffled, flag$values[order])
  expect_equal(bars_of(persistent_homology(relabelled, max_dimension = 2)),
               bars_of(persistent_homology(written, max_dimension = 2)))
  from_zero <- simplicial_filtration(lapply(flag$simplices, function(s) s - 1L), flag$values)
  expect_equal(bars_of(persistent_homology(from_zero, max_dimension = 2)),
               bars_of(persistent_homology(written, max_dimension = 2)))
  # The library keeps the given order and sorts the vertices of each simplex.
  frame <- as.data.frame(relabelled)
  expect_identical(frame$simplex, lapply(shuffled, function(s) sort(as.integer(s))))
  expect_identical(frame$value, flag$values[order])
  expect_identical(frame$dimension, lengths(shuffled) - 1L)
})

test_that("completion adds each missing face at its earliest coface", {
  set.seed(23)
  tops <- list(c(1, 2, 3, 4), c(2, 3, 5), c(4, 5), c(3, 4, 5, 6), c(7), c(6, 8))
  values <- stats::runif(length(tops))
  # (4, 5) is a face of (3, 4, 5, 6): no later than it.
  values[3] <- values[4] / 2
  completed <- simplicial_filtration(tops, values, complete = TRUE)
  frame <- as.data.frame(completed)
  # The given simplices first, in their order, then the added faces.
  given <- seq_along(tops)
  expect_identical(frame$simplex[given], lapply(tops, function(s) as.integer(sort(s))))
  expect_identical(frame$value[given], values)
  # Each face of a given simplex, not given itself, at the smallest value of
  # the given simplices that contain it.
  keys <- function(simplices) vapply(simplices, paste, "", collapse = "-")
  faces <- all_faces(tops)
  faces <- faces[!keys(faces) %in% keys(lapply(tops, sort))]
  expected <- vapply(faces, function(face) {
    min(values[vapply(tops, function(s) all(face %in% s), logical(1))])
  }, double(1))
  added <- frame[-given, ]
  expect_setequal(keys(added$simplex), keys(faces))
  expect_identical(added$value[match(keys(faces), keys(added$simplex))], expected)
  expect_output(print(completed),
                sprintf("<kvel_filtration> %d simplices (%d faces added by completion)",
                        nrow(frame), length(faces)), fixed = TRUE)
  # The completed filtration is the one written out in full.
  full <- simplicial_filtration(c(tops, faces), c(values, expected))
  by_key <- function(frame) {
    frame <- frame[order(keys(frame$simplex)), ]
    rownames(frame) <- NULL
    frame
  }
  expect_identical(by_key(as.data.frame(full)), by_key(frame))
  expect_equal(bars_of(persistent_homology(completed)), bars_of(persistent_homology(full)))
  # Given faces stay as given; a complete filtration is left as it is.
  again <- simplicial_filtration(frame$simplex, frame$value, complete = TRUE)
  expect_identical(as.data.frame(again), frame)
  expect_output(print(again), sprintf("<kvel_filtration> %d simplices; values from", nrow(frame)),
                fixed = TRUE)
})

test_that("filtrations of GUDHI's SimplexTree give the same barcodes", {
  set.seed(24)
  tetrahedra <- unique(replicate(8, sort(sample.int(9, 4)), simplify = FALSE))
  inside <- function(s) any(vapply(tetrahedra, function(t) all(s %in% t), logical(1)))
  triangles <- Filter(Negate(inside), unique(replicate(14, sort(sample.int(9, 3)), simplify = FALSE)))
  tops <- c(tetrahedra, triangles)
  f <- simplicial_filtration(tops, stats::runif(length(tops)), complete = TRUE)
  frame <- as.data.frame(f)
  theirs <- gudhi_filtration_barcode(frame$simplex, frame$value, top = 2)
  skip_if(is.null(theirs), gudhi_skip_reason())
  expect_equal(bars_of(persistent_homology(f, max_dimension = 2)), theirs, tolerance = 1e-12)
  expect_equal(bars_of(persistent_homology(by_dimension(projective_plane))),
               gudhi_filtration_barcode(all_faces(projective_plane),
                                        lengths(all_faces(projective_plane)) - 1, top = 2))
})

test_that("a data frame of simplices is the same filtration, and prints by dimension", {
  simplices <- list(1, 2, 3, c(1, 2), c(2, 3), c(1, 3), c(1, 2, 3))
  values <- c(0, 0, 0.5, 1, 1, 1.5, 2)
  f <- simplicial_filtration(simplices, values)
  frame <- data.frame(value = values)
  frame$simplex <- simplices
  expect_identical(simplicial_filtration(frame), f)
  expect_identical(simplicial_filtration(as.data.frame(f)), f)
  out <- capture.output(shown <- withVisible(print(f)))
  expect_false(shown$visible)
  expect_identical(out[1], "<kvel_filtration> 7 simplices; values from 0 to 2")
  expect_true(any(grepl("^ +0 +3$", out)))
  expect_true(any(grepl("^ +1 +3$", out)))
  expect_true(any(grepl("^ +2 +1$", out)))
  bars <- persistent_homology(f)
  expect_output(print(bars), "user filtration of 7 simplices", fixed = TRUE)
  expect_output(print(summary(bars)), "user filtration of 7 simplices", fixed = TRUE)
  expect_identical(attr(bars[bars$dimension == 1, ], "n_simplices"), 7)
  expect_output(print(simplicial_filtration(list(4), 1)), "<kvel_filtration> 1 simplex; values from 1 to 1",
                fixed = TRUE)
})

test_that("a filtration that is not one, and bad arguments, are clear errors", {
  simplices <- list(1, 2, c(1, 2))
  cases <- list(
    list(quote(simplicial_filtration(list(1, 2, c(1, 2)), c(0, 1, 0.5))),
         "Simplex 3 (vertices 1, 2) enters at 0.5, before its face (2) at 1."),
    list(quote(simplicial_filtration(list(1, 2, c(2, 1), c(1, 2)), c(0, 0, 1, 1))),
         "Simplex 4 (vertices 1, 2) is listed twice: also as simplex 3."),
    list(quote(simplicial_filtration(list(1, 2, c(1, 2)), c(0, NaN, 1))),
         "Simplex 2 (vertices 2) has a NaN value."),
    list(quote(simplicial_filtration(list(1, 2, c(1, 2)), c(0, NA, 1))),
         "Simplex 2 (vertices 2) has a NaN value."),
    list(quote(simplicial_filtration(list(1, c(2, 2)), c(0, 1))),
         "Simplex 2 (vertices 2, 2) repeats vertex 2."),
    list(quote(simplicial_filtration(list(1, c(1, -2)), c(0, 1))),
         "Simplex 2 (vertices 1, -2) has a negative vertex."),
    list(quote(simplicial_filtration(list(1, c(1, NA)), c(0, 1))),
         "Simplex 2 (vertices 1, NA) has a missing vertex (NA)."),
    list(quote(simplicial_filtration(list(1, c(1, 2.5)), c(0, 1))),
         "Simplex 2 (vertices 1, 2.5) has a vertex that is not a whole number."),
    list(quote(simplicial_filtration(list(1, c(1, 2)), c(0, 1))),
         "Simplex 2 (vertices 1, 2) lacks its face (2)."),
    list(quote(simplicial_filtration(list(c(1, 2, 3), c(1, 2)), c(1, 2), complete = TRUE)),
         "Simplex 1 (vertices 1, 2, 3) enters at 1, before its face (1, 2) at 2."),
    list(quote(simplicial_filtration(list(c(1, 2, 3), 1), c(1, 2), complete = TRUE)),
         "Simplex 2 (vertices 1) enters at 2, after its added coface (1, 2) at 1."),
    list(quote(simplicial_filtration(list(c(1, 2), c(1, -2), c(NA, 1)), c(NaN, 1, 1))),
         "Simplex 2 (vertices 1, -2) has a negative vertex."),
    list(quote(simplicial_filtration(list(1, integer(0)), c(0, 1))), "Simplex 2 has no vertices."),
    list(quote(simplicial_filtration(list(1, "a"), c(0, 1))),
         "Simplex 2 must be a vector of vertex numbers, not a character."),
    list(quote(simplicial_filtration(simplices, c(0, 1))),
         "`values` must have one value per simplex (3), not 2."),
    list(quote(simplicial_filtration(simplices, c("0", "0", "1"))),
         "`values` must be a numeric vector, one value per simplex, not a character."),
    list(quote(simplicial_filtration(simplices)), "`values` is missing: one value per simplex."),
    list(quote(simplicial_filtration(1:3, 1:3)),
         "`simplices` must be a list of vertex vectors, or a data frame with the columns `simplex` and `value`, not an integer."),
    list(quote(simplicial_filtration(simplices, c(0, 0, 1), complete = NA)),
         "`complete` must be TRUE or FALSE, not NA."),
    list(quote(simplicial_filtration(data.frame(value = 1:2, other = 1:2))),
         "A data frame of simplices needs a list column `simplex` and a column `value`; `simplices` has `value`, `other`."),
    list(quote(simplicial_filtration(data.frame(simplex = 1:2, value = 1:2))),
         "The column `simplex` must be a list of vertex vectors, not an integer."),
    list(quote(simplicial_filtration(as.data.frame(simplicial_filtration(simplices, c(0, 0, 1))), 1)),
         "A data frame of simplices holds their values: give it alone, without `values`."),
    list(quote(persistent_homology(simplicial_filtration(simplices, c(0, 0, 1)), representatives = TRUE)),
         "A user filtration (`kvel_filtration`) has no representative cycles."),
    list(quote(persistent_homology(simplicial_filtration(simplices, c(0, 0, 1)), method = "rips")),
         "Unused argument: `method`."),
    list(quote(persistent_homology(simplicial_filtration(simplices, c(0, 0, 1)), max_dimension = -1)),
         "`max_dimension` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(simplicial_filtration(simplices, c(0, 0, 1)), threshold = -1)),
         "`threshold` must be a single non-negative number (Inf for none), not -1."),
    list(quote(persistent_homology(structure(list(1), class = "kvel_filtration"))),
         "`x` is not a valid `kvel_filtration`; make one with simplicial_filtration().")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

test_that("a completion out of reach is refused at once, by class, with its faces", {
  # 2^45 - 2 faces to add: refused before anything is built.
  expect_error(simplicial_filtration(list(1:45), 1, complete = TRUE),
               "may add up to 35184372088830 faces", fixed = TRUE, class = "kvel_memory_error")
  # More than any filtration can hold.
  expect_error(simplicial_filtration(list(1:70), 1, complete = TRUE),
               "The completion would add at least 1.18e+21 faces, more than a filtration can hold.",
               fixed = TRUE, class = "kvel_input_error")
  # The filtration's own faults are still named first.
  expect_error(simplicial_filtration(list(1:45, c(2, 2)), c(1, 1), complete = TRUE),
               "Simplex 2 (vertices 2, 2) repeats vertex 2.", fixed = TRUE, class = "kvel_input_error")
  # Under a lower limit: one simplex of 12 vertices is refused, but not its
  # faces written out in full, with nothing to add.
  old <- kvel_memory_limit(2^19)
  on.exit(kvel_memory_limit(old))
  expect_error(simplicial_filtration(list(1:12), 1, complete = TRUE), "faces",
               class = "kvel_memory_error")
  faces <- all_faces(list(1:12))
  full <- simplicial_filtration(faces, lengths(faces), complete = TRUE)
  expect_identical(length(full$values), 4095L)
  expect_identical(attr(full, "added"), 0L)
  kvel_memory_limit(2^23)
  expect_identical(length(simplicial_filtration(list(1:12), 1, complete = TRUE)$values), 4095L)
})

test_that("a time limit stops the completion and the reduction, and the next call runs", {
  with_time_limit <- function(seconds, expr) {
    setTimeLimit(elapsed = seconds, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
    expr
  }
  # A single simplex: all the time is the completion's 2^19 - 2 faces.
  expect_error(with_time_limit(0.05, simplicial_filtration(list(1:19), 1, complete = TRUE)), "time limit")
  # Values out of the strip's order, so that the reduction has work.
  strip <- lapply(seq_len(2e5), function(i) c(i, i + 1L, i + 2L))
  f <- simplicial_filtration(strip, (seq_along(strip) * 7919) %% 1000, complete = TRUE)
  expect_error(with_time_limit(0.05, persistent_homology(f)), "time limit")
  # Nothing of the stopped calls is left behind.
  small <- simplicial_filtration(list(1:4), 1, complete = TRUE)
  expect_identical(bars_of(persistent_homology(small)),
                   bars_of(data.frame(dimension = 0L, birth = 1, death = Inf)))
})

test_that("random written filtrations with ties: packed and unpacked vertices, a literal completion, GUDHI", {
  keys <- function(simplices) vapply(simplices, function(s) paste(sort(s), collapse = "-"), "")
  cases <- list(
    list(seed = 31, vertices = 9, tops = 12, largest = 4, levels = 3),
    list(seed = 32, vertices = 14, tops = 40, largest = 3, levels = 5),
    list(seed = 33, vertices = 7, tops = 8, largest = 5, levels = 2),
    list(seed = 34, vertices = 30, tops = 90, largest = 4, levels = 10)
  )
  for (case in cases) {
    set.seed(case$seed)
    tops <- replicate(case$tops, sample.int(case$vertices, sample(2:case$largest, 1)), simplify = FALSE)
    # Tops given twice are one simplex; one of the faces given among them.
    tops <- tops[!duplicated(keys(tops))]
    drawn <- sample(seq_len(case$levels), length(tops), replace = TRUE) / case$levels
    # No earlier than the given simplices among its faces.
    values <- vapply(tops, function(s) max(drawn[vapply(tops, function(t) all(t %in% s), logical(1))]), double(1))
    f <- simplicial_filtration(tops, values, complete = TRUE)
    frame <- as.data.frame(f)
    # Each added face at the smallest value of the given simplices holding it.
    added <- frame[-seq_along(tops), ]
    expected <- vapply(added$simplex, function(face) {
      min(values[vapply(tops, function(s) all(face %in% s), logical(1))])
    }, double(1))
    expect_identical(added$value, expected, info = case$seed)
    expect_setequal(keys(c(tops, added$simplex)), keys(all_faces(tops)))
    # Vertex numbers that fill a 64-bit key, and too large for one: the same
    # filtration and the same barcode, bit for bit.
    ours <- persistent_homology(f)
    for (shift in c(2^15, 2^30)) {
      far <- simplicial_filtration(lapply(tops, function(s) s + shift), values, complete = TRUE)
      expect_identical(far$vertices - as.integer(shift), f$vertices, info = case$seed)
      expect_identical(far[c("sizes", "values")], f[c("sizes", "values")], info = case$seed)
      expect_identical(as.data.frame(persistent_homology(far)), as.data.frame(ours), info = case$seed)
    }
    theirs <- gudhi_filtration_barcode(frame$simplex, frame$value, top = case$largest - 1L)
    skip_if(is.null(theirs), gudhi_skip_reason())
    expect_equal(bars_of(ours), theirs, tolerance = 1e-12, info = case$seed)
  }
})

test_that("a filtration changed after it was made is checked again, one left as made is not", {
  made <- simplicial_filtration(list(c(1, 2, 3), c(2, 3, 4)), c(1, 2), complete = TRUE)
  expect_match(attr(made, "digest"), "^[0-9a-f]{16}$")
  # The same barcode with the digest, without it, and with a stale one.
  bare <- made
  attr(bare, "digest") <- NULL
  stale <- made
  attr(stale, "digest") <- "0123456789abcdef"
  expect_identical(persistent_homology(made), persistent_homology(bare))
  expect_identical(persistent_homology(made), persistent_homology(stale))
  # Each element changed, the digest kept: the library's check names the fault.
  cases <- list(
    list(change = function(x) { x$values[1] <- 0; x },
         error = "simplex 1 (vertices 1, 2, 3) enters at 0, before its face (2, 3) at 1"),
    list(change = function(x) { x$vertices[c(1, 2)] <- x$vertices[c(2, 1)]; x },
         error = NA),
    list(change = function(x) { x$vertices[1] <- 3L; x },
         error = "simplex 1 (vertices 2, 3, 3) repeats vertex 3"),
    list(change = function(x) { x$values[3] <- NaN; x },
         error = "has a NaN value"),
    list(change = function(x) { x$values <- x$values[-1]; x$sizes <- x$sizes[-1]; x$vertices <- x$vertices[-(1:3)]; x },
         error = NA)
  )
  for (case in cases) {
    changed <- case$change(made)
    expect_identical(attr(changed, "digest"), attr(made, "digest"))
    if (is.na(case$error)) {
      # Still a filtration: the barcode of the changed one, as a fresh check finds it.
      fresh <- changed
      attr(fresh, "digest") <- NULL
      expect_identical(persistent_homology(changed), persistent_homology(fresh))
    } else {
      expect_error(persistent_homology(changed), case$error, fixed = TRUE, class = "kvel_input_error")
    }
  }
  # The digest is the same for the same filtration made twice, and differs
  # for a value's sign of zero.
  expect_identical(attr(simplicial_filtration(list(c(1, 2, 3), c(2, 3, 4)), c(1, 2), complete = TRUE), "digest"),
                   attr(made, "digest"))
  expect_false(identical(attr(simplicial_filtration(list(1), 0), "digest"),
                         attr(simplicial_filtration(list(1), -0), "digest")))
})
