#pragma once
// Number texts and Format with the runtime's semantics and the fixed locale
// (rtl/Locale.h). Texts are GBK bytes; lengths and precisions count bytes.
//
// Floats are turned into decimal digits in two steps, as the runtime did:
// the exact binary value is first correctly rounded to 18 significant digits
// (FloatToDecimal), then that digit string is rounded half away from zero to
// the digits asked for. So FloatToStrF(0.125L, ffFixed, 15, 2) is "0.13",
// 2.675L gives "2.68", while the double 2.675 (2.67499999999999982...) gives
// "2.67".

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rtl {

// --- integers -------------------------------------------------------------
// Leading blanks, one sign, decimal digits or hexadecimal after "$", "x",
// "X", "0x", "0X". Decimal values must fit the type; hexadecimal ones may use
// all its bits ("$FFFFFFFF" is -1). Errors: "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t defaultValue);
bool TryStrToInt(std::string_view s, int32_t& value);
int64_t StrToInt64(std::string_view s);
int64_t StrToInt64Def(std::string_view s, int64_t defaultValue);
bool TryStrToInt64(std::string_view s, int64_t& value);

std::string IntToStr(int64_t value);

// Uppercase, at least `digits` digits. A value of 32 bits or less is shown
// in 32 bits (IntToHex(-1, 2) == "FFFFFFFF"), a 64-bit one in 64.
std::string IntToHex(int64_t value, int digits);
template <std::integral T>
  requires(!std::same_as<T, int64_t>)
std::string IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4)
    return IntToHex(static_cast<int64_t>(static_cast<uint32_t>(value)), digits);
  else
    return IntToHex(static_cast<int64_t>(value), digits);
}

// --- floats ---------------------------------------------------------------
// Leading and trailing blanks, sign, digits with "." and an exponent; no
// thousands separators. Errors: "'%s' is not a valid floating point value".
long double StrToFloat(std::string_view s);
long double StrToFloatDef(std::string_view s, long double defaultValue);
bool TryStrToFloat(std::string_view s, long double& value);
bool TryStrToFloat(std::string_view s, double& value);  // false outside Double's range

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
inline constexpr TFloatFormat ffGeneral = TFloatFormat::ffGeneral;
inline constexpr TFloatFormat ffExponent = TFloatFormat::ffExponent;
inline constexpr TFloatFormat ffFixed = TFloatFormat::ffFixed;
inline constexpr TFloatFormat ffNumber = TFloatFormat::ffNumber;
inline constexpr TFloatFormat ffCurrency = TFloatFormat::ffCurrency;

// A value as decimal digits: 0.Digits * 10^Exponent. Digits carry no
// trailing zeros and are empty for zero (then Negative is false too).
// Exponent is 32767 for an infinity, -32768 for NAN.
struct TFloatRec {
  int Exponent = 0;
  bool Negative = false;
  std::string Digits;
};
// At most `precision` (1..18) significant digits and `decimals` digits after
// the decimal point.
void FloatToDecimal(TFloatRec& result, long double value, int precision, int decimals);

// General form, 15 significant digits: "0.3", "1E15", "1E-6", "-INF", "NAN".
std::string FloatToStr(long double value);
// FloatToStr(StrToFloat(text) * 10^shift) for a plain decimal text ("-12.5":
// an optional minus, digits, optionally a separator and digits) of at most
// 15 significant digits, |shift| <= 18, made by moving the digits. False,
// with `out` untouched, for any other text.
bool TryScaleDecimalText(std::string_view text, int shift, std::string& out);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
// Sections "positive;negative;zero" of 0 # . , E+ E- e+ e- and quoted literals.
std::string FormatFloat(std::string_view format, long double value);
// The value as Currency (4 decimals) in general form.
std::string CurrToStr(long double value);

// --- booleans -------------------------------------------------------------
std::string BoolToStr(bool value, bool useBoolStrs = false);  // "-1"/"0" or "True"/"False"
// A number (non-zero is true) or "True"/"False" in any case.
// Error: "'%s' is not a valid boolean value".
bool StrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool defaultValue);
bool TryStrToBool(std::string_view s, bool& value);
// "True" or "False" in any case, and nothing else (no number).
bool IsBoolText(std::string_view s, bool& value);

// --- Format ---------------------------------------------------------------
// One Format argument. Strings are viewed, not copied: a TVarRec must not
// outlive what it was made from (the variadic Format keeps them in one
// expression).
struct TVarRec {
  enum TVarType : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtPointer = 5,
    vtPChar = 6,
    vtAnsiString = 11,
    vtInt64 = 16,
  };

  TVarType VType;
  union {
    int32_t VInteger;
    bool VBoolean;
    char VChar;
    long double VExtended;
    const void* VPointer;
    int64_t VInt64;
  };
  std::string_view VString;  // vtPChar, vtAnsiString

  TVarRec(bool v) : VType(vtBoolean), VBoolean(v) {}
  TVarRec(char v) : VType(vtChar), VChar(v) {}
  // Integer for what fits 32 bits signed, Int64 beyond (so a Cardinal keeps
  // its value).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TVarRec(T v) {
    if constexpr (std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4) {
      VType = vtInteger;
      VInteger = static_cast<int32_t>(v);
    } else {
      VType = vtInt64;
      VInt64 = static_cast<int64_t>(v);
    }
  }
  template <std::floating_point T>
  TVarRec(T v) : VType(vtExtended), VExtended(v) {}
  TVarRec(const char* v) : VType(vtPChar), VPointer(v), VString(v ? std::string_view(v) : std::string_view()) {}
  TVarRec(const std::string& v) : VType(vtAnsiString), VPointer(nullptr), VString(v) {}
  TVarRec(std::string_view v) : VType(vtAnsiString), VPointer(nullptr), VString(v) {}
  TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
};

// "%" [index ":"] ["-"] [width] ["." precision] type, with type one of
// d u x e f g n m p s (any case); index, width and precision may be "*"
// (taken from the next Integer argument); "%%" is "%".
// Errors: "Format '%s' invalid or incompatible with argument",
// "No argument for format '%s'".
std::string Format(std::string_view fmt, std::span<const TVarRec> args);
inline std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()));
}
template <typename... A>
  requires(std::constructible_from<TVarRec, const A&> && ...)
std::string Format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(fmt, std::span<const TVarRec>());
  } else {
    const TVarRec recs[] = {TVarRec(args)...};
    return Format(fmt, std::span<const TVarRec>(recs));
  }
}

}  // namespace rtl
