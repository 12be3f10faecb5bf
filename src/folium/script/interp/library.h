#pragma once
// Number texts the runtime prints with. They stand in for the runtime's
// IntToStr and FloatToStr until those are available here.

#include <cstdint>
#include <string>

namespace folium::script::interp {

std::string IntText(int64_t v);
// General form, 15 significant digits, exponent form below 1E-5 or from 1E15.
std::string FloatText(long double v);

}  // namespace folium::script::interp
