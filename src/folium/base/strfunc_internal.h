#pragma once
// Shared inside the strfunc unit only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codec/codec.h"

namespace folium::detail {

// Bytes of the character at i: 2 for a lead byte followed by a trail byte.
inline std::size_t CharLenAt(std::string_view s, std::size_t i) noexcept {
  if (i + 1 < s.size() && platform::IsGBKLeadByte(s[i]) &&
      platform::IsGBKTrailByte(static_cast<unsigned char>(s[i + 1])))
    return 2;
  return 1;
}

// First occurrence of sub at a character boundary at or after from (which
// must itself be a boundary); npos when absent or sub is empty.
std::size_t FindMbcs(std::string_view s, std::string_view sub, std::size_t from = 0) noexcept;

// The integer and float text rules and the general float text.
bool TryIntText(std::string_view s, int32_t& value);
bool TryFloatText(std::string_view s, long double& value);
std::string FloatText(long double value);
std::string IntText(int64_t value);

}  // namespace folium::detail
