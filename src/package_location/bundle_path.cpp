#include "package_location/bundle_path.h"

#include "package_location/bounded_format.h"
#include "package_location/utf8_text.h"
#include "runtime/com_ptr.h"
#include "runtime/factory_cache.h"
#include "runtime/hstring.h"
#include "runtime/runtime_classes.h"

namespace uwpinfo::package_location {
namespace {

using runtime::check;
using runtime::com_ptr;
using runtime::error;

// What one query holds until its answer is written. Members are destroyed in
// reverse order: the UTF-8 text, then the path string, then the package.
struct install_path {
  com_ptr<abi::IPackage> package;
  runtime::hstring path;
  utf8_text utf8;
};

error read_install_path(install_path& out) noexcept {
  if (error failed =
          runtime::call_factory<runtime::package_class>([&](abi::IPackageStatics* statics) {
            return check(statics->get_Current(out.package.put()), out.package);
          })) {
    return failed;
  }
  {
    com_ptr<abi::IPackage8> package8;
    const HRESULT offered = out.package->QueryInterface(abi::iid_IPackage8, package8.put_void());
    if (error failed = check(offered, package8)) {
      return failed;
    }
    if (error failed = check(package8->get_InstalledPath(out.path.put()))) {
      return failed;
    }
  }
  uint32_t length = 0;
  const wchar_t* text = out.path.text(&length);
  return out.utf8.assign(text, length);
}

// The formatter's result only tells whether everything fitted.
void settle(char* buffer, int needed) noexcept {
  if (needed < 0 || needed >= path_buffer_size) {
    buffer[0] = '\0';
  }
}

}  // namespace

error write_bundle_path(char* buffer) noexcept {
  install_path path;
  if (error failed = read_install_path(path)) {
    return failed;
  }
  settle(buffer, uwpinfo_format_path(buffer, path_buffer_size, path.utf8.c_str()));
  return {};
}

error write_bundle_file_path(char* buffer, const char* file_name) noexcept {
  install_path path;
  if (error failed = read_install_path(path)) {
    return failed;
  }
  settle(buffer, uwpinfo_format_file_path(buffer, path_buffer_size, path.utf8.c_str(), file_name));
  return {};
}

}  // namespace uwpinfo::package_location
