#include "rtl/Variants.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rtl/AnsiText.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace rtl {

// Elements are stored first index fastest, so growing the last dimension
// keeps every existing element where it is.
struct Variant::ArrayData {
  // The declared element kind; Put converts each stored value to it unless it is varVariant, and
  // MakeArray ORs it with varArray to form the array Variant's own type.
  TVarType elementType = varVariant;
  // How deep arrays nest inside this one (1: no array elements). It only
  // grows, so it may overstate after an element is replaced.
  int depth = 1;
  // Lower bound of each dimension; lows and counts always have one entry per dimension.
  std::vector<int32_t> lows;
  // Elements per dimension, each between 0 and kMaxArrayElements; their product is items.size().
  std::vector<int32_t> counts;
  // Flattened elements: for bounds [0..2, 1..3], index (1, 2) is position (1, 1) and offset 1 + 1
  // * 3 = 4.
  std::vector<Variant> items;
};

// Reads and writes Variant's fields directly, so the helpers below can build values of any kind
// and inspect payloads without conversions.
struct VariantAccess {
  using ArrayData = Variant::ArrayData;
  static TVarType& Type(Variant& v) { return v.FType; }
  static int64_t& Int(Variant& v) { return v.FInt; }
  static double& Float(Variant& v) { return v.FFloat; }
  static std::string& Str(Variant& v) { return v.FStr; }
  static std::shared_ptr<void>& Object(Variant& v) { return v.FObject; }
  static std::shared_ptr<Variant::ArrayData>& Array(Variant& v) { return v.FArray; }
  static int64_t Int(const Variant& v) { return v.FInt; }
  static double Float(const Variant& v) { return v.FFloat; }
  static const std::string& Str(const Variant& v) { return v.FStr; }
  static const std::shared_ptr<void>& Object(const Variant& v) { return v.FObject; }
  static const Variant::ArrayData* Array(const Variant& v) { return v.FArray.get(); }

  // Only the tag is set; the payload fields keep what a default Variant holds. Used for Null, for
  // empty object kinds and to fill typed arrays.
  static Variant Make(TVarType type) {
    Variant v;
    v.FType = type;
    return v;
  }
  // Integer payload, used for the ordinal kinds, Boolean and Currency (as ticks).
  static Variant Make(TVarType type, int64_t value) {
    Variant v;
    v.FType = type;
    v.FInt = value;
    return v;
  }
  static Variant MakeFloat(TVarType type, double value) {
    Variant v;
    v.FType = type;
    v.FFloat = value;
    return v;
  }
  // Copy on write: when another Variant shares this ArrayData, a private copy of lows, counts and
  // items is made first, so the change is never seen through the other holders.
  static Variant::ArrayData& Writable(Variant& v) {
    if (v.FArray.use_count() > 1) v.FArray = std::make_shared<Variant::ArrayData>(*v.FArray);
    return *v.FArray;
  }
  // The Variant's type becomes the element kind with the varArray flag set.
  static Variant MakeArray(std::shared_ptr<Variant::ArrayData> data) {
    Variant v;
    v.FType = static_cast<TVarType>(data->elementType | varArray);
    v.FArray = std::move(data);
    return v;
  }
};

namespace {

using VA = VariantAccess;
using ArrayData = VariantAccess::ArrayData;

// Currency ticks per unit: 1.5 is held as 15000, 0.0001 as 1.
constexpr int64_t kCurrencyScale = 10000;
// At most 64 dimensions; VarArrayCreate refuses more.
constexpr int kMaxArrayDims = 64;
// 2^24 = 16777216 elements, checked for each dimension and for the running product.
constexpr int64_t kMaxArrayElements = int64_t{1} << 24;
// Copying and freeing nested arrays recurses; deeper nesting is refused.
constexpr int kMaxArrayNesting = 1000;

[[noreturn]] void Raise(const char* message) { throw Exception(message); }

// Both kinds are named through VarTypeAsText, for example "(Null) into type (Integer)".
[[noreturn]] void RaiseCast(TVarType from, TVarType to) {
  throw Exception("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                  VarTypeAsText(to) + ")");
}

[[noreturn]] void RaiseOverflow(TVarType from, TVarType to) {
  throw Exception("Overflow while converting variant of type (" + VarTypeAsText(from) +
                  ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void RaiseInvalidOp() { Raise("Invalid variant operation"); }
[[noreturn]] void RaiseBadIndex() { Raise("Variant array index out of bounds"); }
[[noreturn]] void RaiseArrayCreate() { Raise("Error creating variant array"); }

// The eight integer-like kinds, Boolean included; Currency, floats and Date are not ordinal.
bool IsOrdinalKind(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt:
    case varByte: case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

// Round half to even, as the FPU does by default.
long double RoundEven(long double x) { return std::nearbyint(x); }

// Strings are read at long double precision, before any narrowing to Double, Single or an integer
// kind.
bool ParseFloat(const std::string& s, long double& value) { return TryStrToFloat(s, value); }

// A number given as a floating value rounded into [lo, hi].
int64_t RoundInto(long double x, int64_t lo, int64_t hi, TVarType from, TVarType to) {
  // Infinity and NAN have no integer value and are reported as overflow.
  if (!std::isfinite(x)) RaiseOverflow(from, to);
  // Rounded before the range check, so 127.5 to ShortInt rounds to 128 and overflows, while 126.5
  // gives 126.
  long double r = RoundEven(x);
  if (r < static_cast<long double>(lo) || r > static_cast<long double>(hi)) RaiseOverflow(from, to);
  return static_cast<int64_t>(r);
}

// Rounds ticks half to even in integer arithmetic. q truncates toward zero and rem keeps the sign:
// 25000 gives q 2, rem 5000, twice 10000 with q even, so 2; 35000 gives 4; -25001 gives q -2,
// twice 10002, so -3.
int64_t CurrencyToInteger(int64_t ticks) {
  int64_t q = ticks / kCurrencyScale;
  int64_t rem = ticks % kCurrencyScale;
  int64_t twice = 2 * (rem < 0 ? -rem : rem);
  if (twice > kCurrencyScale || (twice == kCurrencyScale && (q & 1) != 0)) q += rem < 0 ? -1 : 1;
  return q;
}

struct Range {
  int64_t lo;
  int64_t hi;
  bool isUnsigned;
};

// Int64 and every other kind get the full 64-bit range; isUnsigned picks how True maps in
// ToOrdinal.
Range RangeOf(TVarType t) {
  switch (t) {
    case varShortInt: return {INT8_MIN, INT8_MAX, false};
    case varByte: return {0, UINT8_MAX, true};
    case varSmallint: return {INT16_MIN, INT16_MAX, false};
    case varWord: return {0, UINT16_MAX, true};
    case varInteger: return {INT32_MIN, INT32_MAX, false};
    case varLongWord: return {0, UINT32_MAX, true};
    default: return {INT64_MIN, INT64_MAX, false};
  }
}

// The value of v as an ordinal of kind `to`, range-checked.
int64_t ToOrdinal(const Variant& v, TVarType to) {
  // Empty reads as 0, Null cannot convert, floats and dates round half to even, Currency ticks
  // round to units, and strings are tried as Int32, as Int64 (only for an Int64 target), as a
  // float and finally as True/False text.
  const Range range = RangeOf(to);
  const TVarType from = v.VarType();
  int64_t value = 0;
  switch (from) {
    case varEmpty:
      return 0;
    case varNull:
      RaiseCast(varNull, to);
    case varBoolean: {
      // True is all bits set in the width of the target.
      if (VA::Int(v) == 0) return 0;
      // True to Integer or ShortInt gives -1, to Byte 255, to LongWord 4294967295.
      if (!range.isUnsigned) return -1;
      return range.hi;
    }
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      value = VA::Int(v);
      break;
    case varSingle: case varDouble: case varDate:
      return RoundInto(VA::Float(v), range.lo, range.hi, from, to);
    case varCurrency:
      value = CurrencyToInteger(VA::Int(v));
      break;
    case varString: {
      const std::string& s = VA::Str(v);
      int32_t i32 = 0;
      int64_t i64 = 0;
      long double f = 0;
      bool b = false;
      // The order matters: "3000000000" fails Int32; for an Integer target it is read as a float
      // and RoundInto raises overflow, while for Int64 the exact Int64 reading is taken instead of
      // a float.
      if (TryStrToInt(s, i32)) {
        value = i32;
      } else if (to == varInt64 && TryStrToInt64(s, i64)) {
        value = i64;
      } else if (ParseFloat(s, f)) {
        return RoundInto(f, range.lo, range.hi, from, to);
      } else if (IsBoolText(s, b)) {
        // The runtime falls back to the Boolean reading here, as 1 or 0.
        value = b ? 1 : 0;
      } else {
        RaiseCast(from, to);
      }
      break;
    }
    default:
      RaiseCast(from, to);
  }
  // Checks the integer, Currency and string-integer paths, e.g. Integer 300 to Byte overflows and
  // Currency 2.5 to Byte gives 2; the float paths were checked in RoundInto.
  if (value < range.lo || value > range.hi) RaiseOverflow(from, to);
  return value;
}

// The value of v as a real number; `to` names the target in messages.
long double ToReal(const Variant& v, TVarType to) {
  // The result is not narrowed; Boolean True is -1 and Currency is ticks divided by 10000, so
  // 12345 ticks give 1.2345.
  const TVarType from = v.VarType();
  switch (from) {
    case varEmpty:
      return 0;
    case varNull:
      RaiseCast(varNull, to);
    case varBoolean:
      return VA::Int(v) != 0 ? -1 : 0;
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return static_cast<long double>(VA::Int(v));
    case varSingle: case varDouble: case varDate:
      return VA::Float(v);
    case varCurrency:
      return static_cast<long double>(VA::Int(v)) / kCurrencyScale;
    case varString: {
      const std::string& s = VA::Str(v);
      long double f = 0;
      // For a Date target a text is tried as a date-time first and only then as a number.
      if (to == varDate) {
        TDateTime dt = 0;
        if (TryStrToDateTime(s, dt)) return dt;
      }
      if (ParseFloat(s, f)) return f;
      RaiseCast(from, to);
    }
    default:
      RaiseCast(from, to);
  }
}

// Only a finite value beyond DBL_MAX raises overflow, a value a long double reading of text can
// reach where long double is wider than double; infinities and NAN pass through unchanged.
double ToDouble(const Variant& v, TVarType to = varDouble) {
  long double x = ToReal(v, to);
  if (std::isfinite(x) && std::fabs(x) > static_cast<long double>(DBL_MAX)) RaiseOverflow(v.VarType(), to);
  return static_cast<double>(x);
}

// Multiplies by 10000 and rounds half to even, so half a tick goes to the even tick; the result
// must fit int64 ticks.
int64_t RealToTicks(long double x, TVarType from) {
  long double scaled = RoundEven(x * kCurrencyScale);
  // 2^63 is exact in long double; the range is [-2^63, 2^63).
  constexpr long double kLimit = 9223372036854775808.0L;
  // The upper limit is excluded because 2^63 itself does not fit int64.
  if (!std::isfinite(scaled) || scaled < -kLimit || scaled >= kLimit) RaiseOverflow(from, varCurrency);
  return static_cast<int64_t>(scaled);
}

// Ordinals are scaled exactly in integer arithmetic with an overflow check instead of through
// floating point; Boolean True is -1.0000, that is -10000 ticks.
int64_t ToCurrencyTicks(const Variant& v) {
  const TVarType from = v.VarType();
  switch (from) {
    case varCurrency:
      return VA::Int(v);
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: {
      int64_t ticks = 0;
      if (__builtin_mul_overflow(VA::Int(v), kCurrencyScale, &ticks)) RaiseOverflow(from, varCurrency);
      return ticks;
    }
    case varBoolean:
      return VA::Int(v) != 0 ? -kCurrencyScale : 0;
    default:
      // Empty gives 0 ticks; Null and unsupported kinds raise inside ToReal.
      return RealToTicks(ToReal(v, varCurrency), from);
  }
}

// Non-zero numbers are true; Currency is tested on its ticks.
bool ToBool(const Variant& v) {
  const TVarType from = v.VarType();
  switch (from) {
    case varEmpty:
      return false;
    case varNull:
      RaiseCast(varNull, varBoolean);
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varBoolean: case varCurrency:
      return VA::Int(v) != 0;
    case varSingle: case varDouble: case varDate:
      return VA::Float(v) != 0;
    case varString: {
      const std::string& s = VA::Str(v);
      long double f = 0;
      bool b = false;
      // The number reading comes first: "0" is false and "2" is true, while "false" in any case
      // reaches IsBoolText; any other text raises.
      if (ParseFloat(s, f)) return f != 0;
      if (IsBoolText(s, b)) return b;
      RaiseCast(from, varBoolean);
    }
    default:
      RaiseCast(from, varBoolean);
  }
}

// Builds the text exactly from ticks: whole part, then up to four fraction digits without trailing
// zeros. 0 - uint64 gives the magnitude even for INT64_MIN.
std::string CurrencyText(int64_t ticks) {
  const bool negative = ticks < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale);
  uint64_t frac = magnitude % kCurrencyScale;
  if (frac != 0) {
    // Adding 10000 keeps leading zeros: 10050 ticks give frac 50, "10050", then "0050", stripped
    // to "005", so "1.005".
    std::string digits = std::to_string(frac + kCurrencyScale).substr(1);  // 4 digits, leading zeros
    while (digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  return text;
}

// `to` only names the target in messages. Integers print in decimal, floats with FloatToStr's 15
// digits, Currency exactly, Date through DateTimeToStr and Boolean as "True"/"False"; arrays and
// objects raise.
std::string ToText(const Variant& v, TVarType to = varString) {
  const TVarType from = v.VarType();
  switch (from) {
    case varEmpty:
      return {};
    case varNull:
      RaiseCast(varNull, to);
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return std::to_string(VA::Int(v));
    case varSingle: case varDouble:
      return FloatToStr(VA::Float(v));
    case varCurrency:
      return CurrencyText(VA::Int(v));
    case varDate:
      return DateTimeToStr(VA::Float(v));
    case varBoolean:
      return VA::Int(v) != 0 ? "True" : "False";
    case varString:
      return VA::Str(v);
    default:
      RaiseCast(from, to);
  }
}

// ---------------------------------------------------------------------------
// Operators

enum class Op { Add, Subtract, Multiply, Divide, IntDivide, Modulus, ShiftLeft, ShiftRight, And, Or, Xor };
// Passed to Compare so that Null handling can depend on which comparison is asked.
enum class CmpOp { EQ, NE, LT, LE, GT, GE };
enum class Rel { Less, Equal, Greater };

// The class of operand that decides how an operator computes.
enum Base { bErr, bEmp, bNul, bInt, bFlt, bCur, bStr, bBol, bDat, bI64, kBaseCount };

// Word and LongWord are grouped with Int64, so their arithmetic runs in 64 bits; arrays, objects,
// OleStr and other kinds are bErr and make every operator raise.
Base BaseOf(TVarType t) {
  switch (t) {
    case varEmpty: return bEmp;
    case varNull: return bNul;
    case varSmallint: case varInteger: case varShortInt: case varByte: return bInt;
    case varSingle: case varDouble: return bFlt;
    case varCurrency: return bCur;
    case varString: return bStr;
    case varBoolean: return bBol;
    case varDate: return bDat;
    case varWord: case varLongWord: case varInt64: return bI64;
    default: return bErr;
  }
}

// Row: left operand, column: right operand. ORDER Base.
constexpr Base kOpType[kBaseCount][kBaseCount] = {
    //       Err   Emp   Nul   Int   Flt   Cur   Str   Bol   Dat   I64
    /*Err*/ {bErr, bErr, bErr, bErr, bErr, bErr, bErr, bErr, bErr, bErr},
    /*Emp*/ {bErr, bEmp, bNul, bInt, bFlt, bCur, bStr, bBol, bDat, bI64},
    /*Nul*/ {bErr, bNul, bNul, bNul, bNul, bNul, bNul, bNul, bNul, bNul},
    /*Int*/ {bErr, bInt, bNul, bInt, bFlt, bCur, bFlt, bInt, bDat, bI64},
    /*Flt*/ {bErr, bFlt, bNul, bFlt, bFlt, bCur, bFlt, bFlt, bDat, bFlt},
    /*Cur*/ {bErr, bCur, bNul, bCur, bCur, bCur, bCur, bCur, bDat, bCur},
    /*Str*/ {bErr, bStr, bNul, bFlt, bFlt, bCur, bStr, bBol, bDat, bFlt},
    /*Bol*/ {bErr, bBol, bNul, bInt, bFlt, bCur, bBol, bBol, bDat, bI64},
    /*Dat*/ {bErr, bDat, bNul, bDat, bDat, bDat, bDat, bDat, bDat, bDat},
    /*I64*/ {bErr, bI64, bNul, bI64, bFlt, bCur, bFlt, bI64, bDat, bI64},
};
// Reading kOpType: Int and Str give bFlt, so 1 + "2" is the Double 3; Str and Str give bStr; Null
// wins over everything except Err; Date wins over every other kind. The assert checks the row
// count only.
static_assert(sizeof(kOpType) / sizeof(kOpType[0]) == kBaseCount);

// Floating results are checked as the FPU with its exceptions unmasked would.
double CheckedReal(long double l, long double r, long double result, Op op) {
  // Finite results pass. A NAN operand passes its NAN result, 0/0 is an invalid operation and x/0
  // a division by zero; an infinite operand yields infinity unless the result is NAN (inf - inf);
  // any other non-finite result from finite operands, such as 1e308 * 10, is an overflow.
  const double d = static_cast<double>(result);
  if (std::isfinite(d)) return d;
  if (std::isnan(l) || std::isnan(r)) return d;
  if (op == Op::Divide && r == 0) {
    if (l == 0) Raise("Invalid floating point operation");
    Raise("Floating point division by zero");
  }
  if (std::isinf(l) || std::isinf(r)) {
    if (std::isnan(d)) Raise("Invalid floating point operation");
    return d;
  }
  Raise("Floating point overflow");
}

// Handles only the four arithmetic operators; callers send the others to IntOp or Int64Op, and
// reaching the default raises.
Variant RealOp(const Variant& a, const Variant& b, Op op) {
  // Operands are Doubles; the sum is formed wider and stored back as Double.
  const long double l = ToDouble(a), r = ToDouble(b);
  long double result = 0;
  switch (op) {
    case Op::Add: result = l + r; break;
    case Op::Subtract: result = l - r; break;
    case Op::Multiply: result = l * r; break;
    case Op::Divide: result = l / r; break;
    default: RaiseInvalidOp();
  }
  return Variant(CheckedReal(l, r, result, op));
}

Variant IntOp(const Variant& a, const Variant& b, Op op) {
  // Both operands must fit Integer first, so a Double of 3e9 raises overflow here instead of
  // computing.
  const int32_t l = static_cast<int32_t>(ToOrdinal(a, varInteger));
  const int32_t r = static_cast<int32_t>(ToOrdinal(b, varInteger));
  int64_t wide = 0;
  int32_t result = 0;
  switch (op) {
    case Op::Add: wide = int64_t{l} + r; break;
    case Op::Subtract: wide = int64_t{l} - r; break;
    case Op::Multiply: wide = int64_t{l} * r; break;
    // "/" always gives a Double: 7 / 2 is 3.5.
    case Op::Divide: return RealOp(a, b, op);
    case Op::IntDivide:
    case Op::Modulus:
      if (r == 0) Raise("Division by zero");
      // INT32_MIN div -1 would be 2^31, outside Integer.
      if (l == INT32_MIN && r == -1) Raise("Integer overflow");
      // Truncates toward zero and the remainder takes the dividend's sign: -7 div 2 is -3, -7 mod
      // 2 is -1.
      return Variant(op == Op::IntDivide ? l / r : l % r);
    // The count uses its low 5 bits, so 1 << 33 is 2; the right shift is logical, so -1 >> 28 is
    // 15.
    case Op::ShiftLeft: return Variant(static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31)));
    case Op::ShiftRight: return Variant(static_cast<int32_t>(static_cast<uint32_t>(l) >> (r & 31)));
    case Op::And: return Variant(l & r);
    case Op::Or: return Variant(l | r);
    case Op::Xor: return Variant(l ^ r);
  }
  // Leaving the 32-bit range redoes the operation in Double.
  if (wide < INT32_MIN || wide > INT32_MAX) return RealOp(a, b, op);
  // Add, Subtract and Multiply reach here with their exact 64-bit result already inside Integer
  // range.
  result = static_cast<int32_t>(wide);
  return Variant(result);
}

// Add, Subtract and Multiply that overflow int64 are redone in Double; division by zero and
// INT64_MIN div -1 raise.
Variant Int64Op(const Variant& a, const Variant& b, Op op) {
  const int64_t l = ToOrdinal(a, varInt64), r = ToOrdinal(b, varInt64);
  int64_t result = 0;
  bool overflow = false;
  switch (op) {
    case Op::Add: overflow = __builtin_add_overflow(l, r, &result); break;
    case Op::Subtract: overflow = __builtin_sub_overflow(l, r, &result); break;
    case Op::Multiply: overflow = __builtin_mul_overflow(l, r, &result); break;
    case Op::Divide: return RealOp(a, b, op);
    case Op::IntDivide:
    case Op::Modulus:
      if (r == 0) Raise("Division by zero");
      if (l == INT64_MIN && r == -1) Raise("Integer overflow");
      result = op == Op::IntDivide ? l / r : l % r;
      break;
    case Op::ShiftLeft:
    case Op::ShiftRight: {
      // The count is taken from its low byte; 64 and more shift everything out.
      const unsigned count = static_cast<unsigned>(r) & 0xFF;
      const uint64_t bits = static_cast<uint64_t>(l);
      if (count >= 64) result = 0;
      else result = static_cast<int64_t>(op == Op::ShiftLeft ? bits << count : bits >> count);
      break;
    }
    case Op::And: result = l & r; break;
    case Op::Or: result = l | r; break;
    case Op::Xor: result = l ^ r; break;
  }
  if (overflow) return RealOp(a, b, op);
  return Variant(result);
}

// Unlike RealToTicks, a result outside the tick range raises "Invalid floating point operation"
// rather than a conversion overflow.
Variant CurrencyFromReal(long double value) {
  long double scaled = RoundEven(value * kCurrencyScale);
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!std::isfinite(scaled) || scaled < -kLimit || scaled >= kLimit) Raise("Invalid floating point operation");
  return VA::Make(varCurrency, static_cast<int64_t>(scaled));
}

long double CurrencyValue(const Variant& v) {
  return static_cast<long double>(ToCurrencyTicks(v)) / kCurrencyScale;
}

long double CheckedDivide(long double l, long double r) {
  if (r == 0) {
    if (l == 0) Raise("Invalid floating point operation");
    Raise("Floating point division by zero");
  }
  return l / r;
}

// Add and Subtract work on long double amounts re-rounded to ticks. A product or quotient where
// both are Currency stays Currency; a plain number as the other operand is read as Double. Other
// operators go through IntOp, which rounds Currency half to even: 7.5 mod 2 reads 7.5 as 8 and
// gives 0.
Variant CurrOp(const Variant& a, const Variant& b, Op op, Base left, Base right) {
  switch (op) {
    case Op::Add: return CurrencyFromReal(CurrencyValue(a) + CurrencyValue(b));
    case Op::Subtract: return CurrencyFromReal(CurrencyValue(a) - CurrencyValue(b));
    case Op::Multiply:
    case Op::Divide:
      if (left == bCur && right == bCur) {
        const long double l = CurrencyValue(a), r = CurrencyValue(b);
        return CurrencyFromReal(op == Op::Multiply ? l * r : CheckedDivide(l, r));
      }
      if (right == bCur) {
        if (op == Op::Multiply) return CurrencyFromReal(ToDouble(a) * CurrencyValue(b));
        // A number divided by a Currency is no amount any more.
        return Variant(static_cast<double>(CheckedDivide(CurrencyValue(a), CurrencyValue(b))));
      }
      if (op == Op::Multiply) return CurrencyFromReal(CurrencyValue(a) * ToDouble(b));
      return CurrencyFromReal(CheckedDivide(CurrencyValue(a), ToDouble(b)));
    default:
      return IntOp(a, b, op);
  }
}

// Called only for Add and Subtract; both operands are read as dates, so a date text is accepted,
// and the sum or difference is tagged Date.
Variant DateOp(const Variant& a, const Variant& b, Op op) {
  const double l = ToDouble(a, varDate), r = ToDouble(b, varDate);
  return VA::MakeFloat(varDate, op == Op::Add ? l + r : l - r);
}

// Null and False returns the False operand itself, Null and True gives Null, True or Null returns
// True, False or Null gives Null. The operand is returned unchanged, so Null and Integer 0 yields
// Integer 0, not a Boolean.
Variant NullOp(const Variant& a, const Variant& b, Op op) {
  // "and"/"or" follow three-valued logic; everything else swallows into Null.
  if (op == Op::And) {
    if (a.IsNull()) return (b.IsNull() || ToBool(b)) ? Null() : b;
    if (ToBool(a) && b.IsNull()) return Null();
    return a;
  }
  if (op == Op::Or) {
    if (a.IsNull()) return (b.IsNull() || !ToBool(b)) ? Null() : b;
    if (!ToBool(a) && b.IsNull()) return Null();
    return a;
  }
  return Null();
}

// kOpType decides the computation from both operand classes, then the operator picks the helper
// within that class.
Variant BinaryOp(const Variant& a, const Variant& b, Op op) {
  const Base left = BaseOf(a.VarType()), right = BaseOf(b.VarType());
  switch (kOpType[left][right]) {
    case bErr:
      RaiseInvalidOp();
    case bNul:
      return NullOp(a, b, op);
    case bEmp:
      // Empty with Empty: the divisions raise as dividing by zero would, and every other operator
      // yields Empty.
      if (op == Op::Divide) Raise("Floating point division by zero");
      if (op == Op::IntDivide || op == Op::Modulus) Raise("Division by zero");
      return Variant();
    case bInt:
      return op == Op::Divide ? RealOp(a, b, op) : IntOp(a, b, op);
    case bFlt:
      // Op lists the four arithmetic operators before IntDivide; IntDivide, Modulus, the shifts
      // and the logic operators need integers, so 7.6 div 2 rounds 7.6 to 8 and gives 4.
      return op >= Op::IntDivide ? IntOp(a, b, op) : RealOp(a, b, op);
    case bCur:
      return CurrOp(a, b, op, left, right);
    case bStr:
      // Only + concatenates; other operators read texts as numbers, so "6" * "7" is the Double 42.
      if (op == Op::Add) return Variant(ToText(a) + ToText(b));
      return op >= Op::IntDivide ? IntOp(a, b, op) : RealOp(a, b, op);
    case bBol:
      switch (op) {
        // The logic operators give Booleans; arithmetic on Booleans reads True as -1, so True +
        // True is the Double -2.
        case Op::And: return Variant(ToBool(a) && ToBool(b));
        case Op::Or: return Variant(ToBool(a) || ToBool(b));
        case Op::Xor: return Variant(ToBool(a) != ToBool(b));
        default: return op >= Op::IntDivide ? IntOp(a, b, op) : RealOp(a, b, op);
      }
    case bDat:
      switch (op) {
        case Op::Add: return DateOp(a, b, op);
        case Op::Subtract: {
          Variant result = DateOp(a, b, op);
          // The difference of two dates is a number of days, not a date.
          if (left == bDat && right == bDat) VA::Type(result) = varDouble;
          return result;
        }
        // Multiplying or dividing dates gives a plain Double; the integer operators go through
        // IntOp.
        case Op::Multiply:
        case Op::Divide: return RealOp(a, b, op);
        default: return IntOp(a, b, op);
      }
    case bI64:
      return op == Op::Divide ? RealOp(a, b, op) : Int64Op(a, b, op);
    default:
      RaiseInvalidOp();
  }
}

// Only < is used; a NAN compares Equal to everything since neither test holds.
template <typename T>
Rel Order(const T& l, const T& r) {
  if (l < r) return Rel::Less;
  if (r < l) return Rel::Greater;
  return Rel::Equal;
}

// CompareOp reads the Rel against the operator: "=" holds only when both are Null, "<>" unless
// both are, and for ordering Null sorts below any non-Null value, so Null < 5, 5 > Null and Empty
// > Null all hold.
Rel NullCompare(Base left, Base right, CmpOp op) {
  switch (op) {
    case CmpOp::EQ:
      return left == bNul && right == bNul ? Rel::Equal : Rel::Less;
    case CmpOp::NE:
      return left != bNul || right != bNul ? Rel::Less : Rel::Equal;
    default:
      // Null sorts below everything else.
      if (left == bNul) return right == bNul ? Rel::Equal : Rel::Less;
      return Rel::Greater;
  }
}

// Empty equals 0, since Empty with Int maps to bInt and Empty reads as 0. Two strings are ordered
// by the sign of CompareStr, so "10" < "9", while 10 and "9.5" compare as numbers.
Rel Compare(const Variant& a, const Variant& b, CmpOp op) {
  const Base left = BaseOf(a.VarType()), right = BaseOf(b.VarType());
  switch (kOpType[left][right]) {
    case bEmp: return Rel::Equal;
    case bNul: return NullCompare(left, right, op);
    case bInt: return Order(ToOrdinal(a, varInteger), ToOrdinal(b, varInteger));
    case bI64: return Order(ToOrdinal(a, varInt64), ToOrdinal(b, varInt64));
    case bFlt: return Order(ToDouble(a), ToDouble(b));
    case bDat: return Order(ToDouble(a, varDate), ToDouble(b, varDate));
    case bCur: return Order(ToCurrencyTicks(a), ToCurrencyTicks(b));
    case bStr: return Order(CompareStr(ToText(a), ToText(b)), 0);
    // Two Booleans order False before True, but a Boolean against an Integer goes through bInt
    // where True is -1, less than 0.
    case bBol: return Order(ToBool(a) ? 1 : 0, ToBool(b) ? 1 : 0);
    default: RaiseInvalidOp();
  }
}

bool CompareOp(const Variant& a, const Variant& b, CmpOp op) {
  const Rel rel = Compare(a, b, op);
  switch (op) {
    case CmpOp::EQ: return rel == Rel::Equal;
    case CmpOp::NE: return rel != Rel::Equal;
    case CmpOp::LT: return rel == Rel::Less;
    case CmpOp::LE: return rel != Rel::Greater;
    case CmpOp::GT: return rel == Rel::Greater;
    case CmpOp::GE: return rel != Rel::Less;
  }
  // Reached only if op is none of the six values.
  return false;
}

// ---------------------------------------------------------------------------
// Arrays

bool IsValidElementType(TVarType t) {
  // String, Null, Empty, Error, Decimal and array kinds are refused, so VarArrayCreate raises for
  // them.
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varOleStr: case varDispatch: case varBoolean: case varVariant:
    case varUnknown: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

// Variant elements start Empty, OleStr elements as an empty string; other kinds are tagged with
// their kind and a default payload.
Variant DefaultElement(TVarType elementType) {
  switch (elementType) {
    case varVariant: return Variant();
    case varOleStr: return Variant(std::string());
    default: return VA::Make(elementType);
  }
}

// Raises "Invalid argument" for a non-array or an array Variant without data.
const ArrayData& ArrayOf(const Variant& a) {
  const ArrayData* data = VA::Array(a);
  if (!a.IsArray() || data == nullptr) Raise("Invalid argument");
  return *data;
}

// The index count must equal the dimension count and each index must lie in its bounds; the first
// dimension varies fastest. The arithmetic is int64, so index minus low cannot overflow int32.
std::size_t OffsetOf(const ArrayData& data, std::span<const int32_t> indices) {
  if (indices.size() != data.counts.size()) RaiseBadIndex();
  int64_t offset = 0, stride = 1;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const int64_t pos = int64_t{indices[k]} - data.lows[k];
    if (pos < 0 || pos >= data.counts[k]) RaiseBadIndex();
    offset += pos * stride;
    stride *= data.counts[k];
  }
  return static_cast<std::size_t>(offset);
}

// Checked after each factor: since every count and running total stays at most 2^24 the product
// cannot overflow int64, and a dimension of 0 makes the total 0.
int64_t ElementCount(const std::vector<int32_t>& counts) {
  int64_t total = 1;
  for (int32_t c : counts) {
    total *= c;
    if (total > kMaxArrayElements) RaiseArrayCreate();
  }
  return total;
}

}  // namespace

// ---------------------------------------------------------------------------
// Variant

Variant::Variant(std::shared_ptr<void> object, std::string typeName, TVarType kind)
    : FType(kind == varDispatch ? varDispatch : varUnknown),
      FStr(std::move(typeName)),
      FObject(std::move(object)) {}

Variant::~Variant() = default;

// The double is stored as is, tagged Date.
Variant Variant::FromDateTime(double value) noexcept { return VA::MakeFloat(varDate, value); }

// Rounded half to even to ticks; an out-of-range amount raises an overflow naming Double as the
// source.
Variant Variant::FromCurrency(long double value) { return VA::Make(varCurrency, RealToTicks(value, varDouble)); }

// The kind follows byte size and signedness, e.g. a uint16 becomes Word; other sizes take the
// 64-bit branch. An unsigned value above INT64_MAX becomes a Double, as UINT64_MAX gives
// 1.8446744073709552e19.
void Variant::SetInteger(std::size_t size, bool isSigned, int64_t value, uint64_t unsignedValue) noexcept {
  switch (size) {
    case 1: FType = isSigned ? varShortInt : varByte; break;
    case 2: FType = isSigned ? varSmallint : varWord; break;
    case 4: FType = isSigned ? varInteger : varLongWord; break;
    default:
      if (!isSigned && unsignedValue > static_cast<uint64_t>(INT64_MAX)) {
        FType = varDouble;
        FFloat = static_cast<double>(unsignedValue);
        return;
      }
      FType = varInt64;
      break;
  }
  FInt = isSigned ? value : static_cast<int64_t>(unsignedValue);
}

// Assigning a fresh Variant drops any string, object or array share held.
void Variant::Clear() noexcept { *this = Variant(); }

// The cast keeps the value because ToOrdinal already checked Integer range.
int32_t Variant::AsInteger() const { return static_cast<int32_t>(ToOrdinal(*this, varInteger)); }
int64_t Variant::AsInt64() const { return ToOrdinal(*this, varInt64); }
double Variant::AsDouble() const { return ToDouble(*this); }

long double Variant::AsExtended() const {
  // Extended holds every Int64 and the full reading of a numeric text.
  return ToReal(*this, varDouble);
}

// The value is rounded to whole ticks first, so 1.23456 reads back as 1.2346.
long double Variant::AsCurrency() const {
  return static_cast<long double>(ToCurrencyTicks(*this)) / kCurrencyScale;
}

bool Variant::AsBoolean() const { return ToBool(*this); }
std::string Variant::AsString() const { return ToText(*this); }
// Strings are tried as date-time text before numbers.
double Variant::AsDateTime() const { return ToDouble(*this, varDate); }

// Empty gives a null pointer; every non-object kind raises a cast naming Unknown as the target.
std::shared_ptr<void> Variant::AsObject() const {
  switch (FType) {
    case varEmpty: return nullptr;
    case varUnknown: case varDispatch: return FObject;
    default: RaiseCast(FType, varUnknown);
  }
}

// FStr holds the type name only for object kinds; others get a static empty string, so the
// returned reference stays valid.
const std::string& Variant::ObjectTypeName() const noexcept {
  static const std::string kNone;
  return FType == varUnknown || FType == varDispatch ? FStr : kNone;
}

// Returns a copy of the element; a nested array in it keeps sharing data with the stored one until
// one is written.
Variant Variant::Get(std::span<const int32_t> indices) const {
  const ArrayData& data = ArrayOf(*this);
  return data.items[OffsetOf(data, indices)];
}

void Variant::Put(std::span<const int32_t> indices, const Variant& value) {
  const ArrayData& current = ArrayOf(*this);
  const std::size_t offset = OffsetOf(current, indices);
  // Converted (and so copied) before the array is touched: the value may be
  // this very array.
  Variant item = current.elementType == varVariant ? value : VarAsType(value, current.elementType);
  // Depth is one more than the nested array's depth, so the limit also bounds nesting built up
  // through repeated Puts.
  const int depth = item.IsArray() ? VA::Array(item)->depth + 1 : 1;
  if (depth > kMaxArrayNesting) Raise("Variant arrays nested too deep");
  // Writable comes after the index check, conversion and depth check, so a Put that raises does so
  // before the array is copied or changed.
  ArrayData& data = VA::Writable(*this);
  data.items[offset] = std::move(item);
  // Depth only grows; replacing a nested array with a scalar leaves it as it was.
  data.depth = std::max(data.depth, depth);
}

// ---------------------------------------------------------------------------
// Free functions

Variant Null() { return VA::Make(varNull); }
Variant Unassigned() { return Variant(); }

TVarType VarType(const Variant& v) noexcept { return v.VarType(); }
bool VarIsEmpty(const Variant& v) noexcept { return v.IsEmpty(); }
bool VarIsNull(const Variant& v) noexcept { return v.IsNull(); }

// Empty, or an object kind holding no object.
bool VarIsClear(const Variant& v) noexcept {
  const TVarType t = v.VarType();
  return t == varEmpty || ((t == varUnknown || t == varDispatch) && !VA::Object(v));
}

bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
bool VarIsOrdinal(const Variant& v) noexcept { return IsOrdinalKind(v.VarType()); }

// Currency counts as float here; Date does not.
bool VarIsFloat(const Variant& v) noexcept {
  const TVarType t = v.VarType();
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& v) noexcept { return VarIsOrdinal(v) || VarIsFloat(v); }

bool VarIsStr(const Variant& v) noexcept {
  return v.VarType() == varString || v.VarType() == varOleStr;
}

// The base kind (type & varTypeMask) is named from the table up to Int64, as "String", or else as
// "$" with four hex digits; the array flag adds "Array ", as in "Array Integer".
std::string VarTypeAsText(TVarType type) {
  static const char* const kNames[] = {"Empty", "Null", "Smallint", "Integer", "Single", "Double",
                                       "Currency", "Date", "OleStr", "Dispatch", "Error", "Boolean",
                                       "Variant", "Unknown", "Decimal", "$0F", "ShortInt", "Byte",
                                       "Word", "LongWord", "Int64"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == varInt64 + 1);
  const TVarType base = type & varTypeMask;
  std::string text;
  if (base <= varInt64) {
    text = kNames[base];
  } else if (base == varString) {
    text = "String";
  } else {
    text = "$" + IntToHex(base, 4);
  }
  if ((type & varArray) != 0) text = "Array " + text;
  return text;
}

std::string VarToStr(const Variant& v) { return VarToStrDef(v, std::string()); }

// Null gives the default instead of raising; Empty gives an empty text through AsString.
std::string VarToStrDef(const Variant& v, const std::string& defaultValue) {
  return v.IsNull() ? defaultValue : v.AsString();
}

double VarToDateTime(const Variant& v) { return v.AsDateTime(); }
Variant VarFromDateTime(double value) noexcept { return Variant::FromDateTime(value); }

Variant VarAsType(const Variant& v, TVarType type) {
  const TVarType from = v.VarType();
  if (from == type) return v;
  switch (type) {
    case varEmpty:
      if (from == varNull) RaiseCast(varNull, varEmpty);
      return Variant();
    case varNull:
      return Null();
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return VA::Make(type, ToOrdinal(v, type));
    case varSingle: {
      const long double x = ToReal(v, varSingle);
      if (std::isfinite(x) && std::fabs(x) > static_cast<long double>(FLT_MAX)) RaiseOverflow(from, varSingle);
      return Variant(static_cast<float>(x));
    }
    case varDouble:
      return Variant(ToDouble(v));
    case varCurrency:
      return VA::Make(varCurrency, ToCurrencyTicks(v));
    case varDate:
      return Variant::FromDateTime(ToDouble(v, varDate));
    case varOleStr: case varString:
      return Variant(ToText(v, type));
    case varBoolean:
      return Variant(ToBool(v));
    case varUnknown: case varDispatch:
      if (from == varUnknown || from == varDispatch) {
        Variant result = v;
        VA::Type(result) = type;
        return result;
      }
      if (from == varEmpty) return VA::Make(type);
      RaiseCast(from, type);
    default:
      Raise("Invalid variant type conversion");
  }
}

// Empty and Null are equal only to themselves and never ordered, unlike operator==, where Empty
// equals 0.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty()) return b.IsEmpty() ? vrEqual : vrNotEqual;
  if (a.IsNull()) return b.IsNull() ? vrEqual : vrNotEqual;
  if (b.IsEmpty() || b.IsNull()) return vrNotEqual;
  if (a == b) return vrEqual;
  if (a < b) return vrLessThan;
  return vrGreaterThan;
}

// Same rule as VarCompareValue for Empty and Null; otherwise operator== decides.
bool VarSameValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty()) return b.IsEmpty();
  if (a.IsNull()) return b.IsNull();
  if (b.IsEmpty() || b.IsNull()) return false;
  return a == b;
}

// Bounds come as low, high pairs per dimension; count is high - low + 1 in int64, so high = low -
// 1 gives an empty dimension. {1,3, 0,1} makes 3 by 2, six elements. An odd or empty list, over 64
// dimensions, a refused kind or a negative count raise.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() / 2 > kMaxArrayDims ||
      !IsValidElementType(elementType))
    RaiseArrayCreate();
  auto data = std::make_shared<ArrayData>();
  data->elementType = elementType;
  for (std::size_t k = 0; k < bounds.size(); k += 2) {
    const int64_t count = int64_t{bounds[k + 1]} - bounds[k] + 1;
    if (count < 0 || count > kMaxArrayElements) RaiseArrayCreate();
    data->lows.push_back(bounds[k]);
    data->counts.push_back(static_cast<int32_t>(count));
  }
  data->items.assign(static_cast<std::size_t>(ElementCount(data->counts)), DefaultElement(elementType));
  return VA::MakeArray(std::move(data));
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
  return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}

// A one-dimensional Variant array with low bound 0; nesting depth is found from the values before
// they are copied in.
Variant VarArrayOf(std::span<const Variant> values) {
  if (values.size() > static_cast<std::size_t>(kMaxArrayElements)) RaiseArrayCreate();
  auto data = std::make_shared<ArrayData>();
  data->elementType = varVariant;
  data->lows.push_back(0);
  data->counts.push_back(static_cast<int32_t>(values.size()));
  for (const Variant& value : values) {
    if (value.IsArray()) data->depth = std::max(data->depth, VA::Array(value)->depth + 1);
  }
  if (data->depth > kMaxArrayNesting) Raise("Variant arrays nested too deep");
  data->items.assign(values.begin(), values.end());
  return VA::MakeArray(std::move(data));
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

// 0 for anything that is not an array.
int32_t VarArrayDimCount(const Variant& a) noexcept {
  const ArrayData* data = VA::Array(a);
  return a.IsArray() && data ? static_cast<int32_t>(data->counts.size()) : 0;
}

// Dimensions are numbered from 1.
int32_t VarArrayLowBound(const Variant& a, int32_t dim) {
  const ArrayData& data = ArrayOf(a);
  if (dim < 1 || dim > static_cast<int32_t>(data.counts.size())) RaiseBadIndex();
  return data.lows[dim - 1];
}

int32_t VarArrayHighBound(const Variant& a, int32_t dim) {
  const ArrayData& data = ArrayOf(a);
  if (dim < 1 || dim > static_cast<int32_t>(data.counts.size())) RaiseBadIndex();
  // Computed in int64; an empty dimension gives low - 1.
  return static_cast<int32_t>(int64_t{data.lows[dim - 1]} + data.counts[dim - 1] - 1);
}

Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices) { return a.Get(indices); }

void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices) { a.Put(indices, value); }

// Only the last dimension's high bound changes; since the first index varies fastest, resizing
// items keeps every existing element in place and new ones get the default element. Count and
// total are checked before Writable.
void VarArrayRedim(Variant& a, int32_t highBound) {
  const ArrayData& current = ArrayOf(a);
  const int64_t count = int64_t{highBound} - current.lows.back() + 1;
  if (count < 0 || count > kMaxArrayElements) RaiseArrayCreate();
  std::vector<int32_t> counts = current.counts;
  counts.back() = static_cast<int32_t>(count);
  const int64_t total = ElementCount(counts);
  ArrayData& data = VA::Writable(a);
  data.counts = std::move(counts);
  data.items.resize(static_cast<std::size_t>(total), DefaultElement(data.elementType));
}

// ---------------------------------------------------------------------------
// Operators

Variant operator+(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Add); }
Variant operator-(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Subtract); }
Variant operator*(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Multiply); }
Variant operator/(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Divide); }
// Integer division with the same rules as div, e.g. 7.6 and 2 give 4.
Variant IntDiv(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::IntDivide); }
Variant operator%(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Modulus); }
Variant operator&(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::And); }
Variant operator|(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Or); }
Variant operator^(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::Xor); }
Variant operator<<(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::ShiftLeft); }
Variant operator>>(const Variant& a, const Variant& b) { return BinaryOp(a, b, Op::ShiftRight); }

// Computes then assigns, so the kind may change: Integer 2147483647 += 1 leaves a Double.
Variant& operator+=(Variant& a, const Variant& b) { return a = a + b; }
Variant& operator-=(Variant& a, const Variant& b) { return a = a - b; }

Variant operator-(const Variant& a) {
  // Read for every kind but used only where the payload is an integer.
  const int64_t i = VA::Int(a);
  switch (a.VarType()) {
    // Negation moves Byte to Smallint, Word to Integer and a LongWord above INT32_MAX to Int64, so
    // the negative value fits; a string is negated as a Double.
    case varEmpty: return VA::Make(varSmallint, 0);
    case varNull: return a;
    // At the lowest value of a kind the negation moves to the next wider
    // kind instead of wrapping back to itself.
    case varShortInt: return i == INT8_MIN ? VA::Make(varSmallint, -i) : VA::Make(varShortInt, -i);
    case varSmallint: return i == INT16_MIN ? VA::Make(varInteger, -i) : VA::Make(varSmallint, -i);
    case varInteger: return i == INT32_MIN ? VA::Make(varInt64, -i) : VA::Make(varInteger, -i);
    case varInt64:
      if (i == INT64_MIN) return Variant(-static_cast<double>(i));
      return VA::Make(varInt64, -i);
    case varByte: return VA::Make(varSmallint, -i);
    case varWord: return VA::Make(varInteger, -i);
    case varLongWord: return i > INT32_MAX ? VA::Make(varInt64, -i) : VA::Make(varInteger, -i);
    case varBoolean: return VA::Make(varSmallint, i != 0 ? -1 : 0);
    case varSingle: case varDouble: case varDate: return VA::MakeFloat(a.VarType(), -VA::Float(a));
    case varCurrency:
      if (i == INT64_MIN) return Variant(-static_cast<double>(i) / kCurrencyScale);
      return VA::Make(varCurrency, -i);
    case varString: return Variant(-ToDouble(a));
    default: RaiseInvalidOp();
  }
}

Variant operator~(const Variant& a) {
  const int64_t i = VA::Int(a);
  const TVarType t = a.VarType();
  switch (t) {
    // Empty gives Integer -1; unsigned kinds keep their width, so not Byte 5 is 250.
    case varEmpty: return Variant(int32_t{-1});
    case varNull: return a;
    case varBoolean: return Variant(i == 0);
    case varShortInt: case varSmallint: case varInteger: case varInt64: return VA::Make(t, ~i);
    case varByte: case varWord: case varLongWord: return VA::Make(t, ~i & RangeOf(t).hi);
    case varSingle: case varDouble: case varDate: case varCurrency: {
      // Floats, dates and Currency round to Int64 before the complement and narrow to Integer when
      // it fits: 2.5 rounds to 2 and gives -3.
      const int64_t value = ToOrdinal(a, varInt64);
      if (value >= INT32_MIN && value <= INT32_MAX) return Variant(static_cast<int32_t>(~value));
      return Variant(~value);
    }
    case varString: {
      // A numeric text is negated bitwise as an Integer, any other as a Boolean.
      const std::string& s = VA::Str(a);
      int32_t value = 0;
      long double f = 0;
      // "5" gives -6, "2.5" rounds to 2 and gives -3, "True" gives Boolean False.
      if (TryStrToInt(s, value)) return Variant(~value);
      if (ParseFloat(s, f) && std::isfinite(f) && RoundEven(f) >= INT32_MIN && RoundEven(f) <= INT32_MAX)
        return Variant(~static_cast<int32_t>(RoundEven(f)));
      return Variant(!ToBool(a));
    }
    default: RaiseInvalidOp();
  }
}

// All six operators share Compare, so Empty, Null and mixed kinds follow kOpType and NullCompare.
bool operator==(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::EQ); }
bool operator!=(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::NE); }
bool operator<(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::LT); }
bool operator<=(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::LE); }
bool operator>(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::GT); }
bool operator>=(const Variant& a, const Variant& b) { return CompareOp(a, b, CmpOp::GE); }

}  // namespace rtl
