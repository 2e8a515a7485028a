// Before anything is timed, each other side gives the library's answers:
// the least work byte for byte, the projection's peer up to the differences
// the report names. Each check prints its verdict; false, with a message on
// the error channel, where a side differs.
#pragma once

#include <stddef.h>

#include "exports.h"

// All of a marker-filled buffer and the bytes past it, and the last-error
// value, after each call, over install paths, names (those that end at the
// buffer's last byte and one byte past it for every path among them) at
// several alignments, and a null name, on both routes.
bool check_reference(const exports& lib, const exports& reference);

// `whole_text` gives the projection's text of the install path whatever its
// length, for the check that it is the platform's own UTF-8 conversion.
bool check_projection(const exports& lib, const exports& peer, size_t (*whole_text)(char*, size_t));
