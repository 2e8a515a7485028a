/*
 * Formats path texts into a caller's buffer, cutting short what does not fit.
 */
#include "package_location/bounded_format.h"

#include <stdio.h>

int uwpinfo_format_path(char* buffer, size_t size, const char* path) {
  return snprintf(buffer, size, "%s", path);
}

int uwpinfo_format_file_path(char* buffer, size_t size, const char* path, const char* file_name) {
  return snprintf(buffer, size, "%s\\%s", path, file_name);
}
