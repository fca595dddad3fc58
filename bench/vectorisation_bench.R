# Driver of bench/vectorisation.sh: times the vectorisations of the
# installed kvel (and TDA's, when it loads) on synthetic diagrams.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
quiet_library("kvel")
has_tda <- suppressWarnings(requireNamespace("TDA", quietly = TRUE))

# Seconds per call: a call slower than a second is timed once; faster ones
# in batches that double until one takes 0.2 s, the median of three such
# batches divided by their size.
seconds <- function(f) {
  elapsed <- function(count) {
    t0 <- proc.time()[["elapsed"]]
    for (i in seq_len(count)) f()
    proc.time()[["elapsed"]] - t0
  }
  first <- elapsed(1)
  if (first > 1) return(first)
  count <- 1
  while (elapsed(count) < 0.2) count <- count * 2
  stats::median(c(elapsed(count), elapsed(count), elapsed(count))) / count
}

# Crossing bars (uniform births, short persistence) and nested ones (all
# born at 0, like a Rips barcode in dimension 0).
diagram <- function(n, kind) {
  set.seed(n)
  if (kind == "crossing") {
    birth <- stats::runif(n)
    death <- birth + stats::runif(n)^2 * 0.5
  } else {
    birth <- rep(0, n)
    death <- stats::rexp(n)
  }
  cbind(birth = birth, death = death)
}

rows <- list()
add <- function(case, n, what, kvel_s, tda_s = NA, difference = NA) {
  rows[[length(rows) + 1L]] <<- data.frame(
    diagram = case, bars = n, computation = what, kvel = signif(kvel_s, 3),
    TDA = signif(tda_s, 3), `TDA/kvel` = signif(tda_s / kvel_s, 3),
    `max difference` = signif(difference, 2), check.names = FALSE)
}

for (kind in c("crossing", "nested")) {
  for (n in c(1000L, 10000L)) {
    m <- diagram(n, kind)
    tda_diagram <- cbind(dimension = 1, Birth = m[, 1], Death = m[, 2])
    grid <- seq(0, max(m), length.out = 1000)
    add(kind, n, "landscape k = 1:5, exact",
        seconds(function() persistence_landscape(m, k = 1:5)))
    ours <- persistence_landscape(m, k = 1:5, grid = grid)
    kvel_s <- seconds(function() persistence_landscape(m, k = 1:5, grid = grid))
    if (has_tda) {
      theirs <- TDA::landscape(tda_diagram, dimension = 1, KK = 1:5, tseq = grid)
      add(kind, n, "landscape k = 1:5, 1000 grid points", kvel_s,
          seconds(function() TDA::landscape(tda_diagram, dimension = 1, KK = 1:5, tseq = grid)),
          max(abs(ours - theirs)))
    } else {
      add(kind, n, "landscape k = 1:5, 1000 grid points", kvel_s)
    }
    ours <- persistence_silhouette(m, power = 1, grid = grid)
    kvel_s <- seconds(function() persistence_silhouette(m, power = 1, grid = grid))
    if (has_tda) {
      theirs <- TDA::silhouette(tda_diagram, p = 1, dimension = 1, tseq = grid)
      add(kind, n, "silhouette p = 1, 1000 grid points", kvel_s,
          seconds(function() TDA::silhouette(tda_diagram, p = 1, dimension = 1, tseq = grid)),
          max(abs(ours - theirs)))
    } else {
      add(kind, n, "silhouette p = 1, 1000 grid points", kvel_s)
    }
    for (r in c(20L, 100L)) {
      add(kind, n, sprintf("image %d x %d", r, r),
          seconds(function() persistence_image(m, resolution = c(r, r))))
    }
  }
}

table <- do.call(rbind, rows)
options(width = 200)
cat(sprintf("kvel %s, R %s%s; seconds per call\n\n", packageVersion("kvel"),
            getRversion(),
            if (has_tda) sprintf(", TDA %s", packageVersion("TDA")) else ", TDA not installed"))
print(table, row.names = FALSE)
write_results("vectorisation", table)
