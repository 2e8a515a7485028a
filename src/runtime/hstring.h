// Owner of one runtime string handed out by the runtime.
#pragma once

#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/combase.h"

namespace uwpinfo::runtime {

class hstring {
 public:
  hstring() noexcept = default;
  hstring(const hstring&) = delete;
  hstring& operator=(const hstring&) = delete;
  ~hstring() {
    if (handle_ != nullptr) {
      combase::delete_string(handle_);
    }
  }

  // For an out-parameter; must be empty.
  abi::hstring* put() noexcept { return &handle_; }

  // The counted UTF-16 text; the null string reads as empty. The text is not
  // necessarily zero-terminated where `length` ends.
  const wchar_t* text(uint32_t* length) const noexcept {
    if (handle_ == nullptr) {
      *length = 0;
      return L"";
    }
    return combase::string_raw_buffer(handle_, length);
  }

 private:
  abi::hstring handle_ = nullptr;
};

}  // namespace uwpinfo::runtime
