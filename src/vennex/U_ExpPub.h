#pragma once
// Helpers shared by the export and the import.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDocument.h"

namespace vennex {

inline constexpr const char* C_Default = "default";
inline constexpr const char* C_RQWS = "RQWS";
inline constexpr const char* C_RATE = "RATE";
inline constexpr char C_DateSeptor = '-';
inline constexpr int32_t C_RM_ScaleUp = 1;
inline constexpr int32_t C_RM_ScaleDown = 0;
inline constexpr const char* CODEKEYS = ",ID,TEXT,TEXT1,TEXT2,TEXT3,TEXT4,TEXT5,TEXT6,TEXT7,TEXT8,TEXT9,TEXT10,";

// The walks refuse documents nested deeper than this.
inline constexpr int C_MaxXmlDepth = 256;

// Text put in front of `text` (length - its length) times when it is shorter.
std::string FillWith(const std::string& text, const std::string& fill, int32_t length);
// Every occurrence of the separator becomes a line break; then cut into
// lines (CR LF, LF or CR), a trailing break adding no empty line.
std::vector<std::string> StrToList(const std::string& text, const std::string& separator);
// "yyyymmdd" -> "yyyy-mm-dd".
std::string InsertSplitterToDate(const std::string& text);

// Letters followed by digits, nothing else ("C5").
bool IsSingleCellId(std::string_view text);
// A single cell id, optionally preceded by a non-empty prefix and a colon.
bool IsCellId(std::string_view text);
// One of the twelve code field keys, compared exactly.
bool isCodeKey(std::string_view text);

// The node named `nodeName` (a name or a ","-path) below `root`; see the
// filling rules. A null handle when there is none.
platform::XmlNode GetNodeFromName(const platform::XmlNode& root, const std::string& nodeName);

// The name the walks compare: the element's name, "#text" or "#comment".
std::string NodeName(const platform::XmlNode& node);

// Number texts of the filling and the import, by the runtime's rules.
int32_t StrToIntValue(const std::string& text);  // raises "'x' is not a valid integer value"
bool TryStrToFloatValue(const std::string& text, long double& value);
std::string FloatToText(long double value);  // general form, 15 significant digits

}  // namespace vennex
