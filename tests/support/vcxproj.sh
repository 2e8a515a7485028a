# What a C++ project (.vcxproj) takes from uwpinfo, from the .NET SDK's
# MSBuild's own evaluation. Sourced by test scripts that define fail.

# vcxproj_takes PROJECT PLATFORM LIBRARY DLL SYMBOLS SCRATCH: for PLATFORM,
# the project's include folder holds uwpinfo.h, the linker gets LIBRARY
# (byte for byte), DLL is its one deployment item, placed by its file name,
# and its build copies SYMBOLS into the output folder (never as content).
vcxproj_takes() {
  local project=$1 platform=$2 library=$3 dll=$4 symbols=$5 scratch=$6 include given content
  # One metadata value of the project's items of one type, a line an item.
  metadata() {
    dotnet msbuild "$project" -nologo -p:Platform="$platform" -getItem:"$1" |
      sed -n "s/^ *\"$2\": \"\(.*\)\",\{0,1\}$/\1/p"
  }
  include=$(metadata ClCompile AdditionalIncludeDirectories | tr ';' '\n' | grep . | head -1)
  [ -f "$include/uwpinfo.h" ] || fail "$platform: the include folder '$include' holds no uwpinfo.h"
  given=$(metadata Link AdditionalDependencies | tr ';' '\n' | grep . | head -1)
  [ "$(basename "$given")" = uwpinfo.lib ] && cmp -s "$given" "$library" ||
    fail "$platform: the linker is not given $library: '$given'"
  content=$(metadata None FullPath)
  [ "$(wc -l <<<"$content")" = 1 ] && [ "$(basename "$content")" = uwpinfo.dll ] && cmp -s "$content" "$dll" ||
    fail "$platform: the project's content is not the one $dll: $content"
  [ "$(metadata None DeploymentContent)" = true ] || fail "$platform: uwpinfo.dll is not deployment content"
  [ "$(metadata None Link)" = uwpinfo.dll ] || fail "$platform: uwpinfo.dll is not placed by its file name"
  rm -rf "$scratch"
  dotnet msbuild "$project" -nologo -t:UwpinfoCopySymbols -p:Platform="$platform" \
    -p:OutDir="$scratch/" >"$scratch.log" 2>&1 || { cat "$scratch.log"; fail "$platform: the symbols were not copied"; }
  cmp -s "$scratch/uwpinfo.pdb" "$symbols" || fail "$platform: the output folder gets no $symbols"
}

# vcxproj_platforms PROJECT: x64 and ARM64 build; any other platform stops
# with UWPINFO001, naming it (and ARM64EC saying why).
vcxproj_platforms() {
  local project=$1 platform output status
  for platform in x64 ARM64 Win32 ARM ARM64EC; do
    output=$(dotnet msbuild "$project" -nologo -t:UwpinfoCheckPlatform -p:Platform=$platform 2>&1)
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
}
