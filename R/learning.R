#' Kernel methods and scaling for persistence diagrams
#'
#' Models of lists of diagrams: classical multidimensional scaling of their
#' distances (`diagram_mds()`), and, on the kernels of [diagram_kernel()],
#' kernel k-means (`diagram_kkmeans()`), kernel principal components
#' (`diagram_kpca()`) and support vector machines (`diagram_ksvm()`, for
#' classification and regression, with cross-validation over the kernel's
#' parameter and the homology dimension). The kernel methods are kernlab's,
#' given the kernel matrix through `kernlab::as.kernelMatrix()`; each object
#' holds kernlab's fit as `$fit`. kernlab is suggested, not required: the
#' kernel methods say so when it is absent.
#'
#' Every model has a `predict()` method for new diagrams, which computes the
#' matrix between the new diagrams and the training ones (the `y` argument
#' of [diagram_distances()] and [diagram_kernel()]: new diagrams by rows):
#'
#' * `diagram_mds()`: the coordinates of the new diagrams by Gower's formula,
#'   \eqn{-\frac12 \Lambda^{-1} X^T (a - \bar d)}{-1/2 Lambda^-1 X' (a - d)},
#'   `a` their squared distances to the training diagrams and \eqn{\bar d}{d}
#'   the row means of the training squared distances; the training diagrams
#'   get their own coordinates back.
#' * `diagram_kkmeans()`: the cluster whose centre in the kernel's feature
#'   space is nearest.
#' * `diagram_kpca()`: the projections of the new diagrams, centred as the
#'   training ones, onto the principal axes (the training diagrams get
#'   kernlab's `rotated()` back).
#' * `diagram_ksvm()`: kernlab's `predict()` on the kernel values of the
#'   support vectors.
#'
#' `diagram_ksvm()` cross-validates every pair of the values of `parameters`
#' (the kernel's `bandwidth`, or its `scale` for the persistence scale-space
#' kernel) and `dimensions`: the diagrams are cut into `folds` folds at
#' random (use [set.seed()]), each fold predicted by the model fitted on the
#' others (for classification, the folds are dealt out within each class,
#' so that every fold's training part holds every class of two or more
#' diagrams); the pair of the smallest mean error (misclassification rate, or
#' mean squared error for regression) is fitted on all the diagrams. The
#' folds run under [future::plan()], as kvel's other list functions do; the
#' kernel matrices are computed once per pair, on kvel's threads.
#'
#' @param barcodes A list of diagrams, as for [diagram_distances()].
#' @param k The number of coordinates of the scaling.
#' @param metric,order,ground,relative_error The distance, as for
#'   [diagram_distances()].
#' @param dimension The homology dimension, or for `diagram_mds()` `NULL`
#'   for all of them.
#' @param kernel `"sliced_wasserstein"` or `"persistence_scale_space"`.
#' @param ... For the kernel methods, the kernel's settings passed to
#'   [diagram_kernel()] by name (`bandwidth`, `directions`, `scale`,
#'   `threads`); unused by `diagram_mds()` and the methods.
#' @param threads The number of threads, as for [diagram_distances()].
#' @return An object of class `kvel_mds`, `kvel_kkmeans`, `kvel_kpca` or
#'   `kvel_ksvm`: a list with the kernlab fit `fit` (for `kvel_mds`, the
#'   [stats::cmdscale()] result), the training `barcodes` and the settings;
#'   `kvel_mds` has the coordinates `points` and the fraction of the variance
#'   each axis keeps, `variance`; `kvel_kkmeans` the `cluster` of each
#'   diagram; `kvel_kpca` the `points`; `kvel_ksvm` the cross-validation
#'   table `cv`, and the chosen `parameter` and `dimension`.
#' @references
#' Gower, J. C. (1968). Adding a point to vector diagrams in multivariate
#' analysis. *Biometrika*, 55(3), 582–585.
#'
#' Karatzoglou, A., Smola, A., Hornik, K. and Zeileis, A. (2004). kernlab –
#' an S4 package for kernel methods in R. *Journal of Statistical Software*,
#' 11(9), 1–20.
#' @seealso [diagram_kernel()], [independence_test()].
#' @examples
#' set.seed(3)
#' clouds <- c(
#'   lapply(1:6, function(i) {
#'     a <- runif(20, 0, 2 * pi)
#'     cbind(cos(a), sin(a)) + rnorm(40, sd = 0.1)
#'   }),
#'   lapply(1:6, function(i) matrix(rnorm(40, sd = 0.6), ncol = 2))
#' )
#' bars <- persistent_homology(clouds)
#' shape <- factor(rep(c("circle", "blob"), each = 6))
#' m <- diagram_mds(bars, metric = "wasserstein")
#' m
#' plot(m, labels = shape)
#' if (requireNamespace("kernlab", quietly = TRUE)) {
#'   s <- diagram_ksvm(bars, shape, parameters = c(0.3, 1), folds = 3)
#'   print(s)
#'   print(predict(s, bars[c(1, 12)]))
#'   p <- diagram_kpca(bars, features = 2)
#'   plot(p, labels = shape)
#'   print(table(diagram_kkmeans(bars, centers = 2)$cluster, shape))
#' }
#' @name diagram_learning
NULL

#' @rdname diagram_learning
#' @export
diagram_mds <- function(barcodes, k = 2, metric = c("bottleneck", "wasserstein"),
                        dimension = 1, order = 1, ..., ground = Inf,
                        relative_error = 0.01, threads = NULL) {
  check_dots_empty(...)
  k <- check_count(k, "k", minimum = 1)
  if (k >= length(barcodes)) {
    argument_error(sprintf("`k` must be below the number of diagrams (%d), not %d.",
                           length(barcodes), k))
  }
  distance <- list(metric = match_choice(metric, c("bottleneck", "wasserstein"), "metric"),
                   dimension = dimension, order = order, ground = ground,
                   relative_error = relative_error)
  d <- do.call(diagram_distances, c(list(barcodes), distance, list(threads = threads)))
  if (any(is.infinite(d))) {
    input_error(paste0("Some distances are infinite (the diagrams' numbers of classes that ",
                       "never die differ): classical scaling needs finite distances."))
  }
  fit <- stats::cmdscale(d, k = k, eig = TRUE)
  positive <- fit$eig[fit$eig > 0]
  kept <- fit$eig[seq_len(k)]
  if (any(kept <= 0)) {
    input_error(sprintf("The distances span fewer than `k` = %d positive axes.", k))
  }
  points <- fit$points
  colnames(points) <- paste0("axis", seq_len(k))
  structure(list(points = points, variance = kept / sum(positive), fit = fit,
                 squared = as.matrix(d)^2, barcodes = barcodes, distance = distance,
                 threads = threads),
            class = "kvel_mds")
}

#' @rdname diagram_learning
#' @param object,x A model.
#' @param newdata A list of new diagrams (by default the training ones).
#' @export
predict.kvel_mds <- function(object, newdata = object$barcodes, ...) {
  check_dots_empty(...)
  a <- do.call(diagram_distances, c(list(object$barcodes), object$distance,
                                     list(threads = object$threads, y = newdata)))^2
  k <- ncol(object$points)
  centre <- rowMeans(object$squared)
  points <- -0.5 * sweep(a, 2L, centre) %*% object$points %*% diag(1 / object$fit$eig[seq_len(k)], k)
  dimnames(points) <- list(names(newdata), colnames(object$points))
  points
}

#' @rdname diagram_learning
#' @export
print.kvel_mds <- function(x, ...) {
  cat(sprintf("Classical scaling of %d diagrams (%s distance), %d axes keeping %s of the variance\n",
              nrow(x$points), x$distance$metric, ncol(x$points),
              paste(sprintf("%.1f%%", 100 * x$variance), collapse = ", ")))
  invisible(x)
}

#' @rdname diagram_learning
#' @param labels A label per diagram (a factor, character or numeric
#'   vector), colouring the points; by default none.
#' @param axes The two axes drawn.
#' @export
plot.kvel_mds <- function(x, labels = NULL, axes = c(1, 2), ...) {
  coordinate_plot(x$points, labels, axes, sprintf("axis %d (%.1f%%)", axes, 100 * x$variance[axes]),
                  "Classical scaling of the diagrams", ...)
}

#' @rdname diagram_learning
#' @param centers The number of clusters (or as kernlab's `kkmeans()` takes).
#' @param fit_arguments A list of further arguments of the kernlab function
#'   (`kkmeans()`, `kpca()` or `ksvm()`, for example `list(C = 10)`).
#' @export
diagram_kkmeans <- function(barcodes, centers, kernel = "sliced_wasserstein", dimension = 1, ...,
                            fit_arguments = list()) {
  need_kernlab("diagram_kkmeans()")
  settings <- kernel_settings(kernel, dimension, ...)
  K <- settings_kernel(settings, barcodes)
  fit <- do.call(kernlab::kkmeans, c(list(kernlab::as.kernelMatrix(K), centers = centers), fit_arguments))
  cluster <- as.integer(fit)
  names(cluster) <- names(barcodes)
  # The cluster's mean kernel values, for the distances to its centre.
  within <- vapply(seq_along(kernlab::size(fit)), function(c) {
    members <- which(cluster == c)
    mean(K[members, members])
  }, double(1))
  structure(list(cluster = cluster, fit = fit, barcodes = barcodes, settings = settings,
                 within = within),
            class = "kvel_kkmeans")
}

#' @rdname diagram_learning
#' @export
predict.kvel_kkmeans <- function(object, newdata = object$barcodes, ...) {
  check_dots_empty(...)
  K <- settings_kernel(object$settings, object$barcodes, newdata)
  # |phi(y) - centre|^2 less k(y, y), the same for every cluster.
  apart <- vapply(seq_along(object$within), function(c) {
    object$within[c] - 2 * rowMeans(K[, object$cluster == c, drop = FALSE])
  }, double(nrow(K)))
  cluster <- max.col(-matrix(apart, nrow(K)), ties.method = "first")
  names(cluster) <- names(newdata)
  cluster
}

#' @rdname diagram_learning
#' @export
print.kvel_kkmeans <- function(x, ...) {
  cat(sprintf("Kernel k-means of %d diagrams (%s kernel, dimension %d): clusters of %s diagrams\n",
              length(x$cluster), x$settings$kernel, x$settings$dimension,
              paste(tabulate(x$cluster, length(x$within)), collapse = ", ")))
  invisible(x)
}

#' @rdname diagram_learning
#' @export
plot.kvel_kkmeans <- function(x, axes = c(1, 2), ...) {
  # The diagrams in the plane by the classical scaling of the kernel's
  # distances, sqrt(k(x, x) + k(y, y) - 2 k(x, y)).
  K <- settings_kernel(x$settings, x$barcodes)
  d <- sqrt(pmax(outer(diag(K), diag(K), "+") - 2 * K, 0))
  points <- stats::cmdscale(stats::as.dist(d), k = max(axes))
  coordinate_plot(points, factor(x$cluster), axes, sprintf("axis %d", axes),
                  "Kernel k-means clusters of the diagrams", ...)
}

#' @rdname diagram_learning
#' @param features The number of principal components.
#' @export
diagram_kpca <- function(barcodes, features = 2, kernel = "sliced_wasserstein", dimension = 1, ...,
                         fit_arguments = list()) {
  need_kernlab("diagram_kpca()")
  features <- check_count(features, "features", minimum = 1)
  settings <- kernel_settings(kernel, dimension, ...)
  K <- settings_kernel(settings, barcodes)
  fit <- do.call(kernlab::kpca, c(list(kernlab::as.kernelMatrix(K), features = features), fit_arguments))
  points <- kernlab::rotated(fit)
  dimnames(points) <- list(names(barcodes), paste0("PC", seq_len(ncol(points))))
  structure(list(points = points, fit = fit, barcodes = barcodes, settings = settings,
                 training = K),
            class = "kvel_kpca")
}

#' @rdname diagram_learning
#' @export
predict.kvel_kpca <- function(object, newdata = object$barcodes, ...) {
  check_dots_empty(...)
  K <- settings_kernel(object$settings, object$barcodes, newdata)
  train <- object$training
  # Centred as the training kernel: less the row and column means of the
  # training diagrams' values, plus their grand mean.
  centred <- sweep(K, 2L, colMeans(train)) - rowMeans(K) + mean(train)
  points <- centred %*% kernlab::pcv(object$fit)
  dimnames(points) <- list(names(newdata), colnames(object$points))
  points
}

#' @rdname diagram_learning
#' @export
print.kvel_kpca <- function(x, ...) {
  eig <- kernlab::eig(x$fit)
  cat(sprintf("Kernel principal components of %d diagrams (%s kernel, dimension %d), eigenvalues %s\n",
              nrow(x$points), x$settings$kernel, x$settings$dimension,
              paste(signif(eig, 4), collapse = ", ")))
  invisible(x)
}

#' @rdname diagram_learning
#' @export
plot.kvel_kpca <- function(x, labels = NULL, axes = c(1, 2), ...) {
  coordinate_plot(x$points, labels, axes, sprintf("PC%d", axes),
                  "Kernel principal components of the diagrams", ...)
}

#' @rdname diagram_learning
#' @param y For `diagram_ksvm()`, the response: a factor (classification)
#'   or a numeric vector (regression), one value per diagram.
#' @param parameters The values of the kernel's `bandwidth` (sliced
#'   Wasserstein) or `scale` (persistence scale-space) tried; by default
#'   the one value given in `...` (or 1).
#' @param dimensions The homology dimensions tried.
#' @param folds The number of folds of the cross-validation.
#' @export
diagram_ksvm <- function(barcodes, y, kernel = "sliced_wasserstein", parameters = NULL,
                         dimensions = 1, folds = 5, ..., fit_arguments = list()) {
  need_kernlab("diagram_ksvm()")
  if (length(y) != length(barcodes)) {
    argument_error(sprintf("`y` must have one value per diagram (%d), not %d.",
                           length(barcodes), length(y)))
  }
  classify <- is.factor(y) || is.character(y) || is.logical(y)
  if (classify) y <- factor(y)
  if (!classify && !is.numeric(y)) {
    argument_error(sprintf("`y` must be a factor or a numeric vector, not %s.", describe_value(y)))
  }
  if (anyNA(y)) argument_error("`y` must not have missing values.")
  folds <- check_count(folds, "folds", minimum = 2)
  if (folds > length(barcodes)) {
    argument_error(sprintf("`folds` must be at most the number of diagrams (%d), not %d.",
                           length(barcodes), folds))
  }
  base <- kernel_settings(kernel, dimensions[1L], ...)
  name <- if (base$kernel == "sliced_wasserstein") "bandwidth" else "scale"
  if (is.null(parameters)) parameters <- base$arguments[[name]]
  if (is.null(parameters)) parameters <- 1
  grid <- expand.grid(parameter = parameters, dimension = dimensions, KEEP.OUT.ATTRS = FALSE)
  settings <- lapply(seq_len(nrow(grid)), function(g) {
    s <- kernel_settings(kernel, grid$dimension[g], ...)
    s$arguments[[name]] <- check_positive(grid$parameter[g], name)
    s
  })
  kernels <- lapply(settings, settings_kernel, barcodes = barcodes)
  fold <- assign_folds(if (classify) y else factor(rep(1L, length(y))), folds)
  type <- if (classify) "C-svc" else "eps-svr"
  tasks <- expand.grid(g = seq_len(nrow(grid)), f = seq_len(folds), KEEP.OUT.ATTRS = FALSE)
  fit_fold <- fold_worker(kernels, fold, y, type, fit_arguments, classify)
  errors <- future.apply::future_mapply(fit_fold, tasks$g, tasks$f, future.seed = TRUE,
                                        future.packages = "kernlab")
  grid$error <- as.vector(tapply(errors, tasks$g, mean))
  best <- which.min(grid$error)
  fit <- ksvm_fit(kernels[[best]], y, type, fit_arguments)
  structure(list(fit = fit, cv = grid, parameter = grid$parameter[best],
                 dimension = grid$dimension[best], barcodes = barcodes,
                 settings = settings[[best]], type = type, levels = levels(y), folds = folds),
            class = "kvel_ksvm")
}

# Folds 1 .. folds dealt out to the members of each class of `classes` in
# a random order, each class going on where the last one stopped: the folds
# differ in size by one at most, and every class of two or more diagrams
# has members outside each fold.
assign_folds <- function(classes, folds) {
  fold <- integer(length(classes))
  start <- 0L
  for (members in split(seq_along(classes), classes)) {
    fold[members[sample.int(length(members))]] <- (start + seq_along(members) - 1L) %% folds + 1L
    start <- (start + length(members)) %% folds
  }
  fold
}

# The function fitting on all folds but one and returning the error on it,
# made here so that its environment holds the kernels and the response only.
fold_worker <- function(kernels, fold, y, type, fit_arguments, classify) {
  force(kernels)
  function(g, f) {
    train <- fold != f
    fit <- ksvm_fit(kernels[[g]][train, train, drop = FALSE], y[train], type, fit_arguments)
    new <- kernels[[g]][!train, train, drop = FALSE][, kernlab::SVindex(fit), drop = FALSE]
    predicted <- kernlab::predict(fit, kernlab::as.kernelMatrix(new))
    if (classify) mean(as.character(predicted) != as.character(y[!train]))
    else mean((as.vector(predicted) - y[!train])^2)
  }
}

ksvm_fit <- function(K, y, type, fit_arguments) {
  do.call(kernlab::ksvm, c(list(kernlab::as.kernelMatrix(K), y, type = type), fit_arguments))
}

#' @rdname diagram_learning
#' @param type For `predict()` of `diagram_ksvm()`, kernlab's prediction
#'   type: `"response"` or, for a fit with probabilities, `"probabilities"`
#'   or `"decision"`.
#' @export
predict.kvel_ksvm <- function(object, newdata = object$barcodes, type = "response", ...) {
  check_dots_empty(...)
  K <- settings_kernel(object$settings, object$barcodes, newdata)
  K <- K[, kernlab::SVindex(object$fit), drop = FALSE]
  predicted <- kernlab::predict(object$fit, kernlab::as.kernelMatrix(K), type = type)
  if (type == "response" && object$type == "eps-svr") predicted <- as.vector(predicted)
  predicted
}

#' @rdname diagram_learning
#' @export
print.kvel_ksvm <- function(x, ...) {
  what <- if (x$type == "C-svc") sprintf("classification into %d classes", length(x$levels))
          else "regression"
  cat(sprintf("Support vector %s of %d diagrams (%s kernel)\n", what, length(x$barcodes),
              x$settings$kernel))
  cat(sprintf("Chosen by %d-fold cross-validation: %s %g, dimension %d, error %.4g; %d support vectors\n",
              x$folds,
              if (x$settings$kernel == "sliced_wasserstein") "bandwidth" else "scale",
              x$parameter, x$dimension, min(x$cv$error), kernlab::nSV(x$fit)))
  invisible(x)
}

# ---- helpers ---------------------------------------------------------------

need_kernlab <- function(what) {
  if (!requireNamespace("kernlab", quietly = TRUE)) {
    argument_error(sprintf("%s needs the kernlab package; install it (`install.packages(\"kernlab\")`).", what))
  }
}

# The kernel, the dimension and the named settings for diagram_kernel(),
# kept by the models for the kernel matrices of their predict() methods.
kernel_settings <- function(kernel, dimension, ...) {
  kernel <- match_choice(kernel, c("sliced_wasserstein", "persistence_scale_space"), "kernel")
  dimension <- check_count(dimension, "dimension", minimum = 0)
  arguments <- list(...)
  allowed <- c("bandwidth", "directions", "scale", "threads")
  if (length(arguments) && (is.null(names(arguments)) || !all(names(arguments) %in% allowed))) {
    argument_error(sprintf("The kernel's settings in `...` must be named, among %s.",
                           paste0("`", allowed, "`", collapse = ", ")))
  }
  list(kernel = kernel, dimension = dimension, arguments = arguments)
}

# The kernel matrix of `barcodes` (with `y`, between `y` and `barcodes`).
settings_kernel <- function(settings, barcodes, y = NULL) {
  do.call(diagram_kernel, c(list(barcodes, settings$kernel, dimension = settings$dimension),
                            settings$arguments, list(y = y)))
}

# Two coordinates of `points`, coloured by `labels` (with a legend).
coordinate_plot <- function(points, labels, axes, axis_labels, main, ...) {
  if (!is.null(labels) && length(labels) != nrow(points)) {
    argument_error(sprintf("`labels` must have one value per diagram (%d), not %d.",
                           nrow(points), length(labels)))
  }
  if (is.null(labels)) {
    colours <- "black"
  } else {
    groups <- factor(labels)
    palette <- grDevices::hcl.colors(max(2L, nlevels(groups)), "Dark 3")
    colours <- palette[as.integer(groups)]
  }
  graphics::plot(points[, axes[1L]], points[, axes[2L]], col = colours, pch = 19,
                 xlab = axis_labels[1L], ylab = axis_labels[2L], main = main, ...)
  if (!is.null(labels)) {
    graphics::legend("topright", legend = levels(groups), col = palette[seq_len(nlevels(groups))],
                     pch = 19, bty = "n")
  }
  invisible(points)
}
