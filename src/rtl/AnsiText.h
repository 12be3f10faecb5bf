#pragma once
// GBK text: character boundaries, case folding and comparison. Only ASCII
// letters fold; the trail byte of a double-byte character is never touched,
// even when it has the value of an ASCII letter.

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// First byte of a two-byte GBK character.
constexpr bool IsGBKLeadByte(unsigned char b) noexcept { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsGBKLeadByte(char c) noexcept { return IsGBKLeadByte(static_cast<unsigned char>(c)); }

// Second byte of a two-byte GBK character; it may have the value of a
// backslash, '|', '{' or a letter.
constexpr bool IsGBKTrailByte(unsigned char b) noexcept { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
constexpr bool IsGBKTrailByte(char c) noexcept { return IsGBKTrailByte(static_cast<unsigned char>(c)); }

// Bytes of the character at i (i < s.size()): a lead byte takes the byte
// after it whatever that is, as the platform's character functions step; a
// lead byte that ends the text is one byte.
constexpr std::size_t CharLenAt(std::string_view s, std::size_t i) noexcept {
  return IsGBKLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1;
}

// The same, but a lead byte pairs only with a valid trail byte; before any
// other byte it stands alone.
constexpr std::size_t StrictCharLenAt(std::string_view s, std::size_t i) noexcept {
  return i + 1 < s.size() && IsGBKLeadByte(s[i]) && IsGBKTrailByte(s[i + 1]) ? 2 : 1;
}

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
