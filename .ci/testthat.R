# Runs tests/testthat against the installed kvel and writes
# "<passed> <failed> <skipped>" (counted per test_that block) to the file
# named by the first argument. Exits non-zero when any block failed.
args <- commandArgs(trailingOnly = TRUE)
counts_file <- if (length(args) >= 1) args[[1]] else NULL

# The progress reporter redraws its line as it goes, which a log keeps as one
# line per redraw; outside an interactive session the summary reporter
# writes a line per file and the failures and skips at the end.
reporter <- if (interactive()) {
  testthat::ProgressReporter$new(show_praise = FALSE)
} else {
  testthat::SummaryReporter$new(show_praise = FALSE, max_reports = Inf)
}

results <- testthat::test_dir(
  "tests/testthat",
  package = "kvel",
  load_package = "installed",
  reporter = reporter,
  stop_on_failure = FALSE,
  stop_on_warning = FALSE
)

blocks <- as.data.frame(results)
failed <- blocks$failed > 0 | blocks$error
skipped <- blocks$skipped & !failed
passed <- !failed & !skipped
line <- sprintf("%d %d %d", sum(passed), sum(failed), sum(skipped))
if (!is.null(counts_file)) writeLines(line, counts_file)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n",
            sum(passed), sum(failed), sum(skipped)))
if (any(failed)) quit(status = 1)
