# Every target does its own set-up on a fresh Debian machine: scripts/setup.sh installs the
# Debian packages that are missing (listed in scripts/debian-packages.txt).
SHELL := /bin/bash
ARGS ?=

.PHONY: setup build test run bench format clean

setup:
	@scripts/setup.sh

build: setup
	@cmake --preset dev > /dev/null
	@cmake --build --preset dev

test: build
	@ctest --preset dev

# The main job. Until the desktop program exists: analyse the PDF given as ARGS=.
run: build
	@if [ -z "$(ARGS)" ]; then echo "usage: make run ARGS=<file.pdf>"; exit 2; fi
	./build/tarnwick-cli analyze $(ARGS)

bench: build
	@bench/run.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan
