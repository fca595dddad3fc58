# The R interface collapses the Vietoris-Rips skeleton where that pays: its
# rows are the entry points' (which never collapse) in the order of
# dimension, birth and death, bit for bit, and the barcode is GUDHI's.

collapse_cube <- function(n, seed, grid = 0) {
  set.seed(seed)
  x <- matrix(stats::runif(3 * n), ncol = 3)
  if (grid > 0) x <- floor(x * grid)
  x
}

test_that("collapsed Rips rows are the entry points' rows in order", {
  set.seed(4)
  angle <- stats::runif(560, 0, 2 * pi)
  circle <- cbind(cos(angle), sin(angle)) + stats::rnorm(1120, sd = 0.1)
  cases <- list(
    # dimension 1 past 10^5 edges, dimension 2 past a few thousand
    circle = list(x = circle, dim = 1L, cut = Inf),
    cube = list(x = collapse_cube(120, 1), dim = 2L, cut = Inf),
    cube_cut = list(x = collapse_cube(120, 1), dim = 2L, cut = 0.5),
    grid_ties = list(x = collapse_cube(110, 2, grid = 4), dim = 2L, cut = Inf),
    coincident = list(x = collapse_cube(100, 3, grid = 3)[c(1:100, 1:20), ], dim = 2L, cut = Inf)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    expected <- interface_order(kvel_call("vr_euclidean_kvel", case$x, case$dim, case$cut, 1L, 2))
    for (threads in c(1L, 2L)) {
      got <- persistent_homology(case$x, method = "rips", max_dimension = case$dim,
                                 threshold = case$cut, threads = threads)
      expect_identical(unname(as.matrix(got, layout = "entry_points")), unname(expected), info = paste(name, threads))
    }
  }
})

test_that("distance matrices with Inf keep their rows, and Z/3 keeps its barcode", {
  set.seed(7)
  n <- 80
  d <- matrix(sample(1:6, n * n, replace = TRUE) / 2, n)
  d[lower.tri(d)] <- t(d)[lower.tri(d)]
  d[d == 3] <- Inf
  diag(d) <- 0
  for (cut in c(Inf, 2)) {
    got <- persistent_homology(d, is_distance = TRUE, method = "rips", max_dimension = 2, threshold = cut)
    expected <- interface_order(kvel_call("vr_metric_kvel", d, 2L, cut))
    expect_identical(unname(as.matrix(got, layout = "entry_points")), unname(expected), info = paste("cut", cut))
  }
  # Representatives keep the uncollapsed path: the same rows over Z/3.
  x <- collapse_cube(120, 5)
  plain <- persistent_homology(x, method = "rips", max_dimension = 2, field = 3)
  kept <- persistent_homology(x, method = "rips", max_dimension = 2, field = 3, representatives = TRUE)
  expect_identical(unname(as.matrix(plain)), unname(as.matrix(kept)))
  # And the sparse Rips filtration.
  plain <- persistent_homology(x, method = "rips", max_dimension = 2, approximation = 0.3)
  kept <- persistent_homology(x, method = "rips", max_dimension = 2, approximation = 0.3, representatives = TRUE)
  expect_identical(unname(as.matrix(plain)), unname(as.matrix(kept)))
})

gudhi_collapse_script <- '
import sys
try:
    import gudhi
    import numpy as np
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
x = np.loadtxt(sys.argv[1], ndmin=2)
st = gudhi.RipsComplex(points=x).create_simplex_tree(max_dimension=3)
st.compute_persistence(homology_coeff_field=2, min_persistence=0, persistence_dim_max=True)
for d in range(3):
    for birth, death in st.persistence_intervals_in_dimension(d):
        print(d, repr(float(birth)), repr(float(death)))
'

test_that("the collapsed barcode is GUDHI's", {
  x <- collapse_cube(120, 6)
  lines <- apply(x, 1, function(r) paste(sprintf("%.17g", r), collapse = " "))
  theirs <- gudhi_rows(gudhi_collapse_script, lines)
  skip_if(is.null(theirs), gudhi_skip_reason())
  theirs <- theirs[theirs$death > theirs$birth, ]
  rownames(theirs) <- NULL
  ours <- bars_of(persistent_homology(x, method = "rips", max_dimension = 2))
  expect_equal(ours, theirs, tolerance = 1e-12)
})
