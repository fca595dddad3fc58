# The argument checks shared by the interface: each takes a value and the
# name of its argument, returns the value in the type the rest of the code
# reads, or stops with a kvel_error that names the argument and the value.

#' Errors of kvel
#'
#' Every error kvel raises is a condition of class `kvel_error` (besides
#' `error` and `condition`), without the call in its message, so that a
#' caller can catch kvel's errors apart from others with
#' `tryCatch(..., kvel_error = function(e) ...)`. Most also carry one of
#' three subclasses that say what went wrong:
#'
#' \describe{
#'   \item{`kvel_argument_error`}{An argument is of the wrong type or length,
#'     out of its range, not one of its choices, not used, or does not apply
#'     with the others (`max_dimension = -1`, `method = "ripz"`,
#'     `field = 4`, `threads = 0`, a band that is not one).}
#'   \item{`kvel_input_error`}{The data are of the right kind but no
#'     computation takes them: missing or infinite coordinates, a distance
#'     matrix that is not square, symmetric or non-negative, a NaN cell of an
#'     array, a malformed persistence diagram, filtration or edge list.}
#'   \item{`kvel_memory_error`}{The computation would need more memory than
#'     the limit allows, or the system refused it (see [kvel_memory_limit()]).}
#'   \item{`kvel_internal_error`}{kvel broke one of its own rules: a fault of
#'     kvel, not of the data, which the message asks to be reported.}
#' }
#'
#' An interrupt (Ctrl-C) and a limit set with [setTimeLimit()] stop a
#' computation with R's own conditions, which are not `kvel_error`s.
#'
#' The class vector is, for instance,
#' `c("kvel_argument_error", "kvel_error", "error", "condition")`.
#' An error raised while working on one element of a list (of clouds or of
#' diagrams) keeps the subclass of the element's error.
#'
#' @name kvel_error
#' @aliases kvel_argument_error kvel_input_error kvel_memory_error kvel_internal_error
#' @examples
#' kind <- function(expr) {
#'   tryCatch(expr,
#'            kvel_argument_error = function(e) "argument",
#'            kvel_input_error = function(e) "input",
#'            kvel_error = function(e) "other")
#' }
#' kind(persistent_homology(matrix(runif(6), 3), max_dimension = -1))
#' kind(persistent_homology(matrix(c(1, NA, 2, 3), 2)))
NULL

# Every error of the interface is a kvel_error, raised without the call;
# `class` puts its kind in front (see ?kvel_error).
kvel_abort <- function(message, class = NULL) {
  stop(errorCondition(message, class = c(class, "kvel_error"), call = NULL))
}

# An argument of the wrong type, length or range, not one of its choices, or
# one that does not apply with the others.
argument_error <- function(message) kvel_abort(message, "kvel_argument_error")

# Data in `x` (points, distances, cells, diagrams, simplices, edges) that no
# computation takes, in an object of the right kind.
input_error <- function(message) kvel_abort(message, "kvel_input_error")

# `message` raised as an error of the same kind as the caught kvel_error `e`.
rethrow_as <- function(e, message) {
  kvel_abort(message, setdiff(class(e), c("kvel_error", "error", "condition")))
}

describe_object <- function(x) {
  if (is.null(x)) return("NULL")
  cls <- class(x)[1L]
  article <- if (grepl("^[aeiouAEIOU]", cls)) "an" else "a"
  sprintf("%s %s", article, cls)
}

describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1L) {
    return(sprintf("%s of length %d", describe_object(x), length(x)))
  }
  if (is.character(x)) return(sprintf("\"%s\"", x))
  if (is.numeric(x) || is.logical(x)) return(format(x, digits = 15))
  describe_object(x)
}

check_dots_empty <- function(...) {
  if (...length() > 0L) {
    names <- names(list(...))
    if (is.null(names)) names <- rep("", ...length())
    shown <- ifelse(nzchar(names), paste0("`", names, "`"), "an unnamed argument")
    hints <- unlist(lapply(unique(names[nzchar(names)]), argument_hint))
    argument_error(paste0(sprintf("Unused %s: %s.",
                                  if (...length() == 1L) "argument" else "arguments",
                                  paste(shown, collapse = ", ")),
                          if (length(hints)) paste0(" ", paste(hints, collapse = " "))))
  }
}

# What an unused argument of that name probably meant: the names the other
# persistent homology packages give kvel's arguments, and the arguments of
# one method given to another.
argument_hint <- function(name) {
  peers <- c(maxdimension = "max_dimension", maxdim = "max_dimension", dim = "max_dimension",
             maxscale = "threshold", max_scale = "threshold",
             location = "representatives", library = "method")
  if (name %in% names(peers)) {
    return(sprintf("Did you mean `%s`?", peers[[name]]))
  }
  table_hint(name)
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    argument_error(sprintf("`%s` must be TRUE or FALSE, not %s.", name,
                       describe_value(value)))
  }
  invisible(value)
}

# A whole number between `minimum` and the largest R integer, as an integer.
check_count <- function(value, name, minimum) {
  ok <- (is.numeric(value) && !is.object(value)) && length(value) == 1L &&
    !is.na(value) && is.finite(value) && value == trunc(value) &&
    value >= minimum && value <= .Machine$integer.max - 1
  if (!ok) {
    what <- if (minimum == 0) "non-negative" else "positive"
    argument_error(sprintf("`%s` must be a single %s whole number, not %s.",
                       name, what, describe_value(value)))
  }
  as.integer(value)
}

# The prime of the coefficient field, as an integer: one the library takes.
check_field <- function(value) {
  number <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value)
  answer <- .Call(kvel_field_internal, if (number) as.double(value) else NA_real_)
  if (!answer$accepted) {
    argument_error(sprintf("`field` must be %s, not %s.", answer$fields,
                       describe_value(value)))
  }
  as.integer(value)
}

check_threshold <- function(value) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
    value >= 0
  if (!ok) {
    argument_error(sprintf(
      "`threshold` must be a single non-negative number (Inf for none), not %s.",
      describe_value(value)
    ))
  }
  as.double(value)
}

# One string, not NA.
is_string <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

match_choice <- function(value, choices, name) {
  if (identical(value, choices)) return(choices[1L])
  quoted <- paste0("\"", choices, "\"", collapse = ", ")
  if (!is_string(value)) {
    argument_error(sprintf("`%s` must be one of %s, not %s.", name, quoted,
                       describe_value(value)))
  }
  index <- pmatch(value, choices)
  if (is.na(index)) {
    candidates <- choices[startsWith(choices, value)]
    if (length(candidates) > 1L && nzchar(value)) {
      argument_error(sprintf("`%s` \"%s\" is ambiguous: it could be %s.", name,
                         value,
                         paste0("\"", candidates, "\"", collapse = " or ")))
    }
    argument_error(sprintf("`%s` must be one of %s, not \"%s\".", name, quoted,
                       value))
  }
  choices[index]
}

check_points <- function(x) {
  x <- as_doubles(x)
  if (anyNA(x)) {
    input_error("`x` contains missing coordinates (NA or NaN).")
  }
  if (any(is.infinite(x))) {
    input_error("`x` contains infinite coordinates.")
  }
  x
}

# A positive finite number, as a double.
check_positive <- function(value, name) {
  ok <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value) && is.finite(value) && value > 0
  if (!ok) {
    argument_error(sprintf("`%s` must be a single positive finite number, not %s.",
                       name, describe_value(value)))
  }
  as.double(value)
}

# A finite number, as a double.
check_finite_number <- function(value, name) {
  ok <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value) && is.finite(value)
  if (!ok) {
    argument_error(sprintf("`%s` must be a single finite number, not %s.", name,
                           describe_value(value)))
  }
  as.double(value)
}

# A stop for an argument without a default that was not given.
check_given <- function(missing, name) {
  if (missing) argument_error(sprintf("`%s` must be given.", name))
}

check_number <- function(value, name, minimum, finite) {
  ok <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value) && value >= minimum && (!finite || is.finite(value))
  if (!ok) {
    argument_error(sprintf("`%s` must be a single %snumber, at least %s, not %s.",
                       name, if (finite) "finite " else "", format(minimum),
                       describe_value(value)))
  }
  as.double(value)
}

# `x` with its values as doubles, keeping its dimensions. An integer or
# logical object is copied; the copy is refused before it is made when it
# alone would pass the memory limit of the computation, which R's own
# allocator would otherwise fail on, or take, only to have the library
# refuse the computation later.
as_doubles <- function(x) {
  if (is.double(x)) return(x)
  check_allocation(8 * as.double(length(x)),
                   sprintf("the %s values of `x` as doubles",
                           format(length(x), big.mark = ",", scientific = FALSE)))
  storage.mode(x) <- "double"
  x
}
