#' Kernel tests of independence and of two samples for persistence diagrams
#'
#' `independence_test()` tests whether diagrams are independent of another
#' variable, paired with them, by the Hilbert-Schmidt independence criterion
#' of Gretton et al. (2007): with the kernel matrix `K` of the diagrams (see
#' [diagram_kernel()]), the kernel matrix `L` of the other variable and
#' \eqn{H = I - \frac1n 1 1^T}{H = I - 11'/n}, the statistic is
#' \eqn{n \, HSIC_b = \frac1n \mathrm{tr}(K H L H)}{n HSIC = tr(K H L H) / n}.
#' The other variable is a factor (or character vector), under the delta
#' kernel (1 for equal values, 0 otherwise), a numeric vector or matrix (one
#' row per diagram), under the Gaussian kernel \eqn{\exp(-\|u - v\|^2 / (2 s^2))}{exp(-|u - v|^2
#' / (2 s^2))} with `s = sigma` (by default the median distance between its
#' rows), or a second list of diagrams, under the same diagram kernel.
#'
#' The p-value is that of a permutation test (`method = "permutation"`:
#' `B` relabellings of the other variable, \eqn{(1 + \#\{T_b \ge T\}) / (1 +
#' B)}{(1 + #{T_b >= T}) / (1 + B)}; use [set.seed()] to repeat it) or of the
#' gamma distribution with the mean and variance of the statistic under
#' independence (`method = "gamma"`, Gretton et al. 2007, fast and good from
#' a few dozen diagrams).
#'
#' `two_sample_test()` tests whether two lists of diagrams come from one
#' distribution by the unbiased squared maximum mean discrepancy of Gretton
#' et al. (2012),
#' \deqn{MMD^2_u = \frac{1}{m(m-1)} \sum_{i \ne j} k(x_i, x_j) +
#' \frac{1}{n(n-1)} \sum_{i \ne j} k(y_i, y_j) - \frac{2}{mn} \sum_{i, j}
#' k(x_i, y_j),}{MMD^2 = mean over i != j of k(x_i, x_j) + mean over i != j
#' of k(y_i, y_j) - 2 mean of k(x_i, y_j),} with a permutation p-value over
#' `B` random splits of the joined list into groups of the two sizes. Beside
#' [permutation_test()], which compares the groups' Wasserstein losses, it
#' works on the kernel only, once per test.
#'
#' @param x A list of diagrams, as for [diagram_distances()].
#' @param y For `independence_test()`: a factor, a numeric vector or a
#'   matrix with one value or row per diagram of `x`, or a second list of diagrams of that
#'   length. For `two_sample_test()`: the second sample, a list of diagrams.
#' @param kernel,dimension,... The diagram kernel and its settings, passed
#'   to [diagram_kernel()] (`bandwidth`, `directions`, `scale`, `threads`).
#' @param sigma The Gaussian kernel's `s` for a numeric `y`; `NULL` for the
#'   median distance between its rows.
#' @param method `"permutation"` or `"gamma"`.
#' @param B The number of permutations.
#' @return An object of class `htest`: `statistic`, `p.value`, `method`,
#'   `data.name`, `parameter` (the number of permutations, or the gamma
#'   distribution's shape and scale) and, for `two_sample_test()`, the
#'   permutation statistics `permuted`.
#' @references
#' Gretton, A., Fukumizu, K., Teo, C. H., Song, L., Schölkopf, B. and
#' Smola, A. J. (2007). A kernel statistical test of independence.
#' *Advances in Neural Information Processing Systems 20*, 585–592.
#'
#' Gretton, A., Borgwardt, K. M., Rasch, M. J., Schölkopf, B. and Smola, A.
#' (2012). A kernel two-sample test. *Journal of Machine Learning Research*,
#' 13, 723–773.
#' @seealso [permutation_test()], [diagram_learning].
#' @examples
#' set.seed(5)
#' radius <- runif(16, 0.5, 2)
#' clouds <- lapply(radius, function(r) {
#'   a <- runif(20, 0, 2 * pi)
#'   r * cbind(cos(a), sin(a)) + rnorm(40, sd = 0.1)
#' })
#' bars <- persistent_homology(clouds)
#' independence_test(bars, radius, method = "gamma")
#' two_sample_test(bars[1:8], bars[9:16], B = 99)
#' @export
independence_test <- function(x, y, kernel = "sliced_wasserstein", dimension = 1, ...,
                              sigma = NULL, method = c("permutation", "gamma"), B = 1000) {
  data_name <- paste(paste(deparse(substitute(x)), collapse = " "), "and",
                     paste(deparse(substitute(y)), collapse = " "))
  method <- match_choice(method, c("permutation", "gamma"), "method")
  B <- check_count(B, "B", minimum = 1)
  settings <- kernel_settings(kernel, dimension, ...)
  K <- unname(settings_kernel(settings, x))
  n <- nrow(K)
  if (n < 6L) input_error(sprintf("The test needs at least 6 diagrams, not %d.", n))
  L <- other_kernel(y, n, settings, sigma)
  Kc <- centre_kernel(K)
  Lc <- centre_kernel(L)
  statistic <- sum(Kc * Lc) / n
  if (method == "gamma") {
    fitted <- hsic_gamma(K, L, Kc, Lc)
    p <- stats::pgamma(statistic, shape = fitted[["shape"]], scale = fitted[["scale"]],
                       lower.tail = FALSE)
    parameter <- fitted
    label <- "gamma approximation"
  } else {
    # tr(Kc P L P' ) for a permutation P: Kc against Lc with rows and
    # columns permuted.
    permuted <- vapply(seq_len(B), function(b) {
      o <- sample.int(n)
      sum(Kc * Lc[o, o]) / n
    }, double(1))
    p <- (1 + sum(permuted >= statistic)) / (1 + B)
    parameter <- c(permutations = B)
    label <- "permutation"
  }
  structure(list(statistic = c(`n HSIC` = statistic), p.value = p, parameter = parameter,
                 method = sprintf("HSIC test of independence of diagrams (%s kernel, %s p-value)",
                                  settings$kernel, label),
                 data.name = data_name),
            class = "htest")
}

#' @rdname independence_test
#' @export
two_sample_test <- function(x, y, kernel = "sliced_wasserstein", dimension = 1, ..., B = 1000) {
  data_name <- paste(paste(deparse(substitute(x)), collapse = " "), "and",
                     paste(deparse(substitute(y)), collapse = " "))
  B <- check_count(B, "B", minimum = 1)
  settings <- kernel_settings(kernel, dimension, ...)
  m <- length(x)
  n <- length(y)
  if (m < 2L || n < 2L) {
    input_error(sprintf("Each sample needs at least 2 diagrams, not %d and %d.", m, n))
  }
  joined <- c(unclass_list(x), unclass_list(y))
  K <- unname(settings_kernel(settings, joined))
  statistic <- mmd_unbiased(K, seq_len(m))
  permuted <- vapply(seq_len(B), function(b) mmd_unbiased(K, sample.int(m + n, m)), double(1))
  p <- (1 + sum(permuted >= statistic)) / (1 + B)
  structure(list(statistic = c(`MMD^2` = statistic), p.value = p, parameter = c(permutations = B),
                 method = sprintf("Kernel two-sample test of diagrams (%s kernel, MMD, permutation p-value)",
                                  settings$kernel),
                 data.name = data_name, permuted = permuted),
            class = "htest")
}

# The unbiased squared MMD between the diagrams `first` of the kernel
# matrix K and the others.
mmd_unbiased <- function(K, first) {
  inside <- seq_len(nrow(K)) %in% first
  a <- K[inside, inside, drop = FALSE]
  b <- K[!inside, !inside, drop = FALSE]
  m <- nrow(a)
  n <- nrow(b)
  (sum(a) - sum(diag(a))) / (m * (m - 1)) + (sum(b) - sum(diag(b))) / (n * (n - 1)) -
    2 * mean(K[inside, !inside, drop = FALSE])
}

# A list of diagrams as a plain list (a kvel_barcode_list's elements).
unclass_list <- function(x) {
  diagram_inputs(x, "x")
  if (inherits(x, "kvel_barcode_list")) unclass(x) else x
}

# H K H, H = I - 11'/n.
centre_kernel <- function(K) {
  K <- sweep(K, 2L, colMeans(K))
  K - rowMeans(K)
}

# The kernel matrix of the other variable of independence_test().
other_kernel <- function(y, n, settings, sigma) {
  if (is.factor(y) || is.character(y)) {
    if (length(y) != n) {
      argument_error(sprintf("`y` must have one value per diagram of `x` (%d), not %d.", n, length(y)))
    }
    if (anyNA(y)) input_error("`y` must not have missing values.")
    # The delta kernel of a categorical variable.
    return(outer(as.character(y), as.character(y), "==") + 0)
  }
  numeric <- (is.numeric(y) || is.logical(y)) && !is.object(y) && !is.list(y)
  if (!numeric) {
    if (length(y) != n) {
      argument_error(sprintf("`y` must be paired with `x`: %d diagrams, not %d.", n, length(y)))
    }
    return(unname(settings_kernel(settings, y)))
  }
  u <- as.matrix(y)
  storage.mode(u) <- "double"
  if (nrow(u) != n) {
    argument_error(sprintf("`y` must have one value or row per diagram of `x` (%d), not %d.", n, nrow(u)))
  }
  if (anyNA(u) || any(!is.finite(u))) input_error("`y` must have finite values only.")
  d <- as.matrix(stats::dist(u))
  if (is.null(sigma)) {
    sigma <- stats::median(d[lower.tri(d)])
    if (!(sigma > 0)) input_error("The values of `y` are all equal: give `sigma`, or a variable that varies.")
  } else {
    sigma <- check_positive(sigma, "sigma")
  }
  exp(-d^2 / (2 * sigma^2))
}

# The shape and scale of the gamma distribution with the mean and variance
# of n HSIC under independence (Gretton et al. 2007).
hsic_gamma <- function(K, L, Kc, Lc) {
  n <- nrow(K)
  v <- (Kc * Lc / 6)^2
  variance <- (sum(v) - sum(diag(v))) / (n * (n - 1))
  variance <- 72 * (n - 4) * (n - 5) / (n * (n - 1) * (n - 2) * (n - 3)) * variance
  # E k(x, x) - E k(x, x'), the same for L (1 - mu for unit diagonals, as
  # in Gretton et al.).
  spread <- function(A) mean(diag(A)) - (sum(A) - sum(diag(A))) / (n * (n - 1))
  mean <- spread(K) * spread(L) / n
  if (!(variance > 0)) input_error("The statistic does not vary under independence: one of the kernels is constant.")
  c(shape = mean^2 / variance, scale = variance * n / mean)
}
