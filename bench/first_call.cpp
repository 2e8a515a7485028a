#include "first_call.h"

#include <algorithm>

#include "exports.h"
#include "timing.h"

namespace {

// The exit code a first-call child reports its time under: the tag, which no
// exception code and no failed start carries, and the microseconds.
constexpr DWORD child_tag = 0x10000000;

}  // namespace

// The exit code is the tag and the microseconds, or a small number when the
// answer was wrong.
int first_call_child(const std::wstring& dir, bool reference, int which) {
  static char buffer[UWPINFO_PATH_BUFFER_SIZE];
  uint32_t width = 0;
  uint32_t height = 0;
  float rate = 0.0f;
  // combase is loaded in every packaged app's process before its own code
  // runs; its loading, some 20 ms under Wine, would hide what the two sides do.
  LoadLibraryW(L"combase.dll");
  const double start = now_ns();
  exports x;
  if (reference) {
    HMODULE module = LoadLibraryW((dir + L"uwpbench_minimum_work.dll").c_str());
    if (module == nullptr ||
        find<int (*)(int)>(module, "reference_activate")(which >= 2 ? 1 : 0) == 0) {
      return 3;
    }
    x = reference_exports(module);
  } else {
    HMODULE module = LoadLibraryW((dir + L"uwpinfo.dll").c_str());
    if (module == nullptr) {
      return 3;
    }
    x = library_exports(module);
  }
  switch (which) {
    case 0:
      x.bundle_path(buffer);
      break;
    case 1:
      x.bundle_file_path(buffer, default_file_name);
      break;
    case 2:
      rate = x.refresh_rate();
      break;
    default:
      x.screen_size(&width, &height);
      break;
  }
  const double microseconds = (now_ns() - start) / 1000.0;
  const bool answered = which < 2 ? buffer[0] != '\0' : which == 2 ? rate != 0.0f : width != 0;
  if (!answered) {
    return 4;
  }
  return static_cast<int>(child_tag | static_cast<DWORD>(std::min(microseconds, 0x0FFFFFFF * 1.0)));
}

// A child whose exit code has no tag did not run its own code.
double run_first_call_child(const std::wstring& dir, bool reference, int which) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --first-call-child " +
                         (reference ? L"reference " : L"library ") + std::to_wstring(which);
  if (!dir.empty()) {
    command += L" --dir \"" + dir.substr(0, dir.size() - 1) + L"\"";
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      continue;
    }
    // A child that hangs shows here, by name, not as a hang of the benchmark.
    constexpr DWORD child_limit_ms = 60000;
    if (WaitForSingleObject(process.hProcess, child_limit_ms) != WAIT_OBJECT_0) {
      fprintf(stderr, "bench: a first-call child (%ls) did not end within %lu s\n", command.c_str(),
              child_limit_ms / 1000);
      TerminateProcess(process.hProcess, 1);
      ExitProcess(3);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if ((code & 0xF0000000) == child_tag) {
      return static_cast<double>(code & 0x0FFFFFFF);
    }
    if (code == 3 || code == 4) {
      return -1.0;
    }
  }
  return -1.0;
}
