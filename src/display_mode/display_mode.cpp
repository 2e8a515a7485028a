#include "display_mode/display_mode.h"

#include "runtime/com_ptr.h"
#include "runtime/compiler.h"
#include "runtime/factory_cache.h"
#include "runtime/floating_point.h"
#include "runtime/runtime_classes.h"

namespace uwpinfo::display_mode {

constinit screen_size_cache detail::cache;

namespace {

using runtime::check;
using runtime::com_ptr;
using runtime::error;

UWPINFO_INLINE error
current_display_information(com_ptr<abi::IHdmiDisplayInformation>& information) noexcept {
  return runtime::call_factory<runtime::hdmi_display_information_class>(
      [&](abi::IHdmiDisplayInformationStatics* statics) {
        const HRESULT got = information.take(
            [&](abi::IHdmiDisplayInformation** out) { return statics->GetForCurrentView(out); });
        return check(got, information);
      });
}

// Asks for the current mode and reads one value from it with `read`, which
// calls one getter directly (a pointer to a member would cost MSVC's ABI a
// virtual-call thunk); the mode object is released before this returns.
template <typename Read>
UWPINFO_INLINE error read_current_mode(abi::IHdmiDisplayInformation* information,
                                       const Read& read) noexcept {
  com_ptr<abi::IHdmiDisplayMode> mode;
  const HRESULT got = mode.take(
      [&](abi::IHdmiDisplayMode** out) { return information->GetCurrentDisplayMode(out); });
  if (error failed = check(got, mode)) {
    return failed;
  }
  return check(read(mode.get()));
}

error fill(screen_size& size) noexcept {
  com_ptr<abi::IHdmiDisplayInformation> information;
  if (error failed = current_display_information(information)) {
    return failed;
  }
  if (error failed = read_current_mode(information.get(), [&](abi::IHdmiDisplayMode* mode) {
        return mode->get_ResolutionWidthInRawPixels(&size.width);
      })) {
    return failed;
  }
  return read_current_mode(information.get(), [&](abi::IHdmiDisplayMode* mode) {
    return mode->get_ResolutionHeightInRawPixels(&size.height);
  });
}

}  // namespace

error fill_screen_size(uint32_t* width, uint32_t* height) noexcept {
  screen_size size{};
  if (error failed = fill(size)) {
    return failed;
  }
  // A zero width leaves the cache empty, so that the next call asks again.
  if (size.width != 0) {
    detail::cache.store(size);
    size = detail::cache.load();
  }
  *width = size.width;
  *height = size.height;
  return {};
}

error read_refresh_rate(float& rate) noexcept {
  double value = 0.0;
  {
    com_ptr<abi::IHdmiDisplayInformation> information;
    if (error failed = current_display_information(information)) {
      return failed;
    }
    if (error failed = read_current_mode(information.get(), [&](abi::IHdmiDisplayMode* mode) {
          return mode->get_RefreshRate(&value);
        })) {
      return failed;
    }
  }  // releases the display information, after the mode
  rate = runtime::to_float_masked(value);
  return {};
}

}  // namespace uwpinfo::display_mode
