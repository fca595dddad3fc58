# What the pictures draw, read back from the coordinates: base graphics
# from the display list (helper-plots.R), ggplot2 from ggplot_build().

heights <- function(superlevel = FALSE, ...) {
  persistent_homology(volcano, method = "cubical", superlevel = superlevel, ...)
}

# The same curve as `curve`, of the barcode `b`, on the grid `t`.
betti_like <- function(curve, b, t) {
  switch(attr(curve, "curve"),
         `Betti curve` = betti_curve(b, dimension = attr(curve, "dimension"), grid = t),
         `Euler characteristic curve` = euler_characteristic_curve(b, grid = t))
}

# The last layer of a built ggplot that holds a column `column`.
built_layer <- function(built, column) {
  layers <- Filter(function(d) column %in% names(d), built$data)
  layers[[length(layers)]]
}

# The layers of a built ggplot made by a geom of class `geom`.
geom_layers <- function(plot, geom) {
  built <- ggplot2::ggplot_build(plot)
  which <- vapply(plot$layers, function(l) inherits(l$geom, geom), logical(1))
  built$data[which]
}

axis_labels_at <- function(picture, side) {
  axes <- Filter(function(a) a[[1]] == side, calls_named(picture, "C_axis"))
  list(at = unlist(lapply(axes, `[[`, 2L)),
       labels = unlist(lapply(axes, function(a) if (is.character(a[[3]])) a[[3]] else
         format(a[[2]]))))
}

test_that("classes that never die point toward their infinite death, up or down", {
  cases <- list(
    sublevel = list(bars = heights(), sign = 1, label = "Inf", other = "-Inf"),
    superlevel = list(bars = heights(TRUE), sign = -1, label = "-Inf", other = "Inf"),
    hand_made = list(bars = data.frame(dimension = c(0L, 0L, 1L, 1L), birth = c(5, 4, 3, 2.5),
                                       death = c(-Inf, 2, 1, -Inf)),
                     sign = -1, label = "-Inf", other = "Inf")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    b <- case$bars
    never <- is.infinite(b$death)
    picture <- drawn(plot.kvel_barcode(b))
    usr <- picture$usr
    arrows <- calls_named(picture, "C_arrows")
    # The arrows of the classes that never die, then the legend's, all
    # pointing the same way; the bars' arrows reach the edge of the axis.
    expect_length(arrows, 2L)
    for (a in arrows) expect_true(all(sign(a[[3]] - a[[1]]) == case$sign), info = name)
    edge <- if (case$sign > 0) usr[2] - 0.04 / 1.08 * diff(usr[1:2]) else
      usr[1] + 0.04 / 1.08 * diff(usr[1:2])
    expect_equal(unname(arrows[[1]][[3]]), rep(edge, sum(never)), info = name)
    expect_equal(sort(arrows[[1]][[1]]), sort(b$birth[never]), info = name)

    picture <- drawn(plot.kvel_barcode(b, type = "diagram"))
    usr <- picture$usr
    labels <- axis_labels_at(picture, 2)
    expect_true(case$label %in% labels$labels, info = name)
    expect_false(case$other %in% labels$labels, info = name)
    line <- labels$at[labels$labels == case$label]
    expected_line <- if (case$sign > 0) usr[4] - 0.04 / 1.08 * diff(usr[3:4]) else
      usr[3] + 0.04 / 1.08 * diff(usr[3:4])
    expect_equal(line, expected_line, info = name)
    lines <- vapply(calls_named(picture, "C_abline"),
                    function(a) if (is.null(a[[3]])) NA_real_ else a[[3]], 0)
    expect_true(any(abs(lines - line) < 1e-9, na.rm = TRUE), info = name)
    # The points where they are: a superlevel diagram has them below the
    # diagonal, the class that never dies on the -Inf line.
    points <- Filter(function(a) length(a[[1]]) > 0L, calls_named(picture, "C_plotXY"))
    xy <- do.call(rbind, lapply(points, function(a) cbind(a[[1]]$x, a[[1]]$y)))
    finite <- cbind(b$birth[!never], b$death[!never])
    for (i in seq_len(nrow(finite))) {
      expect_true(any(abs(xy[, 1] - finite[i, 1]) < 1e-9 & abs(xy[, 2] - finite[i, 2]) < 1e-9),
                  info = name)
    }
    on_line <- abs(xy[, 2] - line) < 1e-9
    expect_identical(sort(xy[on_line, 1]), sort(b$birth[never]), info = name)
    expect_true(all(sign(finite[, 2] - finite[, 1]) == case$sign), info = name)
  }
})

test_that("ggplot2 pictures point the classes that never die toward -Inf in a superlevel barcode", {
  skip_if_not_installed("ggplot2")
  for (superlevel in c(FALSE, TRUE)) {
    b <- heights(superlevel)
    info <- if (superlevel) "superlevel" else "sublevel"
    plot <- ggplot2::autoplot(b)
    arrows <- Filter(function(l) !is.null(l$geom_params$arrow), plot$layers)
    expect_length(arrows, 1L)
    built <- ggplot2::ggplot_build(plot)
    segments <- built$data[[which(vapply(plot$layers, function(l) !is.null(l$geom_params$arrow),
                                         logical(1)))]]
    expect_identical(nrow(segments), sum(is.infinite(b$death)))
    expect_true(all(sign(segments$xend - segments$x) == if (superlevel) -1 else 1), info = info)
    range <- built$layout$panel_params[[1]]$x.range
    # The axis on the values (94 to 195), not from 0.
    expect_gt(range[1], 80)
    expect_lt(range[2], 220)

    diagram <- ggplot2::autoplot(b, type = "diagram")
    built <- ggplot2::ggplot_build(diagram)
    y <- built$layout$panel_params[[1]]$y
    labels <- y$get_labels()
    breaks <- y$get_breaks()
    expect_identical(labels[if (superlevel) 1L else length(labels)],
                     if (superlevel) "-Inf" else "Inf", info = info)
    expect_false((if (superlevel) "Inf" else "-Inf") %in% labels, info = info)
    line <- breaks[labels %in% c("Inf", "-Inf")]
    hlines <- built_layer(built, "yintercept")
    expect_equal(hlines$yintercept, line, info = info)
    points <- built_layer(built, "shape")
    expect_identical(nrow(points), nrow(b))
    expect_identical(sum(abs(points$y - line) < 1e-9), sum(is.infinite(b$death)), info = info)
    finite <- !is.infinite(b$death)
    if (superlevel) expect_true(all(b$death[finite] < b$birth[finite]))
  }
})

test_that("the axes run over the values, from 0 where the values start near it", {
  angle <- seq(0, 2 * pi, length.out = 25)[-1]
  circle <- persistent_homology(cbind(cos(angle), sin(angle)))
  cases <- list(
    # the values, the expected start of the axis (before its 4% margin)
    list(bars = heights(), start = 94),
    list(bars = heights(TRUE), start = 107 - 0.1 * (195 - 107)),   # deaths from 107
    list(bars = circle, start = 0),
    list(bars = data.frame(dimension = 0L, birth = c(0.3, 0.5), death = c(1, 2)), start = 0),
    list(bars = data.frame(dimension = 0L, birth = c(1, 1.5), death = c(1.2, 2)), start = 1),
    list(bars = data.frame(dimension = 0L, birth = c(-3, -2), death = c(-1, Inf)), start = -3)
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    for (type in c("barcode", "diagram")) {
      usr <- drawn(plot.kvel_barcode(case$bars, type = type))$usr
      expect_equal(usr[1] + 0.04 / 1.08 * diff(usr[1:2]), case$start,
                   info = paste(i, type))
    }
  }
  # A curve of the volcano's values starts at them, a curve from 0 at 0.
  for (case in list(list(curve = betti_curve(heights(), dimension = 1), start = 107),
                    list(curve = betti_curve(circle, dimension = 0), start = 0))) {
    picture <- drawn(plot(case$curve))
    expect_equal(picture$usr[1] + 0.04 / 1.08 * diff(picture$usr[1:2]), case$start)
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      built <- ggplot2::ggplot_build(ggplot2::autoplot(case$curve))
      expect_equal(min(built$data[[1]]$x), case$start)
    }
  }
})

test_that("the steps of a curve are drawn where they hold, up or down the values", {
  # The value of a drawn step function at t, strictly between its corners:
  # "hv" holds each value from its corner on, "vh" up to its corner.
  drawn_value <- function(x, y, shape, t) {
    vapply(t, function(u) if (shape == "hv") y[max(which(x <= u))] else y[min(which(x >= u))], 0)
  }
  for (superlevel in c(FALSE, TRUE)) {
    b <- heights(superlevel)
    for (curve in list(betti_curve(b, dimension = 0), betti_curve(b, dimension = 1),
                       euler_characteristic_curve(b))) {
      info <- paste(attr(curve, "curve"), if (superlevel) "superlevel" else "sublevel")
      shape <- if (superlevel) "vh" else "hv"
      line <- calls_named(drawn(plot(curve)), "C_plotXY")[[1]]
      expect_identical(line[[2]], if (superlevel) "S" else "s", info = info)
      x <- line[[1]]$x
      y <- line[[1]]$y
      middles <- (x[-1] + x[-length(x)]) / 2
      middles <- middles[diff(x) > 0]
      expect_equal(drawn_value(x, y, shape, middles),
                   as.vector(betti_like(curve, b, middles)), info = info)
      skip_if_not_installed("ggplot2")
      plot <- ggplot2::autoplot(curve)
      expect_identical(plot$layers[[1]]$geom_params$direction, shape, info = info)
    }
  }
})

test_that("cycle titles print numbers as numbers", {
  b <- heights(representatives = TRUE)
  longest <- which.max(ifelse(b$dimension == 1, b$death - b$birth, -Inf))
  picture <- drawn(plot(b, type = "cycle", data = volcano))
  expect_true(sprintf("cycle of H1 [124, 195), row %d", longest) %in% drawn_strings(picture))
  expect_identical(format(b[longest, ]), "H1 [124, 195)")
  expect_identical(format_number(c(124, 0, 1.5, 100, 2e-5, 123456, -Inf), 3),
                   c("124", "0", "1.5", "100", "2e-05", "1.23e+05", "-Inf"))
})

test_that("several cycles are drawn over each other in distinct colours, with a legend", {
  set.seed(3)
  angle <- runif(40, 0, 2 * pi)
  two <- rbind(cbind(cos(angle), sin(angle)), cbind(cos(angle) * 0.6 + 4, sin(angle) * 0.6)) +
    rnorm(160, sd = 0.03)
  points <- persistent_homology(two, representatives = TRUE)
  image <- heights(representatives = TRUE)
  cases <- list(points = list(bars = points, data = two), image = list(bars = image, data = volcano))
  for (name in names(cases)) {
    b <- cases[[name]]$bars
    data <- cases[[name]]$data
    loops <- which(b$dimension == 1)
    rows <- loops[order(b$birth[loops] - b$death[loops])[1:2]]
    picture <- drawn(plot(b, type = "cycle", data = data, which = rows))
    cycles <- calls_named(picture, "C_segments")
    colours <- vapply(cycles, function(a) a$col[1], "")
    expect_length(unique(colours), 2L)
    # Each cycle's edges are those of its representative.
    for (k in 1:2) {
      m <- representative(b, rows[k])
      edges <- if (name == "image") sum(rowSums(m[, 3:4, drop = FALSE]) == 1) else nrow(m)
      expect_length(cycles[[k]][[1]], edges)
    }
    strings <- drawn_strings(picture)
    for (row in rows) {
      expect_true(any(grepl(sprintf("row %d$", row), strings)), info = name)
    }
    expect_true(sprintf("2 cycles, rows %d, %d", rows[1], rows[2]) %in% strings, info = name)
    # One cycle: its own title, no legend.
    single <- drawn(plot(b, type = "cycle", data = data, which = rows[1]))
    expect_length(calls_named(single, "C_segments"), 1L)
    expect_false(any(grepl("^H1 ", drawn_strings(single))))

    if (requireNamespace("ggplot2", quietly = TRUE)) {
      plot <- ggplot2::autoplot(b, type = "cycle", data = data, which = rows)
      segments <- geom_layers(plot, "GeomSegment")[[1]]
      expect_length(unique(segments$colour), 2L)
      expect_identical(plot$labels$title, sprintf("2 cycles, rows %d, %d", rows[1], rows[2]))
      expect_s3_class(plot, "ggplot")
      with_device(expect_silent(print(plot)))
    }
  }
  expect_error(plot(points, type = "cycle", data = two, which = c(1, nrow(points) + 1)),
               "`which` must be a row of the barcode", class = "kvel_argument_error")
  expect_error(plot(points, type = "cycle", data = two, which = "a"),
               "`which` must be one or more rows", class = "kvel_argument_error")
})

test_that("autoplot() draws a cubical cycle over its image, as plot() does", {
  skip_if_not_installed("ggplot2")
  b <- heights(representatives = TRUE)
  plot <- ggplot2::autoplot(b, type = "cycle", data = volcano)
  longest <- which.max(ifelse(b$dimension == 1, b$death - b$birth, -Inf))
  expect_identical(plot$labels$title, sprintf("cycle of H1 [124, 195), row %d", longest))
  raster <- geom_layers(plot, "GeomRaster")[[1]]
  expect_identical(nrow(raster), length(volcano))
  m <- representative(b, longest)
  edges <- m[rowSums(m[, 3:4]) == 1, ]
  segments <- geom_layers(plot, "GeomSegment")[[1]]
  expect_identical(nrow(segments), nrow(edges))
  expect_equal(sort(segments$x), sort(edges[, 1]))
  expect_equal(sort(segments$yend), sort(edges[, 2] + edges[, 4]))
  # The squares of a 2-cycle are shaded: the periodic image has a void.
  torus <- persistent_homology(volcano, method = "cubical", periodic = TRUE, representatives = TRUE)
  void <- which(torus$dimension == 2)
  plot <- ggplot2::autoplot(torus, type = "cycle", data = volcano, which = void)
  rects <- geom_layers(plot, "GeomRect")
  expect_length(rects, 1L)
  expect_identical(nrow(rects[[1]]), sum(rowSums(representative(torus, void)[, 3:4]) == 2))
  with_device(expect_silent(print(plot)))
  expect_error(ggplot2::autoplot(b, type = "cycle"), "needs the `data`",
               class = "kvel_argument_error")
})

test_that("autoplot() draws a list of barcodes as panels on shared axes", {
  skip_if_not_installed("ggplot2")
  angle <- seq(0, 2 * pi, length.out = 21)[-1]
  circle <- cbind(cos(angle), sin(angle))
  clouds <- list(small = circle * 0.5, unit = circle, large = circle * 2)
  bars <- persistent_homology(clouds)
  for (type in c("barcode", "diagram")) {
    plot <- ggplot2::autoplot(bars, type = type)
    expect_s3_class(plot, "ggplot")
    built <- ggplot2::ggplot_build(plot)
    expect_identical(nrow(built$layout$layout), 3L)
    expect_identical(as.character(built$layout$layout$cloud), names(clouds))
    ranges <- lapply(built$layout$panel_params, `[[`, "x.range")
    expect_true(all(vapply(ranges, identical, logical(1), ranges[[1]])))
    # Every interval of every cloud, in its panel.
    layer <- built_layer(built, if (type == "barcode") "xend" else "shape")
    if (type == "barcode") layer <- do.call(rbind, Filter(function(d) "xend" %in% names(d),
                                                          built$data))
    expect_identical(as.vector(table(layer$PANEL)), unname(vapply(bars, nrow, integer(1))),
                     info = type)
    with_device(expect_silent(print(plot)))
  }
  # A band for one cloud: shaded in its panel only.
  band <- list(NULL, kvel_band(0.2), NULL)
  strip <- geom_layers(ggplot2::autoplot(bars, type = "diagram", band = band), "GeomPolygon")
  expect_length(strip, 1L)
  expect_identical(unique(as.integer(strip[[1]]$PANEL)), 2L)
  expect_identical(unique(strip[[1]]$fill), band_fill())
  # At most max_panels panels, with a note of the rest.
  plot <- ggplot2::autoplot(bars, max_panels = 2)
  expect_identical(nrow(ggplot2::ggplot_build(plot)$layout$layout), 2L)
  expect_identical(plot$labels$caption, "the first 2 of 3 barcodes")
  empty <- ggplot2::autoplot(bars[0])
  expect_s3_class(empty, "ggplot")
  expect_error(ggplot2::autoplot(bars, band = list(kvel_band(1))), "list of 3 of them",
               class = "kvel_argument_error")
  expect_error(ggplot2::autoplot(bars, type = "cycle"), "`type` must be one of",
               class = "kvel_argument_error")
  # Superlevel barcodes of several images point downward in every panel.
  bright <- heights(TRUE)
  images <- new_kvel_barcode_list(list(bright, bright[is.infinite(bright$death) | bright$dimension == 1, ]),
                                  c("a", "a"))
  plot <- ggplot2::autoplot(images)
  arrows <- ggplot2::ggplot_build(plot)$data[[which(vapply(plot$layers, function(l)
    !is.null(l$geom_params$arrow), logical(1)))]]
  expect_identical(nrow(arrows), 2L)
  expect_true(all(arrows$xend < arrows$x))
  # Panels of the same name stay apart.
  expect_identical(nrow(ggplot2::ggplot_build(plot)$layout$layout), 2L)
})

test_that("a band of one dimension shades that dimension only", {
  angle <- seq(0, 2 * pi, length.out = 25)[-1]
  b <- persistent_homology(cbind(cos(angle), 2 * sin(angle)) * (1 + 0.05 * sin(5 * angle)))
  band <- structure(list(width = 0.2, level = 0.9, dimension = 1L), class = "kvel_band")
  every <- kvel_band(0.2, level = 0.9)
  short <- b$death - b$birth <= 0.4
  expect_true(any(short & b$dimension == 0) && any(b$dimension == 1))
  # The bars drawn faded, and the legend's line of the band.
  faded_count <- function(picture) {
    colours <- unlist(lapply(calls_named(picture, "C_segments"), `[[`, "col"))
    sum(grepl("^#[0-9A-F]{6}4D$", colours))
  }
  expect_identical(faded_count(drawn(plot(b, band = band))), sum(short & b$dimension == 1) + 1L)
  expect_identical(faded_count(drawn(plot(b, band = every))), sum(short) + 1L)
  strings <- drawn_strings(drawn(plot(b, band = band)))
  expect_true("within the 90% confidence band (H1)" %in% strings)
  # The diagram: the strip is drawn where its dimension is, and named.
  polygons <- function(picture) length(calls_named(picture, "C_polygon"))
  expect_identical(polygons(drawn(plot(b, type = "diagram", band = band))), 1L)
  expect_identical(polygons(drawn(plot(b, type = "diagram", band = band, dimensions = 0))), 0L)
  expect_true("90% confidence band (H1)" %in%
                drawn_strings(drawn(plot(b, type = "diagram", band = band))))
  skip_if_not_installed("ggplot2")
  bars <- geom_layers(ggplot2::autoplot(b, band = band), "GeomSegment")
  finite <- bars[[1]]
  expect_identical(sum(finite$alpha < 1), sum(short & b$dimension == 1))
  diagram <- ggplot2::autoplot(b, type = "diagram", band = band, dimensions = 0)
  expect_length(geom_layers(diagram, "GeomPolygon"), 0L)
  diagram <- ggplot2::autoplot(b, type = "diagram", band = band)
  expect_length(geom_layers(diagram, "GeomPolygon"), 1L)
})

test_that("a superlevel band lies below the diagonal", {
  b <- heights(TRUE)
  band <- kvel_band(5)
  picture <- drawn(plot(b, type = "diagram", band = band))
  strip <- calls_named(picture, "C_polygon")[[1]]
  expect_true(all(strip[[2]] <= strip[[1]] + 1e-9))
  # Every bar of length at most 10 faded, whatever its direction.
  colours <- unlist(lapply(calls_named(drawn(plot(b, band = band)), "C_segments"), `[[`, "col"))
  expect_identical(sum(grepl("4D$", colours)), sum(abs(b$death - b$birth) <= 10) + 1L)
})

test_that("a silhouette is drawn as the piecewise linear function it is", {
  angle <- seq(0, 2 * pi, length.out = 25)[-1]
  b <- persistent_homology(cbind(cos(angle), 2 * sin(angle)))
  silhouette <- persistence_silhouette(b, dimension = 0)
  knots <- attr(silhouette, "knots")
  picture <- drawn(plot(silhouette))
  line <- calls_named(picture, "C_plotXY")[[1]]
  expect_identical(line[[2]], "l")
  expect_equal(line[[1]]$y[-c(1, length(line[[1]]$y))], knots[-c(1, nrow(knots)), "y"])
  expect_true("Silhouette, dimension 0" %in% drawn_strings(picture))
  # A silhouette without tents is drawn as the zero function.
  zero <- calls_named(drawn(plot(persistence_silhouette(b, dimension = 2))), "C_plotXY")
  expect_true(all(zero[[1]][[1]]$y == 0))
  # On a grid: the exact function, and the values as points.
  grid <- seq(0, 2, by = 0.25)
  on_grid <- persistence_silhouette(b, dimension = 0, grid = grid)
  points <- calls_named(drawn(plot(on_grid)), "C_plotXY")
  expect_equal(points[[2]][[1]]$y, as.vector(on_grid))
  skip_if_not_installed("ggplot2")
  plot <- ggplot2::autoplot(on_grid)
  built <- ggplot2::ggplot_build(plot)
  expect_length(geom_layers(plot, "GeomLine"), 1L)
  expect_equal(geom_layers(plot, "GeomPoint")[[1]]$y, as.vector(on_grid))
  path <- geom_layers(plot, "GeomLine")[[1]]
  inside <- path$x > 0 & path$x < 2
  expect_equal(path$y[inside], knots[knots[, "x"] > 0 & knots[, "x"] < 2, "y"])
})
