#pragma once
// Template filling: turns a declaration XML template into a declaration
// document in place, with values from the callbacks stored by InitExporter.

#include <optional>
#include <string>

#include "platform/xml/XmlDocument.h"
#include "vennex/U_XMLImpExpPub.h"

namespace vennex {

inline constexpr const char* C_LinkCell = "LINKCELL";
inline constexpr const char* C_SplitNode = "SPLITNODE";
inline constexpr const char* C_SplitChar = "SPLITCHAR";
inline constexpr const char* C_DefaultSplitChar = ",";
inline constexpr const char* C_DeleteNull = "DELNULL";
inline constexpr const char* C_SingleMulti = "SINGLEMULTI";
inline constexpr const char* C_XH_Init = "XHZ";
inline constexpr const char* C_XH_Length = "XHCD";
inline constexpr const char* C_XH_FillChar = "0";
inline constexpr const char* C_RateMode = "RATE";
inline constexpr const char* C_CodeNameKey = "CODENAME_KEY";
inline constexpr const char* C_CodeNameName = "CODENAME_NAME";
inline constexpr int C_LongDateLen = 10;
inline constexpr int C_ShortDateLen = 8;
inline constexpr const char* C_ShorDateFormat = "yyyymmdd";

// Stores the parameter list (name=value lines; none when absent) and the
// callbacks, replacing what an earlier call stored.
void InitExporter(TVennexModule& module, std::optional<std::string> slstParam, TExportCallbacks callbacks);

// Fills the nodes named in `nodeNames` (";"-separated names or ","-paths;
// empty = the whole document). Raises when no InitExporter came first.
void BuildXml(TVennexModule& module, platform::XmlDocument& xml, const std::string& nodeNames);

// Removes every node that still carries "DELNULL". Library only.
void DeleteXmlNullNode(platform::XmlDocument& xml);

}  // namespace vennex
