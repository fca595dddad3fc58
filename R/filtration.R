#' Filtrations of one's own
#'
#' `simplicial_filtration()` makes a filtered simplicial complex out of its
#' simplices and the values at which they enter, for [persistent_homology()],
#' which computes its barcode. Any filtration can be given this way: a
#' function on a mesh, a complex built by other software, or a flag complex
#' with values of one's own.
#'
#' @section The simplices:
#' A simplex is a vector of its vertices: distinct non-negative whole
#' numbers, in any order (1-based like R's indices, or 0-based like other
#' software's; they need not be consecutive). `c(3)` is a vertex, `c(1, 3)`
#' an edge, `c(1, 2, 3)` a triangle. A simplex may appear once, and enters
#' at its value: no earlier than any of its faces, so that the filtration is
#' one. The values are numbers, `-Inf` and `Inf` included, but not `NA` or
#' `NaN`.
#'
#' Every face of a simplex must be given too, unless `complete = TRUE`: then
#' a missing face is added with the smallest value of the given simplices it
#' is a face of. `complete = TRUE` on the top simplices alone (the triangles
#' of a mesh, say) builds the whole complex.
#'
#' The filtration is checked, and completed, when it is made: an error names
#' the first simplex at fault by its position, e.g. a repeated simplex, a
#' repeated or negative vertex, a missing value, a simplex that enters
#' before one of its faces, or (without `complete`) a missing face.
#' [persistent_homology()] does not check it again while its elements are as
#' made (the attribute `digest`, the library's digest of them, tells); a
#' `kvel_filtration` whose elements were changed is checked again.
#'
#' @section The barcode:
#' `persistent_homology()` on a `kvel_filtration` reduces the boundary
#' matrix of the simplices of dimension up to `max_dimension + 1` (the
#' filtration's top dimension when `max_dimension` is `NULL`), in the order
#' of their values, faces before cofaces. With a `threshold`, the simplices
#' of larger value are left out. The intervals are those of the filtration
#' as given, births and deaths among its values. It has no representative
#' cycles. With `field`, the coefficients are in Z/p for that prime (see
#' Coefficients in [persistent_homology()]).
#'
#' @param simplices A list of simplices, each a vector of vertex numbers; or
#'   a data frame with a list column `simplex` and a numeric column `value`,
#'   given alone.
#' @param values The value of each simplex, a numeric vector as long as
#'   `simplices`.
#' @param complete `TRUE` to add the missing faces (see The simplices).
#' @param x A `kvel_filtration`.
#' @param max_dimension Highest homology dimension to compute: a whole
#'   number, 0 or more; `NULL` (the default) for the top dimension of the
#'   filtration.
#' @param threshold Cut-off: no simplex of larger value enters. A
#'   non-negative number; `Inf` (the default) for none.
#' @param threads Number of threads of the computation (see
#'   [persistent_homology()]).
#' @param field The prime p of the coefficient field Z/p, from 2 (the
#'   default) to 65521. Given by name only.
#' @param row.names,optional As in [as.data.frame()].
#' @param ... Not used; any argument given here is an error (for `print()`,
#'   ignored).
#' @return `simplicial_filtration()`: a `kvel_filtration`, a list with the
#'   vertices of all simplices one after the other (`vertices`, ascending
#'   within a simplex), the vertex count of each (`sizes`) and their values
#'   (`values`): the given simplices first, in their order, then the faces
#'   added by completion. `as.data.frame()`: a data frame with the list
#'   column `simplex`, `dimension` and `value`, which
#'   `simplicial_filtration()` takes back. `persistent_homology()`: a
#'   [`kvel_barcode`][kvel_barcode] with `method = "filtration"`,
#'   `n_points` the number of vertices under the threshold and `n_simplices`
#'   the size of the filtration.
#' @seealso [persistent_homology()] for the filtrations kvel builds itself
#'   (Vietoris-Rips, witness, distance to measure, graphs).
#' @examples
#' # a square whose diagonal comes late: a loop from 1 to 2
#' square <- simplicial_filtration(
#'   list(1, 2, 3, 4, c(1, 2), c(2, 3), c(3, 4), c(1, 4), c(1, 3),
#'        c(1, 2, 3), c(1, 3, 4)),
#'   c(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2)
#' )
#' square
#' persistent_homology(square)
#'
#' # the triangles alone, completed: each face at its earliest triangle
#' mesh <- simplicial_filtration(list(c(1, 2, 3), c(2, 3, 4)), c(1, 2),
#'                               complete = TRUE)
#' as.data.frame(mesh)
#'
#' # a lower-star filtration of a function on a triangulated disc
#' f <- c(0, 2, 1, 3)
#' tri <- list(c(1, 2, 3), c(2, 3, 4))
#' star <- simplicial_filtration(tri, sapply(tri, function(s) max(f[s])),
#'                               complete = TRUE)
#' persistent_homology(star)
#'
#' # the six-vertex projective plane: a loop and a two-dimensional class
#' # over Z/2, none over Z/3
#' rp2 <- list(c(1, 2, 3), c(1, 3, 4), c(1, 4, 5), c(1, 5, 6), c(1, 6, 2),
#'             c(2, 3, 5), c(3, 4, 6), c(4, 5, 2), c(5, 6, 3), c(6, 2, 4))
#' plane <- simplicial_filtration(rp2, rep(2, 10), complete = TRUE)
#' persistent_homology(plane)
#' persistent_homology(plane, field = 3)
#' @export
simplicial_filtration <- function(simplices, values, complete = FALSE) {
  if (is.data.frame(simplices)) {
    if (!missing(values)) {
      argument_error(paste0("A data frame of simplices holds their values: give it alone, ",
                        "without `values`."))
    }
    if (!all(c("simplex", "value") %in% names(simplices))) {
      input_error(sprintf(
        "A data frame of simplices needs a list column `simplex` and a column `value`; `simplices` has %s.",
        if (ncol(simplices)) paste0("`", names(simplices), "`", collapse = ", ") else "no columns"))
    }
    values <- simplices$value
    simplices <- simplices$simplex
    if (!is.list(simplices)) {
      input_error(sprintf("The column `simplex` must be a list of vertex vectors, not %s.",
                         describe_object(simplices)))
    }
  } else if (!is.list(simplices) || is.object(simplices)) {
    input_error(sprintf(paste0(
      "`simplices` must be a list of vertex vectors, or a data frame with ",
      "the columns `simplex` and `value`, not %s."), describe_object(simplices)))
  } else if (missing(values)) {
    argument_error("`values` is missing: one value per simplex.")
  }
  check_flag(complete, "complete")
  if (!is.numeric(values) || !is.null(dim(values))) {
    input_error(sprintf("`values` must be a numeric vector, one value per simplex, not %s.",
                       describe_object(values)))
  }
  if (length(values) != length(simplices)) {
    input_error(sprintf("`values` must have one value per simplex (%d), not %d.",
                       length(simplices), length(values)))
  }
  # Vectors of vertex numbers: plain numeric or all-NA logical vectors,
  # flattened in one pass.
  flat <- .Call(kvel_simplex_vertices_internal, simplices)
  if (flat$bad > 0) {
    i <- flat$bad
    input_error(sprintf("Simplex %d must be a vector of vertex numbers, not %s.", i,
                       describe_object(simplices[[i]])))
  }
  sizes <- flat$sizes
  if (any(sizes == 0)) {
    input_error(sprintf("Simplex %d has no vertices.", which(sizes == 0)[1L]))
  }
  vertices <- flat$vertices
  # What the library cannot be given, by the first simplex at fault.
  bad <- which(is.na(vertices) | vertices < 0 | vertices != trunc(vertices) |
                 vertices > .Machine$integer.max)
  if (length(bad)) {
    first <- vertices[bad[1L]]
    problem <- if (is.na(first)) {
      "a missing vertex (NA)"
    } else if (first < 0) {
      "a negative vertex"
    } else if (!is.finite(first) || first != trunc(first)) {
      "a vertex that is not a whole number"
    } else {
      "a vertex beyond the largest integer"
    }
    i <- findInterval(bad[1L] - 1L, cumsum(c(0, sizes)))
    shown <- vapply(as.double(simplices[[i]]), format, "", digits = 15)
    input_error(sprintf("Simplex %d (vertices %s) has %s.", i,
                       paste(shown, collapse = ", "), problem))
  }
  input <- list(vertices = as.integer(vertices), sizes = as.integer(sizes),
                values = as.double(values))
  checked <- tryCatch(
    library_errors(.Call(kvel_filtration_internal, input, complete)),
    # The library names the simplex at fault; said as a sentence here.
    kvel_input_error = function(e) input_error(as_sentence(conditionMessage(e)))
  )
  new_kvel_filtration(checked, given = length(simplices))
}

# "simplex 2 (vertices 1, 2) lacks its face (2)" as
# "Simplex 2 (vertices 1, 2) lacks its face (2)."
as_sentence <- function(text) {
  text <- paste0(toupper(substr(text, 1L, 1L)), substring(text, 2L))
  if (grepl("[.!?]$", text)) text else paste0(text, ".")
}

new_kvel_filtration <- function(checked, given) {
  result <- list(vertices = as.integer(checked$vertices),
                 sizes = as.integer(checked$sizes),
                 values = as.double(checked$values))
  attr(result, "added") <- length(result$values) - as.integer(given)
  # The library's digest of what it checked: persistent_homology() does not
  # check the filtration again while its elements are unchanged.
  attr(result, "digest") <- attr(checked, "digest")
  class(result) <- "kvel_filtration"
  result
}

check_filtration_object <- function(x) {
  ok <- is.list(x) && all(c("vertices", "sizes", "values") %in% names(x)) &&
    is.integer(x$vertices) && is.integer(x$sizes) && is.double(x$values) &&
    length(x$sizes) == length(x$values) && sum(x$sizes) == length(x$vertices)
  if (!ok) {
    input_error(paste0("`x` is not a valid `kvel_filtration`; make one with ",
                      "simplicial_filtration()."))
  }
  invisible(x)
}

#' @rdname simplicial_filtration
#' @export
persistent_homology.kvel_filtration <- function(x, max_dimension = NULL,
                                                threshold = Inf,
                                                threads = NULL,
                                                ..., field = 2) {
  # The arguments of representative cycles, which every other input takes.
  cycles <- rownames(argument_table)[argument_table$group == "cycles"]
  check_applicable(intersect(names(list(...)), cycles), "filtration")
  check_dots_empty(...)
  check_filtration_object(x)
  top <- if (length(x$sizes)) max(x$sizes) - 1L else 0L
  max_dimension <- if (is.null(max_dimension)) top else check_count(max_dimension, "max_dimension", minimum = 0)
  threads <- resolve_threads(threads)
  threshold <- check_threshold(threshold)
  field <- check_field(field)
  request <- persistence_request(input = "filtration", method = "filtration",
                                 max_dimension = max_dimension,
                                 threshold = threshold, complete = FALSE,
                                 field = field, digest = attr(x, "digest"))
  input <- list(vertices = x$vertices, sizes = x$sizes, values = x$values)
  result <- native_persistence(input, request, threads)
  new_kvel_barcode(
    result$barcode,
    method = attr(result, "method"),
    threshold = threshold,
    distance = NULL,
    n_points = as.integer(result$vertex_count),
    n_landmarks = NA_integer_,
    max_dimension = max_dimension,
    n_simplices = length(x$values),
    field = field
  )
}

#' @rdname simplicial_filtration
#' @export
print.kvel_filtration <- function(x, ...) {
  count <- length(x$values)
  added <- attr(x, "added")
  completed <- if (!is.null(added) && added > 0L) {
    sprintf(" (%s added by completion)", count_of(added, "face", "faces"))
  } else {
    ""
  }
  range <- if (count) {
    sprintf("; values from %s to %s", format_number(min(x$values), 3),
            format_number(max(x$values), 3))
  } else {
    ""
  }
  cat_lines(sprintf("<kvel_filtration> %s%s%s",
                    count_of(count, "simplex", "simplices"), completed, range))
  if (count) {
    dimension <- x$sizes - 1L
    dims <- sort(unique(dimension))
    cat("\n")
    print(data.frame(dimension = dims,
                     simplices = vapply(dims, function(d) sum(dimension == d), integer(1))),
          row.names = FALSE)
  }
  invisible(x)
}

#' @rdname simplicial_filtration
#' @export
as.data.frame.kvel_filtration <- function(x, row.names = NULL, optional = FALSE,
                                          ...) {
  owner <- rep.int(seq_along(x$sizes), x$sizes)
  simplex <- unname(split(x$vertices, factor(owner, levels = seq_along(x$sizes))))
  result <- data.frame(dimension = x$sizes - 1L, value = x$values)
  result$simplex <- simplex
  result <- result[c("simplex", "dimension", "value")]
  if (!is.null(row.names)) row.names(result) <- row.names
  result
}
