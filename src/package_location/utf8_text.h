// UTF-8 text converted from a counted UTF-16 string, on the C runtime heap.
#pragma once

#include <stdint.h>

#include "runtime/error.h"

namespace uwpinfo::package_location {

class utf8_text {
 public:
  utf8_text() noexcept = default;
  utf8_text(const utf8_text&) = delete;
  utf8_text& operator=(const utf8_text&) = delete;
  ~utf8_text();

  // Zero-terminated; "" when empty.
  const char* c_str() const noexcept { return bytes_ != nullptr ? bytes_ : ""; }

  // Converts `length` units of `text` (not up to a terminator). Ill-formed
  // UTF-16 does not fail: each unpaired surrogate becomes U+FFFD. Text the
  // converter cannot size converts to empty. Fails only for lack of memory.
  runtime::error assign(const wchar_t* text, uint32_t length) noexcept;

 private:
  char* bytes_ = nullptr;
};

}  // namespace uwpinfo::package_location
