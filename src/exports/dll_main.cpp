#include <windows.h>

// The image's entry point: no C or C++ runtime start-up runs before it, and
// the library has nothing to set up. Thread notifications are turned off so
// that no code of the library runs when host threads start or end.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
