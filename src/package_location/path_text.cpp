#include "package_location/path_text.h"

#include <stdint.h>
#include <windows.h>

#include "package_location/byte_block.h"
#include "runtime/compiler.h"

namespace uwpinfo::package_location {

namespace {

constexpr UINT utf8_code_page = 65001;

// The units before the first zero, sixteen at a time: the scan is on every
// call's path, and a loop that may stop early is not vectorised for us.
uint32_t units_before_zero(const wchar_t* text, uint32_t length) noexcept {
  using namespace byte_block;
  auto zeros_in_eight = [&](uint32_t at) { return zero_units(load(text + at)); };
  // A unit's two bytes are both marked; the first marks the unit.
  auto first_zero = [](uint32_t at, zero_mask zeros) {
    return at + static_cast<uint32_t>(first_byte(zeros)) / 2;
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
    const block low = zeros_in_eight(at);
    const block high = zeros_in_eight(at + 8);
    if (mask_of(either(low, high)) != 0) {
      const zero_mask low_mask = mask_of(low);
      return low_mask != 0 ? first_zero(at, low_mask) : first_zero(at + 8, mask_of(high));
    }
  }
  if (length - at >= 8) {
    if (const zero_mask zeros = mask_of(zeros_in_eight(at))) {
      return first_zero(at, zeros);
    }
    at += 8;
  }
  // The last units, in eight that end at `length` and overlap units already
  // found non-zero.
  if (at < length) {
    if (const zero_mask zeros = mask_of(zeros_in_eight(length - 8))) {
      return first_zero(length - 8, zeros);
    }
  }
  return length;
}

// The name's length up to its zero, when that zero lies within its first
// `limit` bytes; otherwise -1. From aligned loads: an aligned 16-byte block,
// and an aligned 32-byte pair of them, never spans two pages, and each pair
// loaded holds a byte a byte-by-byte scan would read (it reads on to the
// zero or the limit, and a pair is loaded only when it starts within the
// limit and no zero came before it), so no load touches a page that scan
// would not. The bytes a block holds before the name, or past its zero or
// the limit, are read and never used.
UWPINFO_READS_WHOLE_BLOCKS int bounded_length(const char* name, int limit) noexcept {
  using namespace byte_block;
  auto zeros_of = [](const char* where)
                      UWPINFO_READS_WHOLE_BLOCKS { return zero_bytes(load_aligned(where)); };
  const unsigned skip = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name) & 15);
  const char* at = name - skip;  // the next aligned block
  // `start`: the name's offset of the next block's first byte.
  int start = 16 - static_cast<int>(skip);
  int length = -1;
  if (const zero_mask zeros = after(mask_of(zeros_of(at)), skip)) {
    length = first_byte(zeros);
  } else {
    at += 16;
    // One block on its own where the pairs' alignment asks for it.
    if ((reinterpret_cast<uintptr_t>(at) & 16) != 0 && start < limit) {
      if (const zero_mask zeros = mask_of(zeros_of(at))) {
        length = start + first_byte(zeros);
      }
      at += 16;
      start += 16;
    }
    for (; length < 0 && start < limit; at += 32, start += 32) {
      const block low = zeros_of(at);
      const block high = zeros_of(at + 16);
      if (mask_of(either(low, high)) != 0) {
        const zero_mask low_mask = mask_of(low);
        length =
            low_mask != 0 ? start + first_byte(low_mask) : start + 16 + first_byte(mask_of(high));
      }
    }
  }
  return length >= 0 && length < limit ? length : -1;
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
    const byte_block::block last = byte_block::load(from + count - 16);
    for (int at = 0; at + 16 < count; at += 16) {
      byte_block::store(to + at, byte_block::load(from + at));
    }
    byte_block::store(to + count - 16, last);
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
  // A zero-terminated text ends at its first zero. Only the first
  // capacity + 1 units can decide the answer: every unit before the zero
  // takes at least one byte of UTF-8, so a text with no zero among them
  // needs more than `capacity` bytes whatever follows, and is over-long.
  const uint32_t bound = static_cast<uint32_t>(capacity) + 1;
  const uint32_t units = units_before_zero(text, length < bound ? length : bound);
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
