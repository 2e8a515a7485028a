// Owning pointer to a reference-counted runtime object: holds one reference
// and releases it exactly once.
#pragma once

#include <unknwn.h>

namespace uwpinfo::runtime {

template <typename T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  com_ptr(com_ptr&& other) noexcept : ptr_(other.detach()) {}
  com_ptr& operator=(com_ptr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = other.detach();
    }
    return *this;
  }
  ~com_ptr() {
    if (ptr_ != nullptr) {
      ptr_->Release();
    }
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // For an out-parameter of an empty pointer: takes the reference the callee
  // hands out. Filling a pointer that holds one would leak it.
  T** put() noexcept { return &ptr_; }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // For an empty pointer: calls `get(T**)` with an out-parameter of its own
  // and takes the reference it hands out. The out-parameter is read once, so
  // the owned pointer never sits in memory the callee could have seen.
  template <typename Get>
  HRESULT take(Get&& get) noexcept {
    T* handed_out = nullptr;
    const HRESULT result = get(&handed_out);
    ptr_ = handed_out;
    return result;
  }

  T* detach() noexcept {
    T* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

  void reset() noexcept {
    if (T* ptr = detach()) {
      ptr->Release();
    }
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace uwpinfo::runtime
