#' Barcodes and their vectors as recipe steps
#'
#' Steps for the recipes package (kvel does not depend on it) that put
#' kvel's barcodes into a tidymodels workflow. `step_kvel_barcode()` turns a
#' list column of data (point clouds as matrices, distance matrices, images:
#' anything [persistent_homology()] takes) into a list column of
#' [`kvel_barcode`][kvel_barcode]s; `step_kvel_vectorise()` turns a list
#' column of barcodes (or of diagrams [as_phom()] reads, or two-column
#' matrices of births and deaths) into numeric columns, one per feature,
#' ready for any parsnip model.
#'
#' **What `prep()` learns.** The vectors of all rows must live on the same
#' axes, so the axes are learned from the training barcodes and kept for
#' every `bake()`: for `"landscape"`, `"silhouette"` and `"betti"`, a grid of
#' `resolution` points over the range of the finite births and deaths (the
#' deaths that never happen cut as [persistence_landscape()] cuts them) of
#' `dimension`; for `"image"`, the region and, unless given, the bandwidth
#' of [persistence_image()] (its defaults, over all training intervals at
#' once) on `resolution` by `resolution` pixels; for `"blocks"`, the
#' birth and persistence grids of `resolution` cells each over the training
#' intervals, for [persistence_blocks()]. `"tropical"` ([tropical_coordinates()])
#' and `"statistics"` ([barcode_statistics()]) learn nothing. The columns
#' are named `<column>_<feature>`, the feature names being the column names
#' (or `k1_1`, ... for the landscape's levels at the grid points, `i1`, ...
#' for the pixels) of kvel's own function; the column vectorised is removed.
#'
#' **tdarec.** The barcodes of `step_kvel_barcode()` are data frames with
#' the columns `dimension`, `birth` and `death`, which the `step_vpd_*()`
#' steps of the tdarec package read as they are: kvel's barcodes can be
#' vectorised there as well. These steps are kvel's own because tdarec's
#' steps compute barcodes with ripserr or TDA only, and vectorise with
#' TDAvec: `step_kvel_barcode()` takes every method of [persistent_homology()]
#' (alpha, cubical, witness, sparse Rips, ...), and `step_kvel_vectorise()`
#' gives kvel's exact vectors on axes learned once in `prep()`.
#'
#' The tunable parameters are `resolution` ([kvel_resolution()]),
#' `levels` (the landscape levels 1 to `levels`, [kvel_levels()]), `power`
#' (the silhouette's, [kvel_power()]) and `bandwidth` (the image's,
#' [kvel_bandwidth()]) of `step_kvel_vectorise()`, and `max_dimension` of
#' `step_kvel_barcode()` ([kvel_max_dimension()]); the dials package gives
#' them their ranges.
#'
#' @param recipe A recipe, from [recipes::recipe()]. (Before version 1.1,
#'   recipes took no list column in a formula: give the roles by name, as in
#'   the example.)
#' @param ... One or more selector functions (as in other recipe steps)
#'   choosing the list columns.
#' @param role The role of the new columns.
#' @param trained Whether the step has been prepped (set by recipes).
#' @param options A list of further arguments for [persistent_homology()]
#'   (`method`, `threshold`, `field`, ...).
#' @param max_dimension The highest homology dimension computed.
#' @param columns The columns selected (set by `prep()`).
#' @param skip,id As in other recipe steps.
#' @return An updated recipe. The `tidy()` method of a step gives one row
#'   per column selected, with the step's settings.
#' @seealso [persistent_homology()], [persistence_landscape()],
#'   [persistence_image()], [betti_curve()], [persistence_silhouette()],
#'   [tropical_coordinates()], [persistence_blocks()], [barcode_statistics()].
#' @examples
#' if (requireNamespace("recipes", quietly = TRUE)) {
#'   set.seed(1)
#'   cloud <- function(circle) {
#'     a <- runif(30, 0, 2 * pi)
#'     if (circle) cbind(cos(a), sin(a)) + rnorm(60, sd = 0.05) else matrix(rnorm(60, sd = 0.5), 30)
#'   }
#'   shapes <- data.frame(circle = factor(rep(c("yes", "no"), 5)))
#'   shapes$points <- lapply(shapes$circle == "yes", cloud)
#'   rec <- recipes::recipe(shapes, vars = c("circle", "points"), roles = c("outcome", "predictor"))
#'   rec <- step_kvel_barcode(rec, points)
#'   rec <- step_kvel_vectorise(rec, points, method = "landscape", levels = 2, resolution = 10)
#'   trained <- recipes::prep(rec, training = shapes)
#'   features <- recipes::bake(trained, new_data = NULL)
#'   dim(features)
#'   recipes::tidy(trained, number = 2)
#' }
#' @name kvel_recipe_steps
NULL

vectorise_methods <- c("landscape", "silhouette", "betti", "image", "tropical",
                       "blocks", "statistics")

#' @rdname kvel_recipe_steps
#' @export
step_kvel_barcode <- function(recipe, ..., role = "predictor", trained = FALSE,
                              max_dimension = 1, options = list(),
                              columns = NULL, skip = FALSE,
                              id = recipes::rand_id("kvel_barcode")) {
  need_recipes()
  if (!inherits(max_dimension, "call")) max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  if (!is.list(options) || (length(options) && is.null(names(options))) ||
      any(c("x", "max_dimension") %in% names(options))) {
    argument_error(paste0("`options` must be a named list of further arguments of persistent_homology() ",
                          "(not `x` nor `max_dimension`)."))
  }
  recipes::add_step(recipe, recipes::step(
    subclass = "kvel_barcode", terms = rlang::enquos(...), role = role,
    trained = trained, max_dimension = max_dimension, options = options,
    columns = columns, skip = skip, id = id
  ))
}

#' @rdname kvel_recipe_steps
#' @param method The vector: `"landscape"`, `"silhouette"`, `"betti"`,
#'   `"image"`, `"tropical"`, `"blocks"` or `"statistics"`.
#' @param dimension The homology dimension whose intervals are used.
#' @param resolution The number of grid points (landscape, silhouette,
#'   Betti curve), of pixels along each axis (image) or of cells along each
#'   axis (blocks).
#' @param levels The landscape's levels, 1 to `levels`.
#' @param power The silhouette's power.
#' @param bandwidth The image's bandwidth; `NULL` to learn it in `prep()`.
#' @param r The `r` of [tropical_coordinates()].
#' @param infinite_death As in [persistence_landscape()]: `NULL` for each
#'   barcode's default cut.
#' @param axes The axes learned by `prep()`.
#' @export
step_kvel_vectorise <- function(recipe, ..., role = "predictor", trained = FALSE,
                                method = "landscape", dimension = 1,
                                resolution = 20, levels = 3, power = 1,
                                bandwidth = NULL, r = 1, infinite_death = NULL,
                                columns = NULL, axes = NULL, skip = FALSE,
                                id = recipes::rand_id("kvel_vectorise")) {
  need_recipes()
  method <- match_choice(method, vectorise_methods, "method")
  # The tunable settings may be tune() placeholders until they are set.
  step <- list(dimension = dimension, resolution = resolution, levels = levels, r = r)
  settled <- !vapply(step, function(value) inherits(value, "call"), NA)
  step[settled] <- checked_settings(step[settled])
  recipes::add_step(recipe, recipes::step(
    subclass = "kvel_vectorise", terms = rlang::enquos(...), role = role,
    trained = trained, method = method, dimension = step$dimension,
    resolution = step$resolution, levels = step$levels, power = power,
    bandwidth = bandwidth, r = step$r, infinite_death = infinite_death,
    columns = columns, axes = axes, skip = skip, id = id
  ))
}

# The whole-number settings of step_kvel_vectorise(), checked.
checked_settings <- function(settings) {
  minimum <- c(dimension = 0, resolution = 1, levels = 1, r = 1)
  for (name in names(settings)) settings[[name]] <- check_count(settings[[name]], name, minimum[[name]])
  settings
}

need_recipes <- function() {
  if (!requireNamespace("recipes", quietly = TRUE)) {
    argument_error("The recipe steps need the recipes package; install it.")
  }
}

# The names of the list columns chosen by the step's selectors.
selected_list_columns <- function(x, training, info) {
  columns <- recipes::recipes_eval_select(x$terms, training, info)
  for (column in columns) list_column(training, column, "data, or of barcodes")
  columns
}

# Column `column` of `data`, which must be a list (of `what`).
list_column <- function(data, column, what) {
  values <- data[[column]]
  if (!is.list(values)) {
    argument_error(sprintf("Column `%s` must be a list column (of %s), not %s.", column, what,
                           describe_object(values)))
  }
  values
}

#' @exportS3Method recipes::prep
prep.step_kvel_barcode <- function(x, training, info = NULL, ...) {
  x$max_dimension <- check_count(x$max_dimension, "max_dimension", minimum = 0)
  x$columns <- selected_list_columns(x, training, info)
  x$trained <- TRUE
  x
}

#' @exportS3Method recipes::bake
bake.step_kvel_barcode <- function(object, new_data, ...) {
  for (column in object$columns) {
    data <- list_column(new_data, column, "data")
    arguments <- c(list(unname(data), max_dimension = object$max_dimension), object$options)
    bars <- do.call(persistent_homology, arguments)
    # one barcode per row, as a plain list
    new_data[[column]] <- lapply(seq_along(data), function(i) bars[[i]])
  }
  new_data
}

# The intervals of `dimension` of every barcode in `data`, pooled, on their
# own value axes: births, deaths (cut as the landscape cuts them) and the
# persistence of the finite ones.
pooled_bars <- function(data, dimension, infinite_death, column) {
  read <- lapply(seq_along(data), function(i) {
    tryCatch(finite_bars(data[[i]], dimension, infinite_death), kvel_error = function(e) {
      rethrow_as(e, sprintf("In row %d of column `%s`: %s", i, column, conditionMessage(e)))
    })
  })
  cut <- lapply(read, function(b) c(value_axis(b$birth, b$superlevel), value_axis(b$death, b$superlevel)))
  finite <- lapply(seq_along(data), function(i) {
    b <- selected_bars(data[[i]], dimension)
    kept <- is.finite(b$death)
    cbind(value_axis(b$birth[kept], b$superlevel), b$death[kept] - b$birth[kept])
  })
  finite <- do.call(rbind, c(list(matrix(0, 0, 2)), finite))
  list(values = unlist(cut), birth = finite[, 1L], persistence = finite[, 2L])
}

# Increasing edges of `cells` cells over `range`, widened to length 1 when
# the range is a single value.
edges_over <- function(range, cells) {
  if (!(range[2L] > range[1L])) range <- c(range[1L], range[1L] + 1)
  seq(range[1L], range[2L], length.out = cells + 1L)
}

# The axes the step's vectors are read on, from the training barcodes.
learned_axes <- function(x, data, column) {
  if (x$method %in% c("tropical", "statistics")) return(list())
  bars <- pooled_bars(data, x$dimension, x$infinite_death, column)
  if (x$method %in% c("landscape", "silhouette", "betti")) {
    values <- bars$values
    range <- if (length(values)) range(values) else c(0, 1)
    if (!(range[2L] > range[1L])) range <- c(range[1L], range[1L] + 1)
    return(list(grid = seq(range[1L], range[2L], length.out = x$resolution)))
  }
  birth <- bars$birth
  persistence <- bars$persistence
  if (x$method == "blocks") {
    return(list(birth_grid = edges_over(if (length(birth)) range(birth) else c(0, 1), x$resolution),
                persistence_grid = edges_over(c(0, if (length(persistence)) max(persistence) else 1),
                                              x$resolution)))
  }
  # the image: persistence_image()'s defaults over all training intervals
  largest <- if (length(persistence)) max(persistence) else 0
  spread <- if (length(birth)) max(diff(range(birth)), largest) else 0
  bandwidth <- x$bandwidth
  if (is.null(bandwidth)) bandwidth <- if (spread > 0) spread / 20 else 1
  limits <- if (length(birth)) {
    c(min(birth) - 3 * bandwidth, max(birth) + 3 * bandwidth, 0, largest + 3 * bandwidth)
  } else {
    c(0, 1, 0, 1)
  }
  list(limits = limits, bandwidth = bandwidth)
}

#' @exportS3Method recipes::prep
prep.step_kvel_vectorise <- function(x, training, info = NULL, ...) {
  x[c("dimension", "resolution", "levels", "r")] <- checked_settings(x[c("dimension", "resolution", "levels", "r")])
  columns <- selected_list_columns(x, training, info)
  x$axes <- lapply(columns, function(column) learned_axes(x, training[[column]], column))
  names(x$axes) <- columns
  x$columns <- columns
  x$trained <- TRUE
  x
}

# The feature matrix of the barcodes in `data`, one row each, on `axes`.
vectorise_barcodes <- function(x, data, axes) {
  one <- function(bars) {
    switch(x$method,
      landscape = {
        values <- persistence_landscape(bars, x$dimension, k = seq_len(x$levels), grid = axes$grid,
                                        infinite_death = x$infinite_death)
        stats::setNames(as.vector(values), paste0(rep(colnames(values), each = nrow(values)), "_",
                                                  seq_len(nrow(values))))
      },
      silhouette = stats::setNames(as.vector(persistence_silhouette(bars, x$dimension, power = x$power,
                                                                    grid = axes$grid,
                                                                    infinite_death = x$infinite_death)),
                                   paste0("t", seq_along(axes$grid))),
      betti = stats::setNames(as.vector(betti_curve(bars, x$dimension, grid = axes$grid)),
                              paste0("t", seq_along(axes$grid))),
      image = {
        values <- persistence_image(bars, x$dimension, resolution = x$resolution,
                                    bandwidth = axes$bandwidth, limits = axes$limits)
        stats::setNames(as.vector(values), paste0("i", seq_along(values)))
      }
    )
  }
  if (!length(data)) {
    # no rows: the columns of the vector of an empty diagram
    return(vectorise_barcodes(x, list(matrix(0, 0, 2)), axes)[0L, , drop = FALSE])
  }
  if (x$method %in% c("tropical", "statistics", "blocks")) {
    data <- unname(data)
    return(switch(x$method,
      tropical = tropical_coordinates(data, x$dimension, r = x$r, infinite_death = x$infinite_death),
      statistics = barcode_statistics(data, x$dimension, infinite_death = x$infinite_death),
      blocks = persistence_blocks(data, x$dimension, birth_grid = axes$birth_grid,
                                  persistence_grid = axes$persistence_grid,
                                  persistence_only = FALSE, infinite_death = x$infinite_death)
    ))
  }
  do.call(rbind, lapply(data, one))
}

#' @exportS3Method recipes::bake
bake.step_kvel_vectorise <- function(object, new_data, ...) {
  for (column in object$columns) {
    data <- list_column(new_data, column, "barcodes")
    values <- tryCatch(vectorise_barcodes(object, data, object$axes[[column]]), kvel_error = function(e) {
      rethrow_as(e, sprintf("In column `%s`: %s", column, conditionMessage(e)))
    })
    new_data[[column]] <- NULL
    values <- as.data.frame(unclass(values), optional = TRUE)
    names(values) <- paste0(column, "_", names(values))
    values <- tibble::as_tibble(values)
    new_data <- vctrs::vec_cbind(new_data, values)
  }
  new_data
}

#' @export
print.step_kvel_barcode <- function(x, width = max(20, options()$width - 30), ...) {
  cat(sprintf("Barcodes (up to dimension %d) of ", x$max_dimension))
  cat(if (x$trained) paste(x$columns, collapse = ", ") else "the columns selected")
  cat("\n")
  invisible(x)
}

#' @export
print.step_kvel_vectorise <- function(x, width = max(20, options()$width - 30), ...) {
  cat(sprintf("Barcode %s vectors (dimension %d) of ", x$method, x$dimension))
  cat(if (x$trained) paste(x$columns, collapse = ", ") else "the columns selected")
  cat("\n")
  invisible(x)
}

# The columns selected, or the selectors before prep().
step_terms <- function(x) {
  if (x$trained) x$columns else vapply(x$terms, rlang::as_label, "")
}

#' @exportS3Method recipes::tidy
tidy.step_kvel_barcode <- function(x, ...) {
  terms <- step_terms(x)
  tibble::tibble(terms = unname(terms), max_dimension = rep(x$max_dimension, length(terms)),
                 id = rep(x$id, length(terms)))
}

#' @exportS3Method recipes::tidy
tidy.step_kvel_vectorise <- function(x, ...) {
  terms <- step_terms(x)
  n <- length(terms)
  tibble::tibble(terms = unname(terms), method = rep(x$method, n),
                 dimension = rep(x$dimension, n), resolution = rep(x$resolution, n),
                 id = rep(x$id, n))
}

#' @exportS3Method recipes::tunable
tunable.step_kvel_barcode <- function(x, ...) {
  tibble::tibble(name = "max_dimension", call_info = list(list(pkg = "kvel", fun = "kvel_max_dimension")),
                 source = "recipe", component = "step_kvel_barcode", component_id = x$id)
}

#' @exportS3Method recipes::tunable
tunable.step_kvel_vectorise <- function(x, ...) {
  name <- switch(x$method, landscape = c("resolution", "levels"), silhouette = c("resolution", "power"),
                 betti = "resolution", image = c("resolution", "bandwidth"), blocks = "resolution",
                 tropical = character(0), statistics = character(0))
  functions <- c(resolution = "kvel_resolution", levels = "kvel_levels", power = "kvel_power",
                 bandwidth = "kvel_bandwidth")[name]
  tibble::tibble(name = name,
                 call_info = lapply(unname(functions), function(f) list(pkg = "kvel", fun = f)),
                 source = rep("recipe", length(name)),
                 component = rep("step_kvel_vectorise", length(name)),
                 component_id = rep(x$id, length(name)))
}

#' @exportS3Method recipes::required_pkgs
required_pkgs.step_kvel_barcode <- function(x, ...) "kvel"

#' @exportS3Method recipes::required_pkgs
required_pkgs.step_kvel_vectorise <- function(x, ...) "kvel"

#' Tuning parameters of kvel's recipe steps
#'
#' dials parameter objects (the dials package is needed) for the tunable
#' arguments of [step_kvel_vectorise()] and [step_kvel_barcode()].
#'
#' @param range The range of the parameter.
#' @param trans A transformation of the scales package, or `NULL`.
#' @return A dials `quant_param`.
#' @examples
#' if (requireNamespace("dials", quietly = TRUE)) {
#'   kvel_resolution()
#'   dials::grid_regular(kvel_levels(), kvel_resolution(c(5, 20)), levels = 2)
#' }
#' @name kvel_parameters
NULL

need_dials <- function() {
  if (!requireNamespace("dials", quietly = TRUE)) {
    argument_error("The tuning parameters need the dials package; install it.")
  }
}

#' @rdname kvel_parameters
#' @export
kvel_resolution <- function(range = c(5L, 50L), trans = NULL) {
  need_dials()
  dials::new_quant_param(type = "integer", range = range, inclusive = c(TRUE, TRUE), trans = trans,
                         label = c(resolution = "Grid points or pixels per axis"),
                         finalize = NULL)
}

#' @rdname kvel_parameters
#' @export
kvel_levels <- function(range = c(1L, 5L), trans = NULL) {
  need_dials()
  dials::new_quant_param(type = "integer", range = range, inclusive = c(TRUE, TRUE), trans = trans,
                         label = c(levels = "Landscape levels"), finalize = NULL)
}

#' @rdname kvel_parameters
#' @export
kvel_power <- function(range = c(0, 3), trans = NULL) {
  need_dials()
  dials::new_quant_param(type = "double", range = range, inclusive = c(TRUE, TRUE), trans = trans,
                         label = c(power = "Silhouette power"), finalize = NULL)
}

#' @rdname kvel_parameters
#' @export
kvel_bandwidth <- function(range = c(0.01, 1), trans = NULL) {
  need_dials()
  dials::new_quant_param(type = "double", range = range, inclusive = c(TRUE, TRUE), trans = trans,
                         label = c(bandwidth = "Image bandwidth"), finalize = NULL)
}

#' @rdname kvel_parameters
#' @export
kvel_max_dimension <- function(range = c(0L, 2L), trans = NULL) {
  need_dials()
  dials::new_quant_param(type = "integer", range = range, inclusive = c(TRUE, TRUE), trans = trans,
                         label = c(max_dimension = "Highest homology dimension"), finalize = NULL)
}
