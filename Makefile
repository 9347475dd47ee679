# The two set-up commands: `make demo` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: demo check build deps fuzz

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cd examples && TRVNHOME=$(CURDIR)/$(BUILD)/share/tervan $(CURDIR)/$(BUILD)/bin/tervan demo.tcl -noplot

check: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# Fuzz targets under the address and undefined-behaviour checkers (clang,
# libFuzzer), each for FUZZ_TIME seconds, in their own build directory.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERVAN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)
