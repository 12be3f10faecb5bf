// Library: the built-in routines, each declared in the script language and
// bound to a native function.

#include "folium/script/interp/library.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "folium/script/interp/ast.h"
#include "folium/script/interp/runtime.h"
#include "rtl/AnsiText.h"

namespace folium::script::interp {

std::string IntText(int64_t v) { return std::to_string(v); }

std::string FloatText(long double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14Le", v);  // d.ddddddddddddddde[+-]xx
  std::string s(buf);
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exp < -5 || exp >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp < 0) {
    out = "0." + std::string(size_t(-exp - 1), '0') + digits;
  } else {
    if (digits.size() <= size_t(exp) + 1) out = digits + std::string(size_t(exp) + 1 - digits.size(), '0');
    else out = digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
  }
  return neg ? "-" + out : out;
}

namespace {

std::string Str(const Value& v) { return ToText(v); }
Value S(std::string s) { return Value::Str(std::move(s)); }

Value fIntToStr(Machine&, Value* a) { return S(IntText(a[0].i)); }
Value fFloatToStr(Machine&, Value* a) { return S(FloatText(a[0].f)); }
Value fPrint(Machine& m, Value* a) { m.Write(Str(a[0])); return Value(); }
Value fPrintLn(Machine& m, Value* a) { m.Write(Str(a[0]) + "\r\n"); return Value(); }
Value fCopy(Machine&, Value* a) {
  std::string_view s = a[0].StrView();
  int64_t i = a[1].i, n = a[2].i;
  if (i < 1) i = 1;
  if (i > int64_t(s.size()) || n <= 0) return S("");
  return S(std::string(s.substr(size_t(i - 1), size_t(std::min<int64_t>(n, int64_t(s.size()) - i + 1)))));
}
Value fPos(Machine&, Value* a) {
  std::string_view sub = a[0].StrView(), s = a[1].StrView();
  if (sub.empty()) return Value::Int(0);
  size_t p = s.find(sub);
  return Value::Int(p == std::string_view::npos ? 0 : int32_t(p + 1));
}
Value fUpperCase(Machine&, Value* a) { return S(rtl::UpperCase(a[0].StrView())); }
Value fLowerCase(Machine&, Value* a) { return S(rtl::LowerCase(a[0].StrView())); }
Value fTrim(Machine&, Value* a) {
  std::string_view s = a[0].StrView();
  size_t b = 0, e = s.size();
  while (b < e && (unsigned char)s[b] <= ' ') ++b;
  while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
  return S(std::string(s.substr(b, e - b)));
}
Value fStringOfChar(Machine&, Value* a) {
  std::string_view c = a[0].StrView();
  return S(std::string(size_t(std::max(0, a[1].i)), c.empty() ? '\0' : c[0]));
}
Value fSqrt(Machine&, Value* a) { return Value::Float(std::sqrt(a[0].f)); }
Value fRound(Machine& m, Value* a) {
  long double r = std::nearbyintl(a[0].f);  // banker's rounding, as the runtime rounds
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) m.Fail(m.curPos, "Invalid floating point operation");
  return Value::Int(int32_t(r));
}
Value fTrunc(Machine& m, Value* a) {
  long double r = std::trunc(a[0].f);
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) m.Fail(m.curPos, "Invalid floating point operation");
  return Value::Int(int32_t(r));
}
Value fVarToStr(Machine&, Value* a) { return S(Str(a[0])); }
Value fVarIsNull(Machine&, Value* a) { return Value::Bool(a[0].tag == Tag::Null); }
Value fVarIsEmpty(Machine&, Value* a) { return Value::Bool(a[0].tag == Tag::Empty); }
Value fNull(Machine&, Value*) { return Value::Null(); }
Value fUnassigned(Machine&, Value*) { return Value(); }

}  // namespace

const std::vector<LibEntry>& LibraryEntries() {
  static const std::vector<LibEntry> entries = {
      {"function IntToStr(Value: Integer): string;", fIntToStr},
      {"function FloatToStr(Value: Extended): string;", fFloatToStr},
      {"procedure Print(v: Variant);", fPrint},
      {"procedure PrintLn(v: Variant);", fPrintLn},
      {"function Copy(S: string; Index, Count: Integer): string;", fCopy},
      {"function Pos(Substr: string; S: string): Integer;", fPos},
      {"function UpperCase(const S: string): string;", fUpperCase},
      {"function LowerCase(const S: string): string;", fLowerCase},
      {"function Trim(const S: string): string;", fTrim},
      {"function StringOfChar(Ch: Char; Count: Integer): string;", fStringOfChar},
      {"function Sqrt(X: Extended): Extended;", fSqrt},
      {"function Round(X: Extended): Integer;", fRound},
      {"function Trunc(X: Extended): Integer;", fTrunc},
      {"function VarToStr(const V: Variant): string;", fVarToStr},
      {"function VarIsNull(const V: Variant): Boolean;", fVarIsNull},
      {"function VarIsEmpty(const V: Variant): Boolean;", fVarIsEmpty},
      {"function Null: Variant;", fNull},
      {"function Unassigned: Variant;", fUnassigned},
  };
  return entries;
}

}  // namespace folium::script::interp
