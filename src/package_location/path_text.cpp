#include "package_location/path_text.h"

#include <emmintrin.h>
#include <windows.h>

namespace uwpinfo::package_location {

namespace {

constexpr UINT utf8_code_page = 65001;

// The units before the first zero, eight at a time: the scan is on every
// call's path, and a loop that may stop early is not vectorised for us.
uint32_t units_before_zero(const wchar_t* text, uint32_t length) noexcept {
  uint32_t at = 0;
  for (; length - at >= 8; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128()));
    if (zeros != 0) {
      return at + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(zeros))) / 2;
    }
  }
  while (at < length && text[at] != L'\0') {
    ++at;
  }
  return at;
}

}  // namespace

int convert_to_utf8(const wchar_t* text, uint32_t length, char* out, int capacity) noexcept {
  // A zero-terminated text ends at its first zero.
  const uint32_t units = units_before_zero(text, length);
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
