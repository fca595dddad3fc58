# Networks, functions on the points and time series: the igraph method, edge
# lists, vertex values, the arguments of the distance to measure and delay
# embeddings. Every barcode is computed by native_persistence().

#' @rdname persistent_homology
#' @export
persistent_homology.igraph <- function(x, max_dimension = 1, threshold = Inf,
                                       weights = NULL, vertex_values = NULL,
                                       threads = NULL,
                                       ..., representatives = FALSE,
                                       shorten = NULL, field = 2) {
  check_dots_empty(...)
  if (!requireNamespace("igraph", quietly = TRUE)) {
    kvel_abort("`x` is an igraph graph, but the igraph package is not installed.")
  }
  if (igraph::is_directed(x)) {
    input_error(paste0(
      "`x` is a directed graph; its clique filtration needs an undirected one, e.g. ",
      "`igraph::as.undirected(x, mode = \"collapse\", edge.attr.comb = \"min\")`."
    ))
  }
  n <- igraph::vcount(x)
  edges <- igraph::as_edgelist(x, names = FALSE)
  weight_name <- "`weights`"
  if (is.null(weights)) {
    weights <- igraph::edge_attr(x, "weight")
    weight_name <- "The edge attribute `weight`"
  }
  if (is_string(vertex_values)) {
    name <- vertex_values
    if (!name %in% igraph::vertex_attr_names(x)) {
      argument_error(sprintf("`x` has no vertex attribute \"%s\" for `vertex_values`.", name))
    }
    vertex_values <- igraph::vertex_attr(x, name)
    if (!is.numeric(vertex_values)) {
      argument_error(sprintf("The vertex attribute \"%s\" of `vertex_values` must be numeric, not %s.",
                         name, describe_object(vertex_values)))
    }
  }
  graph_barcode(n, as.integer(edges[, 1L]), as.integer(edges[, 2L]), weights,
                weight_name = weight_name, vertex_values = vertex_values,
                max_dimension = max_dimension, threshold = threshold,
                threads = threads, representatives = representatives,
                shorten = shorten, field = field)
}

# The barcode of the clique filtration of the graph on vertices 1..n with
# edges (from, to): checks the arguments, the weights (NULL for 1 on every
# edge, `weight_name` naming them in messages) and the vertex values, drops
# the edges of infinite weight and counts the others.
graph_barcode <- function(n, from, to, weights, weight_name, vertex_values,
                          max_dimension, threshold, threads, representatives,
                          shorten, field = 2) {
  shared <- check_shared_arguments(max_dimension, threshold, "graph",
                                   points = FALSE, threads = threads,
                                   representatives = representatives,
                                   shorten = shorten,
                                   methods = c(method_names, "graph"),
                                   field = field)
  vertex_values <- check_vertex_values(vertex_values, n, "vertex")
  weights <- check_weights(weights, length(from), weight_name,
                           has_values = !is.null(vertex_values))
  # An edge of infinite weight is never there.
  finite <- weights < Inf
  from <- from[finite]
  to <- to[finite]
  weights <- weights[finite]
  request <- persistence_request(
    input = "graph", method = "graph", max_dimension = shared$max_dimension,
    threshold = shared$threshold, vertex_values = vertex_values,
    representatives = shared$representatives, shorten = shared$shorten,
    field = shared$field
  )
  graph <- list(n = as.integer(n), from = as.integer(from),
                to = as.integer(to), weight = as.double(weights))
  result <- native_persistence(graph, request, shared$threads)
  new_kvel_barcode(
    result$barcode,
    method = attr(result, "method"),
    threshold = shared$threshold,
    distance = NULL,
    n_points = n,
    n_landmarks = NA_integer_,
    max_dimension = shared$max_dimension,
    representatives = result$representatives,
    representative_kind = shared$representatives,
    n_edges = result$edge_count,
    vertex_values = !is.null(vertex_values),
    field = shared$field
  )
}


# A two-column matrix of vertex numbers 1..n, one edge per row, as the
# vertex count and the two ends of every edge.
check_edge_list <- function(x, n) {
  if (ncol(x) != 2L) {
    input_error(sprintf(
      "An edge list must have two columns, the two vertices of each edge; `x` has %d.",
      ncol(x)))
  }
  storage.mode(x) <- "double"
  if (anyNA(x)) {
    input_error("The edge list `x` contains missing vertex numbers (NA or NaN).")
  }
  largest <- .Machine$integer.max - 1
  row_text <- function(row) paste(vapply(x[row, ], format, "", digits = 15), collapse = ", ")
  bad <- which(!is.finite(x) | x != trunc(x) | x < 1 | x > largest)
  if (length(bad)) {
    row <- (bad[1L] - 1L) %% nrow(x) + 1L
    input_error(sprintf(
      "The edge list `x` must hold vertex numbers 1, 2, ...; row %d is (%s).",
      row, row_text(row)))
  }
  top <- if (length(x)) max(x) else 0
  if (is.null(n)) {
    n <- as.integer(top)
  } else {
    n <- check_count(n, "n", minimum = 0)
    if (top > n) {
      row <- (which(x > n)[1L] - 1L) %% nrow(x) + 1L
      input_error(sprintf(
        "`n` must be at least the largest vertex number; row %d of the edge list `x` is (%s), but `n` is %d.",
        row, row_text(row), n))
    }
  }
  list(n = n, from = as.integer(x[, 1L]), to = as.integer(x[, 2L]))
}

# The weights of m edges as doubles: NULL for 1 on every edge, one number
# for all, or one per edge. Without vertex values the vertices enter at 0,
# and no edge may enter before them.
check_weights <- function(weights, m, name, has_values) {
  if (is.null(weights)) return(rep(1, m))
  if (!is.numeric(weights) || is.object(weights)) {
    input_error(sprintf("%s must be numeric, one weight per edge, not %s.", name,
                       describe_object(weights)))
  }
  if (length(weights) == 1L) {
    weights <- rep(as.double(weights), m)
  } else if (length(weights) != m) {
    input_error(sprintf("%s must have one weight per edge (%d) or one for all, not %d.",
                       name, m, length(weights)))
  }
  weights <- as.double(weights)
  attributes(weights) <- NULL
  missing <- which(is.na(weights))
  if (length(missing)) {
    input_error(sprintf("%s contains a missing weight (NA or NaN), on edge %d.",
                       name, missing[1L]))
  }
  if (!has_values) {
    negative <- which(weights < 0)
    if (length(negative)) {
      input_error(sprintf(
        "%s must not be negative without `vertex_values` (the vertices enter at 0); edge %d has weight %s.",
        name, negative[1L], describe_value(weights[negative[1L]])))
    }
  }
  weights
}

# One finite value per point or vertex (`what`) for the flag filtrations, as
# doubles; NULL when none are given.
check_vertex_values <- function(values, n, what) {
  if (is.null(values)) return(NULL)
  if (!is.numeric(values)) {
    argument_error(sprintf("`vertex_values` must be a numeric vector, one value per %s, not %s.",
                       what, describe_object(values)))
  }
  if (length(values) != n) {
    argument_error(sprintf("`vertex_values` must have one value per %s (%d), not %d.",
                       what, n, length(values)))
  }
  bad <- which(!is.finite(values))
  if (length(bad)) {
    argument_error(sprintf("`vertex_values` must be finite; value %d is %s.",
                       bad[1L], describe_value(values[[bad[1L]]])))
  }
  values <- as.double(values)
  attributes(values) <- NULL
  values
}

# k and power of the distance to measure on n points, as list(k, power);
# NULL for the other methods, which take neither (check_applicable()).
check_dtm_arguments <- function(k, power, n, method) {
  if (method != "dtm") return(NULL)
  if (n == 0L) {
    input_error("The DTM filtration needs at least one point; `x` has none.")
  }
  k <- if (is.null(k)) max(1L, as.integer(ceiling(n / 20))) else check_count(k, "k", minimum = 1)
  if (k > n) {
    argument_error(sprintf("`k` must be at most the number of points (%d), not %d.", n, k))
  }
  if (is.null(power)) power <- 1
  ok <- is.numeric(power) && length(power) == 1L && !is.na(power) &&
    power %in% c(1, 2, Inf)
  if (!ok) {
    argument_error(sprintf("`power` must be 1, 2 or Inf, not %s.", describe_value(power)))
  }
  list(k = k, power = as.double(power))
}

# --- time series -------------------------------------------------------------

#' @rdname persistent_homology
#' @export
persistent_homology.numeric <- function(x, ...) {
  # Arrays of other shapes land here too.
  if (!is.null(dim(x)) || is.null(embedding)) argument_error(not_an_input_message(x))
  check_dots_empty(...)
  delay <- check_embedding(embedding)
  given <- supplied_arguments()
  given$embedding <- NULL
  given$method <- match_method(method, point_methods)
  values <- as.double(x)
  bad <- which(!is.finite(values))
  if (length(bad)) {
    input_error(sprintf("The series `x` must be finite; value %d is %s.", bad[1L],
                       describe_value(values[bad[1L]])))
  }
  points <- delay_embedding(values, delay[["dimension"]], delay[["delay"]])
  # The matrix method, given what this one was given.
  result <- do.call(persistent_homology.matrix, c(list(points), given))
  attr(result, "embedding") <- points
  attr(result, "delay_embedding") <- c(delay, length = length(values))
  result
}
formals(persistent_homology.numeric) <- signature_of("series")

#' @rdname persistent_homology
#' @export
persistent_homology.ts <- function(x, ...) {
  # A multivariate series is a matrix of points, one row per time.
  if (is.matrix(x)) return(NextMethod())
  persistent_homology.numeric(as.vector(unclass(x)), ...)
}

# c(dimension =, delay =) of an embedding: two positive whole numbers, by
# name or in that order, or the dimension alone with a delay of 1.
check_embedding <- function(embedding) {
  value <- embedding
  if (is.list(value)) value <- unlist(value)
  ok <- is.numeric(value) && length(value) %in% 1:2 && !anyNA(value) &&
    all(is.finite(value)) && all(value == trunc(value)) && all(value >= 1) &&
    all(value <= .Machine$integer.max - 1)
  names <- names(value)
  if (ok && !is.null(names)) {
    ok <- length(value) == 2L && setequal(names, c("dimension", "delay")) ||
      length(value) == 1L && identical(names, "dimension")
    if (ok) value <- value[intersect(c("dimension", "delay"), names)]
  }
  if (!ok) {
    argument_error(sprintf(paste0(
      "`embedding` must be c(dimension = , delay = ), two positive whole ",
      "numbers, or the dimension alone, not %s."), describe_value(embedding)))
  }
  value <- as.integer(value)
  c(dimension = value[1L], delay = if (length(value) == 2L) value[2L] else 1L)
}

# The delay embedding of x: point i is (x[i], x[i + delay], ...,
# x[i + (dimension - 1) delay]).
delay_embedding <- function(x, dimension, delay) {
  span <- (dimension - 1) * delay
  count <- length(x) - span
  if (count < 1) {
    input_error(sprintf(
      "The series `x` of %d values is too short for an embedding of dimension %d and delay %d, which needs at least %s values.",
      length(x), dimension, delay, format(span + 1, scientific = FALSE)))
  }
  first <- seq_len(count)
  points <- vapply(seq_len(dimension) - 1L, function(j) x[first + j * delay],
                   double(count))
  matrix(points, nrow = count, ncol = dimension)
}
