#' @section Many diagrams:
#' `diagram_distances()` gives the distances between every two diagrams of a
#' list, as a [`dist`][stats::dist] object ready for [stats::hclust()],
#' [stats::cmdscale()] or any method that takes distances. The entry of the
#' diagrams `i < j` is `bottleneck_distance(barcodes[[i]], barcodes[[j]],
#' dimension)` (or `wasserstein_distance()` with the same arguments), bit
#' for bit: the pairs are computed by the same code in the C++ library,
#' split over `threads` threads, and the entries do not depend on the
#' number of threads. (A Wasserstein distance computed in floating point
#' may differ in its last bits when its two diagrams are swapped.)
#'
#' These functions, like every statistic of kvel, take ripserr's `PHom`
#' data frames, TDAstats' three-column matrices and phutil's `persistence`
#' objects as well as barcodes, TDA's diagrams and two-column matrices (see
#' [as_phom()]), and superlevel barcodes as the sublevel barcodes of the
#' negated arrays; the diagrams of a list must all be of one direction (see
#' Superlevel barcodes in [bottleneck_distance()]).
#'
#' `barcodes` is a [`kvel_barcode_list`][kvel_barcode_list] or a list of
#' diagrams in any layout the pairwise functions take (barcodes, diagrams of
#' TDA, ripserr, TDAstats or phutil, two-column matrices); its names label
#' the result.
#'
#' On a parallel [future][future::plan] plan (multisession, cluster,
#' batchtools, ...) the pairs are cut into one block per worker, each block
#' computed in a worker on `threads` threads (by default 1, the workers
#' sharing the cores); the entries are the same as on the sequential plan.
#' The plan pays off for many large diagrams, when each block takes much
#' longer than sending the diagrams to the workers.
#'
#' Progress through the pairs is reported through progressr (see
#' [confidence_band()]): on the sequential plan the pairs are computed in
#' blocks of about half a second and progress is reported between them, by
#' the R thread (the library's threads never call R); on a parallel plan
#' each worker reports its block when it is done. The blocks do not change
#' the entries.
#'
#' @section Between two lists:
#' With `y`, `diagram_distances(barcodes, y = y)` is the matrix of
#' `length(y)` rows and `length(barcodes)` columns whose entry `[i, j]` is
#' the distance of `barcodes[[j]]` and `y[[i]]`, computed by the pairwise
#' function with the diagrams in that order (the order of the pair `j < i` of
#' one list), bit for bit and on any number of threads; its rows are named by
#' the names of `y`, its columns by those of `barcodes`. New diagrams by
#' rows and training ones by columns is the layout the `predict()` methods
#' of kernlab and of [diagram_ksvm()] and its kin take. The diagrams of both
#' lists must be of one direction.
#'
#' @param barcodes For `diagram_distances()`: a list of diagrams (see Many
#'   diagrams).
#' @param metric `"bottleneck"` or `"wasserstein"`.
#' @param threads The number of threads: by default (`NULL`) the count in
#'   force, [kvel_threads()], and 1 on a parallel future plan.
#' @param ... Unused.
#' @return `diagram_distances()`: a `dist` object of the `length(barcodes)`
#'   diagrams, labelled by the names of `barcodes`, with the attribute
#'   `metric`; `Inf` where the numbers of classes that never die differ.
#'   With `y`, a numeric matrix of `length(y)` rows and `length(barcodes)`
#'   columns, with the attribute `metric`.
#' @rdname diagram_distances
#' @examples
#'
#' # a distance matrix, clustered and drawn in the plane
#' set.seed(2)
#' clouds <- c(
#'   lapply(1:4, function(i) {
#'     a <- runif(30, 0, 2 * pi)
#'     cbind(cos(a), sin(a)) + rnorm(60, sd = 0.1)
#'   }),
#'   lapply(1:4, function(i) matrix(rnorm(60, sd = 0.6), ncol = 2))
#' )
#' names(clouds) <- paste0(rep(c("circle", "blob"), each = 4), 1:4)
#' bars <- persistent_homology(clouds)
#' d <- diagram_distances(bars, "wasserstein", dimension = 1)
#' plot(stats::hclust(d))
#' stats::cmdscale(d, k = 2)
#' @export
diagram_distances <- function(barcodes, metric = c("bottleneck", "wasserstein"),
                              dimension = 1, order = 1, ..., ground = Inf,
                              relative_error = 0.01, threads = NULL, y = NULL) {
  check_dots_empty(...)
  metric <- match_choice(metric, c("bottleneck", "wasserstein"), "metric")
  order <- check_number(order, "order", minimum = 1, finite = TRUE)
  ground <- check_number(ground, "ground", minimum = 1, finite = FALSE)
  relative_error <- check_number(relative_error, "relative_error",
                                 minimum = 0, finite = TRUE)
  threads <- resolve_threads(threads, shares_cores = TRUE)
  inputs <- diagram_inputs(barcodes, "barcodes")
  code <- if (metric == "bottleneck") 0L else 1L
  if (!is.null(y)) {
    new_inputs <- cross_inputs(inputs, y, barcodes)
    dims <- compared_dimensions(c(inputs, new_inputs), dimension)
    rows <- diagrams_by_dimension(new_inputs, dims)
    columns <- diagrams_by_dimension(inputs, dims)
    entries <- length(new_inputs) * length(inputs)
    check_allocation(8 * entries * (1 + length(dims)), "the distances between the diagrams")
    progress <- progressr::progressor(steps = entries * length(dims))
    per_dimension <- lapply(seq_along(dims), function(k) {
      pair_values(columns[[k]], entries, threads, "distances",
                  list(code, order, ground, relative_error), progress, rows = rows[[k]])
    })
    values <- combine_dimensions(per_dimension, metric, order, entries)
    return(cross_matrix(values, y, barcodes, "metric", metric))
  }
  dims <- compared_dimensions(inputs, dimension)
  n <- length(inputs)
  pairs <- n * (n - 1) / 2
  check_allocation(8 * pairs * (1 + length(dims)), "the distances between the diagrams")
  progress <- progressr::progressor(steps = pairs * length(dims))
  per_dimension <- lapply(diagrams_by_dimension(inputs, dims), function(diagrams) {
    pair_values(diagrams, pairs, threads, "distances",
                list(code, order, ground, relative_error), progress)
  })
  values <- combine_dimensions(per_dimension, metric, order, pairs)
  labels <- names(barcodes)
  structure(values, Size = n, Labels = labels, Diag = FALSE, Upper = FALSE,
            method = metric, call = match.call(), metric = metric,
            class = "dist")
}

# The values of the pairs 0 .. pairs - 1 of `diagrams` from the library's
# routine `entry`, "distances" or "kernel" (whose arguments after the
# diagrams are `arguments`, then the first pair and the count). On the
# sequential plan the pairs go in blocks of growing size (from 16 per thread,
# each at most four times the last, up to about half a second of work), and
# `progress` (a progressor) moves by the pairs of each block between the
# calls, on this thread; on a parallel plan in one block per worker, each
# reporting when it is done. Each pair's value is computed alone, so the
# blocks do not change it.
#
# With `rows`, a second list of diagrams, the values are the entries of the
# matrix between `rows` and `diagrams` (one row per diagram of `rows`), column
# by column, from the library's cross routine of `entry`; `pairs` is their
# number.
pair_values <- function(diagrams, pairs, threads, entry, arguments,
                        progress = function(...) NULL, rows = NULL) {
  if (pairs == 0) return(double(0))
  lists <- if (is.null(rows)) list(diagrams) else list(rows, diagrams)
  run <- function(first, count, threads) {
    previous <- native_threads(threads)[1L]
    on.exit(native_threads(previous), add = TRUE)
    limit <- memory_limit_option()
    if (!is.null(limit)) {
      before <- .Call(kvel_memory_limit_internal, as.double(limit))[1L]
      on.exit(.Call(kvel_memory_limit_internal, before), add = TRUE)
    }
    # The routine is looked up here, in the worker: a registered routine's
    # address does not survive serialisation.
    routine <- if (length(lists) == 1L) {
      switch(entry, distances = kvel_diagram_distances_internal,
             kernel = kvel_diagram_kernel_internal)
    } else {
      switch(entry, distances = kvel_diagram_cross_distances_internal,
             kernel = kvel_diagram_cross_kernel_internal)
    }
    library_errors(do.call(.Call, c(list(routine), lists, arguments,
                                    list(as.double(first), as.double(count)))))
  }
  if (sequential_plan()) {
    smallest <- 16 * threads
    first <- 0
    size <- min(pairs, smallest)
    values <- list()
    while (first < pairs) {
      count <- min(size, pairs - first)
      started <- proc.time()[["elapsed"]]
      values[[length(values) + 1L]] <- run(first, count, threads)
      progress(amount = count)
      first <- first + count
      took <- proc.time()[["elapsed"]] - started
      # The next block takes about half a second, and is at most four
      # times this one.
      size <- if (took > 0) max(smallest, min(4 * count, floor(count * 0.5 / took))) else 4 * count
    }
    return(unlist(values, use.names = FALSE))
  }
  blocks <- min(max(1L, as.integer(future::nbrOfWorkers())), pairs)
  edges <- floor(seq(0, pairs, length.out = blocks + 1L))
  tasks <- lapply(seq_len(blocks), function(b) c(edges[b], edges[b + 1L] - edges[b]))
  limit <- memory_limit_option()
  if (is.null(limit)) limit <- kvel_memory_limit()
  worker <- block_worker(run, threads, limit, progress)
  unlist(future.apply::future_lapply(tasks, worker, future.seed = NULL,
                                     future.packages = "kvel"),
         use.names = FALSE)
}

# The function run on each block, made here so that its environment holds
# the diagrams, the settings and the progressor only.
block_worker <- function(run, threads, limit, progress) {
  force(run)
  force(threads)
  force(limit)
  force(progress)
  function(task) {
    saved <- options(kvel.memory_limit = limit)
    on.exit(options(saved), add = TRUE)
    values <- run(task[1L], task[2L], threads)
    progress(amount = task[2L])
    values
  }
}

# The diagram_inputs() of `y`, new diagrams to compare with `barcodes`
# (whose inputs are `inputs`): all of them of the direction of `barcodes`.
cross_inputs <- function(inputs, y, barcodes) {
  new_inputs <- diagram_inputs(y, "y")
  labels <- c(sprintf("%s of `barcodes`", element_labels(barcodes)),
              sprintf("%s of `y`", element_labels(y)))
  check_one_direction(c(inputs, new_inputs), labels)
  new_inputs
}

# The matrix of length(y) rows and length(barcodes) columns of the entries
# `values` (column by column), named by the lists' names, with the
# attribute `name` = `value`.
cross_matrix <- function(values, y, barcodes, name, value) {
  result <- matrix(values, length(y), length(barcodes))
  if (!is.null(names(y)) || !is.null(names(barcodes))) {
    dimnames(result) <- list(names(y), names(barcodes))
  }
  attr(result, name) <- value
  result
}

# One distance per pair from the distances of each dimension: the largest
# (bottleneck), or the order-`order` combination with the largest factored
# out (Wasserstein), as wasserstein_distance() combines the dimensions.
combine_dimensions <- function(per_dimension, metric, order, pairs) {
  if (length(per_dimension) == 0L) return(double(pairs))
  if (length(per_dimension) == 1L) return(per_dimension[[1L]])
  d <- do.call(cbind, per_dimension)
  largest <- apply(d, 1L, max)
  if (metric == "bottleneck") return(largest)
  combined <- largest * rowSums((d / largest)^order)^(1 / order)
  plain <- largest == 0 | is.infinite(largest)
  combined[plain] <- largest[plain]
  combined
}
