# Checks a built pkgdown site, the folder given as the argument: fails when
# an example of the reference fails (its page shows the error) or a link
# between the site's pages, or to its figures and assets, is broken (a file
# that is not there, or a fragment that is no id of its page), an image in
# reference/ is shown by no page, or the home page or the article "Getting
# started" does not load with its images in headless chromium (skipped, with
# a message, without one). Links to other sites are not followed.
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

# Images in reference/ that no page shows (the figures of the examples are
# saved by topic name; anything else was left over by a graphics device).
shown <- character(0)
for (page in pages) {
  html <- xml2::read_html(page)
  src <- xml2::xml_attr(xml2::xml_find_all(html, "//img[@src]"), "src")
  src <- src[!grepl("^([a-zA-Z][a-zA-Z0-9+.-]*:|//)", src)]
  shown <- c(shown, normalizePath(file.path(dirname(page), src), mustWork = FALSE))
}
images <- list.files(file.path(site, "reference"), "\\.(png|jpe?g|svg)$", full.names = TRUE)
for (image in images[!normalizePath(images) %in% shown]) {
  problems <- c(problems, sprintf("reference/%s: an image no page shows", basename(image)))
}

# The home page and an article in a headless browser: each must load with
# every one of its images (a copy of the page beside it, with a script that
# lists the images and whether they loaded, is read back from the DOM after
# the load), and a screenshot of each is kept in build/site-screenshots.
browser <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
browser <- browser[nzchar(browser)]
rendered <- character(0)
if (!length(browser)) {
  cat("site: no chromium found; the pages were not rendered in a browser",
      "(Debian's chromium package gives one)\n")
} else {
  shots <- file.path(dirname(normalizePath(site)), "site-screenshots")
  dir.create(shots, showWarnings = FALSE)
  probe <- paste0(
    "<script>window.addEventListener('load', function () {",
    " var lines = []; for (const i of document.images) {",
    # pkgdown's articles hold an <img src=""> where a logo would go.
    " if (!i.getAttribute('src')) continue;",
    " lines.push((i.complete && i.naturalWidth > 0 ? 'loaded ' : 'broken ') + i.getAttribute('src')); }",
    " var p = document.createElement('pre'); p.id = 'kvel-image-probe';",
    " p.textContent = lines.join('\\n'); document.body.appendChild(p); });</script>")
  run_browser <- function(url, ...) {
    profile <- tempfile("chromium-profile-")
    on.exit(unlink(profile, recursive = TRUE), add = TRUE)
    flags <- c(if (Sys.info()[["effective_user"]] == "root") "--no-sandbox",
               "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", paste0("--user-data-dir=", profile),
               "--virtual-time-budget=10000", ...)
    suppressWarnings(system2(browser[[1L]], c(flags, shQuote(url)), stdout = TRUE,
                             stderr = FALSE, timeout = 120))
  }
  for (page in c("index.html", "articles/kvel.html")) {
    path <- file.path(site, page)
    if (!file.exists(path)) {
      problems <- c(problems, sprintf("%s: not built", page))
      next
    }
    copy <- file.path(dirname(path), paste0(".probe-", basename(path)))
    html <- readLines(path, warn = FALSE)
    writeLines(sub("</body>", paste0(probe, "</body>"), html, fixed = TRUE), copy)
    dom <- run_browser(paste0("file://", normalizePath(copy)), "--dump-dom")
    unlink(copy)
    dom <- paste(dom, collapse = "\n")
    lines <- regmatches(dom, regexpr("(?s)<pre id=\"kvel-image-probe\">.*?</pre>", dom, perl = TRUE))
    if (!length(lines)) {
      problems <- c(problems, sprintf("%s: did not load in %s", page, basename(browser[[1L]])))
      next
    }
    images <- strsplit(gsub("<[^>]+>", "", lines), "\n", fixed = TRUE)[[1L]]
    images <- images[nzchar(images)]
    broken <- images[startsWith(images, "broken ")]
    if (!length(images)) problems <- c(problems, sprintf("%s: shows no image", page))
    for (b in broken) problems <- c(problems, sprintf("%s: image %s did not load", page, sub("^broken ", "", b)))
    shot <- file.path(shots, sub("\\.html$", ".png", gsub("/", "-", page)))
    run_browser(paste0("file://", normalizePath(path)), paste0("--screenshot=", shot),
                "--window-size=1280,1600", "--hide-scrollbars")
    if (!file.exists(shot) || file.size(shot) == 0) {
      problems <- c(problems, sprintf("%s: no screenshot", page))
    }
    rendered <- c(rendered, sprintf("%s (%d images)", page, length(images)))
  }
}

if (length(problems)) {
  cat("site: ", length(problems), " problem(s):\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat(sprintf("site: %d pages in %s, every example runs, every internal link resolves\n",
            length(pages), site))
if (length(rendered)) {
  cat(sprintf("site: rendered in %s with every image loaded: %s; screenshots in %s\n",
              basename(browser[[1L]]), paste(rendered, collapse = ", "), shots))
}
