#include "package_location/path_text.h"

#include <emmintrin.h>
#include <stdint.h>
#include <windows.h>

#include "runtime/compiler.h"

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

// The name's length up to its zero, when that zero lies within its first
// `limit` bytes; otherwise -1. Sixteen bytes at a time from aligned loads: an
// aligned block never spans two pages, and each block loaded holds a byte a
// byte-by-byte scan would read (it reads on to the zero or the limit), so no
// load touches a page that scan would not. The bytes a block holds before
// the name, or past its zero or the limit, are read and never used.
int bounded_length(const char* name, int limit) noexcept {
  const __m128i zero = _mm_setzero_si128();
  auto zeros_in = [&](const char* block) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
  };
  const unsigned skip = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name) & 15);
  const char* block = name - skip;
  int length;
  if (const unsigned zeros = zeros_in(block) >> skip) {
    length = __builtin_ctz(zeros);
  } else {
    // `start` is the name's offset of the next block's first byte.
    for (int start = 16 - static_cast<int>(skip);; start += 16) {
      if (start >= limit) {
        return -1;
      }
      block += 16;
      if (const unsigned more = zeros_in(block)) {
        length = start + __builtin_ctz(more);
        break;
      }
    }
  }
  return length < limit ? length : -1;
}

// Copies exactly `count` bytes (at least one) in the widest pieces that fit,
// the last piece overlapping the one before it rather than running past.
// Every piece is loaded before any store that could overlap it, so a source
// that lies after `to` in the same buffer (a name inside the host's buffer,
// past the path) is copied whole.
UWPINFO_INLINE void copy_bytes(char* to, const char* from, int count) noexcept {
  auto pair = [&](auto piece) {
    constexpr int width = sizeof piece;
    decltype(piece) last;
    __builtin_memcpy(&piece, from, width);
    __builtin_memcpy(&last, from + count - width, width);
    __builtin_memcpy(to, &piece, width);
    __builtin_memcpy(to + count - width, &last, width);
  };
  if (count >= 16) {
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16));
    for (int at = 0; at + 16 < count; at += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), last);
  } else if (count >= 8) {
    pair(uint64_t{});
  } else if (count >= 4) {
    pair(uint32_t{});
  } else if (count >= 2) {
    pair(uint16_t{});
  } else {
    to[0] = from[0];
  }
}

// The conversion itself: the bytes written, or -1 when they would not fit.
UWPINFO_INLINE int convert_units(const wchar_t* text, uint32_t units, char* out,
                                 int capacity) noexcept {
  const int written = WideCharToMultiByte(utf8_code_page, 0, text, static_cast<int>(units), out,
                                          capacity, nullptr, nullptr);
  return written > 0 ? written : -1;
}

}  // namespace

bool append_file_name(char* out, int used, const char* name, int size) noexcept {
  if (used + 1 >= size) {
    return false;
  }
  const int length = bounded_length(name, size - used - 1);
  if (length < 0) {
    return false;
  }
  out[used] = '\\';
  if (length > 0) {
    copy_bytes(out + used + 1, name, length);
  }
  // Written, not copied: a name inside the buffer, or one another thread
  // changes, may no longer hold its zero there.
  out[used + 1 + length] = '\0';
  return true;
}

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
  // A conversion that does not fit sets the last-error value, which the
  // exported frame gives back to the host.
  return convert_units(text, units, out, capacity);
}

}  // namespace uwpinfo::package_location
