/*
 * Formats `fmt` with `args` in the manner of printf. `Run` copies literal text, turns "%%" into
 * '%', and hands each other '%' to `Convert`. `Convert` reads an optional "index:", a '-', a
 * width, a ".precision" and a type letter, takes the next argument, renders it through a per-type
 * helper and pads it to the width. Two cursors are shared by all of these steps: `FPos` in the
 * format and `FArg` in the arguments. A bad spec or a wrong argument type throws through
 * `Invalid`, and running out of arguments throws through `Missing`.
 */
#include <algorithm>
#include <cstdio>

#include "rtl/Locale.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace rtl {

namespace {

// Widths and precisions beyond this are taken for garbage, not for a wish to
// allocate gigabytes.
constexpr int kMaxNumber = 1000000;

class Formatter {
 public:
  // Both members are views that own nothing, so the format text and the argument array must
  // outlive the Formatter.
  Formatter(std::string_view fmt, std::span<const TVarRec> args) : FFmt(fmt), FArgs(args) {}

  std::string Run() {
    std::string out;
    out.reserve(FFmt.size() + 16);
    const size_t n = FFmt.size();
    size_t i = 0;
    while (i < n) {
      const size_t pct = FFmt.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(FFmt.substr(i));
        break;
      }
      out.append(FFmt.substr(i, pct - i));
      // FPos now points just past the '%'. `Convert` moves it past the whole spec, and the loop
      // resumes there.
      FPos = pct + 1;
      // A lone '%' at the very end goes to `Convert`, which finds no type letter and throws.
      if (FPos < n && FFmt[FPos] == '%') {
        out += '%';
        i = FPos + 1;
        continue;
      }
      Convert(out);
      i = FPos;
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    std::string m = "Format '";
    m.append(FFmt);
    m += "' invalid or incompatible with argument";
    throw Exception(std::move(m));
  }

  [[noreturn]] void Missing() const {
    std::string m = "No argument for format '";
    m.append(FFmt);
    m += "'";
    throw Exception(std::move(m));
  }

  const TVarRec& NextArg() {
    if (FArg >= FArgs.size()) Missing();
    return FArgs[FArg++];
  }

  // Digits or '*' (the next argument, which must be an Integer). Returns
  // false when neither is there.
  bool ReadNumber(int& value) {
    if (FPos < FFmt.size() && FFmt[FPos] == '*') {
      ++FPos;
      const TVarRec& a = NextArg();
      if (a.VType != TVarRec::vtInteger) Invalid();
      value = a.VInteger;
      return true;
    }
    // Returns without moving FPos, so the caller can still look at the same character.
    if (FPos >= FFmt.size() || FFmt[FPos] < '0' || FFmt[FPos] > '9') return false;
    long long v = 0;
    while (FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9') {
      v = v * 10 + (FFmt[FPos++] - '0');
      // The check runs after each digit, so overlong digit runs throw early: "1000001" throws on
      // its seventh digit.
      if (v > kMaxNumber) Invalid();
    }
    value = static_cast<int>(v);
    return true;
  }

  void Convert(std::string& out) {
    int first = 0;
    bool hasFirst = ReadNumber(first);
    // In "%1:s" the 1 is an argument index, not a width. FArg jumps to args[1], later specs go on
    // from there, and a width is then read afresh.
    if (hasFirst && FPos < FFmt.size() && FFmt[FPos] == ':') {
      ++FPos;
      // A '*' index can be negative, which would wrap when cast to size_t.
      if (first < 0) Invalid();
      FArg = static_cast<size_t>(first);
      hasFirst = false;
    }
    bool left = false;
    int width = 0;
    // A '-' is looked for only when no number came first. In "%-5d" the first ReadNumber sees '-',
    // returns false, and this branch sets left alignment.
    if (hasFirst) {
      width = first;
    } else {
      if (FPos < FFmt.size() && FFmt[FPos] == '-') {
        left = true;
        ++FPos;
      }
      ReadNumber(width);
    }
    int prec = -1;
    if (FPos < FFmt.size() && FFmt[FPos] == '.') {
      ++FPos;
      prec = 0;
      ReadNumber(prec);
      if (prec < 0) prec = -1;  // a negative "*" precision means none
    }
    // This catches widths and precisions that came from '*' arguments, which skip the digit limit
    // in ReadNumber.
    if (width > kMaxNumber || prec > kMaxNumber) Invalid();
    if (FPos >= FFmt.size()) Invalid();
    char type = FFmt[FPos++];
    // Lowercase type letters are accepted.
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
    const TVarRec& a = NextArg();
    std::string text;
    switch (type) {
      case 'D':
      case 'U':
        text = IntegerText(a, type == 'U', prec);
        break;
      case 'X':
        text = HexText(a, prec);
        break;
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M':
        text = FloatText(a, type, prec);
        break;
      case 'S':
        text = StringText(a, prec);
        break;
      case 'P':
        if (a.VType != TVarRec::vtPointer && a.VType != TVarRec::vtPChar) Invalid();
        text = IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.VPointer)), 2 * static_cast<int>(sizeof(void*)));
        break;
      default:
        Invalid();
    }
    // A negative '*' width counts as no width. Text longer than the width is never cut.
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (text.size() >= w) {
      out += text;
    } else if (left) {
      out += text;
      out.append(w - text.size(), ' ');
    } else {
      out.append(w - text.size(), ' ');
      out += text;
    }
  }

  static void PadDigits(std::string& digits, int prec) {
    // The sign is added later and is not counted: "%.5d" with -42 pads "42" to "00042" and gives
    // "-00042".
    if (prec > 0 && digits.size() < static_cast<size_t>(prec)) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
  }

  std::string IntegerText(const TVarRec& a, bool asUnsigned, int prec) const {
    uint64_t magnitude;
    bool negative = false;
    if (a.VType == TVarRec::vtInteger) {
      if (asUnsigned) {
        // For 'U' the 32-bit pattern is read as unsigned, so -1 prints as 4294967295.
        magnitude = static_cast<uint32_t>(a.VInteger);
      } else {
        negative = a.VInteger < 0;
        // The negation is done in uint64_t, so the most negative values have a magnitude without
        // signed overflow.
        magnitude = negative ? 0 - static_cast<uint64_t>(static_cast<int64_t>(a.VInteger)) : static_cast<uint64_t>(a.VInteger);
      }
    } else if (a.VType == TVarRec::vtInt64) {
      if (asUnsigned) {
        magnitude = static_cast<uint64_t>(a.VInt64);
      } else {
        negative = a.VInt64 < 0;
        magnitude = negative ? 0 - static_cast<uint64_t>(a.VInt64) : static_cast<uint64_t>(a.VInt64);
      }
    } else {
      Invalid();
    }
    char buf[24];
    // 24 bytes hold the 20 digits of the largest uint64 plus the terminator.
    const int len = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(magnitude));
    std::string digits(buf, static_cast<size_t>(len));
    PadDigits(digits, prec);
    return negative ? "-" + digits : digits;
  }

  std::string HexText(const TVarRec& a, int prec) const {
    std::string digits;
    if (a.VType == TVarRec::vtInteger)
      digits = IntToHex(a.VInteger, 0);
    else if (a.VType == TVarRec::vtInt64)
      digits = IntToHex(a.VInt64, 0);
    else
      Invalid();
    PadDigits(digits, prec);
    return digits;
  }

  std::string FloatText(const TVarRec& a, char type, int prec) const {
    if (a.VType != TVarRec::vtExtended) Invalid();
    const long double v = a.VExtended;
    switch (type) {
      case 'E':
        // With no precision given, E and G use 15 digits, F and N use 2 decimals, and M uses
        // locale::CurrencyDecimals.
        return FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3);
      case 'G':
        return FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 3);
      case 'F':
        return FloatToStrF(v, ffFixed, 18, prec < 0 ? 2 : prec);
      case 'N':
        return FloatToStrF(v, ffNumber, 18, prec < 0 ? 2 : prec);
      default:
        return FloatToStrF(v, ffCurrency, 18, prec < 0 ? locale::CurrencyDecimals : prec);
    }
  }

  // A precision cuts the text, but never between the two bytes of a
  // character: half a character would swallow whatever follows it.
  std::string StringText(const TVarRec& a, int prec) const {
    std::string_view s;
    if (a.VType == TVarRec::vtAnsiString || a.VType == TVarRec::vtPChar)
      s = a.VString;
    else if (a.VType == TVarRec::vtChar)
      s = std::string_view(&a.VChar, 1);
    else
      Invalid();
    if (prec >= 0 && s.size() > static_cast<size_t>(prec)) {
      size_t cut = 0;
      while (cut < static_cast<size_t>(prec)) {
        const auto c = static_cast<unsigned char>(s[cut]);
        // A byte from 0x81 to 0xFE starts a two-byte character unless it is the last byte. With
        // "a" followed by a two-byte character and precision 2, cut reaches 1, then 1+2 > 2 stops
        // it, giving "a".
        const size_t len = (c >= 0x81 && c <= 0xFE && cut + 1 < s.size()) ? 2 : 1;
        if (cut + len > static_cast<size_t>(prec)) break;
        cut += len;
      }
      s = s.substr(0, cut);
    }
    return std::string(s);
  }

  std::string_view FFmt;
  std::span<const TVarRec> FArgs;
  size_t FPos = 0;
  size_t FArg = 0;
};

}  // namespace

// Each call builds a fresh Formatter, so no cursor state carries over between calls.
std::string Format(std::string_view fmt, std::span<const TVarRec> args) { return Formatter(fmt, args).Run(); }

}  // namespace rtl
