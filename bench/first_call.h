// The first call of a fresh process, from loading the DLL to the answer, on
// the runtime as a real one behaves (counted objects, an apartment to join):
// this program started again as a child that loads one side and makes one
// call, and reports its time in its exit code.
#pragma once

#include <string>

// In the child: the time of the library's first call (`reference` false)
// or of its least work's, for export `which` (0 to 3: uwp_GetBundlePath,
// uwp_GetBundleFilePath, uwp_GetRefreshRate, uwp_GetScreenSize) from the
// DLLs in `dir`; the exit code to end with.
int first_call_child(const std::wstring& dir, bool reference, int which);

// Starts such a child and gives its microseconds, or a negative number when
// it answered wrongly. A start that fails, or that Wine ends before the
// child's own code ran, is made once more, up to three times, and is not
// counted; a child that does not end within a minute ends the benchmark.
double run_first_call_child(const std::wstring& dir, bool reference, int which);
