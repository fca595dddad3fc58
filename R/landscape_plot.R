#' Draw a persistence landscape
#'
#' `plot()` draws the levels of a `kvel_landscape` (see
#' [persistence_landscape()]) with base graphics, one curve per level,
#' `autoplot()` makes the same picture as a ggplot object (when the ggplot2
#' package is installed). Levels that are zero functions are drawn along the
#' axis. Each level has its own line type too, the first solid and the
#' others dashed or dotted, drawn over it, so that where levels coincide
#' (two equal intervals, say) all of them stay visible.
#'
#' @param x,object A `kvel_landscape`.
#' @param col Colours, one per level; by default a colour-blind safe palette.
#' @param lty Line types, one per level; by default solid, then dashes and
#'   dots.
#' @param legend Whether to draw a legend of the levels.
#' @param main,xlab,ylab Title and axis labels.
#' @param xlim,ylim The ranges drawn; by default the support of the levels and
#'   0 to their maximum.
#' @param ... Further graphical parameters for [graphics::plot.window()]
#'   (`plot()`), or unused (`autoplot()`).
#' @return `plot()`: `x`, invisibly. `autoplot()`: a ggplot object.
#' @examples
#' bars <- cbind(birth = c(0, 1, 1.5, 4), death = c(3, 4, 2.5, 6))
#' landscape <- persistence_landscape(bars, k = 1:3)
#' plot(landscape)
#' plot(landscape, col = c("black", "grey40", "grey70"), legend = FALSE)
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(landscape)
#' }
#' @importFrom graphics plot
#' @export
plot.kvel_landscape <- function(x, col = NULL, legend = TRUE, main = NULL,
                                xlab = NULL, ylab = NULL, xlim = NULL,
                                ylim = NULL, lty = NULL, ...) {
  check_flag(legend, "legend")
  colours <- level_colours(length(x), col)
  types <- level_linetypes(length(x), lty)
  if (is.null(main)) main <- landscape_title(x)
  if (is.null(xlab)) xlab <- "filtration value"
  if (is.null(ylab)) ylab <- "landscape"
  frame <- as.data.frame(x)
  if (is.null(xlim)) xlim <- if (nrow(frame)) range(frame$x) else c(0, 1)
  top <- if (nrow(frame)) max(frame$y) else 0
  if (is.null(ylim)) ylim <- c(0, if (top > 0) top * 1.05 else 1)
  graphics::plot.new()
  graphics::plot.window(xlim = xlim, ylim = ylim, ...)
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::abline(h = 0, col = "grey70")
  for (i in seq_along(x)) {
    m <- x[[i]]
    if (nrow(m)) graphics::lines(m[, 1L], m[, 2L], col = colours[i], lty = types[i], lwd = 2)
  }
  if (!nrow(frame)) graphics::text(mean(xlim), mean(ylim), "zero landscape")
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  if (legend && length(x)) {
    graphics::legend("topright", legend = paste("k =", attr(x, "k")),
                     col = colours, lty = types, lwd = 2, seg.len = 3,
                     bg = "white", inset = 0.02)
  }
  invisible(x)
}

#' @rdname plot.kvel_landscape
#' @method autoplot kvel_landscape
#' @exportS3Method ggplot2::autoplot kvel_landscape
autoplot.kvel_landscape <- function(object, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    kvel_abort("autoplot() needs the ggplot2 package.")
  }
  x <- y <- level <- NULL # columns, for R CMD check
  k <- attr(object, "k")
  frame <- as.data.frame(object)
  labels <- paste("k =", k)
  frame$level <- factor(sprintf("k = %d", frame$k), levels = labels)
  colours <- stats::setNames(level_colours(length(k), NULL), labels)
  types <- stats::setNames(level_linetypes(length(k), NULL), labels)
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = x, y = y, colour = level,
                                              linetype = level, group = level)) +
    ggplot2::geom_hline(yintercept = 0, colour = "grey70") +
    ggplot2::geom_path(linewidth = 0.8) +
    ggplot2::scale_colour_manual(values = colours, name = NULL, drop = FALSE) +
    ggplot2::scale_linetype_manual(values = types, name = NULL, drop = FALSE) +
    ggplot2::labs(title = landscape_title(object), x = "filtration value",
                  y = "landscape")
  if (!nrow(frame)) {
    plot <- plot + ggplot2::annotate("text", x = 0.5, y = 0.5,
                                     label = "zero landscape")
  }
  plot
}

landscape_title <- function(x) {
  dimension <- attr(x, "dimension")
  if (is.na(dimension)) "Persistence landscape" else {
    sprintf("Persistence landscape, H%d", dimension)
  }
}

# Okabe-Ito colours, then R's own for more levels than they cover.
level_colours <- function(n, col) {
  if (!is.null(col)) return(rep_len(col, n))
  palette <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
               "#56B4E9", "#000000", "#F0E442")
  if (n <= length(palette)) palette[seq_len(n)] else grDevices::hcl.colors(n, "Dark 3")
}

# Solid for the first level, then dashes and dots of growing gaps, so that
# a level drawn over an equal one leaves it showing between its dashes.
level_linetypes <- function(n, lty) {
  if (!is.null(lty)) return(rep_len(lty, n))
  types <- c("solid", "42", "22", "13", "4212", "82", "2262", "11")
  rep_len(types, n)
}
