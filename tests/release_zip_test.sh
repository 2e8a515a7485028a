#!/usr/bin/env bash
# The release zip as `make dist` makes it: the install tree's files, each
# under the one top-level folder named after the archive, and nothing else,
# all dated at the commit's time.
#   release_zip_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
work=$build_dir/release-zip-test
rm -rf "$work"
cmake --install "$build_dir" --prefix "$work/tree" >/dev/null
name=$(cat "$build_dir/archive-name.txt")
# Zipped as `make dist` zips it, at the commit's time.
source "$source_dir/tests/support/checks.sh"
commit_time=$(commit_time "$source_dir")
"$source_dir/tools/zip-tree" "$work/tree" "$name" "$work/$name.zip" "$commit_time"
# Every entry is dated at that time.
why=$(entries_dated_at "$work/$name.zip" "$commit_time") || { echo "FAIL: $why"; exit 1; }
entries=$(unzip -Z1 "$work/$name.zip" | LC_ALL=C sort)
expected=$(cd "$work/tree" && find . -type f | sed "s|^\./|$name/|" | LC_ALL=C sort)
if [ "$entries" != "$expected" ]; then
  echo "FAIL: the zip's entries (<) are not the tree's under $name/ (>):"
  diff <(echo "$entries") <(echo "$expected")
  exit 1
fi
echo "release zip: $(wc -l <<<"$entries") files under $name/"
