# `make test` and `make run` are the whole set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
# Tests run at least eight at once, several to a core on a small machine: most of them wait on the
# programs they start (git, sudo, the terminal server, Xvfb) rather than compute.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) > 8 ? $(JOBS) : 8 )))
# Seconds each fuzz target runs under `make fuzz`.
SECONDS ?= 60

.PHONY: all deps configure build build-app test run bench clean test-sanitized fuzz-build fuzz fuzz-replay

# What `make run` starts: the application (its browser module comes with it), the terminal-session
# server it finds beside it and the sandbox runner the set-up installs. The test programs, the
# heavier half of the build, wait for `make test`, in the same build folder.
APP_TARGETS := corvanta quolt corvanta-sandbox
BENCH_TARGETS := AppStartBareWindow $(basename $(notdir $(wildcard Benchmarks/*Benchmark.cpp)))

all: build

deps:
	@bash scripts/install-dependencies.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@[ -e build/Tests/CorvantaDataTests/CorvantaDataTests ] || echo "Building the tests: about 20 minutes on 8 cores the first time, 14 after make run, under an hour on 2; later builds compile only what changed."
	@cmake --build --preset default -j $(JOBS)

build-app: configure
	@[ -e build/App/corvanta ] || echo "Building the application: about 7 minutes on 8 cores the first time, three quarters of an hour on 2; later builds compile only what changed."
	@cmake --build --preset default -j $(JOBS) --target $(APP_TARGETS)

# CTest shows no skipped test's output: each test program prints "Skipped <test>: <reason>", listed here.
test: build
	@status=0; ctest --preset default -j $(TEST_JOBS) || status=$$?; \
	  reasons=$$(grep -a '^Skipped [^ ]*: ' build/Testing/Temporary/LastTest.log 2>/dev/null | LC_ALL=C sort -u); \
	  [ -z "$$reasons" ] || printf '\nWhy the skipped tests did not run:\n%s\n' "$$reasons"; \
	  exit $$status

run: build-app
	@bash scripts/run-app.sh

bench: configure
	@cmake --build --preset default -j $(JOBS) --target $(BENCH_TARGETS)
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
