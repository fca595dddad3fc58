# One diagram, in any of the layouts the statistics take, as
# list(kind = "barcode" (rows of several dimensions) or "matrix" (one
# dimension, taken whole), dimension = the dimension of each row (NULL for a
# matrix), points = a two-column double matrix of births and deaths,
# threshold = the cut-off of the computation, Inf when unknown, superlevel =
# whether the diagram is of superlevel sets). Every statistic of diagrams
# reads its input through this function:
#
# * a `kvel_barcode`, or a data frame with the columns dimension, birth and
#   death (ripserr's `PHom` is one);
# * a diagram of the TDA package (class "diagram": dimension, Birth, Death;
#   dimension, Death, Birth for superlevel sets);
# * a numeric matrix with the columns dimension, birth and death (TDAstats'
#   calculate_homology(), as.matrix() of a barcode);
# * a `persistence` object of phutil (its `pairs`, one matrix per dimension
#   from 0);
# * a numeric matrix or data frame of two columns, births and deaths.
#
# A superlevel barcode is the sublevel barcode of the negated function: its
# points here are negated (births below deaths, a class that never dies at
# Inf), so that every statistic takes it as any other diagram, and
# `superlevel` tells the statistics on the value axis to report there, and
# the comparisons to refuse a pair of opposite directions. Its threshold is
# negated too. A diagram is superlevel when
# * it is a `kvel_barcode` of superlevel sets (its attribute `cubical`);
# * it is in TDA's layout of superlevel sets (the columns dimension, Death,
#   Birth, in that order);
# * it is a `persistence` object made by as_persistence() of a superlevel
#   barcode (whose pairs are already negated);
# * it has dimensions, a death of -Inf (the class of a superlevel barcode
#   that never dies) and no death above its birth: as_phom() and
#   as.matrix() of a superlevel barcode.
# A two-column matrix of deaths below births says nothing of its direction
# and stays an error.
diagram_input <- function(x, name) {
  three <- c("dimension", "birth", "death")
  negated <- FALSE
  superlevel <- NA
  if (inherits(x, "kvel_barcode") || is_barcode_frame(x) ||
      (is.data.frame(x) && identical(tolower(names(x)), three) &&
       all(vapply(x, is.numeric, logical(1))))) {
    result <- list(kind = "barcode", dimension = as.integer(x[[1L]]),
                   points = cbind(as.double(x[[2L]]), as.double(x[[3L]])),
                   threshold = if (inherits(x, "kvel_barcode")) barcode_threshold(x) else Inf)
    if (inherits(x, "kvel_barcode")) superlevel <- is_superlevel(x)
  } else if (is.matrix(x) && (is.numeric(x) || is.logical(x)) && ncol(x) == 3L &&
             identical(tolower(colnames(x)), three[c(1L, 3L, 2L)])) {
    # TDA's diagram of superlevel sets: the deaths (below the births) first.
    result <- list(kind = "barcode", dimension = as.integer(x[, 1L]),
                   points = cbind(as.double(x[, 3L]), as.double(x[, 2L])),
                   threshold = Inf)
    superlevel <- TRUE
  } else if (is.matrix(x) && (is.numeric(x) || is.logical(x)) && ncol(x) == 3L &&
             (inherits(x, "diagram") || identical(tolower(colnames(x)), three))) {
    result <- list(kind = "barcode", dimension = as.integer(x[, 1L]),
                   points = cbind(as.double(x[, 2L]), as.double(x[, 3L])),
                   threshold = Inf)
  } else if (inherits(x, "persistence") && is.list(x) && is.list(x$pairs)) {
    result <- persistence_pairs(x, name)
    if (isTRUE(x$metadata$parameters$superlevel)) {
      negated <- TRUE
      superlevel <- TRUE
    }
  } else if ((is.matrix(x) && (is.numeric(x) || is.logical(x))) ||
             (is.data.frame(x) && all(vapply(x, is.numeric, logical(1))))) {
    if (ncol(x) != 2L) input_error(not_a_diagram(x, name))
    columns <- if (is.matrix(x)) list(x[, 1L], x[, 2L]) else list(x[[1L]], x[[2L]])
    result <- list(kind = "matrix", dimension = NULL,
                   points = cbind(as.double(columns[[1L]]),
                                  as.double(columns[[2L]])),
                   threshold = Inf)
    superlevel <- FALSE
  } else {
    input_error(not_a_diagram(x, name))
  }
  points <- result$points
  if (anyNA(points) || (result$kind == "barcode" && anyNA(result$dimension))) {
    input_error(sprintf("`%s` contains missing values (NA or NaN).", name))
  }
  if (is.na(superlevel)) {
    # A diagram with dimensions from another package: a death of -Inf is
    # the class of a superlevel barcode that never dies.
    superlevel <- any(points[, 2L] == -Inf) && !any(points[, 2L] > points[, 1L])
  }
  if (superlevel && !negated) {
    check_superlevel_points(points, name)
    points <- -points
    result$threshold <- -result$threshold
  }
  if (any(is.infinite(points[, 1L]))) {
    input_error(sprintf("`%s` contains an infinite birth; only deaths may be `Inf`.", name))
  }
  if (any(points[, 2L] == -Inf)) {
    input_error(sprintf(paste0(
      "`%s` contains a death of `-Inf`. A superlevel barcode (births above deaths, ",
      "`-Inf` for a class that never dies) is taken as a `kvel_barcode` or with its dimensions; ",
      "a two-column matrix of births and deaths must have every death at or after its birth."),
      name))
  }
  before <- which(points[, 2L] < points[, 1L])
  if (length(before)) {
    input_error(sprintf(paste0(
      "`%s` is not a persistence diagram: row %d has a death (%s) before its birth (%s)%s. ",
      "A diagram has births in its first column and deaths, no earlier, in its second%s."),
      name, before[1L], format(points[before[1L], 2L]), format(points[before[1L], 1L]),
      if (length(before) > 1L) sprintf(", and %d more rows do", length(before) - 1L) else "",
      if (length(before) == nrow(points)) {
        paste0("; the barcode of superlevel sets is taken as a `kvel_barcode`, or ",
               "negated (the sublevel barcode of -x)")
      } else ""))
  }
  result$points <- points
  result$superlevel <- superlevel
  dimnames(result$points) <- NULL
  result
}

# The checks of a superlevel diagram, in its own values: finite births,
# deaths at or below them, `-Inf` for a class that never dies.
check_superlevel_points <- function(points, name) {
  if (any(is.infinite(points[, 1L]))) {
    input_error(sprintf(
      "`%s` is a superlevel barcode with an infinite birth; only deaths may be `-Inf`.", name))
  }
  if (any(points[, 2L] == Inf)) {
    input_error(sprintf(
      "`%s` is a superlevel barcode with a death of `Inf`; its classes that never die end at `-Inf`.",
      name))
  }
  above <- which(points[, 2L] > points[, 1L])
  if (length(above)) {
    input_error(sprintf(paste0(
      "`%s` is a superlevel barcode, but row %d has a death (%s) above its birth (%s): ",
      "by superlevel sets every class dies at or below its birth."),
      name, above[1L], format(points[above[1L], 2L]), format(points[above[1L], 1L])))
  }
}

# The diagrams of `inputs` (diagram_input()s, named by `labels`) are all of
# sublevel sets or all of superlevel sets: a distance, a kernel or a test
# between the two directions means nothing.
check_one_direction <- function(inputs, labels) {
  superlevel <- vapply(inputs, `[[`, logical(1), "superlevel")
  if (length(unique(superlevel)) > 1L) {
    up <- which(superlevel)[1L]
    down <- which(!superlevel)[1L]
    input_error(sprintf(paste0(
      "%s is a barcode of superlevel sets and %s one of sublevel sets: they run in opposite ",
      "directions and are not compared. Compare barcodes of one direction (the superlevel ",
      "barcode of an array `a` is the sublevel barcode of `-a`, negated)."),
      labels[up], labels[down]))
  }
  invisible(inputs)
}

not_a_diagram <- function(x, name) {
  sprintf(paste0(
    "`%s` must be a `kvel_barcode` or a numeric matrix of two columns (births and deaths), ",
    "not %s. Diagrams of TDA, ripserr (`PHom`), TDAstats (columns dimension, birth, death) ",
    "and phutil (`persistence`) are taken too."),
    name, describe_shape(x))
}

# The rows of phutil's `persistence` object: pairs[[k]] holds the
# intervals of dimension k - 1.
persistence_pairs <- function(x, name) {
  pairs <- x$pairs
  blocks <- lapply(seq_along(pairs), function(k) {
    m <- pairs[[k]]
    if (is.null(m) || length(m) == 0L) return(matrix(double(0), 0L, 2L))
    if (!is.matrix(m) || ncol(m) != 2L || !(is.numeric(m) || is.logical(m))) {
      input_error(sprintf(
        "`%s` is a `persistence` object whose pairs of dimension %d are not a two-column numeric matrix.",
        name, k - 1L))
    }
    m
  })
  rows <- vapply(blocks, nrow, integer(1))
  list(kind = "barcode", dimension = rep(seq_along(blocks) - 1L, rows),
       points = cbind(as.double(unlist(lapply(blocks, function(m) m[, 1L]))),
                      as.double(unlist(lapply(blocks, function(m) m[, 2L])))),
       threshold = Inf)
}

# The rows of dimension `d` of a diagram_input() (all rows of a matrix).
diagram_rows <- function(input, d) {
  if (input$kind == "matrix") return(input$points)
  input$points[input$dimension == d, , drop = FALSE]
}

# A list of diagrams, as diagram_input()s: a `kvel_barcode_list` or a
# plain list of any diagrams the statistics take.
diagram_inputs <- function(x, name) {
  single <- inherits(x, "kvel_barcode") || is.data.frame(x) || is.matrix(x) ||
    inherits(x, "persistence") || !is.list(x)
  if (single) {
    argument_error(sprintf(
      "`%s` must be a list of diagrams (a `kvel_barcode_list`, or a list of barcodes or diagrams of other packages), not %s.",
      name, describe_shape(x)))
  }
  labels <- element_labels(x)
  inputs <- lapply(seq_along(x), function(k) {
    tryCatch(diagram_input(x[[k]], "x"), kvel_error = function(e) {
      rethrow_as(e, sprintf("In %s of `%s`: %s", labels[k], name, conditionMessage(e)))
    })
  })
  check_one_direction(inputs, sprintf("%s of `%s`", labels, name))
}

# The diagrams of `inputs` in one dimension each, as two-column matrices:
# a list with one element per dimension of `dims`.
diagrams_by_dimension <- function(inputs, dims) {
  lapply(dims, function(d) lapply(inputs, diagram_rows, d = d))
}

# The dimensions compared: `dimension` checked, or with NULL every
# dimension present in any of the diagrams (all of them must have
# dimensions then).
compared_dimensions <- function(inputs, dimension) {
  if (!is.null(dimension)) return(check_count(dimension, "dimension", minimum = 0))
  kinds <- vapply(inputs, `[[`, "", "kind")
  if (any(kinds == "matrix") && any(kinds == "barcode")) {
    argument_error(paste0("`dimension = NULL` compares barcodes in every dimension; ",
                      "a two-column matrix is a diagram of one dimension, so give `dimension`."))
  }
  if (all(kinds == "matrix")) return(0L)
  sort(unique(unlist(lapply(inputs, `[[`, "dimension"))))
}
