// Rounding to decimals and the duration text.

#include <cmath>

#include "folium/base/strfunc.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {
constexpr long double kTwo63 = 0x1p63L;
}  // namespace

int64_t RoundHalfAway(long double x) {
  // Extended arithmetic: x + 0.5 is exact for every double, so 0.49999999999999994 stays 0.
  const long double t = x >= 0 ? x + 0.5L : x - 0.5L;
  if (!(t < kTwo63 && t > -kTwo63 - 1)) throw rtl::Exception("Invalid floating point operation");
  return static_cast<int64_t>(t);
}

long double RoundToDigits(int32_t n, long double x) {
  if (n <= 0) return static_cast<long double>(RoundHalfAway(x));
  long double p = 1;
  for (int32_t i = 0; i < n && std::isfinite(p); ++i) p *= 10;
  const long double scaled = x * p;
  // Beyond 2^63 the value has no digit left below 10^-n: it is already rounded.
  if (!(std::fabs(scaled) < kTwo63)) return x;
  return static_cast<long double>(RoundHalfAway(scaled)) / p;
}

std::string MsToTimeText(uint32_t milliseconds) {
  static constexpr const char* kUnits[] = {"秒", "分", "小时"};
  uint32_t s = milliseconds / 1000;
  std::string text;
  for (const char* unit : kUnits) {
    if (s % 60 != 0) text = rtl::IntToStr(s % 60) + unit + text;
    s /= 60;
  }
  return text;
}

}  // namespace folium
