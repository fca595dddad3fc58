#' ggplot2 pictures of a barcode
#'
#' `autoplot()` methods for [ggplot2::autoplot()], available when the
#' ggplot2 package is installed (kvel does not depend on it), for every
#' picture [plot.kvel_barcode()] draws: a barcode (one bar per interval,
#' sorted by dimension and birth), a persistence diagram (birth against
#' death, with the diagonal), the representative cycles of a barcode on its
#' data (points, or the image of a cubical barcode), and the barcodes of a
#' `kvel_barcode_list` as panels, one per cloud, on shared axes. Classes
#' that never die end in an arrow at the right edge of the barcode, or are
#' drawn as triangles on the dashed line at the top of the diagram; the
#' legend says so. Those of a superlevel barcode (death `-Inf`) point to the
#' left edge, or lie on the dashed line at the bottom of the diagram,
#' labelled `-Inf`. The axes run over the values as in [plot.kvel_barcode()].
#' The result is an ordinary ggplot object, to be extended with further
#' layers, scales or themes.
#'
#' With `band`, a `kvel_band` (see [plot.kvel_barcode()]), the diagram shades
#' the strip between the diagonal and death - birth = 2c, and the barcode
#' fades the bars of length at most 2c; the legend names the band by its
#' level (and its dimension, for a band of one dimension, which fades the
#' bars of that dimension only). A `kvel_barcode_list` takes one band for
#' all clouds or a list of bands, one per cloud, each drawn in its panel.
#'
#' @param object A `kvel_barcode`, as returned by [persistent_homology()], or
#'   a `kvel_barcode_list`.
#' @param type `"barcode"`, `"diagram"` or `"cycle"`: the data with a
#'   representative cycle drawn, as in [plot.kvel_barcode()].
#' @param dimensions The homology dimensions to draw (all by default).
#' @param band `NULL`, or a `kvel_band` to draw.
#' @param data,which As in [plot.kvel_barcode()]: for `type = "cycle"`, the
#'   data and the row (or rows, drawn over each other in distinct colours)
#'   whose cycle is drawn; for `type = "diagram"`, `which` rings points.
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
#'
#'   # a cycle on the image it was found in
#'   heights <- persistent_homology(volcano, method = "cubical", representatives = TRUE)
#'   autoplot(heights, type = "cycle", data = volcano)
#'
#'   # the barcodes of two clouds, one panel each
#'   clouds <- list(thin = cbind(cos(angle), sin(angle)), wide = cbind(cos(angle), 2 * sin(angle)))
#'   autoplot(persistent_homology(clouds), type = "diagram")
#' }
#' @method autoplot kvel_barcode
#' @exportS3Method ggplot2::autoplot kvel_barcode
autoplot.kvel_barcode <- function(object, type = c("barcode", "diagram", "cycle"),
                                  dimensions = NULL, band = NULL, data = NULL,
                                  which = NULL, ...) {
  need_ggplot2()
  type <- match_choice(type, c("barcode", "diagram", "cycle"), "type")
  if (type == "cycle") {
    layouts <- cycle_layouts(object, data, which)
    if (identical(attr(object, "method"), "cubical")) {
      return(gg_cubical_cycle(layouts))
    }
    return(gg_cycle(layouts))
  }
  layout <- plot_layout(object, dimensions, col = NULL, band = band,
                        marked = which)
  if (type == "barcode") gg_barcode(list(layout)) else gg_diagram(list(layout))
}

#' @rdname autoplot.kvel_barcode
#' @param max_panels For a `kvel_barcode_list`: the largest number of
#'   panels drawn, as in [plot.kvel_barcode_list()].
#' @method autoplot kvel_barcode_list
#' @exportS3Method ggplot2::autoplot kvel_barcode_list
autoplot.kvel_barcode_list <- function(object, type = c("barcode", "diagram"),
                                       dimensions = NULL, band = NULL,
                                       max_panels = 12, ...) {
  need_ggplot2()
  type <- match_choice(type, c("barcode", "diagram"), "type")
  max_panels <- check_count(max_panels, "max_panels", minimum = 1)
  n <- length(object)
  bands <- cloud_bands(band, n)
  if (n == 0L) return(gg_empty(NULL, NULL, NULL, "no barcodes"))
  shown <- min(n, max_panels)
  names <- cloud_names(object)
  titles <- ifelse(nzchar(names), names, sprintf("cloud %d", seq_len(n)))
  layouts <- shared_axes(lapply(seq_len(shown), function(i) {
    plot_layout(object[[i]], dimensions, NULL, bands[[i]])
  }))
  titles <- make.unique(titles[seq_len(shown)], sep = " ")
  plot <- if (type == "barcode") gg_barcode(layouts, titles) else gg_diagram(layouts, titles)
  if (n > shown) {
    plot <- plot + ggplot2::labs(caption = sprintf("the first %d of %d barcodes", shown, n))
  }
  plot
}

need_ggplot2 <- function() {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    kvel_abort("autoplot() needs the ggplot2 package.")
  }
}

# The dimensions of all the layouts, their colours and labels.
gg_colour_scale <- function(layouts) {
  dims <- sort(unique(unlist(lapply(layouts, `[[`, "dims"))))
  colours <- unlist(lapply(layouts, `[[`, "colours"))
  colours <- colours[match(dims, unlist(lapply(layouts, `[[`, "dims")))]
  ggplot2::scale_colour_manual(values = stats::setNames(colours, paste0("H", dims)),
                               name = "dimension", drop = FALSE,
                               guide = ggplot2::guide_legend(order = 1))
}

gg_dimension_levels <- function(layouts) {
  paste0("H", sort(unique(unlist(lapply(layouts, `[[`, "dims")))))
}

gg_empty <- function(title, xlab, ylab, text = "no intervals") {
  ggplot2::ggplot() +
    ggplot2::annotate("text", x = 0.5, y = 0.5, label = text) +
    ggplot2::scale_x_continuous(limits = c(0, 1)) +
    ggplot2::scale_y_continuous(limits = c(0, 1)) +
    ggplot2::labs(title = title, x = xlab, y = ylab)
}

# One panel per layout, titled, when there are titles (a list of barcodes).
gg_panels <- function(plot, titles, scales = "fixed") {
  if (is.null(titles)) return(plot)
  plot + ggplot2::facet_wrap(~cloud, scales = scales)
}

# The bands of the layouts: label, and whether any is drawn.
gg_band_keys <- function(layouts) {
  bands <- lapply(layouts, `[[`, "band")
  labels <- vapply(bands, function(b) if (is.null(b)) NA_character_ else band_key_label(b), "")
  labels
}

gg_barcode <- function(layouts, titles = NULL) {
  start <- end <- bar <- dimension <- within <- never_dies <- NULL # columns, for R CMD check
  drawn <- Filter(function(l) nrow(l$bars) > 0L, layouts)
  if (!length(drawn)) return(gg_empty("Barcode", "filtration value", NULL))
  levels <- gg_dimension_levels(layouts)
  band_keys <- gg_band_keys(layouts)
  keys <- unique(stats::na.omit(band_keys))
  frames <- lapply(seq_along(layouts), function(i) {
    layout <- layouts[[i]]
    bars <- layout$bars
    n <- nrow(bars)
    if (!n) return(NULL)
    group <- match(bars$dimension, layout$dims)
    data.frame(
      start = bars$birth,
      end = death_ends(layout),
      bar = bar_positions(group),
      group = group,
      dimension = factor(paste0("H", bars$dimension), levels = levels),
      infinite = layout$infinite,
      never_dies = "never dies",
      within = factor(ifelse(layout$in_band, band_keys[i], "outside"),
                      levels = c("outside", keys)),
      cloud = if (is.null(titles)) "" else titles[i]
    )
  })
  frame <- do.call(rbind, frames)
  if (!is.null(titles)) frame$cloud <- factor(frame$cloud, levels = titles)
  # Thinner bars when there are many, but never below a pixel at 72 dpi (a
  # linewidth of 1 is about 2.8 lines of 1/96 inch); the finite bars are
  # drawn shortest first, so that the long ones lie over their neighbours.
  n <- max(vapply(layouts, function(l) nrow(l$bars), integer(1)))
  size <- if (n <= 40) 1.6 else if (n <= 150) 0.8 else 0.5
  finite_bars <- frame[!frame$infinite, , drop = FALSE]
  finite_bars <- finite_bars[order(abs(finite_bars$end - finite_bars$start)), , drop = FALSE]
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = start, xend = end, y = bar,
                                              yend = bar, colour = dimension))
  cut_offs <- unique(unlist(lapply(layouts, cut_off_line)))
  if (length(cut_offs)) {
    plot <- plot + ggplot2::geom_vline(xintercept = cut_offs,
                                       linetype = "dashed", colour = "grey50")
  }
  finite <- if (!length(keys)) {
    ggplot2::geom_segment(data = finite_bars, linewidth = size)
  } else {
    ggplot2::geom_segment(ggplot2::aes(alpha = within), data = finite_bars,
                          linewidth = size)
  }
  # The dimensions' labels on the vertical axis of one barcode; the panels
  # of several have their bars in rows of their own, told apart by colour.
  y_scale <- if (is.null(titles)) {
    layout <- layouts[[1L]]
    single <- frame
    centres <- vapply(seq_along(layout$dims),
                      function(g) mean(single$bar[single$group == g]), double(1))
    ggplot2::scale_y_continuous(breaks = centres, labels = legend_labels(layout),
                                minor_breaks = NULL)
  } else {
    ggplot2::scale_y_continuous(breaks = NULL)
  }
  low <- min(vapply(drawn, `[[`, double(1), "low"))
  top <- max(vapply(drawn, `[[`, double(1), "top"))
  plot <- plot + finite +
    gg_colour_scale(layouts) + y_scale +
    ggplot2::scale_x_continuous(limits = c(low, top)) +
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
  if (length(keys)) {
    plot <- plot +
      ggplot2::scale_alpha_manual(values = stats::setNames(c(1, rep(0.3, length(keys))),
                                                           c("outside", keys)),
                                  breaks = keys, name = NULL,
                                  labels = paste("within the", keys),
                                  guide = ggplot2::guide_legend(order = 3))
  }
  gg_panels(plot, titles, scales = "free_y")
}

gg_diagram <- function(layouts, titles = NULL) {
  birth <- death <- dimension <- never_dies <- x <- y <- fill <- NULL # columns, for R CMD check
  drawn <- Filter(function(l) nrow(l$bars) > 0L, layouts)
  if (!length(drawn)) return(gg_empty("Persistence diagram", "birth", "death"))
  levels <- gg_dimension_levels(layouts)
  low <- min(vapply(drawn, `[[`, double(1), "low"))
  top <- max(vapply(drawn, `[[`, double(1), "top"))
  cloud <- function(i) if (is.null(titles)) "" else titles[i]
  frame <- do.call(rbind, lapply(seq_along(layouts), function(i) {
    layout <- layouts[[i]]
    if (!nrow(layout$bars)) return(NULL)
    data.frame(
      birth = layout$bars$birth,
      death = death_ends(layout),
      dimension = factor(paste0("H", layout$bars$dimension), levels = levels),
      never_dies = factor(ifelse(layout$infinite, "never dies", "dies"),
                          levels = c("dies", "never dies")),
      marked = layout$marked,
      cloud = cloud(i)
    )
  }))
  if (!is.null(titles)) frame$cloud <- factor(frame$cloud, levels = titles)
  superlevel <- any(vapply(drawn, `[[`, logical(1), "superlevel"))
  rising <- any(vapply(drawn, function(l) any(l$infinite & !l$falling), logical(1)))
  falling <- any(vapply(drawn, function(l) any(l$falling), logical(1)))
  breaks <- pretty(c(low, top))
  breaks <- breaks[breaks >= low & breaks <= top]
  plot <- ggplot2::ggplot(frame, ggplot2::aes(x = birth, y = death,
                                              colour = dimension,
                                              shape = never_dies))
  band_keys <- gg_band_keys(layouts)
  strips <- do.call(rbind, lapply(seq_along(layouts), function(i) {
    band <- layouts[[i]]$band
    if (is.null(band)) return(NULL)
    strip <- band_polygon(band, low, top, below = layouts[[i]]$superlevel)
    data.frame(x = strip$x, y = strip$y, fill = band_keys[i], cloud = cloud(i))
  }))
  if (!is.null(strips)) {
    if (!is.null(titles)) strips$cloud <- factor(strips$cloud, levels = titles)
    keys <- unique(strips$fill)
    plot <- plot +
      ggplot2::geom_polygon(ggplot2::aes(x = x, y = y, fill = fill, group = cloud),
                            data = strips, inherit.aes = FALSE) +
      ggplot2::scale_fill_manual(values = stats::setNames(rep(band_fill(), length(keys)), keys),
                                 name = NULL)
  }
  # The diagonal ends on the line of the classes that never die.
  plot <- plot + ggplot2::annotate("segment", x = low, y = low, xend = top,
                                   yend = top, colour = "grey50")
  y_breaks <- breaks
  gap <- 0.07 * (top - low)
  if (rising) {
    plot <- plot + ggplot2::geom_hline(yintercept = top, linetype = "dashed",
                                       colour = "grey50")
    y_breaks <- c(y_breaks[y_breaks < top - gap], top)
  }
  if (falling) {
    plot <- plot + ggplot2::geom_hline(yintercept = low, linetype = "dashed",
                                       colour = "grey50")
    y_breaks <- c(low, y_breaks[y_breaks > low + gap])
  }
  labels <- as.character(y_breaks)
  if (rising) labels[length(labels)] <- "Inf"
  if (falling) labels[1L] <- "-Inf"
  if (any(frame$marked)) {
    # Rings around the intervals whose cycles are drawn.
    plot <- plot + ggplot2::geom_point(data = frame[frame$marked, , drop = FALSE],
                                       shape = 1, size = 4.5, colour = "black",
                                       show.legend = FALSE)
  }
  plot <- plot +
    ggplot2::geom_point(size = 2, alpha = 0.8) +
    gg_colour_scale(layouts) +
    ggplot2::scale_shape_manual(values = c(dies = 16, `never dies` = if (superlevel) 25 else 17),
                                name = NULL, drop = TRUE) +
    ggplot2::scale_x_continuous(limits = c(low, top), breaks = breaks) +
    ggplot2::scale_y_continuous(limits = c(low, top), breaks = y_breaks,
                                labels = labels) +
    ggplot2::coord_equal() +
    ggplot2::labs(title = "Persistence diagram", x = "birth", y = "death")
  gg_panels(plot, titles)
}
