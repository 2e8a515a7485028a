// Stands in for a combase.dll that someone planted beside the host. If it is
// ever loaded, it says so in the process's environment.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetEnvironmentVariableW(L"UWPINFO_PLANTED_DLL_LOADED", L"combase.dll");
  }
  return TRUE;
}
