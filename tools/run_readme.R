# Runs every ```r block of the README in order, in this one R session, as a
# user reading it top to bottom would: the blocks share their variables.
# Fails on the first block that fails, naming it. A block is skipped, with
# the reason, when it calls a package (`pkg::`) that is not installed, or
# when the line before its fence is `<!-- slow: reason -->` (unless
# KVEL_README_SLOW=true). Run from the package root with kvel installed:
#
#   Rscript tools/run_readme.R [README.md]

args <- commandArgs(trailingOnly = TRUE)
readme <- if (length(args)) args[[1L]] else "README.md"
lines <- readLines(readme, warn = FALSE)

# The blocks: their code, the line of their fence, the section they are in
# and the marker before them.
fences <- startsWith(lines, "```")
inside <- (cumsum(fences) %% 2L == 1L) | fences
opens <- which(lines == "```r" & inside)
closes <- which(fences)
blocks <- lapply(opens, function(open) {
  close <- closes[closes > open][1L]
  headings <- which(grepl("^#{1,6} ", lines[seq_len(open)]) & !inside[seq_len(open)])
  before <- lines[seq_len(open - 1L)]
  before <- before[nzchar(trimws(before))]
  list(line = open,
       code = lines[(open + 1L):(close - 1L)],
       section = if (length(headings)) sub("^#+ *", "", lines[max(headings)]) else "top",
       slow = if (length(before)) {
         regmatches(before[length(before)],
                    regexec("^<!-- *slow: *(.*?) *-->$", before[length(before)]))[[1L]][2L]
       } else NA_character_)
})

# Plots go nowhere; the blocks run in the global environment, one after the
# other.
grDevices::pdf(NULL)
run_slow <- identical(tolower(Sys.getenv("KVEL_README_SLOW")), "true")
ran <- 0L
skipped <- 0L
for (b in blocks) {
  label <- sprintf("README.md:%d (%s)", b$line, b$section)
  code <- b$code[!grepl("^\\s*#", b$code)]
  used <- unique(unlist(regmatches(code, gregexpr("[A-Za-z][A-Za-z0-9.]*(?=:::?)", code, perl = TRUE))))
  absent <- used[!vapply(used, requireNamespace, logical(1), quietly = TRUE)]
  reason <- if (length(absent)) {
    sprintf("needs %s, not installed", paste(absent, collapse = " and "))
  } else if (!is.na(b$slow) && !run_slow) {
    sprintf("%s (KVEL_README_SLOW=true runs it)", b$slow)
  }
  if (!is.null(reason)) {
    cat(sprintf("%s: skipped: %s\n", label, reason))
    skipped <- skipped + 1L
    next
  }
  started <- proc.time()[["elapsed"]]
  warned <- character(0)
  result <- tryCatch(
    withCallingHandlers({
      exprs <- parse(text = b$code, keep.source = FALSE)
      for (e in exprs) {
        # Printed as at the console, and thrown away.
        shown <- withVisible(eval(e, globalenv()))
        if (shown$visible) utils::capture.output(print(shown$value))
      }
      NULL
    }, warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) e)
  if (inherits(result, "error")) {
    cat(sprintf("%s: failed: %s\n", label, conditionMessage(result)))
    quit(status = 1)
  }
  if (length(warned)) {
    cat(sprintf("%s: failed: warning: %s\n", label, paste(unique(warned), collapse = "; ")))
    quit(status = 1)
  }
  ran <- ran + 1L
  cat(sprintf("%s: ran in %.1f s\n", label, proc.time()[["elapsed"]] - started))
}
cat(sprintf("readme: %d blocks ran, %d skipped\n", ran, skipped))
