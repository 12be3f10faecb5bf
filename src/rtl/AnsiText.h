#pragma once
// Case folding and comparison of GBK text. Only ASCII letters fold; the
// trail byte of a double-byte character is never touched, even when it has
// the value of an ASCII letter.

#include <string>
#include <string_view>

namespace rtl {

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// <0, 0, >0. CompareStr compares unsigned bytes; CompareText folds ASCII
// letters first (the order of sorted lists and maps without case).
int CompareStr(std::string_view a, std::string_view b) noexcept;
int CompareText(std::string_view a, std::string_view b) noexcept;
bool SameText(std::string_view a, std::string_view b) noexcept;

// The names the system's Ansi variants go by; with the fixed locale they
// behave alike.
inline std::string AnsiUpperCase(std::string_view s) { return UpperCase(s); }
inline std::string AnsiLowerCase(std::string_view s) { return LowerCase(s); }
inline int AnsiCompareText(std::string_view a, std::string_view b) noexcept { return CompareText(a, b); }
inline int AnsiCompareStr(std::string_view a, std::string_view b) noexcept { return CompareStr(a, b); }
inline bool AnsiSameText(std::string_view a, std::string_view b) noexcept { return SameText(a, b); }

}  // namespace rtl
