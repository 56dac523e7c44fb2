# make demo   installs the package and runs a short demonstration
# make test   builds and runs every test suite (C++ and R)
R ?= R
RSCRIPT ?= Rscript

.PHONY: all install demo test test-cpp test-r bench clean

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

bench:
	$(MAKE) -C bench

clean:
	rm -rf build src/*.o src/*/*.o src/*.so
