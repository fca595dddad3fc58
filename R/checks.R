# The argument checks shared by the interface: each takes a value and the
# name of its argument, returns the value in the type the rest of the code
# reads, or stops with a kvel_error that names the argument and the value.

kvel_abort <- function(message) {
  stop(errorCondition(message, class = "kvel_error", call = NULL))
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
    kvel_abort(sprintf("Unused %s: %s.",
                       if (...length() == 1L) "argument" else "arguments",
                       paste(shown, collapse = ", ")))
  }
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    kvel_abort(sprintf("`%s` must be TRUE or FALSE, not %s.", name,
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
    kvel_abort(sprintf("`%s` must be a single %s whole number, not %s.",
                       name, what, describe_value(value)))
  }
  as.integer(value)
}

# The prime of the coefficient field, as an integer: one the library takes.
check_field <- function(value) {
  number <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value)
  answer <- .Call("kvel_field_internal", if (number) as.double(value) else NA_real_,
                  PACKAGE = "kvel")
  if (!answer$accepted) {
    kvel_abort(sprintf("`field` must be %s, not %s.", answer$fields,
                       describe_value(value)))
  }
  as.integer(value)
}

check_threshold <- function(value) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
    value >= 0
  if (!ok) {
    kvel_abort(sprintf(
      "`threshold` must be a single non-negative number (Inf for none), not %s.",
      describe_value(value)
    ))
  }
  as.double(value)
}

match_choice <- function(value, choices, name) {
  if (identical(value, choices)) return(choices[1L])
  quoted <- paste0("\"", choices, "\"", collapse = ", ")
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    kvel_abort(sprintf("`%s` must be one of %s, not %s.", name, quoted,
                       describe_value(value)))
  }
  index <- pmatch(value, choices)
  if (is.na(index)) {
    candidates <- choices[startsWith(choices, value)]
    if (length(candidates) > 1L && nzchar(value)) {
      kvel_abort(sprintf("`%s` \"%s\" is ambiguous: it could be %s.", name,
                         value,
                         paste0("\"", candidates, "\"", collapse = " or ")))
    }
    kvel_abort(sprintf("`%s` must be one of %s, not \"%s\".", name, quoted,
                       value))
  }
  choices[index]
}

check_points <- function(x) {
  storage.mode(x) <- "double"
  if (anyNA(x)) {
    kvel_abort("`x` contains missing coordinates (NA or NaN).")
  }
  if (any(is.infinite(x))) {
    kvel_abort("`x` contains infinite coordinates.")
  }
  x
}

check_number <- function(value, name, minimum, finite) {
  ok <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value) && value >= minimum && (!finite || is.finite(value))
  if (!ok) {
    kvel_abort(sprintf("`%s` must be a single %snumber, at least %s, not %s.",
                       name, if (finite) "finite " else "", format(minimum),
                       describe_value(value)))
  }
  as.double(value)
}
