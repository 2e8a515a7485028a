#!/usr/bin/env bash
# The release zip as `make dist` makes it: the install tree's files, each
# under the one top-level folder named after the archive, and nothing else,
# all dated at the commit's time, byte for byte the tree's; and the tree's
# images, symbols and import libraries those of the build: x64 in bin/ and
# lib/, and, where ARM64_BUILD_DIR is given, ARM64 in arm64/bin and arm64/lib.
#   release_zip_test.sh SOURCE_DIR BUILD_DIR [ARM64_BUILD_DIR]
set -euo pipefail
source_dir=$1 build_dir=$2 arm64_build_dir=${3:-}
work=$build_dir/release-zip-test
rm -rf "$work"
cmake --install "$build_dir" --prefix "$work/tree" >/dev/null
name=$(cat "$build_dir/archive-name.txt")
# Zipped as `make dist` zips it, at the time the Makefile gives: the commit's.
source "$source_dir/tests/support/checks.sh"
commit_time=$(commit_time "$source_dir")
dist_time=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s --no-print-directory -C "$source_dir" \
  --eval 'uwpinfo-dist-time: ; @echo $(ZIP_TIME)' uwpinfo-dist-time) ||
  { echo "FAIL: cannot read the time make dist dates the release at"; exit 1; }
[ "$dist_time" = "$commit_time" ] ||
  { echo "FAIL: make dist dates the release at $dist_time, not the commit's time $commit_time"; exit 1; }
"$source_dir/tools/zip-tree" "$work/tree" "$name" "$work/$name.zip" "$dist_time"
# Every entry is dated at that time.
why=$(entries_dated_at "$work/$name.zip" "$commit_time") || { echo "FAIL: $why"; exit 1; }
# In byte order, as the archive's bytes depend on it.
stored=$(unzip -Z1 "$work/$name.zip")
entries=$(LC_ALL=C sort <<<"$stored")
[ "$stored" = "$entries" ] || { echo "FAIL: the zip's entries are not in byte order"; exit 1; }
expected=$(cd "$work/tree" && find . -type f | sed "s|^\./|$name/|" | LC_ALL=C sort)
if [ "$entries" != "$expected" ]; then
  echo "FAIL: the zip's entries (<) are not the tree's under $name/ (>):"
  diff <(echo "$entries") <(echo "$expected")
  exit 1
fi
failed=0
while read -r entry; do
  unzip -p "$work/$name.zip" "$entry" | cmp -s - "$work/tree/${entry#"$name"/}" ||
    { echo "FAIL: the zip's $entry is not the tree's"; failed=1; }
done <<<"$entries"
built=("bin/uwpinfo.dll $build_dir/bin/uwpinfo.dll" "bin/uwpinfo.pdb $build_dir/bin/uwpinfo.pdb"
  "lib/uwpinfo.lib $build_dir/lib/uwpinfo.lib" "lib/libuwpinfo.dll.a $build_dir/lib/libuwpinfo.dll.a")
if [ -n "$arm64_build_dir" ]; then
  built+=("arm64/bin/uwpinfo.dll $arm64_build_dir/bin/uwpinfo.dll"
    "arm64/bin/uwpinfo.pdb $arm64_build_dir/bin/uwpinfo.pdb"
    "arm64/lib/uwpinfo.lib $arm64_build_dir/lib/uwpinfo.lib")
else
  [ ! -e "$work/tree/arm64" ] || { echo "FAIL: an ARM64 folder without an ARM64 build"; failed=1; }
fi
for pair in "${built[@]}"; do
  read -r file origin <<<"$pair"
  cmp -s "$work/tree/$file" "$origin" || { echo "FAIL: the tree's $file is not $origin"; failed=1; }
done
[ $failed -eq 0 ] || exit 1
echo "release zip: $(wc -l <<<"$entries") files under $name/, the images those of the build" \
  "($([ -n "$arm64_build_dir" ] && echo "x64 and ARM64" || echo "x64"))"
