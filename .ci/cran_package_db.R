# Prints the R_CRAN_WEB that lets `R CMD check --as-cran` check the package
# in PACKAGE_DIR where CRAN's package database cannot be read and a
# suggested package is not installed; prints nothing where none is needed.
#
#   Rscript .ci/cran_package_db.R PACKAGE_DIR STAND_IN_DIR
#
# --as-cran turns on the orphaned check of "checking package dependencies"
# (R 4.2 sets _R_CHECK_ORPHANED_ to TRUE over any value in the environment).
# That check asks tools::CRAN_package_db(), read from R_CRAN_WEB (else the
# CRAN repository), for the maintainer of every suggested package it cannot
# find installed: R 4.2 leaves out the missing ones of a check that forces
# the suggested packages (its list suggested_but_not_installed), not those
# of _R_CHECK_FORCE_SUGGESTS_=false (suggests_but_not_installed). With no
# database to read, R CMD check stops there ("cannot open the connection to
# .../web/packages/packages.rds"). So when a suggested package is missing
# and the database cannot be read, an empty one is written in STAND_IN_DIR
# and its file:// URL printed: no missing package is taken as orphaned, which
# cannot be known without the network, and every other check runs as usual.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: cran_package_db.R PACKAGE_DIR STAND_IN_DIR")
description <- read.dcf(file.path(args[[1L]], "DESCRIPTION"), fields = "Suggests")[1L, 1L]
suggested <- if (is.na(description)) character() else {
  names <- trimws(sub("\\(.*", "", strsplit(description, ",")[[1L]]))
  names[nzchar(names)]
}
missing <- suggested[!vapply(suggested, function(p) nzchar(system.file(package = p)), logical(1))]
if (length(missing) == 0L) quit(status = 0)

options(timeout = 30)
readable <- tryCatch({
  invisible(tools::CRAN_package_db())
  TRUE
}, error = function(e) {
  message("r-check: CRAN's package database cannot be read (", conditionMessage(e), ")")
  FALSE
}, warning = function(w) {
  message("r-check: CRAN's package database cannot be read (", conditionMessage(w), ")")
  FALSE
})
if (readable) quit(status = 0)

dir <- file.path(args[[2L]], "web", "packages")
dir.create(dir, recursive = TRUE, showWarnings = FALSE)
saveRDS(data.frame(Package = character(), Maintainer = character()), file.path(dir, "packages.rds"))
message("r-check: ", paste(missing, collapse = ", "), " not installed; R CMD check reads an empty ",
        "package database in its place and so takes none of them as orphaned")
cat("file://", normalizePath(args[[2L]]), sep = "")
