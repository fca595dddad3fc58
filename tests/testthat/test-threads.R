# Results never depend on the number of threads; the count is checked, and
# the entry points' own setting comes back after each call.

test_that("persistent_homology() gives the same barcode on 1, 2, 3 and 8 threads", {
  set.seed(11)
  cloud <- matrix(runif(3 * 400), ncol = 3)
  grid <- as.matrix(expand.grid(1:9, 1:9, 1:3))          # many equal distances
  far <- dist(rbind(matrix(rnorm(60), ncol = 2), c(1e300, 1e300)))  # Inf among the distances
  cases <- list(
    rips = function(t) persistent_homology(cloud, method = "rips", threads = t),
    rips_dim2_cut = function(t) persistent_homology(cloud[1:150, ], 2, threshold = 0.3,
                                                     method = "rips", threads = t),
    grid_ties = function(t) persistent_homology(grid, 2, method = "rips", distance = "manhattan",
                                                threads = t),
    dist_with_inf = function(t) persistent_homology(far, 2, threads = t),
    witness_seeded = function(t) {
      set.seed(5)
      persistent_homology(cloud, 2, method = "witness", landmarks = 40, threads = t)
    },
    auto_large = function(t) {
      set.seed(6)
      persistent_homology(matrix(runif(3 * 3000), ncol = 3), threads = t)
    }
  )
  for (name in names(cases)) {
    reference <- cases[[name]](1L)
    for (threads in c(2L, 3L, 8L)) {
      expect_identical(cases[[name]](threads), reference, info = paste(name, threads, "threads"))
    }
  }
})

test_that("the six entry points give the same matrix whatever the library's thread count", {
  set.seed(12)
  points <- matrix(runif(2 * 300), ncol = 2)
  distances <- as.matrix(dist(points))
  calls <- list(
    vr_euclidean_kvel = list(points, 1L, Inf, 1L, 2),
    vr_metric_kvel = list(distances, 2L, 0.2),
    lw_euclidean_kvel = list(points, 1L, Inf, 30L, 100L, 3L, 2),
    lw_metric_kvel = list(distances, 2L, Inf, 30L, 100L),
    default_euclidean_kvel = list(points, 1L, Inf, 6L, 3),
    default_metric_kvel = list(distances, 1L, Inf)
  )
  before <- kvel:::native_threads(NA)[1L]
  on.exit(kvel:::native_threads(before))
  for (name in names(calls)) {
    run <- function(threads) {
      kvel:::native_threads(threads)
      .Call("kvel_seed_rand", 7L, PACKAGE = "kvel")
      do.call(.Call, c(list(name), calls[[name]], list(PACKAGE = "kvel")))
    }
    reference <- run(1L)
    for (threads in c(2L, 8L)) expect_identical(run(threads), reference, info = paste(name, threads))
  }
})

test_that("threads is checked, taken from the option, and the setting is restored", {
  x <- matrix(runif(60), ncol = 2)
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), Inf)) {
    expect_error(persistent_homology(x, threads = bad), "`threads` must be a single positive whole number",
                 class = "kvel_error")
  }
  before <- kvel:::native_threads(NA)[1L]
  persistent_homology(x, threads = 3)
  expect_identical(kvel:::native_threads(NA)[1L], before)
  saved_option <- options(kvel.threads = 0)
  on.exit(options(saved_option))
  expect_error(persistent_homology(x), "`threads` must be a single positive whole number")
  options(kvel.threads = 2)
  expect_s3_class(persistent_homology(x), "kvel_barcode")
})

test_that("kvel_threads() honours OMP_THREAD_LIMIT and R CMD check's core limit", {
  saved <- Sys.getenv(c("OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_"), unset = NA)
  on.exit({
    for (name in names(saved)) {
      if (is.na(saved[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(saved[name]))
    }
  })
  Sys.unsetenv(c("OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_"))
  cores <- kvel_threads()
  expect_true(cores >= 1L)
  Sys.setenv(OMP_THREAD_LIMIT = "1")
  expect_identical(kvel_threads(), 1L)
  Sys.setenv(OMP_THREAD_LIMIT = "not a number")
  expect_identical(kvel_threads(), cores)
  Sys.unsetenv("OMP_THREAD_LIMIT")
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  expect_identical(kvel_threads(), min(cores, 2L))
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "false")
  expect_identical(kvel_threads(), cores)
})

test_that("kvel_threads(n) sets the count of later calls and returns the one before", {
  saved <- options(kvel.threads = NULL)
  on.exit(options(saved), add = TRUE)
  default <- kvel_threads()
  expect_identical(withVisible(kvel_threads(3))$visible, FALSE)
  expect_identical(getOption("kvel.threads"), 3L)
  expect_identical(kvel_threads(), 3L)
  expect_identical(kvel:::native_threads(NA)[1L], 3L)
  expect_identical(kvel:::resolve_threads(NULL, shares_cores = TRUE), 3L)
  expect_identical(kvel_threads(0), 3L)
  expect_null(getOption("kvel.threads"))
  expect_identical(kvel_threads(), default)
  for (bad in list(-1, 1.5, NA, "2", c(1, 2))) {
    expect_error(kvel_threads(bad), "`threads` must be a single non-negative whole number", class = "kvel_error")
  }
  expect_identical(kvel_threads(), default)
})

test_that("every function with a threads argument takes the count in force by default", {
  set.seed(5)
  x <- matrix(runif(40), ncol = 2)
  image <- matrix(runif(16), 4)
  b <- persistent_homology(x)
  calls <- list(
    points = function(threads) persistent_homology(x, threads = threads),
    dist = function(threads) persistent_homology(dist(x), threads = threads),
    clouds = function(threads) persistent_homology(list(x, x), threads = threads),
    graph = function(threads) persistent_homology(cbind(1:3, 2:4), method = "graph", n = 4,
                                                  weights = c(1, 2, 3), threads = threads),
    filtration = function(threads) {
      persistent_homology(simplicial_filtration(list(1, 2, c(1, 2)), c(0, 0, 1)), threads = threads)
    },
    cubical = function(threads) persistent_homology(image, method = "cubical",
                                                    threads = threads),
    alpha = function(threads) persistent_homology(x, method = "alpha", threads = threads),
    distances = function(threads) diagram_distances(list(b, b), threads = threads),
    kernel = function(threads) diagram_kernel(list(b, b), threads = threads)
  )
  saved <- options(kvel.threads = 2)
  on.exit(options(saved))
  for (name in names(calls)) {
    expect_identical(calls[[name]](NULL), calls[[name]](1L), info = name)
  }
  # A setting that is not a count is refused by every one of them alike.
  options(kvel.threads = 0)
  for (name in names(calls)) {
    expect_error(calls[[name]](NULL), "`threads` must be a single positive whole number",
                 class = "kvel_argument_error", info = name)
  }
  # The default is NULL wherever users meet a threads argument.
  namespace <- asNamespace("kvel")
  public <- union(getNamespaceExports("kvel"), grep("^persistent_homology\\.", ls(namespace), value = TRUE))
  for (name in public) {
    f <- get(name, envir = namespace)
    if (is.function(f) && "threads" %in% names(formals(f))) expect_null(formals(f)$threads, label = name)
  }
})
