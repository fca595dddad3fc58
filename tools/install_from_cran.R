# Installs the CRAN packages named on the command line, with their missing
# dependencies, from the repositories R is configured with
# (getOption("repos")). Exits non-zero when none is set or a package is
# still missing afterwards.
packages <- commandArgs(trailingOnly = TRUE)
repos <- getOption("repos")
repos <- repos[!is.na(repos) & nzchar(repos) & repos != "@CRAN@"]
if (length(repos) == 0) {
  message("no CRAN repository is configured: set one with options(repos = ...) ",
          "in an Rprofile (for instance R_HOME/etc/Rprofile.site), then try again")
  quit(status = 1)
}
ncpus <- max(1L, min(4L, parallel::detectCores(), na.rm = TRUE))
install.packages(packages, repos = repos, Ncpus = ncpus)
missing <- packages[!vapply(packages, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing) > 0) {
  message("still missing after the install: ", paste(missing, collapse = ", "))
  quit(status = 1)
}
