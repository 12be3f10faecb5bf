#pragma once

#include <cstdint>
#include <string>

namespace tax {

// The number left-padded with "0" to two characters (7 -> "07").
std::string IntToStr2(int32_t number);

}  // namespace tax
