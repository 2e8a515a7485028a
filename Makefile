# Drives CMake; everything else is in CMakeLists.txt and CMakePresets.json.
PRESET := mingw-clang
JOBS ?= $(shell nproc)

SCENARIO ?= console

.PHONY: all setup build test demo dist bench clean
all: build

setup:
	@tools/setup

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The C probe against the simulated device: SCENARIO=console (default),
# desktop, no-identity or long-path.
demo: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target uwpinfo-probe wineprefix
	@cd build/bin && ../../tools/wine-run uwpinfo-probe.exe --scenario $(SCENARIO) || \
	  echo "(exit status $$?: in this scenario some queries have no answer)"

# Each export against the bare cost of its runtime calls; prints a report.
bench: build
	@cd build/bin && ../../tools/wine-run uwpinfo_bench.exe

# dist/ holds what a Windows user installs; the zip beside it is the same tree.
dist: build
	@rm -rf dist
	@cmake --install build --prefix dist >/dev/null
	@cd build && cpack --config CPackConfig.cmake >/dev/null
	@rm -f uwpinfo-*-win64.zip
	@cp build/package/uwpinfo-*-win64.zip .
	@echo "made dist/ and $$(ls uwpinfo-*-win64.zip)"

clean:
	rm -rf build dist uwpinfo-*-win64.zip
