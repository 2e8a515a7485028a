#!/usr/bin/env bash
# Builds the library once more with one toolchain from a second copy of the
# sources, in a build folder of another name and depth, with a second NuGet
# cache (and so another HOME), under a changed environment: every variable the
# compiler drivers and linkers read set to a different value (a harmless one
# if it were read), another time zone, locale and umask. Compares the DLL, its
# PDB and the import libraries byte for byte with the tested build's. The
# FILE dist.zip stands for the install tree zipped as `make dist` zips it;
# with ARM64_TREE set (an ARM64 build tree, whose own build is compared by
# its own run of this test), both builds' trees take its ARM64 files. With
# USER_FLAGS set, the second build also has them in every language's flags,
# as a user's toolchain file would put them, and must still give the same
# bytes (the ARM64 image's architecture level, say).
#   [ARM64_TREE=DIR] [USER_FLAGS=FLAGS] reproducible_test.sh SOURCE_DIR TOOLCHAIN_FILE BUILT_TREE
#     SCRATCH_DIR FILE...
set -euo pipefail
source_dir=$1 toolchain=$2 built=$3 scratch=$4 arm64_tree=${ARM64_TREE:-} user_flags=${USER_FLAGS:-}
shift 4
files=("$@")
other_source="$scratch/second copy/of the sources"
other_build="$scratch/another/build-folder/deeper"
rm -rf "$scratch"
mkdir -p "$other_source" "$other_build" "$scratch/home" "$scratch/nuget" "$scratch/empty"
# The sources as they stand, without build trees.
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git -cf - . |
  tar -C "$other_source" -xf -
toolchain_name=$(basename "$toolchain")
(
  umask 077
  export HOME="$scratch/home" NUGET_PACKAGES="$scratch/nuget"
  export TZ=Pacific/Kiritimati LANG=C.UTF-8 LC_ALL=C.UTF-8
  export LIBRARY_PATH="$scratch/empty" CPATH="$scratch/empty" C_INCLUDE_PATH="$scratch/empty"
  export CPLUS_INCLUDE_PATH="$scratch/empty" OBJC_INCLUDE_PATH="$scratch/empty"
  export CCC_OVERRIDE_OPTIONS="# +-DUWPINFO_UNUSED_DEFINITION" SOURCE_DATE_EPOCH=86400
  export CL=/DUWPINFO_UNUSED_DEFINITION _CL_=/DUWPINFO_UNUSED_DEFINITION
  export LINK=/nologo _LINK_=/nologo INCLUDE="$scratch/empty" LIB="$scratch/empty"
  export EXTERNAL_INCLUDE="$scratch/empty"
  cmake -S "$other_source" -B "$other_build" -G Ninja \
    --toolchain "$other_source/cmake/$toolchain_name" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${arm64_tree:+-DUWPINFO_MSVC_ARM64_BUILD_DIR="$arm64_tree"} \
    ${user_flags:+"-DCMAKE_C_FLAGS_INIT=$user_flags" "-DCMAKE_CXX_FLAGS_INIT=$user_flags"} \
    ${user_flags:+"-DCMAKE_ASM_FLAGS_INIT=$user_flags"} \
    >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
  cmake --build "$other_build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
  if [[ " ${files[*]} " == *" dist.zip "* ]]; then
    cmake --install "$other_build" --prefix "$scratch/installed-2" >/dev/null
    # The tree made again file by file in reverse order of the names, on
    # another file system where there is one: a folder's listing order then
    # differs from the first tree's, which an archive must not follow.
    tree2="$scratch/tree-2"
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      tree2=$(mktemp -d -p /dev/shm uwpinfo-tree-2.XXXXXX)
      trap 'rm -rf "$tree2"' EXIT
    fi
    (cd "$scratch/installed-2" && find . -type f | LC_ALL=C sort -r) | while read -r file; do
      mkdir -p "$tree2/$(dirname "$file")"
      cp -p "$scratch/installed-2/$file" "$tree2/$file"
    done
    # Another user's files, where the test may make them so.
    if [ "$(id -u)" = 0 ]; then chown -R 4242:4242 "$tree2"; fi
    "$other_source/tools/zip-tree" "$tree2" top "$other_build/dist.zip" 1766448000
  fi
)
if [[ " ${files[*]} " == *" dist.zip "* ]]; then
  cmake --install "$built" --prefix "$scratch/tree-1" >/dev/null
  "$source_dir/tools/zip-tree" "$scratch/tree-1" top "$scratch/dist.zip" 1766448000
  built_zip="$scratch/dist.zip"
fi
failures=0
for file in "${files[@]}"; do
  ours="$built/$file"
  [ "$file" = dist.zip ] && ours=$built_zip
  if ! cmp "$ours" "$other_build/$file"; then
    echo "FAIL: $file differs between the two builds"
    failures=1
  fi
done
[ $failures -eq 0 ] || exit 1
rm -rf "$scratch"
echo "reproducible with $toolchain_name: ${files[*]} identical from two source folders, build folders and environments${user_flags:+, the second with $user_flags}"
