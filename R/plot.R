#' Plot a barcode or a persistence diagram
#'
#' Draws a `kvel_barcode` with base graphics, either as a **barcode** (one
#' horizontal bar from birth to death per interval, sorted by dimension and
#' then by birth) or as a **persistence diagram** (one point per interval at
#' (birth, death), above the diagonal). Colours tell the dimensions apart.
#' Classes that never die are drawn as bars ending in an arrow at the right
#' edge, or as triangles on a dashed line at the top edge of the diagram
#' (labelled `Inf`).
#'
#' @param x A `kvel_barcode`, as returned by [persistent_homology()].
#' @param type `"barcode"` or `"diagram"`.
#' @param dimensions The homology dimensions to draw (all by default).
#' @param col Colours, one per dimension drawn; by default a colour-blind
#'   safe palette indexed by dimension, the same in every plot.
#' @param legend Whether to draw a legend (for the barcode: colour the
#'   dimension labels and explain the arrows).
#' @param main,xlab,ylab Title and axis labels.
#' @param ... Further graphical parameters for [graphics::plot.window()].
#' @return `x`, invisibly.
#' @seealso [autoplot.kvel_barcode()] for the ggplot2 versions.
#' @examples
#' set.seed(2)
#' angle <- runif(30, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(60, sd = 0.05)
#' bars <- persistent_homology(circle)
#' plot(bars)
#' plot(bars, type = "diagram")
#' plot(bars, dimensions = 1, main = "loops only")
#' @importFrom graphics plot
#' @export
plot.kvel_barcode <- function(x, type = c("barcode", "diagram"),
                              dimensions = NULL, col = NULL, legend = TRUE,
                              main = NULL, xlab = NULL, ylab = NULL, ...) {
  type <- match_choice(type, c("barcode", "diagram"), "type")
  check_flag(legend, "legend")
  layout <- plot_layout(x, dimensions, col)
  if (type == "barcode") {
    draw_barcode(layout, legend = legend, main = main, xlab = xlab,
                 ylab = ylab, ...)
  } else {
    draw_diagram(layout, legend = legend, main = main, xlab = xlab,
                 ylab = ylab, ...)
  }
  invisible(x)
}

# Colour-blind safe (Okabe-Ito) colours, indexed by dimension 0, 1, 2, ...
dimension_colours <- function(dimension) {
  palette <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
               "#56B4E9", "#000000", "#F0E442")
  palette[as.integer(dimension) %% length(palette) + 1L]
}

# What both kinds of plot need: the intervals to draw, sorted by dimension,
# birth and death; their colours; where to draw infinite deaths.
plot_layout <- function(x, dimensions, col) {
  if (!inherits(x, "kvel_barcode") && !is_barcode_frame(x)) {
    kvel_abort("`x` must be a `kvel_barcode`.")
  }
  bars <- data.frame(dimension = as.integer(x$dimension), birth = x$birth,
                     death = x$death)
  if (!is.null(dimensions)) {
    if (!is.numeric(dimensions) || anyNA(dimensions)) {
      kvel_abort("`dimensions` must be a numeric vector of dimensions.")
    }
    bars <- bars[bars$dimension %in% dimensions, , drop = FALSE]
  }
  bars <- bars[order(bars$dimension, bars$birth, bars$death), , drop = FALSE]
  dims <- sort(unique(bars$dimension))
  if (is.null(dimensions)) dimensions <- dims
  colours <- if (is.null(col)) {
    dimension_colours(dims)
  } else {
    if (length(col) < length(dims)) col <- rep_len(col, length(dims))
    col[seq_along(dims)]
  }
  threshold <- barcode_threshold(x)
  infinite <- is.infinite(bars$death)
  finite_values <- c(bars$birth, bars$death[!infinite])
  finite_values <- finite_values[is.finite(finite_values)]
  largest <- if (length(finite_values)) max(finite_values, 0) else 0
  # Infinite deaths sit at the cut-off when there is one, else a little
  # beyond the largest finite value.
  top <- if (is.finite(threshold) && threshold > 0) {
    threshold
  } else if (largest > 0) {
    largest * 1.1
  } else {
    1
  }
  list(bars = bars, infinite = infinite, dims = dims, colours = colours,
       bar_colours = colours[match(bars$dimension, dims)], top = top,
       threshold = threshold)
}

legend_labels <- function(layout) {
  paste0("H", layout$dims)
}

draw_empty <- function(main, xlab, ylab) {
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1))
  graphics::box()
  graphics::text(0.5, 0.5, "no intervals")
  graphics::title(main = main, xlab = xlab, ylab = ylab)
}

draw_barcode <- function(layout, legend, main, xlab, ylab, ...) {
  bars <- layout$bars
  if (is.null(main)) main <- "Barcode"
  if (is.null(xlab)) xlab <- "filtration value"
  if (is.null(ylab)) ylab <- ""
  if (nrow(bars) == 0L) return(draw_empty(main, xlab, ylab))
  n <- nrow(bars)
  # Dimension 0 on top, one empty row between dimensions, and room for a
  # one-line legend below the bars.
  group <- match(bars$dimension, layout$dims)
  y <- bar_positions(group)
  ylim <- c(min(y) - 0.5, -0.5)
  right <- layout$top
  end <- ifelse(layout$infinite, right, bars$death)
  lwd <- if (n <= 40) 4 else if (n <= 150) 2 else 1
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, right), ylim = ylim, ...)
  graphics::axis(1)
  centres <- vapply(seq_along(layout$dims),
                    function(g) mean(y[group == g]), double(1))
  labels <- legend_labels(layout)
  for (g in seq_along(labels)) {
    graphics::axis(2, at = centres[g], labels = labels[g], las = 1,
                   tick = FALSE, font = 2,
                   col.axis = if (legend) layout$colours[g] else "black")
  }
  graphics::box()
  if (is.finite(layout$threshold) && layout$threshold > 0) {
    graphics::abline(v = layout$threshold, lty = 2, col = "grey50")
  }
  inf <- layout$infinite
  graphics::segments(bars$birth[!inf], y[!inf], end[!inf], y[!inf],
                     col = layout$bar_colours[!inf], lwd = lwd, lend = 1)
  if (any(inf)) {
    graphics::arrows(bars$birth[inf], y[inf], end[inf], y[inf],
                     col = layout$bar_colours[inf], lwd = lwd, lend = 1,
                     length = 0.08, angle = 25)
  }
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  if (legend && any(inf)) {
    graphics::mtext("arrow: never dies", side = 3, line = 0.2, adj = 1,
                    cex = 0.8, col = "grey30")
  }
}

# Vertical positions of the bars, top down, one empty row between groups.
bar_positions <- function(group) {
  -(seq_along(group) + group - 1)
}

draw_diagram <- function(layout, legend, main, xlab, ylab, ...) {
  bars <- layout$bars
  if (is.null(main)) main <- "Persistence diagram"
  if (is.null(xlab)) xlab <- "birth"
  if (is.null(ylab)) ylab <- "death"
  if (nrow(bars) == 0L) return(draw_empty(main, xlab, ylab))
  top <- layout$top
  death <- ifelse(layout$infinite, top, bars$death)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, top), ylim = c(0, top), asp = 1, ...)
  graphics::axis(1)
  ticks <- graphics::axTicks(2)
  ticks <- ticks[ticks < top * 0.93]
  graphics::axis(2, at = ticks, las = 1)
  graphics::box()
  graphics::abline(0, 1, col = "grey50")
  inf <- layout$infinite
  if (any(inf)) {
    graphics::abline(h = top, lty = 2, col = "grey50")
    graphics::axis(2, at = top, labels = "Inf", las = 1)
  }
  colours <- grDevices::adjustcolor(layout$bar_colours, alpha.f = 0.8)
  graphics::points(bars$birth[!inf], death[!inf], col = colours[!inf],
                   pch = 16)
  graphics::points(bars$birth[inf], death[inf], col = colours[inf], pch = 17,
                   cex = 1.3)
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  if (legend) {
    labels <- legend_labels(layout)
    pch <- rep(16, length(labels))
    colours <- layout$colours
    if (any(inf)) {
      labels <- c(labels, "never dies")
      pch <- c(pch, 17)
      colours <- c(colours, "grey30")
    }
    graphics::legend("bottomright", legend = labels, col = colours, pch = pch,
                     bg = "white", inset = 0.02)
  }
}
