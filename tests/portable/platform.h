// The stand-in platform the library's portable sources run on in this test:
// the loader, the error-information functions, the UTF-16 converter and a
// scripted runtime with the package (both routes) and the HDMI display
// information, which can fail or give no object at any step and counts every
// object it hands out. Strings it hands out and memory the test asks for end
// right before a no-access page. Threads may share it: its counts are
// relaxed atomics, and it adds no ordering of its own between threads but
// the loader's lock, which Windows' loader takes too.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include <string>

namespace platform {

enum class step {
  activate_package,
  activate_display,
  current,
  package8,
  installed_path,
  installed_location,
  storage_item,
  path,
  for_current_view,
  current_mode,
  width,
  height,
  refresh_rate,
  count
};

struct script {
  std::u16string install_path = u"C:\\Apps\\Game";
  bool package8 = true;
  uint32_t width = 3840;
  uint32_t height = 2160;
  double refresh_rate = 60000.0 / 1001;
  // The step that fails with `fail_with`, or gives no object when
  // `fail_with` is 0; step::count: none.
  step failing = step::count;
  HRESULT fail_with = 0;
  // How far short of its no-access page each string handed out ends.
  size_t string_shift = 0;
  // How many of the failing step's requests fail, counted from the start.
  uint32_t fail_times = UINT32_MAX;
  // A failing step leaves a runtime report of its code on the thread, as
  // the platform's own calls do.
  bool failure_reports = false;
  // The factories answer IAgileObject.
  bool agile = true;
  // The loader finds oleaut32.dll.
  bool oleaut32 = true;
  // A package refusing IPackage8 still hands out a pointer, unreferenced,
  // as no COM object may.
  bool breaks_rules = false;
  // Called at every request, on the requesting thread, before it answers.
  void (*before)(step which) = nullptr;
};

// What the runtime does from now on.
script& now();
// Requests made of `which` since the start.
uint32_t requests(step which);
// Runtime objects and strings alive, factories and error reports apart.
int live_objects();
int live_factories();
int live_reports();
// Takes the thread's error information off the thread.
void clear_thread_report();
// Puts `info` on the thread as its error information (SetErrorInfo), or a
// runtime report of `code` such as the platform's own calls leave.
void set_thread_info(IUnknown* info);
void leave_runtime_report(HRESULT code);
// The thread's error information, not taken.
IUnknown* thread_info();
// Added to the width and the height the display gives this thread, so that
// each fill's pair carries its thread's tag.
void set_display_tag(uint32_t tag);
// The result code of the report the thread holds (0: none), and the number
// of reports originated so far.
HRESULT thread_report();
uint32_t reports_originated();
// Names the loader was asked for, one per line, since the last call.
std::string take_libraries_asked();

// An error object of the host's own, which it leaves on the thread: not a
// runtime report, and counted; with `breaks_rules`, a QueryInterface that
// fails still hands it out, unreferenced, as no COM object may.
struct host_error_object : IUnknown {
  ULONG count = 1;
  bool breaks_rules = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
};

// `size` bytes of read-write memory right before a no-access page, `shift`
// bytes short of it (the bytes between are 0x5A); freed with release().
char* guarded(size_t size, size_t shift);
void release(char* memory);

}  // namespace platform
