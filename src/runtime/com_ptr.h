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
  ~com_ptr() { reset(); }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // The one way to fill it: calls `get(T**)` with an out-parameter of its
  // own and takes the reference it hands out, releasing any held before. The
  // out-parameter is read once, so the owned pointer never sits in memory the
  // callee could have seen and stays in a register. A call that fails hands
  // out nothing by COM's rules: whatever an object that breaks them left
  // there is neither used nor released, since releasing it could free what
  // its owner still holds, and leaving it costs at most a leak.
  template <typename Get>
  HRESULT take(Get&& get) noexcept {
    reset();
    T* handed_out = nullptr;
    const HRESULT result = get(&handed_out);
    if (result >= 0) {
      ptr_ = handed_out;
    }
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

// Asks `object` for interface `iid` into `out`; the result of QueryInterface.
template <typename T>
HRESULT try_query(::IUnknown* object, const GUID& iid, com_ptr<T>& out) noexcept {
  return out.take([&](T** interface_pointer) {
    return object->QueryInterface(iid, reinterpret_cast<void**>(interface_pointer));
  });
}

}  // namespace uwpinfo::runtime
