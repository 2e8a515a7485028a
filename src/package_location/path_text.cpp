#include "package_location/path_text.h"

#include <windows.h>

namespace uwpinfo::package_location {

namespace {
constexpr UINT utf8_code_page = 65001;
}  // namespace

int convert_to_utf8(const wchar_t* text, uint32_t length, char* out, int capacity) noexcept {
  // A zero-terminated text ends at its first zero.
  uint32_t units = 0;
  while (units < length && text[units] != L'\0') {
    ++units;
  }
  if (units == 0) {
    return 0;
  }
  // More units than bytes cannot fit; beyond that the converter tells, since
  // it fails (ERROR_INSUFFICIENT_BUFFER) rather than write past `capacity`.
  if (units > static_cast<uint32_t>(capacity)) {
    return -1;
  }
  const int written = WideCharToMultiByte(utf8_code_page, 0, text, static_cast<int>(units), out,
                                          capacity, nullptr, nullptr);
  return written > 0 ? written : -1;
}

}  // namespace uwpinfo::package_location
