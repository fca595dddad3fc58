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
                                   (1 + 0.1 * sin(7 * angle)))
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
      ends <- c(bars[[3]], arrows[[3]])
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
