// Date and time texts.

#include "folium/base/datefunc.h"

#include "folium/base/strfunc.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Pads only below 10: 5 gives "05", 12 gives "12", and 123 stays "123".
std::string TwoDigits(uint16_t v) {
  std::string s = rtl::IntToStr(v);
  return v < 10 ? "0" + s : s;
}

// An empty part when the text is too short; substr also clamps a count that runs past the end.
std::string Part(std::string_view text, std::size_t from, std::size_t count) {
  return from < text.size() ? std::string(text.substr(from, count)) : std::string();
}

}  // namespace

std::string EncodeDateStr(uint16_t year, uint16_t month, uint16_t day, std::string_view sep) {
  std::string r = rtl::IntToStr(year);
  r += sep;
  r += TwoDigits(month);
  r += sep;
  r += TwoDigits(day);
  return r;
}

std::string EncodeTimeStr(uint16_t hours, uint16_t minutes, uint16_t seconds) {
  return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

// Separators are ignored, not required: "ab1234-5-67" keeps "1234567" and splits into "1234", "56"
// and "7". Surplus digits are dropped.
void SplitDateStr(std::string_view text, std::string& year, std::string& month, std::string& day) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  year = Part(digits, 0, 4);
  month = Part(digits, 4, 2);
  day = Part(digits, 6, 2);
}

// No range check is made, so digits giving 13 come back as month 13. Today's date is read only
// when some part fails to parse, an empty part included.
void DecodeDateStr(std::string_view text, int& year, int& month, int& day) {
  std::string ys, ms, ds;
  SplitDateStr(text, ys, ms, ds);
  int32_t y = 0, m = 0, d = 0;
  const bool yOk = rtl::TryStrToInt(ys, y);
  const bool mOk = rtl::TryStrToInt(ms, m);
  const bool dOk = rtl::TryStrToInt(ds, d);
  if (!(yOk && mOk && dOk)) {
    int ty = 0, tm = 0, td = 0;
    rtl::DecodeDate(rtl::Date(), ty, tm, td);
    if (!yOk) y = ty;
    if (!mOk) m = tm;
    if (!dOk) d = td;
  }
  year = y;
  month = m;
  day = d;
}

// Fixed positions only; the separator characters at offsets 2 and 5 are not checked, so any
// 8-character text splits.
void SplitTimeStr(std::string_view text, std::string& hours, std::string& minutes, std::string& seconds) {
  if (text.size() != 8) {
    hours = minutes = seconds = "00";
    return;
  }
  hours = text.substr(0, 2);
  minutes = text.substr(3, 2);
  seconds = text.substr(6, 2);
}

void DecodeTimeStr(std::string_view text, int& hours, int& minutes, int& seconds) {
  std::string hs, ms, ss;
  SplitTimeStr(text, hs, ms, ss);
  // One scratch variable for all three parts; a failed parse leaves the caller's value untouched.
  int32_t v = 0;
  if (rtl::TryStrToInt(hs, v)) hours = v;
  if (rtl::TryStrToInt(ms, v)) minutes = v;
  if (rtl::TryStrToInt(ss, v)) seconds = v;
}

std::string FormatDateStr(std::string_view text, std::string_view mask) {
  std::string y, m, d;
  SplitDateStr(text, y, m, d);
  // YYYY goes first, and the inserted parts are digits only, so no later pattern can match text
  // that an earlier one inserted.
  std::string r = ReplaceAllStr(mask, "YYYY", y);
  r = ReplaceAllStr(r, "MM", m);
  return ReplaceAllStr(r, "DD", d);
}

std::string FormatTimeStr(std::string_view text) {
  std::string h, m, s;
  SplitTimeStr(text, h, m, s);
  // A text that is not 8 characters gives 00时00分00秒.
  return h + "时" + m + "分" + s + "秒";
}

}  // namespace folium
