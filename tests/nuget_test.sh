#!/usr/bin/env bash
# The native NuGet package as Visual Studio's project systems take it, with the
# .NET SDK's MSBuild and NuGet client (the engines Visual Studio runs) and
# NuGet's own command-line client for packages.config. Each run starts from a
# fresh package cache in the build tree, so no stale copy of the same version
# can answer.
#   nuget_test.sh STAGE SOURCE_DIR BUILD_DIR [DLL]
# STAGE: package (pack it and check its files), cpp (a .vcxproj through
# packages.config), csharp (a C# program through PackageReference, run under
# Wine beside DLL), declarations (the C# file as UWP compiles it, and its
# DllImports against the header and the DLL's exports).
set -uo pipefail
stage=$1 source_dir=$(realpath "$2") build_dir=$(realpath "$3") dll=${4:-}
work=$build_dir/nuget-test
export NUGET_PACKAGES=$work/packages DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
export DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
version=$(sed 's/^uwpinfo-\(.*\)-win64$/\1/' "$build_dir/archive-name.txt")
package=$work/feed/uwpinfo.$version.nupkg
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/support/checks.sh"
dotnet_framework=net$(dotnet --version | cut -d. -f1).0
# A folder of the test's own with a NuGet.Config that adds the feed to the
# machine's sources.
project_copy() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  cp -r "$source_dir/tests/nuget/$1/." "$work/$1/"
  for file in "$work/$1"/*; do sed -i "s/@VERSION@/$version/g" "$file"; done
  cat >"$work/$1/NuGet.Config" <<CONFIG
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources><add key="uwpinfo-test-feed" value="$work/feed" /></packageSources>
</configuration>
CONFIG
}

case $stage in
package)
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install "$build_dir" --prefix "$work/tree" >/dev/null
  # Packed as `make dist` packs it, at the commit's time.
  commit_time=$(commit_time "$source_dir")
  "$source_dir/tools/nuget-pack" "$build_dir" "$work/tree" "$work/feed" "$commit_time" ||
    { echo "FAIL: the package was not made"; exit 1; }
  # Every entry is dated at that time.
  why=$(entries_dated_at "$package" "$commit_time") || fail "$why"
  # The package's files are the install tree's, byte for byte, where the
  # project systems look for them.
  while read -r entry file; do
    unzip -p "$package" "$entry" | cmp -s - "$work/tree/$file" ||
      fail "$entry is not the install tree's $file"
  done <<MAP
build/native/include/uwpinfo.h include/uwpinfo.h
build/native/lib/x64/uwpinfo.lib lib/uwpinfo.lib
runtimes/win-x64/native/uwpinfo.dll bin/uwpinfo.dll
runtimes/win-x64/native/uwpinfo.pdb bin/uwpinfo.pdb
contentFiles/cs/any/Uwpinfo.cs include/Uwpinfo.cs
README.md README.md
LICENSE LICENSE
MAP
  entries=$(unzip -Z1 "$package" | LC_ALL=C sort)
  for entry in build/native/uwpinfo.targets build/netstandard2.0/uwpinfo.targets uwpinfo.nuspec; do
    grep -qxF "$entry" <<<"$entries" || fail "the package lacks $entry"
  done
  nuspec=$(unzip -p "$package" uwpinfo.nuspec)
  for field in "<id>uwpinfo</id>" "<version>$version</version>" '<license type="expression">MIT</license>' \
    "<readme>README.md</readme>" "<tags>native "; do
    grep -qF -- "$field" <<<"$nuspec" || fail "the nuspec lacks $field"
  done
  # Deterministic: packed again from a second install, it is the same bytes.
  cmake --install "$build_dir" --prefix "$work/tree-again" >/dev/null
  "$source_dir/tools/nuget-pack" "$build_dir" "$work/tree-again" "$work/feed-again" "$commit_time"
  cmp "$package" "$work/feed-again/uwpinfo.$version.nupkg" || fail "two packs of one tree differ"
  ;;

cpp)
  project_copy cpp
  project=$work/cpp
  # NuGet's own client installs packages.config packages as Visual Studio
  # does, into packages/ID.VERSION beside the project.
  printf '<Project Sdk="Microsoft.NET.Sdk"><PropertyGroup><TargetFramework>%s</TargetFramework></PropertyGroup><ItemGroup><PackageDownload Include="NuGet.CommandLine" Version="[6.13.1]" /></ItemGroup></Project>\n' \
    "$dotnet_framework" >"$work/nuget-client.proj"
  dotnet restore "$work/nuget-client.proj" >"$work/nuget-client.log" 2>&1 ||
    { cat "$work/nuget-client.log"; exit 1; }
  nuget_exe=$NUGET_PACKAGES/nuget.commandline/6.13.1/tools/NuGet.exe
  (cd "$project" && mono "$nuget_exe" install packages.config -OutputDirectory packages \
    -ConfigFile NuGet.Config -NonInteractive) >"$work/cpp-install.log" 2>&1 ||
    { cat "$work/cpp-install.log"; exit 1; }
  root=$project/packages/uwpinfo.$version
  [ -f "$root/build/native/uwpinfo.targets" ] || fail "packages.config left no $root/build/native/uwpinfo.targets"
  # One metadata value of the project's items of one type, a line an item,
  # from MSBuild's own evaluation.
  metadata() {
    dotnet msbuild "$project/App.vcxproj" -nologo -getItem:"$1" |
      sed -n "s/^ *\"$2\": \"\(.*\)\",\{0,1\}$/\1/p"
  }
  include=$(metadata ClCompile AdditionalIncludeDirectories | tr ';' '\n' | grep . | head -1)
  [ -f "$include/uwpinfo.h" ] || fail "the include folder '$include' holds no uwpinfo.h"
  library=$(metadata Link AdditionalDependencies | tr ';' '\n' | grep . | head -1)
  [ "$(basename "$library")" = uwpinfo.lib ] && cmp -s "$library" "$root/build/native/lib/x64/uwpinfo.lib" ||
    fail "the linker is not given the package's uwpinfo.lib: '$library'"
  content=$(metadata None FullPath)
  [ "$(wc -l <<<"$content")" = 1 ] && [ "$(basename "$content")" = uwpinfo.dll ] &&
    cmp -s "$content" "$root/runtimes/win-x64/native/uwpinfo.dll" ||
    fail "the project's content is not the package's one uwpinfo.dll: $content"
  [ "$(metadata None DeploymentContent)" = true ] || fail "uwpinfo.dll is not deployment content"
  [ "$(metadata None Link)" = uwpinfo.dll ] || fail "uwpinfo.dll is not placed by its file name"
  # x64 builds; any other platform stops with the package's error.
  for platform in x64 Win32 ARM64 ARM; do
    output=$(dotnet msbuild "$project/App.vcxproj" -nologo -t:UwpinfoCheckPlatform -p:Platform=$platform 2>&1)
    status=$?
    if [ $platform = x64 ]; then
      [ $status -eq 0 ] || fail "the x64 build stopped: $output"
    else
      [ $status -ne 0 ] && grep -q "UWPINFO001.*for the platform '$platform'" <<<"$output" ||
        fail "the $platform build did not stop with UWPINFO001: $output"
    fi
  done
  ;;

csharp)
  project_copy csharp
  project=$work/csharp
  # Two copies of the DLL would fail app packaging: the program gets the one
  # from runtimes/win-x64/native, and no content item names it.
  dotnet restore "$project/Consumer.csproj" -p:UwpinfoVersion=$version >"$work/csharp-restore.log" 2>&1 ||
    { cat "$work/csharp-restore.log"; exit 1; }
  items=$(dotnet msbuild "$project/Consumer.csproj" -nologo -p:UwpinfoVersion=$version \
    -getItem:Content -getItem:None 2>&1) || { echo "$items"; exit 1; }
  grep -q 'uwpinfo.dll' <<<"$items" && fail "uwpinfo.dll is added as content: $items"
  rm -rf "$work/csharp-out"
  dotnet publish "$project/Consumer.csproj" -nologo -c Release -p:UwpinfoVersion=$version \
    -o "$work/csharp-out" >"$work/csharp-publish.log" 2>&1 || { cat "$work/csharp-publish.log"; exit 1; }
  copies=$(find "$work/csharp-out" "$project/bin" -iname uwpinfo.dll | sort)
  [ -f "$work/csharp-out/uwpinfo.dll" ] || fail "uwpinfo.dll is not beside the published program"
  cmp -s "$work/csharp-out/uwpinfo.dll" <(unzip -p "$package" runtimes/win-x64/native/uwpinfo.dll) ||
    fail "the program's uwpinfo.dll is not the package's"
  [ "$(find "$work/csharp-out" -iname uwpinfo.dll | wc -l)" = 1 ] || fail "more than one uwpinfo.dll: $copies"
  # Only x64: another runtime identifier, or AnyCPU without one, stops the build.
  for rid in win-arm64 win-x86 ""; do
    output=$(dotnet build "$project/Consumer.csproj" -nologo -p:UwpinfoVersion=$version \
      -p:RuntimeIdentifier=$rid -p:SelfContained=false 2>&1)
    status=$?
    [ $status -ne 0 ] && grep -q 'UWPINFO001' <<<"$output" ||
      fail "a build for '${rid:-AnyCPU}' did not stop with UWPINFO001"
  done
  # The program under Wine against the image under test and the simulated
  # runtime. .NET loads its IL assemblies through the loader, which hands a
  # .NET image to mscoree: the prefix's usual override that keeps mscoree
  # off must not apply.
  cp "$dll" "$work/csharp-out/uwpinfo.dll"
  run() {
    (cd "$work/csharp-out" && UWPSIM_SCENARIO=$1 WINEDLLOVERRIDES=mshtml= \
      "$source_dir/tools/wine-run" Consumer.exe | tr -d '\r')
  }
  folder=$'C:\\Program Files\\WindowsApps\\Contoso.Jeu-\xC3\x89t\xC3\xA9_1.2.0.0_x64__8wekyb3d8bbwe'
  expected="bundle path: $folder
file path: $folder\\Assets\\logo.png
screen size: 3840 x 2160
refresh rate: 59.94006"
  output=$(run console)
  [ "$output" = "$expected" ] || fail "the C# program answered"$'\n'"$output"$'\n'"expected"$'\n'"$expected"
  expected="bundle path: (none)
file path: (none)
screen size: 3840 x 2160
refresh rate: 59.94006"
  output=$(run long-path)
  [ "$output" = "$expected" ] || fail "over-long, the C# program answered"$'\n'"$output"
  ;;

declarations)
  project_copy declarations
  project_copy signature
  dotnet build "$work/declarations/Declarations.csproj" -nologo -c Release \
    -p:UwpinfoDeclarations="$source_dir/include/Uwpinfo.cs" -o "$work/declarations-out" \
    >"$work/declarations.log" 2>&1 || { cat "$work/declarations.log"; fail "Uwpinfo.cs does not build as C# 7.3 for netstandard2.0"; }
  exports=$(llvm-readobj-19 --coff-exports "$dll" | awk '$1 == "Name:" {print $2}')
  dotnet build "$work/signature/SignatureCheck.csproj" -nologo -c Release \
    -p:CheckerFramework=$dotnet_framework -o "$work/signature-out" >"$work/signature.log" 2>&1 ||
    { cat "$work/signature.log"; exit 1; }
  dotnet "$work/signature-out/SignatureCheck.dll" \
    "$work/declarations-out/Declarations.dll" "$source_dir/include/uwpinfo.h" $exports ||
    fail "the C# declarations do not match the header and the DLL"
  ;;
*) echo "nuget_test.sh: unknown stage $stage"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "nuget $stage: ok"
