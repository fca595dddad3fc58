# Recipe steps: barcodes of a list column of clouds and their vectors, prepped
# and baked, against kvel's own functions called on the same barcodes.

# recipes loads lubridate, which asks timedatectl for the time zone when TZ
# is unset and warns where there is no system bus: the zone does not matter
# here.
if (!nzchar(Sys.getenv("TZ"))) {
  Sys.setenv(TZ = "UTC")
  on.exit(Sys.unsetenv("TZ"), add = TRUE)
}
skip_if_not_installed("recipes")

noisy_clouds <- function(n, seed, scale = 1) {
  set.seed(seed)
  circle <- rep(c(TRUE, FALSE), length.out = n)
  clouds <- lapply(circle, function(is_circle) {
    a <- runif(24, 0, 2 * pi)
    points <- if (is_circle) cbind(cos(a), sin(a)) + rnorm(48, sd = 0.05) else matrix(rnorm(48, sd = 0.4), 24)
    scale * points
  })
  shapes <- data.frame(shape = factor(ifelse(circle, "circle", "blob")))
  shapes$points <- clouds
  shapes
}

training <- noisy_clouds(8, seed = 11)
# new data on a larger scale: an axis learned from it would differ
testing <- noisy_clouds(4, seed = 12, scale = 1.7)
training_bars <- lapply(training$points, persistent_homology, max_dimension = 1)
testing_bars <- lapply(testing$points, persistent_homology, max_dimension = 1)

# The axes, derived here from the intervals of dimension 1 (all finite in
# these Rips barcodes) of the training barcodes.
ones <- do.call(rbind, lapply(training_bars, function(b) b[b$dimension == 1, c("birth", "death")]))
expected_grid <- seq(min(ones), max(ones), length.out = 6)
persistence <- ones$death - ones$birth
bandwidth <- max(diff(range(ones$birth)), max(persistence)) / 20
expected_limits <- c(min(ones$birth) - 3 * bandwidth, max(ones$birth) + 3 * bandwidth, 0,
                     max(persistence) + 3 * bandwidth)
birth_edges <- seq(min(ones$birth), max(ones$birth), length.out = 7)
persistence_edges <- seq(0, max(persistence), length.out = 7)

# One row of kvel's own vector per barcode, for each method.
direct <- list(
  landscape = function(bars) t(sapply(bars, function(b) {
    as.vector(persistence_landscape(b, dimension = 1, k = 1:2, grid = expected_grid))
  })),
  silhouette = function(bars) t(sapply(bars, function(b) {
    as.vector(persistence_silhouette(b, dimension = 1, power = 2, grid = expected_grid))
  })),
  betti = function(bars) t(sapply(bars, function(b) as.vector(betti_curve(b, dimension = 1, grid = expected_grid)))),
  image = function(bars) t(sapply(bars, function(b) {
    as.vector(persistence_image(b, dimension = 1, resolution = 6, bandwidth = bandwidth, limits = expected_limits))
  })),
  tropical = function(bars) tropical_coordinates(bars, dimension = 1, r = 2),
  blocks = function(bars) persistence_blocks(bars, dimension = 1, birth_grid = birth_edges,
                                             persistence_grid = persistence_edges, persistence_only = FALSE),
  statistics = function(bars) barcode_statistics(bars, dimension = 1)
)

# The formula interface of older recipes refuses list columns; the roles
# are given by name.
shape_recipe <- function(data) {
  recipes::recipe(data, vars = c("shape", "points"), roles = c("outcome", "predictor"))
}

vector_recipe <- function(method, data = training) {
  rec <- shape_recipe(data)
  rec <- step_kvel_barcode(rec, points, max_dimension = 1)
  step_kvel_vectorise(rec, points, method = method, dimension = 1, resolution = 6, levels = 2,
                      power = 2, r = 2)
}

features_of <- function(baked) {
  m <- as.matrix(baked[setdiff(names(baked), "shape")])
  dimnames(m) <- NULL
  m
}

test_that("baked features are kvel's vectors on the axes learned from the training barcodes", {
  for (method in names(direct)) {
    trained <- recipes::prep(vector_recipe(method), training = training)
    on_training <- recipes::bake(trained, new_data = NULL)
    expect_identical(names(on_training)[1], "shape", label = method)
    expect_true(all(startsWith(names(on_training)[-1], "points_")), label = method)
    expect_false("points" %in% names(on_training))
    expected <- unname(as.matrix(direct[[method]](training_bars)))
    expect_equal(features_of(on_training), expected, tolerance = 1e-12, label = method)
    # new data: read on the training's axes, not on its own
    on_testing <- recipes::bake(trained, new_data = testing)
    expect_equal(features_of(on_testing), unname(as.matrix(direct[[method]](testing_bars))),
                 tolerance = 1e-12, label = method)
    expect_identical(on_testing$shape, testing$shape)
    # no rows: the same columns
    on_nothing <- recipes::bake(trained, new_data = testing[0, ])
    expect_identical(names(on_nothing), names(on_testing), label = method)
    expect_identical(nrow(on_nothing), 0L)
  }
})

test_that("a list column of barcodes is vectorised without the barcode step, with the options passed on", {
  shapes <- training
  shapes$points <- lapply(training$points, persistent_homology, max_dimension = 1, threshold = 0.6)
  rec <- shape_recipe(shapes)
  rec <- step_kvel_vectorise(rec, points, method = "betti", dimension = 0, resolution = 5)
  baked <- recipes::bake(recipes::prep(rec, training = shapes), new_data = NULL)
  # dimension 0 with the deaths that never happen cut at the threshold
  grid <- seq(0, 0.6, length.out = 5)
  expect_equal(features_of(baked),
               t(sapply(shapes$points, function(b) as.vector(betti_curve(b, dimension = 0, grid = grid)))))

  with_options <- shape_recipe(training)
  with_options <- step_kvel_barcode(with_options, points, options = list(threshold = 0.6))
  baked <- recipes::bake(recipes::prep(with_options, training = training), new_data = NULL)
  expect_equal(lapply(baked$points, as.data.frame), lapply(shapes$points, as.data.frame))
})

test_that("print, tidy, tunable and required_pkgs describe the steps", {
  rec <- vector_recipe("landscape")
  expect_identical(recipes::tidy(rec, number = 2)$terms, "points")
  trained <- recipes::prep(rec, training = training)
  tidied <- recipes::tidy(trained, number = 2)
  expect_identical(tidied$terms, "points")
  expect_identical(tidied$method, "landscape")
  expect_identical(recipes::tidy(trained, number = 1)$max_dimension, 1L)
  expect_output(suppressMessages(print(trained)), "Barcode landscape vectors \\(dimension 1\\) of points")
  expect_true("kvel" %in% recipes::required_pkgs(rec))

  tunables <- recipes::tunable(rec)
  expect_setequal(tunables$name, c("max_dimension", "resolution", "levels"))
  expect_true(all(vapply(tunables$call_info, function(i) i$pkg, "") == "kvel"))
  table <- list(landscape = c("resolution", "levels"), silhouette = c("resolution", "power"),
                betti = "resolution", image = c("resolution", "bandwidth"), blocks = "resolution",
                tropical = character(0), statistics = character(0))
  for (method in names(table)) {
    step <- step_kvel_vectorise(shape_recipe(training), points, method = method)
    expect_identical(recipes::tunable(step)$name, table[[method]], label = method)
  }
})

test_that("the dials parameters have their ranges", {
  skip_if_not_installed("dials")
  expect_s3_class(kvel_resolution(), "quant_param")
  grid <- dials::grid_regular(kvel_levels(), kvel_resolution(c(5, 20)), levels = 2)
  expect_identical(sort(unique(grid$levels)), c(1L, 5L))
  expect_identical(sort(unique(grid$resolution)), c(5L, 20L))
  expect_identical(dials::range_get(kvel_power()), list(lower = 0, upper = 3))
  expect_identical(dials::range_get(kvel_bandwidth()), list(lower = 0.01, upper = 1))
  expect_identical(dials::range_get(kvel_max_dimension()), list(lower = 0L, upper = 2L))
})

# recipes may wrap an error of a step in its own condition, the step's
# error as its parent: the kvel class is looked for along the chain.
expect_kvel_error <- function(code, class, pattern = NULL) {
  error <- tryCatch({
    code
    NULL
  }, error = function(e) e)
  expect_false(is.null(error))
  while (!is.null(error) && !inherits(error, class)) error <- error$parent
  expect_s3_class(error, class)
  if (!is.null(pattern)) expect_match(conditionMessage(error), pattern, fixed = TRUE)
}

test_that("bad arguments and data raise classed errors", {
  rec <- shape_recipe(training)
  expect_error(step_kvel_vectorise(rec, points, method = "sideways"), class = "kvel_argument_error")
  expect_error(step_kvel_vectorise(rec, points, resolution = 0), class = "kvel_argument_error")
  expect_error(step_kvel_vectorise(rec, points, dimension = -1), class = "kvel_argument_error")
  expect_error(step_kvel_barcode(rec, points, max_dimension = 1.5), class = "kvel_argument_error")
  expect_error(step_kvel_barcode(rec, points, options = list(1)), class = "kvel_argument_error")
  expect_error(step_kvel_barcode(rec, points, options = list(max_dimension = 2)), class = "kvel_argument_error")

  # a column that is not a list
  flat <- data.frame(shape = training$shape, points = seq_len(nrow(training)))
  rec_flat <- step_kvel_barcode(shape_recipe(flat), points)
  expect_error(recipes::prep(rec_flat, training = flat), "list column", class = "kvel_argument_error")

  # a row that is not a diagram, at prep; a cloud no computation takes, at bake
  broken <- training
  broken$points <- training_bars
  broken$points[[3]] <- "not a diagram"
  rec_vectors <- step_kvel_vectorise(shape_recipe(broken), points, method = "betti")
  expect_kvel_error(recipes::prep(rec_vectors, training = broken), "kvel_input_error", "row 3 of column `points`")
  broken$points <- training$points
  broken$points[[3]] <- "not a cloud"
  expect_kvel_error(recipes::prep(vector_recipe("betti", data = broken), training = broken), "kvel_error")
  trained <- recipes::prep(vector_recipe("betti"), training = training)
  broken_cloud <- testing
  broken_cloud$points[[2]] <- matrix(c(1, NA, 2, 3), 2)
  expect_kvel_error(recipes::bake(trained, new_data = broken_cloud), "kvel_input_error")
  # tunable settings are checked once they are set
  late <- step_kvel_vectorise(rec, points, resolution = quote(tune()))
  late$steps[[1]]$resolution <- 0
  expect_kvel_error(recipes::prep(late, training = training), "kvel_argument_error", "resolution")
})

test_that("a tune grid over a vectorisation parameter fits a parsnip model", {
  skip_if_not_installed("tune")
  skip_if_not_installed("parsnip")
  skip_if_not_installed("workflows")
  skip_if_not_installed("rsample")
  skip_if_not_installed("rpart")
  rec <- shape_recipe(training)
  rec <- step_kvel_barcode(rec, points)
  rec <- step_kvel_vectorise(rec, points, method = "landscape", resolution = tune::tune(), levels = 2)
  model <- parsnip::set_engine(parsnip::decision_tree(mode = "classification", min_n = 2), "rpart")
  flow <- workflows::add_model(workflows::add_recipe(workflows::workflow(), rec), model)
  parameters <- tune::extract_parameter_set_dials(flow)
  expect_identical(parameters$id, "resolution")
  set.seed(2)
  folds <- rsample::vfold_cv(training, v = 2)
  tuned <- tune::tune_grid(flow, resamples = folds, grid = data.frame(resolution = c(4L, 8L)),
                           control = tune::control_grid(allow_par = FALSE))
  metrics <- tune::collect_metrics(tuned)
  expect_setequal(metrics$resolution, c(4L, 8L))
  expect_true(all(is.finite(metrics$mean)))
  notes <- do.call(rbind, tuned$.notes)
  expect_false(any(notes$type == "error"))
})

test_that("tdarec's vectorisation steps take the barcodes of step_kvel_barcode as they are", {
  skip_if_not_installed("tdarec")
  skip_if_not_installed("TDAvec")
  rec <- step_kvel_barcode(shape_recipe(training), points)
  rec <- tdarec::step_vpd_betti_curve(rec, points, hom_degree = 1)
  baked <- recipes::bake(recipes::prep(rec, training = training), new_data = NULL)
  # the same diagrams as plain matrices of dimension, birth and death
  plain <- data.frame(shape = training$shape)
  plain$points <- lapply(training_bars, function(b) as.matrix(as.data.frame(b)))
  rec_plain <- tdarec::step_vpd_betti_curve(shape_recipe(plain), points, hom_degree = 1)
  baked_plain <- recipes::bake(recipes::prep(rec_plain, training = plain), new_data = NULL)
  curves <- grep("^points_", names(baked), value = TRUE)
  expect_gt(length(curves), 0)
  expect_identical(as.matrix(baked[curves]), as.matrix(baked_plain[curves]))
  expect_gt(max(as.matrix(baked[curves])), 0)
})
