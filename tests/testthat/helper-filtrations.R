# Shared by the tests of graphs, vertex values, the distance to measure and
# written filtrations.

# Rows of a barcode in a canonical order, as a plain data frame.
bars_of <- function(b) {
  frame <- data.frame(dimension = as.integer(b$dimension), birth = as.double(b$birth),
                      death = as.double(b$death))
  frame <- frame[order(frame$dimension, frame$birth, frame$death), , drop = FALSE]
  rownames(frame) <- NULL
  frame
}

# Why the last GUDHI program of the tests did not run, for the skip message
# of the block that wanted its output: gudhi_unavailable() sets it and
# returns NULL, gudhi_skip_reason() tells it.
gudhi_state <- new.env(parent = emptyenv())
gudhi_unavailable <- function(reason) {
  gudhi_state$reason <- reason
  NULL
}
gudhi_skip_reason <- function() {
  if (is.null(gudhi_state$reason)) "GUDHI did not run" else gudhi_state$reason
}

# NULL, the reason noted, when /usr/bin/python3 is not there.
no_python <- function(python) {
  if (file.exists(python)) return(FALSE)
  gudhi_unavailable(paste("GUDHI cannot run:", python, "is not there"))
  TRUE
}

# The output `out` of a GUDHI program that exited 77, which it does when an
# import fails, printing "skipping: <the ImportError>": NULL, that reason
# noted.
gudhi_skipped <- function(out) {
  said <- sub("^skipping: ", "", grep("^skipping: ", out, value = TRUE))
  gudhi_unavailable(paste("GUDHI cannot run in /usr/bin/python3:",
                          if (length(said)) said[[1L]] else "its program exited 77 and gave no reason"))
}

# Runs the Python program `script` (text) with GUDHI on a file holding
# `lines`, as `script DATA args...`; its output lines split into numbers, one
# row per line (`columns` of them). NULL when Debian's Python or GUDHI is
# missing (the script exits with 77 then), the reason noted for
# gudhi_skip_reason().
gudhi_output <- function(script, lines, args = character(0), columns = 3L) {
  python <- "/usr/bin/python3"
  if (no_python(python)) return(NULL)
  dir <- tempfile("gudhi")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  program <- file.path(dir, "persistence.py")
  writeLines(script, program)
  data <- file.path(dir, "input.txt")
  writeLines(lines, data)
  out <- suppressWarnings(system2(python, c(program, data, args), stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (identical(status, 77L)) return(gudhi_skipped(out))
  if (!is.null(status) && status != 0L) stop(paste(out, collapse = "\n"))
  if (length(out)) do.call(rbind, lapply(strsplit(out, " "), as.double)) else matrix(0, 0, columns)
}

# gudhi_output() of "dimension birth death" lines, as bars_of() rows.
gudhi_rows <- function(script, lines, args = character(0)) {
  rows <- gudhi_output(script, lines, args)
  if (is.null(rows)) return(NULL)
  bars_of(data.frame(dimension = rows[, 1], birth = rows[, 2], death = rows[, 3]))
}

# Every face of the given top simplices, each simplex once, vertices ascending.
all_faces <- function(tops) {
  faces <- list()
  for (s in tops) {
    for (size in seq_along(s)) faces <- c(faces, utils::combn(sort(s), size, simplify = FALSE))
  }
  faces[!duplicated(vapply(faces, paste, "", collapse = "-"))]
}

# The filtration of a complex whose simplices enter by dimension: vertices
# at 0, edges at 1, triangles at 2, ...
by_dimension <- function(tops) {
  simplices <- all_faces(tops)
  simplicial_filtration(simplices, lengths(simplices) - 1)
}

# The real projective plane with six vertices.
projective_plane <- list(c(1, 2, 3), c(1, 3, 4), c(1, 4, 5), c(1, 5, 6), c(1, 6, 2),
                         c(2, 3, 5), c(3, 4, 6), c(4, 5, 2), c(5, 6, 3), c(6, 2, 4))
