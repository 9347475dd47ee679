# The two set-up commands: `make demo` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: demo check build deps

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cd examples && TRVNHOME=$(CURDIR)/$(BUILD)/share/tervan $(CURDIR)/$(BUILD)/bin/tervan demo.tcl -noplot

check: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
