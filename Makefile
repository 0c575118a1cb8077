# `make test` and `make run` are the whole set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash scripts/install-dependencies.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default -j $(JOBS)

run: build
	@bash scripts/run-app.sh

bench: build
	@for b in build/Benchmarks/*Benchmark; do echo "== $$b"; $$b; done

clean:
	rm -rf build
