#include "package_location/bundle_path.h"

#include "package_location/path_text.h"
#include "runtime/com_ptr.h"
#include "runtime/compiler.h"
#include "runtime/factory_cache.h"
#include "runtime/runtime_classes.h"
#include "runtime/unique_hstring.h"

namespace uwpinfo::package_location {
namespace {

using runtime::check;
using runtime::com_ptr;
using runtime::error;

// The longest text a buffer delivers, without its terminator.
constexpr int max_text = path_buffer_size - 1;

// What one query holds until its answer is written. Members are destroyed in
// reverse order: the path string, then the package.
struct install_path {
  com_ptr<abi::IPackage> package;
  runtime::unique_hstring path;
};

// The same folder through the package's default interface, on Windows 10
// before version 2004, whose packages have no IPackage8: the StorageFolder of
// InstalledLocation, whose path is InstalledPath's. The folder and its
// IStorageItem go as soon as the path is read.
// Not marked cold: on those versions this is every call's route, and code
// moved out of the hot text measured 1.13 of its least work.
error read_installed_location_path(install_path& out) noexcept {
  com_ptr<abi::IStorageFolder> folder;
  const HRESULT located = folder.take(
      [&](abi::IStorageFolder** got) { return out.package->get_InstalledLocation(got); });
  if (error failed = check(located, folder)) {
    return failed;
  }
  com_ptr<abi::IStorageItem> item;
  if (error failed = check(runtime::try_query(folder.get(), abi::iid_IStorageItem, item), item)) {
    return failed;
  }
  return check(item->get_Path(out.path.put()));
}

// In each export's frame: a frame and a stack cookie of its own cost every
// path query 19 instructions.
UWPINFO_INLINE error read_install_path(install_path& out) noexcept {
  if (error failed =
          runtime::call_factory<runtime::package_class>([&](abi::IPackageStatics* statics) {
            const HRESULT got = out.package.take(
                [&](abi::IPackage** current) { return statics->get_Current(current); });
            return check(got, out.package);
          })) {
    return failed;
  }
  com_ptr<abi::IPackage8> package8;
  const HRESULT offered = runtime::try_query(out.package.get(), abi::iid_IPackage8, package8);
  if (offered >= 0 && package8) [[likely]] {
    return check(package8->get_InstalledPath(out.path.put()));
  }
  // A package that does not offer IPackage8 answers E_NOINTERFACE (or gives
  // nothing); any other failure ends the call.
  if (offered < 0) {
    if (offered != abi::e_nointerface) {
      return check(offered);
    }
    // A report of that refusal is no failure of this call's. Nothing was
    // saved before the request, so what it replaced is gone.
    runtime::drop_report_of(offered);
  }
  return read_installed_location_path(out);
}

// Converts the install path into the buffer; -1 when it needs more than
// max_text bytes.
int convert_install_path(const install_path& path, char* buffer) noexcept {
  uint32_t length = 0;
  const wchar_t* text = path.path.text(&length);
  return convert_to_utf8(text, length, buffer, max_text);
}

}  // namespace

error write_bundle_path(char* buffer) noexcept {
  install_path path;
  if (error failed = read_install_path(path)) {
    return failed;
  }
  // Every request has succeeded: only now is the buffer written.
  const int used = convert_install_path(path, buffer);
  buffer[used >= 0 ? used : 0] = '\0';
  return {};
}

error write_bundle_file_path(char* buffer, const char* file_name) noexcept {
  install_path path;
  if (error failed = read_install_path(path)) {
    return failed;
  }
  // A null name names no file: no path to give.
  if (file_name == nullptr) [[unlikely]] {
    buffer[0] = '\0';
    return {};
  }
  const int used = convert_install_path(path, buffer);
  if (used < 0 || !append_file_name(buffer, used, file_name, path_buffer_size)) {
    buffer[0] = '\0';
  }
  return {};
}

}  // namespace uwpinfo::package_location
