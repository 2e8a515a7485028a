#include "display_mode/display_mode.h"

#include "runtime/com_ptr.h"
#include "runtime/compiler.h"
#include "runtime/factory_cache.h"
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

// Asks for the current mode and reads one value from it; the mode object is
// released before this returns.
template <typename Value>
UWPINFO_INLINE error read_current_mode(
    abi::IHdmiDisplayInformation* information,
    HRESULT (STDMETHODCALLTYPE abi::IHdmiDisplayMode::*getter)(Value*), Value& value) noexcept {
  com_ptr<abi::IHdmiDisplayMode> mode;
  const HRESULT got = mode.take(
      [&](abi::IHdmiDisplayMode** out) { return information->GetCurrentDisplayMode(out); });
  if (error failed = check(got, mode)) {
    return failed;
  }
  return check((mode.get()->*getter)(&value));
}

// The ordinary conversion under the caller's rounding mode, FTZ and DAZ, with
// every floating-point exception masked for that one instruction: a host that
// unmasked some (game engines do in debug builds) must not trap in here, and
// the status flags it reads afterwards are those it left. Written as one
// piece of assembly so that the compiler cannot move the conversion out of
// the masked stretch.
UWPINFO_INLINE float to_float_quietly(double value) noexcept {
  float converted;
  uint32_t host_mxcsr;
  uint32_t masked_mxcsr;
  __asm__ volatile(
      "stmxcsr %[host]\n\t"
      "movl %[host], %%eax\n\t"
      "orl $0x1f80, %%eax\n\t"  // all six exception masks
      "movl %%eax, %[masked]\n\t"
      "ldmxcsr %[masked]\n\t"
      "cvtsd2ss %[value], %[converted]\n\t"
      "ldmxcsr %[host]"
      : [converted] "=x"(converted), [host] "=m"(host_mxcsr), [masked] "=m"(masked_mxcsr)
      : [value] "x"(value)
      : "eax");
  return converted;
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
    if (error failed =
            read_current_mode(information.get(), &abi::IHdmiDisplayMode::get_RefreshRate, value)) {
      return failed;
    }
  }  // releases the display information, after the mode
  rate = to_float_quietly(value);
  return {};
}

}  // namespace uwpinfo::display_mode
