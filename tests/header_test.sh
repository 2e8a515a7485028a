#!/usr/bin/env bash
# The public header alone, in every language mode a host may build in: it
# must compile without a warning, and declare the functions noexcept from
# C++11 on.
#   header_test.sh INCLUDE_DIR
set -uo pipefail
include=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Uses every declaration, as a host would.
cat >"$work/host.c" <<'SOURCE'
#include "uwpinfo.h"
int main(void) {
  char path[UWPINFO_PATH_BUFFER_SIZE];
  uint32_t width = 0, height = 0;
  float rate;
  path[0] = '\0';
  uwp_GetBundlePath(path);
  uwp_GetBundleFilePath(path, "a");
  uwp_GetScreenSize(&width, &height);
  rate = uwp_GetRefreshRate();
  return (int)(rate + (float)width) + UWPINFO_VERSION_MAJOR + UWPINFO_VERSION_MINOR +
         UWPINFO_VERSION_PATCH;
}
SOURCE
{
  cat "$work/host.c"
  echo 'static_assert(noexcept(uwp_GetBundlePath(nullptr)) && noexcept(uwp_GetRefreshRate()) &&'
  echo '              noexcept(uwp_GetScreenSize(nullptr, nullptr)) &&'
  echo '              noexcept(uwp_GetBundleFilePath(nullptr, nullptr)), "noexcept");'
} >"$work/host11.cpp"
cp "$work/host.c" "$work/host98.cpp"

strict="-pedantic -Wall -Wextra -Werror -fsyntax-only -I$include"
gcc=x86_64-w64-mingw32-gcc gxx=x86_64-w64-mingw32-g++
clang="clang-19 --target=x86_64-w64-mingw32"
cl="clang-19 --driver-mode=cl --target=x86_64-pc-windows-msvc /W4 /WX /Zs /clang:-ffreestanding -I$include"
# name | command | source
cases=(
  "GCC C89|$gcc -std=c89 $strict|host.c"
  "GCC C99|$gcc -std=c99 $strict|host.c"
  "GCC C11|$gcc -std=c11 $strict|host.c"
  "GCC C17|$gcc -std=c17 $strict|host.c"
  "clang C89|$clang -std=c89 $strict|host.c"
  "clang C99|$clang -std=c99 $strict|host.c"
  "clang C11|$clang -std=c11 $strict|host.c"
  "clang C17|$clang -std=c17 $strict|host.c"
  "GCC C++98|$gxx -std=c++98 $strict|host98.cpp"
  "GCC C++11|$gxx -std=c++11 $strict|host11.cpp"
  "GCC C++17|$gxx -std=c++17 $strict|host11.cpp"
  "GCC C++20|$gxx -std=c++20 $strict|host11.cpp"
  "clang C++98|$clang -x c++ -std=c++98 $strict|host98.cpp"
  "clang C++11|$clang -std=c++11 $strict|host11.cpp"
  "clang C++17|$clang -std=c++17 $strict|host11.cpp"
  "clang C++20|$clang -std=c++20 $strict|host11.cpp"
  "clang MSVC mode C|$cl /TC|host.c"
  "clang MSVC mode C++14|$cl /TP|host11.cpp"
  "clang MSVC mode C++17|$cl /std:c++17 /TP|host11.cpp"
  # As MSVC without /Zc:__cplusplus: __cplusplus says C++98, _MSVC_LANG the truth.
  "clang MSVC mode C++17, __cplusplus 199711L|$cl /std:c++17 /clang:-Wno-builtin-macro-redefined /D__cplusplus=199711L /TP|host11.cpp"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name command source <<<"$entry"
  # shellcheck disable=SC2086
  if ! output=$($command "$work/$source" 2>&1); then
    echo "FAIL: $name"
    echo "$output" | head -5
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] || exit 1
echo "header ok in ${#cases[@]} language modes"
