# make demo   installs the package and runs a short demonstration
# make test   builds and runs every test suite (C++ and R)
# make sanitize   the test suites against AddressSanitizer/UBSan builds
# make valgrind   the testthat suite under valgrind's memory checker
# make fuzz       fuzzes the R entry points and the numerical core
R ?= R
RSCRIPT ?= Rscript

.PHONY: all install demo test test-cpp test-r bench clean sanitize valgrind fuzz

all: install

install:
	$(R) CMD INSTALL --preclean .

demo: install
	$(RSCRIPT) tools/demo.R

test:
	tools/run-tests

test-cpp:
	SUITES=cpp tools/run-tests

test-r:
	SUITES=r tools/run-tests

sanitize:
	tools/sanitize

valgrind:
	tools/valgrind

fuzz:
	tools/fuzz/run

bench:
	$(MAKE) -C bench

clean:
	rm -rf build src/*.o src/*/*.o src/*.so
