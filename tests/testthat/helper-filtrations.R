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

# Runs the Python program `script` (text) with GUDHI on a file holding
# `lines`, as `script DATA args...`; its output lines split into numbers, one
# row per line (`columns` of them). NULL when Debian's Python or GUDHI is
# missing (the script exits with 77 then).
gudhi_output <- function(script, lines, args = character(0), columns = 3L) {
  python <- "/usr/bin/python3"
  if (!file.exists(python)) return(NULL)
  dir <- tempfile("gudhi")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  program <- file.path(dir, "persistence.py")
  writeLines(script, program)
  data <- file.path(dir, "input.txt")
  writeLines(lines, data)
  out <- suppressWarnings(system2(python, c(program, data, args), stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (identical(status, 77L)) return(NULL)
  if (!is.null(status) && status != 0L) stop(paste(out, collapse = "\n"))
  if (length(out)) do.call(rbind, lapply(strsplit(out, " "), as.double)) else matrix(0, 0, columns)
}

# gudhi_output() of "dimension birth death" lines, as bars_of() rows.
gudhi_rows <- function(script, lines, args = character(0)) {
  rows <- gudhi_output(script, lines, args)
  if (is.null(rows)) return(NULL)
  bars_of(data.frame(dimension = rows[, 1], birth = rows[, 2], death = rows[, 3]))
}
