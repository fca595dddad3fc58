# Coefficients in Z/p: the argument `field` for every method and input, its
# errors, what the barcode records and prints, the spaces whose homology
# depends on the field, representatives over Z/3, and Z/p barcodes against
# GUDHI's homology_coeff_field and ripserr's `p`.

# Rounded distances of random points, so that many of them tie.
tied_distances <- function(seed, n, step) {
  set.seed(seed)
  round(as.matrix(dist(matrix(stats::rnorm(3 * n), ncol = 3))) / step) * step
}

# 80 points of the real projective plane: the upper half of a Fibonacci
# sphere through the Veronese map.
veronese_plane <- function(n = 80) {
  i <- seq_len(2 * n) - 0.5
  z <- 1 - i / n
  angle <- pi * (1 + sqrt(5)) * i
  s <- cbind(sqrt(1 - z^2) * cos(angle), sqrt(1 - z^2) * sin(angle), z)[z > 0, ]
  cbind(s[, 1] * s[, 2], s[, 1] * s[, 3], s[, 2] * s[, 3], (s[, 1]^2 - s[, 2]^2) / 2,
        (s[, 1]^2 + s[, 2]^2 - 2 * s[, 3]^2) / sqrt(12))
}

# The longest finite bar of dimension d.
longest <- function(bars, d) {
  p <- bars$death - bars$birth
  max(c(0, p[bars$dimension == d & is.finite(p)]))
}

# The Klein bottle from a 3 by 3 grid of squares, (i, 3) = (i, 0) and
# (3, j) = (0, 3 - j), vertices 1..9.
klein_bottle <- local({
  v <- function(i, j) {
    if (j == 3) j <- 0
    if (i == 3) {
      i <- 0
      j <- (3 - j) %% 3
    }
    i * 3 + j + 1
  }
  triangles <- list()
  for (i in 0:2) for (j in 0:2) {
    triangles <- c(triangles, list(c(v(i, j), v(i + 1, j), v(i + 1, j + 1)),
                                   c(v(i, j), v(i, j + 1), v(i + 1, j + 1))))
  }
  triangles
})

never_dying <- function(bars, top = 2) {
  vapply(0:top, function(d) sum(bars$dimension == d & is.infinite(bars$death)), integer(1))
}

test_that("the projective plane and the Klein bottle show their torsion", {
  rp2 <- by_dimension(projective_plane)
  expect_identical(never_dying(persistent_homology(rp2)), c(1L, 1L, 1L))
  expect_identical(never_dying(persistent_homology(rp2, field = 3)), c(1L, 0L, 0L))
  klein <- by_dimension(klein_bottle)
  expect_identical(never_dying(persistent_homology(klein)), c(1L, 2L, 1L))
  expect_identical(never_dying(persistent_homology(klein, field = 3)), c(1L, 1L, 0L))
  expect_identical(never_dying(persistent_homology(klein, field = 65521)), c(1L, 1L, 0L))

  # A point sample: long bars in dimensions 1 and 2 over Z/2, only short
  # ones over Z/3 and Z/5; dimension 0 does not depend on the field.
  x <- veronese_plane()
  z2 <- persistent_homology(x, max_dimension = 2, method = "rips")
  for (p in c(3, 5)) {
    zp <- persistent_homology(x, max_dimension = 2, method = "rips", field = p)
    expect_gt(longest(z2, 1), 3 * longest(zp, 1))
    expect_gt(longest(z2, 2), 10 * longest(zp, 2))
    expect_equal(bars_of(zp[zp$dimension == 0, ]), bars_of(z2[z2$dimension == 0, ]))
  }
})

test_that("every method and input computes over the field it is given", {
  # The 1-skeleton of the barycentric subdivision of the projective plane,
  # whose clique complex is that subdivision: a graph with torsion.
  faces <- all_faces(projective_plane)
  pairs <- which(outer(seq_along(faces), seq_along(faces), Vectorize(function(a, b) {
    length(faces[[a]]) < length(faces[[b]]) && all(faces[[a]] %in% faces[[b]])
  })), arr.ind = TRUE)
  edges <- unname(pairs[, c("row", "col")])
  d <- tied_distances(3, 12, 0.25)
  x <- cmdscale(d, k = 3)
  set.seed(4)
  cases <- list(
    graph = function(field) persistent_homology(edges, method = "graph", max_dimension = 2, field = field),
    rips = function(field) persistent_homology(d, is_distance = TRUE, method = "rips", max_dimension = 2, field = field),
    dist = function(field) persistent_homology(as.dist(d), method = "rips", max_dimension = 2, field = field),
    points = function(field) persistent_homology(x, method = "rips", max_dimension = 2, field = field),
    frame = function(field) persistent_homology(as.data.frame(x), max_dimension = 2, field = field),
    dtm = function(field) persistent_homology(x, method = "dtm", k = 2, max_dimension = 2, field = field),
    witness = function(field) {
      set.seed(1)
      persistent_homology(x, method = "witness", landmarks = 8, max_dimension = 2, field = field)
    },
    values = function(field) persistent_homology(d, is_distance = TRUE, method = "rips",
                                                 vertex_values = seq_len(12) / 12, max_dimension = 2,
                                                 field = field),
    series = function(field) persistent_homology(sin(1:40 / 3), embedding = c(dimension = 2, delay = 3),
                                                 field = field)
  )
  for (name in names(cases)) {
    z3 <- cases[[name]](3)
    expect_identical(attr(z3, "field"), 3L, info = name)
    expect_identical(attr(cases[[name]](2), "field"), 2L, info = name)
  }
  # Negative values go to the explicit pipeline: the same bars, shifted.
  set.seed(5)
  w <- round(stats::runif(nrow(edges)), 1)
  v <- round(stats::runif(max(edges)), 1)
  shifted <- persistent_homology(edges, method = "graph", weights = w - 5, vertex_values = v - 5,
                                 max_dimension = 2, field = 3)
  plain <- persistent_homology(edges, method = "graph", weights = w, vertex_values = v, max_dimension = 2, field = 3)
  expect_equal(bars_of(shifted), transform(bars_of(plain), birth = birth - 5, death = death - 5))
  expect_identical(never_dying(cases$graph(2)), c(1L, 1L, 1L))
  expect_identical(never_dying(cases$graph(3)), c(1L, 0L, 0L))
  if (requireNamespace("igraph", quietly = TRUE)) {
    g <- igraph::graph_from_edgelist(edges, directed = FALSE)
    expect_identical(never_dying(persistent_homology(g, max_dimension = 2, field = 3)), c(1L, 0L, 0L))
  }
  # The many-clouds path: each cloud as alone.
  clouds <- list(plane = veronese_plane(40), d = as.dist(d))
  many <- persistent_homology(clouds, method = "rips", max_dimension = 2, field = 3)
  expect_match(paste(capture.output(print(many)), collapse = " "), "coefficients in Z/3")
  for (name in names(clouds)) {
    expect_identical(attr(many[[name]], "field"), 3L)
    expect_equal(bars_of(many[[name]]),
                 bars_of(persistent_homology(clouds[[name]], method = "rips", max_dimension = 2, field = 3)))
  }
})

test_that("a field that is not a prime the library takes is an error naming the accepted primes", {
  x <- matrix(stats::runif(20), ncol = 2)
  for (bad in list(4, 1, 0, -3, 2.5, 65537, 65535, 1e10, NA, "3", c(2, 3), TRUE, NULL)) {
    expect_error(persistent_homology(x, field = bad),
                 "`field` must be a prime from 2 to 65521", class = "kvel_error",
                 info = paste(deparse(bad), collapse = ""))
  }
  expect_error(persistent_homology(by_dimension(projective_plane), field = 9),
               "not 9", class = "kvel_error")
  expect_error(persistent_homology(list(x, x), field = 6), "`field` must be a prime", class = "kvel_error")
  # Representatives of cubical complexes, and shortened ones, are over Z/2 only.
  expect_error(persistent_homology(matrix(stats::runif(16), 4), method = "cubical", field = 3,
                                   representatives = TRUE), "Z/2 only", class = "kvel_error")
  expect_error(persistent_homology(matrix(stats::runif(16), 4), method = "cubical", field = 4),
               "`field` must be a prime", class = "kvel_error")
  expect_error(persistent_homology(x, representatives = TRUE, shorten = 1, field = 3), "Z/2 only",
               class = "kvel_error")
  # The binding takes the field of the request and refuses it for an array.
  request <- kvel:::persistence_request("points", "rips", 1L, distance_code = 1L, field = 4L)
  expect_error(kvel:::native_persistence(x, request, 1L), "coefficient field", class = "kvel_error")
  array_request <- list(input = "array", method = "cubical", max_dimension = 1L, threshold = Inf,
                        construction = "T", superlevel = FALSE, periodic = c(FALSE, FALSE),
                        representatives = 0L, field = 4L)
  expect_error(kvel:::native_persistence(matrix(1, 2, 2), array_request, 1L), "prime", class = "kvel_error")
})

test_that("the barcode, its summary and its TDA diagram name the field", {
  bars <- persistent_homology(veronese_plane(40), max_dimension = 2, field = 3)
  expect_match(paste(capture.output(print(bars)), collapse = "\n"), "coefficients in Z/3")
  expect_match(paste(capture.output(print(summary(bars))), collapse = "\n"), "coefficients in Z/3")
  expect_false(any(grepl("coefficients", capture.output(print(persistent_homology(veronese_plane(40)))))))
  expect_identical(attr(bars[bars$dimension == 1, ], "field"), 3L)
  expect_identical(attr(as_tda_diagram(bars), "field"), 3L)
  expect_identical(attr(as_tda_diagram(persistent_homology(veronese_plane(40))), "field"), 2L)
})

test_that("confidence_band keeps the field and permutation_test refuses mixed fields", {
  x <- veronese_plane(40)
  bars <- persistent_homology(x, method = "rips", field = 3)
  # The settings of every subsample's diagram, and a band computed with them.
  expect_identical(kvel:::subsample_settings(bars, "points", 1, list())$field, 3L)
  expect_identical(kvel:::subsample_settings(bars, "points", 1, list(field = 5))$field, 5)
  expect_s3_class(confidence_band(bars, x, B = 3, subsample = 20), "kvel_band")
  two <- lapply(1:2, function(i) persistent_homology(x[1:(20 + i), ]))
  three <- lapply(1:2, function(i) persistent_homology(x[1:(20 + i), ], field = 3))
  expect_error(permutation_test(two, three, B = 5), "different fields \\(Z/2, Z/3\\)", class = "kvel_error")
  expect_s3_class(permutation_test(three, rev(three), B = 5), "htest")
})

gudhi_rips_script <- '
import sys
try:
    import gudhi
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
rows = [[float(v) for v in line.split()] for line in open(sys.argv[1])]
top, field = int(sys.argv[2]), int(sys.argv[3])
st = gudhi.RipsComplex(distance_matrix=rows).create_simplex_tree(max_dimension=top + 1)
st.compute_persistence(homology_coeff_field=field, min_persistence=0, persistence_dim_max=True)
for d in range(top + 1):
    for birth, death in st.persistence_intervals_in_dimension(d):
        print(d, repr(float(birth)), repr(float(death)))
'

test_that("Z/p barcodes of clouds with ties are GUDHI's and ripserr's", {
  compared <- FALSE
  for (case in list(list(seed = 1, n = 30, step = 0.2, top = 2), list(seed = 2, n = 40, step = 0.1, top = 1),
                    list(seed = 5, n = 18, step = 0.5, top = 3))) {
    d <- tied_distances(case$seed, case$n, case$step)
    lines <- apply(d, 1, function(r) paste(sprintf("%.17g", r), collapse = " "))
    for (p in c(3, 5, 7)) {
      ours <- bars_of(persistent_homology(d, is_distance = TRUE, method = "rips", max_dimension = case$top,
                                          field = p))
      theirs <- gudhi_rows(gudhi_rips_script, lines, c(case$top, p))
      if (!is.null(theirs)) {
        compared <- TRUE
        expect_equal(ours, theirs, info = paste("GUDHI, seed", case$seed, "p", p))
      }
      if (requireNamespace("ripserr", quietly = TRUE)) {
        compared <- TRUE
        r <- ripserr::vietoris_rips(as.dist(d), max_dim = case$top, p = p)
        r <- bars_of(data.frame(dimension = r$dimension, birth = r$birth, death = r$death))
        # ripserr reports the component that never dies at the cut-off.
        r$death[r$dimension == 0 & r$death >= max(d)] <- Inf
        expect_equal(ours, bars_of(r[r$death > r$birth, ]), tolerance = 1e-6, info = paste("ripserr, seed", case$seed, "p", p))
      }
    }
  }
  if (!compared) skip(paste("neither oracle could run: ripserr is not installed;", gudhi_skip_reason()))
})

# The boundary of a representative over Z/p (a matrix with the column
# `coefficient`), mod p, as a table of faces.
boundary_mod <- function(m, p) {
  vertices <- m[, colnames(m) != "coefficient", drop = FALSE]
  k <- ncol(vertices)
  faces <- list()
  for (j in seq_len(k)) {
    key <- apply(vertices[, -j, drop = FALSE], 1, paste, collapse = "-")
    faces[[j]] <- data.frame(key = key, coefficient = (-1)^(j - 1) * m[, "coefficient"])
  }
  all <- do.call(rbind, faces)
  sums <- tapply(all$coefficient, all$key, sum) %% p
  sums[sums != 0]
}

test_that("representatives over Z/3 are cycles mod 3 born at the birth", {
  for (seed in 1:3) {
    set.seed(seed)
    x <- round(matrix(stats::runif(3 * 40), ncol = 3), 1)
    bars <- persistent_homology(x, method = "rips", max_dimension = 2, representatives = TRUE, field = 3)
    plain <- persistent_homology(x, method = "rips", max_dimension = 2, field = 3)
    expect_equal(bars_of(bars), bars_of(plain))
    d <- as.matrix(dist(x))
    for (i in which(bars$dimension >= 1)) {
      m <- representative(bars, i)
      expect_identical(colnames(m)[ncol(m)], "coefficient")
      expect_true(all(m[, "coefficient"] %in% 1:2))
      expect_length(boundary_mod(m, 3), 0)
      # Its latest simplex is at the birth, and the values are the simplices'.
      vertices <- m[, colnames(m) != "coefficient", drop = FALSE]
      values <- apply(vertices, 1, function(s) max(d[s, s]))
      expect_equal(attr(m, "value"), values)
      expect_equal(max(values), bars$birth[i])
    }
  }
  # Over Z/2 the matrix keeps its shape; cocycles over Z/3 have coefficients too.
  x <- veronese_plane(40)
  expect_null(colnames(representative(persistent_homology(x, representatives = TRUE), which.max(
    persistent_homology(x)$dimension))))
  co <- persistent_homology(x, representatives = "cocycles", field = 3)
  expect_identical(colnames(representative(co, which.max(co$dimension)))[3], "coefficient")
})
