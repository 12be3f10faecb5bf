#pragma once
// Date and time texts of the date and time cells and the date picker.
// Stored date: YYYYMMDD (any text whose digits give that sequence reads
// too). Stored time: HH:MM:SS.

#include <cstdint>
#include <string>
#include <string_view>

namespace folium {

// Month and day two digits, the year as its plain number.
std::string EncodeDateStr(uint16_t year, uint16_t month, uint16_t day, std::string_view sep = {});
std::string EncodeTimeStr(uint16_t hours, uint16_t minutes, uint16_t seconds);

// Digits only, then characters 1-4, 5-6 and 7-8 (short texts give short parts).
void SplitDateStr(std::string_view text, std::string& year, std::string& month, std::string& day);
// A part that is not an integer takes today's.
void DecodeDateStr(std::string_view text, int& year, int& month, int& day);
// Characters 1-2, 4-5, 7-8 of an 8-character text, else "00" each.
void SplitTimeStr(std::string_view text, std::string& hours, std::string& minutes, std::string& seconds);
// A part that is not an integer leaves its variable as it was.
void DecodeTimeStr(std::string_view text, int& hours, int& minutes, int& seconds);

// Every YYYY, then MM, then DD of the mask replaced (case-sensitive).
std::string FormatDateStr(std::string_view text, std::string_view mask);
// 12时30分05秒
std::string FormatTimeStr(std::string_view text);

}  // namespace folium
