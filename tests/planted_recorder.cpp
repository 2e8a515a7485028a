// Stands in for a DLL that someone planted where the library must not look:
// beside the host, in the current folder or on PATH. If it is ever loaded it
// says so in the process's environment, and as a namespace DLL it supplies
// nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(instance, path, MAX_PATH);
    SetEnvironmentVariableW(L"UWPINFO_PLANTED_DLL_LOADED", path);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(void*, void** factory) {
  *factory = nullptr;
  return E_FAIL;
}
