#' Persistent homology of points in the plane or in space by the alpha filtration
#'
#' `persistent_homology(x, method = "alpha")` computes the barcode of the
#' alpha filtration of the points `x` (a matrix or data frame of 2 or 3
#' columns, one point per row): the filtration of the Delaunay
#' triangulation of the points in which a simplex enters at the radius of
#' the smallest empty ball through its vertices. It has the same barcode
#' as the Čech filtration (the nerve of the balls of radius `r` about the
#' points), with a complex of about 7 tetrahedra per point in space rather
#' than every subset of points, so that 10^5 or 10^6 points are in reach.
#'
#' @section Values: radii:
#' Every value is a **radius**: a simplex enters at the radius `r` of the
#' smallest ball through its vertices with no point inside it, the square
#' root of the squared circumradius that GUDHI's `AlphaComplex` and
#' `TDA::alphaComplexDiag()` report. So an alpha barcode is on the scale of
#' the Čech filtration of the points, and its values are **half** the
#' values of Vietoris-Rips (`method = "rips"`), whose edges enter at the
#' distance, the diameter `2 r` of the balls: an alpha bar `[b, d)` is to be
#' compared with Rips at `[2 b, 2 d)`. In dimension 0 the bars are exactly
#' those of Rips halved; above, the two filtrations differ but are
#' interleaved: the alpha (Čech) complex at radius `r` lies in Rips at
#' `2 r`, which lies in the alpha complex at radius `sqrt(2 n / (n + 1)) r`
#' for points in `R^n` (Jung's theorem). Two points at distance `s` join at
#' `s / 2`, three points at the radius of their smallest enclosing circle
#' when its triangle is acute (else at half the longest side), and the
#' vertices enter at 0. `threshold` is a radius too: no simplex of larger
#' value enters, and the classes alive at it never die.
#'
#' @section Geometry:
#' The Delaunay triangulation and its exact predicates come from CGAL
#' (Debian's `libcgal-dev`, with GMP and MPFR). A simplex is at its own
#' smallest circumradius when no vertex of a simplex it is a facet of lies
#' strictly inside that circumsphere (it is Gabriel), and otherwise at the
#' least value of those simplices. The test is exact, so degenerate clouds
#' (points on a grid, co-circular or co-spherical points) are decided
#' exactly, and a point on the sphere is not inside; the radii are computed
#' in interval arithmetic, and in exact rationals where intervals are not
#' enough, and their squares kept to 42 significant bits (a relative error
#' below `2^-41`), so that equal radii are equal numbers.
#'
#' Points on a line in the plane, or in a plane in space, give the alpha
#' complex of that line or plane (their triangulation has the lower
#' dimension). A **repeated point** is one vertex: its copies join it at 0,
#' which leaves a bar of length 0, not reported, so the barcode is that of
#' the distinct points (as GUDHI, which drops repeats). `n_points` counts the
#' rows; the attribute `alpha` says how many were distinct.
#'
#' Only 2 and 3 coordinates are taken. Points on a line (one column) have
#' the Čech barcode of Vietoris-Rips with its values halved; in 4 dimensions
#' or more, use Vietoris-Rips.
#'
#' @section Scale:
#' Points at any scale a double holds are taken, from coordinates near the
#' least positive double to the largest: radii scale exactly with the
#' points, so each simplex's radius is computed at a scale where its square
#' is a normal double and multiplied back by a power of two. Multiplying the
#' points by a power of two multiplies every value of the barcode by it,
#' bit for bit (while the results are normal doubles), and clouds whose
#' coordinates span both tiny and huge magnitudes (points `1e-160` apart
#' near the origin with one at `1e200`) keep the bars of both. What a
#' double cannot hold:
#' * a radius below the least positive double (`2^-1074`, two points that
#'   close) is that double, so that distinct points never join at 0;
#' * a radius beyond the largest double (`.Machine$double.xmax`), of points
#'   with coordinates near it or of a nearly flat triangle or tetrahedron,
#'   has no value: such a cloud is refused with an error
#'   (class `kvel_input_error`) naming the scale of its coordinates, unless
#'   a finite `threshold` leaves those simplices out. Scaled down by a power
#'   of two, the points give the same barcode scaled down.
#'
#' @section Representative cycles:
#' With `representatives = TRUE` every interval of dimension 1 or more keeps
#' a cycle, read with [representative()] and drawn with
#' `plot(bars, type = "cycle", data = x)` (for points in space, on a plane
#' of their classical scaling). It comes from the reduction of the boundary
#' matrix that makes the barcode (which stays the same): the reduced
#' boundary column of the simplex that ends a finite interval (a boundary
#' from its death on), and for a class that never dies (with a finite
#' `threshold`) its birth simplex plus the simplices whose boundaries its
#' reduction added. The vertices are rows of `x` (of a repeated point, its
#' first row); the simplices are in filtration order, the last one at the
#' birth. Cocycles are not kept.
#'
#' @section Dimensions:
#' `max_dimension` defaults to the number of coordinates minus one (loops
#' in the plane; loops and voids in space), the highest with any homology:
#' a complex in the plane has no homology in dimension 2 or above, in space
#' none in dimension 3. The barcode has exactly one class of dimension 0
#' that never dies (none without points) unless a finite `threshold` cuts
#' it short of joining every point.
#'
#' @param x Points: a numeric matrix or data frame of 2 or 3 columns.
#' @param max_dimension Highest homology dimension: a whole number, by
#'   default `ncol(x) - 1`.
#' @param threshold Cut-off on the radius; `Inf` (the default) for none.
#' @param threads Accepted for the interface's sake: the alpha filtration
#'   runs on one thread.
#' @param field The prime p of the coefficients in Z/p (see the Coefficients
#'   section of [persistent_homology()]); 2 by default. Representative cycles
#'   are found over Z/2 only.
#' @param representatives `TRUE` (or `"cycles"`) to keep a representative
#'   cycle of every interval of dimension 1 or more (see Representative
#'   cycles); `FALSE`, the default, for none.
#' @return A [`kvel_barcode`][kvel_barcode] with `method = "alpha"`,
#'   `n_points` the rows of `x`, with `representatives` the attribute
#'   `representatives`, and the attribute `alpha`: a list of
#'   `ambient_dimension`, `n_distinct` (the distinct points, the vertices),
#'   `triangulation_dimension` (less than the ambient dimension for points
#'   on a line or in a plane, -1 without points) and `n_simplices` (the
#'   simplices that entered, by dimension from 0, within the threshold and
#'   up to `max_dimension + 1`).
#' @seealso [persistent_homology()]; `method = "rips"` for the same points
#'   at the scale of diameters.
#' @examples
#' # a noisy circle in the plane: one long loop, born and filled as radii
#' set.seed(1)
#' angle <- runif(200, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(400, sd = 0.05)
#' bars <- persistent_homology(circle, method = "alpha")
#' bars
#' summary(bars)
#'
#' # Rips values are diameters: twice the alpha radii of the same loop
#' rips <- persistent_homology(circle[1:60, ], method = "rips")
#' alpha <- persistent_homology(circle[1:60, ], method = "alpha")
#' rips[rips$dimension == 1 & rips$death - rips$birth > 0.5, ]
#' alpha[alpha$dimension == 1 & alpha$death - alpha$birth > 0.25, ]
#'
#' # the cycle of the long loop, drawn on the points
#' with_cycles <- persistent_homology(circle, method = "alpha", representatives = TRUE)
#' loop <- which.max(ifelse(with_cycles$dimension == 1,
#'                          with_cycles$death - with_cycles$birth, -Inf))
#' head(representative(with_cycles, loop))
#' plot(with_cycles, type = "cycle", data = circle, which = loop)
#'
#' # points on a sphere in space: a void (dimension 2)
#' s <- matrix(rnorm(1500), ncol = 3)
#' s <- s / sqrt(rowSums(s^2))
#' persistent_homology(s, method = "alpha")
#' @name alpha_filtration
NULL

# The barcode of the alpha filtration of the points `x` (a numeric matrix):
# the checks, the library's call and the barcode object.
alpha_barcode <- function(x, max_dimension = NULL, threshold = Inf,
                          threads = NULL, representatives = FALSE, field = 2, ...) {
  check_dots_empty(...)
  field <- check_field(field)
  representatives <- check_representatives(representatives)
  if (representatives == "cocycles") {
    argument_error(paste0("Alpha barcodes keep representative cycles only; use ",
                      "`representatives = TRUE`, not \"cocycles\"."))
  }
  d <- ncol(x)
  if (!d %in% c(2L, 3L)) {
    hint <- if (d == 1L) {
      paste0(" On a line the alpha (Cech) barcode is that of `method = \"rips\"` ",
             "with its values halved.")
    } else if (d > 3L) {
      " In 4 dimensions or more, use `method = \"rips\"` (whose values are diameters)."
    } else {
      ""
    }
    input_error(sprintf(
      "The alpha filtration takes points in 2 or 3 dimensions; `x` has %d %s.%s",
      d, if (d == 1L) "column" else "columns", hint))
  }
  x <- check_points(x)
  if (is.null(max_dimension)) max_dimension <- d - 1L
  max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  threshold <- check_threshold(threshold)
  threads <- resolve_threads(threads)
  storage.mode(x) <- "double"
  dimnames(x) <- NULL
  request <- list(input = "points", method = "alpha", max_dimension = as.integer(max_dimension),
                  threshold = as.double(threshold),
                  representatives = as.integer(representatives == "cycles"),
                  field = as.integer(field))
  result <- native_persistence(x, request, threads)
  kept <- if (representatives == "cycles") alpha_cycles(result)
  bars <- new_kvel_barcode(result$barcode, method = "alpha",
                           threshold = threshold, distance = NULL,
                           n_points = nrow(x), n_landmarks = NA_integer_,
                           max_dimension = max_dimension,
                           representatives = kept,
                           representative_kind = representatives,
                           field = field)
  attr(bars, "alpha") <- list(ambient_dimension = d,
                              n_distinct = result$vertex_count,
                              triangulation_dimension = result$triangulation_dimension,
                              n_simplices = result$simplex_counts)
  bars
}

# The library's cycles, one per row of its barcode (NULL for dimension 0):
# integer matrices of rows of `x`, one simplex per row, with their values
# in the attribute `value`.
alpha_cycles <- function(result) {
  sizes <- result$cycle_sizes
  dimension <- as.integer(result$barcode[, 1L])
  vertex_end <- cumsum(sizes * (dimension + 1L))
  value_end <- cumsum(sizes)
  lapply(seq_along(sizes), function(i) {
    if (sizes[i] == 0L) return(NULL)
    k <- dimension[i] + 1L
    vertices <- result$cycle_vertices[(vertex_end[i] - sizes[i] * k + 1L):vertex_end[i]]
    m <- matrix(vertices, ncol = k, byrow = TRUE)
    attr(m, "value") <- result$cycle_values[(value_end[i] - sizes[i] + 1L):value_end[i]]
    m
  })
}

# "alpha complex of 100 points in R^2 (radii: ...)".
alpha_header <- function(x) {
  about <- attr(x, "alpha")
  n <- attr(x, "n_points")
  distinct <- about$n_distinct
  repeats <- if (!is.null(distinct) && distinct < n) sprintf(", %s distinct", format(distinct)) else ""
  sprintf(paste0("alpha complex of %s in R^%d%s\n",
                 "values are radii (the Cech scale); Rips values are diameters, 2 x radius"),
          count_of(n, "point", "points"), about$ambient_dimension, repeats)
}
