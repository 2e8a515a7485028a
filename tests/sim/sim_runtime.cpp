// The simulated platform: Windows.ApplicationModel.Package as the runtime
// would hand it out, with every request counted and every step able to fail.
// Interfaces are laid out here from their published slot order, independently
// of the library's own declarations.
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "sim_control.h"

namespace {

using hstring = void*;
using method = void*;

constexpr HRESULT class_not_registered = static_cast<HRESULT>(0x80040154);
constexpr HRESULT class_not_available = static_cast<HRESULT>(0x80040111);
constexpr HRESULT not_initialised = static_cast<HRESULT>(0x800401F0);

constexpr GUID iid_unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_inspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
constexpr GUID iid_agile = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
constexpr GUID iid_activation_factory = {
    0x00000035, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_package_statics = {
    0x4E534BDF, 0x2960, 0x4878, {0x97, 0xA4, 0x96, 0x24, 0xDE, 0xB7, 0x2F, 0x2D}};
constexpr GUID iid_package = {
    0x163C792F, 0xBD75, 0x413C, {0xBF, 0x23, 0xB1, 0xFE, 0x7B, 0x95, 0xD8, 0x25}};
constexpr GUID iid_package8 = {
    0x2C584F7B, 0xCE2A, 0x4BE6, {0xA0, 0x93, 0x77, 0xCF, 0xBB, 0x2A, 0x7E, 0xA1}};
constexpr GUID iid_error_info = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr GUID iid_restricted_error_info = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

bool same(REFGUID a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// --- Scenario and counters -------------------------------------------------

constexpr uint32_t max_path_units = 1 << 16;
constexpr uint32_t max_events = 1 << 16;

struct scenario {
  wchar_t path[max_path_units] =
      L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
  uint32_t path_units = 68;
  bool null_path = false;
  HRESULT fail[SIM_STEP_COUNT] = {};
  bool no_object[SIM_STEP_COUNT] = {};
  bool agile = true;
  bool require_apartment = true;
  bool answers[SIM_PATH_COUNT] = {true, true};
  bool failure_reports = false;
  LONG rendezvous = 0;
};
scenario state;

volatile LONG requests[SIM_PATH_COUNT];
volatile LONG activations[SIM_PATH_COUNT];
volatile LONG arrived;
volatile LONG counts[SIM_EVENT_COUNT];
volatile LONG live[SIM_OBJECT_COUNT];
volatile LONG event_total;
sim_event event_log[max_events];

void record(sim_event event) {
  InterlockedIncrement(&counts[event]);
  const LONG at = InterlockedIncrement(&event_total) - 1;
  if (at < static_cast<LONG>(max_events)) {
    event_log[at] = event;
  }
}

// --- combase, from the system folder only ---------------------------------

template <typename F>
F combase(const char* name) {
  static HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HRESULT create_string(const wchar_t* units, uint32_t count, hstring* out) {
  static auto create =
      combase<HRESULT(WINAPI*)(const wchar_t*, UINT32, hstring*)>("WindowsCreateString");
  return create(units, count, out);
}

const wchar_t* string_text(hstring string, UINT32* length) {
  static auto raw = combase<const wchar_t*(WINAPI*)(hstring, UINT32*)>("WindowsGetStringRawBuffer");
  return raw(string, length);
}

bool has_apartment() {
  static auto apartment_type = combase<HRESULT(WINAPI*)(int*, int*)>("CoGetApartmentType");
  int type = 0;
  int qualifier = 0;
  return apartment_type(&type, &qualifier) >= 0;
}

void set_error_info(void* info) {
  static auto set = combase<HRESULT(WINAPI*)(ULONG, void*)>("SetErrorInfo");
  set(0, info);
}

// --- Objects ----------------------------------------------------------------
// Each object is a block whose interface pointers are vtable pointers; the
// reference count is shared by all interfaces of one object.

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// Error report: answers IErrorInfo and IRestrictedErrorInfo, nothing else.
struct error_report {
  const method* vtable;
  LONG refs;
  sim_path path;
};

HRESULT STDMETHODCALLTYPE report_query(error_report* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE report_add_ref(error_report* self) {
  InterlockedIncrement(&live[SIM_OBJECT_ERROR_REPORT]);
  return InterlockedIncrement(&self->refs);
}
ULONG STDMETHODCALLTYPE report_release(error_report* self) {
  InterlockedDecrement(&live[SIM_OBJECT_ERROR_REPORT]);
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    HeapFree(GetProcessHeap(), 0, self);
  }
  return left;
}
const method report_vtable[] = {
    reinterpret_cast<method>(report_query),    reinterpret_cast<method>(report_add_ref),
    reinterpret_cast<method>(report_release),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
HRESULT STDMETHODCALLTYPE report_query(error_report* self, REFIID iid, void** out) {
  if (same(iid, iid_restricted_error_info)) {
    record(self->path == SIM_PATH_REGISTERED ? SIM_EVENT_REGISTERED_REPORT_TAKEN
                                             : SIM_EVENT_NAMESPACE_REPORT_TAKEN);
  }
  if (same(iid, iid_unknown) || same(iid, iid_error_info) || same(iid, iid_restricted_error_info)) {
    report_add_ref(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void leave_report(sim_path path) {
  auto* report = static_cast<error_report*>(HeapAlloc(GetProcessHeap(), 0, sizeof(error_report)));
  report->vtable = report_vtable;
  report->refs = 1;
  report->path = path;
  InterlockedIncrement(&live[SIM_OBJECT_ERROR_REPORT]);
  set_error_info(report);
  report_release(report);
}

// Package: IPackage and IPackage8.
struct package {
  const method* package_vtable;
  const method* package8_vtable;
  LONG refs;
};

package* package_of(void* interface_pointer, bool through_package8) {
  return reinterpret_cast<package*>(static_cast<char*>(interface_pointer) -
                                    (through_package8 ? offsetof(package, package8_vtable) : 0));
}

ULONG add_ref_package(package* self) {
  InterlockedIncrement(&live[SIM_OBJECT_PACKAGE]);
  return InterlockedIncrement(&self->refs);
}
ULONG release_package(package* self, bool through_package8) {
  record(through_package8 ? SIM_EVENT_RELEASE_PACKAGE8 : SIM_EVENT_RELEASE_PACKAGE);
  InterlockedDecrement(&live[SIM_OBJECT_PACKAGE]);
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    HeapFree(GetProcessHeap(), 0, self);
  }
  return left;
}
HRESULT query_package(package* self, REFIID iid, void** out) {
  if (same(iid, iid_package8)) {
    record(SIM_EVENT_QUERY_PACKAGE8);
    if (state.fail[SIM_STEP_PACKAGE8] < 0 || state.no_object[SIM_STEP_PACKAGE8]) {
      *out = nullptr;
      return state.no_object[SIM_STEP_PACKAGE8] ? S_OK : state.fail[SIM_STEP_PACKAGE8];
    }
    add_ref_package(self);
    *out = &self->package8_vtable;
    return S_OK;
  }
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, iid_package)) {
    add_ref_package(self);
    *out = &self->package_vtable;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE package_query(void* self, REFIID iid, void** out) {
  return query_package(package_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE package_add_ref(void* self) {
  return add_ref_package(package_of(self, false));
}
ULONG STDMETHODCALLTYPE package_release(void* self) {
  return release_package(package_of(self, false), false);
}
HRESULT STDMETHODCALLTYPE package8_query(void* self, REFIID iid, void** out) {
  return query_package(package_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE package8_add_ref(void* self) {
  return add_ref_package(package_of(self, true));
}
ULONG STDMETHODCALLTYPE package8_release(void* self) {
  return release_package(package_of(self, true), true);
}

HRESULT STDMETHODCALLTYPE package8_installed_path(void*, hstring* path) {
  record(SIM_EVENT_INSTALLED_PATH);
  *path = nullptr;
  if (state.fail[SIM_STEP_INSTALLED_PATH] < 0) {
    return state.fail[SIM_STEP_INSTALLED_PATH];
  }
  if (state.no_object[SIM_STEP_INSTALLED_PATH] || state.null_path) {
    return S_OK;
  }
  return create_string(state.path, state.path_units, path);
}

// Slots: IUnknown 0-2, IInspectable 3-5, IPackage 6-9.
const method package_vtable[] = {
    reinterpret_cast<method>(package_query),   reinterpret_cast<method>(package_add_ref),
    reinterpret_cast<method>(package_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, IInspectable 3-5, IPackage8 6-9 (InstalledPath is 9).
const method package8_vtable[] = {
    reinterpret_cast<method>(package8_query),   reinterpret_cast<method>(package8_add_ref),
    reinterpret_cast<method>(package8_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(package8_installed_path),
};

// Package factory: IActivationFactory and IPackageStatics, agile on demand.
struct package_factory {
  const method* activation_vtable;
  const method* statics_vtable;
  LONG refs;
  sim_path path;
};

package_factory* factory_of(void* interface_pointer, bool through_statics) {
  return reinterpret_cast<package_factory*>(
      static_cast<char*>(interface_pointer) -
      (through_statics ? offsetof(package_factory, statics_vtable) : 0));
}
ULONG add_ref_factory(package_factory* self) {
  InterlockedIncrement(&live[SIM_OBJECT_PACKAGE_FACTORY]);
  return InterlockedIncrement(&self->refs);
}
ULONG release_factory(package_factory* self) {
  record(SIM_EVENT_RELEASE_PACKAGE_FACTORY);
  InterlockedDecrement(&live[SIM_OBJECT_PACKAGE_FACTORY]);
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    HeapFree(GetProcessHeap(), 0, self);
  }
  return left;
}
HRESULT query_factory(package_factory* self, REFIID iid, void** out) {
  *out = nullptr;
  if (same(iid, iid_package_statics)) {
    if (state.fail[SIM_STEP_PACKAGE_FACTORY] < 0) {
      if (state.failure_reports) {
        leave_report(self->path);
      }
      return state.fail[SIM_STEP_PACKAGE_FACTORY];
    }
    if (state.no_object[SIM_STEP_PACKAGE_FACTORY]) {
      return S_OK;
    }
    add_ref_factory(self);
    *out = &self->statics_vtable;
    return S_OK;
  }
  if (same(iid, iid_agile) && !state.agile) {
    return E_NOINTERFACE;
  }
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, iid_activation_factory) ||
      same(iid, iid_agile)) {
    add_ref_factory(self);
    *out = &self->activation_vtable;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE activation_query(void* self, REFIID iid, void** out) {
  return query_factory(factory_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE activation_add_ref(void* self) {
  return add_ref_factory(factory_of(self, false));
}
ULONG STDMETHODCALLTYPE activation_release(void* self) {
  return release_factory(factory_of(self, false));
}
HRESULT STDMETHODCALLTYPE statics_query(void* self, REFIID iid, void** out) {
  return query_factory(factory_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE statics_add_ref(void* self) {
  return add_ref_factory(factory_of(self, true));
}
ULONG STDMETHODCALLTYPE statics_release(void* self) {
  return release_factory(factory_of(self, true));
}

HRESULT STDMETHODCALLTYPE statics_current(void*, void** current) {
  record(SIM_EVENT_CURRENT);
  *current = nullptr;
  if (state.fail[SIM_STEP_CURRENT] < 0) {
    return state.fail[SIM_STEP_CURRENT];
  }
  if (state.no_object[SIM_STEP_CURRENT]) {
    return S_OK;
  }
  auto* made = static_cast<package*>(HeapAlloc(GetProcessHeap(), 0, sizeof(package)));
  made->package_vtable = package_vtable;
  made->package8_vtable = package8_vtable;
  made->refs = 1;
  InterlockedIncrement(&live[SIM_OBJECT_PACKAGE]);
  *current = &made->package_vtable;
  return S_OK;
}

const method activation_vtable[] = {
    reinterpret_cast<method>(activation_query),   reinterpret_cast<method>(activation_add_ref),
    reinterpret_cast<method>(activation_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, IInspectable 3-5, IPackageStatics 6 (Current).
const method statics_vtable[] = {
    reinterpret_cast<method>(statics_query),   reinterpret_cast<method>(statics_add_ref),
    reinterpret_cast<method>(statics_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(statics_current),
};

bool is_class(hstring name, const wchar_t* expected) {
  UINT32 length = 0;
  const wchar_t* text = string_text(name, &length);
  return length == wcslen(expected) && wmemcmp(text, expected, length) == 0;
}

void meet_rendezvous() {
  if (state.rendezvous <= 0) {
    return;
  }
  InterlockedIncrement(&arrived);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (arrived < state.rendezvous && GetTickCount64() < deadline) {
    Sleep(1);
  }
}

HRESULT get_activation_factory(hstring name, void** factory, sim_path path) {
  *factory = nullptr;
  InterlockedIncrement(&requests[path]);
  // The platform refuses a thread without an apartment before it even looks
  // the class up.
  if (state.require_apartment && !has_apartment()) {
    return not_initialised;
  }
  if (!state.answers[path]) {
    return class_not_registered;
  }
  if (!is_class(name, L"Windows.ApplicationModel.Package")) {
    return class_not_available;
  }
  meet_rendezvous();
  auto* made =
      static_cast<package_factory*>(HeapAlloc(GetProcessHeap(), 0, sizeof(package_factory)));
  made->activation_vtable = activation_vtable;
  made->statics_vtable = statics_vtable;
  made->refs = 1;
  made->path = path;
  InterlockedIncrement(&live[SIM_OBJECT_PACKAGE_FACTORY]);
  InterlockedIncrement(&activations[path]);
  *factory = &made->activation_vtable;
  return S_OK;
}

}  // namespace

// The registered path: combase calls this by the class's DllPath.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(hstring name, void** factory) {
  return get_activation_factory(name, factory, SIM_PATH_REGISTERED);
}

extern "C" {

int32_t __stdcall sim_namespace_get_activation_factory(void* name, void** factory) {
  return get_activation_factory(name, factory, SIM_PATH_NAMESPACE_DLL);
}

void sim_set_install_path(const wchar_t* units, uint32_t count) {
  if (count > max_path_units) {
    count = max_path_units;
  }
  memcpy(state.path, units, count * sizeof(wchar_t));
  state.path_units = count;
  state.null_path = false;
}
void sim_set_null_install_path(void) { state.null_path = true; }
void sim_fail(sim_step step, int32_t result) {
  state.fail[step] = result;
  state.no_object[step] = false;
}
void sim_no_object(sim_step step) {
  state.fail[step] = 0;
  state.no_object[step] = true;
}
void sim_set_agile(int agile) { state.agile = agile != 0; }
void sim_set_require_apartment(int required) { state.require_apartment = required != 0; }
void sim_set_answers(sim_path path, int answers) { state.answers[path] = answers != 0; }
void sim_set_failure_reports(int reports) { state.failure_reports = reports != 0; }
void sim_set_activation_rendezvous(int32_t count) { state.rendezvous = count; }

uint32_t sim_activation_requests(sim_path path) { return static_cast<uint32_t>(requests[path]); }
uint32_t sim_activations(sim_path path) { return static_cast<uint32_t>(activations[path]); }
uint32_t sim_count(sim_event event) { return static_cast<uint32_t>(counts[event]); }
int32_t sim_live_references(sim_object object) { return live[object]; }
uint32_t sim_events(sim_event* events, uint32_t capacity) {
  const uint32_t total = static_cast<uint32_t>(event_total);
  const uint32_t kept = total < max_events ? total : max_events;
  for (uint32_t i = 0; i < kept && i < capacity; ++i) {
    events[i] = event_log[i];
  }
  return kept;
}
void sim_clear_events(void) { event_total = 0; }

}  // extern "C"
