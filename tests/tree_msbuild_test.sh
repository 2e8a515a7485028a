#!/usr/bin/env bash
# The install tree (the release archive's contents) taken by hand into Visual
# Studio projects through its uwpinfo.targets, with the import line of the
# README's quick start, by the .NET SDK's MSBuild:
#   cpp: a .vcxproj evaluated for x64 and ARM64 in one project (each
#     platform's import library, its DLL as the one deployment item, its PDB
#     beside it) and refused for every other platform;
#   csharp: a C# program built for each platform, which gets that platform's
#     DLL once and compiles against the tree's Uwpinfo.Interop.dll.
#   tree_msbuild_test.sh STAGE SOURCE_DIR BUILD_DIR
set -uo pipefail
stage=$1 source_dir=$(realpath "$2") build_dir=$(realpath "$3")
work=$build_dir/tree-msbuild-test/$stage
export NUGET_PACKAGES=$work/packages DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
export DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/support/vcxproj.sh"
rm -rf "$work"
mkdir -p "$work"
tree=$work/tree
cmake --install "$build_dir" --prefix "$tree" >/dev/null || { echo "FAIL: no install tree"; exit 1; }
[ -d "$tree/arm64" ] || { echo "tree msbuild $stage: the tree holds no ARM64 image; not run"; exit 0; }
cp -r "$source_dir/tests/tree/$stage" "$work/project"
find "$work/project" -type f -exec sed -i "s|@TREE@|$tree|g" {} +
# The import line of the README's quick start, its archive's folder (as the
# README names it, unpacked into C:\libs) replaced by the tree: a README that
# names another archive, file or form fails here.
source "$source_dir/tests/support/checks.sh"
import=$(quick_start "$source_dir/README.md" zip) || exit 1
archive_folder="C:\\libs\\$(cat "$build_dir/archive-name.txt")"
[[ $import == *"$archive_folder\\"* ]] || { echo "FAIL: the README's import names no $archive_folder: $import"; exit 1; }
import=${import//"$archive_folder"/$tree}
for file in "$work/project/"*proj; do
  fill_in "$file" @QUICK_START_IMPORT@ "$import"
done

case $stage in
cpp)
  for pair in "x64 $tree" "ARM64 $tree/arm64"; do
    read -r platform folder <<<"$pair"
    vcxproj_takes "$work/project/App.vcxproj" $platform "$folder/lib/uwpinfo.lib" "$folder/bin/uwpinfo.dll" \
      "$folder/bin/uwpinfo.pdb" "$work/outdir-$platform"
  done
  vcxproj_platforms "$work/project/App.vcxproj"
  ;;
csharp)
  # The same program with its runtime identifier set inside the project,
  # after the import, where the targets read it only when the build runs.
  sed 's|^\( *\)<Import Project=.*uwpinfo.targets" />|&\n\1<PropertyGroup><RuntimeIdentifier>win-arm64</RuntimeIdentifier></PropertyGroup>|' \
    "$work/project/Consumer.csproj" >"$work/project/Late.csproj"
  grep -q '<RuntimeIdentifier>win-arm64' "$work/project/Late.csproj" || fail "no Late.csproj made"
  # name|project|MSBuild properties|the tree's folder of the DLL it gets
  while IFS='|' read -r name project properties folder; do
    out=$work/out-$name
    # shellcheck disable=SC2086
    output=$(dotnet build "$work/project/$project.csproj" -nologo $properties -o "$out" 2>&1) ||
      { fail "the $name build failed: $output"; continue; }
    copies=$(find "$out" -iname uwpinfo.dll)
    [ "$(wc -l <<<"$copies")" = 1 ] && [ -n "$copies" ] && cmp -s "$copies" "$folder/bin/uwpinfo.dll" ||
      fail "the $name program has not the tree's $folder/bin/uwpinfo.dll once: $copies"
    cmp -s "$out/Uwpinfo.Interop.dll" "$tree/lib/netstandard2.0/Uwpinfo.Interop.dll" ||
      fail "the $name program has not the tree's Uwpinfo.Interop.dll"
  done <<CASES
win-x64|Consumer|-p:RuntimeIdentifier=win-x64|$tree
win-arm64|Consumer|-p:RuntimeIdentifier=win-arm64|$tree/arm64
win10-arm64-aot|Consumer|-p:RuntimeIdentifier=win10-arm64-aot|$tree/arm64
platform-target-x64|Consumer|-p:PlatformTarget=x64|$tree
platform-target-arm64|Consumer|-p:PlatformTarget=ARM64|$tree/arm64
platform-arm64|Consumer|-p:Platform=ARM64|$tree/arm64
runtime-in-project|Late||$tree/arm64
CASES
  for rid in win-x86 ""; do
    output=$(dotnet build "$work/project/Consumer.csproj" -nologo -p:RuntimeIdentifier=$rid 2>&1)
    [ $? -ne 0 ] && grep -q 'UWPINFO001' <<<"$output" || fail "a build for '${rid:-AnyCPU}' did not stop with UWPINFO001"
  done
  ;;
*) echo "tree_msbuild_test.sh: unknown stage $stage"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "tree msbuild $stage: ok"
