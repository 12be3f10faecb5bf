/*
 * Reads and writes report parameters as "<rptparam>" blocks of name=value entries, keeps them in a
 * list found by name without regard to case, and turns "@name" macros in expression text into
 * typed parameter calls. A TRptParam keeps its attributes in FAttrs, a current value that falls
 * back to the default, and per-report values in FValues. TRptParamList owns its params in the
 * order added; its LoadFromText cuts the text into blocks and hands each to
 * TRptParam::LoadFromText. ExpandParamMacros asks the list for each macro's type to choose the
 * call.
 */
#include "folium/model/uRptParams.h"

#include "folium/model/uTextIO.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Matches "<rptparam>" or "<rptparam " with attributes; "<rptparams>" fails because its tenth
// character is 's', so the list's own tag is never taken for a parameter.
bool IsParamStartTag(const std::string& line) {
  if (!line.starts_with("<rptparam") || line.size() <= 9) return false;
  return line[9] == '>' || line[9] == ' ';
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Drops a report prefix up to the first dot: "r1.year" gives "year", and a name without a dot is
// kept whole.
std::string_view ParamPart(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

TRptParam::TRptParam() : FValues(kCrLf, "=", false), FAttrs(kCrLf, "=", false) {}
TRptParam::~TRptParam() = default;

std::string TRptParam::GetName() const { return UnescapeStr(FAttrs.getValueDef("name")); }
std::string TRptParam::GetCaption() const { return UnescapeStr(FAttrs.getValueDef("caption")); }
std::string TRptParam::GetParamType() const { return UnescapeStr(FAttrs.getValueDef("paramtype")); }
std::string TRptParam::GetParamInput() const { return UnescapeStr(FAttrs.getValueDef("paraminput")); }
std::string TRptParam::GetDefValue() const { return UnescapeStr(FAttrs.getValueDef("defvalue")); }
std::string TRptParam::GetValueList() const { return FAttrs.getValueDef("valuelist"); }

// An empty value reads as the default, so a value set to empty cannot be told apart from one never
// set.
std::string TRptParam::GetValue() const { return FValue.empty() ? GetDefValue() : FValue; }

// The stored value is unescaped, but the comparison is against the text as given.
void TRptParam::SetValue(const std::string& value) {
  if (value != FValue) FValue = UnescapeStr(value);
}

std::string TRptParam::GetValueFor(const std::string& reportName) const {
  const std::string v = FValues.getValueDef(reportName);
  return v.empty() ? GetValue() : v;
}

void TRptParam::SetValueFor(const std::string& reportName, const std::string& value) {
  if (reportName.empty())
    SetValue(value);
  else
    FValues.setValue(reportName, value);
}

std::string TRptParam::GetMacroName() const { return "@" + GetName(); }

// For a "codelist" input with valuelist "A,B" and name "year" this gives
// Codestr("A,B",asstr(@year)).
std::string TRptParam::GetExpText() const {
  if (GetParamInput() == "codelist")
    return rtl::Format("Codestr(\"%s\",asstr(%s))", {GetValueList(), GetMacroName()});
  return GetMacroName();
}

// Lines before the first start tag are skipped; with no start tag the param stays empty, and with
// no close tag every remaining line is body. Each body line ends in CRLF so mergeStr sees one
// entry per line.
void TRptParam::LoadFromText(const std::string& text) {
  FValue.clear();
  FAttrs.clear();
  const std::vector<std::string> lines = SplitTextLines(text);
  std::size_t i = 0;
  while (i < lines.size() && !IsParamStartTag(rtl::Trim(lines[i]))) ++i;
  if (i == lines.size()) return;
  std::string body;
  for (++i; i < lines.size() && rtl::Trim(lines[i]) != "</rptparam>"; ++i) {
    body += lines[i];
    body += kCrLf;
  }
  FAttrs.mergeStr(body);
  SetValue(FAttrs.getValueDef("value"));
}

std::string TRptParam::ToText() {
  // Escaped again, as it is read, so saving and reading give the value back.
  const std::string v = GetValue();
  // An empty value writes nothing, so any "value" entry already in FAttrs is written as it stands.
  if (!v.empty()) FAttrs.setValue("value", EscapeStr(v));
  std::string attrs = FAttrs.tostring();
  if (!attrs.empty()) attrs += kCrLf;
  return "<rptparam>\r\n" + attrs + "</rptparam>";
}

// ---------------------------------------------------------------------------

TRptParamList::TRptParamList() = default;
TRptParamList::~TRptParamList() = default;

TRptParam* TRptParamList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<std::size_t>(index)].second.get();
}

void TRptParamList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  FItems.erase(FItems.begin() + index);
}

void TRptParamList::Clear() { FItems.clear(); }

// A null param is ignored. The name is taken now, so IndexOf keeps finding the param by this name
// even if its attributes change later.
void TRptParamList::Add(std::unique_ptr<TRptParam> param) {
  if (!param) return;
  std::string name = param->GetName();
  FItems.emplace_back(std::move(name), std::move(param));
}

int32_t TRptParamList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i].first, name)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TRptParamList::IndexOfCaption(std::string_view caption) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i].second->GetCaption(), caption)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TRptParamList::IndexOfNameOrCaption(std::string_view text) const {
  const int32_t i = IndexOf(text);
  return i >= 0 ? i : IndexOfCaption(text);
}

// Both strip a report prefix first, so "r1.year" and "year" find the same param.
bool TRptParamList::Exists(std::string_view name) const { return IndexOf(ParamPart(name)) >= 0; }

TRptParam* TRptParamList::FindParam(std::string_view name) const {
  const int32_t i = IndexOf(ParamPart(name));
  return i >= 0 ? FItems[static_cast<std::size_t>(i)].second.get() : nullptr;
}

std::string TRptParamList::GetParamType(std::string_view name) const {
  const TRptParam* p = FindParam(name);
  return p ? p->GetParamType() : std::string();
}

void TRptParamList::LoadFromText(const std::string& text) {
  Clear();
  const std::vector<std::string> lines = SplitTextLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string start = rtl::Trim(lines[i]);
    if (!IsParamStartTag(start)) continue;
    std::string body;
    // Body lines are joined with CRLF, none after the last; the close tag is added back below.
    std::size_t j = i + 1;
    for (; j < lines.size() && rtl::Trim(lines[j]) != "</rptparam>"; ++j) {
      if (j > i + 1) body += kCrLf;
      body += lines[j];
    }
    // A start tag without a matching "</rptparam>" fails the whole load, leaving the list holding
    // the params read before it.
    if (j == lines.size()) throw rtl::Exception("Eof!");
    auto param = std::make_unique<TRptParam>();
    param->LoadFromText(start + "\r\n" + body + "\r\n</rptparam>");
    Add(std::move(param));
    // Continues after the close tag; text between blocks, such as "<rptparams>", is ignored.
    i = j;
  }
}

std::string TRptParamList::ToText() const {
  // An empty list writes nothing at all, not an empty "<rptparams>" block.
  if (FItems.empty()) return {};
  std::string r = "<rptparams>\r\n";
  for (const auto& item : FItems) {
    r += item.second->ToText();
    r += kCrLf;
  }
  r += "</rptparams>";
  return r;
}

// Only the first character of the type code counts; an empty or unknown code gives empty text,
// which leaves the macro as written.
std::string TRptParamList::ParamFunctionText(std::string_view typeCode, std::string_view name) {
  if (typeCode.empty()) return {};
  const char* fmt = nullptr;
  switch (typeCode[0]) {
    case 'C': fmt = "PMC(\"%s\")"; break;
    case 'D': fmt = "PMD(\"%s\")"; break;
    case 'I': fmt = "PMI(\"%s\")"; break;
    case 'L': fmt = "PML(\"%s\")"; break;
    case 'N': fmt = "PMN(\"%s\")"; break;
    default: return {};
  }
  return rtl::Format(fmt, {std::string(name)});
}

std::string TRptParamList::ExpandParamMacros(std::string_view text, const TRptParamList& list,
                                             std::string_view reportName) {
  std::string r;
  r.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A lead byte as the last byte falls through and is copied as a single character.
    if (rtl::IsGBKLeadByte(c) && i + 1 < text.size()) {
      // A trail byte may be "@"; whole characters are copied.
      r.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '@') {
      r += c;
      ++i;
      continue;
    }
    // A name starts with a letter or underscore; "@" followed by anything else gives an empty
    // name, and the "@" is copied alone.
    std::size_t e = i + 1;
    if (e < text.size() && IsNameStart(text[e]))
      while (e < text.size() && IsNameChar(text[e])) ++e;
    const std::string_view name = text.substr(i + 1, e - i - 1);
    std::string call;
    if (!name.empty()) {
      // With report "r1", "@year+1" looks up "r1.year"; FindParam strips the prefix to find
      // "year", and if its type starts with 'N' the text becomes PMN("r1.year")+1, keeping the
      // prefix inside the call.
      const std::string lookup =
          reportName.empty() ? std::string(name) : std::string(reportName) + "." + std::string(name);
      call = ParamFunctionText(list.GetParamType(lookup), lookup);
    }
    if (call.empty())
      r.append(text.substr(i, e - i));
    else
      r += call;
    i = e;
  }
  return r;
}

}  // namespace folium
