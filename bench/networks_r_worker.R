# One computation of bench/networks.py in R, timed in the R process:
#   Rscript networks_r_worker.R TOOL OUT THREADS ARGS...
#   kvel_graph EDGES N CUT   persistent_homology(edges, method = "graph", n, weights,
#                            threshold = CUT)
#   kvel_igraph EDGES N CUT  the same graph as an igraph object
#   kvel_dtm POINTS K CUT    persistent_homology(points, method = "dtm", k, power 1),
#                            CUT on GUDHI's scale (see below)
#   kvel_filtration FILE     simplicial_filtration() then persistent_homology()
#   tda_filtration FILE      TDA::filtrationDiag() on the same list
# EDGES: "u v w" lines, 1-based; POINTS: one point a line; FILE: "value v1 v2
# v3 v4" lines, 1-based vertices padded with zeros, in filtration order.
# Homology up to dimension 2 throughout. Writes the barcode to OUT ("dim
# birth death" lines) and prints "RESULT seconds S mb M ...": the time of the
# call alone and the growth of the peak resident memory above the process's
# size just before it (the peak is reset first, through clear_refs); for
# the filtrations, the construction and the persistence apart as well.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "prologue.R"))
tool <- args[[1]]
out <- args[[2]]
threads <- as.integer(args[[3]])
rest <- args[-(1:3)]

write_barcode <- function(dimension, birth, death, path) {
  keep <- dimension <= 2
  utils::write.table(data.frame(dimension[keep], sprintf("%.17g", birth[keep]), sprintf("%.17g", death[keep])),
                     path, quote = FALSE, row.names = FALSE, col.names = FALSE)
}

report <- function(...) {
  fields <- list(...)
  cat("RESULT", paste(names(fields), vapply(fields, function(x) format(x, digits = 10), ""), collapse = " "), "\n")
}

read_table <- function(path, columns) {
  matrix(scan(path, what = double(), quiet = TRUE), ncol = columns, byrow = TRUE)
}

# The simplices of a filtration file as a list of integer vectors, and the
# values, in the file's order.
read_filtration <- function(path) {
  table <- read_table(path, 5)
  vertices <- table[, -1, drop = FALSE]
  sizes <- rowSums(vertices > 0)
  flat <- t(vertices)
  flat <- as.integer(flat[flat > 0])
  simplices <- unname(split(flat, rep.int(seq_along(sizes), sizes)))
  list(simplices = simplices, values = table[, 1])
}

if (startsWith(tool, "kvel")) {
  quiet_library("kvel")
}

if (tool %in% c("kvel_graph", "kvel_igraph")) {
  table <- read_table(rest[[1]], 3)
  n <- as.integer(rest[[2]])
  cut <- as.double(rest[[3]])
  edges <- matrix(as.integer(table[, 1:2]), ncol = 2)
  weights <- table[, 3]
  if (tool == "kvel_graph") {
    run <- function() persistent_homology(edges, method = "graph", n = n, weights = weights,
                                          max_dimension = 2, threshold = cut, threads = threads)
  } else {
    g <- igraph::make_graph(as.vector(t(edges)), n = n, directed = FALSE)
    igraph::E(g)$weight <- weights
    run <- function() persistent_homology(g, max_dimension = 2, threshold = cut, threads = threads)
  }
  m <- metered(run)
  bars <- m$value
  write_barcode(bars$dimension, bars$birth, bars$death, out)
  report(seconds = m$seconds, mb = m$mb, intervals = nrow(bars))
} else if (tool == "kvel_dtm") {
  points <- read_table(rest[[1]], 3)
  k <- as.integer(rest[[2]])
  cut <- as.double(rest[[3]])
  # GUDHI's DTM filtration values are twice those of Anai et al. (its
  # vertex at 2 f(x), its edge at max(2 f(x), 2 f(y), |x - y| + f(x) + f(y))).
  # Which scale kvel takes is read from two points at distance 1 with k = 2
  # (f = sqrt(1/2) at both): their edge, the death of the finite interval of
  # dimension 0, is at 1/2 + sqrt(1/2) on the paper's scale.
  pair <- persistent_homology(rbind(c(0, 0, 0), c(1, 0, 0)), method = "dtm", k = 2, power = 1,
                              max_dimension = 0, threads = 1L)
  edge <- pair$death[is.finite(pair$death)]
  paper <- 0.5 + sqrt(0.5)
  scale <- if (length(edge) == 1 && abs(edge - paper) < 1e-12) {
    2
  } else if (length(edge) == 1 && abs(edge - 2 * paper) < 1e-12) {
    1
  } else {
    stop(sprintf("kvel's DTM filtration of two points at distance 1 with k = 2 has the deaths %s, not %.17g (%s)",
                 paste(format(pair$death, digits = 17), collapse = ", "), paper, "the paper's scale"))
  }
  m <- metered(function() persistent_homology(points, method = "dtm", k = k, power = 1, max_dimension = 2,
                                              threshold = cut / scale, threads = threads))
  bars <- m$value
  write_barcode(bars$dimension, scale * bars$birth, scale * bars$death, out)
  report(seconds = m$seconds, mb = m$mb, intervals = nrow(bars), scale = scale)
} else if (tool %in% c("kvel_filtration", "tda_filtration")) {
  f <- read_filtration(rest[[1]])
  simplices <- f$simplices
  values <- f$values
  rm(f)
  if (tool == "kvel_filtration") {
    build <- metered(function() simplicial_filtration(simplices, values))
    filtration <- build$value
    persistence <- metered(function() persistent_homology(filtration, max_dimension = 2, threads = threads))
    bars <- persistence$value
    write_barcode(bars$dimension, bars$birth, bars$death, out)
    report(seconds = build$seconds + persistence$seconds,
           mb = max(build$mb, (persistence$peak - build$baseline) / 1024),
           build_seconds = build$seconds, build_mb = build$mb,
           persistence_seconds = persistence$seconds, persistence_mb = persistence$mb,
           intervals = nrow(bars))
  } else {
    # filtrationDiag() takes the list as it is: its construction is inside the call.
    quiet_library("TDA")
    filtration <- list(cmplx = simplices, values = values, increasing = TRUE)
    m <- metered(function() TDA::filtrationDiag(filtration, maxdimension = 2, library = "GUDHI"))
    diagram <- m$value$diagram
    write_barcode(diagram[, 1], diagram[, 2], diagram[, 3], out)
    report(seconds = m$seconds, mb = m$mb, intervals = nrow(diagram))
  }
} else {
  stop("unknown tool ", tool)
}
