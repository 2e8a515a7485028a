// A library named after a runtime class's namespace, as the platform's
// fallback search finds it beside the program. It only forwards to the
// simulated runtime, so both ways of activation share one scenario; which
// library it is comes from the build (NAMESPACE_LIBRARY).
#include <windows.h>

#include "sim_control.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  return reason != DLL_PROCESS_ATTACH || sim_library_attach(NAMESPACE_LIBRARY);
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(void* name, void** factory) {
  return sim_library_get_activation_factory(NAMESPACE_LIBRARY, name, factory);
}
