# Every target does its own set-up on a fresh Debian machine: scripts/setup.sh installs the
# Debian packages that are missing (listed in scripts/debian-packages.txt).
SHELL := /bin/bash
ARGS ?=

.PHONY: setup build test run bench fuzz format clean

setup:
	@scripts/setup.sh

build: setup
	@cmake --preset dev > /dev/null
	@cmake --build --preset dev

test: build
	@ctest --preset dev

# The main job: the desktop program, with the PDFs given as ARGS= queued when its page starts.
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

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
