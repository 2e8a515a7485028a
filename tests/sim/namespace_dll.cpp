// A library named after a runtime class's namespace, as the platform's
// fallback search finds it beside the program. It only forwards to the
// simulated runtime, so both ways of activation share one scenario.
#include <windows.h>

#include "sim_control.h"

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(void* name, void** factory) {
  return sim_namespace_get_activation_factory(name, factory);
}
