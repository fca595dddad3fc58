# persistent_homology() on a list of clouds: the barcodes of the clouds
# alone, on the sequential plan and on two multisession workers, the seeds
# of the witness method, progress, errors, and the kvel_barcode_list class.

ring <- function(n, radius = 1, phase = 0) {
  angle <- seq(0, 2 * pi, length.out = n + 1)[-1] + phase
  cbind(x = radius * cos(angle), y = radius * sin(angle) * (1 + 0.2 * cos(3 * angle)))
}

# Fixed clouds, independent of R's generator: a matrix, a data frame, a
# dist object and a larger matrix for the witness method.
small_clouds <- function() {
  list(circle = ring(24), frame = as.data.frame(ring(18, 2, 0.1)),
       distances = dist(ring(16, 3), method = "manhattan"))
}

witness_clouds <- function() {
  base <- ring(120)
  list(a = base, b = base * 1.5 + 0.01 * sin(seq_len(240)), c = base[1:90, ],
       d = base)
}

# The same call on the plan `strategy`, the previous plan restored after.
on_plan <- function(strategy, code, ...) {
  previous <- future::plan(strategy, ...)
  on.exit(future::plan(previous), add = TRUE)
  force(code)
}

witness_run <- function(seed) {
  set.seed(seed)
  persistent_homology(witness_clouds(), method = "witness", landmarks = 10,
                      candidates = 6)
}

test_that("a list gives the barcode each cloud gives alone, names and arguments kept", {
  clouds <- small_clouds()
  cases <- list(
    defaults = list(),
    dimension_2_cut = list(max_dimension = 2, threshold = 1.5, method = "rips"),
    manhattan = list(distance = "manhattan", threads = 2)
  )
  for (name in names(cases)) {
    arguments <- cases[[name]]
    many <- do.call(persistent_homology, c(list(clouds), arguments))
    expect_s3_class(many, "kvel_barcode_list")
    expect_identical(names(many), names(clouds), info = name)
    for (cloud in names(clouds)) {
      # `distance` concerns the points only: a dist object keeps its own.
      own <- arguments
      if (inherits(clouds[[cloud]], "dist")) own$distance <- NULL
      alone <- do.call(persistent_homology, c(list(clouds[[cloud]]), own))
      expect_identical(many[[cloud]], alone, info = paste(name, cloud))
    }
  }
  # Unnamed lists stay unnamed; `[` keeps the class and the names.
  unnamed <- persistent_homology(unname(clouds))
  expect_null(names(unnamed))
  expect_identical(unclass(unnamed[2:3]), unclass(persistent_homology(unname(clouds)[2:3])))
  subset <- persistent_homology(clouds)[c("distances", "circle")]
  expect_s3_class(subset, "kvel_barcode_list")
  expect_identical(names(subset), c("distances", "circle"))
  # `is_distance` marks every matrix of the list.
  matrices <- list(as.matrix(dist(ring(10))), as.matrix(dist(ring(7), "maximum")))
  marked <- persistent_homology(matrices, is_distance = TRUE)
  for (i in 1:2) {
    expect_identical(marked[[i]], persistent_homology(matrices[[i]], is_distance = TRUE))
  }
})

test_that("an empty list gives an empty kvel_barcode_list", {
  set.seed(3)
  before <- .Random.seed
  for (empty in list(list(), setNames(list(), character(0)))) {
    many <- persistent_homology(empty)
    expect_s3_class(many, "kvel_barcode_list")
    expect_length(many, 0L)
    expect_identical(names(many), names(empty))
    expect_output(print(many), "<kvel_barcode_list> 0 barcodes", fixed = TRUE)
    frame <- as.data.frame(many)
    expect_identical(names(frame), c("cloud", "dimension", "birth", "death"))
    expect_identical(nrow(frame), 0L)
    expect_identical(nrow(summary(many)), 0L)
    expect_output(print(summary(many)), "No intervals")
  }
  expect_identical(.Random.seed, before)
})

test_that("set.seed makes the witness landmarks of every cloud repeat, each cloud its own stream", {
  first <- witness_run(7)
  expect_identical(witness_run(7), first)
  expect_identical(attr(first[["a"]], "method"), "witness")
  # Another seed draws other landmarks for some cloud, and clouds a and d,
  # the same points, are seeded apart.
  expect_false(identical(witness_run(8), first))
  set.seed(7)
  again <- persistent_homology(witness_clouds()[c("a", "d")], method = "witness",
                               landmarks = 10, candidates = 6)
  expect_false(identical(unclass(again[["a"]]), unclass(again[["d"]])))
  # The Rips method draws nothing that changes the result.
  set.seed(1)
  rips <- persistent_homology(small_clouds(), method = "rips")
  set.seed(2)
  expect_identical(persistent_homology(small_clouds(), method = "rips"), rips)
})

test_that("two multisession workers give the sequential plan's barcodes", {
  skip_if_not_installed("future")
  sequential <- list(
    rips = persistent_homology(small_clouds(), max_dimension = 2),
    witness = witness_run(11)
  )
  parallel <- on_plan(future::multisession, workers = 2, code = list(
    rips = persistent_homology(small_clouds(), max_dimension = 2),
    witness = witness_run(11),
    # The errors of the workers arrive as they were raised, with the
    # element named; the session's memory limit bounds every worker.
    bad_element = tryCatch(persistent_homology(list(ring(5), ring(5) * NA)),
                           kvel_error = identity),
    memory = local({
      saved <- options(kvel.memory_limit = 1000)
      on.exit(options(saved))
      tryCatch(persistent_homology(list(big = ring(300))),
               kvel_memory_error = identity)
    }),
    progress = local({
      log <- new.env()
      progressr::with_progress(persistent_homology(small_clouds()),
                               handlers = recording_handler(log), enable = TRUE)
      as.list(log)
    })
  ))
  expect_identical(parallel$rips, sequential$rips)
  expect_identical(parallel$witness, sequential$witness)
  expect_s3_class(parallel$bad_element, "kvel_error")
  expect_identical(conditionMessage(parallel$bad_element),
                   "In element 2 of `x`: `x` contains missing coordinates (NA or NaN).")
  expect_s3_class(parallel$memory, "kvel_memory_error")
  expect_match(conditionMessage(parallel$memory), "^In element 1 \\(`big`\\) of `x`: ")
  expect_identical(parallel$progress$max_steps, 3L)
  expect_setequal(parallel$progress$messages,
                  c("element 1 (`circle`)", "element 2 (`frame`)", "element 3 (`distances`)"))
  # The plan in force before is back.
  expect_s3_class(future::plan(), "sequential")
})

test_that("progress: one step per cloud, silent without handlers", {
  log <- new.env()
  progressr::with_progress(persistent_homology(small_clouds()),
                           handlers = recording_handler(log), enable = TRUE)
  expect_identical(log$max_steps, 3L)
  expect_identical(log$steps, c(1, 2, 3))
  expect_identical(log$messages,
                   c("element 1 (`circle`)", "element 2 (`frame`)", "element 3 (`distances`)"))
  expect_silent(persistent_homology(small_clouds()))
})

test_that("threads: the argument, else the single call's default on the sequential plan, else one", {
  saved <- options(kvel.threads = NULL)
  on.exit(options(saved), add = TRUE)
  count <- function(threads) kvel:::resolve_threads(threads, shares_cores = TRUE)
  expect_identical(count(3), 3L)
  expect_identical(count(NULL), kvel_threads())
  options(kvel.threads = 2)
  expect_identical(count(NULL), 2L)
  on_plan(future::multicore, workers = 2, {
    expect_identical(count(NULL), 1L)
    expect_identical(count(4), 4L)
  })
  expect_error(count(0), "`threads` must be a single positive whole number",
               class = "kvel_error")
})

test_that("bad elements and bad arguments are errors that say where", {
  circle <- ring(12)
  cases <- list(
    list(quote(persistent_homology(list(a = circle, b = "x"))),
         "Element 2 (`b`) of `x` is not a cloud: it must be a matrix or data frame of points, a `dist` object or a distance matrix, not a character."),
    list(quote(persistent_homology(list(circle, NULL))),
         "Element 2 of `x` is not a cloud: it must be a matrix or data frame of points, a `dist` object or a distance matrix, not NULL."),
    list(quote(persistent_homology(list(circle, list(circle)))),
         "Element 2 of `x` is not a cloud"),
    list(quote(persistent_homology(list(ok = circle, rbind(circle, NA)))),
         "In element 2 of `x`: `x` contains missing coordinates (NA or NaN)."),
    list(quote(persistent_homology(list(circle, matrix(letters[1:4], 2)))),
         "In element 2 of `x`: `x` must be numeric, not a character matrix."),
    list(quote(persistent_homology(list(circle, circle[, 1:2] + 0i))),
         "In element 2 of `x`: `x` must be numeric, not a complex matrix."),
    list(quote(persistent_homology(list(circle, circle), is_distance = TRUE)),
         "In element 1 of `x`: A distance matrix must be square; `x` has 12 rows and 2 columns."),
    # Arguments shared by every cloud are checked once, before any cloud.
    list(quote(persistent_homology(list(circle), max_dimension = -1)),
         "`max_dimension` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(list(circle), method = "rips", landmarks = 3)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"rips\"."),
    list(quote(persistent_homology(list(circle), distance = "cosine")),
         "`distance` must be one of"),
    list(quote(persistent_homology(list(circle), threads = 0)),
         "`threads` must be a single positive whole number, not 0."),
    list(quote(persistent_homology(list(circle), is_distance = NA)),
         "`is_distance` must be TRUE or FALSE, not NA."),
    list(quote(persistent_homology(list(circle), maxdimension = 2)),
         "Unused argument: `maxdimension`.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
  # A memory error keeps its class.
  saved <- options(kvel.memory_limit = 1000)
  on.exit(options(saved))
  expect_error(persistent_homology(list(ring(300))), "^In element 1 of `x`: ",
               class = "kvel_memory_error")
})

test_that("print(), summary() and as.data.frame() of a list", {
  many <- persistent_homology(small_clouds(), max_dimension = 1)
  out <- capture.output(print(many))
  expect_identical(out[1], "<kvel_barcode_list> 3 barcodes; max dimension 1, threshold Inf")
  # One line per cloud: name, points, method, bars of dimension 0 and 1.
  expect_match(out[4], "^ circle +24 +rips +24 +1$")
  expect_match(out[5], "^ frame +18 +rips +18 +1$")
  expect_match(out[6], "^ distances +16 +rips +16 +1$")
  expect_length(out, 6L)
  witness <- persistent_homology(list(ring(60)), method = "witness", landmarks = 9)
  expect_match(capture.output(print(witness))[4], "^ 1 +60 +witness \\(9 landmarks\\) +1 +1$")
  long <- persistent_homology(rep(list(ring(6)), 25))
  out <- capture.output(print(long, n = 4))
  expect_identical(out[length(out)], "... and 21 more")

  frame <- as.data.frame(many)
  expect_identical(names(frame), c("cloud", "dimension", "birth", "death"))
  expect_identical(frame$cloud, rep(names(many), vapply(many, nrow, 0L)))
  expect_identical(frame[-1], do.call(rbind, unname(lapply(many, as.data.frame)))[, ])
  expect_identical(unique(as.data.frame(persistent_homology(unname(small_clouds())))$cloud),
                   1:3)

  s <- summary(many)
  expect_s3_class(s, "summary.kvel_barcode_list")
  expect_identical(s$cloud, rep(names(many), each = 2))
  expect_identical(s$dimension, rep(0:1, 3))
  for (cloud in names(many)) {
    alone <- summary(many[[cloud]])
    mine <- s[s$cloud == cloud, ]
    expect_identical(mine$max, alone$max, info = cloud)
    expect_identical(mine$total, alone$total, info = cloud)
    expect_identical(mine$never_die, alone$never_die, info = cloud)
  }
  printed <- capture.output(print(s))
  expect_match(printed[5], "^ circle +24 +0 +24 +1 ")
  expect_match(printed[6], "^ +1 +1 +0 ")
})

test_that("summaries and headers fit an 80-column console", {
  saved <- options(width = 80)
  on.exit(options(saved))
  set.seed(4)
  cloud <- matrix(runif(3600), ncol = 3) * 1e-3
  wide <- list(
    witness = persistent_homology(cloud, max_dimension = 2, method = "witness",
                                  distance = "minkowski", p = 3),
    # chosen automatically, with its reason
    sparse = persistent_homology(cloud, max_dimension = 2, distance = "minkowski", p = 3),
    rips = persistent_homology(matrix(runif(300), ncol = 3) * 1e4, max_dimension = 2)
  )
  for (name in names(wide)) {
    for (shown in list(wide[[name]], summary(wide[[name]]))) {
      out <- capture.output(print(shown))
      expect_true(all(nchar(out) <= 80), info = paste(name, class(shown)[1]))
    }
  }
  # The header's phrases stay whole when its line is broken.
  out <- paste(capture.output(print(summary(wide$witness))), collapse = "\n")
  expect_match(out, "lazy witness on 100 landmarks of 1200 points (minkowski distance, p = 3)",
               fixed = TRUE)
  many <- persistent_homology(list(a_long_cloud_name = matrix(runif(300), ncol = 3) * 1e4,
                                   b = ring(10)), max_dimension = 2)
  for (shown in list(many, summary(many))) {
    expect_true(all(nchar(capture.output(print(shown))) <= 80))
  }
})

test_that("a list is drawn as small multiples, with a band and a note beyond max_panels", {
  many <- persistent_homology(small_clouds())
  band <- structure(list(width = 0.1, level = 0.95), class = "kvel_band")
  for (type in c("barcode", "diagram")) {
    picture <- drawn(expect_invisible(plot(many, type = type, band = band,
                                           main = "three clouds")), 900, 600)
    strings <- drawn_strings(picture)
    expect_true(all(c(names(many), "three clouds", "H0", "H1", "never dies") %in% strings),
                info = type)
    expect_true(any(grepl("95% confidence band", strings, fixed = TRUE)), info = type)
    expect_false(any(grepl("barcodes$", strings)), info = type)
    # The device is as it was after the panels.
    expect_identical(with_device({
      plot(many, type = type)
      graphics::par("mfrow")
    }), c(1L, 1L))
  }
  expect_length(calls_named(drawn(plot(many, type = "diagram", band = band)), "C_polygon"), 3L)
  # One band per cloud.
  bands <- lapply(c(0.1, 0.2, 0.3), function(w) {
    structure(list(width = w, level = 0.9), class = "kvel_band")
  })
  strips <- calls_named(drawn(plot(many, type = "d", band = bands)), "C_polygon")
  expect_equal(vapply(strips, function(args) args[[2]][4], 0), c(0.2, 0.4, 0.6))
  expect_error(plot(many, band = bands[1:2]), "`band` must be a `kvel_band` or a list of 3",
               class = "kvel_error")
  expect_error(plot(many, max_panels = 0), "`max_panels` must be a single positive",
               class = "kvel_error")
  # Beyond max_panels, the first are drawn and a note says so.
  long <- persistent_homology(rep(list(ring(8)), 15))
  picture <- drawn(plot(long))
  expect_true("the first 12 of 15 barcodes" %in% drawn_strings(picture))
  expect_length(calls_named(picture, "C_plot_new"), 13L)   # 12 panels and the legend
  picture <- drawn(plot(long, max_panels = 4, legend = FALSE))
  expect_true("the first 4 of 15 barcodes" %in% drawn_strings(picture))
  expect_length(calls_named(picture, "C_plot_new"), 4L)
  expect_true(all(sprintf("cloud %d", 1:4) %in% drawn_strings(picture)))
  with_device(expect_invisible(plot(persistent_homology(list()))))
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    with_device(expect_silent(print(ggplot2::autoplot(many[[1]], band = band))))
  }
})

test_that("an interrupt under plan(multisession) ends the workers' computations too", {
  skip_if_not_installed("callr")
  child <- callr::r_bg(function() {
    library(kvel)
    future::plan(future::multisession, workers = 2)
    # The worker processes, as the plan started them.
    registry <- utils::getFromNamespace("ClusterRegistry", "future")
    workers <- unlist(lapply(registry("get"), function(node) node$session_info$process$pid))
    set.seed(3)
    clouds <- replicate(2, matrix(runif(3 * 500), ncol = 3), simplify = FALSE)
    cat("started\n")
    # With representatives the skeletons are not collapsed: minutes.
    result <- tryCatch(persistent_homology(clouds, max_dimension = 3, method = "rips",
                                           representatives = "cycles"),
                       interrupt = function(e) "interrupted")
    Sys.sleep(1)
    # Running, not ended (a zombie that nothing reaps has ended).
    alive <- vapply(workers, function(pid) {
      stat <- sprintf("/proc/%d/stat", pid)
      if (!file.exists("/proc/self/stat")) return(isTRUE(tools::pskill(pid, 0L)))
      if (!file.exists(stat)) return(FALSE)
      state <- tryCatch(strsplit(sub("^.*\\) ", "", readLines(stat, warn = FALSE)), " ")[[1]][1],
                        error = function(e) "X")
      !(state %in% c("Z", "X"))
    }, logical(1))
    # The plan works again, with new workers.
    again <- persistent_homology(list(clouds[[1]][1:20, ], clouds[[2]][1:20, ]))
    list(result = result, workers = length(workers), alive = alive, again = length(again))
  }, stdout = "|")
  deadline <- Sys.time() + 60
  while (!grepl("started", child$read_output()) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(2)
  child$interrupt()
  child$wait(60000)
  alive <- child$is_alive()
  if (alive) child$kill()
  expect_false(alive)
  out <- child$get_result()
  expect_identical(out$result, "interrupted")
  expect_identical(out$workers, 2L)
  expect_false(any(out$alive))
  expect_identical(out$again, 2L)
})
