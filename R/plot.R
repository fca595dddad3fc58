#' Plot a barcode or a persistence diagram
#'
#' Draws a `kvel_barcode` with base graphics, either as a **barcode** (one
#' horizontal bar from birth to death per interval, sorted by dimension and
#' then by birth) or as a **persistence diagram** (one point per interval at
#' (birth, death), above the diagonal). Colours tell the dimensions apart.
#' Classes that never die are drawn as bars ending in an arrow at the right
#' edge, or as triangles on a dashed line at the top edge of the diagram
#' (labelled `Inf`). The diagram has the same scale on both axes; the
#' diagonal ends on the line of the classes that never die.
#'
#' The axes run over the values of the barcode: from the smallest birth or
#' death, or from 0 when the values start at 0 or closer to it than a
#' quarter of their spread (so a Rips barcode starts at 0, the barcode of
#' `volcano`, of values 94 to 195, at 94); the line of the classes that
#' never die lies beyond the largest value by a tenth of the values' reach
#' (at the `threshold` when there is one).
#'
#' A **superlevel** barcode (`persistent_homology(x, method = "cubical",
#' superlevel = TRUE)`) runs downward: births lie above deaths, and its
#' class that never dies has death `-Inf`. Its bars are sorted by falling
#' birth and that class is an arrow to the left edge; in the diagram its
#' points lie below the diagonal where they are, the class that never dies
#' as a downward triangle on a dashed line at the bottom edge, labelled
#' `-Inf`, and the legend moves to the top left.
#'
#' A `kvel_barcode_list` (the barcodes of many clouds) is drawn as small
#' multiples, one panel per cloud titled with its name, in a grid that suits
#' the device; beyond `max_panels` clouds only the first are drawn, with a
#' note below the grid. The panels share their axes, from the lowest start
#' to the highest end of the barcodes drawn.
#'
#' However many the bars, each is at least one pixel of the device thick;
#' where the rows are thinner than that, the bars sit on the centres of the
#' pixel rows, so that the long ones keep their full colour.
#'
#' @section Confidence bands:
#' `band` takes a `kvel_band`: a list with the half-width `width` (c) and the
#' confidence `level` of a band around the diagonal, as made by [kvel_band()]
#' or `confidence_band()`. The diagram shades the strip between the diagonal
#' and the line death - birth = 2c (birth - death = 2c below the diagonal of
#' a superlevel diagram); the barcode draws the bars of length at most
#' 2c, those within the band, in faded colours. The legend names the band
#' by its level, e.g. "95% confidence band". A band computed for one
#' dimension (`confidence_band(..., dimension = 1)`) is of that dimension
#' only: the barcode fades the bars of that dimension alone, the legend
#' names it ("95% confidence band (H1)"), and a plot without that dimension
#' draws no band. A `kvel_barcode_list` takes one
#' band for every cloud or a list of bands, one per cloud.
#'
#' @param x A `kvel_barcode`, as returned by [persistent_homology()], or a
#'   `kvel_barcode_list`, as returned by it on a list of clouds.
#' @param type `"barcode"`, `"diagram"` or `"cycle"` (see Cycles).
#' @param dimensions The homology dimensions to draw (all by default).
#' @param col Colours, one per dimension drawn; by default a colour-blind
#'   safe palette indexed by dimension, the same in every plot.
#' @param legend Whether to draw a legend: the colours of the dimensions,
#'   the mark of the classes that never die and the band. The barcode keeps
#'   a strip on its right for it, and colours its dimension labels. For
#'   several cycles, the legend of their intervals.
#' @param band `NULL`, or a `kvel_band` to draw (see Confidence bands).
#' @param main,xlab,ylab Title and axis labels. For a `kvel_barcode_list`,
#'   `main` is a title above all the panels.
#' @param max_panels The largest number of panels drawn for a
#'   `kvel_barcode_list`.
#' @param data For `type = "cycle"`: the points, data frame, distance matrix
#'   or `dist` object that the barcode was computed from.
#' @param which For `type = "cycle"`: the row of the interval whose cycle is
#'   drawn (by default the longest of dimension 1 or more), or several rows,
#'   whose cycles are drawn over each other in distinct colours, with a
#'   legend of their intervals. For
#'   `type = "diagram"`: rows whose points get a ring, e.g. those whose
#'   cycles are drawn elsewhere.
#' @section Cycles:
#' `type = "cycle"` draws the data with a representative cycle of one
#' interval (a barcode computed with `representatives = TRUE`, see
#' [representative()]): the points in grey, the edges of the cycle's
#' simplices highlighted (the triangles of a cycle of dimension 2 shaded),
#' and the interval's birth and death in the title (with `col`, the first
#' colour is the cycle's; several cycles take one colour each). Points are drawn by
#' their first two coordinates; distances (a `dist` object or a distance
#' matrix) and points of more than two coordinates are placed in the plane
#' by classical scaling ([stats::cmdscale()]), one coordinate on a line.
#' The axes are labelled with the points' column names, or as the
#' coordinates of the classical scaling.
#'
#' For a cubical barcode of a 2-D image, `data` is the image: it is drawn
#' with [graphics::image()] (the first index across, the second up, entry
#' `[i, j]` centred at `(i, j)`), and the cycle's edges as segments on it:
#' between pixel centres with `construction = "V"`, along the pixels'
#' sides with `"T"` (the squares of a 2-cycle of a periodic image are
#' shaded). An edge across a periodic seam is drawn leaving the image.
#' Cycles of arrays of other dimensions are not drawn (an error); read
#' them with [representative()].
#'
#' @param ... Further graphical parameters for [graphics::plot.window()]
#'   (for cycles, [graphics::plot()]).
#' @return `x`, invisibly.
#' @seealso [autoplot.kvel_barcode()] for the ggplot2 versions, of all these
#'   pictures.
#' @examples
#' set.seed(2)
#' angle <- runif(30, 0, 2 * pi)
#' circle <- cbind(cos(angle), sin(angle)) + rnorm(60, sd = 0.05)
#' bars <- persistent_homology(circle)
#' plot(bars)
#' plot(bars, type = "diagram")
#' plot(bars, dimensions = 1, main = "loops only")
#'
#' # a band of half-width 0.1 around the diagonal
#' band <- kvel_band(0.1, level = 0.95)
#' plot(bars, type = "diagram", band = band)
#' plot(bars, band = band)
#'
#' # the barcodes of three clouds side by side
#' clouds <- list(small = circle * 0.5, unit = circle, large = circle * 2)
#' plot(persistent_homology(clouds), type = "diagram")
#'
#' # superlevel sets: bars run downward, to -Inf
#' bright <- persistent_homology(volcano, method = "cubical", superlevel = TRUE)
#' plot(bright, type = "diagram")
#'
#' # two cycles over the image
#' heights <- persistent_homology(volcano, method = "cubical", representatives = TRUE)
#' loops <- which(heights$dimension == 1)
#' loops <- loops[order(heights$birth[loops] - heights$death[loops])[1:2]]
#' plot(heights, type = "cycle", data = volcano, which = loops)
#' @importFrom graphics plot
#' @export
plot.kvel_barcode <- function(x, type = c("barcode", "diagram", "cycle"),
                              dimensions = NULL, col = NULL, legend = TRUE,
                              band = NULL, main = NULL, xlab = NULL,
                              ylab = NULL, data = NULL, which = NULL, ...) {
  type <- match_choice(type, c("barcode", "diagram", "cycle"), "type")
  check_flag(legend, "legend")
  if (type == "cycle") {
    layouts <- cycle_layouts(x, data, which, col)
    draw <- if (identical(attr(x, "method"), "cubical")) draw_cubical_cycle else draw_cycle
    draw(layouts, main = main, xlab = xlab, ylab = ylab, legend = legend, ...)
    return(invisible(x))
  }
  layout <- plot_layout(x, dimensions, col, band, marked = which)
  if (type == "barcode") {
    draw_barcode(layout, legend = legend, main = main, xlab = xlab,
                 ylab = ylab, ...)
  } else {
    draw_diagram(layout, legend = legend, main = main, xlab = xlab,
                 ylab = ylab, ...)
  }
  invisible(x)
}

#' @rdname plot.kvel_barcode
#' @export
plot.kvel_barcode_list <- function(x, type = c("barcode", "diagram"),
                                   dimensions = NULL, col = NULL,
                                   legend = TRUE, band = NULL, main = NULL,
                                   xlab = NULL, ylab = NULL, max_panels = 12,
                                   ...) {
  type <- match_choice(type, c("barcode", "diagram"), "type")
  check_flag(legend, "legend")
  max_panels <- check_count(max_panels, "max_panels", minimum = 1)
  n <- length(x)
  bands <- cloud_bands(band, n)
  if (n == 0L) {
    draw_empty(if (is.null(main)) "" else main, xlab, ylab, "no barcodes")
    return(invisible(x))
  }
  shown <- min(n, max_panels)
  names <- cloud_names(x)
  titles <- ifelse(nzchar(names), names, sprintf("cloud %d", seq_len(n)))
  layouts <- shared_axes(lapply(seq_len(shown), function(i) {
    plot_layout(x[[i]], dimensions, col, bands[[i]])
  }))
  # One legend below the panels, for all of them.
  key <- if (legend) shared_key(layouts, type, col)
  bottom <- (if (n > shown) 1.2 else 0) + (if (is.null(key)) 0 else 2.2)
  grid <- panel_grid(shown)
  saved <- graphics::par(mfrow = grid, mgp = graphics::par("mgp"),
                         mar = graphics::par("mar"),
                         oma = c(bottom, 0, if (is.null(main)) 0 else 2, 0))
  if (prod(grid) > 1L) graphics::par(mar = c(3.2, 3.2, 2.2, 0.8), mgp = c(2, 0.6, 0))
  on.exit(graphics::par(saved), add = TRUE)
  draw <- if (type == "barcode") draw_barcode else draw_diagram
  for (i in seq_len(shown)) {
    draw(layouts[[i]], legend = legend, key = FALSE, main = titles[i],
         xlab = xlab, ylab = ylab, ...)
  }
  if (n > shown) {
    graphics::mtext(sprintf("the first %d of %d barcodes", shown, n),
                    side = 1, outer = TRUE, line = 0.2, cex = 0.8,
                    col = "grey30")
  }
  if (!is.null(main)) {
    graphics::mtext(main, side = 3, outer = TRUE, line = 0.5, font = 2,
                    cex = 1.2)
  }
  if (!is.null(key)) {
    # A plot over the whole device, its legend at the bottom edge.
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0),
                  mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    draw_key(key, "bottom", horiz = TRUE, bty = "n", cex = 0.9)
  }
  invisible(x)
}

# The bands of n clouds: one for all, or one per cloud.
cloud_bands <- function(band, n) {
  if (is.null(band) || inherits(band, "kvel_band")) {
    rep(list(band), n)
  } else if (is.list(band) && length(band) == n) {
    band
  } else {
    argument_error(sprintf(
      "`band` must be a `kvel_band` or a list of %d of them, one per cloud, not %s.",
      n, describe_value(band)
    ))
  }
}

# Small multiples share their axes: every panel runs from the lowest start
# to the highest top of them all, so that their bars and points compare by
# eye. Classes that never die are drawn at that top.
shared_axes <- function(layouts) {
  drawn <- Filter(function(l) nrow(l$bars) > 0L, layouts)
  if (length(drawn) < 2L) return(layouts)
  low <- min(vapply(drawn, `[[`, double(1), "low"))
  top <- max(vapply(drawn, `[[`, double(1), "top"))
  lapply(layouts, function(l) {
    l$low <- low
    l$top <- top
    l
  })
}

# The legend of small multiples: every dimension drawn in any panel, the
# classes that never die and the bands when any panel has them.
shared_key <- function(layouts, type, col) {
  dims <- sort(unique(unlist(lapply(layouts, `[[`, "dims"))))
  if (length(dims) == 0L) return(NULL)
  colours <- if (is.null(col)) dimension_colours(dims) else rep_len(col, length(dims))
  bands <- Filter(Negate(is.null), lapply(layouts, `[[`, "band"))
  infinite <- any(vapply(layouts, function(l) any(l$infinite), logical(1)))
  falling <- any(vapply(layouts, function(l) any(l$falling), logical(1)))
  plot_key(type, dims, colours, infinite, if (length(bands)) bands[[1L]],
           falling = falling)
}

# Rows and columns for k panels, about as many columns per row as the
# device is wide for its height.
panel_grid <- function(k) {
  size <- grDevices::dev.size()
  aspect <- if (all(size > 0)) size[1L] / size[2L] else 1
  columns <- max(1L, min(k, round(sqrt(k * aspect))))
  rows <- ceiling(k / columns)
  while (columns > 1L && rows * (columns - 1L) >= k) columns <- columns - 1L
  c(rows, columns)
}

# Colour-blind safe (Okabe-Ito) colours, indexed by dimension 0, 1, 2, ...
dimension_colours <- function(dimension) {
  palette <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
               "#56B4E9", "#000000", "#F0E442")
  palette[as.integer(dimension) %% length(palette) + 1L]
}

# What both kinds of plot need: the intervals to draw, sorted by dimension,
# birth and death; their colours; where the axes start and where to draw
# infinite deaths; the band and the bars within it.
plot_layout <- function(x, dimensions, col, band = NULL, marked = NULL) {
  if (!inherits(x, "kvel_barcode") && !is_barcode_frame(x)) {
    argument_error("`x` must be a `kvel_barcode`.")
  }
  band <- check_band(band)
  if (!is.null(marked)) {
    if (!is.numeric(marked) || anyNA(marked) || any(marked != trunc(marked)) ||
        any(marked < 1 | marked > nrow(x))) {
      argument_error(sprintf("`which` must hold rows of the barcode, between 1 and %d.", nrow(x)))
    }
  }
  bars <- data.frame(dimension = as.integer(x$dimension), birth = x$birth,
                     death = x$death, row = seq_len(nrow(x)))
  if (!is.null(dimensions)) {
    if (!is.numeric(dimensions) || anyNA(dimensions)) {
      argument_error("`dimensions` must be a numeric vector of dimensions.")
    }
    bars <- bars[bars$dimension %in% dimensions, , drop = FALSE]
  }
  # Superlevel barcodes run downward: births above deaths, and the classes
  # that never die die at -Inf, drawn at the bottom (left) edge. Their bars
  # are sorted by falling birth, the order of the filtration.
  superlevel <- is_superlevel(x) ||
    any(bars$death < bars$birth, na.rm = TRUE)
  bars <- if (superlevel) {
    bars[order(bars$dimension, -bars$birth, -bars$death), , drop = FALSE]
  } else {
    bars[order(bars$dimension, bars$birth, bars$death), , drop = FALSE]
  }
  dims <- sort(unique(bars$dimension))
  colours <- if (is.null(col)) {
    dimension_colours(dims)
  } else {
    if (length(col) < length(dims)) col <- rep_len(col, length(dims))
    col[seq_along(dims)]
  }
  threshold <- barcode_threshold(x)
  infinite <- is.infinite(bars$death)
  falling <- infinite & bars$death < 0
  finite_values <- c(bars$birth, bars$death[!infinite])
  finite_values <- finite_values[is.finite(finite_values)]
  span <- value_span(finite_values)
  low <- span[1L]
  high <- span[2L]
  # The line of the classes that never die lies a tenth beyond the reach of
  # the values from 0 (from the start of the axis when that is above 0).
  base <- max(low, 0)
  if (!(high > base)) base <- low
  beyond <- if (high > base) base + 1.1 * (high - base) else high + 1
  if (superlevel) {
    # The cut-off, when there is one, is the lowest value of the filtration.
    bottom <- if (is.finite(threshold) && threshold <= low) {
      threshold
    } else if (high > low) {
      low - 0.1 * (high - low)
    } else {
      low - 1
    }
    top <- if (any(infinite & !falling)) beyond else high
    if (any(falling) || (is.finite(threshold) && threshold <= low)) low <- bottom
    if (!(top > low)) top <- low + 1
  } else {
    # Infinite deaths sit at the cut-off when there is one, else a little
    # beyond the largest finite value.
    top <- if (is.finite(threshold) && threshold > 0 && threshold >= high) {
      threshold
    } else {
      beyond
    }
    if (any(falling)) low <- low - (beyond - high)
  }
  in_band <- if (is.null(band) || !band_applies(band, bars$dimension)) {
    logical(nrow(bars))
  } else {
    !infinite & abs(bars$death - bars$birth) <= 2 * band$width &
      (is.null(band$dimension) | bars$dimension %in% band$dimension)
  }
  if (!is.null(band) && !band_applies(band, dims)) band <- NULL
  list(bars = bars, infinite = infinite, falling = falling, dims = dims,
       colours = colours, bar_colours = colours[match(bars$dimension, dims)],
       top = top, low = low, threshold = threshold, superlevel = superlevel,
       band = band, in_band = in_band, marked = bars$row %in% marked)
}

# Where the axes of the values run: from the smallest to the largest, but
# from 0 when the values start at 0 or closer to it than a quarter of their
# spread (and up to 0 when they end so close below it). No values: 0 to 1.
value_span <- function(values) {
  values <- values[is.finite(values)]
  if (!length(values)) return(c(0, 0))
  low <- min(values)
  high <- max(values)
  near <- (high - low) / 4
  if (low > 0 && low <= near) low <- 0
  if (high < 0 && -high <= near) high <- 0
  if (low == high) {
    # One value: the axis from it to 0.
    low <- min(low, 0)
    high <- max(high, 0)
  }
  c(low, high)
}

# Where the deaths that never happen are drawn: Inf at the top, -Inf (the
# classes of a superlevel filtration) at the bottom.
death_ends <- function(layout) {
  ifelse(layout$infinite, ifelse(layout$falling, layout$low, layout$top),
         layout$bars$death)
}

# A band of one dimension applies to that dimension only.
band_applies <- function(band, dims) {
  is.null(band$dimension) || any(dims %in% band$dimension)
}

# A band made by kvel_band() or confidence_band(): its half-width c and its
# level.
check_band <- function(band) {
  if (is.null(band)) return(NULL)
  if (!is_valid_band(band)) {
    argument_error(paste0(
      "`band` must be a `kvel_band`: a list with one non-negative finite ",
      "`width` and one `level` in (0, 1], as made by kvel_band() or confidence_band()."
    ))
  }
  band
}

band_label <- function(band) {
  sprintf("%s%% confidence band", format(100 * band$level, digits = 6))
}

band_fill <- function() grDevices::adjustcolor("grey55", alpha.f = 0.3)

# Colours of the bars within the band.
faded <- function(colours) {
  if (length(colours) == 0L) return(character(0))
  grDevices::adjustcolor(colours, alpha.f = 0.3)
}

# The vertices of the band on a diagram with both axes from `low` to `top`:
# the strip between the diagonal and death = birth + 2c, below the line of
# infinite deaths.
band_polygon <- function(band, low, top, below = FALSE) {
  rise <- 2 * band$width
  strip <- list(x = c(low, top, max(low, top - rise), low),
                y = c(low, top, top, min(low + rise, top)))
  # A superlevel diagram has its points below the diagonal, and the strip
  # there: the same strip mirrored in the diagonal.
  if (below) strip <- list(x = strip$y, y = strip$x)
  strip
}

# The label of a band: its level, and its dimension when it is of one.
band_key_label <- function(band) {
  label <- band_label(band)
  if (is.null(band$dimension)) label else sprintf("%s (H%s)", label,
                                                  paste(band$dimension, collapse = ", "))
}

# The dashed line of the cut-off of the filtration, if any: at the top of
# a sublevel barcode, at the bottom of a superlevel one.
cut_off_line <- function(layout) {
  threshold <- layout$threshold
  if (!is.finite(threshold)) return(NULL)
  if (layout$superlevel) {
    if (threshold <= layout$low) threshold
  } else if (threshold > 0) {
    threshold
  }
}

legend_labels <- function(layout) {
  paste0("H", layout$dims)
}

draw_empty <- function(main, xlab, ylab, text = "no intervals") {
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1))
  graphics::box()
  graphics::text(0.5, 0.5, text)
  graphics::title(main = main, xlab = xlab, ylab = ylab)
}

draw_barcode <- function(layout, legend, main, xlab, ylab, key = legend,
                         ...) {
  bars <- layout$bars
  if (is.null(main)) main <- "Barcode"
  if (is.null(xlab)) xlab <- "filtration value"
  if (is.null(ylab)) ylab <- ""
  if (nrow(bars) == 0L) return(draw_empty(main, xlab, ylab))
  # Dimension 0 on top, one empty row between dimensions.
  group <- match(bars$dimension, layout$dims)
  y <- bar_positions(group)
  ylim <- c(min(y) - 0.5, -0.5)
  xlim <- c(layout$low, layout$top)
  end <- death_ends(layout)
  colours <- layout$bar_colours
  colours[layout$in_band] <- faded(colours[layout$in_band])
  graphics::plot.new()
  # Bars about half as thick as their rows (a line width is 1/96 inch), and
  # never thinner than a pixel of the device, which antialiasing would
  # draw faded.
  pixel <- 96 / device_resolution()
  lwd <- min(4, max(pixel, 0.5 * 96 * graphics::par("pin")[2L] / diff(ylim)))
  if (key) {
    entries <- layout_key(layout, "barcode", lwd = 2.5)
    ylim <- key_room(xlim, ylim, y, pmax(bars$birth, end), entries, ...)
  }
  graphics::plot.window(xlim = xlim, ylim = ylim, ...)
  # Rows thinner than two pixels: each bar goes to the centre of a row of
  # pixels, so that none is split over two rows at half strength and the
  # long ones, drawn over their neighbours' ends, keep their full colour.
  if (lwd < 2 * pixel) y <- pixel_centres(y)
  graphics::axis(1, at = ticks_between(graphics::axTicks(1), xlim[1L],
                                       xlim[2L]))
  centres <- vapply(seq_along(layout$dims),
                    function(g) mean(y[group == g]), double(1))
  labels <- legend_labels(layout)
  for (g in seq_along(labels)) {
    graphics::axis(2, at = centres[g], labels = labels[g], las = 1,
                   tick = FALSE, font = 2,
                   col.axis = if (legend) layout$colours[g] else "black")
  }
  graphics::box()
  cut_off <- cut_off_line(layout)
  if (!is.null(cut_off)) graphics::abline(v = cut_off, lty = 2, col = "grey50")
  inf <- layout$infinite
  graphics::segments(bars$birth[!inf], y[!inf], end[!inf], y[!inf],
                     col = colours[!inf], lwd = lwd, lend = 1)
  if (any(inf)) {
    graphics::arrows(bars$birth[inf], y[inf], end[inf], y[inf],
                     col = colours[inf], lwd = lwd, lend = 1,
                     length = 0.08, angle = 25)
  }
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  if (key) draw_key(entries, "topright", inset = 0.02)
}

# Pixels per inch of the current device (72 for PDF and the screen's
# points, the resolution of a PNG file).
device_resolution <- function() {
  resolution <- graphics::par("cra")[2L] / graphics::par("cin")[2L]
  if (is.finite(resolution) && resolution > 0) resolution else 72
}

# Vertical user coordinates moved to the centres of the device's pixel rows.
pixel_centres <- function(y) {
  device <- graphics::grconvertY(y, "user", "device")
  graphics::grconvertY(floor(device) + 0.5, "device", "user")
}

# Vertical positions of the bars, top down, one empty row between groups.
bar_positions <- function(group) {
  -(seq_along(group) + group - 1)
}

# The ticks of an axis that fall between `low` and `high`.
ticks_between <- function(ticks, low, high) {
  slack <- 1e-9 * (high - low)
  ticks[ticks >= low - slack & ticks <= high + slack]
}

# The entries of a legend: one per dimension, then the classes that never
# die and the band when there are any. A barcode shows lines (an arrow for
# the classes that never die, a faded line for the bars within the band), a
# diagram the symbols of its points and the shade of the band.
plot_key <- function(type, dims, colours, infinite, band, lwd = 3,
                     falling = FALSE) {
  n <- length(dims)
  key <- list(type = type, labels = paste0("H", dims), col = colours,
              lty = rep(1, n), lwd = rep(lwd, n), pch = rep(16, n),
              size = rep(1, n), arrow = 0L, leftward = falling)
  add <- function(key, label, col, lty, pch, size = 1) {
    key$labels <- c(key$labels, label)
    key$col <- c(key$col, col)
    key$lty <- c(key$lty, lty)
    key$lwd <- c(key$lwd, lwd)
    key$pch <- c(key$pch, pch)
    key$size <- c(key$size, size)
    key
  }
  if (infinite) {
    # In a barcode the line of this entry is an arrow, drawn by draw_key().
    key <- add(key, "never dies", "grey30", lty = 0,
               pch = if (falling) 25 else 17)
    if (type == "barcode") key$arrow <- length(key$labels)
  }
  if (!is.null(band)) {
    key <- if (type == "barcode") {
      add(key, paste("within the", band_key_label(band)), faded("grey30"),
          lty = 1, pch = NA)
    } else {
      add(key, band_key_label(band), band_fill(), lty = 0, pch = 15, size = 2)
    }
  }
  key
}

layout_key <- function(layout, type, lwd = 3) {
  plot_key(type, layout$dims, layout$colours, any(layout$infinite),
           layout$band, lwd = lwd, falling = any(layout$falling))
}

# Draws (or, with plot = FALSE, measures) a legend made by plot_key().
draw_key <- function(key, position, plot = TRUE, cex = 1, ...) {
  drawn <- if (key$type == "barcode") {
    graphics::legend(position, legend = key$labels, col = key$col,
                     lty = key$lty, lwd = key$lwd, seg.len = 2, bg = "white",
                     cex = cex, plot = plot, ...)
  } else {
    graphics::legend(position, legend = key$labels, col = key$col,
                     pch = key$pch, pt.cex = key$size, pt.bg = key$col, bg = "white",
                     cex = cex, plot = plot, ...)
  }
  if (plot && key$arrow > 0L) {
    # legend() draws the line of an entry over seg.len = 2 character widths,
    # ending x.intersp = 1 character width before its text.
    k <- key$arrow
    char <- cex * graphics::par("cex") * graphics::xinch(graphics::par("cin")[1L])
    end <- drawn$text$x[k] - char
    from <- c(end - 2 * char, end)
    if (isTRUE(key$leftward)) from <- rev(from)
    graphics::arrows(from[1L], drawn$text$y[k], from[2L], drawn$text$y[k],
                     col = key$col[k], lwd = key$lwd[k], lend = 1,
                     length = 0.08, angle = 25)
  }
  invisible(drawn)
}

# The vertical range that keeps the legend at the top right clear of the
# bars: room is added above the bars, just enough that no bar reaching
# under the legend meets it. The legend keeps its size in inches, so its
# share of the plot is measured once. A legend taller than about half the
# plot goes over the bars.
key_room <- function(xlim, ylim, y, end, key, ...) {
  graphics::plot.window(xlim = xlim, ylim = ylim, ...)
  usr <- graphics::par("usr")
  size <- draw_key(key, "topright", plot = FALSE, inset = 0.02)$rect
  left <- size$left - 0.02 * diff(usr[1:2])
  under <- end >= left
  if (!any(under)) return(ylim)
  reach <- max(y[under]) + 0.5
  range <- diff(ylim)
  pad <- (diff(usr[3:4]) / range - 1) / 2
  # The legend's bottom, with room r added: ylim[2] + r - share * (range + r).
  share <- (size$h / diff(usr[3:4]) + 0.02) * (1 + 2 * pad) - pad
  if (share >= 0.5) return(ylim)
  room <- max(0, (reach - ylim[2L] + share * range) / (1 - share))
  c(ylim[1L], ylim[2L] + room)
}

draw_diagram <- function(layout, legend, main, xlab, ylab, key = legend,
                         ...) {
  bars <- layout$bars
  if (is.null(main)) main <- "Persistence diagram"
  if (is.null(xlab)) xlab <- "birth"
  if (is.null(ylab)) ylab <- "death"
  if (nrow(bars) == 0L) return(draw_empty(main, xlab, ylab))
  low <- layout$low
  top <- layout$top
  death <- death_ends(layout)
  # A square plot region: one scale on both axes, which both run from low
  # to top whatever the shape of the device.
  saved <- graphics::par(pty = "s")
  on.exit(graphics::par(saved), add = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = c(low, top), ylim = c(low, top), ...)
  if (!is.null(layout$band)) {
    strip <- band_polygon(layout$band, low, top, below = layout$superlevel)
    graphics::polygon(strip$x, strip$y, col = band_fill(), border = NA)
  }
  inf <- layout$infinite
  rising <- inf & !layout$falling
  falling <- layout$falling
  graphics::axis(1, at = ticks_between(graphics::axTicks(1), low, top))
  ticks <- ticks_between(graphics::axTicks(2), low, top)
  if (any(inf)) {
    # No tick label so close to the Inf (-Inf) label that the two overlap.
    line <- graphics::yinch(graphics::par("cin")[2L] * graphics::par("cex") *
                              graphics::par("cex.axis"))
    gap <- max(0.07 * (top - low), 1.1 * line)
    if (any(rising)) ticks <- ticks[ticks < top - gap]
    if (any(falling)) ticks <- ticks[ticks > low + gap]
  }
  graphics::axis(2, at = ticks, las = 1)
  graphics::box()
  # The diagonal ends on the line of the classes that never die.
  graphics::segments(low, low, top, top, col = "grey50")
  if (any(rising)) {
    graphics::abline(h = top, lty = 2, col = "grey50")
    graphics::axis(2, at = top, labels = "Inf", las = 1)
  }
  if (any(falling)) {
    graphics::abline(h = low, lty = 2, col = "grey50")
    graphics::axis(2, at = low, labels = "-Inf", las = 1)
  }
  colours <- grDevices::adjustcolor(layout$bar_colours, alpha.f = 0.8)
  graphics::points(bars$birth[!inf], death[!inf], col = colours[!inf],
                   pch = 16)
  graphics::points(bars$birth[rising], death[rising], col = colours[rising],
                   pch = 17, cex = 1.3)
  if (any(falling)) {
    graphics::points(bars$birth[falling], death[falling], col = colours[falling],
                     bg = colours[falling], pch = 25, cex = 1.1)
  }
  # Rings around the intervals whose cycles are drawn.
  marked <- layout$marked
  if (any(marked)) {
    graphics::points(bars$birth[marked], death[marked], pch = 1, cex = 2.2,
                     lwd = 1.5, col = "black")
  }
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  # The legend in the corner away from the points: they lie above the
  # diagonal, or below it in a superlevel diagram.
  if (key) {
    draw_key(layout_key(layout, "diagram"),
             if (layout$superlevel) "topleft" else "bottomright", inset = 0.02)
  }
}
