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
commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) || commit_time=315532800
"$source_dir/tools/zip-tree" "$work/tree" "$name" "$work/$name.zip" "$commit_time"
# Every entry is dated at that time, in UTC, to the zip format's two seconds.
dates=$(TZ=UTC zipinfo -T "$work/$name.zip" | awk '$1 ~ /^-/ {print $7}' | LC_ALL=C sort -u)
# (an odd second is rounded down by some writers, up by others).
expected_date=$(date -u -d "@$((commit_time / 2 * 2))" +%Y%m%d.%H%M%S)
rounded_up=$(date -u -d "@$(((commit_time + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
if [ "$dates" != "$expected_date" ] && [ "$dates" != "$rounded_up" ]; then
  echo "FAIL: the zip's entries are dated"$'\n'"${dates:-(none read)}"$'\n'"not $expected_date, the commit's time"
  exit 1
fi
entries=$(unzip -Z1 "$work/$name.zip" | LC_ALL=C sort)
expected=$(cd "$work/tree" && find . -type f | sed "s|^\./|$name/|" | LC_ALL=C sort)
if [ "$entries" != "$expected" ]; then
  echo "FAIL: the zip's entries (<) are not the tree's under $name/ (>):"
  diff <(echo "$entries") <(echo "$expected")
  exit 1
fi
echo "release zip: $(wc -l <<<"$entries") files under $name/"
