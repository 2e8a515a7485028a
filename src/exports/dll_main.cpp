#include <windows.h>

// Nothing of the library's own runs at load or unload; thread notifications
// are turned off so that none runs when host threads start or end either.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
