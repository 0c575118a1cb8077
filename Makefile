# `make test` and `make run` are the whole set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs under `make fuzz`.
SECONDS ?= 60

.PHONY: all deps configure build test run bench clean test-sanitized fuzz-build fuzz fuzz-replay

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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitized/.
test-sanitized: deps
	@cmake --preset sanitized >/dev/null
	@cmake --build --preset sanitized -j $(JOBS)
	@ctest --preset sanitized -j $(JOBS)

# The libFuzzer targets under Tests/Fuzz/, built by clang 16 with the sanitizers in build-fuzz/.
fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# Each fuzz target runs SECONDS seconds from its committed seeds (new inputs stay in build-fuzz/).
fuzz: fuzz-build
	@FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh run $(SECONDS)

# Each fuzz target runs once over its seeds and saved reproducers.
fuzz-replay: fuzz-build
	@FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh replay

clean:
	rm -rf build build-sanitized build-fuzz
