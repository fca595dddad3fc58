# The arguments of persistent_homology() for points, distances and edge
# lists: which filtration and which input takes each, their order and
# defaults. The methods for matrices, data frames, `dist` objects, time
# series and lists of clouds take their signatures from here, and one check,
# check_applicable(), decides from here which given arguments do not apply.

# The flag filtrations of points and distances, the automatic choice first.
method_names <- c("auto", "rips", "witness")

# Every filtration of points and distances.
point_methods <- c(method_names, "dtm")

# Reads a table written as text: a header line of column names, then one
# line per row, its name first; "1" is TRUE, anything else FALSE; `text`
# names the character columns.
read_flags <- function(lines, text = character()) {
  cells <- strsplit(trimws(lines[nzchar(trimws(lines))]), "[[:space:]]+")
  header <- cells[[1L]]
  rows <- do.call(rbind, cells[-1L])
  table <- as.data.frame(rows[, -1L, drop = FALSE] == "1")
  names(table) <- header[-1L]
  table[text] <- as.data.frame(rows[, match(text, header), drop = FALSE])
  rownames(table) <- rows[, 1L]
  table
}

# One row per argument, in the order of the signatures (those before `...`
# can be given by position). The columns:
# * the filtrations (`method`): 1 where the filtration uses the argument;
# * the data a matrix or data frame holds (`points`, `distances` with
#   `is_distance = TRUE`, `edges`: an edge list with `method = "graph"`): 0
#   where the data leave the argument no meaning, whatever the filtration;
# * the inputs whose methods take their signature from the table
#   (`matrix`, for data frames too, `dist`, `series` for numeric vectors and
#   `ts` objects, `list` for lists of clouds): 1 where the signature has the
#   argument. An argument outside it is unused (check_dots_empty()); the
#   arguments of cubical complexes reach a matrix through `...`.
# `group` gathers the arguments an error names together (see
# refusal_texts); "-" for those that apply wherever they are taken.
argument_table <- read_flags(text = "group", strsplit("
argument         group          auto rips witness dtm graph alpha cubical filtration points distances edges matrix dist series list
max_dimension    -                 1    1       1   1     1     1       1          1      1         1     1      1    1      1    1
threshold        -                 1    1       1   1     1     1       1          1      1         1     1      1    1      1    1
method           -                 1    1       1   1     1     1       1          0      1         1     1      1    1      1    1
distance         distance          1    1       1   1     0     0       0          0      1         0     0      1    0      1    1
p                distance          1    1       1   1     0     0       0          0      1         0     0      1    0      1    1
landmarks        witness           0    0       1   0     0     0       0          0      1         1     1      1    1      1    1
candidates       witness           0    0       1   0     0     0       0          0      1         1     1      1    1      1    1
is_distance      is_distance       1    1       1   1     0     0       0          0      1         1     1      1    0      0    1
threads          -                 1    1       1   1     1     1       1          1      1         1     1      1    1      1    1
...              -                 1    1       1   1     1     1       1          1      1         1     1      1    1      1    1
embedding        -                 1    1       1   1     0     0       0          0      1         1     1      0    0      1    0
vertex_values    vertex_values     1    1       1   0     1     0       0          0      1         1     1      1    1      1    0
k                dtm               0    0       0   1     0     0       0          0      1         1     1      1    1      1    0
power            dtm               0    0       0   1     0     0       0          0      1         1     1      1    1      1    0
n                edges             0    0       0   0     1     0       0          0      1         1     1      1    0      0    0
weights          edges             0    0       0   0     1     0       0          0      1         1     1      1    0      0    0
representatives  cycles            1    1       1   1     1     1       1          0      1         1     1      1    1      1    1
shorten          cycles            1    1       1   1     1     0       0          0      1         1     1      1    1      1    1
field            -                 1    1       1   1     1     1       1          1      1         1     1      1    1      1    1
approximation    approximation     0    1       0   0     0     0       0          0      1         1     1      1    1      1    0
construction     cubical           0    0       0   0     0     0       1          0      1         1     1      0    0      0    0
superlevel       cubical           0    0       0   0     0     0       1          0      1         1     1      0    0      0    0
periodic         cubical           0    0       0   0     0     0       1          0      1         1     1      0    0      0    0
", "\n")[[1L]])

# The defaults of the signatures; `method` defaults to the choices of the
# input (input_methods).
argument_defaults <- alist(
  max_dimension = 1, threshold = Inf, method = , distance = "euclidean", p = 2,
  landmarks = NULL, candidates = NULL, is_distance = FALSE, threads = NULL,
  ... = , embedding = NULL, vertex_values = NULL, k = NULL, power = NULL,
  n = NULL, weights = NULL, representatives = FALSE, shorten = NULL,
  field = 2, approximation = 0
)

# The methods each input takes.
input_methods <- list(
  matrix = c(point_methods, "graph", "alpha", "cubical"),
  dist = point_methods,
  series = point_methods,
  list = method_names
)

# The signature of the method of `input`: `x`, then the arguments the table
# gives it, with their defaults.
signature_of <- function(input) {
  names <- rownames(argument_table)[argument_table[[input]]]
  arguments <- c(alist(x = ), argument_defaults[names])
  arguments$method <- as.call(c(as.name("c"), as.list(input_methods[[input]])))
  as.pairlist(arguments)
}

# The values given for an argument that ask for nothing: the argument's
# default (compared as a value: 2L is the default 2), and for `shorten`
# no shortening too.
neutral_values <- local({
  defaults <- argument_defaults[!vapply(argument_defaults, identical, logical(1), quote(expr = ))]
  values <- lapply(defaults, eval)
  values$shorten <- list(NULL, 0)
  values
})

asks_nothing <- function(name, value) {
  if (!name %in% names(neutral_values)) return(FALSE)
  neutral <- neutral_values[[name]]
  choices <- if (is.list(neutral)) neutral else list(neutral)
  any(vapply(choices, function(choice) {
    if (is.null(choice)) return(is.null(value))
    if (is.numeric(choice)) {
      return(is.numeric(value) && !is.object(value) && length(value) == 1L &&
               isTRUE(value == choice))
    }
    identical(value, choice)
  }, logical(1)))
}

# The arguments of the calling method that its caller gave (missing() is
# FALSE), as a named list of their values; `x` and `...` are not among them.
supplied_arguments <- function(frame = parent.frame()) {
  names <- setdiff(names(formals(sys.function(sys.parent()))), c("x", "..."))
  given <- names[!vapply(names, function(name) eval(call("missing", as.name(name)), frame),
                         logical(1))]
  mget(given, envir = frame)
}

# The names of the supplied arguments that ask for something. An argument
# given its default (`distance = "euclidean"`, `landmarks = NULL`), as a
# wrapper that passes its own arguments on does, asks for nothing and is
# taken by every method.
given_arguments <- function(supplied) {
  names(supplied)[!vapply(names(supplied), function(name) asks_nothing(name, supplied[[name]]),
                          logical(1))]
}

# The description of each filtration and kind of data in the errors, and
# the texts of the groups of arguments, in which {names} stands for the
# names of the group, {method} for the method, {by} for the description of
# what refuses them ({By} capitalised) and {does} for "does" or "do". A
# group without a text is said not to apply to the description.
refusers <- c(
  auto = "the automatic choice (`method = \"auto\"`)",
  rips = "the Vietoris-Rips filtration (`method = \"rips\"`)",
  witness = "the witness filtration (`method = \"witness\"`)",
  dtm = "the distance to measure (`method = \"dtm\"`)",
  graph = "an edge list (`method = \"graph\"`)",
  alpha = "the alpha method",
  cubical = "the cubical method",
  filtration = "a user filtration (`kvel_filtration`)",
  distances = "already holds distances (`is_distance = TRUE`)",
  edges = "is an edge list (`method = \"graph\"`)"
)
refusal_texts <- c(
  distance = "{names} apply to points only; `x` {by}.",
  witness = "{names} apply to `method = \"witness\"` only, not \"{method}\".",
  dtm = "{names} apply to `method = \"dtm\"` only, not \"{method}\".",
  edges = "{names} apply to an edge list (`method = \"graph\"`) only, not \"{method}\".",
  approximation = "{names} applies to `method = \"rips\"` only, not \"{method}\".",
  vertex_values = "{names} apply to the flag filtrations (\"rips\", \"witness\", \"graph\"), not to {by}.",
  cycles = "{By} has no representative cycles. {names} {does} not apply.",
  cubical = "{names} applies to arrays, with `method = \"cubical\"`."
)

# `text` with every {key} replaced by its value in `values`.
fill_text <- function(text, values) {
  for (key in names(values)) text <- gsub(paste0("{", key, "}"), values[[key]], text, fixed = TRUE)
  text
}

# The methods of a matrix that take few of the arguments of point clouds: an
# error names every argument given that they refuse, at once.
listing_methods <- c("alpha", "cubical")

# Stops with an error when an argument in `given` (names) does not apply to
# `method` or, for a matrix or data frame, to the data it holds (`data`, a
# kind of the table, or NULL). Those the data refuse come first, then
# those the filtration refuses, in the order of the table; the error names
# the group of the first.
check_applicable <- function(given, method, data = NULL) {
  given <- intersect(rownames(argument_table), given)
  by_data <- if (is.null(data)) character() else given[!argument_table[given, data]]
  by_method <- given[!argument_table[given, method]]
  if (method %in% listing_methods) {
    refused <- union(by_data, by_method)
    if (length(refused)) {
      argument_error(fill_text("{names} {does} not apply to {by}.", list(
        names = quoted_names(refused, ", "), does = if (length(refused) == 1L) "does" else "do",
        by = refusers[[method]])))
    }
    return(invisible())
  }
  refused <- if (length(by_data)) by_data else by_method
  if (!length(refused)) return(invisible())
  by <- if (length(by_data)) data else method
  group <- argument_table[refused[1L], "group"]
  members <- rownames(argument_table)[argument_table$group == group]
  text <- refusal_texts[group]
  if (is.na(text)) {
    members <- refused[1L]
    text <- "{names} {does} not apply to {by}."
  }
  argument_error(fill_text(text, list(
    names = quoted_names(members, " and "), method = method, by = refusers[[by]],
    By = capitalise(refusers[[by]]), does = if (length(members) == 1L) "does" else "do")))
}

# "`a` and `b`" (or "`a`, `b`").
quoted_names <- function(names, separator) paste0("`", names, "`", collapse = separator)

# The hint of check_dots_empty() for an argument of another input: the text
# of the group of the cubical complexes' own arguments.
table_hint <- function(name) {
  if (!name %in% rownames(argument_table)) return(NULL)
  group <- argument_table[name, "group"]
  if (group != "cubical") return(NULL)
  fill_text(refusal_texts[[group]], list(names = quoted_names(name, "")))
}
