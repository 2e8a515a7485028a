// The objects the simulated runtime hands out: the package, its factory and
// the runtime's error report; the HDMI display information, its modes and
// their factory. Interfaces are laid out here from their published slot
// order, independently of the library's own declarations.
#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include "sim_state.h"

#include <wtypes.h>

namespace sim {
namespace {

// These IIDs are written out a second time on purpose of comparison: a wrong one in the library
// meets E_NOINTERFACE here instead of agreeing with itself.
constexpr GUID iid_unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_inspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// IAgileObject is a marker without methods of its own; answering for it declares that the pointer
// may be used from any apartment.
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
constexpr GUID iid_storage_folder = {
    0x72D1CB78, 0xB3EF, 0x4F75, {0xA8, 0x0B, 0x6F, 0xD9, 0xDA, 0xE2, 0x94, 0x4B}};
constexpr GUID iid_storage_item = {
    0x4207A996, 0xCA2F, 0x42F7, {0xBD, 0xE8, 0x8B, 0x10, 0x45, 0x7A, 0x7F, 0x30}};
constexpr GUID iid_error_info = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr GUID iid_restricted_error_info = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

// A GUID has no padding bytes, so comparing memory compares values.
bool same(REFGUID a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// --- Objects ----------------------------------------------------------------
// Each object is a block whose interface pointers are vtable pointers; the
// reference count is shared by all interfaces of one object.

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// The reference count of one object, shared by all its interfaces, and the
// kind whose live references it adds to. The uncounted platform counts nothing.
struct ref_count {
  // References to this one object, through whichever of its interfaces they were taken.
  LONG refs;
  sim_object kind;
};

// A new object's count: one reference, handed out.
ref_count first_reference(sim_object kind) {
  // live[kind] is the sum of the references to all counted objects of that kind. The first
  // reference is added here and the others in add_ref, so the sum returns to zero once everything
  // is released. Call this once per object, as calling it already counts.
  InterlockedIncrement(&live[kind]);
  return {1, kind};
}

// Raises the object's own count and the total of its kind together, which keeps that total equal
// to the sum of the single counts.
ULONG add_ref(ref_count& count) {
  if (state.uncounted) {
    return 1;
  }
  InterlockedIncrement(&live[count.kind]);
  return InterlockedIncrement(&count.refs);
}

// Records the release as `event` (unless SIM_EVENT_NONE) and frees `block`
// with the last reference.
ULONG release(ref_count& count, sim_event event, void* block) {
  // The uncounted platform's objects are static. Returning before the decrement keeps their count
  // from reaching zero and their memory from reaching HeapFree.
  if (state.uncounted) {
    return 1;
  }
  // Recorded for each release, whether or not it is the last.
  if (event != SIM_EVENT_NONE) {
    record(event);
  }
  InterlockedDecrement(&live[count.kind]);
  // Copied while this reference still keeps the block alive. After the decrement below another
  // thread may free the block, and count lies inside it.
  const sim_object kind = count.kind;
  const LONG left = InterlockedDecrement(&count.refs);
  if (left == 0) {
    HeapFree(GetProcessHeap(), 0, block);
    // Only the release that frees an object of the armed kind gets here with a match. The arming
    // is cleared first, so it works once, and a release that leaves references behind does not use
    // it up.
    if (this_thread_scenario.trap_armed && this_thread_scenario.trap_object == kind) {
      this_thread_scenario.trap_armed = false;
      // The trap flag: a single-step exception after each instruction from
      // here on, until a handler clears it.
      __asm__ volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
    }
  }
  return static_cast<ULONG>(left);
}

// An object with one interface pointer (one vtable, whatever interfaces it
// answers for) and its count; `release_event` is recorded at each release.
struct counted {
  // Must stay the first member: the interface pointer handed out is the object's address, and a
  // caller reads the vtable pointer from there.
  const method* vtable;
  ref_count count;
  sim_event release_event;
};

// No address adjustment is needed in this pair, since the interface pointer and the object's
// address are the same.
ULONG STDMETHODCALLTYPE counted_add_ref(counted* self) { return add_ref(self->count); }
ULONG STDMETHODCALLTYPE counted_release(counted* self) {
  return release(self->count, self->release_event, self);
}

// T must begin with a counted member named base, so that the interface pointer, the counted and
// the T all share one address. The vtable functions rely on that when they take a T* as self. The
// caller receives the single reference.
template <typename T>
T* make_counted(const method* vtable, sim_object kind, sim_event release_event) {
  // The block is zeroed because just base is filled in here; a display_information, for instance,
  // starts with modes_given at 0 without setting it.
  auto* made = static_cast<T*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T)));
  made->base = {vtable, first_reference(kind), release_event};
  return made;
}

// Answers IUnknown, IInspectable and the one interface `own` with the same pointer, as all of them
// share the object's single vtable. The reference is added before the pointer goes out, and a
// refusal leaves null.
HRESULT query_counted(counted* self, REFIID iid, const GUID& own, void** out) {
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, own)) {
    counted_add_ref(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Error report, of the runtime's richer kind: IErrorInfo and
// IRestrictedErrorInfo, each an interface pointer of its own, with the
// failing result code and a description. Reports of an activation path
// record when that kind is asked for; those made on request do not.
struct error_report {
  // Address of the IErrorInfo interface pointer. At offset 0, it is also the address of the block
  // that HeapFree receives.
  const method* error_info_vtable;
  // Address of the IRestrictedErrorInfo interface pointer, which therefore lies one pointer past
  // the start of the block.
  const method* restricted_vtable;
  ref_count count;
  sim_path path;  // SIM_PATH_COUNT: made on request
  HRESULT code;
  // Room for 63 units and the terminating zero.
  wchar_t description[64];
};

// Goes back from an interface pointer to its block. With 8-byte pointers restricted_vtable is at
// offset 8, so a restricted pointer of block + 8 yields block, while an IErrorInfo pointer is
// returned unchanged. The flag has to match the vtable the call came through, or the result points
// at the wrong place.
error_report* report_of(void* interface_pointer, bool through_restricted) {
  return reinterpret_cast<error_report*>(
      static_cast<char*>(interface_pointer) -
      (through_restricted ? offsetof(error_report, restricted_vtable) : 0));
}

// Shared by both interfaces' QueryInterface. IUnknown gets the IErrorInfo pointer whichever
// interface was asked, which keeps COM's rule that an object has one identity.
HRESULT query_report(error_report* self, REFIID iid, void** out) {
  if (same(iid, iid_restricted_error_info)) {
    // A report made on request belongs to neither activation path, so taking it leaves no event.
    if (self->path != SIM_PATH_COUNT) {
      record(self->path == SIM_PATH_REGISTERED ? SIM_EVENT_REGISTERED_REPORT_TAKEN
                                               : SIM_EVENT_NAMESPACE_REPORT_TAKEN);
    }
    add_ref(self->count);
    *out = &self->restricted_vtable;
    return S_OK;
  }
  if (same(iid, iid_unknown) || same(iid, iid_error_info)) {
    add_ref(self->count);
    *out = &self->error_info_vtable;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The report_ functions serve the first vtable and pass false; the restricted_ functions serve the
// second and pass true. Both end at the same count, so a reference taken through one interface may
// be released through the other.
HRESULT STDMETHODCALLTYPE report_query(void* self, REFIID iid, void** out) {
  return query_report(report_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE report_add_ref(void* self) {
  return add_ref(report_of(self, false)->count);
}
ULONG STDMETHODCALLTYPE report_release(void* self) {
  error_report* report = report_of(self, false);
  // Releasing a report adds no event but still lowers its live references.
  return release(report->count, SIM_EVENT_NONE, report);
}
HRESULT STDMETHODCALLTYPE restricted_query(void* self, REFIID iid, void** out) {
  return query_report(report_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE restricted_add_ref(void* self) {
  return add_ref(report_of(self, true)->count);
}
ULONG STDMETHODCALLTYPE restricted_release(void* self) {
  error_report* report = report_of(self, true);
  return release(report->count, SIM_EVENT_NONE, report);
}

// oleaut32 is loaded only once a report is read, so that a test can start
// with combase unloaded.
BSTR alloc_string(const wchar_t* text) {
  // The function pointer is looked up at the first call and kept for later ones. The search is
  // limited to the system directory, and the library is not unloaded again, so the pointer stays
  // valid.
  static auto alloc = reinterpret_cast<BSTR(WINAPI*)(const wchar_t*)>(reinterpret_cast<void*>(
      GetProcAddress(LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
                     "SysAllocString")));
  return alloc(text);
}

// Each call makes a new string, which the caller frees.
HRESULT STDMETHODCALLTYPE report_description(void* self, BSTR* description) {
  *description = alloc_string(report_of(self, false)->description);
  return S_OK;
}

// As Windows' reports: every text a BSTR of the caller's, the capability
// SID none.
HRESULT STDMETHODCALLTYPE restricted_details(void* self, BSTR* description, HRESULT* error,
                                             BSTR* restricted_description, BSTR* capability_sid) {
  // The two descriptions carry the same text but are separate allocations, because the caller
  // frees each of them.
  const error_report* report = report_of(self, true);
  *description = alloc_string(report->description);
  *error = report->code;
  *restricted_description = alloc_string(report->description);
  *capability_sid = nullptr;
  return S_OK;
}

// Slots: IUnknown 0-2, then GetGUID, GetSource, GetDescription, GetHelpFile,
// GetHelpContext.
const method report_vtable[] = {
    reinterpret_cast<method>(report_query),    reinterpret_cast<method>(report_add_ref),
    reinterpret_cast<method>(report_release),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(report_description),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, then GetErrorDetails, GetReference.
const method restricted_vtable[] = {
    reinterpret_cast<method>(restricted_query),   reinterpret_cast<method>(restricted_add_ref),
    reinterpret_cast<method>(restricted_release), reinterpret_cast<method>(restricted_details),
    reinterpret_cast<method>(not_implemented),
};

// Package: IPackage and IPackage8.
struct package {
  // Address of the IPackage pointer, which doubles as the package's IUnknown and IInspectable.
  const method* package_vtable;
  // Address of the IPackage8 pointer; package_of subtracts this member's offset to get back to the
  // block.
  const method* package8_vtable;
  ref_count count;
};

package* package_of(void* interface_pointer, bool through_package8) {
  return reinterpret_cast<package*>(static_cast<char*>(interface_pointer) -
                                    (through_package8 ? offsetof(package, package8_vtable) : 0));
}

ULONG add_ref_package(package* self) { return add_ref(self->count); }
// The count is shared, but the event tells which interface the reference was dropped through, so a
// test can check the order of releases.
ULONG release_package(package* self, bool through_package8) {
  return release(self->count,
                 through_package8 ? SIM_EVENT_RELEASE_PACKAGE8 : SIM_EVENT_RELEASE_PACKAGE, self);
}
HRESULT query_package(package* self, REFIID iid, void** out) {
  if (same(iid, iid_package8)) {
    // Recorded before any refusal, so a request that fails still appears among the events.
    record(SIM_EVENT_QUERY_PACKAGE8);
    // Tested ahead of the step: a package that does not offer IPackage8 answers E_NOINTERFACE
    // whatever the scenario sets for SIM_STEP_PACKAGE8.
    if (!state.package8_offered) {
      *out = nullptr;
      if (state.failure_reports) {
        // SIM_PATH_COUNT marks the report as belonging to no activation path, so query_report
        // records nothing when it is taken.
        leave_report(SIM_PATH_COUNT, E_NOINTERFACE, runtime_report);
      }
      return E_NOINTERFACE;
    }
    // A request can end here with a failure, or with success and no object; in both cases the
    // caller gets null and no reference is added.
    if (HRESULT result; ends_here(SIM_STEP_PACKAGE8, &result)) {
      *out = nullptr;
      return result;
    }
    add_ref_package(self);
    *out = &self->package8_vtable;
    // Stands where S_OK would, so that the scenario's own success code, S_FALSE for instance, can
    // come back together with a real object.
    return succeeded(SIM_STEP_PACKAGE8);
  }
  // Answered with the IPackage pointer even when asked through IPackage8, so the package has one
  // identity. The scenario's steps do not touch these requests.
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

// The path comes from the scenario's state, so the object itself is not needed. There are three
// outcomes: the step ends the request, the null string, or a new string that the caller owns.
HRESULT STDMETHODCALLTYPE package8_installed_path(void*, hstring* path) {
  record(SIM_EVENT_INSTALLED_PATH);
  *path = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_INSTALLED_PATH, &result)) {
    return result;  // no object: the null string
  }
  // Success with a null handle, which is how the Windows Runtime represents an empty string.
  if (state.null_path) {
    return succeeded(SIM_STEP_INSTALLED_PATH);
  }
  // The length is passed as a count, so the path need not end at its first zero unit. If the
  // string cannot be made, that failure is returned in place of the step's success.
  const HRESULT created = create_string(state.path, state.path_units, path);
  return created < 0 ? created : succeeded(SIM_STEP_INSTALLED_PATH);
}

// The install folder: a StorageFolder, whose IStorageItem gives its path.
struct storage_folder {
  // Address of the IStorageFolder pointer, and the start of the block.
  const method* folder_vtable;
  // Address of the IStorageItem pointer, whose vtable has the Path method.
  const method* item_vtable;
  ref_count count;
};

// As package_of: the flag says which of the two vtables the call came through, and item pointers
// are moved back by the offset of item_vtable.
storage_folder* folder_of(void* interface_pointer, bool through_item) {
  return reinterpret_cast<storage_folder*>(
      static_cast<char*>(interface_pointer) -
      (through_item ? offsetof(storage_folder, item_vtable) : 0));
}

// Serves QueryInterface for both interfaces. The output is cleared first, so each path that
// returns without an object leaves null. IStorageItem alone is subject to a scenario step here.
HRESULT query_folder(storage_folder* self, REFIID iid, void** out) {
  *out = nullptr;
  if (same(iid, iid_storage_item)) {
    record(SIM_EVENT_QUERY_STORAGE_ITEM);
    if (HRESULT result; ends_here(SIM_STEP_STORAGE_ITEM, &result)) {
      return result;
    }
    add_ref(self->count);
    *out = &self->item_vtable;
    return succeeded(SIM_STEP_STORAGE_ITEM);
  }
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, iid_storage_folder)) {
    add_ref(self->count);
    *out = &self->folder_vtable;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE folder_query(void* self, REFIID iid, void** out) {
  return query_folder(folder_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE folder_add_ref(void* self) {
  return add_ref(folder_of(self, false)->count);
}
ULONG STDMETHODCALLTYPE folder_release(void* self) {
  // A folder asked for its IStorageItem holds two references. Releasing the item and then the
  // folder records two different events, and the second release frees the block.
  storage_folder* folder = folder_of(self, false);
  return release(folder->count, SIM_EVENT_RELEASE_STORAGE_FOLDER, folder);
}
HRESULT STDMETHODCALLTYPE item_query(void* self, REFIID iid, void** out) {
  return query_folder(folder_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE item_add_ref(void* self) { return add_ref(folder_of(self, true)->count); }
ULONG STDMETHODCALLTYPE item_release(void* self) {
  storage_folder* folder = folder_of(self, true);
  return release(folder->count, SIM_EVENT_RELEASE_STORAGE_ITEM, folder);
}

// The folder's path is the package's install path.
HRESULT STDMETHODCALLTYPE item_path(void*, hstring* path) {
  // Gives the same text as package8_installed_path under a step and an event of its own, so a test
  // can fail one route to the path while the other still works.
  record(SIM_EVENT_ITEM_PATH);
  *path = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_ITEM_PATH, &result)) {
    return result;  // no object: the null string
  }
  if (state.null_path) {
    return succeeded(SIM_STEP_ITEM_PATH);
  }
  const HRESULT created = create_string(state.path, state.path_units, path);
  return created < 0 ? created : succeeded(SIM_STEP_ITEM_PATH);
}

// Slots: IUnknown 0-2, IInspectable 3-5; IStorageFolder's own are never called.
const method folder_vtable[] = {
    reinterpret_cast<method>(folder_query),    reinterpret_cast<method>(folder_add_ref),
    reinterpret_cast<method>(folder_release),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, IInspectable 3-5, IStorageItem 6-12 (Path is 12).
const method item_vtable[] = {
    reinterpret_cast<method>(item_query),      reinterpret_cast<method>(item_add_ref),
    reinterpret_cast<method>(item_release),    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(item_path),
};

HRESULT STDMETHODCALLTYPE package_installed_location(void*, void** folder) {
  // Recorded first, so failed requests are seen too. The step is checked before the uncounted
  // shortcut below.
  record(SIM_EVENT_INSTALLED_LOCATION);
  *folder = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_INSTALLED_LOCATION, &result)) {
    return result;
  }
  // The shared folder goes out without a new reference; release() ignores it in this mode.
  if (state.uncounted) {
    *folder = shared.folder;
    return S_OK;
  }
  // This block is not zeroed, so each member has to be set before the pointer is handed out. Each
  // request makes a folder of its own with a count of one.
  auto* made = static_cast<storage_folder*>(HeapAlloc(GetProcessHeap(), 0, sizeof(storage_folder)));
  made->folder_vtable = folder_vtable;
  made->item_vtable = item_vtable;
  made->count = first_reference(SIM_OBJECT_STORAGE_FOLDER);
  *folder = &made->folder_vtable;
  return succeeded(SIM_STEP_INSTALLED_LOCATION);
}

// Slots: IUnknown 0-2, IInspectable 3-5, IPackage 6-9 (InstalledLocation is 7).
const method package_vtable[] = {
    reinterpret_cast<method>(package_query),   reinterpret_cast<method>(package_add_ref),
    reinterpret_cast<method>(package_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(package_installed_location),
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

// A class factory: one vtable serves IActivationFactory and the class's
// statics interface, whose only own slot (6) is ActivateInstance on the one
// and the statics' method on the other; ActivateInstance is never called.
// Agile unless the scenario says otherwise.
struct factory {
  // First member, as make_counted and the counted functions require.
  counted base;
  // Passed on to leave_report, so that a report taken later can be traced to the registered path
  // or the namespace DLL.
  sim_path path;          // the way of activation that handed it out
  // Points at one of the constants above, which outlive each factory, so nothing is owned here.
  const GUID* statics;    // the statics interface,
  sim_step statics_step;  // whose request can fail
};

HRESULT STDMETHODCALLTYPE factory_query(factory* self, REFIID iid, void** out) {
  *out = nullptr;
  // The statics interface is tested first because it is the request a scenario can make fail.
  if (same(iid, *self->statics)) {
    if (HRESULT result; ends_here(self->statics_step, &result)) {
      // Ending with success and no object is not a failure, so it leaves no report.
      if (result < 0 && state.failure_reports) {
        leave_report(self->path, result, runtime_report);  // tagged with the way it came
      }
      return result;
    }
    counted_add_ref(&self->base);
    *out = self;
    return succeeded(self->statics_step);
  }
  // Refusing here is what makes the factory non-agile; no report is left for it. The setting is
  // read at each request, so a change also affects factories already handed out.
  if (same(iid, iid_agile) && !state.agile) {
    return E_NOINTERFACE;
  }
  if (same(iid, iid_agile) || same(iid, iid_activation_factory)) {
    counted_add_ref(&self->base);
    *out = self;
    return S_OK;
  }
  return query_counted(&self->base, iid, iid_unknown, out);
}

// Builds either factory; what tells them apart is the vtable, the statics IID and the step that
// can refuse it. statics is kept by address, so it must refer to an object that lives as long as
// the factory.
void* make_factory(const method* vtable, sim_object kind, sim_event release_event, sim_path path,
                   const GUID& statics, sim_step statics_step) {
  auto* made = make_counted<factory>(vtable, kind, release_event);
  made->path = path;
  made->statics = &statics;
  made->statics_step = statics_step;
  return made;
}

// Package factory: IPackageStatics.
HRESULT STDMETHODCALLTYPE package_factory_current(factory*, void** current) {
  // Each successful request makes a new package with its own count, except on the uncounted
  // platform, where the shared one is given.
  record(SIM_EVENT_CURRENT);
  *current = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_CURRENT, &result)) {
    return result;
  }
  if (state.uncounted) {
    *current = shared.package;
    return S_OK;
  }
  // Not zeroed, so both vtable pointers and the count have to be set here.
  auto* made = static_cast<package*>(HeapAlloc(GetProcessHeap(), 0, sizeof(package)));
  made->package_vtable = package_vtable;
  made->package8_vtable = package8_vtable;
  made->count = first_reference(SIM_OBJECT_PACKAGE);
  *current = &made->package_vtable;
  return succeeded(SIM_STEP_CURRENT);
}

// Slots: IUnknown 0-2, IInspectable 3-5, IPackageStatics 6 (Current).
const method package_factory_vtable[] = {
    reinterpret_cast<method>(factory_query),           reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),         reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),         reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(package_factory_current),
};

// --- Windows.Graphics.Display.Core.HdmiDisplayInformation ------------------

constexpr GUID iid_display_mode = {
    0x0C06D5AD, 0x1B90, 0x4F51, {0x99, 0x81, 0xEF, 0x5A, 0x1C, 0x0D, 0xDF, 0x66}};
constexpr GUID iid_display_information = {
    0x130B3C0A, 0xF565, 0x476E, {0xAB, 0xD5, 0xEA, 0x05, 0xAE, 0xE7, 0x4C, 0x69}};
constexpr GUID iid_display_statics = {
    0x6CE6B260, 0xF42A, 0x4A15, {0x91, 0x4C, 0x7B, 0x8E, 0x2A, 0x5A, 0x65, 0xDF}};

struct display_mode {
  counted base;
  // Fixed when the mode is handed out. Later changes to the scenario do not alter a mode the
  // library already holds.
  sim_display_mode values;
};

// Common body of the three property getters. When the step ends the request the output is set to
// zero, so the caller never sees the real value beside a failure.
template <typename T>
HRESULT read_value(sim_step step, sim_event event, T value, T* out) {
  record(event);
  if (HRESULT result; ends_here(step, &result)) {
    *out = T{};
    return result;
  }
  *out = value;
  return succeeded(step);
}

HRESULT STDMETHODCALLTYPE mode_query(display_mode* self, REFIID iid, void** out) {
  return query_counted(&self->base, iid, iid_display_mode, out);
}
HRESULT STDMETHODCALLTYPE mode_width(display_mode* self, UINT32* value) {
  return read_value(SIM_STEP_WIDTH, SIM_EVENT_READ_WIDTH, self->values.width, value);
}
HRESULT STDMETHODCALLTYPE mode_height(display_mode* self, UINT32* value) {
  return read_value(SIM_STEP_HEIGHT, SIM_EVENT_READ_HEIGHT, self->values.height, value);
}
HRESULT STDMETHODCALLTYPE mode_refresh_rate(display_mode* self, double* value) {
  return read_value(SIM_STEP_REFRESH_RATE, SIM_EVENT_READ_REFRESH_RATE, self->values.refresh_rate,
                    value);
}
// Slots: IUnknown 0-2, IInspectable 3-5, IHdmiDisplayMode 6 width, 7 height, 8 rate.
const method mode_vtable[] = {
    reinterpret_cast<method>(mode_query),        reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(mode_width),        reinterpret_cast<method>(mode_height),
    reinterpret_cast<method>(mode_refresh_rate),
};

struct display_information {
  counted base;
  // Number of this object in the order they were handed out; it drives both the switch to another
  // mode and the tagging.
  LONG serial;
  // Modes this object has given so far, raised atomically because several threads may ask the same
  // object.
  volatile LONG modes_given;
};

HRESULT STDMETHODCALLTYPE information_query(display_information* self, REFIID iid, void** out) {
  return query_counted(&self->base, iid, iid_display_information, out);
}
HRESULT STDMETHODCALLTYPE information_current_mode(display_information* self, void** mode) {
  record(SIM_EVENT_CURRENT_DISPLAY_MODE);
  *mode = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_CURRENT_DISPLAY_MODE, &result)) {
    return result;
  }
  if (state.uncounted) {
    *mode = shared.display_mode;
    return S_OK;
  }
  // InterlockedIncrement returns the new value, so subtracting 1 gives an index from 0. With two
  // modes, three requests give modes 0, 1 and 0. The count belongs to this object, so a new one
  // starts at mode 0 again, and requests that ended at the step above do not advance it.
  const LONG n = InterlockedIncrement(&self->modes_given) - 1;
  auto* made = make_counted<display_mode>(mode_vtable, SIM_OBJECT_DISPLAY_MODE,
                                          SIM_EVENT_RELEASE_DISPLAY_MODE);
  // The calling thread's own mode goes before the scenario's list. The index still moves on when
  // the thread's mode is used.
  made->values = this_thread_scenario.own_mode
                     ? this_thread_scenario.mode
                     : state.modes[static_cast<uint32_t>(n) % state.mode_count];
  // Overrides both choices above. With switch_from_view at 3, objects 1 and 2 give their usual
  // mode and objects from 3 on give switched_mode; 0 turns the switch off.
  if (state.switch_from_view != 0 && self->serial >= state.switch_from_view) {
    made->values = state.switched_mode;
  }
  // Done last, so the tag is added to whichever mode was chosen. Object 2 turns 3840 x 2160 into
  // 3842 x 2162; the refresh rate is left alone.
  if (state.tagged_modes) {
    made->values.width += static_cast<uint32_t>(self->serial);
    made->values.height += static_cast<uint32_t>(self->serial);
  }
  *mode = made;
  return succeeded(SIM_STEP_CURRENT_DISPLAY_MODE);
}
// Slots: IUnknown 0-2, IInspectable 3-5, IHdmiDisplayInformation 6 supported modes, 7 current mode.
const method information_vtable[] = {
    reinterpret_cast<method>(information_query), reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(information_current_mode),
};

// Display factory: IHdmiDisplayInformationStatics.
HRESULT STDMETHODCALLTYPE display_factory_for_current_view(factory*, void** information) {
  // Checks run in a fixed order: the scenario's step, then the view's thread, then the uncounted
  // shortcut. A failure set for the step is therefore returned even on a thread that does not own
  // the view.
  record(SIM_EVENT_FOR_CURRENT_VIEW);
  *information = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_FOR_CURRENT_VIEW, &result)) {
    return result;
  }
  // As the platform's "for current view" objects: only the view's own thread
  // gets one.
  if (state.view_thread != 0 && GetCurrentThreadId() != state.view_thread) {
    return element_not_found;
  }
  if (state.uncounted) {
    *information = shared.display_information;
    return S_OK;
  }
  auto* made = make_counted<display_information>(information_vtable, SIM_OBJECT_DISPLAY_INFORMATION,
                                                 SIM_EVENT_RELEASE_DISPLAY_INFORMATION);
  // Taken from a counter shared by all threads, and only once an object is really made, so refused
  // requests leave no gaps in the numbering.
  made->serial = InterlockedIncrement(&display_serial);
  *information = made;
  return succeeded(SIM_STEP_FOR_CURRENT_VIEW);
}
// Same layout as package_factory_vtable; slot 6 holds GetForCurrentView in place of Current.
const method display_factory_vtable[] = {
    reinterpret_cast<method>(factory_query),
    reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(display_factory_for_current_view),
};

}  // namespace

// Makes a report with the given path and code and places it through set_error_info. Passing
// SIM_PATH_COUNT as the path keeps the report out of the events.
void leave_report(sim_path path, HRESULT code, const wchar_t* description) {
  auto* report = static_cast<error_report*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(error_report)));
  report->error_info_vtable = report_vtable;
  report->restricted_vtable = restricted_vtable;
  report->count = first_reference(SIM_OBJECT_ERROR_REPORT);
  report->path = path;
  report->code = code;
  // Copies at most 63 units into the 64. The last one stays zero from HEAP_ZERO_MEMORY, so a
  // longer description is cut but still terminated.
  wcsncpy(report->description, description, 63);
  // Handed over as its IErrorInfo pointer, the address report_of expects for the first vtable.
  set_error_info(&report->error_info_vtable);
  // Gives up the reference from creation. It has to follow the hand-over, since releasing first
  // would free the report before it was set.
  report_release(report);
}

// Returns the factory with one reference, which belongs to the caller.
void* make_package_factory(sim_path path) {
  return make_factory(package_factory_vtable, SIM_OBJECT_PACKAGE_FACTORY,
                      SIM_EVENT_RELEASE_PACKAGE_FACTORY, path, iid_package_statics,
                      SIM_STEP_PACKAGE_FACTORY);
}

void* make_display_factory(sim_path path) {
  return make_factory(display_factory_vtable, SIM_OBJECT_DISPLAY_FACTORY,
                      SIM_EVENT_RELEASE_DISPLAY_FACTORY, path, iid_display_statics,
                      SIM_STEP_DISPLAY_FACTORY);
}

// The objects are function-local statics, built at the first call; later calls only store the same
// addresses again. Since release() would pass them to HeapFree if their count of 1 ran out, they
// may be handed out only while state.uncounted is set.
void make_shared_objects() {
  // Never counted, never freed: the uncounted platform hands these out for good.
  static package package_object = {package_vtable, package8_vtable, {1, SIM_OBJECT_PACKAGE}};
  static factory package_factory_object = {
      {package_factory_vtable, {1, SIM_OBJECT_PACKAGE_FACTORY}, SIM_EVENT_NONE},
      SIM_PATH_REGISTERED,
      &iid_package_statics,
      SIM_STEP_PACKAGE_FACTORY};
  static factory display_factory_object = {
      {display_factory_vtable, {1, SIM_OBJECT_DISPLAY_FACTORY}, SIM_EVENT_NONE},
      SIM_PATH_REGISTERED,
      &iid_display_statics,
      SIM_STEP_DISPLAY_FACTORY};
  // Serial 1 and no modes given. The uncounted path returns the shared mode before either number
  // is used.
  static display_information information_object = {
      {information_vtable, {1, SIM_OBJECT_DISPLAY_INFORMATION}, SIM_EVENT_NONE}, 1, 0};
  // Copies the scenario's first mode when the static is built, so modes set afterwards do not
  // reach it.
  static display_mode mode_object = {{mode_vtable, {1, SIM_OBJECT_DISPLAY_MODE}, SIM_EVENT_NONE},
                                     state.modes[0]};
  static storage_folder folder_object = {
      folder_vtable, item_vtable, {1, SIM_OBJECT_STORAGE_FOLDER}};
  shared.package_factory = &package_factory_object;
  // The folder and the package are shared by the address of their first vtable pointer, the same
  // form their counted counterparts are handed out in.
  shared.folder = &folder_object.folder_vtable;
  shared.package = &package_object.package_vtable;
  shared.display_factory = &display_factory_object;
  shared.display_information = &information_object;
  shared.display_mode = &mode_object;
}

}  // namespace sim
