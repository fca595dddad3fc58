# Base graphics and ggplot2 pictures of barcodes: every kind of barcode is
# drawn to a temporary PNG file (helper-plots.R), and what is drawn is read
# back from the display list.

octahedron <- rbind(diag(3), -diag(3))
square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))

barcodes <- function() {
  angle <- seq(0, 2 * pi, length.out = 41)[-1]
  list(
    empty = persistent_homology(matrix(numeric(0), 0, 2)),
    one_point = persistent_homology(matrix(0, 1, 2)),
    one_dimension = persistent_homology(square, max_dimension = 0),
    only_loops = persistent_homology(square)[2, ][0, ],
    cut_off = persistent_homology(square, threshold = 1.2),
    all_infinite = persistent_homology(square, threshold = 0.5),
    many_dimensions = persistent_homology(rbind(cbind(square, 0),
                                                octahedron + 10),
                                          max_dimension = 3),
    circle = persistent_homology(cbind(cos(angle), sin(angle)),
                                 max_dimension = 2),
    zeros = persistent_homology(matrix(0, 3, 2))
  )
}

test_that("plot() draws barcodes and diagrams of every shape", {
  for (name in names(barcodes())) {
    b <- barcodes()[[name]]
    for (type in c("barcode", "diagram")) {
      with_device({
        expect_invisible(plot(b, type = type))
        expect_identical(plot(b, type = type, legend = FALSE), b)
        graphics::par(mfrow = c(1, 2))
        plot(b, type = substr(type, 1, 1), dimensions = 1:2,
             col = c("red", "blue"), main = name, xlab = "x", ylab = "y")
      })
    }
  }
  # Drawn bars: one segment or arrow per interval (checked through the
  # recorded display list).
  with_device({
    grDevices::dev.control("enable")
    plot(persistent_homology(square))
    calls <- vapply(grDevices::recordPlot()[[1]],
                    function(call) deparse(call[[2]][[1]])[1], "")
    expect_true(any(grepl("segments", calls)))
    expect_true(any(grepl("arrows", calls)))
  })
})

test_that("plot() rejects what it cannot draw", {
  b <- persistent_homology(square)
  expect_error(plot(b, type = "histogram"),
               "`type` must be one of \"barcode\", \"diagram\", \"cycle\", not \"histogram\".",
               fixed = TRUE, class = "kvel_error")
  expect_error(plot(b, dimensions = "one"),
               "`dimensions` must be a numeric vector of dimensions.",
               fixed = TRUE, class = "kvel_error")
  expect_error(plot(b, legend = "yes"), "`legend` must be TRUE or FALSE",
               fixed = TRUE, class = "kvel_error")
})

test_that("autoplot() gives ggplot objects for every shape", {
  skip_if_not_installed("ggplot2")
  for (name in names(barcodes())) {
    b <- barcodes()[[name]]
    for (type in c("barcode", "diagram")) {
      plot <- ggplot2::autoplot(b, type = type)
      expect_s3_class(plot, "ggplot")
      with_device(expect_silent(print(plot)))
      expect_s3_class(ggplot2::autoplot(b, type = type, dimensions = 0),
                      "ggplot")
    }
  }
  # One point per interval in the diagram, and the infinite ones on the
  # dashed top line.
  b <- persistent_homology(square, threshold = 1.2)
  built <- ggplot2::ggplot_build(ggplot2::autoplot(b, type = "diagram"))
  points <- built$data[[length(built$data)]]
  expect_identical(nrow(points), nrow(b))
  expect_identical(sort(points$y), sort(c(1, 1, 1, 1.2, 1.2)))
  expect_error(ggplot2::autoplot(b, type = "pie"), "`type` must be one of",
               class = "kvel_error")
})

band_of <- function(width, level = 0.95) {
  structure(list(width = width, level = level), class = "kvel_band")
}

test_that("the diagram is square, from 0, its diagonal ending on the line of infinite deaths", {
  b <- persistent_homology(square)                        # top: 1.1 * sqrt(2)
  top <- 1.1 * sqrt(2)
  for (size in list(c(900, 300), c(300, 900), c(480, 480))) {
    info <- paste(size, collapse = " x ")
    picture <- drawn(plot(b, type = "diagram"), size[1], size[2])
    # One scale on both axes, each from 0 (less the axis's 4% margin) to
    # the top, whatever the shape of the device.
    expect_equal(picture$usr, rep(c(-0.04, 1.04) * top, 2), info = info)
    for (axis in calls_named(picture, "C_axis")) {
      expect_true(all(axis[[2]] >= 0), info = info)
    }
    # The diagonal is a segment from (0, 0) to (top, top), not a line
    # through the whole plot.
    diagonals <- Filter(function(args) args[[1]] == args[[2]] && args[[3]] == args[[4]],
                        calls_named(picture, "C_segments"))
    expect_length(diagonals, 1L)
    expect_equal(unlist(diagonals[[1]][1:4], use.names = FALSE), c(0, 0, top, top),
                 info = info)
    slopes <- vapply(calls_named(picture, "C_abline"),
                     function(args) if (is.null(args[[2]])) NA_real_ else args[[2]], 0)
    expect_false(any(slopes %in% 1), info = info)
  }
  # Hand-made negative births move the start of both axes.
  shifted <- data.frame(dimension = c(0L, 1L), birth = c(-1, 0.5), death = c(Inf, 2))
  picture <- drawn(plot.kvel_barcode(shifted, type = "diagram"), 900, 300)
  expect_equal(picture$usr[1], -1 - 0.04 * (2.2 + 1))
  expect_equal(picture$usr[1:2], picture$usr[3:4])
})

test_that("the barcode's legend names the dimensions and the arrows, clear of the bars", {
  angle <- seq(0, 2 * pi, length.out = 41)[-1]
  cases <- list(
    square = persistent_homology(square),
    cut_off = persistent_homology(square, threshold = 1.2),
    circle = persistent_homology(cbind(cos(angle), sin(angle)) *
                                   (1 + 0.1 * sin(7 * angle))),
    # bars that run leftward, from their births
    superlevel = persistent_homology(volcano, method = "cubical", superlevel = TRUE,
                                     threshold = 150)
  )
  for (name in names(cases)) {
    b <- cases[[name]]
    for (size in list(c(640, 480), c(400, 700), c(900, 300))) {
      info <- paste(name, paste(size, collapse = " x "))
      picture <- drawn(plot(b), size[1], size[2])
      strings <- drawn_strings(picture)
      expect_true(all(c("H0", "H1", "never dies") %in% strings), info = info)
      expect_false(any(grepl("arrow:", strings)), info = info)
      # Two arrows: the bars that never die and the key of the legend.
      expect_length(calls_named(picture, "C_arrows"), 2L)
      # No bar that reaches under the legend's box is as high as it.
      box <- unlist(calls_named(picture, "C_rect")[[1]][1:4])  # left, top, right, bottom
      bars <- calls_named(picture, "C_segments")[[1]]
      arrows <- calls_named(picture, "C_arrows")[[1]]
      ends <- pmax(c(bars[[1]], arrows[[1]]), c(bars[[3]], arrows[[3]]))
      heights <- c(bars[[2]], arrows[[2]])
      under <- ends >= box[1]
      expect_true(all(heights[under] + 0.5 <= box[4] + 1e-9), info = info)
    }
  }
  # Without a legend, none of it.
  picture <- drawn(plot(cases$square, legend = FALSE))
  expect_false("never dies" %in% drawn_strings(picture))
  expect_length(calls_named(picture, "C_arrows"), 1L)
})

test_that("a band shades the diagram's strip and fades the bars within it", {
  b <- persistent_homology(square)            # H0 [0, 1) x 3, [0, Inf); H1 [1, sqrt(2))
  top <- 1.1 * sqrt(2)
  cases <- data.frame(width = c(0.1, 0.25, 0.5, 2), level = c(0.95, 0.9, 0.995, 0.5),
                      label = c("95%", "90%", "99.5%", "50%"))
  for (i in seq_len(nrow(cases))) {
    band <- band_of(cases$width[i], cases$level[i])
    info <- paste("width", cases$width[i])
    rise <- 2 * cases$width[i]
    diagram <- drawn(plot(b, type = "diagram", band = band))
    strip <- calls_named(diagram, "C_polygon")
    expect_length(strip, 1L)
    expect_equal(strip[[1]][[1]], c(0, top, max(0, top - rise), 0), info = info)
    expect_equal(strip[[1]][[2]], c(0, top, top, min(rise, top)), info = info)
    expect_true(paste(cases$label[i], "confidence band") %in% drawn_strings(diagram),
                info = info)
    barcode <- drawn(plot(b, band = band))
    expect_true(paste("within the", cases$label[i], "confidence band") %in%
                  drawn_strings(barcode), info = info)
    # The finite bars in drawing order: three of length 1, one of sqrt(2) - 1;
    # those of length at most 2c are drawn with 30% opacity ("4D").
    colours <- calls_named(barcode, "C_segments")[[1]][[5]]
    within <- c(1, 1, 1, sqrt(2) - 1) <= rise
    expect_identical(endsWith(colours, "4D"), within, info = info)
  }
  # Without a band, nothing is shaded or faded.
  expect_length(calls_named(drawn(plot(b, type = "diagram")), "C_polygon"), 0L)
  expect_false(any(endsWith(calls_named(drawn(plot(b)), "C_segments")[[1]][[5]], "4D")))
})

test_that("a band must be a kvel_band with a width and a level", {
  b <- persistent_homology(square)
  bad <- list(
    no_class = list(width = 0.1, level = 0.95),
    negative = band_of(-0.1),
    missing_width = band_of(NA_real_),
    infinite_width = band_of(Inf),
    two_widths = band_of(c(0.1, 0.2)),
    level_zero = band_of(0.1, 0),
    level_above_one = band_of(0.1, 95),
    text = structure("0.1", class = "kvel_band")
  )
  for (name in names(bad)) {
    for (type in c("barcode", "diagram")) {
      expect_error(with_device(plot(b, type = type, band = bad[[name]])),
                   "`band` must be a `kvel_band`", class = "kvel_error",
                   info = paste(name, type))
    }
  }
})

test_that("kvel_band() makes the band the plots draw, and checks its parts", {
  b <- persistent_homology(square)
  band <- kvel_band(0.25, level = 0.9)
  expect_s3_class(band, "kvel_band")
  expect_identical(unclass(band), list(width = 0.25, level = 0.9))
  expect_identical(kvel_band(1L), band_of(1, 0.95))
  # The same picture as a band of the same width and level made by hand.
  for (type in c("barcode", "diagram")) {
    expect_identical(drawn(plot(b, type = type, band = band)),
                     drawn(plot(b, type = type, band = band_of(0.25, 0.9))), info = type)
  }
  expect_output(print(band), "90% confidence band")
  expect_output(print(band), "death - birth <= 0.5")
  bad <- list(
    list(args = list(-0.1), name = "`width`"),
    list(args = list(Inf), name = "`width`"),
    list(args = list(NA_real_), name = "`width`"),
    list(args = list(c(0.1, 0.2)), name = "`width`"),
    list(args = list("0.1"), name = "`width`"),
    list(args = list(0.1, 0), name = "`level`"),
    list(args = list(0.1, 95), name = "`level`"),
    list(args = list(0.1, NA), name = "`level`"),
    list(args = list(0.1, c(0.5, 0.9)), name = "`level`")
  )
  for (case in bad) {
    expect_error(do.call(kvel_band, case$args), case$name, fixed = TRUE,
                 class = "kvel_argument_error", info = deparse(case$args))
  }
})

test_that("autoplot() draws the band and names it, and keys the arrows", {
  skip_if_not_installed("ggplot2")
  b <- persistent_homology(square)
  top <- 1.1 * sqrt(2)
  band <- band_of(0.25, 0.9)
  diagram <- ggplot2::autoplot(b, type = "diagram", band = band)
  built <- ggplot2::ggplot_build(diagram)
  strips <- Filter(function(layer) inherits(layer$geom, "GeomPolygon"), diagram$layers)
  expect_length(strips, 1L)
  strip <- built$data[[which(vapply(diagram$layers, function(l) inherits(l$geom, "GeomPolygon"), NA))]]
  expect_equal(strip$x, c(0, top, top - 0.5, 0))
  expect_equal(strip$y, c(0, top, top, 0.5))
  expect_identical(built$plot$scales$get_scales("fill")$get_labels(),
                   "90% confidence band")
  # The diagonal stops at (top, top); the axes start at 0.
  segment <- built$data[[which(vapply(diagram$layers, function(l) inherits(l$geom, "GeomSegment"), NA))]]
  expect_equal(unlist(segment[1, c("x", "y", "xend", "yend")]),
               c(x = 0, y = 0, xend = top, yend = top))
  expect_equal(built$layout$panel_scales_x[[1]]$limits, c(0, top))

  barcode <- ggplot2::autoplot(b, band = band)
  built <- ggplot2::ggplot_build(barcode)
  expect_identical(built$plot$scales$get_scales("alpha")$get_labels(),
                   "within the 90% confidence band")
  expect_identical(built$plot$scales$get_scales("linetype")$get_labels(),
                   "never dies")
  finite <- built$data[[which(vapply(barcode$layers, function(l) {
    inherits(l$geom, "GeomSegment") && is.null(l$geom_params$arrow)
  }, NA))]]
  expect_equal(finite$alpha[order(finite$x, finite$xend)], c(1, 1, 1, 0.3))
  with_device(expect_silent(print(barcode)))
  with_device(expect_silent(print(diagram)))
  # No band, no key for it; no class that never dies, no arrow key.
  plain <- ggplot2::ggplot_build(ggplot2::autoplot(b[b$dimension == 1, ]))
  expect_null(plain$plot$scales$get_scales("alpha"))
  expect_null(plain$plot$scales$get_scales("linetype"))
})

# Hundreds of bars: a noisy circle of 400 points.
crowded_barcode <- function() {
  angle <- seq(0, 2 * pi, length.out = 401)[-1]
  wobble <- 1 + 0.15 * sin(17 * angle) * cos(5 * angle)
  persistent_homology(cbind(cos(angle) * wobble, sin(angle) * (2 - wobble)))
}

test_that("hundreds of bars are each at least a device pixel thick, on pixel rows", {
  b <- crowded_barcode()
  expect_gt(nrow(b), 300L)
  # A PNG file of 72 and of 144 pixels per inch, and one of few bars.
  cases <- list(list(bars = b, res = 72, size = c(640, 480), crowded = TRUE),
                list(bars = b, res = 144, size = c(1280, 960), crowded = TRUE),
                list(bars = persistent_homology(square), res = 72, size = c(640, 480),
                     crowded = FALSE))
  skip_if_not(capabilities("png"))
  for (case in cases) {
    info <- sprintf("%d bars at %d ppi", nrow(case$bars), case$res)
    file <- tempfile(fileext = ".png")
    grDevices::png(file, width = case$size[1], height = case$size[2], res = case$res)
    grDevices::dev.control("enable")
    plot(case$bars)
    recorded <- grDevices::recordPlot()[[1]]
    segments <- Filter(function(entry) identical(entry[[2]][[1]]$name, "C_segments"), recorded)
    bars <- segments[[1]][[2]][-1]
    rows <- graphics::grconvertY(bars[[2]], "user", "device")
    grDevices::dev.off()
    unlink(file)
    pixel <- 96 / case$res
    expect_gte(bars$lwd, pixel - 1e-12)
    if (case$crowded) {
      # Every bar on the centre of a row of pixels.
      expect_lt(bars$lwd, 2 * pixel)
      expect_equal(rows - floor(rows), rep(0.5, length(rows)), info = info)
    } else {
      # Few bars: half as thick as their rows, where they are.
      expect_identical(bars$lwd, 4)
      expect_equal(bars[[2]], -c(1, 2, 3, 6), info = info)
    }
  }
  # ggplot2: no thinner than a pixel at 72 ppi (a linewidth of 0.47), the
  # finite bars shortest first, so that the longest lies over the others.
  skip_if_not_installed("ggplot2")
  plot <- ggplot2::autoplot(b)
  layer <- Filter(function(l) inherits(l$geom, "GeomSegment") && is.null(l$geom_params$arrow),
                  plot$layers)[[1]]
  expect_gte(layer$aes_params$linewidth * 72.27 / 25.4, 96 / 72)
  lengths <- layer$data$end - layer$data$start
  expect_false(is.unsorted(lengths))
  expect_equal(max(lengths), max((b$death - b$birth)[is.finite(b$death)]))
})

test_that("landscape levels that coincide are told apart by their line types", {
  # Two equal intervals: the first two levels are the same tent.
  landscape <- persistence_landscape(cbind(c(0, 0, 1, 1.2), c(2, 2, 3, 2.6)), k = 1:3)
  picture <- drawn(plot(landscape))
  lines <- calls_named(picture, "C_plotXY")
  expect_length(lines, 3L)
  types <- vapply(lines, `[[`, "", 4L)
  expect_identical(types[1], "solid")
  expect_false(anyDuplicated(types) > 0L)
  # Level 1 first, the dashed ones over it.
  expect_identical(lines[[1]][[1]]$y, landscape$k1[, 2])
  # The legend shows the line types; given ones are used.
  key <- calls_named(picture, "C_segments")
  expect_setequal(unlist(lapply(key, `[[`, "lty")), types)
  given <- calls_named(drawn(plot(landscape, lty = c(1, 3))), "C_plotXY")
  expect_identical(vapply(given, `[[`, 0, 4L), c(1, 3, 1))
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(landscape))
  path <- built$data[[2]]
  expect_identical(length(unique(path$linetype)), 3L)
  expect_identical(unique(path$linetype[path$group == 1]), "solid")
})

test_that("the panels of a list share their axes", {
  ring <- function(n, r) {
    angle <- seq(0, 2 * pi, length.out = n + 1)[-1]
    r * cbind(cos(angle), sin(angle) * (1 + 0.2 * cos(3 * angle)))
  }
  many <- persistent_homology(list(small = ring(20, 0.5), unit = ring(24, 1),
                                   large = ring(16, 3)))
  for (type in c("diagram", "barcode")) {
    # The horizontal range of each barcode drawn alone, and of each panel.
    alone <- vapply(seq_along(many), function(i) {
      windows <- calls_named(drawn(plot(many[[i]], type = type, legend = FALSE)),
                             "C_plot_window")
      windows[[1]][[1]]
    }, double(2))
    windows <- calls_named(drawn(plot(many, type = type, legend = FALSE), 900, 600),
                           "C_plot_window")
    expect_length(windows, length(many))
    panels <- vapply(windows, function(args) args[[1]], double(2))
    expect_false(isTRUE(all.equal(alone[, 1], alone[, 3])), info = type)
    for (i in seq_along(many)) {
      expect_equal(panels[, i], c(min(alone[1, ]), max(alone[2, ])), info = paste(type, i))
    }
    if (type == "diagram") {
      ylims <- vapply(windows, function(args) args[[2]], double(2))
      expect_equal(ylims, panels)
    }
  }
})

test_that("the axes of a cycle are labelled: the points' names or classical scaling", {
  angle <- seq(0, 2 * pi, length.out = 25)[-1]
  points <- data.frame(east = cos(angle), north = sin(angle))
  space <- cbind(points, up = 0.1 * sin(3 * angle))
  cases <- list(
    named = list(data = points, labels = c("east", "north")),
    unnamed = list(data = unname(as.matrix(points)), labels = c("", "")),
    dist = list(data = dist(points),
                labels = c("classical scaling, coordinate 1", "classical scaling, coordinate 2")),
    three = list(data = space,
                 labels = c("classical scaling, coordinate 1", "classical scaling, coordinate 2"))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    bars <- persistent_homology(case$data, representatives = TRUE)
    title <- calls_named(drawn(plot(bars, type = "cycle", data = case$data)), "C_title")
    expect_identical(unlist(title[[1]][3:4]), case$labels, info = name)
    # Labels given win.
    title <- calls_named(drawn(plot(bars, type = "cycle", data = case$data,
                                    xlab = "a", ylab = "b")), "C_title")
    expect_identical(unlist(title[[1]][3:4]), c("a", "b"), info = name)
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      labels <- ggplot2::autoplot(bars, type = "cycle", data = case$data)$labels
      blank <- function(label) if (is.null(label)) "" else label
      expect_identical(c(blank(labels$x), blank(labels$y)), case$labels, info = name)
    }
  }
})
