// Building a path text in the host's buffer without a copy of its own: the
// install path converted straight into the buffer, then the backslash and
// the file name appended, each bounded to the buffer's size. The bytes are
// those that "%s" and "%s\%s" bounded to the same size would give.
#pragma once

#include <stdint.h>

namespace uwpinfo::package_location {

// Converts `length` UTF-16 units of `text` (not up to a terminator) into
// `out` as UTF-8, up to the first U+0000, which ends the text as it ends a
// zero-terminated one. Ill-formed UTF-16 does not fail: each unpaired
// surrogate becomes U+FFFD. Writes no terminator. Returns the number of bytes
// written, or -1 when the text needs more than `capacity` bytes; then the
// bytes of `out` up to `capacity` hold no meaning.
int convert_to_utf8(const wchar_t* text, uint32_t length, char* out, int capacity) noexcept;

// Appends one backslash and the zero-terminated `name` at `out + used`, and
// the terminator, within `size` bytes in all. Reads `name` no further than
// the bound. Returns false when the whole text and its terminator need more
// than `size` bytes; then the bytes from `used` on hold no meaning.
inline bool append_file_name(char* out, int used, const char* name, int size) noexcept {
  if (used + 1 >= size) {
    return false;
  }
  out[used] = '\\';
  for (int at = used + 1; at < size; ++at) {
    const char c = *name++;
    out[at] = c;
    if (c == '\0') {
      return true;
    }
  }
  return false;
}

}  // namespace uwpinfo::package_location
