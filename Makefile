# Drives CMake; everything else is in CMakeLists.txt and CMakePresets.json.
PRESET := mingw-clang
MSVC_PRESET := msvc-clang-cl
MSVC_ARM64_PRESET := msvc-clang-cl-arm64
JOBS ?= $(shell nproc)

SCENARIO ?= console

# The MSVC-mode image (clang-cl, lld-link, the Windows SDK from NuGet) needs
# the .NET SDK's NuGet client; without it, only the shipped image is built and
# tested, and the build says so.
DOTNET := $(shell command -v dotnet 2>/dev/null)
ifneq ($(DOTNET),)
MSVC_BUILD_DIR := $(CURDIR)/build/msvc
MSVC_ARM64_BUILD_DIR := $(CURDIR)/build/msvc-arm64
else
MSVC_BUILD_DIR :=
MSVC_ARM64_BUILD_DIR :=
endif

.PHONY: all setup build build-msvc test demo dist dist-requirements bench fuzz coverage clean
all: build

setup:
	@tools/setup

build-msvc: setup
ifneq ($(DOTNET),)
	@cmake --preset $(MSVC_PRESET) >/dev/null
	@cmake --build --preset $(MSVC_PRESET) -j $(JOBS)
	@cmake --preset $(MSVC_ARM64_PRESET) >/dev/null
	@cmake --build --preset $(MSVC_ARM64_PRESET) -j $(JOBS)
else
	@echo "skipped (no .NET SDK): the MSVC-mode images (x64 and ARM64), their tests, the C# interop assembly, the SDK declaration check, the images' comparison, the NuGet package's tests and the C# declarations' tests; docs/building.md says how to install the .NET SDK"
endif

build: setup build-msvc
	@cmake --preset $(PRESET) -DUWPINFO_MSVC_BUILD_DIR=$(MSVC_BUILD_DIR) \
	  -DUWPINFO_MSVC_ARM64_BUILD_DIR=$(MSVC_ARM64_BUILD_DIR) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The C probe against the simulated device: SCENARIO=console (default),
# desktop, no-identity, long-path, build-17763, uhd-120 or mode-switch.
demo: setup
	@cmake --preset $(PRESET) -DUWPINFO_MSVC_BUILD_DIR=$(MSVC_BUILD_DIR) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target uwpinfo-probe wineprefix
	@cd build/bin && ../../tools/wine-run uwpinfo-probe.exe --scenario $(SCENARIO) || { \
	  status=$$?; [ $$status -eq 1 ] || exit $$status; \
	  echo "(exit status 1: in this scenario some queries have no answer)"; }

# Each export against the bare cost of its runtime calls; prints a report.
# Each image against references built by its own toolchain.
bench: build
	@cd build/bin && ../../tools/wine-run uwpinfo_bench.exe
ifneq ($(DOTNET),)
	@cd build/bin && ../../tools/wine-run uwpinfo_bench.exe --dir 'Z:$(subst /,\,$(MSVC_BUILD_DIR))\bin'
endif

# The fuzz target over the portable code (ASan and UBSan) for FUZZ_SECONDS,
# from the kept corpus and what earlier runs found, which build/fuzz/corpus
# keeps; a finding stops it and is written to build/fuzz.
FUZZ_SECONDS ?= 60
fuzz: setup
	@tests/sanitized_test.sh fuzz . build/fuzz $(FUZZ_SECONDS)

# Line and branch coverage of src/ from the portable case table, the race
# driver and the fuzz corpus, and each line that stays uncovered with why.
coverage: setup
	@tests/sanitized_test.sh coverage . build/coverage

# dist/ holds what a Windows user installs, x64 and ARM64; the zip beside it
# is the same tree under one top-level folder, and the NuGet package beside
# that is made from it. Their files are dated at the commit's time
# (1980-01-01, the zip format's first day, outside a git checkout). The ARM64
# image needs the Windows SDK that the .NET SDK restores, so one commit gives
# one release only where dotnet is.
ZIP_TIME = $(shell git log -1 --format=%ct 2>/dev/null || echo 315532800)
dist: dist-requirements build
	@rm -rf dist
	@rm -f uwpinfo-*-win-x64-arm64.zip uwpinfo.*.nupkg
	@cmake --install build --prefix dist >/dev/null
	@name=$$(cat build/archive-name.txt) && tools/zip-tree dist $$name $$name.zip $(ZIP_TIME)
	@echo "made dist/ and $$(cat build/archive-name.txt).zip"
	@tools/nuget-pack build dist . $(ZIP_TIME)
	@echo "made $$(ls uwpinfo.*.nupkg)"

# Before anything is built.
dist-requirements:
ifeq ($(DOTNET),)
	@echo "make dist: the release carries the ARM64 image, built in MSVC mode against the Windows SDK that the .NET SDK's NuGet client restores, and there is no dotnet on PATH. Install the .NET SDK (8 or later) and run make dist again; on Debian 12, from Microsoft's packages:" >&2
	@echo "  wget https://packages.microsoft.com/config/debian/12/packages-microsoft-prod.deb && sudo dpkg -i packages-microsoft-prod.deb && sudo apt-get update && sudo apt-get install dotnet-sdk-8.0" >&2
	@echo "(docs/building.md, \"The .NET SDK on Debian 12\")" >&2
	@exit 1
endif

clean:
	rm -rf build dist uwpinfo-*-win-x64-arm64.zip uwpinfo.*.nupkg
