// The runtime classes the library activates, each with the factory interface
// it is asked for. Each has its own factory cache entry.
#pragma once

#include "runtime/abi.h"

namespace uwpinfo::runtime {

struct package_class {
  using factory_interface = abi::IPackageStatics;
  static constexpr wchar_t name[] = L"Windows.ApplicationModel.Package";
  static constexpr GUID iid = abi::iid_IPackageStatics;
};

struct hdmi_display_information_class {
  using factory_interface = abi::IHdmiDisplayInformationStatics;
  static constexpr wchar_t name[] = L"Windows.Graphics.Display.Core.HdmiDisplayInformation";
  static constexpr GUID iid = abi::iid_IHdmiDisplayInformationStatics;
};

}  // namespace uwpinfo::runtime
