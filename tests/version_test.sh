#!/usr/bin/env bash
# One version everywhere: the header's three numbers, the DLL's version
# resource, the CMake package and the release archive's name.
#   version_test.sh HEADER DLL PACKAGE_VERSION_FILE ARCHIVE_NAME_FILE
set -uo pipefail
header=$1 dll=$2 package_version_file=$3 archive_name_file=$4
number() { awk -v name="UWPINFO_VERSION_$1" '$1 == "#define" && $2 == name {print $3}' "$header"; }
version="$(number MAJOR).$(number MINOR).$(number PATCH)"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: no version in $header"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

strings16=$(tr -d '\000' <"$dll")
for field in FileVersion ProductVersion; do
  grep -aq "$field$version" <<<"$strings16" || fail "the DLL's $field is not $version"
done
grep -q "set(PACKAGE_VERSION \"$version\")" "$package_version_file" ||
  fail "the CMake package's version is not $version"
[ "$(cat "$archive_name_file")" = "uwpinfo-$version-win64" ] ||
  fail "the archive is not named uwpinfo-$version-win64"
[ $failures -eq 0 ] || exit 1
echo "version $version everywhere"
