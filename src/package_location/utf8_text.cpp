/*
 * Converts in two passes: the first converter call only measures the text, the second fills a
 * block of that size plus one.
 */
#include "package_location/utf8_text.h"

#include <limits.h>
#include <stdlib.h>
#include <windows.h>

namespace uwpinfo::package_location {

namespace {
constexpr UINT utf8_code_page = 65001;
}

utf8_text::~utf8_text() { free(bytes_); }

runtime::error utf8_text::assign(const wchar_t* text, uint32_t length) noexcept {
  free(bytes_);
  // Cleared before the early returns, so they leave "" and the destructor cannot free the old
  // block again.
  bytes_ = nullptr;
  // The converter takes a signed count, where -1 would mean "up to a zero".
  if (length == 0 || length > INT_MAX) {
    return {};
  }
  const int units = static_cast<int>(length);
  const int size =
      WideCharToMultiByte(utf8_code_page, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return {};
  }
  bytes_ = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (bytes_ == nullptr) {
    return runtime::error::out_of_memory();
  }
  const int written =
      WideCharToMultiByte(utf8_code_page, 0, text, units, bytes_, size, nullptr, nullptr);
  // A counted conversion writes no terminator; the extra byte holds it.
  bytes_[written > 0 ? written : 0] = '\0';
  return {};
}

}  // namespace uwpinfo::package_location
