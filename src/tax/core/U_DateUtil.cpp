/*
 * Pads a number's decimal text with leading zeros to two characters.
 */
#include "tax/core/U_DateUtil.h"

namespace tax {

std::string IntToStr2(int32_t number) {
  std::string s = std::to_string(number);
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

}  // namespace tax
