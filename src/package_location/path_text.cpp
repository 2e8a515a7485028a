#include "package_location/path_text.h"

#include <emmintrin.h>
#include <windows.h>

namespace uwpinfo::package_location {

namespace {

constexpr UINT utf8_code_page = 65001;

// The units before the first zero, sixteen at a time: the scan is on every
// call's path, and a loop that may stop early is not vectorised for us.
uint32_t units_before_zero(const wchar_t* text, uint32_t length) noexcept {
  const __m128i zero = _mm_setzero_si128();
  auto zeros_in_eight = [&](uint32_t at) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
  };
  auto first_zero = [](uint32_t at, unsigned zeros) {
    return at + static_cast<uint32_t>(__builtin_ctz(zeros)) / 2;
  };
  if (length < 8) {
    uint32_t at = 0;
    while (at < length && text[at] != L'\0') {
      ++at;
    }
    return at;
  }
  uint32_t at = 0;
  for (; length - at >= 16; at += 16) {
    const unsigned low = zeros_in_eight(at);
    const unsigned high = zeros_in_eight(at + 8);
    if ((low | high) != 0) {
      return low != 0 ? first_zero(at, low) : first_zero(at + 8, high);
    }
  }
  if (length - at >= 8) {
    if (const unsigned zeros = zeros_in_eight(at)) {
      return first_zero(at, zeros);
    }
    at += 8;
  }
  // The last units, in eight that end at `length` and overlap units already
  // found non-zero.
  if (at < length) {
    if (const unsigned zeros = zeros_in_eight(length - 8)) {
      return first_zero(length - 8, zeros);
    }
  }
  return length;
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
