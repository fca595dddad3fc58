# Every barcode any method makes, through every consumer: a value, a
# picture or a classed error that says why, never an unclassed failure; and
# the classes that never die counted alike by all that keep them.

# The cloud of the producers that take points.
contract_points <- function() {
  set.seed(11)
  angle <- runif(24, 0, 2 * pi)
  cbind(cos(angle), sin(angle)) + matrix(rnorm(48, sd = 0.05), ncol = 2)
}

contract_producers <- function() {
  circle <- contract_points()
  ring <- outer(1:9, 1:9, function(i, j) abs(sqrt((i - 5)^2 + (j - 5)^2) - 3))
  edges <- cbind(1:6, c(2:6, 1))
  bars <- persistent_homology(circle)
  producers <- list(
    rips = function() bars,
    distances = function() persistent_homology(dist(circle)),
    sparse = function() persistent_homology(circle, method = "rips", approximation = 0.5),
    witness = function() {
      set.seed(2)
      persistent_homology(circle, method = "witness", landmarks = 10)
    },
    dtm = function() persistent_homology(circle, method = "dtm", k = 3),
    values = function() persistent_homology(circle, vertex_values = circle[, 1]),
    graph = function() persistent_homology(edges, method = "graph", weights = 1:6),
    lower_star = function() persistent_homology(edges, method = "graph", weights = -Inf,
                                                vertex_values = c(0, 3, 1, 4, 2, 5)),
    series = function() persistent_homology(sin(seq(0, 4 * pi, length.out = 60)),
                                            embedding = c(dimension = 2, delay = 3)),
    written = function() persistent_homology(
      simplicial_filtration(list(c(1, 2, 3), c(2, 3, 4)), c(1, 2), complete = TRUE)),
    cubical = function() persistent_homology(ring, method = "cubical"),
    superlevel = function() persistent_homology(ring, method = "cubical", superlevel = TRUE),
    superlevel_cut = function() persistent_homology(ring, method = "cubical", superlevel = TRUE,
                                                    threshold = 1),
    periodic = function() persistent_homology(ring, method = "cubical", periodic = TRUE),
    field3 = function() persistent_homology(circle, field = 3),
    alpha = function() persistent_homology(circle, method = "alpha"),
    cycles = function() persistent_homology(circle, representatives = TRUE),
    subset = function() bars[bars$dimension == 1, ],
    one_row = function() bars[nrow(bars), ],
    empty = function() bars[bars$dimension == 5, ],
    essential_only = function() persistent_homology(matrix(0, 1, 2))
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    producers$igraph <- function() {
      g <- igraph::make_ring(7)
      igraph::E(g)$weight <- seq_len(7)
      persistent_homology(g)
    }
  }
  producers
}

# What a consumer did: "value", "kvel_error: <message>", or the unclassed
# failure's message (which fails the test).
contract_outcome <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  tryCatch({
    value <- withCallingHandlers(force(expr), warning = function(w) invokeRestart("muffleWarning"))
    if (inherits(value, "ggplot")) print(value)
    "value"
  },
  kvel_error = function(e) paste("kvel_error:", conditionMessage(e)),
  error = function(e) paste("unclassed:", conditionMessage(e)))
}

contract_consumers <- function() {
  grid <- seq(-1, 10, length.out = 12)
  consumers <- list(
    print = function(b) utils::capture.output(print(b)),
    summary = function(b) utils::capture.output(print(summary(b))),
    as.data.frame = function(b) as.data.frame(b),
    as.matrix = function(b) as.matrix(b),
    as_tda_diagram = function(b) as_tda_diagram(b),
    as_phom = function(b) as_phom(b),
    plot_barcode = function(b) plot(b),
    plot_diagram = function(b) plot(b, type = "diagram"),
    bottleneck = function(b) bottleneck_distance(b, b, dimension = 0),
    wasserstein = function(b) wasserstein_distance(b, b, dimension = 0),
    distances = function(b) diagram_distances(list(b, b)),
    kernel = function(b) diagram_kernel(list(b, b)),
    landscape = function(b) persistence_landscape(b, dimension = 0, grid = grid),
    silhouette = function(b) persistence_silhouette(b, dimension = 0, grid = grid),
    image = function(b) persistence_image(b, dimension = 0),
    betti = function(b) betti_curve(b, dimension = 0, grid = grid),
    euler = function(b) euler_characteristic_curve(b, grid = grid),
    life = function(b) normalised_life_curve(b, dimension = 0, grid = grid),
    entropy = function(b) persistence_entropy(b, dimension = 0),
    silhouette_exact = function(b) persistence_silhouette(b, dimension = 0),
    tdastats = function(b) as_tdastats_matrix(b),
    entry_layout = function(b) as.matrix(b, layout = "entry_points"),
    permutation = function(b) permutation_test(list(b, b), list(b, b), dimension = 0, B = 5),
    band = function(b) confidence_band(b, contract_points(), B = 3)
  )
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    consumers$autoplot_silhouette <- function(b) ggplot2::autoplot(persistence_silhouette(b, dimension = 0))
    consumers$autoplot_barcode <- function(b) ggplot2::autoplot(b)
    consumers$autoplot_diagram <- function(b) ggplot2::autoplot(b, type = "diagram")
  }
  if (requireNamespace("phutil", quietly = TRUE)) {
    consumers$as_persistence <- function(b) as_persistence(b)
  }
  consumers
}

test_that("every producer's barcode goes through every consumer, or is refused with a kvel_error", {
  producers <- contract_producers()
  consumers <- contract_consumers()
  for (p in names(producers)) {
    bars <- producers[[p]]()
    expect_s3_class(bars, "kvel_barcode")
    for (c in names(consumers)) {
      outcome <- contract_outcome(consumers[[c]](bars))
      expect_false(startsWith(outcome, "unclassed:"), label = sprintf("%s through %s: %s", p, c, outcome))
    }
  }
})

test_that("the statistics take every producer's barcode that has intervals", {
  producers <- contract_producers()
  statistics <- c("bottleneck", "wasserstein", "distances", "kernel", "landscape", "betti",
                  "entropy", "image")
  consumers <- contract_consumers()[statistics]
  for (p in setdiff(names(producers), c("empty", "subset"))) {
    bars <- producers[[p]]()
    for (c in names(consumers)) {
      expect_identical(contract_outcome(consumers[[c]](bars)), "value",
                       label = sprintf("%s through %s", p, c))
    }
  }
})

test_that("the classes that never die are counted alike by the barcode and its conversions", {
  producers <- contract_producers()
  for (p in names(producers)) {
    bars <- producers[[p]]()
    essential <- sum(is.infinite(bars$death))
    label <- function(what) sprintf("%s, %s", p, what)
    expect_identical(sum(is.infinite(as.data.frame(bars)$death)), essential, label = label("data frame"))
    expect_identical(sum(is.infinite(as.matrix(bars)[, 3L])), essential, label = label("matrix"))
    expect_identical(nrow(as_tda_diagram(bars)), nrow(bars), label = label("TDA rows"))
    tda <- as_tda_diagram(bars, infinite_death = Inf)
    expect_identical(sum(is.infinite(tda[, "Death"])), essential, label = label("TDA diagram"))
  }
})

test_that("lists of barcodes go through the consumers of lists", {
  producers <- contract_producers()
  kinds <- list(rips = c("rips", "field3", "distances"), cubical = c("cubical", "periodic"),
                superlevel = c("superlevel", "superlevel_cut"), mixed = c("rips", "superlevel"),
                empty = c("empty", "rips"))
  consumers <- list(
    print = function(l) utils::capture.output(print(l)),
    summary = function(l) utils::capture.output(print(summary(l))),
    plot = function(l) plot(l),
    plot_diagram = function(l) plot(l, type = "diagram"),
    distances = function(l) diagram_distances(l),
    kernel = function(l) diagram_kernel(l)
  )
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    consumers$autoplot <- function(l) ggplot2::autoplot(l)
  }
  for (k in names(kinds)) {
    made <- lapply(producers[kinds[[k]]], function(make) make())
    bars <- kvel:::new_kvel_barcode_list(made, names(made))
    for (c in names(consumers)) {
      outcome <- contract_outcome(consumers[[c]](bars))
      expect_false(startsWith(outcome, "unclassed:"), label = sprintf("%s list through %s: %s", k, c, outcome))
      # Barcodes of one direction are compared; of both, refused as data.
      if (c %in% c("distances", "kernel")) {
        expect_identical(startsWith(outcome, "kvel_error:"), k == "mixed",
                         label = sprintf("%s list through %s: %s", k, c, outcome))
      }
    }
  }
})
