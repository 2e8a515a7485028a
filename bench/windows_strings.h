// Runtime strings as Windows makes them, for the whole benchmark process.
//
// On Windows a runtime string is one block of the process heap in a layout
// of its own, and C++/WinRT (the projection's peer) relies on that: it never
// calls WindowsDeleteString, it frees the block itself with HeapFree on the
// process heap. Wine 8's combase makes its strings in that layout but
// elsewhere, so that HeapFree fails and every string the peer receives would
// leak, and the peer would pay a failed free and a growing heap instead of
// what it pays on Windows. Redirected here, combase's string functions make
// and free Windows' blocks, for every caller alike: the simulated runtime
// that hands the strings out, the library and its least work that delete
// them through combase, and the peer that frees them itself.
#pragma once

#include <windows.h>

// Redirects combase's string functions in this process; false when one
// cannot be redirected.
bool use_windows_strings();
