#' Persistent homology of a point cloud or a distance matrix
#'
#' Computes the barcode (persistence intervals, coefficients in the field of
#' two elements) of a finite metric space by the Vietoris-Rips filtration or
#' the lazy witness filtration, and returns it as a [`kvel_barcode`][kvel_barcode]
#' data frame with one row per interval.
#'
#' @section Inputs:
#' * a numeric (or logical) **matrix** or **data frame** of points, one point
#'   per row and one coordinate per column; the distance between two points is
#'   chosen with `distance` (and `p`);
#' * a **`dist` object**, as made by [stats::dist()] or [stats::as.dist()];
#' * a square **distance matrix** given with `is_distance = TRUE`
#'   (equivalently, `as.dist(m)`). It must be symmetric, without missing or
#'   negative entries; the diagonal is ignored and `Inf` means "never joined".
#'
#' @section Methods:
#' * `"rips"`: the Vietoris-Rips filtration on all points. Exact, but its size
#'   grows quickly with the number of points and with `max_dimension`.
#' * `"witness"`: the lazy witness filtration on `landmarks` points chosen by a
#'   randomised max-min selection that examines at most `candidates` random
#'   points per landmark; every point acts as a witness. An approximation whose
#'   size depends on the number of landmarks only.
#' * `"auto"` (the default): Vietoris-Rips for at most 100 points and
#'   wherever it is cheap (at most 1.5 million simplices of dimension
#'   `max_dimension`, counted without a cut-off: up to about 1700 points in
#'   dimension 1, 200 in dimension 2); otherwise the lazy witness filtration
#'   with `2 * ceiling(sqrt(n))` landmarks (for at most 1000 points) or 100
#'   landmarks (beyond), examining 1000 candidates per landmark. The reason
#'   for the choice is kept in the attribute `choice` and printed with the
#'   barcode. `landmarks` and `candidates` cannot be changed with `"auto"`.
#'
#' With `"witness"`, `landmarks` and `candidates` default to the values the
#' automatic choice takes (the number of landmarks is at most the number of
#' points).
#'
#' @section The lazy witness filtration:
#' The lazy witness complex of de Silva and Carlsson (2004), with `nu = 2`:
#' the vertices are the landmarks, all present from 0, and every point (a
#' landmark too) is a witness. For a witness `w`, let `m(w)` be its distance
#' to its second nearest landmark (for a landmark, the nearest other one).
#' The edge between landmarks `a` and `b` enters at
#'
#' `min over witnesses w of max(0, max(d(w, a), d(w, b)) - m(w))`,
#'
#' and a triangle or higher simplex enters when the last of its edges does
#' (the flag complex of these edges). A witness whose two nearest landmarks
#' are `a` and `b` puts their edge in at 0, so the landmarks are mostly
#' joined at 0: dimension 0 keeps few bars beyond the one that never dies,
#' and loops can be born at 0. The values are on this relaxed scale, not
#' distances between points. With a `threshold`, only the edges of value
#' strictly below it enter.
#'
#' de Silva, V. and Carlsson, G. (2004). Topological estimation using witness
#' complexes. *Eurographics Symposium on Point-Based Graphics*, 157--166.
#'
#' @section Many clouds:
#' A **list** of clouds (matrices, data frames and `dist` objects, mixed as
#' needed) gives a [`kvel_barcode_list`][kvel_barcode_list] with one barcode
#' per cloud and the names of the list. Every argument applies to every
#' cloud; `distance`, `p` and `is_distance` concern the matrices and data
#' frames only, a `dist` object holding its own distances. An element that
#' is not a cloud, or a cloud that a single call would refuse, stops the
#' whole call with an error naming the element; an empty list gives an
#' empty `kvel_barcode_list`.
#'
#' The clouds are computed by [future.apply::future_lapply()] under the
#' plan set with [future::plan()]: one after the other by default
#' (`plan(sequential)`), side by side with `plan(multisession, workers = 4)`
#' or on a cluster. The seeds of the landmark selection come from
#' `future.seed = TRUE`: each cloud draws from its own parallel-safe stream
#' of R's generator, derived from the state [set.seed()] left, so that the
#' barcodes are the same on every backend for the same seed (but not the
#' same as the barcode of that cloud computed alone). A list that is not
#' empty advances R's generator whatever the method. The memory limit of the
#' calling session ([kvel_memory_limit()] or the option `kvel.memory_limit`)
#' bounds each cloud, wherever it is computed.
#'
#' Each cloud runs on `threads` threads when that argument is given. When it
#' is not, a cloud gets the usual default on the sequential plan
#' (`getOption("kvel.threads")`, else [kvel_threads()]), and **one thread**
#' on any other plan, whose workers already share the cores; give `threads`
#' to use more, e.g. with fewer workers than cores.
#'
#' Progress is reported through [progressr::progressor()], one step per
#' cloud; it is silent unless progress handlers are on, e.g. with
#' [progressr::with_progress()] or `progressr::handlers(global = TRUE)`.
#'
#' @section Reproducibility:
#' The landmark selection is random, and draws from R's random number
#' generator: [set.seed()] makes the landmarks, and so the barcode, the same
#' on every platform. Each draw is the index `sample.int(n, 1) - 1` would
#' give (`n` the number of points), so it follows [RNGkind()], its
#' `sample.kind` included. The first landmark takes one draw; each further
#' one takes `candidates` draws when there are more than `candidates`
#' points, and none otherwise (every point is examined). The draws made
#' before an error or an interrupt still advance R's random state. The Rips
#' filtration is deterministic and, for a single cloud, leaves R's random
#' state untouched (for a list of clouds, see Many clouds).
#'
#' The six `.Call` entry points (`lw_euclidean_kvel`, `default_metric_kvel`
#' and the others, for native callers) choose their landmarks with the C
#' library's `rand()` instead, as the caller left it: under the same seed
#' their witness barcodes are not those of `persistent_homology()`.
#'
#' @section Long computations:
#' A computation stops on an interrupt (Ctrl-C, or a limit set with
#' [setTimeLimit()]) within a fraction of a second and frees its memory. One
#' that would hold more memory than [kvel_memory_limit()] allows stops with
#' an error of class `kvel_memory_error` that says how much memory it needed;
#' a `threshold`, a lower `max_dimension` or `method = "witness"` needs less.
#'
#' @section Threads:
#' The distances, the landmark selection, the witness filtration and the
#' reduction run on `threads` threads. The barcode is the same, bit for bit,
#' for every number of threads, and so are the witness landmarks for a given
#' seed. Only the calling thread deals with R: an interrupt stops every
#' thread. Dimension 0 and a column of the reduction that needs many
#' additions use the threads less well than the rest.
#'
#' @section Distances:
#' `distance` takes the names of [stats::dist()], abbreviated as there:
#' `"euclidean"`, `"maximum"`, `"manhattan"`, `"canberra"`, `"binary"` and
#' `"minkowski"` (with power `p`). The Canberra distance is the sum of
#' `|x_k - y_k| / |x_k + y_k|` over the coordinates where `x_k + y_k` is not 0;
#' the binary distance is the share of coordinates non-zero in exactly one of
#' the two points among those non-zero in at least one. Unlike
#' [stats::dist()], missing coordinates are not allowed.
#'
#' @param x Points (a numeric matrix or data frame, one point per row), a
#'   `dist` object, a square distance matrix with `is_distance = TRUE`, or a
#'   list of these (see Many clouds).
#' @param max_dimension Highest homology dimension to compute: a whole number,
#'   0 or more. Dimension 1 (loops) is the default.
#' @param threshold Filtration cut-off: no edge with a larger filtration value
#'   enters (for Vietoris-Rips: no two points farther apart are joined). A
#'   non-negative number; `Inf` (the default) for no cut-off. Classes still
#'   alive at the cut-off get `death = Inf`.
#' @param method `"auto"`, `"rips"` or `"witness"` (see Methods); may be
#'   abbreviated.
#' @param distance Distance between points: one of `"euclidean"`, `"maximum"`,
#'   `"manhattan"`, `"canberra"`, `"binary"`, `"minkowski"`; may be
#'   abbreviated. Only for point inputs.
#' @param p The power of the Minkowski distance, a positive number.
#' @param landmarks Number of landmarks of the witness filtration, a whole
#'   number between 1 and the number of points; `NULL` for the default.
#' @param candidates Number of random points examined when choosing each
#'   landmark (all points are examined when there are no more than this);
#'   `NULL` for the default of 1000.
#' @param is_distance `TRUE` when the matrix `x` holds pairwise distances
#'   rather than points.
#' @param threads Number of threads of the computation, a whole number, 1 or
#'   more (1 starts no thread). The default is `getOption("kvel.threads")`,
#'   or when that is not set, [kvel_threads()]: every core available to the
#'   R process. The result does not depend on it. For a list of clouds,
#'   the threads of each cloud; see Many clouds for the default.
#' @param ... Not used; any argument given here is an error.
#' @param representatives `FALSE` (the default), `TRUE` or `"cycles"` to keep
#'   a representative cycle of every interval of dimension 1 or more, or
#'   `"cocycles"` for representative cocycles; read them with
#'   [representative()] and draw them with `plot(bars, type = "cycle")`.
#'   Given by name only (it follows `...`). The barcode is the same with or
#'   without them. Not for inputs that only the explicit pipeline takes
#'   (e.g. more points than the engine can number).
#' @param shorten With representative cycles, the number of passes of a
#'   heuristic that shortens them (see [representative()]); 0, the default,
#'   for none. Given by name only.
#'
#' @return A [`kvel_barcode`][kvel_barcode]: a data frame with columns
#'   `dimension` (integer), `birth` and `death` (`Inf` for classes that never
#'   die), ordered by dimension, with the attributes `method` (the filtration
#'   used: `"rips"` or `"witness"`), `threshold`, `distance`, `p`, `n_points`,
#'   `n_landmarks` (`NA` for Rips) and `max_dimension`, and with
#'   `representatives`, the attribute `representatives`: a list with one
#'   entry per row (`NULL` for dimension 0), read by [representative()].
#'   Intervals of length 0 are not reported. For a list of clouds, a
#'   [`kvel_barcode_list`][kvel_barcode_list] of them.
#'
#' @seealso [representative()] for the cycles, [plot.kvel_barcode()], [autoplot.kvel_barcode()],
#'   [as_tda_diagram()], [summary.kvel_barcode()], [kvel_memory_limit()] for the
#'   memory bound of a computation.
#'
#' @examples
#' # 40 points near a circle: one long-lived loop in dimension 1
#' set.seed(1)
#' angle <- runif(40, 0, 2 * pi)
#' circle <- cbind(x = cos(angle), y = sin(angle)) + rnorm(80, sd = 0.05)
#' bars <- persistent_homology(circle)
#' bars
#'
#' # the same space as a dist object, or as a marked distance matrix
#' persistent_homology(dist(circle))
#' persistent_homology(as.matrix(dist(circle)), is_distance = TRUE)
#'
#' # another distance, a cut-off, and the witness filtration
#' persistent_homology(circle, distance = "manhattan", threshold = 1)
#' persistent_homology(circle, method = "witness", landmarks = 12)
#'
#' # the bundled noisy circle, as a data frame
#' noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
#' summary(persistent_homology(noisy))
#'
#' # which loop is it? a representative cycle of the long bar, on the data
#' with_cycles <- persistent_homology(noisy, representatives = TRUE)
#' plot(with_cycles, type = "cycle", data = noisy)
#'
#' # many clouds at once, here on the sequential plan; with
#' # future::plan(future::multisession) they run side by side
#' clouds <- list(circle = circle, noisy = noisy, distances = dist(circle))
#' set.seed(1)
#' persistent_homology(clouds, method = "witness", landmarks = 12)
#' @export
persistent_homology <- function(x, max_dimension = 1, threshold = Inf,
                                method = c("auto", "rips", "witness"), ...) {
  UseMethod("persistent_homology")
}

# Anything else: an error that says what is accepted.
#' @export
#' @noRd
persistent_homology.default <- function(x, max_dimension = 1, threshold = Inf,
                                        method = c("auto", "rips", "witness"),
                                        ...) {
  hint <- if (is.atomic(x) && is.null(dim(x)) && is.numeric(x)) {
    "; for points on a line use a one-column matrix, e.g. `cbind(x)`"
  } else {
    ""
  }
  kvel_abort(sprintf(
    paste0("`x` must be a numeric matrix or data frame of points, a `dist` ",
           "object, a distance matrix with `is_distance = TRUE`, or a list ",
           "of these, not %s%s."),
    describe_object(x), hint
  ))
}

#' @rdname persistent_homology
#' @export
persistent_homology.matrix <- function(x, max_dimension = 1, threshold = Inf,
                                       method = c("auto", "rips", "witness"),
                                       distance = "euclidean", p = 2,
                                       landmarks = NULL, candidates = NULL,
                                       is_distance = FALSE,
                                       threads = getOption("kvel.threads"),
                                       ..., representatives = FALSE,
                                       shorten = 0) {
  check_dots_empty(...)
  check_flag(is_distance, "is_distance")
  if (length(dim(x)) != 2L) {
    kvel_abort(sprintf("`x` must be a matrix with two dimensions, not %d.",
                       length(dim(x))))
  }
  if (!(is.numeric(x) || is.logical(x))) {
    kvel_abort(sprintf("`x` must be numeric, not a %s matrix.", typeof(x)))
  }
  if (is_distance) {
    if (!identical(distance, "euclidean") || !identical(p, 2)) {
      kvel_abort(paste0("`distance` and `p` apply to points only; ",
                        "`x` already holds distances (`is_distance = TRUE`)."))
    }
    compute_barcode(check_distance_matrix(x), input_kind = "distances",
                    max_dimension = max_dimension, threshold = threshold,
                    method = method, landmarks = landmarks,
                    candidates = candidates, threads = threads,
                    representatives = representatives, shorten = shorten)
  } else {
    compute_barcode(check_points(x), input_kind = "points",
                    max_dimension = max_dimension, threshold = threshold,
                    method = method, distance = distance, p = p,
                    landmarks = landmarks, candidates = candidates,
                    threads = threads, representatives = representatives,
                    shorten = shorten)
  }
}

#' @rdname persistent_homology
#' @export
persistent_homology.data.frame <- function(x, max_dimension = 1,
                                           threshold = Inf,
                                           method = c("auto", "rips",
                                                      "witness"),
                                           distance = "euclidean", p = 2,
                                           landmarks = NULL, candidates = NULL,
                                           is_distance = FALSE,
                                           threads = getOption("kvel.threads"),
                                           ..., representatives = FALSE,
                                           shorten = 0) {
  ok <- vapply(x, function(column) {
    is.null(dim(column)) && (is.numeric(column) || is.logical(column)) &&
      !is.factor(column)
  }, logical(1))
  if (!all(ok)) {
    bad <- names(x)[!ok]
    kinds <- vapply(x[!ok], function(column) class(column)[1L], character(1))
    kvel_abort(sprintf(
      "Every column of `x` must be numeric; %s %s.",
      if (length(bad) == 1L) "column" else "columns",
      paste0("`", bad, "` (", kinds, ")", collapse = ", ")
    ))
  }
  m <- matrix(as.double(unlist(x, use.names = FALSE)), nrow = nrow(x),
              ncol = ncol(x), dimnames = list(NULL, names(x)))
  persistent_homology.matrix(m, max_dimension = max_dimension,
                             threshold = threshold, method = method,
                             distance = distance, p = p, landmarks = landmarks,
                             candidates = candidates,
                             is_distance = is_distance, threads = threads, ...,
                             representatives = representatives,
                             shorten = shorten)
}

#' @rdname persistent_homology
#' @export
persistent_homology.dist <- function(x, max_dimension = 1, threshold = Inf,
                                     method = c("auto", "rips", "witness"),
                                     landmarks = NULL, candidates = NULL,
                                     threads = getOption("kvel.threads"), ...,
                                     representatives = FALSE, shorten = 0) {
  check_dots_empty(...)
  if (!is.numeric(x)) {
    kvel_abort(sprintf("The `dist` object `x` must be numeric, not %s.",
                       typeof(x)))
  }
  n <- attr(x, "Size")
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != round(n) ||
      n > .Machine$integer.max) {
    kvel_abort(sprintf(
      "`x` is not a valid `dist` object: its \"Size\" must be one whole number, not %s.",
      describe_value(n)))
  }
  if (length(x) != n * (n - 1) / 2) {
    kvel_abort("`x` is not a valid `dist` object: its length does not match its \"Size\".")
  }
  if (anyNA(x)) {
    kvel_abort("`x` contains missing distances (NA or NaN).")
  }
  if (any(x < 0)) {
    kvel_abort("`x` contains negative distances.")
  }
  values <- as.double(x)
  attributes(values) <- NULL
  m <- .Call("kvel_dist_matrix_internal", values, as.integer(n), PACKAGE = "kvel")
  result <- compute_barcode(m, input_kind = "distances",
                            max_dimension = max_dimension,
                            threshold = threshold, method = method,
                            landmarks = landmarks, candidates = candidates,
                            threads = threads,
                            representatives = representatives,
                            shorten = shorten)
  # Keep the name of the distance that made the object, when it has one.
  made_by <- attr(x, "method")
  if (is.character(made_by) && length(made_by) == 1L && !is.na(made_by)) {
    attr(result, "distance") <- made_by
    if (identical(made_by, "minkowski") && is.numeric(attr(x, "p"))) {
      attr(result, "p") <- attr(x, "p")
    }
  }
  result
}

# --- the computation -------------------------------------------------------

method_names <- c("auto", "rips", "witness")

# The codes of the library's calls by name (distance functions, methods,
# input kinds), as the library reports them; read once per session.
call_codes <- local({
  codes <- NULL
  function() {
    if (is.null(codes)) codes <<- .Call("kvel_call_codes_internal", PACKAGE = "kvel")
    codes
  }
})

# The names of the distance functions for points, in the library's order.
distance_names <- function() names(call_codes()$distance)

# The arguments that do not depend on the cloud, checked and normalised:
# the same checks, in the same order, for one cloud and for a list of them.
# `threads = NULL` stands for the default count.
check_shared_arguments <- function(max_dimension, threshold, method,
                                   points, distance = NULL, p = 2,
                                   landmarks = NULL, candidates = NULL,
                                   threads = NULL, representatives = FALSE,
                                   shorten = 0) {
  max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  threads <- if (is.null(threads)) default_thread_count() else check_count(threads, "threads", minimum = 1)
  threshold <- check_threshold(threshold)
  method <- match_choice(method, method_names, "method")
  if (points) {
    distance <- match_choice(distance, distance_names(), "distance")
    p <- check_power(p)
  } else {
    distance <- "precomputed"
    p <- 2
  }
  if (method == "witness") {
    if (!is.null(landmarks)) landmarks <- check_count(landmarks, "landmarks", minimum = 1)
    if (!is.null(candidates)) candidates <- check_count(candidates, "candidates", minimum = 1)
  } else if (!is.null(landmarks) || !is.null(candidates)) {
    kvel_abort(sprintf(
      "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"%s\".",
      method
    ))
  }
  representatives <- check_representatives(representatives)
  shorten <- check_count(shorten, "shorten", minimum = 0)
  if (shorten > 0L && representatives != "cycles") {
    kvel_abort(sprintf(
      "`shorten` applies to representative cycles only, not %s.",
      if (representatives == "none") "to a barcode without representatives" else "to cocycles"
    ))
  }
  list(max_dimension = max_dimension, threshold = threshold, method = method,
       distance = distance, p = p, landmarks = landmarks,
       candidates = candidates, threads = threads,
       representatives = representatives, shorten = shorten)
}

# FALSE, TRUE, "cycles" or "cocycles" as "none", "cycles" or "cocycles".
check_representatives <- function(value) {
  if (is.logical(value) && length(value) == 1L && !is.na(value)) {
    return(if (value) "cycles" else "none")
  }
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    index <- pmatch(value, c("cycles", "cocycles"))
    if (!is.na(index)) return(c("cycles", "cocycles")[index])
  }
  kvel_abort(sprintf(
    "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not %s.",
    describe_value(value)
  ))
}

# Validates the scalar arguments, calls the library (whose landmark
# selection draws from R's generator) and wraps its result.
compute_barcode <- function(m, input_kind, max_dimension, threshold, method,
                            distance = NULL, p = 2, landmarks = NULL,
                            candidates = NULL, threads = NULL,
                            representatives = FALSE, shorten = 0) {
  shared <- check_shared_arguments(max_dimension, threshold, method,
                                   points = input_kind == "points",
                                   distance = distance, p = p,
                                   landmarks = landmarks,
                                   candidates = candidates, threads = threads,
                                   representatives = representatives,
                                   shorten = shorten)
  max_dimension <- shared$max_dimension
  threads <- shared$threads
  threshold <- shared$threshold
  method <- shared$method
  distance <- shared$distance
  p <- shared$p
  n <- nrow(m)

  # The library's choices for this size: the automatic method, and the
  # counts of the witness method when none are given.
  defaults <- .Call("kvel_method_defaults_internal", as.double(n),
                    as.integer(max_dimension), PACKAGE = "kvel")
  if (method == "witness") {
    if (n == 0L) {
      kvel_abort("The witness method needs at least one point; `x` has none.")
    }
    landmarks <- if (is.null(shared$landmarks)) defaults$landmarks else shared$landmarks
    if (landmarks > n) {
      kvel_abort(sprintf(
        "`landmarks` must be at most the number of points (%d), not %d.",
        n, landmarks
      ))
    }
    candidates <- if (is.null(shared$candidates)) defaults$candidates else shared$candidates
  } else {
    landmarks <- 0L
    candidates <- 0L
  }

  codes <- call_codes()
  choice <- NULL
  if (method == "auto") {
    choice <- defaults$reason
    # Where the automatic method does not take Vietoris-Rips, the library's
    # default choice decides.
    method_code <- codes$method[[if (defaults$rips) "rips" else "default"]]
  } else {
    method_code <- codes$method[[method]]
  }
  result <- native_barcode(
    m, method_code = method_code,
    input_code = codes$input_kind[[input_kind]],
    max_dimension = max_dimension, threshold = threshold,
    landmarks = landmarks, candidates = candidates,
    # the code is not read for distances
    distance_code = if (input_kind == "points") codes$distance[[distance]] else 0L,
    power = p,
    threads = threads, representatives = shared$representatives,
    shorten = shared$shorten
  )
  # What the library reports it did.
  used <- as.integer(result$landmark_count)
  ran <- attr(result, "method")
  new_kvel_barcode(
    result$barcode,
    method = ran,
    threshold = threshold,
    distance = distance,
    p = if (identical(distance, "minkowski")) p else NULL,
    n_points = n,
    n_landmarks = if (identical(ran, "witness")) used else NA_integer_,
    max_dimension = max_dimension,
    choice = choice,
    representatives = result$representatives,
    representative_kind = shared$representatives
  )
}

# The calls into the library, kept apart so that the rest is plain R.

# Sets the library's thread count (NA: leaves it) and returns
# c(count before, cores available to the process).
native_threads <- function(count) {
  .Call("kvel_threads_internal", as.integer(count), PACKAGE = "kvel")
}

native_barcode <- function(m, method_code, input_code, max_dimension,
                           threshold, landmarks, candidates, distance_code,
                           power, threads, representatives = "none",
                           shorten = 0L) {
  storage.mode(m) <- "double"
  # The thread count of this call; the entry points' setting comes back after.
  previous_threads <- native_threads(threads)[1L]
  on.exit(native_threads(previous_threads), add = TRUE)
  # options(kvel.memory_limit = bytes) sets the limit for this call only.
  limit <- memory_limit_option()
  if (!is.null(limit)) {
    previous <- .Call("kvel_memory_limit_internal", as.double(limit), PACKAGE = "kvel")[1L]
    on.exit(.Call("kvel_memory_limit_internal", previous, PACKAGE = "kvel"), add = TRUE)
  }
  # The library's errors reach the user without the name of this function;
  # a failed allocation says what to change. Interrupts pass unchanged.
  tryCatch(
    if (identical(representatives, "none")) {
      .Call("kvel_barcode_internal", m, as.integer(method_code),
            as.integer(input_code), as.integer(max_dimension),
            as.double(threshold), as.integer(landmarks), as.integer(candidates),
            as.integer(distance_code), as.double(power), PACKAGE = "kvel")
    } else {
      .Call("kvel_representatives_internal", m, as.integer(method_code),
            as.integer(input_code), as.integer(max_dimension),
            as.double(threshold), as.integer(landmarks), as.integer(candidates),
            as.integer(distance_code), as.double(power),
            match(representatives, c("cycles", "cocycles")),
            as.integer(shorten), PACKAGE = "kvel")
    },
    error = function(e) {
      message <- conditionMessage(e)
      if (!inherits(e, "kvel_memory_error")) kvel_abort(message)
      if (identical(message, "std::bad_alloc")) {
        message <- paste0("The computation ran out of memory. A cut-off (`threshold`), ",
                          "a lower `max_dimension` or the witness method needs less.")
      }
      stop(errorCondition(message, class = c("kvel_memory_error", "kvel_error"), call = NULL))
    }
  )
}

# The option kvel.memory_limit, checked; NULL when it is not set.
memory_limit_option <- function() {
  limit <- getOption("kvel.memory_limit")
  if (!is.null(limit) &&
      (!is.numeric(limit) || length(limit) != 1L || is.na(limit) || limit < 0)) {
    kvel_abort(sprintf("The option `kvel.memory_limit` must be a non-negative number of bytes, not %s.",
                       describe_value(limit)))
  }
  limit
}

# --- argument checks -------------------------------------------------------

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

check_power <- function(value) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
    is.finite(value) && value > 0
  if (!ok) {
    kvel_abort(sprintf("`p` must be a single positive finite number, not %s.",
                       describe_value(value)))
  }
  as.double(value)
}

# Exact or unambiguous partial match of a single string, like stats::dist.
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

check_distance_matrix <- function(x) {
  storage.mode(x) <- "double"
  if (nrow(x) != ncol(x)) {
    kvel_abort(sprintf(
      "A distance matrix must be square; `x` has %d rows and %d columns.",
      nrow(x), ncol(x)
    ))
  }
  # One pass in the library: missing values, negative distances off the
  # diagonal, symmetry; the matrix comes back with its upper triangle copied
  # from the lower one (the library reads both) and a zero diagonal.
  checked <- .Call("kvel_distance_matrix_internal", x, PACKAGE = "kvel")
  switch(checked$problem + 1L,
         checked$matrix,
         kvel_abort("`x` contains missing distances (NA or NaN)."),
         kvel_abort("`x` contains negative distances."),
         kvel_abort("A distance matrix must be symmetric; `x` is not."))
}
