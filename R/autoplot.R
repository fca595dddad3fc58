#' ggplot2 pictures of a barcode
#'
#' `autoplot()` methods for [ggplot2::autoplot()], available when the
#' ggplot2 package is installed (kvel does not depend on it): a barcode (one
#' bar per interval, sorted by dimension and birth) or a persistence diagram
#' (birth against death, with the diagonal). Classes that never die end in an
#' arrow at the right edge of the barcode, or are drawn as triangles on the
#' dashed line at the top of the diagram. The result is an ordinary ggplot
#' object, to be extended with further layers, scales or themes.
#'
#' @param object A `kvel_barcode`, as returned by [persistent_homology()].
#' @param type `"barcode"` or `"diagram"`.
#' @param dimensions The homology dimensions to draw (all by default).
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
#' }
#' @exportS3Method ggplot2::autoplot
autoplot.kvel_barcode <- function(object, type = c("barcode", "diagram"),
                                  dimensions = NULL, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    kvel_abort("autoplot() needs the ggplot2 package.")
  }
  type <- match_choice(type, c("barcode", "diagram"), "type")
  layout <- plot_layout(object, dimensions, col = NULL)
  if (type == "barcode") gg_barcode(layout) else gg_diagram(layout)
}

gg_colour_scale <- function(layout) {
  ggplot2::scale_colour_manual(values = stats::setNames(layout$colours,
                                                        legend_labels(layout)),
                               name = "dimension", drop = FALSE)
}

gg_empty <- function(title, xlab, ylab) {
  ggplot2::ggplot() +
    ggplot2::annotate("text", x = 0.5, y = 0.5, label = "no intervals") +
    ggplot2::scale_x_continuous(limits = c(0, 1)) +
    ggplot2::scale_y_continuous(limits = c(0, 1)) +
    ggplot2::labs(title = title, x = xlab, y = ylab)
}

gg_barcode <- function(layout) {
  start <- end <- bar <- dimension <- NULL # columns, for R CMD check
  bars <- layout$bars
  if (nrow(bars) == 0L) return(gg_empty("Barcode", "filtration value", NULL))
  n <- nrow(bars)
  group <- match(bars$dimension, layout$dims)
  frame <- data.frame(
    start = bars$birth,
    end = ifelse(layout$infinite, layout$top, bars$death),
    bar = bar_positions(group),
    dimension = factor(paste0("H", bars$dimension),
                       levels = legend_labels(layout)),
    infinite = layout$infinite
  )
  centres <- vapply(seq_along(layout$dims),
                    function(g) mean(frame$bar[group == g]), double(1))
  size <- if (n <= 40) 1.6 else if (n <= 150) 0.8 else 0.4
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = start, xend = end, y = bar,
                                              yend = bar, colour = dimension))
  if (is.finite(layout$threshold) && layout$threshold > 0) {
    plot <- plot + ggplot2::geom_vline(xintercept = layout$threshold,
                                       linetype = "dashed", colour = "grey50")
  }
  plot <- plot +
    ggplot2::geom_segment(data = frame[!frame$infinite, , drop = FALSE],
                          linewidth = size) +
    ggplot2::geom_segment(data = frame[frame$infinite, , drop = FALSE],
                          linewidth = size, show.legend = FALSE,
                          arrow = ggplot2::arrow(length = ggplot2::unit(0.15,
                                                                        "cm"),
                                                 type = "closed")) +
    gg_colour_scale(layout) +
    ggplot2::scale_y_continuous(breaks = centres,
                                labels = legend_labels(layout),
                                minor_breaks = NULL) +
    ggplot2::labs(title = "Barcode", x = "filtration value", y = NULL,
                  caption = if (any(frame$infinite)) "arrow: never dies") +
    ggplot2::theme(panel.grid.major.y = ggplot2::element_blank())
  plot
}

gg_diagram <- function(layout) {
  birth <- death <- dimension <- never_dies <- NULL # columns, for R CMD check
  bars <- layout$bars
  if (nrow(bars) == 0L) return(gg_empty("Persistence diagram", "birth",
                                        "death"))
  top <- layout$top
  frame <- data.frame(
    birth = bars$birth,
    death = ifelse(layout$infinite, top, bars$death),
    dimension = factor(paste0("H", bars$dimension),
                       levels = legend_labels(layout)),
    never_dies = factor(ifelse(layout$infinite, "never dies", "dies"),
                        levels = c("dies", "never dies"))
  )
  breaks <- pretty(c(0, top))
  breaks <- breaks[breaks < top * 0.93]
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = birth, y = death,
                                              colour = dimension,
                                              shape = never_dies)) +
    ggplot2::geom_abline(intercept = 0, slope = 1, colour = "grey50")
  if (any(layout$infinite)) {
    plot <- plot + ggplot2::geom_hline(yintercept = top, linetype = "dashed",
                                       colour = "grey50")
    breaks <- c(breaks, top)
  }
  labels <- as.character(breaks)
  if (any(layout$infinite)) labels[length(labels)] <- "Inf"
  plot +
    ggplot2::geom_point(size = 2, alpha = 0.8) +
    gg_colour_scale(layout) +
    ggplot2::scale_shape_manual(values = c(dies = 16, `never dies` = 17),
                                name = NULL, drop = TRUE) +
    ggplot2::scale_x_continuous(limits = c(0, top)) +
    ggplot2::scale_y_continuous(limits = c(0, top), breaks = breaks,
                                labels = labels) +
    ggplot2::coord_equal() +
    ggplot2::labs(title = "Persistence diagram", x = "birth", y = "death")
}
