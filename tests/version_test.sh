#!/usr/bin/env bash
# One version everywhere: the header's three numbers, the DLL's version
# resource (its strings and its fixed part), the CMake package and the
# release archive's name; and the changelog's newest entry is that version's.
#   version_test.sh HEADER DLL PACKAGE_VERSION_FILE ARCHIVE_NAME_FILE CHANGELOG
set -uo pipefail
header=$1 dll=$2 package_version_file=$3 archive_name_file=$4 changelog=$5
number() { awk -v name="UWPINFO_VERSION_$1" '$1 == "#define" && $2 == name {print $3}' "$header"; }
version="$(number MAJOR).$(number MINOR).$(number PATCH)"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: no version in $header"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

strings16=$(tr -d '\000' <"$dll")
for field in FileVersion ProductVersion; do
  grep -aq "$field$version" <<<"$strings16" || fail "the DLL's $field is not $version"
done
# The fixed part (VS_FIXEDFILEINFO: what Explorer and installers compare),
# after its signature 0xFEEF04BD: the structure's version, then the file's
# and the product's versions, each as two 32-bit halves of 16-bit numbers.
signature=$(LC_ALL=C grep -obUaP -m1 '\xBD\x04\xEF\xFE' "$dll" | cut -d: -f1)
if [ -z "$signature" ]; then
  fail "the DLL has no fixed version information"
else
  read -r file_ms file_ls product_ms product_ls < <(od -An -tu4 -j $((signature + 8)) -N16 "$dll")
  four() { echo "$(($1 >> 16)).$(($1 & 0xFFFF)).$(($2 >> 16)).$(($2 & 0xFFFF))"; }
  [ "$(four "$file_ms" "$file_ls")" = "$version.0" ] ||
    fail "the DLL's fixed file version is $(four "$file_ms" "$file_ls"), not $version.0"
  [ "$(four "$product_ms" "$product_ls")" = "$version.0" ] ||
    fail "the DLL's fixed product version is $(four "$product_ms" "$product_ls"), not $version.0"
fi
grep -q "set(PACKAGE_VERSION \"$version\")" "$package_version_file" ||
  fail "the CMake package's version is not $version"
[ "$(cat "$archive_name_file")" = "uwpinfo-$version-win-x64-arm64" ] ||
  fail "the archive is not named uwpinfo-$version-win-x64-arm64"
# The NuGet package's release notes are this section.
newest=$(awk '/^## / {print $2; exit}' "$changelog")
[ "$newest" = "$version" ] && grep -qx "## $version" "$changelog" ||
  fail "the newest entry of $changelog is '## ${newest:-(none)}', not '## $version'"
[ $failures -eq 0 ] || exit 1
echo "version $version everywhere"
