# Base graphics and ggplot2 pictures of barcodes: every kind of barcode is
# drawn to a temporary PNG file (a null PDF device where PNG is missing).

with_device <- function(code) {
  file <- tempfile(fileext = ".png")
  if (capabilities("png")) {
    grDevices::png(file, width = 640, height = 480)
  } else {
    grDevices::pdf(NULL)
  }
  device <- grDevices::dev.cur()
  on.exit({
    grDevices::dev.off(device)
    unlink(file)
  })
  force(code)
}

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
               "`type` must be one of \"barcode\", \"diagram\", not \"histogram\".",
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
