#pragma once
// The fixed locale. Wherever the system used "the user's" or "the platform's"
// format it ran with these Chinese defaults; every unit reads them from here.

namespace rtl::locale {

inline constexpr char DecimalSeparator = '.';
inline constexpr char ThousandSeparator = ',';
inline constexpr char DateSeparator = '-';
inline constexpr char TimeSeparator = ':';
inline constexpr const char* ShortDateFormat = "yyyy-mm-dd";
inline constexpr const char* LongDateFormat = "yyyy'年'm'月'd'日'";
inline constexpr const char* ShortTimeFormat = "hh:nn";
inline constexpr const char* LongTimeFormat = "hh:nn:ss";
inline constexpr const char* TimeAMString = "上午";
inline constexpr const char* TimePMString = "下午";

// "￥" before the amount without a blank, 2 decimals, negative "-￥1.00".
inline constexpr const char* CurrencyString = "￥";
inline constexpr int CurrencyDecimals = 2;

}  // namespace rtl::locale
