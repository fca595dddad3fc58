# Representative cycles and cocycles through persistent_homology(), checked
# against a literal model: every simplex of the flag complex, boundaries as
# dense 0/1 matrices and ranks over the field of two elements.

# --- the model --------------------------------------------------------------

gf2_rank <- function(m) {
  m <- (m %% 2L) == 1L
  if (!length(m) || !nrow(m) || !ncol(m)) return(0L)
  rank <- 0L
  for (j in seq_len(ncol(m))) {
    pivot <- which(m[, j])
    pivot <- pivot[pivot > rank]
    if (!length(pivot)) next
    rank <- rank + 1L
    if (pivot[1L] != rank) {
      row <- m[rank, ]
      m[rank, ] <- m[pivot[1L], ]
      m[pivot[1L], ] <- row
    }
    others <- which(m[, j])
    others <- others[others != rank]
    for (r in others) m[r, ] <- xor(m[r, ], m[rank, ])
  }
  rank
}

# Whether the column z is in the span of the columns of m.
gf2_in_span <- function(m, z) {
  if (!ncol(m)) return(all(z %% 2L == 0L))
  gf2_rank(cbind(m, z)) == gf2_rank(m)
}

simplex_key <- function(v) paste(sort(v), collapse = "-")

# The simplices of dimension 0 to top of the flag complex of the distances d
# under the cut-off, with their values and keys.
flag_model <- function(d, top, threshold = Inf) {
  n <- nrow(d)
  lapply(0:top, function(k) {
    if (n < k + 1L) return(list(vertices = matrix(0L, 0, k + 1L), value = double(0), key = character(0)))
    combos <- t(utils::combn(n, k + 1L))
    value <- if (k == 0L) rep(0, nrow(combos)) else apply(combos, 1L, function(v) max(d[t(utils::combn(v, 2L))]))
    keep <- value <= threshold
    combos <- combos[keep, , drop = FALSE]
    list(vertices = combos, value = value[keep],
         key = apply(combos, 1L, simplex_key))
  })
}

# The 0/1 vector of a chain (rows of vertices) of dimension k over the model.
chain_vector <- function(model, k, rows) {
  v <- integer(length(model[[k + 1L]]$key))
  keys <- apply(rows, 1L, simplex_key)
  at <- match(keys, model[[k + 1L]]$key)
  expect_false(anyNA(at), info = "a simplex outside the complex")
  v[at] <- 1L
  v
}

# The boundary matrix from dimension k to k - 1, columns restricted by `keep`.
boundary_matrix <- function(model, k, keep = TRUE) {
  faces <- model[[k]]$key
  simplices <- model[[k + 1L]]$vertices[keep, , drop = FALSE]
  m <- matrix(0L, length(faces), nrow(simplices))
  for (j in seq_len(nrow(simplices))) {
    s <- simplices[j, ]
    for (drop in seq_along(s)) m[match(simplex_key(s[-drop]), faces), j] <- 1L
  }
  m
}

# Every check a cycle must pass on the model.
check_cycle <- function(model, bars, i, info) {
  r <- representative(bars, i)
  k <- bars$dimension[i]
  expect_true(is.integer(r), info = info)
  expect_identical(ncol(r), k + 1L, info = info)
  values <- attr(r, "value")
  expect_identical(length(values), nrow(r), info = info)
  expect_false(is.unsorted(values), info = info)
  expect_identical(values[length(values)], bars$birth[i], info = info)
  expect_true(all(t(apply(r, 1L, sort)) == r), info = info)
  z <- chain_vector(model, k, r)
  expect_equal(sort(model[[k + 1L]]$value[z == 1L]), sort(values), info = info)
  expect_true(all(boundary_matrix(model, k) %*% z %% 2L == 0L), info = paste(info, "not a cycle"))
  if (k + 1L < length(model)) {
    up <- model[[k + 2L]]$value
    before <- boundary_matrix(model, k + 1L, up < bars$death[i])
    expect_false(gf2_in_span(before, z), info = paste(info, "a boundary before the death"))
    if (is.finite(bars$death[i])) {
      at <- boundary_matrix(model, k + 1L, up <= bars$death[i])
      expect_true(gf2_in_span(at, z), info = paste(info, "no boundary at the death"))
    }
  }
}

check_cocycle <- function(model, bars, i, info) {
  r <- representative(bars, i)
  k <- bars$dimension[i]
  values <- attr(r, "value")
  expect_identical(values[1L], bars$birth[i], info = info)
  expect_true(all(values >= bars$birth[i] & values <= bars$death[i]), info = info)
  z <- chain_vector(model, k, r)
  up <- model[[k + 2L]]$value
  coboundary <- t(boundary_matrix(model, k + 1L, up < bars$death[i])) %*% z %% 2L
  expect_true(all(coboundary == 0L), info = paste(info, "not a cocycle before the death"))
}

check_barcode <- function(bars, d, top, threshold, info) {
  model <- flag_model(d, top + 1L, threshold)
  for (i in which(bars$dimension >= 1L)) {
    if (identical(attr(attr(bars, "representatives"), "kind"), "cocycles")) {
      check_cocycle(model, bars, i, paste(info, "row", i))
    } else {
      check_cycle(model, bars, i, paste(info, "row", i))
    }
  }
}

without_representatives <- function(bars) {
  attr(bars, "representatives") <- NULL
  bars
}

# --- the tests --------------------------------------------------------------

test_that("cycles and cocycles of random clouds pass the model's checks", {
  cases <- list(
    list(seed = 1, n = 12, dim = 2, top = 1, threshold = Inf),
    list(seed = 2, n = 12, dim = 2, top = 1, threshold = 0.3),
    list(seed = 3, n = 9, dim = 3, top = 2, threshold = Inf),
    list(seed = 4, n = 9, dim = 3, top = 2, threshold = 0.5),
    list(seed = 5, n = 8, dim = 4, top = 3, threshold = 0.7)
  )
  for (case in cases) {
    set.seed(case$seed)
    x <- matrix(runif(case$n * case$dim), case$n)
    d <- as.matrix(dist(x))
    plain <- persistent_homology(x, max_dimension = case$top, threshold = case$threshold)
    for (kind in list(TRUE, "cocycles")) {
      info <- sprintf("seed %d, %s", case$seed, format(kind))
      bars <- persistent_homology(x, max_dimension = case$top, threshold = case$threshold,
                                  representatives = kind)
      expect_identical(without_representatives(bars), plain, info = info)
      check_barcode(bars, d, case$top, case$threshold, info)
    }
    shortened <- persistent_homology(x, max_dimension = case$top, threshold = case$threshold,
                                     representatives = TRUE, shorten = 3)
    check_barcode(shortened, d, case$top, case$threshold, paste("shortened, seed", case$seed))
  }
})

test_that("every input kind gives the same barcode and cycles in the rows of x", {
  set.seed(7)
  x <- matrix(rnorm(30), 15)
  reference <- persistent_homology(x, representatives = TRUE)
  expect_gt(sum(reference$dimension == 1L), 0L)
  inputs <- list(
    data.frame = persistent_homology(as.data.frame(x), representatives = TRUE),
    dist = persistent_homology(dist(x), representatives = TRUE),
    distance_matrix = persistent_homology(as.matrix(dist(x)), is_distance = TRUE,
                                          representatives = TRUE),
    list = persistent_homology(list(a = x), representatives = TRUE)$a
  )
  for (name in names(inputs)) {
    bars <- inputs[[name]]
    expect_equal(as.data.frame(bars), as.data.frame(reference), info = name)
    for (i in which(bars$dimension == 1L)) {
      expect_identical(as.vector(representative(bars, i)), as.vector(representative(reference, i)),
                       info = name)
    }
  }
  check_barcode(inputs$dist, as.matrix(dist(x)), 1L, Inf, "dist")
})

test_that("the threads change nothing", {
  set.seed(8)
  x <- matrix(runif(150), 50)
  one <- persistent_homology(x, max_dimension = 2, threshold = 0.5, threads = 1, representatives = TRUE)
  many <- persistent_homology(x, max_dimension = 2, threshold = 0.5, threads = 4, representatives = TRUE)
  expect_identical(many, one)
})

test_that("the witness method's cycles are cycles on landmark rows", {
  noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
  set.seed(3)
  plain <- persistent_homology(noisy, method = "witness", landmarks = 16)
  set.seed(3)
  bars <- persistent_homology(noisy, method = "witness", landmarks = 16, representatives = TRUE)
  expect_identical(without_representatives(bars), plain)
  rows <- integer(0)
  for (i in which(bars$dimension == 1L)) {
    r <- representative(bars, i)
    rows <- c(rows, as.vector(r))
    # Every vertex of a loop meets an even number of its edges.
    expect_true(all(table(as.vector(r)) %% 2L == 0L))
  }
  expect_true(all(rows >= 1L & rows <= nrow(noisy)))
  expect_lte(length(unique(rows)), 16L)
})

test_that("the noisy circle's long loop winds once around the centre", {
  noisy <- as.matrix(read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel")))
  for (shorten in c(0, 5)) {
    bars <- persistent_homology(noisy, representatives = TRUE, shorten = shorten)
    loop <- which.max(ifelse(bars$dimension == 1L, bars$death - bars$birth, -Inf))
    r <- representative(bars, loop)
    angle <- atan2(noisy[, 2] - mean(noisy[, 2]), noisy[, 1] - mean(noisy[, 1]))
    # Walk the loop edge by edge, adding the turns of the angle.
    edges <- r
    current <- edges[1L, 2L]
    previous <- edges[1L, 1L]
    used <- 1L
    total <- 0
    repeat {
      step <- angle[current] - angle[previous]
      total <- total + (step + pi) %% (2 * pi) - pi
      if (current == edges[1L, 1L]) break
      nxt <- setdiff(which(edges[, 1L] == current | edges[, 2L] == current), used)
      expect_length(nxt, 1L)
      used <- c(used, nxt)
      previous <- current
      current <- setdiff(edges[nxt, ], current)
    }
    expect_identical(length(used), nrow(r))
    expect_equal(abs(total) / (2 * pi), 1, info = paste("shorten", shorten))
  }
})

test_that("shortening keeps the barcode and never lengthens a cycle", {
  set.seed(9)
  x <- matrix(runif(80), 40)
  long <- persistent_homology(x, representatives = TRUE, shorten = 0)
  short <- persistent_homology(x, representatives = TRUE, shorten = 4)
  expect_identical(as.data.frame(short), as.data.frame(long))
  for (i in which(long$dimension == 1L)) {
    expect_lte(nrow(representative(short, i)), nrow(representative(long, i)))
  }
})

test_that("subsetting and printing keep each cycle with its interval", {
  set.seed(10)
  x <- matrix(runif(60), 30)
  bars <- persistent_homology(x, max_dimension = 2, representatives = TRUE)
  loops <- which(bars$dimension >= 1L)
  expect_gt(length(loops), 1L)
  cases <- list(
    list(sub = bars[loops, ], rows = loops),
    list(sub = bars[bars$dimension >= 1L, ], rows = loops),
    list(sub = bars[rev(loops), c("dimension", "birth", "death")], rows = rev(loops)),
    list(sub = bars[-seq_len(min(loops) - 1L), ], rows = seq(min(loops), nrow(bars)))
  )
  for (case in cases) {
    for (j in seq_along(case$rows)) {
      if (case$sub$dimension[j] == 0L) next
      expect_identical(representative(case$sub, j), representative(bars, case$rows[j]))
    }
  }
  expect_null(attr(bars["birth"], "representatives"))
  expect_null(attr(bars[, c("birth", "death")], "representatives"))
  expect_identical(bars[], bars)
  expect_output(print(bars), "representative cycles kept")
  expect_output(print(persistent_homology(x, representatives = "cocycles")), "representative cocycles kept")
  expect_false(any(grepl("representative", capture.output(print(persistent_homology(x))))))
})

test_that("representative() and the options say what is wrong", {
  x <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  bars <- persistent_homology(x, representatives = TRUE)
  loop <- which(bars$dimension == 1L)[1L]
  cases <- list(
    list(quote(representative(persistent_homology(x), loop)),
         "`bars` was computed without representatives; use `persistent_homology(..., representatives = TRUE)`."),
    list(quote(representative(as.data.frame(bars), 1)),
         "`bars` must be a `kvel_barcode`, not a data.frame."),
    list(quote(representative(bars, 1)),
         "Interval 1 is of dimension 0; representatives are kept for dimensions 1 and more."),
    list(quote(representative(bars, nrow(bars) + 1)),
         sprintf("`i` must be a row of the barcode, between 1 and %d, not %d.", nrow(bars), nrow(bars) + 1L)),
    list(quote(representative(bars, 0)),
         sprintf("`i` must be a row of the barcode, between 1 and %d, not 0.", nrow(bars))),
    list(quote(representative(bars, c(1, 2))),
         "`i` must be a single whole number, not a numeric of length 2."),
    list(quote(representative(bars, 1.5)), "`i` must be a single whole number, not 1.5."),
    list(quote(persistent_homology(x, representatives = "chains")),
         "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not \"chains\"."),
    list(quote(persistent_homology(x, representatives = NA)),
         "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not NA."),
    list(quote(persistent_homology(x, shorten = 2)),
         "`shorten` applies to representative cycles only, not to a barcode without representatives."),
    list(quote(persistent_homology(x, representatives = "cocycles", shorten = 2)),
         "`shorten` applies to representative cycles only, not to cocycles."),
    list(quote(persistent_homology(x, representatives = TRUE, shorten = -1)),
         "`shorten` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(list(x), representatives = "x")),
         "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not \"x\"."),
    list(quote(plot(persistent_homology(x), type = "cycle", data = x)),
         "`type = \"cycle\"` needs a barcode with representatives; use `persistent_homology(..., representatives = TRUE)`."),
    list(quote(plot(bars, type = "cycle")),
         "`type = \"cycle\"` needs the `data` the barcode was computed from."),
    list(quote(plot(bars, type = "cycle", data = x[-1, ])),
         "`data` has 3 rows; the barcode was computed from 4 points."),
    list(quote(plot(bars, type = "cycle", data = x, which = 1)),
         "Interval 1 is of dimension 0; representatives are kept for dimensions 1 and more."),
    list(quote(plot(bars, type = "cycle", data = letters)),
         "`data` must be a matrix, data frame or `dist` object, not a character."),
    list(quote(plot(bars, type = "diagram", which = 99)),
         sprintf("`which` must hold rows of the barcode, between 1 and %d.", nrow(bars))),
    list(quote(plot(persistent_homology(x, max_dimension = 0, representatives = TRUE),
                    type = "cycle", data = x)),
         "The barcode has no interval of dimension 1 or more to draw.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

test_that("small and empty clouds give representatives where there are intervals", {
  expect_identical(attr(persistent_homology(matrix(numeric(0), 0, 2), representatives = TRUE),
                        "representatives"),
                   structure(list(), kind = "cycles"))
  one <- persistent_homology(matrix(0, 1, 2), representatives = TRUE)
  expect_identical(nrow(one), 1L)
  expect_null(attr(one, "representatives")[[1L]])
  # A loop that never dies under the cut-off: a square's four sides.
  square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  bars <- persistent_homology(square, threshold = 1.2, representatives = TRUE)
  loop <- which(bars$dimension == 1L)
  expect_identical(bars$death[loop], Inf)
  r <- representative(bars, loop)
  expect_identical(nrow(r), 4L)
  expect_identical(sort(apply(r, 1L, simplex_key)), c("1-2", "1-4", "2-3", "3-4"))
})

test_that("cycles are drawn on every kind of input", {
  noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
  set.seed(11)
  sphere <- matrix(rnorm(90), 30)
  sphere <- sphere / sqrt(rowSums(sphere^2))
  set.seed(12)
  line <- cbind(c(0, 1, 2, 3, 2, 1) + runif(6, 0, 0.01))
  cases <- list(
    points = list(data = noisy, bars = persistent_homology(noisy, representatives = TRUE)),
    matrix = list(data = as.matrix(noisy),
                  bars = persistent_homology(as.matrix(noisy), representatives = "cocycles")),
    dist = list(data = dist(noisy), bars = persistent_homology(dist(noisy), representatives = TRUE)),
    distance_matrix = list(data = as.matrix(dist(noisy)),
                           bars = persistent_homology(as.matrix(dist(noisy)), is_distance = TRUE,
                                                      representatives = TRUE)),
    witness = list(data = noisy, bars = {
      set.seed(1)
      persistent_homology(noisy, method = "witness", landmarks = 15, representatives = TRUE)
    }),
    sphere_h2 = list(data = sphere, bars = persistent_homology(sphere, max_dimension = 2,
                                                               representatives = TRUE)),
    cut_off = list(data = noisy, bars = persistent_homology(noisy, threshold = 0.8,
                                                            representatives = TRUE))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    bars <- case$bars
    rows <- which(bars$dimension >= 1L)
    expect_gt(length(rows), 0L, label = name)
    for (which in unique(c(rows[1L], rows[length(rows)]))) {
      picture <- drawn(expect_invisible(plot(bars, type = "cycle", data = case$data, which = which)))
      segments <- calls_named(picture, "C_segments")
      r <- representative(bars, which)
      edges <- unique(do.call(rbind, lapply(seq_len(ncol(utils::combn(ncol(r), 2L))), function(j) {
        r[, utils::combn(ncol(r), 2L)[, j], drop = FALSE]
      })))
      expect_identical(length(segments[[length(segments)]][[1L]]), nrow(edges), info = name)
      title <- drawn_strings(picture)
      expect_true(any(grepl(sprintf("H%d [", bars$dimension[which]), title, fixed = TRUE) &
                        grepl(sprintf("), row %d", which), title, fixed = TRUE)), info = name)
    }
    with_device({
      plot(bars, type = "cycle", data = case$data)
      plot(bars, type = "diagram", which = rows)
      plot(bars, type = "barcode", which = rows[1L])
    })
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      with_device({
        print(ggplot2::autoplot(bars, type = "cycle", data = case$data))
        print(ggplot2::autoplot(bars, type = "diagram", which = rows))
      })
    }
  }
  # A line of points: the cycle-free barcode has nothing to draw.
  expect_error(plot(persistent_homology(line, representatives = TRUE), type = "cycle", data = line),
               "no interval of dimension 1 or more", class = "kvel_error")
})

test_that("the diagram rings the points named by `which`", {
  noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
  bars <- persistent_homology(noisy, representatives = TRUE)
  loop <- which.max(ifelse(bars$dimension == 1L, bars$death - bars$birth, -Inf))
  rings <- function(picture) {
    Filter(function(args) identical(args[[3L]], 1), calls_named(picture, "C_plotXY"))
  }
  with_rings <- drawn(plot(bars, type = "diagram", which = loop))
  points <- calls_named(with_rings, "C_plotXY")
  ringed <- Filter(function(args) isTRUE(all.equal(args[[1L]]$x, bars$birth[loop])) &&
                     isTRUE(all.equal(args[[1L]]$y, bars$death[loop])), points)
  expect_length(ringed, 1L)
  plain <- drawn(plot(bars, type = "diagram"))
  expect_identical(length(calls_named(plain, "C_plotXY")), length(points) - 1L)
})

test_that("the automatic witness choice gives its own barcode and landmarks with representatives", {
  set.seed(13)
  x <- matrix(rnorm(9000), 3000)
  set.seed(1)
  plain <- persistent_homology(x, max_dimension = 2)
  set.seed(1)
  bars <- persistent_homology(x, max_dimension = 2, representatives = TRUE)
  expect_identical(attr(bars, "method"), "witness")
  expect_identical(without_representatives(bars), plain)
  for (i in which(bars$dimension >= 1L)) {
    r <- representative(bars, i)
    expect_true(all(r >= 1L & r <= nrow(x)))
    expect_identical(attr(r, "value")[nrow(r)], bars$birth[i])
  }
})

# --- graphs with vertex values ------------------------------------------------

# The clique complex of a graph (weights w, NA for no edge) whose vertices
# enter at `values`, dimensions 0 to top: a simplex's value is the largest
# of its edges' weights and its vertices' values.
valued_model <- function(w, values, top) {
  n <- nrow(w)
  lapply(0:top, function(k) {
    if (n < k + 1L) return(list(vertices = matrix(0L, 0, k + 1L), value = double(0), key = character(0)))
    combos <- t(utils::combn(n, k + 1L))
    value <- apply(combos, 1L, function(v) {
      max(c(values[v], if (k > 0L) w[t(utils::combn(v, 2L))]))
    })
    keep <- !is.na(value)
    combos <- combos[keep, , drop = FALSE]
    list(vertices = combos, value = value[keep], key = apply(combos, 1L, simplex_key))
  })
}

# The boundary from dimension k to k - 1 over Z/p, columns restricted by
# `keep`: the face without the j-th (ascending) vertex has sign (-1)^(j - 1).
signed_boundary <- function(model, k, p, keep = TRUE) {
  faces <- model[[k]]$key
  simplices <- model[[k + 1L]]$vertices[keep, , drop = FALSE]
  m <- matrix(0L, length(faces), nrow(simplices))
  for (j in seq_len(nrow(simplices))) {
    s <- simplices[j, ]
    for (drop in seq_along(s)) {
      m[match(simplex_key(s[-drop]), faces), j] <- if (drop %% 2L == 1L) 1L else p - 1L
    }
  }
  m
}

# The rank of m over Z/p, by elimination.
zp_rank <- function(m, p) {
  m <- m %% p
  if (!length(m) || !nrow(m) || !ncol(m)) return(0L)
  rank <- 0L
  for (j in seq_len(ncol(m))) {
    pivot <- which(m[, j] != 0L)
    pivot <- pivot[pivot > rank]
    if (!length(pivot)) next
    rank <- rank + 1L
    row <- m[rank, ]
    m[rank, ] <- m[pivot[1L], ]
    m[pivot[1L], ] <- row
    inverse <- which((m[rank, j] * seq_len(p - 1L)) %% p == 1L)
    m[rank, ] <- (m[rank, ] * inverse) %% p
    for (r in which(m[, j] != 0L)) {
      if (r != rank) m[r, ] <- (m[r, ] - m[r, j] * m[rank, ]) %% p
    }
  }
  rank
}

zp_in_span <- function(m, z, p) {
  if (!ncol(m)) return(all(z %% p == 0L))
  zp_rank(cbind(m, z), p) == zp_rank(m, p)
}

# What is wrong with a cycle over Z/p, checked on the model (none: an empty
# vector): every simplex in the complex, once, at its value, the latest at
# the birth and last, zero boundary with the coefficients, no boundary
# before the death and one at a finite death.
valued_cycle_faults <- function(model, bars, i, p) {
  r <- representative(bars, i)
  k <- bars$dimension[i]
  coefficient <- if (p == 2L) rep(1L, nrow(r)) else r[, "coefficient"]
  vertices <- unname(r[, seq_len(k + 1L), drop = FALSE])
  at <- match(apply(vertices, 1L, simplex_key), model[[k + 1L]]$key)
  if (anyNA(at)) return("a simplex outside the complex")
  values <- attr(r, "value")
  z <- integer(length(model[[k + 1L]]$key))
  z[at] <- coefficient
  up <- model[[k + 2L]]$value
  faults <- c(
    "a coefficient outside 1 .. p - 1" = !all(coefficient >= 1L & coefficient < p),
    "a simplex twice" = anyDuplicated(at) > 0L,
    "values not the complex's" = !identical(values, model[[k + 1L]]$value[at]),
    "latest value not the birth" = !identical(max(values), bars$birth[i]),
    "last simplex not at the birth" = !identical(values[length(values)], bars$birth[i]),
    "not a cycle" = any(signed_boundary(model, k, p) %*% z %% p != 0L),
    "a boundary before the death" = zp_in_span(signed_boundary(model, k + 1L, p, up < bars$death[i]), z, p),
    "no boundary at the death" = is.finite(bars$death[i]) &&
      !zp_in_span(signed_boundary(model, k + 1L, p, up <= bars$death[i]), z, p)
  )
  names(faults)[faults]
}

# The faults of every cycle of `bars`, each named by `info` and its row.
valued_faults <- function(model, bars, p, info) {
  unlist(lapply(which(bars$dimension >= 1L), function(i) {
    found <- valued_cycle_faults(model, bars, i, p)
    if (length(found)) paste0(info, ", row ", i, ": ", found)
  }))
}

# A random graph on n vertices of about `density` of the pairs, weights and
# vertex values on a coarse grid (ties); `lower_star` gives every edge the
# weight -Inf, so it enters with its later vertex.
valued_graph <- function(seed, n, density, lower_star = FALSE) {
  set.seed(seed)
  pairs <- t(utils::combn(n, 2L))
  edges <- pairs[stats::runif(nrow(pairs)) < density, , drop = FALSE]
  weights <- if (lower_star) rep(-Inf, nrow(edges)) else sample(0:4, nrow(edges), TRUE) / 4
  values <- sample(0:4, n, TRUE) / 4
  w <- matrix(NA_real_, n, n)
  w[rbind(edges, edges[, 2:1])] <- pmax(weights, values[edges[, 1L]], values[edges[, 2L]])
  list(edges = edges, weights = weights, values = values, w = w)
}

test_that("the cycles of graphs with vertex values pass the model's checks", {
  # Each case: how many graphs, their size and density, lower-star or not,
  # the top dimension, the field and the shortening passes.
  cases <- list(
    list(graphs = 100, n = 8, density = 0.5, lower_star = FALSE, top = 1, field = 2, shorten = 0),
    list(graphs = 100, n = 8, density = 0.5, lower_star = TRUE, top = 1, field = 2, shorten = 0),
    list(graphs = 40, n = 8, density = 0.5, lower_star = FALSE, top = 1, field = 3, shorten = 0),
    list(graphs = 40, n = 8, density = 0.5, lower_star = TRUE, top = 1, field = 3, shorten = 0),
    list(graphs = 40, n = 8, density = 0.5, lower_star = FALSE, top = 1, field = 2, shorten = 2),
    list(graphs = 25, n = 7, density = 0.7, lower_star = TRUE, top = 2, field = 2, shorten = 0)
  )
  checked <- 0L
  faults <- character(0)
  differ <- character(0)
  for (c in seq_along(cases)) {
    case <- cases[[c]]
    for (seed in seq_len(case$graphs)) {
      g <- valued_graph(1000L * c + seed, case$n, case$density, case$lower_star)
      info <- sprintf("case %d, seed %d", c, seed)
      run <- function(...) {
        persistent_homology(g$edges, method = "graph", n = case$n, weights = g$weights,
                            vertex_values = g$values, max_dimension = case$top,
                            field = case$field, ...)
      }
      plain <- run()
      bars <- run(representatives = TRUE, shorten = case$shorten)
      if (!identical(without_representatives(bars), plain)) differ <- c(differ, info)
      model <- valued_model(g$w, g$values, case$top + 1L)
      faults <- c(faults, valued_faults(model, bars, case$field, info))
      checked <- checked + sum(bars$dimension >= 1L)
    }
  }
  expect_identical(faults, character(0))
  expect_identical(differ, character(0), label = "barcodes changed by the representatives")
  expect_gt(checked, 400L)
})

test_that("vertex values give the same cycles on every input and thread count", {
  # The square 1-2-3-4 whose first vertex enters last: its loop never dies.
  bars <- persistent_homology(cbind(1:4, c(2:4, 1)), method = "graph", vertex_values = c(1, 0, 0, 0),
                              representatives = TRUE)
  loop <- which(bars$dimension == 1L)
  expect_identical(bars$birth[loop], 1)
  expect_identical(sort(apply(representative(bars, loop), 1L, simplex_key)), c("1-2", "1-4", "2-3", "3-4"))
  # The same complex from points, a distance matrix and a graph, with a
  # cut-off that leaves loops open.
  set.seed(21)
  x <- matrix(stats::runif(40), 20)
  d <- as.matrix(dist(x))
  values <- round(stats::runif(20, 0, 0.2), 2)
  cut <- 0.35
  pairs <- which(upper.tri(d) & d <= cut, arr.ind = TRUE)
  inputs <- list(
    points = function(...) persistent_homology(x, method = "rips", threshold = cut, vertex_values = values, ...),
    distances = function(...) persistent_homology(d, is_distance = TRUE, method = "rips", threshold = cut,
                                                  vertex_values = values, ...),
    graph = function(...) persistent_homology(pairs, method = "graph", n = 20, weights = d[pairs],
                                              vertex_values = values, threshold = cut, ...)
  )
  w <- pmax(d, outer(values, values, pmax))
  w[d > cut] <- NA
  model <- valued_model(w, values, 2L)
  reference <- inputs$points(representatives = TRUE)
  expect_gt(sum(reference$dimension == 1L & reference$death == Inf), 0L)
  for (name in names(inputs)) {
    for (field in c(2L, 3L)) {
      one <- inputs[[name]](representatives = TRUE, field = field, threads = 1)
      many <- inputs[[name]](representatives = TRUE, field = field, threads = 3)
      expect_identical(many, one, info = name)
      expect_identical(without_representatives(one), inputs[[name]](field = field), info = name)
      expect_equal(as.data.frame(one), as.data.frame(inputs$points(field = field)), info = name)
      expect_identical(valued_faults(model, one, field, sprintf("%s, Z/%d", name, field)), NULL)
    }
  }
})

test_that("the witness method's cycles with vertex values close and are born at the birth", {
  noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
  set.seed(1)
  values <- round(stats::runif(nrow(noisy), 0, 0.4), 1)
  # Under the cut-off the loop stays open: its cycle is reduced down to the
  # vertices.
  for (field in c(2L, 3L)) {
    set.seed(3)
    plain <- persistent_homology(noisy, method = "witness", landmarks = 16, vertex_values = values,
                                 threshold = 0.5, field = field)
    set.seed(3)
    bars <- persistent_homology(noisy, method = "witness", landmarks = 16, vertex_values = values,
                                threshold = 0.5, field = field, representatives = TRUE)
    expect_true(any(bars$dimension == 1L & bars$death == Inf))
    expect_identical(without_representatives(bars), plain)
    loops <- which(bars$dimension == 1L)
    expect_gt(length(loops), 0L)
    for (i in loops) {
      r <- representative(bars, i)
      v <- unname(r[, 1:2, drop = FALSE])
      coefficient <- if (field == 2L) rep(1L, nrow(r)) else r[, "coefficient"]
      info <- sprintf("Z/%d, row %d", field, i)
      # Zero boundary: at each vertex the edge coefficients, signed by the
      # end it is, sum to zero mod p.
      ends <- c(v[, 1L], v[, 2L])
      signed <- c(-coefficient, coefficient)
      expect_true(all(tapply(signed, ends, sum) %% field == 0L), info = info)
      value <- attr(r, "value")
      expect_identical(value[length(value)], bars$birth[i], info = info)
      expect_true(all(value >= pmax(values[v[, 1L]], values[v[, 2L]])), info = info)
    }
  }
})

test_that("without shorten, cycles over Z/2 get 10 passes and nothing else is shortened", {
  set.seed(9)
  x <- matrix(runif(80), 40)
  same_cycles <- function(a, b) {
    expect_identical(as.data.frame(a), as.data.frame(b))
    expect_identical(attr(a, "representatives"), attr(b, "representatives"))
  }
  # The default against the passes given by name, over Z/2 and Z/3, for
  # points, distances, a list of clouds and an edge list.
  edges <- cbind(1:8, c(2:8, 1))
  cases <- list(
    list(default = persistent_homology(x, representatives = TRUE),
         given = persistent_homology(x, representatives = TRUE, shorten = 10)),
    list(default = persistent_homology(dist(x), representatives = TRUE),
         given = persistent_homology(dist(x), representatives = TRUE, shorten = 10)),
    list(default = persistent_homology(list(x), representatives = TRUE)[[1L]],
         given = persistent_homology(x, representatives = TRUE, shorten = 10)),
    list(default = persistent_homology(edges, method = "graph", weights = 1:8,
                                       representatives = TRUE),
         given = persistent_homology(edges, method = "graph", weights = 1:8,
                                     representatives = TRUE, shorten = 10)),
    list(default = persistent_homology(x, representatives = TRUE, field = 3),
         given = persistent_homology(x, representatives = TRUE, field = 3, shorten = 0)),
    list(default = persistent_homology(x, representatives = "cocycles"),
         given = persistent_homology(x, representatives = "cocycles", shorten = 0))
  )
  for (case in cases) same_cycles(case$default, case$given)
  # Shortened by default: never longer than the reduction's own cycles, and
  # shorter somewhere on this cloud.
  unshortened <- persistent_homology(x, representatives = TRUE, shorten = 0)
  loops <- which(unshortened$dimension == 1L)
  edges_default <- vapply(loops, function(i) nrow(representative(cases[[1L]]$default, i)), 1)
  edges_none <- vapply(loops, function(i) nrow(representative(unshortened, i)), 1)
  expect_true(all(edges_default <= edges_none))
  expect_lt(sum(edges_default), sum(edges_none))
  # No representatives, alpha and cubical cycles: the default is no error.
  expect_s3_class(persistent_homology(x), "kvel_barcode")
  expect_s3_class(persistent_homology(x, method = "alpha", representatives = TRUE), "kvel_barcode")
  expect_s3_class(persistent_homology(matrix(runif(36), 6), method = "cubical",
                                      representatives = TRUE), "kvel_barcode")
})
