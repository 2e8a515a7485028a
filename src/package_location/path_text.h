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
// the bound would let a byte-by-byte copy read it (it may read more bytes
// of the same aligned 16-byte blocks, never another page), and writes exactly
// the backslash, the name and a terminator of its own, so that the text ends
// within `size` bytes whatever the name's bytes do meanwhile (a name inside
// `out`, or one another thread changes). Returns false when the whole
// text and its terminator need more than `size` bytes; then the bytes from
// `used` on hold no meaning.
bool append_file_name(char* out, int used, const char* name, int size) noexcept;

}  // namespace uwpinfo::package_location
