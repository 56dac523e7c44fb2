# make install    builds the package with its vignette and installs it
# make demo       installs the package and runs a short demonstration
# make test       builds and runs every test suite (C++, R, the vignette)
# make check      R CMD check --as-cran on the built package
# make sanitize   the test suites against AddressSanitizer/UBSan builds
# make valgrind   the testthat suite under valgrind's memory checker
# make fuzz       fuzzes the R entry points and the numerical core
# make lint       lintr over the R code, clang-format's check over the C++
# install, test and check first install the R packages and pandoc that they
# need when these are missing (tools/install-deps.R).
R ?= R
RSCRIPT ?= Rscript
BUILD ?= build
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(BUILD)/dravolin_$(VERSION).tar.gz
# Compile jobs: the machine's cores, at most 4.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -le 4 ] || n=4; echo $$n)
# Packages installed from CRAN for building and testing live in the build's
# own library, which the R runs that build and check see (the package itself
# is installed into R's default library).
DEPS_LIB := $(abspath $(BUILD))/Rdeps
WITH_DEPS := R_LIBS=$(DEPS_LIB)$(if $(R_LIBS),:$(R_LIBS))
export JOBS

.PHONY: all deps tarball install demo test test-cpp test-r check bench clean \
  sanitize valgrind fuzz lint

all: install

deps:
	@$(WITH_DEPS) $(RSCRIPT) tools/install-deps.R $(DEPS_LIB) || \
	  echo "note: the vignette needs the packages and programs reported missing above"

# The tarball carries the built vignette when knitr, rmarkdown and pandoc are
# there, and is built without it otherwise (install then says so).
# Objects left in src/ by an in-place install (R CMD INSTALL .) would be
# copied into the build and linked without regard to changed headers.
tarball: deps
	@mkdir -p $(BUILD)
	rm -f $(TARBALL)
	@find src \( -name '*.o' -o -name '*.so' \) -exec rm -f {} +
	@cd $(BUILD) && if $(WITH_DEPS) $(RSCRIPT) -e 'quit(status = !(nzchar(Sys.which("pandoc")) && all(sapply(c("knitr", "rmarkdown"), requireNamespace, quietly = TRUE))))'; then \
	  echo "R CMD build $(CURDIR)"; \
	  MAKEFLAGS=-j$(JOBS) $(WITH_DEPS) $(R) CMD build $(CURDIR); \
	else \
	  echo "note: building without the vignette (knitr, rmarkdown and pandoc are needed for it)"; \
	  MAKEFLAGS=-j$(JOBS) $(WITH_DEPS) $(R) CMD build --no-build-vignettes $(CURDIR); \
	fi

install: tarball
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL $(TARBALL)

demo: install
	$(RSCRIPT) tools/demo.R

test:
	BUILD=$(BUILD) tools/run-tests

test-cpp:
	BUILD=$(BUILD) SUITES=cpp tools/run-tests

test-r:
	BUILD=$(BUILD) SUITES=r tools/run-tests

check: tarball
	$(WITH_DEPS) BUILD=$(BUILD) tools/check-package $(TARBALL)

sanitize:
	tools/sanitize

valgrind:
	tools/valgrind

fuzz:
	tools/fuzz/run

# lintr and clang-format come from Debian, like the compilers.
lint:
	@$(RSCRIPT) -e 'quit(status = !requireNamespace("lintr", quietly = TRUE))' || \
	  tools/apt-install r-cran-lintr
	@command -v clang-format >/dev/null || tools/apt-install clang-format
	$(WITH_DEPS) $(RSCRIPT) tools/lint.R
	tools/check-format

bench:
	$(MAKE) -C bench

# Keeps the packages installed into the build's own library.
clean:
	rm -rf $(BUILD)/cpp $(BUILD)/pkg $(BUILD)/Rlib $(BUILD)/san $(BUILD)/*.tar.gz \
	  $(BUILD)/*.Rcheck src/*.o src/*/*.o src/*.so
