#pragma once
// Shared inside the strfunc unit only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folium::detail {

// First occurrence of sub at a character boundary at or after from (which
// must itself be a boundary); npos when absent or sub is empty.
std::size_t FindMbcs(std::string_view s, std::string_view sub, std::size_t from = 0) noexcept;

// The integer and float text rules and the general float text.
bool TryIntText(std::string_view s, int32_t& value);
bool TryFloatText(std::string_view s, long double& value);
std::string FloatText(long double value);
std::string IntText(int64_t value);

}  // namespace folium::detail
