# Checks a built pkgdown site, the folder given as the argument: fails when
# an example of the reference fails (its page shows the error) or a link
# between the site's pages, or to its figures and assets, is broken (a file
# that is not there, or a fragment that is no id of its page). Links to
# other sites are not followed.
#
#   Rscript tools/check_site.R build/site

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L || !dir.exists(args[[1L]])) {
  stop("usage: Rscript tools/check_site.R <site folder>", call. = FALSE)
}
site <- sub("/+$", "", args[[1L]])
problems <- character(0)

# An example that fails leaves an error in its page (downlit marks it r-err).
for (page in list.files(file.path(site, "reference"), "\\.html$", full.names = TRUE)) {
  html <- xml2::read_html(page)
  errors <- xml2::xml_find_all(html, "//span[contains(concat(' ', @class, ' '), ' r-err ')]")
  for (e in errors) {
    problems <- c(problems, sprintf("%s: an example fails: %s", basename(page),
                                    trimws(xml2::xml_text(e))))
  }
}

# Links within the site: every relative href or src names a file that is
# there, and every fragment an id of its page.
pages <- list.files(site, "\\.html$", recursive = TRUE, full.names = TRUE)
ids <- new.env()
page_ids <- function(path) {
  key <- normalizePath(path)
  if (is.null(ids[[key]])) {
    html <- xml2::read_html(path)
    ids[[key]] <- c(xml2::xml_attr(xml2::xml_find_all(html, "//*[@id]"), "id"),
                    xml2::xml_attr(xml2::xml_find_all(html, "//a[@name]"), "name"))
  }
  ids[[key]]
}
for (page in pages) {
  html <- xml2::read_html(page)
  nodes <- xml2::xml_find_all(html, "//a[@href] | //link[@href] | //img[@src] | //script[@src]")
  links <- ifelse(is.na(xml2::xml_attr(nodes, "href")), xml2::xml_attr(nodes, "src"),
                  xml2::xml_attr(nodes, "href"))
  links <- unique(links[nzchar(links)])
  # Other sites, data URIs and mail are not looked at.
  links <- links[!grepl("^([a-zA-Z][a-zA-Z0-9+.-]*:|//)", links)]
  for (link in links) {
    parts <- strsplit(link, "#", fixed = TRUE)[[1L]]
    target <- utils::URLdecode(sub("\\?.*$", "", parts[1L]))
    fragment <- if (length(parts) > 1L) parts[2L] else ""
    path <- if (is.na(target) || !nzchar(target)) page else file.path(dirname(page), target)
    if (dir.exists(path)) path <- file.path(path, "index.html")
    relative <- sub(paste0("^", site, "/"), "", page)
    if (!file.exists(path)) {
      problems <- c(problems, sprintf("%s: broken link %s", relative, link))
    } else if (nzchar(fragment) && grepl("\\.html$", path) &&
               !fragment %in% page_ids(path)) {
      problems <- c(problems, sprintf("%s: no anchor for %s", relative, link))
    }
  }
}

if (length(problems)) {
  cat("site: ", length(problems), " problem(s):\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat(sprintf("site: %d pages in %s, every example runs, every internal link resolves\n",
            length(pages), site))
