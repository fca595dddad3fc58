# Installs the CRAN packages named on the command line, with their missing
# dependencies, from the repositories R is configured with
# (getOption("repos")). Exits non-zero when none is set or a package is
# still missing afterwards; then it also prints what the repository answered
# when it was asked for its index or a package (R itself says only "cannot
# open URL" and "not available for this version of R" there).
packages <- commandArgs(trailingOnly = TRUE)
repos <- getOption("repos")
repos <- repos[!is.na(repos) & nzchar(repos) & repos != "@CRAN@"]
if (length(repos) == 0) {
  message("no CRAN repository is configured: set one with options(repos = ...) ",
          "in an Rprofile (for instance R_HOME/etc/Rprofile.site), then try again")
  quit(status = 1)
}
ncpus <- max(1L, min(4L, parallel::detectCores(), na.rm = TRUE))
# The downloads' own warnings ("URL ...: status was 'Couldn't resolve host
# name'", "... HTTP status was '403 Forbidden'"), which install.packages()
# folds into a plainer one.
answers <- character()
withCallingHandlers(
  install.packages(packages, repos = repos, Ncpus = ncpus),
  warning = function(w) {
    text <- conditionMessage(w)
    if (grepl("status was|cannot open|unable to access", text)) answers <<- c(answers, text)
  }
)
missing <- packages[!vapply(packages, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing) > 0) {
  if (length(answers) > 0) {
    message("the repository (", paste(repos, collapse = ", "), ") could not be used:\n  ",
            paste(unique(answers), collapse = "\n  "))
  }
  message("still missing after the install: ", paste(missing, collapse = ", "))
  quit(status = 1)
}
