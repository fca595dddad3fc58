#' ggplot2 pictures of a barcode
#'
#' `autoplot()` methods for [ggplot2::autoplot()], available when the
#' ggplot2 package is installed (kvel does not depend on it): a barcode (one
#' bar per interval, sorted by dimension and birth) or a persistence diagram
#' (birth against death, with the diagonal). Classes that never die end in an
#' arrow at the right edge of the barcode, or are drawn as triangles on the
#' dashed line at the top of the diagram; the legend says so. The result is
#' an ordinary ggplot object, to be extended with further layers, scales or
#' themes.
#'
#' With `band`, a `kvel_band` (see [plot.kvel_barcode()]), the diagram shades
#' the strip between the diagonal and death - birth = 2c, and the barcode
#' fades the bars of length at most 2c; the legend names the band by its
#' level.
#'
#' @param object A `kvel_barcode`, as returned by [persistent_homology()].
#' @param type `"barcode"`, `"diagram"` or `"cycle"`: the data with a
#'   representative cycle drawn, as in [plot.kvel_barcode()].
#' @param dimensions The homology dimensions to draw (all by default).
#' @param band `NULL`, or a `kvel_band` to draw.
#' @param data,which As in [plot.kvel_barcode()]: for `type = "cycle"`, the
#'   data and the row whose cycle is drawn; for `type = "diagram"`, `which`
#'   rings points.
#' @param ... Not used.
#' @return A ggplot object.
#' @seealso [plot.kvel_barcode()] for base graphics.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   library(ggplot2)
#'   angle <- seq(0, 2 * pi, length.out = 25)[-1]
#'   bars <- persistent_homology(cbind(cos(angle), 2 * sin(angle)))
#'   autoplot(bars)
#'   autoplot(bars, type = "diagram") + theme_minimal()
#'   band <- kvel_band(0.2, level = 0.9)
#'   autoplot(bars, type = "diagram", band = band)
#' }
#' @method autoplot kvel_barcode
#' @exportS3Method ggplot2::autoplot kvel_barcode
autoplot.kvel_barcode <- function(object, type = c("barcode", "diagram", "cycle"),
                                  dimensions = NULL, band = NULL, data = NULL,
                                  which = NULL, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    kvel_abort("autoplot() needs the ggplot2 package.")
  }
  type <- match_choice(type, c("barcode", "diagram", "cycle"), "type")
  if (type == "cycle") {
    layout <- cycle_layout(object, data, which)
    return(gg_cycle(layout, dimension_colours(layout$dimension)))
  }
  layout <- plot_layout(object, dimensions, col = NULL, band = band,
                        marked = which)
  if (type == "barcode") gg_barcode(layout) else gg_diagram(layout)
}

gg_colour_scale <- function(layout) {
  ggplot2::scale_colour_manual(values = stats::setNames(layout$colours,
                                                        legend_labels(layout)),
                               name = "dimension", drop = FALSE,
                               guide = ggplot2::guide_legend(order = 1))
}

gg_empty <- function(title, xlab, ylab) {
  ggplot2::ggplot() +
    ggplot2::annotate("text", x = 0.5, y = 0.5, label = "no intervals") +
    ggplot2::scale_x_continuous(limits = c(0, 1)) +
    ggplot2::scale_y_continuous(limits = c(0, 1)) +
    ggplot2::labs(title = title, x = xlab, y = ylab)
}

gg_barcode <- function(layout) {
  start <- end <- bar <- dimension <- within <- never_dies <- NULL # columns, for R CMD check
  bars <- layout$bars
  if (nrow(bars) == 0L) return(gg_empty("Barcode", "filtration value", NULL))
  n <- nrow(bars)
  group <- match(bars$dimension, layout$dims)
  band <- layout$band
  band_key <- if (!is.null(band)) paste("within the", band_label(band))
  frame <- data.frame(
    start = bars$birth,
    end = ifelse(layout$infinite, layout$top, bars$death),
    bar = bar_positions(group),
    dimension = factor(paste0("H", bars$dimension),
                       levels = legend_labels(layout)),
    infinite = layout$infinite,
    never_dies = "never dies",
    within = factor(if (is.null(band)) rep("outside", n) else
                      ifelse(layout$in_band, band_key, "outside"),
                    levels = c("outside", band_key))
  )
  centres <- vapply(seq_along(layout$dims),
                    function(g) mean(frame$bar[group == g]), double(1))
  # Thinner bars when there are many, but never below a pixel at 72 dpi (a
  # linewidth of 1 is about 2.8 lines of 1/96 inch); the finite bars are
  # drawn shortest first, so that the long ones lie over their neighbours.
  size <- if (n <= 40) 1.6 else if (n <= 150) 0.8 else 0.5
  finite_bars <- frame[!frame$infinite, , drop = FALSE]
  finite_bars <- finite_bars[order(finite_bars$end - finite_bars$start), , drop = FALSE]
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = start, xend = end, y = bar,
                                              yend = bar, colour = dimension))
  if (is.finite(layout$threshold) && layout$threshold > 0) {
    plot <- plot + ggplot2::geom_vline(xintercept = layout$threshold,
                                       linetype = "dashed", colour = "grey50")
  }
  finite <- if (is.null(band)) {
    ggplot2::geom_segment(data = finite_bars, linewidth = size)
  } else {
    ggplot2::geom_segment(ggplot2::aes(alpha = within), data = finite_bars,
                          linewidth = size)
  }
  plot <- plot + finite +
    gg_colour_scale(layout) +
    ggplot2::scale_y_continuous(breaks = centres,
                                labels = legend_labels(layout),
                                minor_breaks = NULL) +
    ggplot2::labs(title = "Barcode", x = "filtration value", y = NULL) +
    ggplot2::theme(panel.grid.major.y = ggplot2::element_blank())
  if (any(frame$infinite)) {
    # The arrows' layer gives the legend its "never dies" key, an arrow
    # drawn in grey.
    plot <- plot +
      ggplot2::geom_segment(ggplot2::aes(linetype = never_dies),
                            data = frame[frame$infinite, , drop = FALSE],
                            linewidth = size,
                            show.legend = c(colour = FALSE, linetype = TRUE),
                            key_glyph = "path",
                            arrow = ggplot2::arrow(length = ggplot2::unit(0.15,
                                                                          "cm"),
                                                   type = "closed")) +
      ggplot2::scale_linetype_manual(values = c(`never dies` = "solid"),
                                     name = NULL,
                                     guide = ggplot2::guide_legend(
                                       override.aes = list(colour = "grey30"),
                                       order = 2
                                     ))
  }
  if (!is.null(band)) {
    plot <- plot +
      ggplot2::scale_alpha_manual(values = stats::setNames(c(1, 0.3),
                                                           c("outside", band_key)),
                                  breaks = band_key, name = NULL,
                                  guide = ggplot2::guide_legend(order = 3))
  }
  plot
}

gg_diagram <- function(layout) {
  birth <- death <- dimension <- never_dies <- x <- y <- fill <- NULL # columns, for R CMD check
  bars <- layout$bars
  if (nrow(bars) == 0L) return(gg_empty("Persistence diagram", "birth",
                                        "death"))
  low <- layout$low
  top <- layout$top
  frame <- data.frame(
    birth = bars$birth,
    death = ifelse(layout$infinite, top, bars$death),
    dimension = factor(paste0("H", bars$dimension),
                       levels = legend_labels(layout)),
    never_dies = factor(ifelse(layout$infinite, "never dies", "dies"),
                        levels = c("dies", "never dies"))
  )
  breaks <- pretty(c(low, top))
  breaks <- breaks[breaks >= low & breaks <= top]
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = birth, y = death,
                                              colour = dimension,
                                              shape = never_dies))
  if (!is.null(layout$band)) {
    label <- band_label(layout$band)
    strip <- band_polygon(layout$band, low, top)
    strip <- data.frame(x = strip$x, y = strip$y, fill = label)
    plot <- plot +
      ggplot2::geom_polygon(ggplot2::aes(x = x, y = y, fill = fill),
                            data = strip, inherit.aes = FALSE) +
      ggplot2::scale_fill_manual(values = stats::setNames(band_fill(), label),
                                 name = NULL)
  }
  # The diagonal ends on the line of the classes that never die.
  plot <- plot + ggplot2::annotate("segment", x = low, y = low, xend = top,
                                   yend = top, colour = "grey50")
  y_breaks <- breaks
  if (any(layout$infinite)) {
    plot <- plot + ggplot2::geom_hline(yintercept = top, linetype = "dashed",
                                       colour = "grey50")
    y_breaks <- c(breaks[breaks < top - 0.07 * (top - low)], top)
  }
  labels <- as.character(y_breaks)
  if (any(layout$infinite)) labels[length(labels)] <- "Inf"
  if (any(layout$marked)) {
    # Rings around the intervals whose cycles are drawn.
    plot <- plot + ggplot2::geom_point(data = frame[layout$marked, , drop = FALSE],
                                       shape = 1, size = 4.5, colour = "black",
                                       show.legend = FALSE)
  }
  plot +
    ggplot2::geom_point(size = 2, alpha = 0.8) +
    gg_colour_scale(layout) +
    ggplot2::scale_shape_manual(values = c(dies = 16, `never dies` = 17),
                                name = NULL, drop = TRUE) +
    ggplot2::scale_x_continuous(limits = c(low, top), breaks = breaks) +
    ggplot2::scale_y_continuous(limits = c(low, top), breaks = y_breaks,
                                labels = labels) +
    ggplot2::coord_equal() +
    ggplot2::labs(title = "Persistence diagram", x = "birth", y = "death")
}
