# Build, test and benchmark harness of kvel.
#
#   make run     install everything, then compute and show the example barcode
#   make test    every test: native (plain, ASan/UBSan, TSan), testthat, R CMD check, site
#   make site    the pkgdown site, in build/site
#   make bench   every bench/*.sh, each writing its rows to bench/results/
#
# Debian packages needed by any build, test or benchmark go in APT_PACKAGES.

SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c
.DEFAULT_GOAL := help

# A UTF-8 locale that every Debian has, for machines with none set.
ifeq ($(strip $(LANG)$(LC_ALL)),)
  export LANG := C.UTF-8
endif

NPROC := $(shell nproc 2>/dev/null || echo 2)
# Parallel jobs: one a core, but no more than one for each 3 GB available. A
# sanitized compile of one test file peaks near 1.4 GB (2.1 GB at -O2 -g,
# when fifteen jobs on 24 GB ran out of memory), and the tests of a step
# run while others link.
JOBS := $(shell n=$(NPROC); m=$$(awk '/^MemAvailable:/ {print int($$2 / 1048576)}' /proc/meminfo 2>/dev/null); \
  j=$$(( $${m:-6} / 3 )); [ $$j -lt 1 ] && j=1; [ $$j -gt $$n ] && j=$$n; echo $$j)
BUILD := build
NATIVE_BUILD := $(BUILD)/native
ASAN_BUILD := $(BUILD)/native-asan
TSAN_BUILD := $(BUILD)/native-tsan
CHECK_DIR := $(BUILD)/check
COUNTS := $(BUILD)/counts
SITE_DIR := $(BUILD)/site

# R library to install into; empty means R's default (the first of
# .libPaths(), /usr/local/lib/R/site-library when run as root), or, where
# that is not writable, R's user library (see install_library below).
R_LIB ?=
ifneq ($(strip $(R_LIB)),)
  export R_LIBS := $(abspath $(R_LIB))$(if $(R_LIBS),:$(R_LIBS))
endif

APT_PACKAGES := \
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-roxygen2 r-cran-ggplot2 r-cran-callr \
  r-cran-future r-cran-future.apply r-cran-progressr r-cran-future.batchtools \
  r-cran-igraph r-cran-fnn r-cran-scales r-cran-rcppeigen r-cran-kernlab \
  g++ make cmake libgtest-dev googletest \
  python3-gudhi python3-numpy python3-pot ripser \
  r-cran-knitr r-cran-rmarkdown r-cran-pkgdown r-cran-recipes \
  qpdf tidy pandoc libgmp-dev libcgal-dev libmpfr-dev chromium

# Root runs apt-get itself, anyone else through sudo where there is one;
# without either, deps says what to install as root.
ifeq ($(shell id -u),0)
  SUDO :=
else ifneq ($(shell command -v sudo 2>/dev/null),)
  SUDO := sudo
else
  SUDO :=
  NO_APT := 1
endif
APT := $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get

# Shell code that sets `lib` to the library to install into and makes it:
# R_LIB when given; else R's default library (the first of .libPaths())
# when writable; else R's user library, R_LIBS_USER, which R searches
# first once it exists (a user who is not root, with R's site library
# owned by root).
define install_library
lib='$(strip $(R_LIB))'; \
if [ -z "$$lib" ]; then \
  lib=$$(Rscript -e 'cat(.libPaths()[1L])'); \
  if [ ! -w "$$lib" ]; then \
    default=$$lib; lib=$$(Rscript -e 'cat(path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$$path.sep)[[1L]][1L]))'); \
    echo "$(1): no permission to write to R's default library $$default; using R's user library (R_LIBS_USER) $$lib"; \
  fi; \
fi; \
mkdir -p "$$lib"
endef

export ASAN_OPTIONS ?= detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

# Figures for benchmarks: ../shared/data beside the repository.
export KVEL_ROOT := $(CURDIR)
export KVEL_DATA_DIR := $(abspath $(CURDIR)/../shared/data)
export KVEL_NATIVE_BUILD_DIR := $(abspath $(NATIVE_BUILD))

# Environment of R CMD check: no queries of remote services, full test output.
CHECK_ENV := \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false \
  _R_CHECK_FORCE_SUGGESTS_=false \
  _R_CHECK_TESTS_NLINES_=0 \
  MAKEFLAGS=-j$(JOBS)

.PHONY: help deps suggested dist install install-code run document native-build native-test native-asan-test native-tsan-test \
        r-install r-test r-check check site test summary bench clean

help:
	@echo "make run    install dependencies and kvel, then run inst/examples/main.R"
	@echo "make test   native tests (plain and sanitized), testthat, R CMD check, site"
	@echo "make bench  run every bench/*.sh"
	@echo "make site   build the pkgdown site into build/site"
	@echo "other targets: deps dist install install-code document native-test native-asan-test native-tsan-test r-test r-check clean"

deps:
	@missing=""; \
	for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -qx 'install ok installed' \
	    || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then \
	  echo "deps: all present"; \
	elif [ -n "$(NO_APT)" ]; then \
	  echo "deps: missing Debian packages:$$missing"; \
	  echo "deps: this user is not root and there is no sudo; as root, run"; \
	  echo "  apt-get update && apt-get install -y --no-install-recommends$$missing"; \
	  echo "deps: then run make again"; \
	  exit 1; \
	else \
	  echo "deps: installing$$missing"; \
	  $(APT) update -q < /dev/null; \
	  $(APT) install -y -q --no-install-recommends $$missing < /dev/null; \
	fi

# Suggested packages that are oracles of some tests and are not in Debian
# come from CRAN, through R's configured repositories, when missing, with
# their dependencies from Debian where they are recent enough (BH is not).
# Without them the oracle tests are skipped. A failed install is tried once
# per `make` invocation: the top-level make names its run, and the stamp of
# that name tells the later targets and sub-makes of the same run (`make
# test`'s steps); the next `make r-check` or `make r-test` tries again.
SUGGESTED_CRAN := TDA ripserr TDAstats TDAvec phutil
ifeq ($(MAKELEVEL),0)
  export KVEL_MAKE_RUN := $(shell echo "$$PPID-$$(date +%s%N)")
endif
SUGGESTED_STAMP := $(BUILD)/suggested-install-tried.$(KVEL_MAKE_RUN)

suggested: deps
	@missing=$$(Rscript -e 'p <- commandArgs(TRUE); cat(p[!vapply(p, requireNamespace, logical(1), quietly = TRUE)])' $(SUGGESTED_CRAN)); \
	if [ -z "$$missing" ]; then \
	  echo "suggested: $(SUGGESTED_CRAN) present"; \
	elif [ -f $(SUGGESTED_STAMP) ]; then \
	  echo "suggested: $$missing missing (their install was tried in this run); their oracle tests are skipped"; \
	else \
	  mkdir -p $(BUILD); rm -f $(BUILD)/suggested-install-tried*; touch $(SUGGESTED_STAMP); \
	  echo "suggested: installing $$missing from CRAN"; \
	  $(if $(SUDO),,$(call install_library,suggested); export R_LIBS="$$lib$${R_LIBS:+:$$R_LIBS}";) \
	  $(SUDO) env MAKEFLAGS=-j$(JOBS) Rscript tools/install_from_cran.R $$missing < /dev/null \
	    || echo "suggested: not every one of $$missing could be installed; the oracle tests of those missing are skipped"; \
	fi

# The source package, built once for every target that needs it: `R CMD
# build` installs the package in a temporary library of its own to build the
# vignettes (the one compile no other step can reuse), and its tarball is
# what `install` and `install-code` install and `r-check` checks.
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
DIST := $(BUILD)/dist
TARBALL := $(DIST)/kvel_$(VERSION).tar.gz
PACKAGE_SOURCES := DESCRIPTION NAMESPACE $(wildcard LICENSE README.md NEWS.md .Rbuildignore tests/testthat.R) \
  $(shell find R src inst man vignettes tests/testthat -type f \
  ! -name '*.o' ! -name '*.so' ! -name 'cgal-probe*' 2>/dev/null)

dist: deps
	@$(MAKE) --no-print-directory $(TARBALL)

$(TARBALL): $(PACKAGE_SOURCES)
	rm -rf $(DIST); mkdir -p $(DIST)
	cd $(DIST) && MAKEFLAGS=-j$(JOBS) R CMD build --no-manual $(CURDIR)

# The tarball installed (with its vignettes: browseVignettes("kvel")), once
# for the tests, R CMD check and the site: a stamp per library, holding the
# library's path, keeps one `make test` from compiling the package more than
# once, and any changed source file of the package installs it again. The
# package is installed into a library of its own, INSTALL_LIBRARY, then
# copied into the library it is for; R CMD check checks the one in
# INSTALL_LIBRARY and reads the install's output, INSTALL_LOG, in place of an
# install of its own. So the install runs as R CMD check --as-cran would run
# it: its load test sees kvel's declared dependencies only (in a library of
# its own, with no other package beside it), and the symbol tables of the
# objects are kept for the compiled-code check.
INSTALL_STAMP := $(BUILD)/installed$(if $(strip $(R_LIB)),$(subst /,_,$(abspath $(R_LIB))),_default).stamp
INSTALL_LOG := $(INSTALL_STAMP:.stamp=.log)
INSTALL_LIBRARY := $(INSTALL_STAMP:.stamp=.library)

install-code: dist
	@Rscript -e 'quit(status = !requireNamespace("kvel", quietly = TRUE))' > /dev/null 2>&1 || rm -f $(INSTALL_STAMP)
	@$(MAKE) --no-print-directory $(INSTALL_STAMP)

$(INSTALL_STAMP): $(TARBALL)
	@mkdir -p $(BUILD); rm -f $@
	@$(call install_library,install-code); \
	echo "install-code: into $$lib (installed in $(INSTALL_LIBRARY), then copied)"; \
	rm -rf $(INSTALL_LIBRARY); mkdir -p $(INSTALL_LIBRARY); \
	env MAKEFLAGS=-j$(JOBS) _R_CHECK_INSTALL_DEPENDS_=TRUE _R_SHLIB_BUILD_OBJECTS_SYMBOL_TABLES_=TRUE \
	  R CMD INSTALL --no-multiarch -l $(INSTALL_LIBRARY) $(TARBALL) 2>&1 | tee $(INSTALL_LOG); \
	rm -rf "$$lib/kvel"; cp -a $(INSTALL_LIBRARY)/kvel "$$lib/"; \
	echo "$$lib" > $@

install: install-code
	@lib=$$(cat $(INSTALL_STAMP)); \
	echo "install: kvel $(VERSION) is installed in $$lib"; \
	if ! env -u R_LIBS Rscript -e 'quit(status = !normalizePath(commandArgs(TRUE)) %in% normalizePath(.libPaths()))' "$$lib"; then \
	  echo "install: R does not search $$lib by itself: start R with R_LIBS=$$lib, or call .libPaths(\"$$lib\") before library(kvel)"; \
	fi

run: deps install
	@if [ -f inst/examples/main.R ]; then \
	  Rscript inst/examples/main.R; \
	else \
	  echo "run: inst/examples/main.R not there yet"; \
	fi

# Regenerates NAMESPACE and man/ from the roxygen comments in R/.
document: deps
	Rscript -e 'roxygen2::roxygenise()'

# --- native tests ----------------------------------------------------------

# $(call ctest_counted,<build dir>,<counts name>): runs ctest and writes
# "<passed> <failed> <skipped>" to the counts; each skipped test is listed
# with the reason it printed.
define ctest_counted
	@mkdir -p $(COUNTS); rm -f $(COUNTS)/$(2)
	@set +e; \
	(cd $(1) && ctest -j $(JOBS) --output-on-failure --timeout 900) 2>&1 | tee $(1)/ctest.log; \
	rc=$${PIPESTATUS[0]}; \
	total=$$(sed -nE 's/.*tests passed, [0-9]+ tests? failed out of ([0-9]+).*/\1/p' $(1)/ctest.log | tail -1); \
	failed=$$(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of [0-9]+.*/\1/p' $(1)/ctest.log | tail -1); \
	skipped=$$(sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$$/\1/p' $(1)/ctest.log); \
	nskipped=$$(grep -c . <<< "$$skipped"); \
	total=$${total:-0}; failed=$${failed:-0}; \
	if [ "$$rc" -ne 0 ] && [ "$$failed" -eq 0 ]; then failed=1; fi; \
	if [ "$$nskipped" -gt 0 ]; then \
	  echo "ctest: $$nskipped skipped:"; \
	  awk -v skipped="$$skipped" -f .ci/ctest_skips.awk $(1)/Testing/Temporary/LastTest.log; \
	fi; \
	echo "$$((total - failed - nskipped)) $$failed $$nskipped" > $(COUNTS)/$(2); \
	exit $$rc
endef

native-build: deps
	cmake -S tests/native -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=Release -DKVEL_SANITIZE=OFF
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

native-test: native-build
	$(call ctest_counted,$(NATIVE_BUILD),ctest)

native-asan-test: deps
	cmake -S tests/native -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DKVEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call ctest_counted,$(ASAN_BUILD),ctest-asan)

native-tsan-test: deps
	cmake -S tests/native -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DKVEL_SANITIZE_THREAD=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(call ctest_counted,$(TSAN_BUILD),ctest-tsan)

# --- R tests ---------------------------------------------------------------

r-test: install-code suggested
	@mkdir -p $(COUNTS); rm -f $(COUNTS)/testthat
	@if compgen -G 'tests/testthat/test*.R' > /dev/null; then \
	  Rscript .ci/testthat.R $(COUNTS)/testthat; \
	else \
	  echo "r-test: no tests/testthat/test*.R yet"; \
	fi

# R CMD check --as-cran on the tarball, in build/check, of the package
# install-code installed (in INSTALL_LIBRARY, a library of its own, so that
# the check sees only the packages DESCRIPTION declares besides it). Fails on any
# ERROR or WARNING; NOTEs are allowed. Where a suggested package is missing
# and CRAN's package database cannot be read, the check reads an empty one
# in its place (see .ci/cran_package_db.R).
r-check: install-code suggested
	@mkdir -p $(COUNTS); rm -f $(COUNTS)/check
	@rm -rf $(CHECK_DIR); mkdir -p $(CHECK_DIR)
	@set +e; \
	web=$$(Rscript .ci/cran_package_db.R . $(CHECK_DIR)/cran-web); \
	cd $(CHECK_DIR); \
	env $(CHECK_ENV) $${web:+R_CRAN_WEB=$$web} R CMD check --no-manual --as-cran \
	  --install=check:$(CURDIR)/$(INSTALL_LOG) --library=$(CURDIR)/$(INSTALL_LIBRARY) $(CURDIR)/$(TARBALL); \
	rc=$$?; \
	log=kvel.Rcheck/00check.log; \
	status=$$(grep -E '^Status: ' "$$log" 2>/dev/null | tail -1); \
	echo "r-check: $${status:-no status (check did not finish)}"; \
	if [ "$$rc" -ne 0 ] || [ -z "$$status" ] || grep -qE 'ERROR|WARNING' <<< "$$status"; then \
	  echo "r-check: failed; ERROR and WARNING entries:"; \
	  grep -nE '\.\.\. *(ERROR|WARNING)' "$$log" 2>/dev/null || true; \
	  echo "0 1 0" > $(CURDIR)/$(COUNTS)/check; \
	  exit 1; \
	fi; \
	echo "1 0 0" > $(CURDIR)/$(COUNTS)/check

check: r-check

# The pkgdown site of the installed package, in build/site (the destination
# of _pkgdown.yml): reference, articles (the vignettes), README and NEWS.
# Fails on an example that fails or a broken link within the site.
site: install-code
	@mkdir -p $(COUNTS); rm -f $(COUNTS)/site
	rm -rf $(SITE_DIR)
	@if Rscript tools/site.R && Rscript tools/check_site.R $(SITE_DIR); then \
	  echo "1 0 0" > $(COUNTS)/site; \
	else \
	  echo "0 1 0" > $(COUNTS)/site; exit 1; \
	fi

# --- everything --------------------------------------------------------------

# Runs every step even after a failure, prints the totals and the time of
# each step, fails if any failed. The native steps use every core; after
# them the package is installed once (r-install: the tarball and its
# install), then testthat runs while R CMD check and the site run beside it
# (each of the three mostly on one core); their output follows testthat's.
TIMES := $(BUILD)/times
R_STEPS_LOG := $(BUILD)/r-check-and-site.log

test: deps
	@rm -rf $(COUNTS) $(TIMES); mkdir -p $(COUNTS) $(TIMES); rm -f $(BUILD)/test-failed; \
	start_all=$$(date +%s); \
	run_step() { \
	  local step=$$1 counted=$$2 start; \
	  echo "=== $$step"; start=$$(date +%s); \
	  if ! $(MAKE) --no-print-directory $$step; then \
	    touch $(BUILD)/test-failed; echo "=== $$step FAILED"; \
	    [ -z "$$counted" ] || [ -f $(COUNTS)/$$counted ] || echo "0 1 0" > $(COUNTS)/$$counted; \
	  fi; \
	  echo "$$step $$(( $$(date +%s) - start ))" > $(TIMES)/$${counted:-$$step}; \
	}; \
	run_step native-test ctest; \
	run_step native-asan-test ctest-asan; \
	run_step native-tsan-test ctest-tsan; \
	run_step r-install ""; \
	( run_step r-check check; run_step site site ) > $(R_STEPS_LOG) 2>&1 & \
	run_step r-test testthat; \
	wait; \
	cat $(R_STEPS_LOG); \
	echo "all $$(( $$(date +%s) - start_all ))" > $(TIMES)/all; \
	$(MAKE) --no-print-directory summary; \
	[ ! -f $(BUILD)/test-failed ]

# The package installed, with the suggested packages, for the R steps of
# `make test`, which then run side by side.
r-install: install-code suggested

# Totals over the steps that ran (ctest cases, testthat blocks, R CMD check,
# the site), with the time each step of `make test` took (its build and
# install included; r-check and the site run beside testthat).
summary:
	@passed=0; failed=0; skipped=0; \
	for f in $(COUNTS)/*; do \
	  [ -f "$$f" ] || continue; \
	  read -r p q s < "$$f"; \
	  name=$$(basename "$$f"); took=""; \
	  if [ -f $(TIMES)/$$name ]; then \
	    read -r step t < $(TIMES)/$$name; \
	    took=$$(printf '   %-16s %3d min %02d s' "$$step" $$((t / 60)) $$((t % 60))); \
	  fi; \
	  printf '  %-12s %s passed, %s failed, %s skipped%s\n' "$$name" "$$p" "$$q" "$$s" "$$took"; \
	  passed=$$((passed + p)); failed=$$((failed + q)); skipped=$$((skipped + s)); \
	done; \
	if [ -f $(TIMES)/r-install ]; then \
	  read -r step t < $(TIMES)/r-install; \
	  printf '  %-12s the tarball built and installed %13s %3d min %02d s\n' "$$step" "" $$((t / 60)) $$((t % 60)); \
	fi; \
	if [ -f $(TIMES)/all ]; then \
	  read -r step t < $(TIMES)/all; \
	  printf '  make test took %d min %02d s (JOBS=%s)\n' $$((t / 60)) $$((t % 60)) "$(JOBS)"; \
	fi; \
	echo "$$passed passed, $$failed failed, $$skipped skipped"

# --- benchmarks --------------------------------------------------------------

bench: deps install-code native-build
	@shopt -s nullglob; scripts=(bench/*.sh); rc=0; \
	if [ $${#scripts[@]} -eq 0 ]; then echo "bench: no bench/*.sh yet"; fi; \
	for s in "$${scripts[@]}"; do \
	  echo "=== $$s"; \
	  bash "$$s" || { rc=1; echo "=== $$s FAILED"; }; \
	done; \
	echo "=== README.md's benchmark tables against bench/results (python3 tools/bench_tables.py writes them)"; \
	/usr/bin/python3 tools/bench_tables.py --check || true; \
	exit $$rc

clean:
	rm -rf $(BUILD) kvel.Rcheck kvel_*.tar.gz
	rm -f src/*.o src/*.so src/*.dll
