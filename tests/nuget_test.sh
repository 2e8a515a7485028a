#!/usr/bin/env bash
# The native NuGet package as Visual Studio's project systems take it, with the
# .NET SDK's MSBuild and NuGet client (the engines Visual Studio runs) and
# NuGet's own command-line client for packages.config. Each run starts from a
# fresh package cache in the build tree, so no stale copy of the same version
# can answer.
#   nuget_test.sh STAGE SOURCE_DIR BUILD_DIR [DLL]
# STAGE: package (pack it and check its files), cpp (a .vcxproj through
# packages.config), csharp and csharp-no-marshalling (a C# program through
# PackageReference, with runtime marshalling on and off, run under Wine
# beside DLL), analysis (an app under the strictest analysis, with no warning
# from the package), library (an engine's AnyCPU class library and apps that
# take it), platforms (the .NET targets' platform check alone, for every kind
# of project and platform), declarations (the interop assembly's DllImports
# against the header and the DLL's exports).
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
  find "$work/$1" -type f -exec sed -i "s/@VERSION@/$version/g" {} +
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
build/native/lib/x64/uwpinfo.pdb bin/uwpinfo.pdb
build/native/lib/ARM64/uwpinfo.lib arm64/lib/uwpinfo.lib
runtimes/win-arm64/native/uwpinfo.dll arm64/bin/uwpinfo.dll
build/native/lib/ARM64/uwpinfo.pdb arm64/bin/uwpinfo.pdb
lib/netstandard2.0/Uwpinfo.Interop.dll lib/netstandard2.0/Uwpinfo.Interop.dll
lib/netstandard2.0/Uwpinfo.Interop.xml lib/netstandard2.0/Uwpinfo.Interop.xml
LICENSE LICENSE
MAP
  # The package's readme is the one written for it; the tree keeps the full
  # README.
  unzip -p "$package" README.md | cmp -s - "$source_dir/cmake/nuget/README.md" ||
    fail "the package's README.md is not the package readme"
  cmp -s "$work/tree/README.md" "$source_dir/README.md" || fail "the install tree lacks the full README"
  entries=$(unzip -Z1 "$package" | LC_ALL=C sort)
  for entry in build/native/uwpinfo.targets build/netstandard2.0/uwpinfo.targets \
    buildTransitive/netstandard2.0/uwpinfo.targets uwpinfo.nuspec; do
    grep -qxF "$entry" <<<"$entries" || fail "the package lacks $entry"
  done
  # The .NET targets are one file in both places.
  cmp -s <(unzip -p "$package" build/netstandard2.0/uwpinfo.targets) \
    <(unzip -p "$package" buildTransitive/netstandard2.0/uwpinfo.targets) ||
    fail "build/ and buildTransitive/ hold different .NET targets"
  # Nothing under runtimes/ but each architecture's DLL: a C# app carries
  # all of its own.
  runtime_assets=$(grep '^runtimes/' <<<"$entries" | tr '\n' ' ')
  [ "$runtime_assets" = "runtimes/win-arm64/native/uwpinfo.dll runtimes/win-x64/native/uwpinfo.dll " ] ||
    fail "the runtime assets are not each architecture's DLL alone: $runtime_assets"
  # Each architecture's DLL is its image, the x64 one the shipped image.
  for pair in "runtimes/win-x64/native/uwpinfo.dll IMAGE_FILE_MACHINE_AMD64" \
    "runtimes/win-arm64/native/uwpinfo.dll IMAGE_FILE_MACHINE_ARM64"; do
    read -r entry machine <<<"$pair"
    unzip -p "$package" "$entry" >"$work/machine-check.dll"
    llvm-readobj-19 --file-headers "$work/machine-check.dll" | grep -q "Machine: $machine " ||
      fail "$entry is not an image for $machine"
  done
  grep -q '^contentFiles/' <<<"$entries" && fail "the package still compiles a source file into its user's project"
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
  # For each platform the package serves: the include folder, that
  # platform's import library and DLL (the one deployment item), and its
  # symbols beside the DLL in the output folder (never deployment content).
  for pair in "x64 x64 win-x64" "ARM64 ARM64 win-arm64"; do
    read -r platform folder runtime <<<"$pair"
    # One metadata value of the project's items of one type, a line an item,
    # from MSBuild's own evaluation for the platform.
    metadata() {
      dotnet msbuild "$project/App.vcxproj" -nologo -p:Platform=$platform -getItem:"$1" |
        sed -n "s/^ *\"$2\": \"\(.*\)\",\{0,1\}$/\1/p"
    }
    include=$(metadata ClCompile AdditionalIncludeDirectories | tr ';' '\n' | grep . | head -1)
    [ -f "$include/uwpinfo.h" ] || fail "$platform: the include folder '$include' holds no uwpinfo.h"
    library=$(metadata Link AdditionalDependencies | tr ';' '\n' | grep . | head -1)
    [ "$(basename "$library")" = uwpinfo.lib ] &&
      cmp -s "$library" "$root/build/native/lib/$folder/uwpinfo.lib" ||
      fail "$platform: the linker is not given the package's $folder uwpinfo.lib: '$library'"
    content=$(metadata None FullPath)
    [ "$(wc -l <<<"$content")" = 1 ] && [ "$(basename "$content")" = uwpinfo.dll ] &&
      cmp -s "$content" "$root/runtimes/$runtime/native/uwpinfo.dll" ||
      fail "$platform: the project's content is not the package's one $runtime uwpinfo.dll: $content"
    [ "$(metadata None DeploymentContent)" = true ] || fail "$platform: uwpinfo.dll is not deployment content"
    [ "$(metadata None Link)" = uwpinfo.dll ] || fail "$platform: uwpinfo.dll is not placed by its file name"
    rm -rf "$work/cpp-outdir"
    dotnet msbuild "$project/App.vcxproj" -nologo -t:UwpinfoCopySymbols -p:Platform=$platform \
      -p:OutDir="$work/cpp-outdir/" >"$work/cpp-symbols.log" 2>&1 ||
      { cat "$work/cpp-symbols.log"; fail "$platform: the symbols were not copied"; }
    cmp -s "$work/cpp-outdir/uwpinfo.pdb" "$root/build/native/lib/$folder/uwpinfo.pdb" ||
      fail "$platform: the output folder gets no $folder uwpinfo.pdb from the package"
  done
  # x64 and ARM64 build; any other platform stops with the package's error.
  for platform in x64 ARM64 Win32 ARM ARM64EC; do
    output=$(dotnet msbuild "$project/App.vcxproj" -nologo -t:UwpinfoCheckPlatform -p:Platform=$platform 2>&1)
    status=$?
    if [ $platform = x64 ] || [ $platform = ARM64 ]; then
      [ $status -eq 0 ] || fail "the $platform build stopped: $output"
    else
      [ $status -ne 0 ] && grep -q "UWPINFO001.*for the platform '$platform'" <<<"$output" ||
        fail "the $platform build did not stop with UWPINFO001: $output"
      # ARM64EC's refusal says why, which its neighbour ARM64 does not make obvious.
      [ $platform != ARM64EC ] || grep -q "an ARM64EC process cannot load a plain ARM64 DLL" <<<"$output" ||
        fail "the ARM64EC build's UWPINFO001 does not say why: $output"
    fi
  done
  ;;

csharp | csharp-no-marshalling)
  project_copy csharp
  project=$work/csharp
  marshalling=false out=$work/csharp-out marshalling_state=on
  [ "$stage" = csharp-no-marshalling ] &&
    marshalling=true out=$work/csharp-no-marshalling-out marshalling_state=off
  properties=(-p:UwpinfoVersion="$version" -p:DisableRuntimeMarshalling=$marshalling)
  # Two copies of the DLL would fail app packaging: the program gets the one
  # from runtimes/win-x64/native, and no content item names it.
  dotnet restore "$project/Consumer.csproj" "${properties[@]}" >"$work/$stage-restore.log" 2>&1 ||
    { cat "$work/$stage-restore.log"; exit 1; }
  items=$(dotnet msbuild "$project/Consumer.csproj" -nologo "${properties[@]}" \
    -getItem:Content -getItem:None 2>&1) || { echo "$items"; exit 1; }
  grep -q 'uwpinfo.dll' <<<"$items" && fail "uwpinfo.dll is added as content: $items"
  rm -rf "$out"
  dotnet publish "$project/Consumer.csproj" -nologo -c Release "${properties[@]}" \
    -o "$out" >"$work/$stage-publish.log" 2>&1 || { cat "$work/$stage-publish.log"; exit 1; }
  copies=$(find "$out" "$project/bin" -iname uwpinfo.dll | sort)
  [ -f "$out/uwpinfo.dll" ] || fail "uwpinfo.dll is not beside the published program"
  cmp -s "$out/uwpinfo.dll" <(unzip -p "$package" runtimes/win-x64/native/uwpinfo.dll) ||
    fail "the program's uwpinfo.dll is not the package's"
  [ "$(find "$out" -iname uwpinfo.dll | wc -l)" = 1 ] || fail "more than one uwpinfo.dll: $copies"
  symbols=$(find "$out" "$project/bin" -iname uwpinfo.pdb)
  [ -z "$symbols" ] || fail "the C# output carries the native PDB: $symbols"
  if [ "$stage" = csharp ]; then
    # For win-arm64 (framework-dependent and without an apphost, whose ARM64
    # packs are not served here; the ARM64 program is not run): the ARM64
    # DLL, once.
    arm64_out=$work/csharp-arm64-out
    rm -rf "$arm64_out"
    output=$(dotnet build "$project/Consumer.csproj" -nologo -p:UwpinfoVersion=$version \
      -p:RuntimeIdentifier=win-arm64 -p:SelfContained=false -p:UseAppHost=false -o "$arm64_out" 2>&1) ||
      fail "the win-arm64 build failed: $output"
    copies=$(find "$arm64_out" -iname uwpinfo.dll)
    [ "$(wc -l <<<"$copies")" = 1 ] && [ -n "$copies" ] &&
      cmp -s "$copies" <(unzip -p "$package" runtimes/win-arm64/native/uwpinfo.dll) ||
      fail "the win-arm64 program has not the package's ARM64 DLL once: $copies"
    # x64 and ARM64 only: another runtime identifier, or AnyCPU without one,
    # stops the build.
    for rid in win-x86 ""; do
      output=$(dotnet build "$project/Consumer.csproj" -nologo -p:UwpinfoVersion=$version \
        -p:RuntimeIdentifier=$rid -p:SelfContained=false 2>&1)
      status=$?
      [ $status -ne 0 ] && grep -q 'UWPINFO001' <<<"$output" ||
        fail "a build for '${rid:-AnyCPU}' did not stop with UWPINFO001"
    done
  fi
  # The program under Wine against the image under test and the simulated
  # runtime. .NET loads its IL assemblies through the loader, which hands a
  # .NET image to mscoree: the prefix's usual override that keeps mscoree
  # off must not apply.
  cp "$dll" "$out/uwpinfo.dll"
  run() {
    (cd "$out" && UWPSIM_SCENARIO=$1 WINEDLLOVERRIDES=mshtml= \
      "$source_dir/tools/wine-run" Consumer.exe </dev/null | tr -d '\r')
  }
  folder=$'C:\\Program Files\\WindowsApps\\Contoso.Jeu-\xC3\x89t\xC3\xA9_1.2.0.0_x64__8wekyb3d8bbwe'
  default_folder='C:\Program Files\WindowsApps\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe'
  while IFS='|' read -r scenario bundle file size rate; do
    expected="runtime marshalling: $marshalling_state
bundle path: $bundle
file path: $file
null file name: (none)
screen size: $size
refresh rate: $rate"
    output=$(run "$scenario")
    [ "$output" = "$expected" ] ||
      fail "on '$scenario', the C# program answered"$'\n'"$output"$'\n'"expected"$'\n'"$expected"
  done <<SCENARIOS
console|$folder|$folder\\Assets\\logo.png|3840 x 2160|59.94006
long-path|(none)|(none)|3840 x 2160|59.94006
desktop|$default_folder|$default_folder\\Assets\\logo.png|(none)|0
no-identity|(none)|(none)|3840 x 2160|59.94006
SCENARIOS
  ;;

analysis)
  project_copy analysis
  output=$(dotnet build "$work/analysis/Strict.csproj" -nologo -c Release -p:AppFramework=$dotnet_framework 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "the strict app did not build: $output"
  warnings=$(grep -E ': (warning|error) ' <<<"$output" | sort -u)
  [ -z "$warnings" ] || fail "the strict build warned: $warnings"
  # What it built under: the analysers and the properties the test names.
  properties=$(dotnet msbuild "$work/analysis/Strict.csproj" -nologo -p:AppFramework=$dotnet_framework \
    -getProperty:Nullable -getProperty:AnalysisLevel -getProperty:DisableRuntimeMarshalling \
    -getProperty:PublishAot -getProperty:IsAotCompatible -getProperty:EnableAotAnalyzer 2>&1)
  grep -q '"EnableAotAnalyzer": "true"' <<<"$properties" || fail "Native AOT's analysers were off: $properties"
  ;;

library)
  project_copy library
  engine=$work/library/Engine/Engine.csproj app=$work/library/App/App.csproj
  # The library builds AnyCPU, as its template leaves it.
  output=$(dotnet build "$engine" -nologo 2>&1) || fail "the AnyCPU class library did not build: $output"
  # An x64 app that takes it, with and without the package of its own, builds
  # with no warning (one copy of the declarations' types) and gets the DLL once.
  for direct in false true; do
    rm -rf "$work/library/App/bin" "$work/library/App/obj"
    output=$(dotnet build "$app" -nologo -p:RuntimeIdentifier=win-x64 -p:SelfContained=false \
      -p:UwpinfoDirect=$direct 2>&1) ||
      { fail "the x64 app (package of its own: $direct) did not build: $output"; continue; }
    copies=$(find "$work/library/App/bin" -iname uwpinfo.dll)
    [ "$(wc -l <<<"$copies")" = 1 ] && [ -n "$copies" ] &&
      cmp -s "$copies" <(unzip -p "$package" runtimes/win-x64/native/uwpinfo.dll) ||
      fail "the x64 app (package of its own: $direct) has not the package's DLL once: $copies"
  done
  # An AnyCPU app that has the package only through the library is checked.
  output=$(dotnet build "$app" -nologo -p:UwpinfoDirect=false 2>&1)
  status=$?
  [ $status -ne 0 ] && grep -q "UWPINFO001.*builds for 'AnyCPU'" <<<"$output" ||
    fail "an AnyCPU app that has the package through its library did not stop with UWPINFO001: $output"
  ;;

platforms)
  project_copy platforms
  # The targets an SDK-style project imports, from a restored copy of the package.
  mkdir -p "$work/platforms-restore"
  printf '<Project Sdk="Microsoft.NET.Sdk"><PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup><ItemGroup><PackageReference Include="uwpinfo" Version="[%s]" /></ItemGroup></Project>\n' \
    "$version" >"$work/platforms-restore/Restore.csproj"
  cp "$work/platforms/NuGet.Config" "$work/platforms-restore/"
  dotnet restore "$work/platforms-restore/Restore.csproj" >"$work/platforms-restore.log" 2>&1 ||
    { cat "$work/platforms-restore.log"; exit 1; }
  targets=$NUGET_PACKAGES/uwpinfo/$version/buildTransitive/netstandard2.0/uwpinfo.targets
  [ -f "$targets" ] || { fail "no $targets"; exit 1; }
  # OutputType|RuntimeIdentifier|PlatformTarget|the platform named, or "" where it builds
  while IFS='|' read -r kind rid target named; do
    output=$(dotnet msbuild "$work/platforms/Check.proj" -nologo -t:UwpinfoCheckPlatform \
      -p:UwpinfoTargets="$targets" -p:OutputType=$kind -p:RuntimeIdentifier=$rid -p:PlatformTarget=$target \
      </dev/null 2>&1)
    status=$?
    case_name="$kind, runtime '$rid', platform target '$target'"
    if [ -z "$named" ]; then
      [ $status -eq 0 ] || fail "$case_name stopped: $output"
    else
      [ $status -ne 0 ] && grep -q "UWPINFO001: uwpinfo.dll is built for Windows on x64 and ARM64 only, and this project builds for '$named'. Set RuntimeIdentifier to win-x64 or win-arm64" <<<"$output" ||
        fail "$case_name did not stop naming '$named': $output"
    fi
  done <<'CASES'
Exe|win-x64||
Exe|win10-x64||
Exe|win10-x64-aot||
Exe|win7-x64|x64|
Exe|linux-x64||linux-x64
Exe|osx-x64||osx-x64
Exe|win-arm64||
Exe|win10-arm64||
Exe|win10-arm64-aot||
Exe||ARM64|
Exe|win-arm64-musl||win-arm64-musl
Exe|linux-arm64||linux-arm64
Exe|win-x86||win-x86
Exe|win10-arm-aot||win10-arm-aot
Exe|win-x64-musl||win-x64-musl
Exe|||AnyCPU
Exe||AnyCPU|AnyCPU
Exe||x64|
WinExe||x86|x86
AppContainerExe||x64|
AppContainerExe||ARM|ARM
AppContainerExe||ARM64|
AppContainerExe||x86|x86
AppContainerExe|win10-x64-aot|x64|
AppContainerExe|win10-arm64-aot|ARM64|
Library|||
Library||AnyCPU|
Library|win-x64||
Library||x86|x86
Library|win-arm64||
Library|win-arm||win-arm
Library|linux-x64||linux-x64
CASES
  ;;

declarations)
  # The interop assembly as the build made it (C# 7.3, netstandard2.0),
  # against the header and the DLL's exports.
  project_copy signature
  assembly=$build_dir/dotnet/bin/Uwpinfo.Interop.dll
  [ -f "$assembly" ] || { fail "the build made no $assembly"; exit 1; }
  exports=$(llvm-readobj-19 --coff-exports "$dll" | awk '$1 == "Name:" {print $2}')
  dotnet build "$work/signature/SignatureCheck.csproj" -nologo -c Release \
    -p:CheckerFramework=$dotnet_framework -o "$work/signature-out" >"$work/signature.log" 2>&1 ||
    { cat "$work/signature.log"; exit 1; }
  dotnet "$work/signature-out/SignatureCheck.dll" "$assembly" "$source_dir/include/uwpinfo.h" $exports ||
    fail "the C# declarations do not match the header and the DLL"
  ;;
*) echo "nuget_test.sh: unknown stage $stage"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "nuget $stage: ok"
