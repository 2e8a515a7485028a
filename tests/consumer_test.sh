#!/usr/bin/env bash
# A separate project (tests/consumer) against the install tree with
# find_package(uwpinfo), one group of rows at a time:
#   mingw-clang, mingw-gcc, msvc-x64, msvc-arm64: that toolchain in every
#     build type (and no build type); mingw-clang also with a multi-config
#     generator, msvc-x64 also as an app of the Universal Windows Platform.
#     Each cell links, names the architecture's DLL and import library in
#     its configuration, gets the DLL through $<TARGET_RUNTIME_DLLS> and
#     uwpinfo_deploy, and installs it with install(IMPORTED_RUNTIME_ARTIFACTS);
#     MinGW programs run under Wine, MSVC-mode DLLs (no C runtime here) are
#     checked for their machine and imports.
#   architectures: the package's choice where no consumer here meets it (a
#     compiler that names no architecture, a compiler and a processor that
#     differ) and its refusals (32-bit, ARM64EC, a tree without ARM64).
#   consumer_test.sh SOURCE_DIR BUILD_DIR GROUP [ARM64_BUILD_DIR]
set -uo pipefail
source_dir=$1 build_dir=$2 group=$3 arm64_build_dir=${4:-}
work=$build_dir/consumer-test/$group
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null || { echo "FAIL: no install tree"; exit 1; }
toolchains=$source_dir/cmake
expected_answer='C:\Program Files\WindowsApps\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\game.dat 3840x2160 59.94'
build_types=(Debug Release RelWithDebInfo MinSizeRel "")

# configure NAME ARGS...: the consumer configured into $work/NAME; the log in
# $work/NAME.log.
configure() {
  local name=$1
  shift
  cmake -S "$source_dir/tests/consumer" -B "$work/$name" "$@" >"$work/$name.log" 2>&1
}
# located NAME CONFIG DLL IMPLIB: what the imported target names in CONFIG.
located() {
  local file=$work/$1/located-$2.txt
  [ "$(cat "$file" 2>/dev/null)" = "dll=$3"$'\n'"linker=$4" ] ||
    fail "$1${2:+ ($2)}: the imported target names"$'\n'"$(cat "$file" 2>&1)"$'\n'"expected dll=$3 linker=$4"
}
# same FILE DLL WHAT: FILE is byte for byte DLL.
same() { cmp -s "$1" "$2" || fail "$3: ${1#"$work"/} is not ${2#"$work"/}"; }

# cell NAME TOOLCHAIN ARCH LINKER CONFIG [CMAKE ARGS...]: one consumer built
# and checked; ARCH x64 or arm64, LINKER mingw (the .dll.a) or msvc (the COFF
# import library), CONFIG the build type ("" for none).
cell() {
  local name=$1 toolchain=$2 arch=$3 linker=$4 config=$5
  shift 5
  local folder=$prefix implib
  [ "$arch" = arm64 ] && folder=$prefix/arm64
  implib=$folder/lib/uwpinfo.lib
  [ "$linker" = mingw ] && implib=$folder/lib/libuwpinfo.dll.a
  if ! configure "$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$config" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" ||
    ! cmake --build "$work/$name" >>"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "$name: the consumer did not build"
    return
  fi
  located "$name" "$config" "$folder/bin/uwpinfo.dll" "$implib"
  same "$work/$name/uwpinfo.dll" "$folder/bin/uwpinfo.dll" "$name: \$<TARGET_RUNTIME_DLLS>"
  same "$work/$name/deployed/uwpinfo.dll" "$folder/bin/uwpinfo.dll" "$name: uwpinfo_deploy"
  same "$work/$name/deployed/uwpinfo.pdb" "$folder/bin/uwpinfo.pdb" "$name: uwpinfo_deploy"
  cmake --install "$work/$name" --prefix "$work/$name-installed" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "$name: the consumer did not install"; }
  same "$work/$name-installed/bin/uwpinfo.dll" "$folder/bin/uwpinfo.dll" \
    "$name: install(IMPORTED_RUNTIME_ARTIFACTS)"
}
# imports NAME FILE MACHINE: an MSVC-mode consumer is an image for MACHINE
# that imports the four functions from uwpinfo.dll.
imports() {
  local headers imported
  headers=$(llvm-readobj-19 --file-headers --coff-imports "$2")
  grep -q "Machine: $3 " <<<"$headers" || fail "$1: the consumer is not an image for $3"
  imported=$(awk '$1 == "Name:" {dll = $2} $1 == "Symbol:" && dll == "uwpinfo.dll" {print $2}' <<<"$headers" |
    sort | tr '\n' ' ')
  [ "$imported" = "uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize " ] ||
    fail "$1: the consumer imports from uwpinfo.dll: $imported"
}
# answers NAME DIR PROGRAM: the MinGW consumer DIR/PROGRAM answers under Wine.
answers() {
  local output
  output=$(cd "$work/$2" && "$source_dir/tools/wine-run" "$3" | tr -d '\r')
  [ "$output" = "$expected_answer" ] || fail "$1: the consumer answered '$output'"
}
# refused NAME MESSAGE ARGS...: find_package stops naming MESSAGE.
refused() {
  local name=$1 message=$2
  shift 2
  if configure "$name" "$@"; then
    fail "$name: the package was found"
  elif ! grep -qF -- "$message" <(tr -s ' \n' ' ' <"$work/$name.log"); then
    cat "$work/$name.log"
    fail "$name: the refusal does not say: $message"
  fi
}
# chosen NAME ARCH ARGS...: a project of no language (so not MinGW's) finds
# ARCH's image and its COFF import library.
chosen() {
  local name=$1 folder=$prefix
  [ "$2" = arm64 ] && folder=$prefix/arm64
  shift 2
  configure "$name" -DCONSUMER_LANGUAGES=NONE -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_PREFIX_PATH="$prefix" "$@" ||
    { cat "$work/$name.log"; fail "$name: the package was not found"; return; }
  located "$name" "" "$folder/bin/uwpinfo.dll" "$folder/lib/uwpinfo.lib"
}

case $group in
mingw-clang | mingw-gcc)
  if [ "$group" = mingw-gcc ]; then
    # GCC from Debian's MinGW-w64, as a porter's own toolchain file names it.
    toolchain=$work/gcc-toolchain.cmake
    printf '%s\n' 'set(CMAKE_SYSTEM_NAME Windows)' 'set(CMAKE_SYSTEM_PROCESSOR x86_64)' \
      'set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)' 'set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)' \
      'set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)' >"$toolchain"
  else
    toolchain=$toolchains/x86_64-w64-mingw32-clang.cmake
  fi
  for config in "${build_types[@]}"; do
    cell "$group-${config:-none}" "$toolchain" x64 mingw "$config"
  done
  answers "$group-Debug" "$group-Debug" consumer.exe
  answers "$group-Debug (uwpinfo_deploy)" "$group-Debug/deployed" deployed.exe
  if [ "$group" = mingw-clang ]; then
    # Ninja Multi-Config: every configuration from one tree.
    name=mingw-clang-multi-config
    if configure $name -G "Ninja Multi-Config" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_CONFIGURATION_TYPES="Debug;Release;RelWithDebInfo" -DCMAKE_PREFIX_PATH="$prefix"; then
      for config in Debug Release RelWithDebInfo; do
        cmake --build "$work/$name" --config $config >>"$work/$name.log" 2>&1 ||
          { cat "$work/$name.log"; fail "$name: the $config build failed"; continue; }
        located $name $config "$prefix/bin/uwpinfo.dll" "$prefix/lib/libuwpinfo.dll.a"
        same "$work/$name/$config/uwpinfo.dll" "$prefix/bin/uwpinfo.dll" "$name ($config): \$<TARGET_RUNTIME_DLLS>"
        same "$work/$name/deployed/$config/uwpinfo.dll" "$prefix/bin/uwpinfo.dll" "$name ($config): uwpinfo_deploy"
        cmake --install "$work/$name" --config $config --prefix "$work/$name-$config" >>"$work/$name.log" 2>&1 ||
          fail "$name: the $config consumer did not install"
        same "$work/$name-$config/bin/uwpinfo.dll" "$prefix/bin/uwpinfo.dll" \
          "$name ($config): install(IMPORTED_RUNTIME_ARTIFACTS)"
      done
      answers "$name (Debug)" "$name/Debug" consumer.exe
    else
      cat "$work/$name.log"
      fail "$name: the consumer did not configure"
    fi
  fi
  ;;
msvc-x64 | msvc-arm64)
  arch=${group#msvc-} machine=IMAGE_FILE_MACHINE_AMD64
  toolchain=$toolchains/x86_64-pc-windows-msvc-clang-cl.cmake
  if [ "$arch" = arm64 ]; then
    [ -n "$arm64_build_dir" ] || { echo "consumer $group: no ARM64 image in this tree"; exit 0; }
    machine=IMAGE_FILE_MACHINE_ARM64 toolchain=$toolchains/aarch64-pc-windows-msvc-clang-cl.cmake
  fi
  for config in "${build_types[@]}"; do
    cell "$group-${config:-none}" "$toolchain" "$arch" msvc "$config"
    imports "$group-${config:-none}" "$work/$group-${config:-none}/consumer.dll" $machine
  done
  if [ "$arch" = x64 ]; then
    # An app of the Universal Windows Platform as CMake makes one: the DLL is
    # also its deployment content (which only Visual Studio's generator, not
    # run here, turns into the app package).
    store_toolchain=$work/windows-store-toolchain.cmake
    printf 'include(%s)\nset(CMAKE_SYSTEM_NAME WindowsStore)\nset(CMAKE_SYSTEM_VERSION 10.0)\n' \
      "$toolchain" >"$store_toolchain"
    cell msvc-x64-windows-store "$store_toolchain" x64 msvc Debug
    [ "$(cat "$work/msvc-x64-windows-store/deployment.txt")" = \
      "content=1"$'\n'"sources=consumer_dll.c;$prefix/bin/uwpinfo.dll" ] ||
      fail "msvc-x64-windows-store: uwpinfo.dll is not the app's deployment content:" \
        "$(cat "$work/msvc-x64-windows-store/deployment.txt")"
    [ "$(cat "$work/msvc-x64-Debug/deployment.txt")" = "content=NOTFOUND"$'\n'"sources=consumer_dll.c" ] ||
      fail "msvc-x64-Debug: a desktop project got deployment content"
  fi
  ;;
architectures)
  chosen processor-only-arm64 arm64 -DCMAKE_SYSTEM_PROCESSOR=aarch64
  chosen processor-only-x64 x64 -DCMAKE_SYSTEM_PROCESSOR=AMD64
  # Visual Studio's -A ARM64 on an x64 host, and -A x64 on an ARM64 host.
  chosen compiler-arm64-on-x64 arm64 -DCMAKE_C_COMPILER_ARCHITECTURE_ID=ARM64 -DCMAKE_SYSTEM_PROCESSOR=AMD64
  chosen compiler-x64-on-arm64 x64 -DCMAKE_CXX_COMPILER_ARCHITECTURE_ID=x64 -DCMAKE_SYSTEM_PROCESSOR=ARM64
  none=(-DCONSUMER_LANGUAGES=NONE -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_PREFIX_PATH="$prefix")
  refused x86 "uwpinfo.dll is built for x64 and ARM64 only, and this project builds for 'X86'." \
    "${none[@]}" -DCMAKE_C_COMPILER_ARCHITECTURE_ID=X86 -DCMAKE_SYSTEM_PROCESSOR=AMD64
  # A real ARM64EC compiler: clang-cl for arm64ec-pc-windows-msvc, which
  # CMake names ARM64EC.
  ec_toolchain=$work/arm64ec-toolchain.cmake
  printf 'set(CMAKE_SYSTEM_PROCESSOR ARM64)\nset(UWPINFO_TARGET arm64ec-pc-windows-msvc)\ninclude(%s)\n' \
    "$toolchains/windows-msvc-clang-cl.cmake" >"$ec_toolchain"
  refused arm64ec "this project builds for ARM64EC: an ARM64EC process cannot load a plain ARM64 DLL" \
    -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ec_toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  # A real 32-bit compiler: Debian's i686 MinGW-w64.
  refused i686-mingw "uwpinfo.dll is built for x64 and ARM64 only, and this project builds for 'i686'." \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc \
    -DCMAKE_PREFIX_PATH="$prefix"
  if [ -n "$arm64_build_dir" ]; then
    cp -r "$prefix" "$work/x64-only"
    rm -r "$work/x64-only/arm64"
    refused tree-without-arm64 "holds no ARM64 image (arm64/lib/uwpinfo.lib)" \
      -DCONSUMER_LANGUAGES=NONE -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=ARM64 \
      -DCMAKE_PREFIX_PATH="$work/x64-only"
  fi
  ;;
*) echo "consumer_test.sh: unknown group $group"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "consumer $group: ok"
