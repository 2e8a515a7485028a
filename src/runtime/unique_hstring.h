// Owner of one runtime string handed out by the runtime (the handle itself is
// abi::hstring): deletes it exactly once.
#pragma once

#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/combase.h"

namespace uwpinfo::runtime {

class unique_hstring {
 public:
  unique_hstring() noexcept = default;
  unique_hstring(const unique_hstring&) = delete;
  unique_hstring& operator=(const unique_hstring&) = delete;
  ~unique_hstring() {
    if (handle_ != nullptr) {
      combase::delete_string(handle_);
    }
  }

  // For an out-parameter: deletes any string held first.
  abi::hstring* put() noexcept {
    if (handle_ != nullptr) {
      combase::delete_string(handle_);
      handle_ = nullptr;
    }
    return &handle_;
  }

  // The counted UTF-16 text; the null string reads as empty. The text is not
  // necessarily zero-terminated where `length` ends.
  const wchar_t* text(uint32_t* length) const noexcept {
    if (handle_ == nullptr) {
      *length = 0;
      return L"";
    }
    return combase::get_string_raw_buffer(handle_, length);
  }

 private:
  abi::hstring handle_ = nullptr;
};

}  // namespace uwpinfo::runtime
