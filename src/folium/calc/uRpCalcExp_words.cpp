// Chinese number words: amounts in capital characters, numbers and dates in
// ordinary numerals.

#include "folium/calc/uRpCalcExp_words.h"

#include <algorithm>
#include <cmath>

#include "folium/calc/uRpCalcExp.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Turns numbers and dates into Chinese number words. RmbDxText spells the fraction in 角 and 分
// first, then pads the integer part to sixteen digits and spells it in four-digit groups through
// GroupWords, joining them with 万 and 亿. NumUpperText walks the digits of the decimal text of a
// value with the units of kPlaces. ChineseDigitsText and DxDateText spell digits one at a time.
// The builders write a 零 for each gap and then collapse runs of 零, and 零 before a unit, with
// ReplaceAll, which steps two bytes at a time.
constexpr std::string_view kCapital[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr std::string_view kOrdinary[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// Indexed by the place counted from the units digit: 4 is 万, 8 is 亿, and 12 is 万 again for 万亿;
// places from 15 on get no unit.
constexpr std::string_view kPlaces[] = {"",   "十", "百", "千", "万", "十", "百", "千",
                                        "亿", "十", "百", "千", "万", "十", "百"};

// Every text here is made of double-byte characters only, so a match must
// start on an even offset to be a character of its own.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Where nothing matches at i, one whole two-byte character is copied; append stops at the end of
  // the text.
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out.append(s, i, 2);
      i += 2;
    }
  }
  s = std::move(out);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A group of four capital digits with 仟, 佰, 拾.
std::string GroupWords(std::string_view g) {
  // g holds four ASCII digits, and the callers pass no 0000 group. A zero thousands digit gives a
  // leading 零 so the group can follow a higher one: 0105 gives 零壹佰零伍, and 1000 gives 壹仟零, whose
  // trailing 零 the caller drops before 元, 万 or 亿.
  const int d1 = g[0] - '0', d2 = g[1] - '0', d3 = g[2] - '0', d4 = g[3] - '0';
  std::string w(kCapital[d1]);
  if (d1 != 0) w += "仟";
  if (d2 != 0) {
    w += kCapital[d2];
    w += "佰";
  } else if (d1 != 0) {
    w += "零";
  }
  if (d3 != 0) {
    w += kCapital[d3];
    w += "拾";
  } else if (d2 != 0) {
    w += "零";
  }
  if (d4 != 0) w += kCapital[d4];
  return w;
}

}  // namespace

bool RmbDxText(double x, std::string& text) {
  if (!std::isfinite(x)) return false;
  if (x < 0) {
    // A negative amount is spelled as its absolute value with 负 in front: -0.5 gives 负伍角整.
    if (!RmbDxText(-x, text)) return false;
    text.insert(0, "负");
    return true;
  }
  // From 1e16 on, the integer part no longer fits the sixteen digits of the four groups.
  if (x >= 1e16) return false;
  const int64_t a = IntPartByText(x);
  // The integer part is read from 15 significant digits and may lie a hair
  // above x; and a fraction of 0.9999 or more must not make ten jiao.
  const double f = std::max(0.0, x - static_cast<double>(a));

  std::string fraction;
  if (f != 0) {
    // j is the 角 digit, capped at 9, and the small addend lets a tenth stored slightly low, such
    // as 0.3, still count as 3. k is the 分 count modulo 10, so 0.996 gives j 9 and k 0, that is
    // 玖角, with no carry into 角; 0.56 gives 伍角陆分.
    const int j = std::min(9, static_cast<int>(f * 10 + 0.0001));
    const auto k = static_cast<int>(RoundHalfAwayTol(f * 100 + 0.0001) % 10);
    if (j != 0) {
      fraction += kCapital[j];
      fraction += "角";
      if (k != 0) {
        fraction += kCapital[k];
        fraction += "分";
      }
    } else if (k != 0) {
      fraction += "零";
      fraction += kCapital[k];
      fraction += "分";
    }
    // A fraction below half a fen has no words.
  }

  // Below one yuan no integer words are written: 0.05 gives 零伍分整, and 0 gives 零元整.
  if (x < 1) {
    text = fraction.empty() ? std::string("零元整") : fraction + "整";
    return true;
  }

  // The integer is padded with zeros to sixteen digits and cut into groups: g1 for 万亿, g2 for 亿,
  // g3 for 万 and g4 for the units.
  std::string digits = std::to_string(IntPartByText(x + 0.000001));
  digits.insert(0, 16 - digits.size(), '0');
  const std::string_view d(digits);
  const std::string_view g1 = d.substr(0, 4), g2 = d.substr(4, 4), g3 = d.substr(8, 4), g4 = d.substr(12, 4);
  constexpr std::string_view zero4 = "0000";
  std::string r;
  // For 100000005 the groups are 0000, 0001, 0000 and 0005. This builds 零壹亿零零伍, the leading 零 is
  // dropped, and once 元整 is added the 零零 rule leaves 壹亿零伍元整.
  if (g1 != zero4) r = GroupWords(g1) + "万";
  if (g2 != zero4)
    r += GroupWords(g2) + "亿";
  else if (g1 != zero4)
    r += "亿零";  // 万亿 needs its 亿 even when the 亿 group is empty
  if (g3 != zero4)
    r += GroupWords(g3) + "万";
  else if (g2 != zero4)
    r += "零";
  if (g4 != zero4)
    r += GroupWords(g4);
  else if (g3 != zero4)
    r += "零";
  // The highest nonzero group starts with 零 when its thousands digit is zero, and the amount
  // itself must not.
  if (StartsWith(r, "零")) r.erase(0, 2);
  r += "元";
  r += fraction;
  r += "整";
  // Runs of 零 are collapsed first; then a 零 left directly before 元, 万 or 亿 is dropped, as in 壹仟零元
  // becoming 壹仟元.
  ReplaceAll(r, "零零", "零");
  ReplaceAll(r, "零元", "元");
  ReplaceAll(r, "零万", "万");
  ReplaceAll(r, "零亿", "亿");
  text = std::move(r);
  return true;
}

std::string NumUpperText(double x) {
  std::string prefix;
  if (x < 0) {
    prefix = "负";
    x = -x;
  }
  // Values from 1e15 on, and NaN, give 零; the sign has already been moved into prefix.
  if (!(x < 1e15)) return "零";
  std::string s = rtl::FloatToStr(x);
  if (s.find('E') != std::string::npos) {
    // Tiny values: the fixed form, without the exponent.
    s = rtl::FloatToStrF(x, rtl::ffFixed, 15, 18);
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
    }
  }
  const size_t point = s.find('.');
  const std::string_view ip = std::string_view(s).substr(0, point);
  const std::string_view fp = point == std::string::npos ? std::string_view() : std::string_view(s).substr(point + 1);

  std::string t;
  // Each digit of the integer part gets the unit of its place counted from the right, and
  // characters other than digits are skipped: 105 gives 一百零五, and 10 gives 一十.
  for (size_t i = 0; i < ip.size(); ++i) {
    const int digit = ip[i] - '0';
    if (digit < 0 || digit > 9) continue;
    const size_t place = ip.size() - 1 - i;
    const std::string_view unit = place < std::size(kPlaces) ? kPlaces[place] : std::string_view();
    if (digit != 0) {
      t += kOrdinary[digit];
      t += unit;
    } else {
      // A zero writes 零 and keeps 万 or 亿, so the unit of a zero group survives; a 零 doubled at the
      // end is trimmed at once.
      t += "零";
      if (unit == "万" || unit == "亿") t += unit;
    }
    if (EndsWith(t, "零零")) t.erase(t.size() - 2);
  }
  ReplaceAll(t, "零零", "零");
  ReplaceAll(t, "零万", "万");
  ReplaceAll(t, "零亿", "亿");
  // The order of these steps matters. For 100000000 the loop leaves 一亿零零万零, which becomes 一亿零万零,
  // then 一亿万零, then 一亿零, and the step below makes it 一亿.
  ReplaceAll(t, "亿万", "亿");
  // The size check keeps a lone 零 for zero.
  if (t.size() > 2 && EndsWith(t, "零")) t.erase(t.size() - 2);
  // Decimals are read out digit by digit after 点.
  if (!fp.empty()) {
    t += "点";
    for (char c : fp)
      if (c >= '0' && c <= '9') t += kOrdinary[c - '0'];
  }
  return prefix + t;
}

std::string ChineseDigitsText(int64_t value) {
  const std::string digits = std::to_string(value);
  std::string t;
  for (char c : digits) {
    // The minus sign becomes 负, and each digit becomes its ordinary numeral.
    if (c == '-')
      t += "负";
    else
      t += kOrdinary[c - '0'];
  }
  return t;
}

bool DxDateText(std::string_view dateText, std::string& text) {
  std::string s(dateText);
  // A text with no dash and more than four characters is taken as yyyymmdd or yyyymm and given
  // dashes, so 20241120 becomes 2024-11-20.
  if (s.find('-') == std::string::npos && s.size() > 4) {
    std::string t(s.substr(0, 4));
    t.push_back('-');
    if (s.size() > 6) {
      t.append(s, 4, 2).push_back('-');
      t.append(s, 6);
    } else {
      t.append(s, 4);
    }
    s = std::move(t);
  }
  // Reads count characters from offset from and rounds the number. It returns false when the
  // offset lies past the end or the text is no number, so yyyy-mm without a day fails.
  const auto part = [&s](size_t from, size_t count, int64_t& v) {
    double f = 0;
    if (from >= s.size() || !rtl::TryStrToFloat(s.substr(from, count), f)) return false;
    v = RoundHalfAwayTol(f);
    return true;
  };
  int64_t y = 0, m = 0, d = 0;
  if (!part(0, 4, y) || !part(5, 2, m) || !part(8, 2, d)) return false;
  // The ranges keep each part within the digits spelled below.
  if (y < 0 || y > 9999 || m < 0 || m > 99 || d < 0 || d > 99) return false;

  std::string t;
  std::string year = std::to_string(y);
  // The year is padded to four digits and read digit by digit: 24 gives 零零二四.
  year.insert(0, 4 - year.size(), '0');
  for (char c : year) t += kOrdinary[c - '0'];
  t += "年";
  // A month above nine starts with 十: 10 gives 十 alone, and 11 gives 十一.
  if (m > 9) t += "十";
  if (m != 10) t += kOrdinary[m % 10];
  t += "月";
  // A day from 20 on gets its tens digit before 十, so 15 gives 十五, 20 gives 二十 and 31 gives 三十一.
  if (d > 9) {
    if (d > 19) t += kOrdinary[d / 10];
    t += "十";
  }
  if (d != 10 && d != 20 && d != 30) t += kOrdinary[d % 10];
  t += "日";
  text = std::move(t);
  return true;
}

}  // namespace folium
