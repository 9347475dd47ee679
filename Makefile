# The set-up commands: `make tervan` (the executable and its installation
# tree only), `make demo` and `make check`; and the checked run of the
# whole suite, `make check-sanitize`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
# Further options of the normal build's configuration, e.g.
# CMAKE_OPTIONS=-DTERVAN_LINE_TABLES=OFF (full debug information); kept in
# its cache.
CMAKE_OPTIONS ?=
# Compiler-cache entries keyed on paths below the checkout and not on the
# build's working directory, so that another clone of the same sources
# (CI's, a second work tree) reuses them.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: tervan demo check check-sanitize check-sanitize-all build bench deps fuzz fuzz-build fuzz-replay flows

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)

# The executable, the help viewer and the installation tree with its
# reference and examples: no tests, no benchmarks.
tervan: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS) --target tervan tervan_doc

# The benchmarks (build/bench/), outside the default build.
bench: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks

# The demo runs in build/demo and writes its files there.
demo: tervan
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && $(CURDIR)/$(BUILD)/bin/tervan $(CURDIR)/$(BUILD)/share/tervan/examples/demo.tcl -noplot

check: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# The whole suite built with the address and undefined-behaviour sanitizers
# (and the asserts) in its own build directory; leaks fail the run too, but
# for the caches of the system libraries listed in tests/lsan.supp.
# `make check-sanitize` leaves out the tests labelled long (5 s or more in
# the normal build, five to fifteen times that here; `make check` runs them),
# `make check-sanitize-all` runs them too.
SANITIZE_SKIP ?= memlimit|long

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DTERVAN_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest -j $(JOBS) --output-on-failure -LE '$(SANITIZE_SKIP)'

check-sanitize-all:
	$(MAKE) check-sanitize SANITIZE_SKIP=memlimit

# Fuzz targets under the address and undefined-behaviour checkers (clang,
# libFuzzer), in their own build directory. `make fuzz` mutates for
# FUZZ_TIME seconds per target (its verdict depends on what it happens to
# find, so it stays out of CI); `make fuzz-replay` runs every kept corpus
# and crash input once, the same way each time, as CI does.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERVAN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)

fuzz-replay: fuzz-build
	bash scripts/run-fuzz.sh $(FUZZ_BUILD) replay

# Generated process flows: COUNT flows from seed SEED over the full ranges
# (the suite's script.flows runs a few with some kinds left out), in JOBS
# processes; the table of broken flows and refused steps is printed, each
# broken flow's script kept in FLOWS_DIR.
SEED ?= 1
COUNT ?= 1000
FLOWS_DIR ?= $(BUILD)/flows-$(SEED)

flows: tervan
	TERVAN_EXE=$(CURDIR)/$(BUILD)/bin/tervan bash scripts/run-flows.sh $(SEED) $(COUNT) $(JOBS) $(CURDIR)/$(FLOWS_DIR)
