/* The C runtime's bounded formatter, called from C so that the Universal C
 * runtime's own snprintf is used: any C++ standard header makes MinGW swap in
 * its replacement. Each returns what snprintf returns. */
#ifndef UWPINFO_BOUNDED_FORMAT_H
#define UWPINFO_BOUNDED_FORMAT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "%s" */
int uwpinfo_format_path(char* buffer, size_t size, const char* path);
/* "%s\%s" */
int uwpinfo_format_file_path(char* buffer, size_t size, const char* path, const char* file_name);

#ifdef __cplusplus
}
#endif

#endif
