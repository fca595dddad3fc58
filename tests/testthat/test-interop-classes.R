# The diagram classes of the tdaverse, in and out.

# The rows of any diagram kvel reads, in a canonical order.
canonical_rows <- function(x) {
  input <- kvel:::diagram_input(x, "x")
  frame <- data.frame(dimension = input$dimension, birth = input$points[, 1],
                      death = input$points[, 2])
  frame <- frame[order(frame$dimension, frame$birth, frame$death), ]
  rownames(frame) <- NULL
  frame
}

interop_fixture <- function() {
  set.seed(61)
  angle <- runif(30, 0, 2 * pi)
  cloud <- cbind(cos(angle), sin(angle)) + rnorm(60, sd = 0.1)
  list(cloud = cloud, bars = persistent_homology(cloud, max_dimension = 2),
       other = persistent_homology(matrix(rnorm(50, sd = 0.7), ncol = 2)))
}

# The layouts of one barcode in each class, infinite deaths kept.
each_class <- function(bars) {
  classes <- list(
    kvel_barcode = bars,
    plain_frame = as.data.frame(bars),
    phom = as_phom(bars),
    tda = as_tda_diagram(bars, infinite_death = Inf),
    tdastats = as.matrix(bars)
  )
  if (requireNamespace("phutil", quietly = TRUE)) classes$persistence <- as_persistence(bars)
  classes
}

test_that("the converters round-trip", {
  bars <- interop_fixture()$bars
  phom <- as_phom(bars)
  expect_s3_class(phom, c("PHom", "data.frame"), exact = TRUE)
  expect_identical(names(phom), c("dimension", "birth", "death"))
  expect_type(phom$dimension, "integer")
  expect_identical(canonical_rows(phom), canonical_rows(bars))
  for (layout in each_class(bars)) {
    expect_identical(canonical_rows(layout), canonical_rows(bars))
    expect_identical(canonical_rows(as_phom(layout)), canonical_rows(bars))
  }
  if (requireNamespace("ripserr", quietly = TRUE)) {
    expect_identical(ripserr::PHom(phom), phom)  # ripserr's validation passes
  }
  skip_if_not_installed("phutil")
  p <- as_persistence(bars)
  expect_s3_class(p, "persistence")
  expect_length(p$pairs, 3L)  # dimensions 0 to 2, the last one empty
  expect_identical(nrow(p$pairs[[3]]), 0L)
  expect_identical(p$metadata$engine, "kvel::persistent_homology")
  # phutil's generic dispatches to kvel's method, and kvel's function to phutil's
  expect_identical(phutil::as_persistence(bars), p)
  expect_identical(as_persistence(phom), phutil::as_persistence(phom))
  # phutil's own reading of the object
  expect_identical(as.data.frame(p)$death, phom$death)
})

test_that("every statistic gives the same value for each class of the same diagram", {
  fixture <- interop_fixture()
  bars <- fixture$bars
  other <- fixture$other
  grid <- seq(0, 1.5, length.out = 31)
  statistics <- list(
    bottleneck = function(x) bottleneck_distance(x, other, dimension = NULL),
    wasserstein = function(x) wasserstein_distance(other, x, order = 2, relative_error = 0),
    matrix = function(x) as.vector(diagram_distances(list(x, other, bars), "wasserstein", dimension = 1)),
    kernel = function(x) diagram_kernel(list(x, other), "persistence_scale_space", scale = 0.01),
    landscape = function(x) persistence_landscape(x, dimension = 1, k = 1:2, grid = grid),
    silhouette = function(x) persistence_silhouette(x, dimension = 0, grid = grid),
    image = function(x) as.vector(persistence_image(x, dimension = 1, resolution = 5)),
    betti = function(x) as.vector(betti_curve(x, 0, grid)),
    euler = function(x) as.vector(euler_characteristic_curve(x, grid, average = TRUE, max_dimension = 2)),
    life = function(x) as.vector(normalised_life_curve(x, 1, grid)),
    entropy = function(x) persistence_entropy(x),
    self = function(x) bottleneck_distance(x, bars, dimension = 1)
  )
  layouts <- each_class(bars)
  for (name in names(statistics)) {
    expected <- statistics[[name]](bars)
    for (layout in names(layouts)) {
      expect_equal(statistics[[name]](layouts[[layout]]), expected, tolerance = 1e-13,
                   info = paste(name, layout))
    }
  }
  # the intervals of one dimension as a two-column matrix
  h1 <- as.matrix(bars)[as.matrix(bars)[, 1] == 1, 2:3]
  expect_identical(bottleneck_distance(h1, other), bottleneck_distance(bars, other))
  expect_equal(persistence_landscape(h1, k = 1:2, grid = grid),
               persistence_landscape(bars, k = 1:2, grid = grid), tolerance = 1e-13)
})

test_that("the diagrams the other packages compute are read as they are", {
  fixture <- interop_fixture()
  cloud <- fixture$cloud
  bars <- persistent_homology(cloud, max_dimension = 1)
  if (requireNamespace("ripserr", quietly = TRUE)) {
    phom <- ripserr::vietoris_rips(cloud, max_dim = 1)
    expect_lt(bottleneck_distance(phom, bars, dimension = NULL), 1e-6)
  }
  if (requireNamespace("TDAstats", quietly = TRUE)) {
    homology <- TDAstats::calculate_homology(cloud, dim = 1)
    expect_lt(bottleneck_distance(homology, bars, dimension = 1), 1e-6)
    expect_lt(abs(persistence_entropy(homology, dimension = 1) -
                    persistence_entropy(bars, dimension = 1)), 1e-6)
  }
  if (requireNamespace("TDA", quietly = TRUE)) {
    diagram <- TDA::ripsDiag(cloud, maxdimension = 1, maxscale = 3)$diagram
    expect_lt(bottleneck_distance(diagram, bars, dimension = 1), 1e-6)
  }
  skip_if_not_installed("phutil")
  # phutil's bottleneck distance, on kvel's converted barcodes
  other <- fixture$other
  expect_equal(phutil::bottleneck_distance(as_persistence(bars), as_persistence(other), dimension = 1),
               bottleneck_distance(bars, other), tolerance = 1e-7)  # phutil is within sqrt(eps)
})

test_that("a diagram of one dimension cannot become a barcode, and bad objects say so", {
  cases <- list(
    list(quote(as_phom(cbind(0, 1))), "a diagram of one dimension"),
    list(quote(as_phom("a")), "`x` must be a `kvel_barcode`"),
    list(quote(bottleneck_distance(structure(list(pairs = list(1:3)), class = "persistence"), cbind(0, 1))),
         "pairs of dimension 0 are not a two-column numeric matrix"),
    list(quote(persistence_landscape(data.frame(dimension = 0, birth = 1, death = 0))),
         "is not a persistence diagram: row 1")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})
