# Drawing to a temporary PNG file (a null PDF device where PNG is missing),
# and reading back what was drawn.

with_device <- function(code, width = 640, height = 480) {
  file <- tempfile(fileext = ".png")
  if (capabilities("png")) {
    grDevices::png(file, width = width, height = height)
  } else {
    grDevices::pdf(NULL, width = width / 72, height = height / 72)
  }
  device <- grDevices::dev.cur()
  on.exit({
    grDevices::dev.off(device)
    unlink(file)
  })
  force(code)
}

# The calls of the graphics engine that `code` records, each as
# list(name = "C_segments", args = list(x0, y0, ...)), and the user
# coordinates of the last plot drawn.
drawn <- function(code, width = 640, height = 480) {
  with_device({
    grDevices::dev.control("enable")
    force(code)
    calls <- lapply(grDevices::recordPlot()[[1]], function(entry) {
      list(name = entry[[2]][[1]]$name, args = entry[[2]][-1])
    })
    list(calls = calls, usr = graphics::par("usr"))
  }, width, height)
}

# The argument lists of the calls named `name` (e.g. "C_text").
calls_named <- function(picture, name) {
  lapply(Filter(function(call) identical(call$name, name), picture$calls),
         `[[`, "args")
}

# Every string written by text(), legend() or title().
drawn_strings <- function(picture) {
  texts <- lapply(calls_named(picture, "C_text"), `[[`, 2L)
  titles <- lapply(calls_named(picture, "C_title"), function(args) args[1:4])
  mtexts <- lapply(calls_named(picture, "C_mtext"), `[[`, 1L)
  unlist(c(texts, titles, mtexts), use.names = FALSE)
}
