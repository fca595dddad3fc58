#' @rdname persistent_homology
#' @export
persistent_homology.list <- function(x, ...) {
  check_dots_empty(...)
  check_flag(is_distance, "is_distance")
  labels <- element_labels(x)
  for (i in seq_along(x)) {
    cloud <- x[[i]]
    if (!(is.matrix(cloud) || is.data.frame(cloud) || inherits(cloud, "dist"))) {
      argument_error(sprintf(
        "%s of `x` is not a cloud: it must be a matrix or data frame of points, a `dist` object or a distance matrix, not %s.",
        capitalise(labels[i]), describe_object(cloud)
      ))
    }
  }
  # The checks of one cloud, made once for all; `threads` is resolved below.
  shared <- check_shared_arguments(max_dimension, threshold, method,
                                   points = TRUE, distance = distance, p = p,
                                   landmarks = landmarks,
                                   candidates = candidates, threads = 1L,
                                   representatives = representatives,
                                   shorten = shorten, field = field)
  check_applicable(given_arguments(supplied_arguments()), shared$method)
  shared$is_distance <- is_distance
  shared$threads <- resolve_threads(threads, shares_cores = TRUE)
  # The workers of a parallel plan have their own memory setting: each cloud
  # gets the limit of this session.
  shared$memory_limit <- memory_limit_option()
  if (is.null(shared$memory_limit)) shared$memory_limit <- kvel_memory_limit()

  if (length(x) == 0L) return(new_kvel_barcode_list(list(), names(x)))
  tasks <- lapply(seq_along(x), function(i) list(cloud = x[[i]], label = labels[i]))
  progress <- progressr::progressor(steps = length(x))
  barcodes <- withCallingHandlers(
    future.apply::future_lapply(
      tasks, cloud_worker(shared, progress),
      future.seed = TRUE, future.packages = "kvel"
    ),
    interrupt = function(e) stop_workers()
  )
  new_kvel_barcode_list(barcodes, names(x))
}
formals(persistent_homology.list) <- signature_of("list")

# An interrupt reaches this process only: the workers of a parallel plan
# would go on with the clouds they hold. The local worker processes of a
# multisession or cluster plan are ended and the plan is set again, which
# starts new ones; the forked workers of a multicore plan are reset.
stop_workers <- function() {
  if (sequential_plan()) return(invisible())
  strategy <- future::plan("list")
  current <- future::plan("next")
  tryCatch({
    if (inherits(current, "multicore")) {
      future::resetWorkers(current)
      return(invisible())
    }
    registry <- utils::getFromNamespace("ClusterRegistry", "future")
    cluster <- registry("get")
    pids <- unlist(lapply(cluster, function(node) {
      local <- is.null(node$host) || node$host %in% c("localhost", "127.0.0.1")
      if (local) node$session_info$process$pid
    }))
    pids <- setdiff(pids, Sys.getpid())
    if (length(pids)) tools::pskill(pids)
    future::plan(future::sequential)
    future::plan(strategy)
  }, error = function(e) NULL)
  invisible()
}

sequential_plan <- function() {
  inherits(future::plan("next"), "sequential")
}

# The function run on each cloud, in whatever process the plan chooses. It is
# made here so that its environment holds the shared arguments and the
# progressor only, not the list of clouds.
cloud_worker <- function(shared, progress) {
  force(shared)
  force(progress)
  function(task) {
    saved <- options(kvel.memory_limit = shared$memory_limit)
    on.exit(options(saved), add = TRUE)
    barcode <- tryCatch(
      cloud_barcode(task$cloud, shared),
      kvel_error = function(e) {
        stop(errorCondition(
          sprintf("In %s of `x`: %s", task$label, conditionMessage(e)),
          class = setdiff(class(e), c("error", "condition")), call = NULL
        ))
      }
    )
    progress(message = task$label)
    barcode
  }
}

# `distance`, `p` and `is_distance` concern matrices and data frames: a
# `dist` object holds its distances.
cloud_barcode <- function(cloud, shared) {
  representatives <- if (shared$representatives == "none") FALSE else shared$representatives
  if (inherits(cloud, "dist")) {
    return(persistent_homology.dist(
      cloud, max_dimension = shared$max_dimension,
      threshold = shared$threshold, method = shared$method,
      landmarks = shared$landmarks, candidates = shared$candidates,
      threads = shared$threads, representatives = representatives,
      shorten = shared$shorten, field = shared$field
    ))
  }
  points <- if (is.data.frame(cloud)) persistent_homology.data.frame else persistent_homology.matrix
  points(cloud, max_dimension = shared$max_dimension,
         threshold = shared$threshold, method = shared$method,
         distance = shared$distance, p = shared$p,
         landmarks = shared$landmarks, candidates = shared$candidates,
         is_distance = shared$is_distance, threads = shared$threads,
         representatives = representatives, shorten = shared$shorten,
         field = shared$field)
}

# "element 2" or "element 2 (`b`)", for messages.
element_labels <- function(x) {
  names <- cloud_names(x)
  position <- sprintf("element %d", seq_along(x))
  ifelse(nzchar(names), sprintf("%s (`%s`)", position, names), position)
}

# The names of a list, "" where there are none.
cloud_names <- function(x) {
  names <- names(x)
  if (is.null(names)) names <- rep("", length(x))
  names[is.na(names)] <- ""
  names
}

capitalise <- function(text) {
  paste0(toupper(substr(text, 1L, 1L)), substring(text, 2L))
}

#' Barcodes of many clouds
#'
#' [persistent_homology()] on a list of clouds returns a `kvel_barcode_list`:
#' a list with one [`kvel_barcode`][kvel_barcode] per cloud, in the order and
#' with the names of the list.
#'
#' * `print()` shows one line per cloud: its name (or position), its number
#'   of points, the filtration used and the number of bars of each dimension.
#' * `summary()` gives one row per cloud and dimension: the counts, and the
#'   median, largest and total persistence of the intervals that die. Its
#'   `print()` shows the rows of the first `n` clouds, as `print()` of the
#'   list does.
#' * `as.data.frame()` binds the barcodes into one data frame whose first
#'   column, `cloud`, holds the name of the cloud (its position in an unnamed
#'   list), followed by `dimension`, `birth` and `death`.
#' * [plot()][plot.kvel_barcode_list()] draws the barcodes or diagrams side by
#'   side.
#' * Subsetting with `[` keeps the class; `[[` gives one `kvel_barcode`.
#'
#' @param x,object A `kvel_barcode_list`.
#' @param n Number of clouds shown (20 by default, by both `print()`
#'   methods).
#' @param digits Significant digits of the numbers shown.
#' @param i Indices, as for lists.
#' @param row.names,optional As in [as.data.frame()].
#' @param ... Unused.
#' @return `as.data.frame()`: a data frame with columns `cloud`,
#'   `dimension`, `birth` and `death`. `summary()`: a
#'   `summary.kvel_barcode_list` data frame with columns `cloud`, `points`,
#'   `dimension`, `intervals`, `never_die`, `median`, `max` and `total`.
#'   `print()`: `x`, invisibly.
#' @name kvel_barcode_list
#' @examples
#' angle <- seq(0, 2 * pi, length.out = 25)[-1]
#' clouds <- list(circle = cbind(cos(angle), sin(angle)),
#'                ellipse = cbind(3 * cos(angle), sin(angle)),
#'                distances = dist(matrix(runif(40), ncol = 2)))
#' bars <- persistent_homology(clouds)
#' bars
#' summary(bars)
#' head(as.data.frame(bars))
#' bars[["circle"]]
NULL

new_kvel_barcode_list <- function(barcodes, names) {
  names(barcodes) <- names
  class(barcodes) <- c("kvel_barcode_list", "list")
  barcodes
}

#' @rdname kvel_barcode_list
#' @export
`[.kvel_barcode_list` <- function(x, i) {
  kept <- unclass(x)[i]
  new_kvel_barcode_list(kept, names(kept))
}

# Text columns printed flush left, their headings too: the values and the
# headings padded to one width.
flush_left <- function(table, columns) {
  for (column in columns) {
    padded <- format(c(column, table[[column]]))
    table[[column]] <- padded[-1L]
    names(table)[names(table) == column] <- padded[1L]
  }
  table
}

# The cloud column: the names, or the positions when the list has none.
cloud_column <- function(x) {
  names <- cloud_names(x)
  if (!any(nzchar(names))) return(seq_along(x))
  ifelse(nzchar(names), names, as.character(seq_along(x)))
}

#' @rdname kvel_barcode_list
#' @export
as.data.frame.kvel_barcode_list <- function(x, row.names = NULL,
                                            optional = FALSE, ...) {
  cloud <- cloud_column(x)
  sizes <- vapply(x, nrow, integer(1))
  result <- data.frame(
    cloud = rep(cloud, sizes),
    dimension = as.integer(unlist(lapply(x, `[[`, "dimension"), use.names = FALSE)),
    birth = as.double(unlist(lapply(x, `[[`, "birth"), use.names = FALSE)),
    death = as.double(unlist(lapply(x, `[[`, "death"), use.names = FALSE)),
    stringsAsFactors = FALSE
  )
  if (!is.null(row.names)) row.names(result) <- row.names
  result
}

# "rips", or "witness (L landmarks)", and the origin of given distances.
short_method <- function(b) {
  method <- attr(b, "method")
  text <- if (identical(method, "witness")) {
    sprintf("witness (%s landmarks)", attr(b, "n_landmarks"))
  } else if (is_string(method)) {
    method
  } else {
    "unknown"
  }
  if (identical(attr(b, "distance"), "precomputed")) text <- paste(text, "on distances")
  text
}

list_header <- function(x) {
  header <- sprintf("<kvel_barcode_list> %d %s", length(x),
                    if (length(x) == 1L) "barcode" else "barcodes")
  if (length(x)) {
    first <- x[[1L]]
    header <- sprintf("%s; max dimension %s, threshold %s", header,
                      attr(first, "max_dimension"),
                      format(barcode_threshold(first)))
    field <- barcode_field(first)
    if (field != 2L) header <- sprintf("%s, coefficients in Z/%d", header, field)
  }
  header
}

#' @rdname kvel_barcode_list
#' @export
print.kvel_barcode_list <- function(x, n = 20, ...) {
  cat_lines(list_header(x))
  if (length(x) == 0L) return(invisible(x))
  shown <- seq_len(min(length(x), n))
  dims <- sort(unique(unlist(lapply(x, `[[`, "dimension"))))
  table <- data.frame(
    cloud = as.character(cloud_column(x))[shown],
    points = vapply(x[shown], function(b) as.integer(attr(b, "n_points")), integer(1)),
    method = vapply(x[shown], short_method, character(1)),
    stringsAsFactors = FALSE
  )
  for (d in dims) {
    table[[paste0("H", d)]] <- vapply(x[shown], function(b) sum(b$dimension == d),
                                      integer(1))
  }
  cat("\n")
  print(flush_left(table, c("cloud", "method")), row.names = FALSE)
  if (length(x) > length(shown)) {
    cat(sprintf("... and %d more\n", length(x) - length(shown)))
  }
  invisible(x)
}

#' @rdname kvel_barcode_list
#' @export
summary.kvel_barcode_list <- function(object, ...) {
  cloud <- cloud_column(object)
  rows <- lapply(seq_along(object), function(i) {
    s <- summary(object[[i]])
    if (nrow(s) == 0L) return(NULL)
    data.frame(cloud = rep(cloud[i], nrow(s)),
               points = attr(object[[i]], "n_points"),
               dimension = s$dimension, intervals = s$intervals,
               never_die = s$never_die, median = s$median, max = s$max,
               total = s$total, stringsAsFactors = FALSE)
  })
  rows <- rows[!vapply(rows, is.null, logical(1))]
  result <- if (length(rows)) {
    do.call(rbind, rows)
  } else {
    data.frame(cloud = cloud[0], points = integer(0), dimension = integer(0),
               intervals = integer(0), never_die = integer(0),
               median = double(0), max = double(0), total = double(0))
  }
  rownames(result) <- NULL
  attr(result, "header") <- list_header(object)
  class(result) <- c("summary.kvel_barcode_list", "data.frame")
  result
}

#' @rdname kvel_barcode_list
#' @export
print.summary.kvel_barcode_list <- function(x, digits = 3, n = 20, ...) {
  cat_lines(attr(x, "header"))
  if (nrow(x) == 0L) {
    cat("No intervals.\n")
    return(invisible(x))
  }
  cat("\nPersistence (death - birth) of the intervals that die:\n")
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  attr(shown, "header") <- NULL
  # The rows of the first `n` clouds, as print() of the list shows them.
  cloud <- as.character(shown$cloud)
  block <- cumsum(c(TRUE, cloud[-1L] != cloud[-length(cloud)]))
  more <- max(block) - n
  shown <- shown[block <= n, , drop = FALSE]
  numeric_columns <- c("median", "max", "total")
  shown[numeric_columns] <- lapply(shown[numeric_columns], signif,
                                   digits = digits)
  # The cloud is named on the first row of its block only.
  shown$cloud <- as.character(shown$cloud)
  repeated <- c(FALSE, shown$cloud[-1L] == shown$cloud[-nrow(shown)])
  shown$cloud[repeated] <- ""
  shown$points <- ifelse(repeated, "", format(shown$points))
  print(flush_left(shown, "cloud"), row.names = FALSE)
  if (more > 0) cat(sprintf("... and %d more %s\n", more, if (more == 1) "cloud" else "clouds"))
  invisible(x)
}
