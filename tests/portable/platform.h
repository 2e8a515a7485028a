// The stand-in platform the library's portable sources run on in this test:
// the loader, the error-information functions, the UTF-16 converter and a
// scripted runtime with the package (both routes) and the HDMI display
// information, which can fail or give no object at any step and counts every
// object it hands out. Strings it hands out and memory the test asks for end
// right before a no-access page.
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
// The result code of the report the thread holds (0: none), and the number
// of reports originated so far.
HRESULT thread_report();
uint32_t reports_originated();
// Names the loader was asked for, one per line, since the last call.
std::string take_libraries_asked();

// `size` bytes of read-write memory right before a no-access page, `shift`
// bytes short of it (the bytes between are 0x5A); freed with release().
char* guarded(size_t size, size_t shift);
void release(char* memory);

}  // namespace platform
