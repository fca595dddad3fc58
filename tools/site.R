# Builds the pkgdown site of the installed kvel into build/site (the
# destination in _pkgdown.yml); tools/check_site.R then checks it. Run from
# the package root, with kvel installed (make site):
#
#   Rscript tools/site.R && Rscript tools/check_site.R build/site
#
# The reference index is _pkgdown.yml's, with the sections that select no
# topic left out and the public topics that no section selects listed under
# "Other", so that a new topic is shown and a missing one is no error.

# No queries of remote services (pkgdown would look the package up on CRAN).
options(pkgdown.internet = FALSE)

pkg <- pkgdown::as_pkgdown(".")
topics <- pkg$topics
public <- topics$name[!topics$internal]

# The topics a section's `contents` select, by pkgdown's own matching.
section_topics <- function(section) {
  if (is.null(section$contents)) return(character(0))
  topics$name[pkgdown:::select_topics(unlist(section$contents), topics)]
}

sections <- pkg$meta$reference
chosen <- lapply(sections, section_topics)
sections <- sections[lengths(chosen) > 0L]
others <- setdiff(public, unlist(chosen))
if (length(others)) {
  sections <- c(sections, list(list(title = "Other", contents = others)))
}

# The index goes in the site's settings themselves: pkgdown's `override`
# would merge the two lists of sections element by element.
pkg$meta$reference <- sections
pkgdown::build_site(pkg, preview = FALSE, devel = FALSE, new_process = FALSE,
                    install = FALSE)


# pkgdown runs the examples of each reference page on a png device of R's
# default file name (Rplot001.png, ...) in reference/, and saves the figures
# the page shows apart, named by topic: what that device wrote is no part
# of the site.
site <- pkg$dst_path
leftovers <- list.files(file.path(site, "reference"), "^Rplot[0-9]+\\.png$", full.names = TRUE)
unlink(leftovers)
