/* The consumer in MSVC mode: every function of the library called, linked
 * against the import library the CMake package picked. */
#include "uwpinfo.h"

/* What the C runtime would define for code that uses floating point, which
 * some configurations reference. */
int _fltused;

__declspec(dllexport) int consumer_answers(char* path) {
  uint32_t width = 0;
  uint32_t height = 0;
  uwp_GetBundlePath(path);
  uwp_GetBundleFilePath(path, "game.dat");
  uwp_GetScreenSize(&width, &height);
  return width != 0 && uwp_GetRefreshRate() > 0.0f;
}
