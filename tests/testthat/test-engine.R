# The Rips engine as R sees it: the memory bound, interrupts, and the
# barcodes of larger clouds against independent computations.

cube_cloud <- function(n, seed) {
  set.seed(seed)
  matrix(runif(3 * n), ncol = 3)
}

test_that("a request over the memory limit stops with kvel_memory_error", {
  x <- cube_cloud(400, 1)
  old <- kvel_memory_limit(1e5)
  on.exit(kvel_memory_limit(old))
  err <- tryCatch(persistent_homology(x, method = "rips"), error = identity)
  expect_s3_class(err, "kvel_memory_error")
  expect_s3_class(err, "kvel_error")
  expect_null(conditionCall(err))  # no internal function named
  expect_match(conditionMessage(err), "needs more than .* of memory")
  expect_match(conditionMessage(err), "threshold", fixed = TRUE)
  # The raw entry points report it the same way.
  expect_error(.Call("vr_euclidean_kvel", x, 1L, Inf, 1L, 2, PACKAGE = "kvel"),
               class = "kvel_memory_error")
  kvel_memory_limit(old)
  expect_s3_class(persistent_homology(x, method = "rips"), "kvel_barcode")
})

test_that("a complete complex too large for the limit is refused before it is made", {
  # The 30 corners of a regular simplex (every distance sqrt(2), so that the
  # complex is complete up to its enclosing radius), every dimension up to
  # the cap of 28: about 2^30 simplices, their number known from the
  # binomial coefficients alone.
  x <- diag(30)
  old <- kvel_memory_limit()
  on.exit(kvel_memory_limit(old))
  for (limit in c(2^31, 2^26)) {
    kvel_memory_limit(limit)
    err <- tryCatch(suppressMessages(persistent_homology(x, max_dimension = 50)), error = identity)
    expect_s3_class(err, "kvel_memory_error")
    expect_match(conditionMessage(err), "complete flag complex")
  }
  # A complex that fits still runs under the smaller limit; random points,
  # whose complex stops growing at the enclosing radius, do in every
  # dimension.
  expect_s3_class(persistent_homology(x, max_dimension = 3), "kvel_barcode")
  set.seed(3)
  random <- suppressMessages(persistent_homology(matrix(runif(60), 30), max_dimension = 50))
  expect_identical(attr(random, "max_dimension"), 28L)
})

test_that("every method stops with kvel_memory_error under a tiny limit", {
  x <- cube_cloud(1500, 4)
  old <- kvel_memory_limit(2e4)
  on.exit(kvel_memory_limit(old))
  calls <- list(
    rips = function() persistent_homology(x, method = "rips"),
    witness = function() persistent_homology(x, method = "witness", landmarks = 100),
    auto = function() persistent_homology(x, max_dimension = 2),
    landmark_list = function() .Call("lw_euclidean_kvel", x[1:4, ], 1L, Inf, .Machine$integer.max,
                                     1L, 1L, 2, PACKAGE = "kvel")
  )
  for (name in names(calls)) {
    expect_error(calls[[name]](), class = "kvel_memory_error", info = name)
  }
  kvel_memory_limit(old)
  expect_s3_class(persistent_homology(x, method = "witness", landmarks = 100), "kvel_barcode")
})

test_that("options(kvel.memory_limit) bounds the calls made while it is set", {
  x <- cube_cloud(400, 5)
  default <- kvel_memory_limit()
  with_option <- function(value, code) {
    old <- options(kvel.memory_limit = value)
    on.exit(options(old))
    code
  }
  expect_error(with_option(1e5, persistent_homology(x, method = "rips")),
               class = "kvel_memory_error")
  expect_identical(kvel_memory_limit(), default)  # restored after the call
  expect_error(with_option("lots", persistent_homology(x, method = "rips")),
               class = "kvel_error")
  expect_s3_class(with_option(1e9, persistent_homology(x, method = "rips")), "kvel_barcode")
})

test_that("kvel_memory_limit() reads, sets and restores the limit", {
  default <- kvel_memory_limit()
  expect_true(is.numeric(default) && default > 0)
  previous <- kvel_memory_limit(2^30)
  expect_identical(previous, default)
  expect_identical(kvel_memory_limit(), 2^30)
  kvel_memory_limit(0)
  expect_identical(kvel_memory_limit(), default)
  expect_error(kvel_memory_limit(-1), class = "kvel_error")
  expect_error(kvel_memory_limit("1G"), class = "kvel_error")
})

test_that("a time limit stops a long computation inside the call", {
  # Vietoris-Rips of 500 points up to dimension 3 takes minutes (vertex
  # values, all 0, keep the skeleton from being collapsed); the engine polls
  # R's interrupt check, so the limit ends it within the call.
  x <- cube_cloud(500, 2)
  started <- proc.time()[["elapsed"]]
  err <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    persistent_homology(x, max_dimension = 3, method = "rips", vertex_values = numeric(500))
  }, error = identity)
  setTimeLimit()
  expect_match(conditionMessage(err), "time limit")
  expect_lt(proc.time()[["elapsed"]] - started, 30)
  # The next call runs normally.
  expect_s3_class(persistent_homology(x[1:50, ], method = "rips"), "kvel_barcode")
})

test_that("H0 deaths are the single-linkage merge heights of stats::hclust", {
  for (seed in 1:3) {
    x <- cube_cloud(300, seed)
    b <- persistent_homology(x, max_dimension = 0, method = "rips")
    heights <- hclust(dist(x), method = "single")$height
    expect_equal(sort(b$death[b$dimension == 0 & is.finite(b$death)]),
                 sort(heights[heights > 0]), tolerance = 1e-12)
  }
})

test_that("an interrupt stops a long computation in a child process, on one thread or several", {
  skip_if_not_installed("callr")
  for (threads in c(1L, 4L)) {
    child <- callr::r_bg(function(threads) {
      library(kvel)
      set.seed(3)
      x <- matrix(runif(3 * 500), ncol = 3)
      cat("started\n")
      # Vertex values (all 0) keep the skeleton from being collapsed: minutes.
      result <- tryCatch(persistent_homology(x, max_dimension = 3, method = "rips", threads = threads,
                                             vertex_values = numeric(500)),
                         interrupt = function(e) "interrupted")
      # The process goes on normally after the interrupt.
      list(result = result, after = nrow(persistent_homology(x[1:30, ], method = "rips", threads = threads)))
    }, args = list(threads = threads), stdout = "|")
    # Wait until the computation has begun, then interrupt it.
    deadline <- Sys.time() + 30
    while (!grepl("started", child$read_output()) && Sys.time() < deadline) Sys.sleep(0.05)
    Sys.sleep(0.5)
    child$interrupt()
    child$wait(10000)
    alive <- child$is_alive()
    if (alive) child$kill()
    expect_false(alive)
    out <- child$get_result()
    expect_identical(out$result, "interrupted")
    expect_true(out$after > 0)
  }
})

test_that("a memory limit below one byte is an error, in the call and in the option", {
  x <- cube_cloud(20, 5)
  default <- kvel_memory_limit()
  cases <- list(
    list(bytes = 1e-3, ok = FALSE),
    list(bytes = 0.999, ok = FALSE),
    list(bytes = -1, ok = FALSE),
    list(bytes = NA_real_, ok = FALSE),
    list(bytes = c(1, 2), ok = FALSE),
    list(bytes = 1, ok = TRUE),
    list(bytes = 1.5, ok = TRUE),
    list(bytes = 0, ok = TRUE)
  )
  for (case in cases) {
    label <- deparse(case$bytes)
    if (case$ok) {
      kvel_memory_limit(case$bytes)
      expect_identical(kvel_memory_limit(), if (case$bytes == 0) default else floor(case$bytes),
                       label = label)
      kvel_memory_limit(0)
    } else {
      expect_error(kvel_memory_limit(case$bytes), class = "kvel_error", regexp = "at least 1",
                   label = label)
      old <- options(kvel.memory_limit = case$bytes)
      expect_error(persistent_homology(x), class = "kvel_error", regexp = "at least 1", label = label)
      options(old)
    }
  }
  expect_identical(kvel_memory_limit(), default)
})

# Whether a shell here can lower its address-space limit to `kib` KiB.
ulimit_works <- function(kib) {
  status <- suppressWarnings(tryCatch(system2("sh", c("-c", shQuote(sprintf("ulimit -v %d", kib))),
                                              stdout = FALSE, stderr = FALSE),
                                      error = function(e) 1L))
  identical(as.integer(status), 0L)
}

test_that("the default memory limit is below an address-space limit (ulimit -v)", {
  skip_on_os(c("windows", "mac"))
  skip_if_not(ulimit_works(8388608), "ulimit -v cannot be set here")
  # 8 GiB of address space (ulimit -v takes KiB), in a child R.
  script <- sprintf("ulimit -v 8388608 && R_LIBS=%s %s --vanilla -e 'cat(kvel::kvel_memory_limit())'",
                    shQuote(paste(.libPaths(), collapse = ":")),
                    shQuote(file.path(R.home("bin"), "Rscript")))
  output <- suppressWarnings(tryCatch(system2("sh", c("-c", shQuote(script)), stdout = TRUE,
                                              stderr = FALSE),
                                      error = function(e) character(0)))
  expect_true(length(output) > 0L && nzchar(output[length(output)]),
              info = "R under ulimit -v printed no memory limit")
  expect_lte(as.numeric(output[length(output)]), 8388608 * 1024 * 0.75)
})

test_that("an allocation the system refuses below the limit says so", {
  skip_on_os(c("windows", "mac"))
  skip_if_not(ulimit_works(2400000), "ulimit -v cannot be set here")
  # 2.4 GB of address space, a limit far above it, and a distance matrix of
  # 30000 points (3.6 GB) to allocate.
  code <- paste0("library(kvel); kvel_memory_limit(1e13); set.seed(1); ",
                 "x <- matrix(runif(60000), ncol = 2); ",
                 "r <- tryCatch(persistent_homology(x, method = \"rips\", max_dimension = 0), ",
                 "error = function(e) e); ",
                 "cat(inherits(r, \"kvel_memory_error\"), conditionMessage(r), sep = \"\\n\")")
  script <- sprintf("ulimit -v 2400000 && R_LIBS=%s %s --vanilla -e %s",
                    shQuote(paste(.libPaths(), collapse = ":")),
                    shQuote(file.path(R.home("bin"), "Rscript")), shQuote(code))
  output <- suppressWarnings(tryCatch(system2("sh", c("-c", shQuote(script)), stdout = TRUE,
                                              stderr = FALSE),
                                      error = function(e) character(0)))
  expect_gte(length(output), 2L)
  expect_identical(output[1L], "TRUE")
  expect_match(output[2L], "the system refused to allocate memory", fixed = TRUE)
  expect_match(output[2L], "below the limit of", fixed = TRUE)
})
