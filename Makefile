# Every target does its own set-up on a fresh Debian machine: scripts/setup.sh installs the
# Debian packages that are missing (listed in scripts/debian-packages-cli.txt and
# scripts/debian-packages.txt).
SHELL := /bin/bash
ARGS ?=

.PHONY: setup build cli test run bench fuzz format clean

setup:
	@scripts/setup.sh

# Everything: both programs and the tests. The options are given each time, so a `make cli`
# before leaves nothing out.
build: setup
	@cmake --preset dev -DTARNWICK_BUILD_SHELL=ON -DTARNWICK_BUILD_TESTS=ON > /dev/null
	@cmake --build --preset dev

# The terminal program alone (build/tarnwick-cli): no desktop program, no tests, so neither
# GTK, WebKitGTK nor Node.js is needed.
cli:
	@scripts/setup.sh --cli
	@cmake --preset dev -DTARNWICK_BUILD_SHELL=OFF -DTARNWICK_BUILD_TESTS=OFF > /dev/null
	@cmake --build --preset dev --target tarnwick-cli

test: build
	@ctest --preset dev

# The main job: the desktop program, with the PDFs given as ARGS= queued when its page starts.
# ARGS is read as shell words: a name with blanks is quoted inside it, ARGS='"My report.pdf"'.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run opens the desktop program's window, and this session has no display"; \
	  echo "(neither DISPLAY nor WAYLAND_DISPLAY is set). Run it from a desktop session, or use"; \
	  echo "the terminal program: ./build/tarnwick-cli analyze <file.pdf>"; \
	  exit 2; \
	fi
	./build/tarnwick $(ARGS)

# The benchmark programs are not part of `make build`; this builds them first.
bench: build
	@cmake --build --preset dev --target tarnwick_benchmarks
	@bench/run.sh

# Every fuzz target for FUZZ_SECONDS each (build-fuzz/; not part of CI).
FUZZ_SECONDS ?= 60
fuzz:
	@fuzz/run.sh $(FUZZ_SECONDS)

# Every tracked .cpp and .h with the pinned clang-format (ctest -L lint checks it).
format:
	@scripts/format.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
