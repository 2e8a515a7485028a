// The thread's last-error value, which no call of the library reports
// through: kept as the host left it across work that may change it.
#pragma once

#include <windows.h>

namespace uwpinfo::runtime {

// While it lives, whatever the calls made change the last-error value to,
// the host's value is put back at its end. Each exported frame that may reach
// the runtime holds one: the runtime's calls, loading DLLs and reporting may
// all change the value, on success as on failure.
class last_error_kept {
 public:
  last_error_kept() noexcept : host_(GetLastError()) {}
  ~last_error_kept() { SetLastError(host_); }
  last_error_kept(const last_error_kept&) = delete;
  last_error_kept& operator=(const last_error_kept&) = delete;

 private:
  DWORD host_;
};

}  // namespace uwpinfo::runtime
