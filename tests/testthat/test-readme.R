# The README's R blocks, run top to bottom in one fresh R session by
# tools/run_readme.R, as a reader would run them: each block with the
# variables the blocks above it left.

test_that("every R block of the README runs, in order, in one session", {
  root <- testthat::test_path("..", "..")
  readme <- file.path(root, "README.md")
  script <- file.path(root, "tools", "run_readme.R")
  if (!file.exists(readme) || !file.exists(script)) {
    skip("README.md and tools/run_readme.R are in the source tree only, not in the built package")
  }
  rscript <- file.path(R.home("bin"), "Rscript")
  # The fresh session finds the kvel under test where this one does.
  saved <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(if (is.na(saved)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = saved), add = TRUE)
  output <- suppressWarnings(system2(rscript, c(shQuote(script), shQuote(readme)),
                                     stdout = TRUE, stderr = TRUE))
  status <- attr(output, "status")
  if (!is.null(status) && status != 0) {
    fail(paste(c("tools/run_readme.R failed:", utils::tail(output, 20)), collapse = "\n"))
  }
  summary_line <- grep("^readme: ", output, value = TRUE)
  expect_length(summary_line, 1L)
  expect_match(summary_line, "^readme: [1-9][0-9]* blocks ran")
  expect_false(any(grepl(": failed: ", output)))
})
