#include "rtl/exceptions.h"

namespace rtl {

// Anchors the vtable in one object file.
Exception::~Exception() = default;

}  // namespace rtl
