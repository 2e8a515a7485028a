#include "display_mode/display_mode.h"

#include "display_mode/screen_size_cache.h"
#include "runtime/com_ptr.h"
#include "runtime/factory_cache.h"
#include "runtime/runtime_classes.h"

namespace uwpinfo::display_mode {
namespace {

using runtime::check;
using runtime::com_ptr;
using runtime::error;

constinit screen_size_cache cache;

error current_display_information(com_ptr<abi::IHdmiDisplayInformation>& information) noexcept {
  runtime::factory_ref<abi::IHdmiDisplayInformationStatics> statics;
  if (error failed = runtime::get_factory<runtime::hdmi_display_information_class>(statics)) {
    return failed;
  }
  return check(statics->GetForCurrentView(information.put()), information);
}

// Asks for the current mode and reads one value from it; the mode object is
// released before this returns.
template <typename Value>
error read_current_mode(abi::IHdmiDisplayInformation* information,
                        HRESULT (STDMETHODCALLTYPE abi::IHdmiDisplayMode::*getter)(Value*),
                        Value& value) noexcept {
  com_ptr<abi::IHdmiDisplayMode> mode;
  if (error failed = check(information->GetCurrentDisplayMode(mode.put()), mode)) {
    return failed;
  }
  return check((mode.get()->*getter)(&value));
}

error fill(screen_size& size) noexcept {
  com_ptr<abi::IHdmiDisplayInformation> information;
  if (error failed = current_display_information(information)) {
    return failed;
  }
  if (error failed = read_current_mode(
          information.get(), &abi::IHdmiDisplayMode::get_ResolutionWidthInRawPixels, size.width)) {
    return failed;
  }
  return read_current_mode(information.get(),
                           &abi::IHdmiDisplayMode::get_ResolutionHeightInRawPixels, size.height);
}

}  // namespace

error write_screen_size(uint32_t* width, uint32_t* height) noexcept {
  screen_size size = cache.load();
  if (size.width == 0) {
    if (error failed = fill(size)) {
      return failed;
    }
    // A zero width leaves the cache empty, so that the next call asks again.
    if (size.width != 0) {
      cache.store(size);
      size = cache.load();
    }
  }
  *width = size.width;
  *height = size.height;
  return {};
}

error read_refresh_rate(float& rate) noexcept {
  com_ptr<abi::IHdmiDisplayInformation> information;
  if (error failed = current_display_information(information)) {
    return failed;
  }
  double value = 0.0;
  if (error failed =
          read_current_mode(information.get(), &abi::IHdmiDisplayMode::get_RefreshRate, value)) {
    return failed;
  }
  // The ordinary conversion, under whatever rounding mode the caller set.
  rate = static_cast<float>(value);
  return {};
}

}  // namespace uwpinfo::display_mode
