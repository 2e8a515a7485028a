// Asks the runtime for a class's activation factory.
#pragma once

#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/com_ptr.h"
#include "runtime/error.h"

namespace uwpinfo::runtime {

// Gets the factory of the class named `class_name` (`length` UTF-16 units, no
// terminator counted) as interface `iid` into `factory`, which then holds one
// reference to it. On a thread that has not initialised the runtime, the process's
// multi-threaded apartment is kept alive for good and the request is made
// again. When the runtime supplies no factory, the libraries named after the
// class's namespace are asked, longest name first; the one that supplies it
// stays loaded. When none does, the runtime's first result stands.
error get_activation_factory(const wchar_t* class_name, uint32_t length, const GUID& iid,
                             com_ptr<::IUnknown>& factory) noexcept;

}  // namespace uwpinfo::runtime
