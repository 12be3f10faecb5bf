#pragma once
// Chinese number words of the formula functions RMBDX, NUMUPPER, DXDATE and
// FORMAT's %U. Texts are GBK.

#include <cstdint>
#include <string>
#include <string_view>

namespace folium {

// An amount in the capital characters of financial documents:
// 1234.56 -> 壹仟贰佰叁拾肆元伍角陆分整. Negative amounts get 负 in front, 0 is
// 零元整. False when the integer part has more than sixteen digits.
bool RmbDxText(double amount, std::string& text);
// 105 -> 一百零五, -1.5 -> 负一点五; 零 from 1e15 on.
std::string NumUpperText(double x);
// The digits of a value one by one: 12 -> 一二, -12 -> 负一二.
std::string ChineseDigitsText(int64_t value);
// yyyy-mm-dd or yyyymmdd -> 二零二四年十一月二十日; false when a part is no number.
bool DxDateText(std::string_view dateText, std::string& text);

}  // namespace folium
