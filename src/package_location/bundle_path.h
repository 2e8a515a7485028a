// Where the app package is installed: the install folder, and the path of a
// file inside it, as UTF-8 in the host's 1024-byte buffer.
#pragma once

#include "runtime/error.h"
#include "uwpinfo.h"

namespace uwpinfo::package_location {

// The host's buffer, as the public header gives its size.
inline constexpr int path_buffer_size = UWPINFO_PATH_BUFFER_SIZE;

// Writes the install path. A text that would not fit in path_buffer_size
// bytes with its terminator leaves only buffer[0] = 0 meaningful. On an error
// nothing is written.
runtime::error write_bundle_path(char* buffer) noexcept;

// Writes the install path, one backslash and `file_name`; otherwise as above.
runtime::error write_bundle_file_path(char* buffer, const char* file_name) noexcept;

}  // namespace uwpinfo::package_location
