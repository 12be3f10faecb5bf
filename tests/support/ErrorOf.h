#pragma once
// The message of the rtl::Exception a call raises, "(no error)" when none.

#include <string>

#include "rtl/exceptions.h"

namespace levyra_test {

std::string ErrorOf(auto&& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace levyra_test
