// Rounding to powers of ten works on the decimal digits of the value's
// 15-digit form, never on its text, so exponent forms round like any other.

#include "folium/base/Mathnew.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Decimals shown by the 15-digit general form of a finite value.
int DecimalsOf(const rtl::TFloatRec& rec) {
  const int n = static_cast<int>(rec.Digits.size()) - rec.Exponent;
  return n > 0 ? n : 0;
}

// The integer part of the 15-digit form; ok false when it would not fit.
int64_t TruncOf15Digits(double q, bool& ok) {
  rtl::TFloatRec rec;
  rtl::FloatToDecimal(rec, q, 15, 9999);
  ok = rec.Exponent <= 18;
  if (!ok || rec.Exponent <= 0) return 0;
  int64_t n = 0;
  for (int i = 0; i < rec.Exponent; ++i)
    n = n * 10 + (i < static_cast<int>(rec.Digits.size()) ? rec.Digits[static_cast<std::size_t>(i)] - '0' : 0);
  return rec.Negative ? -n : n;
}

// Powers of ten a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t kExactIntLimit = int64_t{1} << 53;

}  // namespace

long double IntPow(long double base, int32_t exponent) {
  uint64_t e = exponent < 0 ? uint64_t(-int64_t(exponent)) : uint64_t(exponent);
  long double result = 1;
  while (e != 0) {
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return exponent < 0 ? 1 / result : result;
}

double RoundToPowerOf10(int8_t digit, double x) {
  if (!std::isfinite(x)) return x;
  rtl::TFloatRec rec;
  rtl::FloatToDecimal(rec, x, 15, 9999);
  // For tens and above every value goes through the rounding: an integer
  // such as 1234 still has to become a multiple of 10^digit.
  if (digit <= 0 && DecimalsOf(rec) <= -digit) return x;

  const double c = static_cast<double>(IntPow(10, digit));
  long double q = static_cast<long double>(x) / c;
  // Just above a half: lifts a value binary arithmetic left a hair below it.
  q += x > 0 ? 0.50000000005L : -0.50000000005L;
  bool ok = false;
  const int64_t n = TruncOf15Digits(static_cast<double>(q), ok);
  if (!ok) return x;  // no digit below 10^digit survives in 15 digits

  const int k = digit < 0 ? -digit : digit;
  if (k < static_cast<int>(std::size(kExactPow10)) && std::llabs(n) <= kExactIntLimit) {
    // Both operands exact: the one rounding gives the double nearest the decimal result.
    const double nd = static_cast<double>(n);
    return digit < 0 ? nd / kExactPow10[k] : nd * kExactPow10[k];
  }
  return static_cast<double>(static_cast<long double>(n) * c);
}

bool SameFloat(double a, double b, double eps) {
  if (eps == 0) {
    eps = std::fmin(std::fabs(a), std::fabs(b)) * 1e-12;
    if (eps < 1e-12) eps = 1e-12;
  }
  if (std::fabs(a - b) <= eps) return true;
  return std::fabs(RoundToPowerOf10(-10, a) - RoundToPowerOf10(-10, b)) <= 1e-7;
}

int CompareFloat(double a, double b, double eps) {
  if (SameFloat(a, b, eps)) return 0;
  return a > b ? 1 : -1;
}

}  // namespace folium
