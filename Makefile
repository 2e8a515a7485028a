# Drives CMake; everything else is in CMakeLists.txt and CMakePresets.json.
PRESET := mingw-clang
JOBS ?= $(shell nproc)

.PHONY: all setup build test clean
all: build

setup:
	@tools/setup

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

clean:
	rm -rf build
