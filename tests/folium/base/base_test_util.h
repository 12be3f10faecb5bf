#pragma once
// What the engine's helpers raise, as text a test can compare.

#include <functional>
#include <string>

#include "rtl/exceptions.h"

namespace folium::test {

// Message of the runtime exception f raises, "(nothing raised)" when it
// raises none.
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

}  // namespace folium::test
