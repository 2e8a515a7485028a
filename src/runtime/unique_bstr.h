// Owner of one BSTR handed out through an out-parameter: frees it exactly
// once, through oleaut32 (ask oleaut::can_free_strings first).
#pragma once

#include <windows.h>
#include <wtypes.h>

#include "runtime/oleaut.h"

namespace uwpinfo::runtime {

class unique_bstr {
 public:
  unique_bstr() noexcept = default;
  unique_bstr(const unique_bstr&) = delete;
  unique_bstr& operator=(const unique_bstr&) = delete;
  ~unique_bstr() { reset(); }

  // For an out-parameter: frees any string held first.
  BSTR* put() noexcept {
    reset();
    return &string_;
  }

 private:
  void reset() noexcept {
    if (string_ != nullptr) {
      oleaut::free_string(string_);
      string_ = nullptr;
    }
  }

  BSTR string_ = nullptr;
};

}  // namespace uwpinfo::runtime
