# Graphs, vertex values, the distance to measure and delay embeddings through
# persistent_homology(), against the same complexes entered another way (a
# distance matrix with Inf for the non-edges, a filtration written down
# simplex by simplex), a literal clique filtration with its Z/2 reduction,
# the formulas written out in R, stats::embed() and GUDHI.

# --- the literal model ------------------------------------------------------

# The weight matrix of a graph on n vertices (Inf where there is no edge,
# 0 on the diagonal), the smallest weight of repeated edges, loops ignored.
weight_matrix <- function(n, edges, weights) {
  w <- matrix(Inf, n, n)
  diag(w) <- 0
  for (i in seq_len(nrow(edges))) {
    a <- edges[i, 1]
    b <- edges[i, 2]
    if (a == b) next
    w[a, b] <- w[b, a] <- min(w[a, b], weights[i])
  }
  w
}

# Every clique of at most top + 1 vertices of the graph of weight matrix w
# (finite entries are edges), entering at the largest of its edges' weights
# and its vertices' values; those above the threshold left out.
literal_cliques <- function(w, top, values = rep(0, nrow(w)), threshold = Inf) {
  n <- nrow(w)
  simplices <- list()
  entered <- double(0)
  for (size in seq_len(min(top + 1L, n))) {
    for (s in utils::combn(n, size, simplify = FALSE)) {
      value <- max(values[s])
      if (size > 1L) {
        pairs <- utils::combn(s, 2L)
        value <- max(value, w[t(pairs)])
      }
      if (value <= threshold) {
        simplices[[length(simplices) + 1L]] <- s
        entered <- c(entered, value)
      }
    }
  }
  list(simplices = simplices, values = entered)
}

# Elements in exactly one of two sets of row numbers, ascending.
symmetric_difference <- function(a, b) {
  both <- c(a, b)
  sort(both[!(both %in% both[duplicated(both)])])
}

# The barcode of a filtration (simplices and values, faces no later than
# cofaces) up to max_dimension, by the standard column reduction over Z/2 of
# its boundary matrix in the order of the values, faces first on ties.
# Intervals of length 0 are left out.
literal_barcode <- function(simplices, values, max_dimension) {
  simplices <- lapply(simplices, sort)
  dims <- lengths(simplices) - 1L
  ord <- order(values, dims)
  simplices <- simplices[ord]
  values <- values[ord]
  dims <- dims[ord]
  keys <- vapply(simplices, paste, "", collapse = "-")
  columns <- lapply(simplices, function(s) {
    if (length(s) < 2L) return(integer(0))
    faces <- vapply(seq_along(s), function(i) paste(s[-i], collapse = "-"), "")
    sort(match(faces, keys))
  })
  owner <- rep(NA_integer_, length(simplices))
  paired <- logical(length(simplices))
  found <- list()
  for (j in seq_along(columns)) {
    column <- columns[[j]]
    while (length(column) && !is.na(owner[max(column)])) {
      column <- symmetric_difference(column, columns[[owner[max(column)]]])
    }
    columns[[j]] <- column
    if (length(column)) {
      low <- max(column)
      owner[low] <- j
      paired[c(low, j)] <- TRUE
      if (values[j] > values[low]) found[[length(found) + 1L]] <- c(dims[low], values[low], values[j])
    }
  }
  for (i in which(!paired)) found[[length(found) + 1L]] <- c(dims[i], values[i], Inf)
  rows <- if (length(found)) do.call(rbind, found) else matrix(0, 0, 3)
  rows <- rows[rows[, 1] <= max_dimension, , drop = FALSE]
  bars_of(data.frame(dimension = rows[, 1], birth = rows[, 2], death = rows[, 3]))
}

# A random graph on n vertices: each pair an edge with probability p, with
# distinct weights in (0, 1), plus `extra` repeated edges and loops.
random_graph <- function(n, p, seed, extra = 0) {
  set.seed(seed)
  pairs <- t(utils::combn(n, 2L))
  edges <- pairs[stats::runif(nrow(pairs)) < p, , drop = FALSE]
  if (extra > 0) {
    again <- edges[sample.int(nrow(edges), extra, replace = TRUE), 2:1, drop = FALSE]
    loops <- cbind(seq_len(extra), seq_len(extra))
    edges <- rbind(edges, again, loops)
  }
  list(n = n, edges = edges, weights = stats::runif(nrow(edges)))
}

# The edge matrix of the complete graph on the rows of d, with its weights.
all_pairs <- function(d) {
  pairs <- t(utils::combn(nrow(d), 2L))
  list(edges = pairs, weights = d[pairs])
}

# --- GUDHI --------------------------------------------------------------------

# GUDHI's barcode (over Z/2, up to max_dimension) of a graph given as lines
# "v vertex value" and "e a b weight", expanded to its clique complex, or of
# the DTM-Rips complex of points (k neighbours, q = 2; GUDHI's values are on
# the scale of distances, as kvel's). NULL when /usr/bin/python3 cannot
# import gudhi.
gudhi_script <- '
import sys
try:
    import numpy as np
    import gudhi
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)
path, kind, top = sys.argv[1], sys.argv[2], int(sys.argv[3])
if kind == "graph":
    st = gudhi.SimplexTree()
    value = {}
    edges = []
    for line in open(path):
        part = line.split()
        if part[0] == "v":
            value[int(part[1])] = float(part[2])
            st.insert([int(part[1])], float(part[2]))
        else:
            edges.append((int(part[1]), int(part[2]), float(part[3])))
    for a, b, w in edges:
        if a != b:
            st.insert([a, b], max(w, value[a], value[b]))
    st.expansion(top + 1)
else:
    from gudhi.dtm_rips_complex import DTMRipsComplex
    points = np.loadtxt(path, ndmin=2)
    st = DTMRipsComplex(points=points, k=int(sys.argv[4]), q=2).create_simplex_tree(max_dimension=top + 1)
st.compute_persistence(homology_coeff_field=2, min_persistence=0, persistence_dim_max=True)
for d in range(top + 1):
    for birth, death in st.persistence_intervals_in_dimension(d):
        print(d, repr(float(birth)), repr(float(death)))
'

gudhi_barcode <- function(kind, lines, top, k = 1L) {
  gudhi_rows(gudhi_script, lines, c(kind, top, k))
}

# --- graphs -------------------------------------------------------------------

test_that("the clique filtration of a graph is the literal one, reduced over Z/2", {
  cases <- list(
    list(n = 6, p = 0.7, seed = 1, top = 2, extra = 0),
    list(n = 7, p = 0.6, seed = 2, top = 2, extra = 3),
    list(n = 8, p = 0.5, seed = 3, top = 1, extra = 2),
    list(n = 7, p = 0.9, seed = 4, top = 3, extra = 0)
  )
  for (case in cases) {
    info <- sprintf("n = %d, seed = %d", case$n, case$seed)
    g <- random_graph(case$n, case$p, case$seed, case$extra)
    w <- weight_matrix(g$n, g$edges, g$weights)
    model <- literal_cliques(w, case$top + 1L)
    expected <- literal_barcode(model$simplices, model$values, case$top)
    bars <- persistent_homology(g$edges, method = "graph", n = g$n,
                                weights = g$weights, max_dimension = case$top)
    expect_equal(bars_of(bars), expected, info = info)
    expect_identical(attr(bars, "method"), "graph", info = info)
    expect_identical(attr(bars, "n_points"), as.integer(g$n), info = info)
    expect_identical(attr(bars, "n_edges"), as.double(sum(is.finite(w[upper.tri(w)]))),
                     info = info)
    # With vertex values and a cut-off as well.
    set.seed(case$seed)
    values <- stats::runif(g$n, 0, 0.6)
    cut <- 0.7
    model <- literal_cliques(w, case$top + 1L, values, threshold = cut)
    expected <- literal_barcode(model$simplices, model$values, case$top)
    bars <- persistent_homology(g$edges, method = "graph", n = g$n,
                                weights = g$weights, max_dimension = case$top,
                                vertex_values = values, threshold = cut)
    expect_equal(bars_of(bars), expected, info = paste(info, "with values"))
  }
})

test_that("a graph gives the Rips barcode of its weights as distances, Inf off the edges", {
  g <- random_graph(40, 0.25, seed = 5, extra = 10)
  w <- weight_matrix(g$n, g$edges, g$weights)
  set.seed(6)
  values <- stats::runif(g$n, 0, 0.5)
  for (top in 0:2) {
    as_graph <- persistent_homology(g$edges, method = "graph", n = g$n,
                                    weights = g$weights, max_dimension = top)
    as_distances <- persistent_homology(w, is_distance = TRUE, method = "rips",
                                        max_dimension = top)
    expect_equal(bars_of(as_graph), bars_of(as_distances), info = top)
    # Vertex values on both sides, and a cut-off.
    as_graph <- persistent_homology(g$edges, method = "graph", n = g$n,
                                    weights = g$weights, max_dimension = top,
                                    vertex_values = values, threshold = 0.6)
    as_distances <- persistent_homology(as.dist(w), method = "rips", max_dimension = top,
                                        vertex_values = values, threshold = 0.6)
    expect_equal(bars_of(as_graph), bars_of(as_distances), info = paste(top, "with values"))
  }
  # Isolated vertices are components of their own: n beyond the edges.
  alone <- data.frame(dimension = 0L, birth = 0, death = rep(Inf, 3))
  wider <- persistent_homology(g$edges, method = "graph", n = g$n + 3, weights = g$weights)
  plain <- persistent_homology(g$edges, method = "graph", n = g$n, weights = g$weights)
  expect_identical(bars_of(wider), bars_of(rbind(bars_of(plain), alone)))
})

test_that("edge lists, data frames and igraph graphs are the same graph", {
  skip_if_not_installed("igraph")
  g <- random_graph(12, 0.5, seed = 7, extra = 4)
  reference <- persistent_homology(g$edges, method = "graph", n = g$n, weights = g$weights,
                                   max_dimension = 2)
  frame <- data.frame(from = g$edges[, 1], to = g$edges[, 2])
  expect_identical(bars_of(persistent_homology(frame, method = "graph", n = g$n,
                                               weights = g$weights, max_dimension = 2)),
                   bars_of(reference))
  graph <- igraph::make_empty_graph(g$n, directed = FALSE)
  graph <- igraph::add_edges(graph, t(g$edges))
  # weights as an argument, or as the edge attribute `weight`
  expect_identical(bars_of(persistent_homology(graph, weights = g$weights, max_dimension = 2)),
                   bars_of(reference))
  igraph::E(graph)$weight <- g$weights
  from_attribute <- persistent_homology(graph, max_dimension = 2)
  expect_identical(bars_of(from_attribute), bars_of(reference))
  expect_identical(attr(from_attribute, "n_edges"), attr(reference, "n_edges"))
  # an argument wins over the attribute; without either every edge weighs 1
  expect_identical(bars_of(persistent_homology(graph, weights = 2)),
                   bars_of(persistent_homology(g$edges, method = "graph", n = g$n, weights = 2)))
  plain <- igraph::delete_edge_attr(graph, "weight")
  expect_identical(bars_of(persistent_homology(plain)),
                   bars_of(persistent_homology(g$edges, method = "graph", n = g$n)))
  # vertex values by number or by the name of a vertex attribute
  values <- seq(0, 1, length.out = g$n)
  igraph::V(graph)$height <- values
  expect_identical(bars_of(persistent_homology(graph, vertex_values = "height")),
                   bars_of(persistent_homology(graph, vertex_values = values)))
  expect_identical(bars_of(persistent_homology(graph, vertex_values = values)),
                   bars_of(persistent_homology(g$edges, method = "graph", n = g$n,
                                               weights = g$weights, vertex_values = values)))
  # An edge of infinite weight is no edge.
  heavy <- replace(g$weights, 1, Inf)
  with_heavy <- persistent_homology(g$edges, method = "graph", n = g$n, weights = heavy)
  without <- persistent_homology(g$edges[-1, ], method = "graph", n = g$n, weights = heavy[-1])
  expect_identical(bars_of(with_heavy), bars_of(without))
  expect_identical(attr(with_heavy, "n_edges"), attr(without, "n_edges"))
})

test_that("the lower-star filtration of a path and of a cycle", {
  skip_if_not_installed("igraph")
  f <- c(0, 3, 1, 4, 2)
  path <- cbind(1:4, 2:5)
  cycle <- rbind(path, c(5, 1))
  expected_path <- data.frame(dimension = 0L, birth = c(0, 1, 2), death = c(Inf, 3, 4))
  expected_cycle <- data.frame(dimension = c(0L, 0L, 1L), birth = c(0, 1, 4),
                               death = c(Inf, 3, Inf))
  shift <- function(bars, by) transform(bars, birth = birth + by, death = death + by)
  cases <- list(
    list(edges = path, expected = expected_path),
    list(edges = cycle, expected = expected_cycle)
  )
  for (case in cases) {
    info <- nrow(case$edges)
    bars <- persistent_homology(case$edges, method = "graph", weights = 0, vertex_values = f)
    expect_equal(bars_of(bars), case$expected, info = info)
    # Below 0, an edge enters with its later vertex when its weight is -Inf.
    below <- persistent_homology(case$edges, method = "graph", weights = -Inf,
                                 vertex_values = f - 5)
    expect_equal(bars_of(below), shift(case$expected, -5), info = info)
    graph <- igraph::graph_from_edgelist(case$edges, directed = FALSE)
    expect_equal(bars_of(persistent_homology(graph, weights = -Inf, vertex_values = f)),
                 case$expected, info = info)
  }
  # Vertices above the cut-off are left out, with their edges: of the path
  # only vertices 1, 3 and 5 are left, and the cycle keeps the edge (5, 1).
  cut <- persistent_homology(path, method = "graph", weights = 0, vertex_values = f,
                             threshold = 2.5)
  expect_equal(bars_of(cut), data.frame(dimension = 0L, birth = c(0, 1, 2), death = Inf))
  cut <- persistent_homology(cycle, method = "graph", weights = 0, vertex_values = f,
                             threshold = 2.5)
  expect_equal(bars_of(cut), data.frame(dimension = 0L, birth = c(0, 1), death = Inf))
})

test_that("graph barcodes match GUDHI's", {
  g <- random_graph(25, 0.3, seed = 8, extra = 6)
  set.seed(9)
  values <- stats::runif(g$n, 0, 0.4)
  lines <- c(sprintf("v %d %.17g", seq_len(g$n), values),
             sprintf("e %d %d %.17g", g$edges[, 1], g$edges[, 2], g$weights))
  theirs <- gudhi_barcode("graph", lines, top = 2)
  skip_if(is.null(theirs), gudhi_skip_reason())
  ours <- persistent_homology(g$edges, method = "graph", n = g$n, weights = g$weights,
                              vertex_values = values, max_dimension = 2)
  expect_equal(bars_of(ours), theirs, tolerance = 1e-12)
})

test_that("the cycles of a graph run along its edges, and plot on a layout", {
  g <- random_graph(30, 0.15, seed = 10)
  bars <- persistent_homology(g$edges, method = "graph", n = g$n, weights = g$weights,
                              representatives = TRUE, shorten = 2)
  loops <- which(bars$dimension == 1L)
  expect_gt(length(loops), 0L)
  w <- weight_matrix(g$n, g$edges, g$weights)
  for (i in loops) {
    r <- representative(bars, i)
    info <- sprintf("row %d", i)
    expect_true(all(r >= 1L & r <= g$n), info = info)
    # Every simplex is an edge of the graph, entering at its weight...
    expect_true(all(is.finite(w[r])), info = info)
    expect_equal(attr(r, "value"), w[r], info = info)
    # ... the cycle closes (each vertex on an even number of its edges) ...
    expect_true(all(table(as.vector(r)) %% 2L == 0L), info = info)
    # ... and it is born with its heaviest edge.
    expect_identical(max(attr(r, "value")), bars$birth[i], info = info)
  }
  layout <- cbind(cos(2 * pi * seq_len(g$n) / g$n), sin(2 * pi * seq_len(g$n) / g$n))
  which <- loops[1L]
  picture <- drawn(plot(bars, type = "cycle", data = layout, which = which))
  segments <- calls_named(picture, "C_segments")[[1L]]
  r <- representative(bars, which)
  expect_equal(sort(segments[[1L]]), sort(layout[r[, 1L], 1L]))
  expect_equal(sort(segments[[4L]]), sort(layout[r[, 2L], 2L]))
})

test_that("bad graphs and graph arguments are clear errors", {
  skip_if_not_installed("igraph")
  ring <- igraph::make_ring(4)
  edges <- cbind(1:3, 2:4)
  cases <- list(
    list(quote(persistent_homology(igraph::make_ring(4, directed = TRUE))),
         "`x` is a directed graph; its clique filtration needs an undirected one, e.g. `igraph::as.undirected(x, mode = \"collapse\", edge.attr.comb = \"min\")`."),
    list(quote(persistent_homology(ring, weights = 1:3)),
         "`weights` must have one weight per edge (4) or one for all, not 3."),
    list(quote(persistent_homology(ring, weights = c(1, NA, 1, 1))),
         "`weights` contains a missing weight (NA or NaN), on edge 2."),
    list(quote(persistent_homology(ring, weights = c(1, 1, NaN, 1))),
         "`weights` contains a missing weight (NA or NaN), on edge 3."),
    list(quote(persistent_homology(ring, weights = "1")),
         "`weights` must be numeric, one weight per edge, not a character."),
    list(quote(persistent_homology(ring, weights = c(1, -1, 1, 1))),
         "`weights` must not be negative without `vertex_values` (the vertices enter at 0); edge 2 has weight -1."),
    list(quote(persistent_homology(igraph::set_edge_attr(ring, "weight", value = c(1, NA, 1, 1)))),
         "The edge attribute `weight` contains a missing weight (NA or NaN), on edge 2."),
    list(quote(persistent_homology(ring, vertex_values = 1:3)),
         "`vertex_values` must have one value per vertex (4), not 3."),
    list(quote(persistent_homology(ring, vertex_values = "height")),
         "`x` has no vertex attribute \"height\" for `vertex_values`."),
    list(quote(persistent_homology(igraph::set_vertex_attr(ring, "label", value = letters[1:4]),
                                   vertex_values = "label")),
         "The vertex attribute \"label\" of `vertex_values` must be numeric, not a character."),
    list(quote(persistent_homology(ring, method = "rips")), "Unused argument: `method`."),
    list(quote(persistent_homology(ring, max_dimension = -1)),
         "`max_dimension` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(ring, representatives = "loops")),
         "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not \"loops\"."),
    list(quote(persistent_homology(cbind(1:3, 2:4, 3:5), method = "graph")),
         "An edge list must have two columns, the two vertices of each edge; `x` has 3."),
    list(quote(persistent_homology(rbind(c(1, 2), c(NA, 3)), method = "graph")),
         "The edge list `x` contains missing vertex numbers (NA or NaN)."),
    list(quote(persistent_homology(rbind(c(1, 2), c(0, 3)), method = "graph")),
         "The edge list `x` must hold vertex numbers 1, 2, ...; row 2 is (0, 3)."),
    list(quote(persistent_homology(rbind(c(1, 2), c(2, 2.5)), method = "graph")),
         "The edge list `x` must hold vertex numbers 1, 2, ...; row 2 is (2, 2.5)."),
    list(quote(persistent_homology(edges, method = "graph", n = 3)),
         "`n` must be at least the largest vertex number; row 3 of the edge list `x` is (3, 4), but `n` is 3."),
    list(quote(persistent_homology(edges, method = "graph", n = -1)),
         "`n` must be a single non-negative whole number, not -1."),
    list(quote(persistent_homology(edges, method = "graph", is_distance = TRUE)),
         "`is_distance` does not apply to an edge list (`method = \"graph\"`)."),
    list(quote(persistent_homology(edges, method = "graph", distance = "manhattan")),
         "`distance` and `p` apply to points only; `x` is an edge list (`method = \"graph\"`)."),
    list(quote(persistent_homology(edges, method = "graph", landmarks = 2)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"graph\"."),
    list(quote(persistent_homology(edges, method = "graph", k = 2)),
         "`k` and `power` apply to `method = \"dtm\"` only, not \"graph\"."),
    list(quote(persistent_homology(edges, weights = 1)),
         "`n` and `weights` apply to an edge list (`method = \"graph\"`) only, not \"auto\"."),
    list(quote(persistent_homology(edges, method = "rips", n = 4)),
         "`n` and `weights` apply to an edge list (`method = \"graph\"`) only, not \"rips\"."),
    list(quote(persistent_homology(edges, method = "ripser")),
         "`method` must be one of \"auto\", \"rips\", \"witness\", not \"ripser\". Besides, the distance to measure is \"dtm\" and an edge list takes \"graph\".")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

test_that("print() and summary() say which graph was built", {
  bars <- persistent_homology(rbind(c(1, 2), c(2, 3), c(3, 1), c(1, 1), c(2, 1)),
                              method = "graph", n = 4, vertex_values = c(0, 1, 2, 3))
  header <- "graph with 4 vertices and 3 edges, with vertex values"
  expect_output(print(bars), header, fixed = TRUE)
  expect_output(print(summary(bars)), header, fixed = TRUE)
  one <- persistent_homology(matrix(0, 0, 2), method = "graph", n = 1)
  expect_output(print(one), "graph with 1 vertex and 0 edges", fixed = TRUE)
  # The attributes go along with the rows.
  kept <- bars[bars$dimension == 0, ]
  expect_identical(attr(kept, "n_edges"), 3)
  expect_true(attr(kept, "vertex_values"))
  expect_null(attr(persistent_homology(matrix(0, 0, 2), method = "graph", n = 2), "vertex_values"))
})

# --- vertex values on points -----------------------------------------------

# The lazy witness value of the edge between points a and b when every point
# is a landmark: the smallest, over the points w, of
# max(0, max(d(w, a), d(w, b)) - (distance from w to its nearest other point)).
literal_witness_distances <- function(d) {
  n <- nrow(d)
  nearest <- vapply(seq_len(n), function(w) min(d[w, -w]), double(1))
  out <- matrix(0, n, n)
  for (a in seq_len(n)) for (b in seq_len(n)) {
    if (a < b) out[a, b] <- out[b, a] <- min(pmax(0, pmax(d[, a], d[, b]) - nearest))
  }
  out
}

test_that("vertex values on points are the literal filtration, written down", {
  set.seed(11)
  x <- matrix(stats::runif(24), ncol = 2)
  d <- as.matrix(dist(x))
  f <- stats::runif(nrow(x), 0, 0.4)
  # The flag filtration of max(d(u, v), f(u), f(v)), every simplex written out.
  for (cut in c(Inf, 0.5)) {
    model <- literal_cliques(d, 2L, f, threshold = cut)
    written <- persistent_homology(simplicial_filtration(model$simplices, model$values),
                                   max_dimension = 1)
    reference <- bars_of(written)
    for (input in list(x, dist(x))) {
      bars <- persistent_homology(input, method = "rips", vertex_values = f, threshold = cut)
      expect_equal(bars_of(bars), reference, info = paste(class(input)[1], cut))
      expect_true(attr(bars, "vertex_values"))
    }
    expect_equal(bars_of(persistent_homology(d, is_distance = TRUE, vertex_values = f,
                                             threshold = cut)), reference, info = cut)
    expect_equal(bars_of(persistent_homology(x, vertex_values = f, threshold = cut)),
                 reference, info = paste("auto", cut))
  }
  expect_equal(reference, literal_barcode(model$simplices, model$values, 1))
  # The witness filtration on all points: each landmark keeps its point's value.
  witness <- literal_witness_distances(d)
  model <- literal_cliques(witness, 2L, f)
  set.seed(12)
  bars <- persistent_homology(x, method = "witness", landmarks = nrow(x), vertex_values = f)
  expect_equal(bars_of(bars), literal_barcode(model$simplices, model$values, 1))
  expect_output(print(bars), "lazy witness on 12 landmarks of 12 points (euclidean distance), with vertex values",
                fixed = TRUE, width = 200)
})

test_that("bad vertex values are clear errors", {
  x <- matrix(stats::runif(10), ncol = 2)
  cases <- list(
    list(quote(persistent_homology(x, vertex_values = 1:4)),
         "`vertex_values` must have one value per point (5), not 4."),
    list(quote(persistent_homology(dist(x), vertex_values = 1:6)),
         "`vertex_values` must have one value per point (5), not 6."),
    list(quote(persistent_homology(x, vertex_values = c(1, 2, NA, 4, 5))),
         "`vertex_values` must be finite; value 3 is NA."),
    list(quote(persistent_homology(x, vertex_values = c(1, NaN, 3, 4, 5))),
         "`vertex_values` must be finite; value 2 is NaN."),
    list(quote(persistent_homology(x, vertex_values = c(1, 2, 3, 4, -Inf))),
         "`vertex_values` must be finite; value 5 is -Inf."),
    list(quote(persistent_homology(x, vertex_values = letters[1:5])),
         "`vertex_values` must be a numeric vector, one value per point, not a character."),
    list(quote(persistent_homology(x, method = "dtm", vertex_values = 1:5)),
         "`vertex_values` apply to the flag filtrations (\"rips\", \"witness\", \"graph\"), not to the distance to measure (`method = \"dtm\"`)."),
    list(quote(persistent_homology(cbind(1, 2), method = "graph", vertex_values = 1)),
         "`vertex_values` must have one value per vertex (2), not 1.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

# --- the distance to measure ---------------------------------------------------

# The DTM filtration written out: f(x) from the k nearest points (x itself
# counted), vertices at 2 f(x) and edges at twice the time their balls meet,
# on the scale of distances.
literal_dtm <- function(d, k, power) {
  f <- apply(d, 1L, function(row) sqrt(mean(sort(row)[seq_len(k)]^2)))
  n <- nrow(d)
  edge <- matrix(0, n, n)
  for (a in seq_len(n)) for (b in seq_len(n)) {
    if (a == b) next
    fx <- f[a]
    fy <- f[b]
    r <- d[a, b]
    edge[a, b] <- if (power == 1) {
      max(2 * fx, 2 * fy, fx + fy + r)
    } else if (power == 2) {
      if (r <= sqrt(abs(fx^2 - fy^2))) {
        2 * max(fx, fy)
      } else {
        max(2 * max(fx, fy), sqrt(((fx + fy)^2 + r^2) * ((fx - fy)^2 + r^2)) / r)
      }
    } else {
      max(2 * fx, 2 * fy, r)
    }
  }
  list(vertex = 2 * f, edge = edge)
}

test_that("the DTM filtration is the one written out, for every power", {
  set.seed(13)
  x <- rbind(matrix(stats::rnorm(22, sd = 0.3), ncol = 2), c(3, 3))
  d <- as.matrix(dist(x))
  for (power in c(1, 2, Inf)) {
    for (k in c(2L, 4L)) {
      info <- sprintf("power %s, k %d", power, k)
      dtm <- literal_dtm(d, k, power)
      model <- literal_cliques(dtm$edge, 2L, dtm$vertex)
      written <- bars_of(persistent_homology(simplicial_filtration(model$simplices, model$values),
                                             max_dimension = 1))
      for (input in list(x, dist(x))) {
        bars <- persistent_homology(input, method = "dtm", k = k, power = power)
        expect_equal(bars_of(bars), written, info = paste(info, class(input)[1]))
        expect_identical(attr(bars, "method"), "dtm", info = info)
        expect_identical(attr(bars, "dtm"), c(k = as.double(k), power = power), info = info)
      }
      expect_equal(bars_of(persistent_homology(d, is_distance = TRUE, method = "dtm",
                                               k = k, power = power)), written, info = info)
      # A cut-off leaves the later simplices out.
      kept <- model$values <= 1
      cut <- persistent_homology(x, method = "dtm", k = k, power = power, threshold = 1)
      expect_equal(bars_of(cut),
                   bars_of(persistent_homology(simplicial_filtration(model$simplices[kept],
                                                                     model$values[kept]),
                                               max_dimension = 1)),
                   info = paste(info, "cut"))
    }
    # With k = 1 it is the Rips filtration.
    expect_equal(bars_of(persistent_homology(x, method = "dtm", k = 1, power = power,
                                             max_dimension = 2)),
                 bars_of(persistent_homology(x, method = "rips", max_dimension = 2)),
                 info = power)
  }
  # The default k, and power 1.
  bars <- persistent_homology(x, method = "dtm")
  expect_identical(attr(bars, "dtm"), c(k = 1, power = 1))
  many <- matrix(stats::runif(120), ncol = 2)
  expect_identical(attr(persistent_homology(many, method = "dtm"), "dtm"), c(k = 3, power = 1))
  expect_output(print(persistent_homology(many, method = "dtm", k = 5)),
                "DTM filtration (k = 5, power = 1) on 60 points (euclidean distance)", fixed = TRUE)
  expect_output(print(persistent_homology(dist(many), method = "dtm", power = Inf)),
                "DTM filtration (k = 3, power = Inf) on 60 points", fixed = TRUE)
})

test_that("the DTM filtration matches GUDHI's DTM-Rips complex", {
  set.seed(14)
  angle <- stats::runif(40, 0, 2 * pi)
  x <- cbind(cos(angle), sin(angle)) + stats::rnorm(80, sd = 0.1)
  theirs <- gudhi_barcode("dtm", sprintf("%.17g %.17g", x[, 1], x[, 2]), top = 1, k = 4L)
  skip_if(is.null(theirs), gudhi_skip_reason())
  ours <- persistent_homology(x, method = "dtm", k = 4, power = 1)
  expect_equal(bars_of(ours), theirs, tolerance = 1e-9)
})

test_that("bad DTM arguments are clear errors", {
  x <- matrix(stats::runif(10), ncol = 2)
  cases <- list(
    list(quote(persistent_homology(x, method = "dtm", k = 6)),
         "`k` must be at most the number of points (5), not 6."),
    list(quote(persistent_homology(x, method = "dtm", k = 0)),
         "`k` must be a single positive whole number, not 0."),
    list(quote(persistent_homology(x, method = "dtm", k = 2.5)),
         "`k` must be a single positive whole number, not 2.5."),
    list(quote(persistent_homology(x, method = "dtm", power = 3)),
         "`power` must be 1, 2 or Inf, not 3."),
    list(quote(persistent_homology(x, method = "dtm", power = NA)),
         "`power` must be 1, 2 or Inf, not NA."),
    list(quote(persistent_homology(x, method = "dtm", landmarks = 2)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"dtm\"."),
    list(quote(persistent_homology(x, k = 2)),
         "`k` and `power` apply to `method = \"dtm\"` only, not \"auto\"."),
    list(quote(persistent_homology(dist(x), method = "rips", power = 2)),
         "`k` and `power` apply to `method = \"dtm\"` only, not \"rips\"."),
    list(quote(persistent_homology(matrix(0, 0, 2), method = "dtm")),
         "The DTM filtration needs at least one point; `x` has none."),
    list(quote(persistent_homology(dist(x), method = "graph")),
         "`method` must be one of \"auto\", \"rips\", \"witness\", not \"graph\". Besides, the distance to measure is \"dtm\".")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})

# --- time series -----------------------------------------------------------------

test_that("a series is the cloud of its delay embedding, kept with the barcode", {
  set.seed(15)
  series <- sin(seq(0, 8 * pi, length.out = 150)) + stats::rnorm(150, sd = 0.05)
  cases <- list(
    list(embedding = c(dimension = 3, delay = 1), m = 3, tau = 1),
    list(embedding = c(delay = 4, dimension = 2), m = 2, tau = 4),
    list(embedding = c(2, 7), m = 2, tau = 7),
    list(embedding = 4, m = 4, tau = 1),
    list(embedding = c(dimension = 1), m = 1, tau = 1)
  )
  for (case in cases) {
    info <- paste(case$m, case$tau)
    span <- (case$m - 1) * case$tau + 1
    # stats::embed() gives x[i + span - 1], ..., x[i]: reversed, every tau-th.
    expected <- stats::embed(series, span)[, span:1, drop = FALSE][, seq(1, span, by = case$tau),
                                                                   drop = FALSE]
    bars <- persistent_homology(series, embedding = case$embedding)
    expect_identical(attr(bars, "embedding"), expected, info = info)
    expect_identical(attr(bars, "delay_embedding"),
                     c(dimension = as.integer(case$m), delay = as.integer(case$tau),
                       length = 150L), info = info)
    expect_identical(bars_of(bars), bars_of(persistent_homology(expected)), info = info)
    expect_identical(bars_of(persistent_homology(stats::ts(series, frequency = 12),
                                                 embedding = case$embedding)),
                     bars_of(bars), info = info)
  }
  # Every argument of the matrix method applies.
  embedded <- attr(persistent_homology(series, embedding = c(3, 2)), "embedding")
  expect_identical(
    bars_of(persistent_homology(series, embedding = c(3, 2), method = "dtm", k = 3,
                                distance = "maximum", threshold = 1)),
    bars_of(persistent_homology(embedded, method = "dtm", k = 3, distance = "maximum",
                                threshold = 1))
  )
  f <- seq_len(nrow(embedded)) / nrow(embedded)
  expect_identical(
    bars_of(persistent_homology(series, 2, Inf, "rips", embedding = c(3, 2), vertex_values = f)),
    bars_of(persistent_homology(embedded, 2, Inf, "rips", vertex_values = f))
  )
  # The cycle of the loop, drawn on the embedded points.
  bars <- persistent_homology(series, embedding = c(dimension = 2, delay = 9),
                              representatives = TRUE)
  expect_silent(with_device(plot(bars, type = "cycle", data = attr(bars, "embedding"))))
  header <- "delay embedding (dimension 2, delay 9) of a series of 150 values"
  expect_output(print(bars), header, fixed = TRUE)
  expect_output(print(summary(bars)), header, fixed = TRUE)
  expect_identical(attr(bars[bars$dimension == 1, ], "embedding"), attr(bars, "embedding"))
  # A multivariate series is a matrix of points, as before.
  two <- stats::ts(cbind(series, cos(seq_along(series))))
  expect_identical(bars_of(persistent_homology(two)), bars_of(persistent_homology(unclass(two)[, 1:2])))
})

test_that("bad series and embeddings are clear errors", {
  series <- sin(1:20)
  cases <- list(
    list(quote(persistent_homology(series)),
         "use a one-column matrix, e.g. `cbind(x)`, and for a time series a delay `embedding`, e.g. `embedding = c(dimension = 3, delay = 1)`"),
    list(quote(persistent_homology(stats::ts(series))), "for a time series a delay `embedding`"),
    list(quote(persistent_homology(series, embedding = c(dimension = 0, delay = 1))),
         "`embedding` must be c(dimension = , delay = ), two positive whole numbers, or the dimension alone, not a numeric of length 2."),
    list(quote(persistent_homology(series, embedding = c(2, 1.5))), "`embedding` must be c(dimension = , delay = )"),
    list(quote(persistent_homology(series, embedding = c(dim = 2, lag = 1))), "`embedding` must be c(dimension = , delay = )"),
    list(quote(persistent_homology(series, embedding = 1:3)), "`embedding` must be c(dimension = , delay = )"),
    list(quote(persistent_homology(series, embedding = "3")),
         "`embedding` must be c(dimension = , delay = ), two positive whole numbers, or the dimension alone, not \"3\"."),
    list(quote(persistent_homology(series, embedding = c(dimension = 5, delay = 5))),
         "The series `x` of 20 values is too short for an embedding of dimension 5 and delay 5, which needs at least 21 values."),
    list(quote(persistent_homology(replace(series, 4, NA), embedding = 2)),
         "The series `x` must be finite; value 4 is NA."),
    list(quote(persistent_homology(series, embedding = 2, method = "graph")),
         "`method` must be one of \"auto\", \"rips\", \"witness\", not \"graph\". Besides, the distance to measure is \"dtm\"."),
    list(quote(persistent_homology(series, embedding = 2, is_distance = TRUE)),
         "Unused argument: `is_distance`.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_error",
                 info = deparse(case[[1]]))
  }
})
