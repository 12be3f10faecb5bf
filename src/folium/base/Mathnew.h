#pragma once
// Decimal-aware rounding and tolerant comparison of amounts, and small
// minimum and maximum helpers.

#include <cstdint>

namespace folium {

// X rounded to a multiple of 10^digit (-2: hundredths), halves away from
// zero, as a person reading the 15-digit figure would round it. A value
// with no more decimals than asked is returned as it is.
double RoundToPowerOf10(int8_t digit, double x);

// Eps 0: a relative tolerance of 1e-12 (at least 1e-12); values that agree
// to about 1e-7 after rounding to ten decimals also count as the same.
bool SameFloat(double a, double b, double eps = 0);
// 0 when SameFloat, else 1 when a > b, else -1.
int CompareFloat(double a, double b, double eps = 0);

// Repeated squaring; a negative exponent gives the reciprocal.
long double IntPow(long double base, int32_t exponent);

inline int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline float SingleMin(float a, float b) { return a < b ? a : b; }
inline long double ExtendedMin(long double a, long double b) { return a < b ? a : b; }
inline long double ExtendedMax(long double a, long double b) { return a > b ? a : b; }

}  // namespace folium
