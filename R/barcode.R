#' Barcodes: the result of persistent_homology()
#'
#' A `kvel_barcode` is a data frame with one row per persistence interval
#' and the columns `dimension` (integer), `birth` and `death` (`Inf` for a
#' class that never dies), ordered by dimension. Its attributes describe the
#' computation: `method` (`"rips"`, `"sparse_rips"`, `"witness"`, `"dtm"`,
#' `"graph"` or `"filtration"`, the filtration actually built), `threshold`, `distance`
#' (and `p` for the Minkowski distance; neither for graphs and user
#' filtrations), `n_points` (points, graph vertices, or the vertices of a
#' user filtration), `n_landmarks` (`NA` but for the witness method),
#' `max_dimension` and `field` (the prime `p` of the coefficients in Z/p,
#' printed when it is not 2). Some filtrations add their own: `n_edges` (a graph),
#' `n_simplices` (a user filtration), `dtm` (`c(k =, power =)` of the
#' distance to measure), `approximation` (the `eps` of the sparse Rips
#' filtration), `vertex_values` (`TRUE` when the points or vertices
#' had values), `embedding` and `delay_embedding` (the points of a time
#' series and `c(dimension, delay, length)` of its embedding).
#'
#' * `as.matrix()` gives the three-column numeric matrix of the rows, as base
#'   R's `as.matrix()` of the data frame: row `i` is `bars[i, ]`, and the
#'   classes that never die keep their `Inf` death. With `layout =
#'   "entry_points"` it is the matrix in the layout of the library's native
#'   entry points instead: rows of dimension 1, 2, ... first and those of
#'   dimension 0 last, and the threshold standing for the death of every
#'   class that never dies.
#' * `as.data.frame()` drops the class and the attributes.
#' * `format()` gives one string per interval, such as `"H1 [0.25, 0.93)"`.
#' * `print()` shows which filtration was built (e.g. "graph with 10
#'   vertices and 20 edges", "DTM filtration (k = 5, power = 1) on 60
#'   points"), the counts per dimension and the longest bars of each
#'   dimension; `summary()` the same header and the persistence
#'   (death - birth) per dimension.
#' * Subsetting rows with `[` keeps the class and the attributes; selecting
#'   other columns gives a plain data frame. A part of the rows prints with a
#'   one-line header ("<kvel_barcode> 1 of 57 intervals; Vietoris-Rips on 40
#'   points"); the attribute `subset_of` holds the number of intervals of the
#'   whole barcode.
#'
#' @section Other packages:
#' Functions of other packages that take diagrams do not know this class:
#' `TDA::bottleneck(bars, ...)` or `TDAstats::plot_persist(bars)` fail on a
#' data frame. Convert first:
#'
#' * for TDA (`bottleneck()`, `wasserstein()`, its `plot()` method), use
#'   [as_tda_diagram()], which writes a finite death for the classes that
#'   never die as TDA does;
#' * for TDAstats (`plot_persist()`, `plot_barcode()`), use
#'   [as_tdastats_matrix()], whose columns are those of
#'   `TDAstats::calculate_homology()` and whose deaths are finite, as
#'   TDAstats' plots need.
#'
#' @param x,object A `kvel_barcode`.
#' @param n Number of the longest bars shown per dimension.
#' @param digits Significant digits of the numbers shown.
#' @param ... Passed on to the data frame methods, or unused.
#' @param row.names,optional As in [as.data.frame()].
#' @param rownames.force As in [as.matrix()]: by default the matrix has the
#'   row names of a subset, and none when they are the automatic ones.
#' @param layout `"barcode"` (the rows of the barcode, in its order) or
#'   `"entry_points"` (the layout of the native entry points).
#' @param i,j,drop Row and column indices and `drop`, as for data frames.
#' @return `as.matrix()`: a numeric matrix with columns `dimension`, `birth`
#'   and `death`, one row per interval. `as.data.frame()`: a plain data frame. `format()`: a
#'   character vector. `summary()`: a `summary.kvel_barcode` object, a data
#'   frame with one row per dimension. `print()`: `x`, invisibly.
#' @name kvel_barcode
#' @examples
#' points <- cbind(cos(1:12 * pi / 6), sin(1:12 * pi / 6))
#' bars <- persistent_homology(points)
#' bars
#' summary(bars)
#' format(bars)
#' as.matrix(bars)
#' as.matrix(bars, layout = "entry_points")  # dimension 0 last, no Inf
#' bars[bars$dimension == 1, ]
#'
#' # the bridge to TDA
#' wider <- persistent_homology(points * 1.5)
#' if (requireNamespace("TDA", quietly = TRUE)) {
#'   TDA::bottleneck(as_tda_diagram(bars), as_tda_diagram(wider), dimension = 1)
#' }
NULL

new_kvel_barcode <- function(matrix, method, threshold, distance, p = NULL,
                             n_points, n_landmarks, max_dimension,
                             choice = NULL, representatives = NULL,
                             representative_kind = "none", n_edges = NULL,
                             n_simplices = NULL, dtm = NULL,
                             vertex_values = FALSE, field = 2L, approximation = NULL) {
  matrix <- unname(matrix)
  dimension <- as.integer(matrix[, 1L])
  # Dimension 0 first; within a dimension the library's order is kept.
  ord <- order(dimension)
  result <- data.frame(dimension = dimension[ord],
                       birth = as.double(matrix[ord, 2L]),
                       death = as.double(matrix[ord, 3L]))
  attr(result, "method") <- method
  attr(result, "threshold") <- threshold
  attr(result, "distance") <- distance
  attr(result, "p") <- p
  attr(result, "n_points") <- as.integer(n_points)
  attr(result, "n_landmarks") <- as.integer(n_landmarks)
  attr(result, "max_dimension") <- as.integer(max_dimension)
  attr(result, "field") <- as.integer(field)
  attr(result, "choice") <- choice
  # Set only for the filtrations they describe.
  if (!is.null(n_edges)) attr(result, "n_edges") <- as.double(n_edges)
  if (!is.null(n_simplices)) attr(result, "n_simplices") <- as.double(n_simplices)
  attr(result, "dtm") <- dtm
  attr(result, "approximation") <- approximation
  if (isTRUE(vertex_values)) attr(result, "vertex_values") <- TRUE
  if (!identical(representative_kind, "none")) {
    # One per row of the library's matrix, in the same order as the rows.
    kept <- representatives[ord]
    attr(kept, "kind") <- representative_kind
    attr(result, "representatives") <- kept
  }
  class(result) <- c("kvel_barcode", "data.frame")
  result
}

barcode_attribute_names <- c("method", "threshold", "distance", "p",
                             "n_points", "n_landmarks", "max_dimension",
                             "field", "choice", "n_edges", "n_simplices", "dtm",
                             "vertex_values", "embedding", "delay_embedding",
                             "cubical", "alpha", "approximation")

is_barcode_frame <- function(x) {
  is.data.frame(x) && identical(names(x), c("dimension", "birth", "death")) &&
    is.numeric(x$dimension) && is.numeric(x$birth) && is.numeric(x$death)
}

#' @rdname kvel_barcode
#' @export
`[.kvel_barcode` <- function(x, i, j, drop) {
  saved <- attributes(x)[barcode_attribute_names]
  saved <- saved[!vapply(saved, is.null, logical(1))]
  kept <- attr(x, "representatives")
  # The representatives follow the rows: the rows selected, found by the
  # same subsetting of a frame of row numbers (x[j] selects columns only).
  if (!is.null(kept) && nargs() - !missing(drop) >= 3L && !missing(i)) {
    rows <- data.frame(row = seq_len(nrow(x)), row.names = row.names(x))
    selected <- rows[i, "row"]
    kind <- attr(kept, "kind")
    kept <- kept[selected]
    attr(kept, "kind") <- kind
  }
  whole <- attr(x, "subset_of")
  if (is.null(whole)) whole <- nrow(x)
  result <- NextMethod()
  if (is_barcode_frame(result)) {
    result$dimension <- as.integer(result$dimension)
    attributes(result)[names(saved)] <- saved
    if (!is.null(kept)) attr(result, "representatives") <- kept
    # The number of intervals of the barcode computed, for the short
    # header of a part of it.
    if (nrow(result) != whole) attr(result, "subset_of") <- whole
    class(result) <- c("kvel_barcode", "data.frame")
  } else if (is.data.frame(result)) {
    class(result) <- "data.frame"
    attributes(result)[names(saved)] <- NULL
    attr(result, "representatives") <- NULL
  }
  result
}

#' @rdname kvel_barcode
#' @export
as.data.frame.kvel_barcode <- function(x, row.names = NULL, optional = FALSE,
                                       ...) {
  result <- data.frame(dimension = x$dimension, birth = x$birth,
                       death = x$death)
  if (!is.null(row.names)) row.names(result) <- row.names
  result
}

#' @rdname kvel_barcode
#' @export
as.matrix.kvel_barcode <- function(x, rownames.force = NA, ...,
                                   layout = c("barcode", "entry_points")) {
  check_dots_empty(...)
  layout <- match_choice(layout, c("barcode", "entry_points"), "layout")
  dimension <- as.double(x$dimension)
  if (layout == "barcode") {
    result <- cbind(dimension = dimension, birth = x$birth, death = x$death)
    # Row names as base R keeps them: by default those of a subset, none
    # when they are automatic.
    named <- if (is.na(rownames.force)) .row_names_info(x) > 0L else isTRUE(rownames.force)
    if (named) rownames(result) <- row.names(x)
    return(result)
  }
  key <- ifelse(dimension == 0, Inf, dimension)
  ord <- order(key)
  death <- x$death
  death[is.infinite(death) & death > 0] <- barcode_threshold(x)
  cbind(dimension = dimension[ord], birth = x$birth[ord], death = death[ord])
}

#' @rdname kvel_barcode
#' @export
format.kvel_barcode <- function(x, digits = 3, ...) {
  if (nrow(x) == 0L) return(character(0))
  paste0("H", x$dimension, " [", format_number(x$birth, digits), ", ",
         format_number(x$death, digits), ")")
}

format_number <- function(v, digits) {
  out <- formatC(signif(v, digits), digits = digits, format = "g", flag = "#")
  out <- sub("\\.?0*(e|$)", "\\1", trimws(out))
  out[is.infinite(v)] <- ifelse(v[is.infinite(v)] > 0, "Inf", "-Inf")
  out
}

#' @rdname kvel_barcode
#' @export
print.kvel_barcode <- function(x, n = 3, digits = 3, ...) {
  cat_lines(barcode_header(x))
  if (nrow(x) == 0L) {
    cat("No intervals.\n")
    return(invisible(x))
  }
  counts <- per_dimension_counts(x)
  cat("\n")
  print(counts, row.names = FALSE)
  if (n > 0) {
    # Superlevel sets have births above deaths.
    persistence <- abs(x$death - x$birth)
    ord <- order(x$dimension, -persistence, x$birth)
    keep <- ord[stats::ave(seq_along(ord), x$dimension[ord],
                           FUN = seq_along) <= n]
    top <- data.frame(dimension = x$dimension[keep],
                      birth = signif(x$birth[keep], digits),
                      death = signif(x$death[keep], digits),
                      persistence = signif(persistence[keep], digits))
    cat(sprintf("\nLongest bars (at most %d per dimension):\n", n))
    print(top, row.names = FALSE)
  }
  invisible(x)
}

barcode_header <- function(x) {
  whole <- attr(x, "subset_of")
  if (!is.null(whole)) {
    # A part of a barcode: the filtration in one line, without the settings.
    filtration <- strsplit(barcode_filtration(x, settings = FALSE), "\n", fixed = TRUE)[[1L]][1L]
    return(sprintf("<kvel_barcode> %d of %s intervals; %s", nrow(x), format(whole), filtration))
  }
  filtration <- barcode_filtration(x)
  choice <- attr(x, "choice")
  chosen <- if (is.null(choice)) "" else sprintf("\nmethod chosen automatically: %s", choice)
  kept <- attr(x, "representatives")
  cycles <- if (is.null(kept)) "" else {
    sprintf("\nrepresentative %s kept (see representative())", attr(kept, "kind"))
  }
  field <- barcode_field(x)
  coefficients <- if (field == 2L) "" else sprintf(", coefficients in Z/%d", field)
  sprintf("<kvel_barcode> %d %s; %s\nmax dimension %s, threshold %s%s%s%s",
          nrow(x), if (nrow(x) == 1L) "interval" else "intervals",
          filtration, attr(x, "max_dimension"),
          format(barcode_threshold(x)), coefficients, chosen, cycles)
}

# The filtration built and, with `settings`, its distance and its points,
# as the header says.
barcode_filtration <- function(x, settings = TRUE) {
  method <- attr(x, "method")
  n_points <- attr(x, "n_points")
  n_landmarks <- attr(x, "n_landmarks")
  distance <- attr(x, "distance")
  filtration <- if (identical(method, "witness")) {
    sprintf("lazy witness on %s landmarks of %s points", n_landmarks, n_points)
  } else if (identical(method, "rips")) {
    sprintf("Vietoris-Rips on %s points", n_points)
  } else if (identical(method, "sparse_rips")) {
    eps <- attr(x, "approximation")
    sprintf("sparse Vietoris-Rips (approximation %s, factor %s) on %s points",
            format(eps), format(signif(1 / (1 - eps), 4)), n_points)
  } else if (identical(method, "dtm")) {
    dtm <- attr(x, "dtm")
    sprintf("DTM filtration (k = %s, power = %s) on %s points",
            format(dtm[["k"]]), format(dtm[["power"]]), n_points)
  } else if (identical(method, "graph")) {
    sprintf("graph with %s and %s", count_of(n_points, "vertex", "vertices"),
            count_of(attr(x, "n_edges"), "edge", "edges"))
  } else if (identical(method, "cubical")) {
    cubical_header(x)
  } else if (identical(method, "alpha")) {
    alpha_header(x)
  } else if (identical(method, "filtration")) {
    sprintf("user filtration of %s",
            count_of(attr(x, "n_simplices"), "simplex", "simplices"))
  } else {
    "unknown filtration"
  }
  if (!settings) return(filtration)
  if (identical(distance, "precomputed")) {
    filtration <- sprintf("%s (given distances)", filtration)
  } else if (!is.null(distance)) {
    p <- attr(x, "p")
    power <- if (!is.null(p)) sprintf(", p = %s", format(p)) else ""
    filtration <- sprintf("%s (%s distance%s)", filtration, distance, power)
  }
  if (isTRUE(attr(x, "vertex_values"))) {
    filtration <- sprintf("%s, with vertex values", filtration)
  }
  delay <- attr(x, "delay_embedding")
  if (!is.null(delay)) {
    filtration <- sprintf(
      "%s\npoints: delay embedding (dimension %s, delay %s) of a series of %s",
      filtration, delay[["dimension"]], delay[["delay"]],
      count_of(delay[["length"]], "value", "values"))
  }
  filtration
}

# "1 vertex", "20 vertices".
count_of <- function(count, one, many) {
  sprintf("%s %s", format(count, scientific = FALSE), if (identical(as.double(count), 1)) one else many)
}

per_dimension_counts <- function(x) {
  dims <- sort(unique(x$dimension))
  infinite <- is.infinite(x$death)
  data.frame(
    dimension = dims,
    intervals = vapply(dims, function(d) sum(x$dimension == d), integer(1)),
    never_die = vapply(dims, function(d) sum(infinite[x$dimension == d]),
                       integer(1))
  )
}

# The prime of the barcode's coefficient field (2 for a barcode that does
# not say).
barcode_field <- function(x) {
  field <- attr(x, "field")
  if (is.null(field)) 2L else as.integer(field)
}

barcode_threshold <- function(x) {
  threshold <- attr(x, "threshold")
  if (is.null(threshold)) Inf else threshold
}

# Whether a barcode is of superlevel sets (its intervals run downward).
is_superlevel <- function(x) isTRUE(attr(x, "cubical")$superlevel)

#' @rdname kvel_barcode
#' @export
summary.kvel_barcode <- function(object, ...) {
  dims <- sort(unique(object$dimension))
  rows <- lapply(dims, function(d) {
    in_d <- object$dimension == d
    finite <- in_d & is.finite(object$death)
    persistence <- abs(object$death[finite] - object$birth[finite])
    stat <- function(f) if (length(persistence)) f(persistence) else NA_real_
    data.frame(dimension = d, intervals = sum(in_d),
               never_die = sum(in_d & !is.finite(object$death)),
               min = stat(min), median = stat(stats::median),
               mean = stat(mean), max = stat(max),
               total = sum(persistence),
               first_birth = min(object$birth[in_d]),
               last_birth = max(object$birth[in_d]))
  })
  result <- if (length(rows)) {
    do.call(rbind, rows)
  } else {
    data.frame(dimension = integer(0), intervals = integer(0),
               never_die = integer(0), min = double(0), median = double(0),
               mean = double(0), max = double(0), total = double(0),
               first_birth = double(0), last_birth = double(0))
  }
  attr(result, "header") <- barcode_header(object)
  attr(result, "superlevel") <- is_superlevel(object)
  class(result) <- c("summary.kvel_barcode", "data.frame")
  result
}

#' @rdname kvel_barcode
#' @export
print.summary.kvel_barcode <- function(x, digits = 3, ...) {
  cat_lines(attr(x, "header"))
  if (nrow(x) == 0L) {
    cat("No intervals.\n")
    return(invisible(x))
  }
  shown <- as.data.frame(unclass(x))
  attr(shown, "header") <- NULL
  attr(shown, "superlevel") <- NULL
  numeric_columns <- c("min", "median", "mean", "max", "total", "first_birth",
                       "last_birth")
  shown[numeric_columns] <- lapply(shown[numeric_columns], signif,
                                   digits = digits)
  # Two narrow tables rather than one that wraps on an 80-column console.
  # Superlevel intervals run downward: their persistence is birth - death.
  cat(sprintf("\nPersistence (%s) of the intervals that die, by dimension:\n",
              if (isTRUE(attr(x, "superlevel"))) "birth - death" else "death - birth"))
  print(shown[c("dimension", "intervals", "never_die", "min", "median",
                "mean", "max")], row.names = FALSE)
  cat("\nTotal persistence and range of the births:\n")
  print(shown[c("dimension", "total", "first_birth", "last_birth")],
        row.names = FALSE)
  invisible(x)
}

# Writes the lines of `text`; one wider than the console is broken after a
# "; " or ": " when it has one, else at spaces, and continued indented.
cat_lines <- function(text) {
  width <- getOption("width", 80L) - 1L
  for (line in strsplit(text, "\n", fixed = TRUE)[[1L]]) {
    cat(break_line(line, width), sep = "\n")
  }
}

break_line <- function(line, width, indent = "") {
  line <- paste0(indent, line)
  if (nchar(line) <= width) return(line)
  body <- substring(line, nchar(indent) + 1L)
  cut <- regexpr("[;:] ", body)
  if (cut > 0L && nchar(indent) + cut <= width) {
    return(c(paste0(indent, substr(body, 1L, cut)),
             break_line(substring(body, cut + 2L), width, "  ")))
  }
  strwrap(body, width = width, initial = indent, exdent = 2L)
}
