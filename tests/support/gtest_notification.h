// GoogleTest's thread support waits on a Notification built from std::mutex,
// which MinGW's win32 thread model lacks. This one stands in for it, on a
// Win32 event; GoogleTest takes it when GTEST_HAS_NOTIFICATION_ is set.
#pragma once

#include <windows.h>

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal
