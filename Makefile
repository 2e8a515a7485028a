# Drives CMake; everything else is in CMakeLists.txt and CMakePresets.json.
PRESET := mingw-clang
MSVC_PRESET := msvc-clang-cl
JOBS ?= $(shell nproc)

SCENARIO ?= console

# The MSVC-mode image (clang-cl, lld-link, the Windows SDK from NuGet) needs
# the .NET SDK's NuGet client; without it, only the shipped image is built and
# tested, and the build says so.
DOTNET := $(shell command -v dotnet 2>/dev/null)
ifneq ($(DOTNET),)
MSVC_BUILD_DIR := $(CURDIR)/build/msvc
else
MSVC_BUILD_DIR :=
endif

.PHONY: all setup build build-msvc test demo dist bench clean
all: build

setup:
	@tools/setup

build-msvc: setup
ifneq ($(DOTNET),)
	@cmake --preset $(MSVC_PRESET) >/dev/null
	@cmake --build --preset $(MSVC_PRESET) -j $(JOBS)
else
	@echo "skipped (no .NET SDK): the MSVC-mode image, its tests, the SDK declaration check and the images' comparison"
endif

build: setup build-msvc
	@cmake --preset $(PRESET) -DUWPINFO_MSVC_BUILD_DIR=$(MSVC_BUILD_DIR) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The C probe against the simulated device: SCENARIO=console (default),
# desktop, no-identity or long-path.
demo: setup
	@cmake --preset $(PRESET) -DUWPINFO_MSVC_BUILD_DIR=$(MSVC_BUILD_DIR) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target uwpinfo-probe wineprefix
	@cd build/bin && ../../tools/wine-run uwpinfo-probe.exe --scenario $(SCENARIO) || \
	  echo "(exit status $$?: in this scenario some queries have no answer)"

# Each export against the bare cost of its runtime calls; prints a report.
bench: build
	@cd build/bin && ../../tools/wine-run uwpinfo_bench.exe

# dist/ holds what a Windows user installs; the zip beside it is the same
# tree, its files dated at the commit's time (1980-01-01, the zip format's
# first day, outside a git checkout).
ZIP_TIME = $(shell git log -1 --format=%ct 2>/dev/null || echo 315532800)
dist: build
	@rm -rf dist
	@rm -f uwpinfo-*-win64.zip
	@cmake --install build --prefix dist >/dev/null
	@tools/zip-tree dist "$$(cat build/archive-name.txt).zip" $(ZIP_TIME)
	@echo "made dist/ and $$(cat build/archive-name.txt).zip"

clean:
	rm -rf build dist uwpinfo-*-win64.zip
