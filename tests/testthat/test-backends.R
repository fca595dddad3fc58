# The future backends a batch goes to: the barcodes of many clouds, the
# confidence band's subsamples and the permutation test give, with the same
# seed, the sequential plan's results on future.batchtools (its local
# backend, each batch in a fresh R process) and on a cluster of two
# worker processes.

backend_clouds <- function() {
  angle <- seq(0, 2 * pi, length.out = 41)[-1]
  ring <- cbind(cos(angle), sin(angle) * (1 + 0.2 * cos(3 * angle)))
  list(ring = ring, larger = ring * 2 + 0.01 * sin(seq_along(ring)),
       distances = dist(ring[1:30, ], method = "manhattan"))
}

# Everything the backends are compared on, drawn from one seed: witness
# landmarks of many clouds, the subsamples of a band and the relabellings
# of a permutation test, the test's diagrams themselves made on the plan.
backend_results <- function() {
  clouds <- backend_clouds()
  set.seed(41)
  many <- persistent_homology(clouds, method = "witness", landmarks = 12,
                              candidates = 6)
  rips <- persistent_homology(clouds, max_dimension = 2)
  set.seed(42)
  sample <- clouds$ring + rnorm(80, sd = 0.05)
  band <- confidence_band(persistent_homology(sample), sample, B = 8, subsample = 25)
  set.seed(43)
  noisy <- lapply(1:4, function(i) clouds$ring + rnorm(80, sd = 0.05))
  blobs <- lapply(1:4, function(i) matrix(rnorm(80, sd = 0.5), ncol = 2))
  groups <- persistent_homology(c(noisy, blobs))
  test <- permutation_test(unclass(groups)[1:4], unclass(groups)[5:8], B = 200)
  list(many = many, rips = rips, band = band$distances, groups = groups,
       p_value = test$p.value, losses = test$losses)
}

on_backend <- function(...) {
  previous <- future::plan(...)
  on.exit(future::plan(previous), add = TRUE)
  backend_results()
}

test_that("future.batchtools and a two-process cluster give the sequential results", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.batchtools")
  # The batch registries go to a temporary folder, not the working one.
  saved <- options(future.cache.path = tempfile("kvel-batchtools-"))
  on.exit({
    unlink(getOption("future.cache.path"), recursive = TRUE)
    options(saved)
  }, add = TRUE)
  sequential <- on_backend(future::sequential)
  backends <- list(
    batchtools_local = on_backend(future.batchtools::batchtools_local),
    cluster = on_backend(future::cluster, workers = 2)
  )
  for (name in names(backends)) {
    result <- backends[[name]]
    for (part in names(sequential)) {
      expect_identical(result[[part]], sequential[[part]], label = paste(name, part))
    }
  }
  # The witness landmarks did depend on the seed: different clouds, and a
  # band of subsamples of more than one diagram.
  expect_false(identical(unclass(sequential$many[["ring"]]),
                         unclass(sequential$many[["larger"]])))
  expect_gt(length(unique(sequential$band)), 1L)
  expect_s3_class(future::plan(), "sequential")
})
