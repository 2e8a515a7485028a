// Runs one test case of this test program in a fresh process of its own, for
// what only a new process shows (a first activation, the loader's cookie, a
// process that must end).
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

class child_process {
 public:
  // Starts this program with only the test case `test` selected and the
  // environment variable `variable` set to "1", which the case checks so that
  // it runs only as a child. `output` is the child's standard output
  // (nullptr: this program's).
  //
  // Under load, Wine now and then cannot set a new process up at all (it
  // cannot map the shared user data page; 1 start in about 10,000 here), and
  // CreateProcessW fails. That failure is the evidence that none of the child
  // ran: CreateProcessW returns only once the new process has been set up,
  // before its image's imports are loaded or any of its code runs, and a
  // failure leaves no process. A child that crashes at load has started:
  // CreateProcessW succeeded and its exit code tells. So a failed start, and
  // only that, is retried, once, and said so in the test's output; Wine's own
  // message, where it prints one, is on standard error just before.
  child_process(const wchar_t* test, const wchar_t* variable, HANDLE output = nullptr) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_catch_exceptions=0 --gtest_filter=" + test;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (output != nullptr) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = output;
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    SetEnvironmentVariableW(variable, L"1");
    for (int attempt = 1; attempt <= 2; ++attempt) {
      std::wstring line = command;
      if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process_)) {
        break;
      }
      const DWORD error = GetLastError();
      printf("child %ls: CreateProcessW failed with error %lu before the child ran; %s\n", test,
             static_cast<unsigned long>(error),
             attempt == 1 ? "starting it once more" : "not started");
      fflush(stdout);
      if (attempt == 2) {
        ADD_FAILURE() << "the child " << test << " could not be started: error " << error;
      }
    }
    SetEnvironmentVariableW(variable, nullptr);
  }
  ~child_process() { close(); }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  bool started() const { return process_.hProcess != nullptr; }

  // Waits for the child to end and gives its exit code; a child that never
  // started, or is still running after a minute (and is then ended), gives
  // 0xFFFFFFFF.
  DWORD exit_code() {
    if (!started()) {
      return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.hProcess, &code);
    } else {
      ADD_FAILURE() << "a child did not end within a minute";
      TerminateProcess(process_.hProcess, 0xFFFFFFFF);
    }
    close();
    return code;
  }

 private:
  void close() {
    if (started()) {
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
      process_ = {};
    }
  }

  PROCESS_INFORMATION process_ = {};
};
