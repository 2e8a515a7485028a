/* A host as a user builds it: the public header and an import library, no
 * runtime of ours. Built as MSVC builds (freestanding, its own entry point)
 * and by MinGW-w64 GCC. It calls the four functions against the simulated
 * runtime's default device and exits with 0 when every answer is right, or
 * with a bit set for each wrong one. */
#include "uwpinfo.h"

static const char expected_path[] =
    "C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
static const char expected_file_path[] =
    "C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\\data\\level1.pak";

static int same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

static int check(void) {
  char path[UWPINFO_PATH_BUFFER_SIZE];
  uint32_t width = 0;
  uint32_t height = 0;
  float rate;
  int wrong = 0;
  path[0] = '\0';
  uwp_GetBundlePath(path);
  if (!same(path, expected_path)) wrong |= 1;
  path[0] = '\0';
  uwp_GetBundleFilePath(path, "data\\level1.pak");
  if (!same(path, expected_file_path)) wrong |= 2;
  uwp_GetScreenSize(&width, &height);
  if (width != 3840 || height != 2160) wrong |= 4;
  rate = uwp_GetRefreshRate();
  if (rate != 59.940059661865234f) wrong |= 8;
  return wrong;
}

#ifdef FREESTANDING_HOST
/* What MSVC's runtime would give: the marker that floating point is used,
 * and the process's exit. */
int _fltused = 0;
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
void mainCRTStartup(void) { ExitProcess((unsigned int)check()); }
#else
int main(void) { return check(); }
#endif
