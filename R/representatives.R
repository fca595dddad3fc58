#' Representative cycles of the intervals of a barcode
#'
#' `persistent_homology(x, ..., representatives = TRUE)` keeps, for every
#' interval of dimension 1 or more (finite or not), a representative cycle:
#' a set of simplices whose boundary is zero over the field of the
#' barcode (Z/2 unless `field` was given), whose latest simplex has the interval's birth as its value, and that is
#' no boundary before the interval's death (never, for a class that never
#' dies). `representative(bars, i)` gives the cycle of row `i`.
#'
#' @section How they are found:
#' From the reduction that makes the barcode, not by a second computation.
#' The cohomology reduction of the Rips (or lazy witness) engine pairs each
#' birth simplex with the simplex that ends its class. The cycle of a finite
#' interval is the reduced boundary column of its death simplex, made by a
#' homology reduction restricted to the boundary columns of the death
#' simplices that the pairs name (the approach of involuted persistent
#' homology, Cufar and Virk 2021), and only as far as the cycles asked for
#' need it; it is a boundary at the death. The cycle of an interval that
#' never dies is its birth simplex plus the death simplices of the dimension
#' that a reduction of its boundary adds. Both live in the complex that was
#' reduced: the edges under the `threshold`, up to dimension
#' `max_dimension + 1`.
#'
#' With `representatives = "cocycles"`, the representative cocycles that
#' the cohomology reduction gives directly are kept instead: cochains that
#' are cocycles from the birth until the death.
#'
#' `shorten = k` makes at most `k` passes over each cycle that add the
#' boundary of a simplex one dimension up, of value at most the birth,
#' whenever more than half of its faces are in the cycle. This is a
#' heuristic: it often shortens a cycle but finds no shortest one. It never
#' changes the class, nor the birth and death that the cycle represents.
#' Without `shorten`, cycles over Z/2 get 10 passes (on clouds near a circle
#' or a torus the cycles stop changing after three or four, for a few per
#' cent of the time of the cycles); `shorten = 0` keeps each cycle as the
#' reduction found it.
#'
#' @section The matrix:
#' An integer matrix with one row per simplex and `dimension + 1` columns:
#' its vertices as row numbers of the `x` given to [persistent_homology()]
#' (for the witness method: the rows of the landmarks), ascending within a
#' row. The rows are in filtration order: ascending value, ties in the
#' filtration's order (the lexicographic order of the vertices of the
#' filtration, for the witness method the landmarks in their order of
#' selection). The last row of a cycle is the simplex that creates the
#' class; its value is the birth. The first row of a cocycle is that
#' simplex. The attribute `value` holds the simplices' values, and
#' `dimension`, `birth` and `death` describe the interval.
#'
#' Over Z/p (`field` not 2) the matrix has one more column, `coefficient`:
#' the coefficient of each simplex in 1 .. p - 1, the simplex oriented by
#' its vertices in ascending order (its boundary is the sum over `j` of
#' `(-1)^(j - 1)` times the simplex without its `j`-th vertex). The other
#' columns are unnamed. A cycle is then a chain of zero boundary mod p, a
#' cocycle a cochain of zero coboundary mod p; shortening (`shorten`) is
#' over Z/2 only.
#'
#' For a cubical barcode (`method = "cubical"`) a cycle is a numeric matrix
#' of cells instead: their lower corners and extents along each axis, see
#' Representative cycles in [cubical_persistence].
#'
#' @param bars A `kvel_barcode` computed with `representatives = TRUE` (or
#'   `"cycles"`, `"cocycles"`).
#' @param i The row of `bars`: one whole number.
#' @return An integer matrix (see The matrix).
#' @seealso [plot.kvel_barcode()] with `type = "cycle"` to draw a cycle on
#'   the data.
#' @references Cufar, M. and Virk, Z. (2021). Fast computation of persistent
#'   homology representatives with involuted persistent homology.
#'   arXiv:2105.03629.
#' @examples
#' set.seed(1)
#' angle <- runif(40, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(80, sd = 0.05)
#' bars <- persistent_homology(circle, representatives = TRUE)
#' loop <- which.max(ifelse(bars$dimension == 1, bars$death - bars$birth, -Inf))
#' representative(bars, loop)
#' plot(bars, type = "cycle", data = circle, which = loop)
#' @export
representative <- function(bars, i) {
  if (!inherits(bars, "kvel_barcode")) {
    argument_error(sprintf("`bars` must be a `kvel_barcode`, not %s.", describe_object(bars)))
  }
  kept <- attr(bars, "representatives")
  if (is.null(kept)) {
    argument_error(paste0("`bars` was computed without representatives; use ",
                      "`persistent_homology(..., representatives = TRUE)`."))
  }
  i <- check_row(i, nrow(bars), "i")
  if (bars$dimension[i] == 0L) {
    argument_error(sprintf(
      "Interval %d is of dimension 0; representatives are kept for dimensions 1 and more.", i))
  }
  m <- kept[[i]]
  attr(m, "dimension") <- bars$dimension[i]
  attr(m, "birth") <- bars$birth[i]
  attr(m, "death") <- bars$death[i]
  attr(m, "kind") <- attr(kept, "kind")
  m
}

# One whole number between 1 and n, as an integer.
check_row <- function(value, n, name) {
  ok <- is.numeric(value) && !is.object(value) && length(value) == 1L &&
    !is.na(value) && is.finite(value) && value == trunc(value)
  if (!ok) {
    argument_error(sprintf("`%s` must be a single whole number, not %s.", name,
                       describe_value(value)))
  }
  if (value < 1 || value > n) {
    argument_error(sprintf("`%s` must be a row of the barcode, between 1 and %d, not %s.",
                       name, n, describe_value(value)))
  }
  as.integer(value)
}

# --- the pictures of a cycle ----------------------------------------------

# What type = "cycle" draws, one layout per row of `which` (by default the
# longest interval of dimension 1 or more): the data, the cells of each
# cycle, its title and its colour. One cycle has the colour of its
# dimension, several have distinct colours (`col` when given).
cycle_layouts <- function(bars, data, which, col = NULL) {
  if (!inherits(bars, "kvel_barcode")) argument_error("`x` must be a `kvel_barcode`.")
  make <- if (identical(attr(bars, "method"), "cubical")) cubical_cycle_layout else cycle_layout
  if (is.null(which)) {
    layouts <- list(make(bars, data, NULL))
  } else {
    if (!is.numeric(which) || is.object(which) || length(which) < 1L) {
      argument_error(sprintf("`which` must be one or more rows of the barcode, not %s.",
                             describe_value(which)))
    }
    rows <- unique(vapply(which, check_row, integer(1), n = nrow(bars), name = "which"))
    first <- make(bars, data, rows[1L])
    # The data are placed once, for all the cycles.
    layouts <- c(list(first), lapply(rows[-1L], function(i) make(bars, data, i, first)))
  }
  colours <- if (length(layouts) == 1L) {
    if (is.null(col)) dimension_colours(layouts[[1L]]$dimension) else col[1L]
  } else {
    level_colours(length(layouts), col)
  }
  for (k in seq_along(layouts)) layouts[[k]]$colour <- colours[k]
  layouts
}

# "cycle of H1 [124, 195), row 3"; `label` is the same without the kind.
cycle_title <- function(bars, which, kind) {
  sprintf("%s of %s", kind, cycle_label(bars, which))
}

cycle_label <- function(bars, which) {
  sprintf("H%d [%s, %s), row %d", bars$dimension[which],
          format_number(bars$birth[which], 3), format_number(bars$death[which], 3), which)
}

# The title over the cycles drawn: one cycle's own, or the rows of several
# (their intervals are in the legend).
cycles_title <- function(layouts) {
  if (length(layouts) == 1L) return(layouts[[1L]]$title)
  rows <- vapply(layouts, `[[`, integer(1), "which")
  sprintf("%d cycles, rows %s", length(rows), paste(rows, collapse = ", "))
}

# What type = "cycle" draws of row `which`: the plane coordinates of the
# data, the edges of the representative and the title.
cycle_layout <- function(bars, data, which, placed = NULL) {
  if (is.null(attr(bars, "representatives"))) {
    argument_error(paste0("`type = \"cycle\"` needs a barcode with representatives; use ",
                      "`persistent_homology(..., representatives = TRUE)`."))
  }
  if (is.null(data)) {
    argument_error("`type = \"cycle\"` needs the `data` the barcode was computed from.")
  }
  if (is.null(which)) which <- default_cycle(bars)
  m <- representative(bars, which)
  # The vertices alone, without the coefficients over Z/p.
  if ("coefficient" %in% colnames(m)) m <- m[, colnames(m) != "coefficient", drop = FALSE]
  xy <- if (is.null(placed)) {
    plane_coordinates(data, attr(bars, "distance"), attr(bars, "n_points"))
  } else {
    placed$xy
  }
  # Every edge of every simplex, once.
  k <- ncol(m)
  pairs <- which(upper.tri(diag(k)), arr.ind = TRUE)
  edges <- do.call(rbind, lapply(seq_len(nrow(pairs)), function(j) m[, pairs[j, ], drop = FALSE]))
  edges <- unique(edges)
  title <- cycle_title(bars, which, if (identical(attr(m, "kind"), "cocycles")) "cocycle" else "cycle")
  list(xy = xy, edges = edges, vertices = sort(unique(as.vector(m))),
       triangles = if (k >= 3L) m[, 1:3, drop = FALSE] else NULL,
       title = title, label = cycle_label(bars, which), which = which,
       dimension = bars$dimension[which])
}

# The longest interval of dimension 1 or more (the earliest of the longest).
default_cycle <- function(bars) {
  candidates <- which(bars$dimension >= 1L)
  if (!length(candidates)) {
    input_error("The barcode has no interval of dimension 1 or more to draw.")
  }
  persistence <- bars$death[candidates] - bars$birth[candidates]
  candidates[which.max(persistence)]
}

# The data in the plane: the first two coordinates of points, a classical
# scaling (stats::cmdscale) of distances or of more coordinates. The column
# names are the axes' labels: the points' own, or those of the scaling.
plane_coordinates <- function(data, distance, n_points) {
  if (inherits(data, "dist")) {
    d <- as.matrix(data)
  } else if (is.data.frame(data) || is.matrix(data)) {
    m <- as.matrix(data)
    if (!is.numeric(m) && !is.logical(m)) {
      argument_error("`data` must be numeric: the points or the distances the barcode was computed from.")
    }
    storage.mode(m) <- "double"
    d <- if (identical(distance, "precomputed")) m else NULL
    if (is.null(d)) {
      if (!is.null(n_points) && nrow(m) != n_points) {
        argument_error(sprintf("`data` has %d rows; the barcode was computed from %d points.",
                           nrow(m), n_points))
      }
      if (ncol(m) == 1L) {
        return(matrix(c(m[, 1L], rep(0, nrow(m))), ncol = 2L,
                      dimnames = list(NULL, c(coordinate_name(m, 1L), ""))))
      }
      if (ncol(m) == 2L) {
        return(matrix(m, ncol = 2L, dimnames = list(NULL, c(coordinate_name(m, 1L),
                                                              coordinate_name(m, 2L)))))
      }
      d <- as.matrix(stats::dist(m))
    }
  } else {
    argument_error(sprintf("`data` must be a matrix, data frame or `dist` object, not %s.",
                       describe_object(data)))
  }
  if (!is.null(n_points) && nrow(d) != n_points) {
    argument_error(sprintf("`data` holds %d points; the barcode was computed from %d.",
                       nrow(d), n_points))
  }
  d[!is.finite(d)] <- max(d[is.finite(d)], 0) * 2
  if (nrow(d) < 3L) return(cbind(seq_len(nrow(d)) - 1, rep(0, nrow(d))))
  xy <- suppressWarnings(stats::cmdscale(d, k = 2L))
  scaled <- ncol(xy)
  if (scaled < 2L) xy <- cbind(xy, 0)
  dimnames(xy) <- list(NULL, c("classical scaling, coordinate 1",
                               if (scaled == 2L) "classical scaling, coordinate 2" else ""))
  xy
}

coordinate_name <- function(m, j) {
  name <- colnames(m)[j]
  if (is.null(name) || is.na(name)) "" else name
}

# The labels of the two axes of plane coordinates ("" for none).
axis_labels <- function(xy) c(coordinate_name(xy, 1L), coordinate_name(xy, 2L))

# The cycles of `layouts` (made by cycle_layouts()) on the points, in their
# colours; several are told apart by a legend.
draw_cycle <- function(layouts, main, xlab, ylab, legend = TRUE, ...) {
  xy <- layouts[[1L]]$xy
  if (is.null(main)) main <- cycles_title(layouts)
  if (is.null(xlab)) xlab <- axis_labels(xy)[1L]
  if (is.null(ylab)) ylab <- axis_labels(xy)[2L]
  saved <- graphics::par(pty = "s")
  on.exit(graphics::par(saved), add = TRUE)
  graphics::plot(xy[, 1L], xy[, 2L], asp = 1, pch = 16, cex = 0.8,
                 col = "grey60", main = main, xlab = xlab, ylab = ylab, ...)
  for (layout in layouts) {
    col <- layout$colour
    if (!is.null(layout$triangles)) {
      fill <- grDevices::adjustcolor(col, alpha.f = 0.15)
      for (t in seq_len(nrow(layout$triangles))) {
        v <- layout$triangles[t, ]
        graphics::polygon(xy[v, 1L], xy[v, 2L], col = fill, border = NA)
      }
    }
    e <- layout$edges
    graphics::segments(xy[e[, 1L], 1L], xy[e[, 1L], 2L], xy[e[, 2L], 1L],
                       xy[e[, 2L], 2L], col = col, lwd = 2.5)
    graphics::points(xy[layout$vertices, 1L], xy[layout$vertices, 2L],
                     pch = 16, cex = 0.9, col = col)
  }
  if (legend) cycles_key(layouts)
}

# The legend of several cycles: the interval of each, in its colour.
cycles_key <- function(layouts) {
  if (length(layouts) < 2L) return(invisible(NULL))
  graphics::legend("topright", legend = vapply(layouts, `[[`, "", "label"),
                   col = vapply(layouts, `[[`, "", "colour"), lwd = 2.5,
                   bg = "white", inset = 0.02, cex = 0.85)
}

# The colour scale of the cycles drawn by ggplot2: a legend for several.
gg_cycles_scale <- function(layouts) {
  labels <- vapply(layouts, `[[`, "", "label")
  ggplot2::scale_colour_manual(
    values = stats::setNames(vapply(layouts, `[[`, "", "colour"), labels),
    breaks = labels, name = NULL,
    guide = if (length(layouts) > 1L) "legend" else "none"
  )
}

# The same column of every layout's cells, with the cycle's label.
cycle_cells <- function(layouts, cells) {
  frames <- lapply(layouts, function(layout) {
    frame <- cells(layout)
    if (nrow(frame)) frame$cycle <- layout$label else frame$cycle <- character(0)
    frame
  })
  frame <- do.call(rbind, frames)
  frame$cycle <- factor(frame$cycle, levels = vapply(layouts, `[[`, "", "label"))
  frame
}

gg_cycle <- function(layouts) {
  x <- y <- xend <- yend <- group <- cycle <- NULL # columns, for R CMD check
  xy <- layouts[[1L]]$xy
  points <- data.frame(x = xy[, 1L], y = xy[, 2L])
  edges <- cycle_cells(layouts, function(layout) {
    e <- layout$edges
    data.frame(x = xy[e[, 1L], 1L], y = xy[e[, 1L], 2L],
               xend = xy[e[, 2L], 1L], yend = xy[e[, 2L], 2L])
  })
  vertices <- cycle_cells(layouts, function(layout) points[layout$vertices, , drop = FALSE])
  plot <- ggplot2::ggplot(points, ggplot2::aes(x = x, y = y)) +
    ggplot2::geom_point(colour = "grey60", size = 1)
  faces <- cycle_cells(layouts, function(layout) {
    t <- layout$triangles
    if (is.null(t)) return(data.frame(x = double(0), y = double(0), group = integer(0)))
    data.frame(x = xy[t(t), 1L], y = xy[t(t), 2L],
               group = rep(seq_len(nrow(t)), each = 3L))
  })
  if (nrow(faces)) {
    faces$group <- paste(faces$cycle, faces$group)
    plot <- plot + ggplot2::geom_polygon(ggplot2::aes(group = group, fill = cycle),
                                         data = faces, alpha = 0.15, show.legend = FALSE) +
      ggplot2::scale_fill_manual(values = stats::setNames(
        vapply(layouts, `[[`, "", "colour"), vapply(layouts, `[[`, "", "label")))
  }
  plot +
    ggplot2::geom_segment(ggplot2::aes(xend = xend, yend = yend, colour = cycle),
                          data = edges, linewidth = 1) +
    ggplot2::geom_point(ggplot2::aes(colour = cycle), data = vertices, size = 1.6) +
    gg_cycles_scale(layouts) +
    ggplot2::coord_equal() +
    ggplot2::labs(title = cycles_title(layouts), x = axis_title(axis_labels(xy)[1L]),
                  y = axis_title(axis_labels(xy)[2L]))
}

# A ggplot axis title: none for an empty label.
axis_title <- function(label) if (nzchar(label)) label else NULL

# --- the pictures of a cubical cycle ----------------------------------------

# What type = "cycle" draws for a cubical barcode of a 2-D array: the image,
# the cycle's cells as segments (edges) or rectangles (squares) between
# positions of the array's index space, and the title.
cubical_cycle_layout <- function(bars, data, which, placed = NULL) {
  if (is.null(attr(bars, "representatives"))) {
    argument_error(paste0("`type = \"cycle\"` needs a barcode with representatives; use ",
                      "`persistent_homology(..., method = \"cubical\", representatives = TRUE)`."))
  }
  about <- attr(bars, "cubical")
  if (length(about$dim) != 2L) {
    argument_error(sprintf(paste0(
      "`type = \"cycle\"` draws the cycles of 2-D images only; this barcode is of a %s array. ",
      "Read its cycles with `representative()`."), paste(about$dim, collapse = " x ")))
  }
  if (is.null(data)) {
    argument_error("`type = \"cycle\"` needs the `data`: the image the barcode was computed from.")
  }
  image <- tryCatch(unclass(as.array(data)), error = function(e) NULL)
  if (!(is.numeric(image) || is.logical(image)) || !identical(as.integer(dim(image)), about$dim)) {
    argument_error(sprintf("`data` must be the %s image the barcode was computed from, not %s.",
                       paste(about$dim, collapse = " x "), describe_object(data)))
  }
  if (is.null(which)) which <- default_cycle(bars)
  m <- representative(bars, which)
  lower <- m[, 1:2, drop = FALSE]
  extent <- m[, 3:4, drop = FALSE]
  edges <- rowSums(extent) == 1
  title <- cycle_title(bars, which, "cycle")
  list(image = matrix(as.double(image), about$dim[1L], about$dim[2L]),
       from = lower[edges, , drop = FALSE],
       to = lower[edges, , drop = FALSE] + extent[edges, , drop = FALSE],
       squares = lower[!edges, , drop = FALSE],
       title = title, label = cycle_label(bars, which), which = which,
       dimension = bars$dimension[which])
}

draw_cubical_cycle <- function(layouts, main, xlab, ylab, legend = TRUE, ...) {
  if (is.null(main)) main <- cycles_title(layouts)
  if (is.null(xlab)) xlab <- "first index"
  if (is.null(ylab)) ylab <- "second index"
  img <- layouts[[1L]]$image
  shades <- grDevices::grey.colors(64, start = 0.15, end = 0.95)
  graphics::image(seq_len(nrow(img)), seq_len(ncol(img)), img, col = shades, asp = 1,
                  useRaster = TRUE, main = main, xlab = xlab, ylab = ylab, ...)
  for (layout in layouts) {
    col <- layout$colour
    s <- layout$squares
    if (nrow(s)) {
      graphics::rect(s[, 1L], s[, 2L], s[, 1L] + 1, s[, 2L] + 1,
                     col = grDevices::adjustcolor(col, alpha.f = 0.35), border = NA)
    }
    a <- layout$from
    b <- layout$to
    graphics::segments(a[, 1L], a[, 2L], b[, 1L], b[, 2L], col = col, lwd = 2.5)
    ends <- unique(rbind(a, b))
    graphics::points(ends[, 1L], ends[, 2L], pch = 16, cex = 0.5, col = col)
  }
  if (legend) cycles_key(layouts)
}

# The same picture by ggplot2: the image as a raster of grey shades, the
# cycles over it.
gg_cubical_cycle <- function(layouts) {
  x <- y <- xend <- yend <- value <- cycle <- xmin <- xmax <- ymin <- ymax <- NULL # columns, for R CMD check
  img <- layouts[[1L]]$image
  pixels <- data.frame(x = rep(seq_len(nrow(img)), ncol(img)),
                       y = rep(seq_len(ncol(img)), each = nrow(img)),
                       value = as.vector(img))
  edges <- cycle_cells(layouts, function(layout) {
    data.frame(x = layout$from[, 1L], y = layout$from[, 2L],
               xend = layout$to[, 1L], yend = layout$to[, 2L])
  })
  ends <- cycle_cells(layouts, function(layout) {
    ends <- unique(rbind(layout$from, layout$to))
    data.frame(x = ends[, 1L], y = ends[, 2L])
  })
  plot <- ggplot2::ggplot(pixels, ggplot2::aes(x = x, y = y)) +
    ggplot2::geom_raster(ggplot2::aes(fill = value)) +
    ggplot2::scale_fill_gradient(low = "grey15", high = "grey95", name = "value")
  # The squares of each 2-cycle shaded in its colour (the fill is the
  # image's).
  for (layout in layouts) {
    q <- layout$squares
    if (!nrow(q)) next
    squares <- data.frame(xmin = q[, 1L], ymin = q[, 2L], xmax = q[, 1L] + 1, ymax = q[, 2L] + 1)
    plot <- plot + ggplot2::geom_rect(
      ggplot2::aes(xmin = xmin, xmax = xmax, ymin = ymin, ymax = ymax), data = squares,
      inherit.aes = FALSE, fill = layout$colour, alpha = 0.35, colour = NA
    )
  }
  plot +
    ggplot2::geom_segment(ggplot2::aes(xend = xend, yend = yend, colour = cycle),
                          data = edges, linewidth = 1) +
    ggplot2::geom_point(ggplot2::aes(colour = cycle), data = ends, size = 0.8) +
    gg_cycles_scale(layouts) +
    ggplot2::coord_equal(expand = FALSE) +
    ggplot2::labs(title = cycles_title(layouts), x = "first index", y = "second index")
}
