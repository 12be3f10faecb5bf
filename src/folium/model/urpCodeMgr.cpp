/*
 * Loads a code table from level-coded or tab-indented text, links its entries into a tree through
 * parent, previous-sibling and next-sibling indices, and answers lookups, tree walks, queries and
 * condition checks against it. Loading runs LoadFromFile or LoadFromStrings, then one of the two
 * loaders, which call AddEntry per line, link the entries and end with BuildIndex. LoadFromFile
 * then reads the options. FFindCache is shared state that ClearCodes and LoadOptions reset.
 * TCodeDictionary keeps a case-insensitively sorted list of table names for a folder, loads each
 * TCode lazily on first access and owns it; Open must run before lookups.
 */
#include "folium/model/urpCodeMgr.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uServerCodeMgr.h"
#include "folium/model/uTextIO.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Copies every line in order, because both loaders take a vector.
std::vector<std::string> ToVector(const rtl::TStrings& list) {
  std::vector<std::string> v;
  v.reserve(static_cast<std::size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  return v;
}

// Every TAB splits, so consecutive TABs give empty parts. The result always has at least one part,
// even for empty text, which keeps parts.front() in AddEntry valid. For example, "01\tCash\t"
// gives "01", "Cash" and "".
std::vector<std::string> SplitTabs(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', pos);
    parts.emplace_back(text.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
    if (tab == std::string_view::npos) break;
    pos = tab + 1;
  }
  return parts;
}

// An empty prefix matches every text, so the top LinkLevel call takes in all entries.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && rtl::SameText(text.substr(0, prefix.size()), prefix);
}

// Only "T" or "TRUE", in any case, is true. Every other result, including an empty one, is false.
bool IsTrue(const std::string& result) { return rtl::SameText(result, "T") || rtl::SameText(result, "TRUE"); }

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool FileThere(const std::string& stored) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(stored), ec);
}

// Adds a backslash only when the folder does not already end with either separator. An empty
// folder gives the name alone.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

// The file name without its folder and its last extension.
std::string BaseName(const std::string& path) {
  std::size_t sep = path.find_last_of("\\/");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// A dot counts only when it comes after the last separator. So "A.COD" gives "A.CO$", but "d.x\\T"
// gives "d.x\\T.CO$".
std::string OptionsFileName(const std::string& fileName) {
  const std::size_t sep = fileName.find_last_of("\\/");
  const std::size_t dot = fileName.rfind('.');
  const std::string stem = (dot != std::string::npos && (sep == std::string::npos || dot > sep))
                               ? fileName.substr(0, dot)
                               : fileName;
  return stem + ".CO$";
}

}  // namespace

// Empty text returns the code whatever the format, and negative formats also give the code. A
// result that trims to empty falls back to the code, so format 1 with text "  " yields the code.
// For code "01" and text "Cash", format 4 gives "01(Cash)" and format 7 gives "Cash(01)".
std::string FormatCodeText(const std::string& code, const std::string& text, int32_t format) {
  if (text.empty()) return code;
  std::string r;
  switch (format) {
    case 0: r = code; break;
    case 1: r = text; break;
    case 2: r = code + " " + text; break;
    case 3: r = text + " " + code; break;
    case 4: r = code + "(" + text + ")"; break;
    default: r = format > 4 ? text + "(" + code + ")" : code; break;
  }
  return rtl::Trim(r).empty() ? code : r;
}

// ===========================================================================
// TCode

TCode::TCode() = default;
TCode::~TCode() = default;

// An out-of-range index, such as the -1 parent of a root, yields an empty string.
std::string TCode::getCode(int32_t index) const {
  return index >= 0 && index < count() ? FCodes[static_cast<std::size_t>(index)] : std::string();
}

// The lookup ignores case because FIndex keys are upper-cased. When codes repeat, the index of the
// first one wins.
int32_t TCode::indexOf(std::string_view code) const {
  const auto it = FIndex.find(rtl::UpperCase(code));
  return it == FIndex.end() ? -1 : it->second;
}

// Column 0 is the first text after the code. Missing columns and bad indices give an empty string.
std::string TCode::GetCodeTextByindex(int32_t index, int32_t column) const {
  if (index < 0 || index >= count() || column < 0) return {};
  const auto& texts = FProps[static_cast<std::size_t>(index)].Texts;
  return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string();
}

std::string TCode::GetCodeTextByname(std::string_view code, int32_t column) const {
  return GetCodeTextByindex(indexOf(code), column);
}

// Scans linearly with an exact, case-sensitive comparison and returns the first match.
std::string TCode::GetCodeByText(std::string_view text, int32_t column) const {
  for (int32_t i = 0; i < count(); ++i)
    if (GetCodeTextByindex(i, column) == text) return FCodes[static_cast<std::size_t>(i)];
  return {};
}

int32_t TCode::getLevelLen(int32_t level) const {
  return level >= 0 && level < MaxCodeLevels ? FLevelLen[level] : 0;
}

int32_t TCode::getParent(int32_t index) const {
  return index >= 0 && index < count() ? FProps[static_cast<std::size_t>(index)].Parent : -1;
}
int32_t TCode::getNextSilbing(int32_t index) const {
  return index >= 0 && index < count() ? FProps[static_cast<std::size_t>(index)].Next : -1;
}
int32_t TCode::getPrevSilbing(int32_t index) const {
  return index >= 0 && index < count() ? FProps[static_cast<std::size_t>(index)].Prev : -1;
}
// This relies on tree order, in which a first child always sits directly after its parent. Both
// loaders keep that order, so only index + 1 is checked.
int32_t TCode::getFirstChild(int32_t index) const {
  if (index < 0 || index + 1 >= count()) return -1;
  return getParent(index + 1) == index ? index + 1 : -1;
}

std::string TCode::getCodeParent(std::string_view code) const {
  if (IsFlatCode()) return {};
  return getCode(getParent(indexOf(code)));
}

bool TCode::isrootCode(std::string_view code) const {
  const int32_t i = indexOf(code);
  return i >= 0 && getParent(i) < 0;
}

bool TCode::IsLeafNode(std::string_view code) const {
  if (IsFlatCode()) return true;
  const int32_t i = indexOf(code);
  return i < 0 || IsLeafIndex(i);
}

// Index -1 and the last entry count as leaves. Any other entry is a leaf when the entry after it
// is not its child, which is the same tree-order rule as getFirstChild.
bool TCode::IsLeafIndex(int32_t index) const {
  if (IsFlatCode() || index == -1 || index >= count() - 1) return true;
  return getParent(index + 1) != index;
}

// The guard caps the walk at count() + 1 steps.
bool TCode::IsAncestor(int32_t ancestor, int32_t index) const {
  if (ancestor < 0) return false;
  // The links only ever point to earlier entries, so the walk ends.
  for (int32_t p = getParent(index), guard = 0; p >= 0 && guard <= count(); p = getParent(p), ++guard)
    if (p == ancestor) return true;
  return false;
}

// Recursive accepts any ancestor; otherwise only the direct parent counts.
bool TCode::IsParentCode(std::string_view parent, std::string_view code, bool recursive) const {
  const int32_t pi = indexOf(parent), ci = indexOf(code);
  if (pi < 0 || ci < 0) return false;
  return recursive ? IsAncestor(pi, ci) : getParent(ci) == pi;
}

// Counts parent steps up to a root. With levels 2,2, "01" is 0 and "0101" is 1. In a flat table
// every known code is 0.
int32_t TCode::GetCodeLevel(std::string_view code) const {
  const int32_t i = indexOf(code);
  if (i < 0) return -1;
  if (IsFlatCode()) return 0;
  int32_t level = 0;
  for (int32_t p = getParent(i); p >= 0 && level <= count(); p = getParent(p)) ++level;
  return level;
}

// Appends to the list without clearing it, following Next links from the first child.
void TCode::getChildren(std::string_view code, rtl::TStrings& list) const {
  const int32_t i = indexOf(code);
  if (i < 0) return;
  for (int32_t c = getFirstChild(i), guard = 0; c >= 0 && guard < count(); c = getNextSilbing(c), ++guard)
    list.Add(FCodes[static_cast<std::size_t>(c)]);
}

// Entry 0 is always a root in both loaders, and the roots are chained by Next, so this visits
// every root in order.
void TCode::getRootNodes(rtl::TStrings& list) const {
  for (int32_t c = count() > 0 ? 0 : -1, guard = 0; c >= 0 && guard < count(); c = getNextSilbing(c), ++guard)
    list.Add(FCodes[static_cast<std::size_t>(c)]);
}

// An empty top lists every code in stored order. A subtree is contiguous in tree order, so only
// its index range is collected.
void TCode::GetsubTreeNodes(std::string_view topCode, rtl::TStrings& list, bool includeTop) const {
  if (topCode.empty()) {
    for (const auto& c : FCodes) list.Add(c);
    return;
  }
  const int32_t top = indexOf(topCode);
  if (top < 0) return;
  if (includeTop) list.Add(FCodes[static_cast<std::size_t>(top)]);
  // Up to the next sibling; for the last sibling, up to the end of its subtree.
  int32_t end = getNextSilbing(top);
  if (end < 0) {
    end = top + 1;
    while (end < count() && IsAncestor(top, end)) ++end;
  }
  for (int32_t i = top + 1; i < end; ++i) list.Add(FCodes[static_cast<std::size_t>(i)]);
}

// ---------------------------------------------------------------------------

bool TCode::MatchQuery(int32_t i, const TFindCodeExRecord& q) const {
  // Every condition given must hold. Len and Level of -1 and the false Has flags skip their tests.
  // Text columns compare case-sensitively, but the parent compares ignoring case.
  const std::string& code = FCodes[static_cast<std::size_t>(i)];
  if (q.Len >= 0 && static_cast<int32_t>(code.size()) != q.Len) return false;
  if (q.Level >= 0 && GetCodeLevel(code) != q.Level) return false;
  if (q.HasParent && !rtl::SameText(getCodeParent(code), q.Parent)) return false;
  if (q.HasHasChild && !IsParentCode(code, q.HasChild, true)) return false;
  if (q.HasHasParent && !IsParentCode(q.HasParentCode, code, true)) return false;
  for (const auto& [col, text] : q.Texts)
    if (GetCodeTextByindex(i, col) != text) return false;
  return true;
}

// A call with exactly the same query text as the previous call returns the cached answer.
// Condition names are trimmed and lower-cased; values stay as written, so "level=1&parent=01" sets
// Level 1 and Parent "01".
int32_t TCode::FindCodeEx(const std::string& query) {
  if (FFindCache.Valid && FFindCache.Query == query) return FFindCache.Answer;
  TFindCodeExRecord q;
  q.Query = query;
  std::string rest = query;
  while (!rest.empty()) {
    const std::string cond = strCut(rest, "&");
    const std::size_t eq = cond.find('=');
    // A piece without "=" is ignored.
    if (eq == std::string::npos) continue;
    const std::string name = rtl::LowerCase(rtl::Trim(cond.substr(0, eq)));
    const std::string value = cond.substr(eq + 1);
    if (name == "len") {
      q.Len = rtl::StrToIntDef(value, -1);
    } else if (name == "level") {
      q.Level = rtl::StrToIntDef(value, -1);
    } else if (name == "parent") {
      q.HasParent = true;
      q.Parent = value;
    } else if (name == "haschild") {
      q.HasHasChild = true;
      q.HasChild = value;
    } else if (name == "hasparent") {
      q.HasHasParent = true;
      q.HasParentCode = value;
    } else if (name.starts_with("text")) {
      int32_t col = 0;
      // "text" alone means column 0 and "textN" means column N, so "text2=x" checks column 2. A
      // suffix that is not a number, a negative column, or any text condition beyond the eleventh
      // is dropped.
      if ((name.size() == 4 || rtl::TryStrToInt(name.substr(4), col)) && col >= 0 && q.Texts.size() < 11)
        q.Texts.emplace_back(col, value);
    }
  }
  int32_t answer = -1;
  // Only ancestors of the named child can match, so the search walks up its parent chain, nearest
  // first. An unknown child yields getParent(-1), which is -1, and so no answer.
  if (q.HasHasChild) {
    for (int32_t p = getParent(indexOf(q.HasChild)), guard = 0; p >= 0 && guard <= count(); p = getParent(p), ++guard)
      if (MatchQuery(p, q)) {
        answer = p;
        break;
      }
  } else if (IsTreeCode() && q.HasParent) {
    const int32_t parent = q.Parent.empty() ? -1 : indexOf(q.Parent);
    if (parent >= 0 || q.Parent.empty()) {
      int32_t c = parent >= 0 ? getFirstChild(parent) : (count() > 0 ? 0 : -1);
      for (int32_t guard = 0; c >= 0 && guard < count(); c = getNextSilbing(c), ++guard)
        if (MatchQuery(c, q)) {
          answer = c;
          break;
        }
    }
  } else {
    // Otherwise the first match in stored order wins.
    for (int32_t i = 0; i < count(); ++i)
      if (MatchQuery(i, q)) {
        answer = i;
        break;
      }
  }
  // A failed search is cached too, so repeating it returns -1 without scanning.
  q.Answer = answer;
  q.Valid = true;
  FFindCache = std::move(q);
  return answer;
}

// Reverses FormatCodeText. Text that is already a known code comes back unchanged. With format 4,
// "01(Cash)" gives "01". Formats 5 and up take what lies between the first "(" and the next ")".
std::string TCode::CodeFromDisplayText(const std::string& text, int32_t column, int32_t displayFormat) const {
  if (text.empty() || indexOf(text) >= 0) return text;
  std::string r;
  switch (displayFormat) {
    case 0: r = text; break;
    case 1: r = GetCodeByText(text, column); break;
    case 2: r = StrBefore(text, " "); break;
    case 3: r = StrAfter(text, " "); break;
    case 4: r = StrBefore(text, "("); break;
    default:
      if (displayFormat < 0) {
        r = text;
      } else {
        const std::size_t open = text.find('(');
        if (open != std::string::npos) {
          const std::size_t close = text.find(')', open + 1);
          r = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
      }
      break;
  }
  // When nothing was extracted, the input is returned as it came.
  if (r.empty()) return text;
  if (indexOf(r) >= 0) return r;
  // The extracted piece is tried as a text in the given column. If nothing matches, the result is
  // empty.
  return GetCodeByText(r, column);
}

// ---------------------------------------------------------------------------

std::string TCode::ApplyMacros(const std::string& hz, const std::vector<std::pair<std::string, std::string>>& macros,
                               bool ignoreCase) {
  // Macros are tried in the order given and the first match wins, so a macro that is a prefix of
  // another must come after it. For example, "@c" listed before "@code" would take the shorter
  // match. Each value passes through HzSafeValue before it is spliced in.
  std::string r;
  r.reserve(hz.size());
  std::size_t i = 0;
  while (i < hz.size()) {
    if (rtl::IsGBKLeadByte(hz[i]) && i + 1 < hz.size()) {
      // Whole characters: a trail byte may be "@".
      r.append(hz, i, 2);
      i += 2;
      continue;
    }
    bool hit = false;
    // Only positions holding "@" outside a two-byte character are tested against the macros.
    if (hz[i] == '@') {
      for (const auto& [macro, value] : macros) {
        const std::string_view at = std::string_view(hz).substr(i, macro.size());
        if (ignoreCase ? rtl::SameText(at, macro) : at == macro) {
          r += HzSafeValue(value);
          i += macro.size();
          hit = true;
          break;
        }
      }
    }
    if (!hit) r += hz[i++];
  }
  return r;
}

bool TCode::Evaluate(const std::string& hz) const {
  if (!FEvaluator || hz.empty()) return true;
  return IsTrue(FEvaluator(hz));
}

// Only "@code" and "@rpt" are replaced here, so any "@parent" or "@cell" reaches the evaluator as
// written.
bool TCode::CheckExpression(const std::string& code, const std::string& reportName, const std::string& hz) const {
  if (hz.empty()) return true;
  return Evaluate(ApplyMacros(hz, {{"@code", code}, {"@rpt", reportName}}, false));
}

bool TCode::CheckCodeCondition(const std::string& code, const std::string& reportName) const {
  return CheckExpression(code, reportName, FConditionHz);
}

// Returns the evaluator's text as it is. The "@rpt" macro matches in any case here, unlike in the
// other conditions.
std::string TCode::CalcTopCode(const std::string& reportName) const {
  if (!FEvaluator || FTopCodeHz.empty()) return {};
  return FEvaluator(ApplyMacros(FTopCodeHz, {{"@rpt", reportName}}, true));
}

// Leaves, including unknown codes, are never sum nodes, and the evaluator is not called for them.
bool TCode::IsCodeSumNode(const std::string& code, const std::string& cellName, const std::string& reportName) const {
  if (IsLeafNode(code)) return false;
  return Evaluate(ApplyMacros(FCodeSumConditionHz, {{"@code", code}, {"@rpt", reportName}, {"@cell", cellName}}, false));
}

bool TCode::CanSumToParent(const std::string& code, const std::string& parentCode, const std::string& cellName,
                           const std::string& reportName) const {
  return Evaluate(ApplyMacros(FCodeSumToParentConditionHz,
                              {{"@code", code}, {"@parent", parentCode}, {"@cell", cellName}, {"@rpt", reportName}},
                              false));
}

// These searches are case-sensitive, the same as ApplyMacros in the summing conditions, so a macro
// written in another case is neither found here nor replaced there.
bool TCode::SumToParentUsesCode() const { return FCodeSumToParentConditionHz.find("@code") != std::string::npos; }
bool TCode::CodeSumUsesCode() const { return FCodeSumConditionHz.find("@code") != std::string::npos; }
bool TCode::SumConditionsUseCell() const {
  return FCodeSumConditionHz.find("@cell") != std::string::npos ||
         FCodeSumToParentConditionHz.find("@cell") != std::string::npos;
}

// ---------------------------------------------------------------------------

void TCode::ClearCodes() {
  // The cached query answer is reset because its index would refer to the old entries. Options and
  // the evaluator are kept.
  FCodes.clear();
  FProps.clear();
  FIndex.clear();
  std::fill(std::begin(FLevelLen), std::end(FLevelLen), 0);
  FLevel = 0;
  FLength = 0;
  FFindCache = TFindCodeExRecord();
}

// A name missing from the text leaves its option empty. Only the three summing expressions are
// unescaped. A non-numeric notshowtopcode becomes 0, which means the top code is shown.
void TCode::LoadOptions(const std::string& text) {
  auto get = [&text](std::string_view name) {
    std::string v;
    loadValue(text, name, v);
    return v;
  };
  FCondition = get("code.condition");
  FConditionHz = get("code.conditionhzexp");
  FTopCode = get("code.topcode");
  FTopCodeHz = get("code.topcodehzexp");
  FNotShowTopCode = rtl::StrToIntDef(get("code.notshowtopcode"), 0);
  FSumCondition = get("code.sumcondition");
  FSumConditionHz = UnescapeStr(get("code.sumconditionhzexp"));
  FCodeSumCondition = get("code.codesumcondition");
  FCodeSumConditionHz = UnescapeStr(get("code.codesumconditionhzexp"));
  FCodeSumToParentCondition = get("code.codesumtoparentcondition");
  FCodeSumToParentConditionHz = UnescapeStr(get("code.codesumtoparentconditionhzexp"));
  FFindCache = TFindCodeExRecord();
}

void TCode::LoadFromFile(const std::string& fileName, bool indented) {
  const std::string text = file2str(fileName);
  std::string name = fileName.substr(fileName.find_last_of("\\/") == std::string::npos
                                         ? 0
                                         : fileName.find_last_of("\\/") + 1);
  // The name ends at the first dot, so "A.B.COD" gives "A", unlike BaseName.
  name = name.substr(0, name.find('.'));
  ClearCodes();
  FName = name;
  FIndented = indented;
  if (indented)
    LoadIndented(SplitTextLines(text));
  else
    LoadLevelCoded(SplitTextLines(text));
  // Without an options file, LoadOptions("") empties every option left from an earlier load.
  const std::string options = OptionsFileName(fileName);
  LoadOptions(FileThere(options) ? file2str(options) : std::string());
}

// Unlike LoadFromFile, this keeps the previous options.
void TCode::LoadFromStrings(const rtl::TStrings& lines, const std::string& name, bool indented) {
  ClearCodes();
  FName = name;
  FIndented = indented;
  if (indented)
    LoadIndented(ToVector(lines));
  else
    LoadLevelCoded(ToVector(lines));
}

// The code is trimmed, but the text columns are stored as written. FLength follows the longest
// code; the level-coded loader later overwrites it with the sum of the level lengths.
void TCode::AddEntry(const std::string& line, std::size_t start) {
  std::vector<std::string> parts = SplitTabs(std::string_view(line).substr(start));
  TCodeProperty prop;
  std::string code = rtl::Trim(parts.front());
  prop.Texts.assign(parts.begin() + 1, parts.end());
  FLength = std::max(FLength, static_cast<int32_t>(code.size()));
  FCodes.push_back(std::move(code));
  FProps.push_back(std::move(prop));
}

// The first line gives the level lengths and stops at its first empty piece. "2\t2" gives
// FLevelLen {2, 2}, FLevel 2 and total 4. There must be at most 10 lengths, each above 0, with a
// sum of at most 254.
void TCode::LoadLevelCoded(std::vector<std::string> lines) {
  if (lines.empty()) return;
  int32_t total = 0;
  for (const std::string& piece : SplitTabs(lines.front())) {
    if (rtl::Trim(piece).empty()) break;
    const int32_t len = rtl::StrToInt(rtl::Trim(piece));  // raises on a text that is no number
    if (FLevel >= MaxCodeLevels) throw rtl::Exception("代码级次不能超过10级！");
    if (len <= 0) throw rtl::Exception("代码级长必须大于0！");
    // Written as a subtraction so that adding a large length to total cannot overflow.
    if (len > MaxCodeLength - total) throw rtl::Exception("代码级长之和不能超过254！");
    FLevelLen[FLevel++] = len;
    total += len;
  }
  lines.erase(lines.begin());
  std::erase_if(lines, [](const std::string& l) { return rtl::Trim(l).empty(); });
  // Sorting puts each code right after its prefix, so LinkLevel can link the tree in one pass.
  // Because the sort is stable, duplicates keep their file order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  for (const auto& line : lines) AddEntry(line, 0);
  FLength = total;
  // A single level, or none, is a plain list in which every entry is a root chained to the next.
  if (FLevel > 1) {
    LinkLevel(0, 0, -1, std::string());
  } else {
    for (int32_t i = 0; i < count(); ++i) {
      auto& p = FProps[static_cast<std::size_t>(i)];
      p.Prev = i - 1;
      p.Next = i + 1 < count() ? i + 1 : -1;
    }
  }
  BuildIndex();
}

// Takes consecutive entries starting with prefix, chains them as siblings under parent, and
// recurses for their children using the first width characters. It returns the first index not
// taken. With levels 2,2 and "01", "0101", "0102", "02": "01" recurses with prefix "01", which
// takes indices 1 and 2 and returns 3, and "02" becomes the next sibling of "01".
int32_t TCode::LinkLevel(int32_t index, int32_t level, int32_t parent, const std::string& prefix) {
  int32_t prev = -1;
  int32_t width = 0;
  for (int32_t k = 0; k <= level && k < FLevel; ++k) width += FLevelLen[k];
  while (index < count() && StartsWithNoCase(FCodes[static_cast<std::size_t>(index)], prefix)) {
    const int32_t cur = index;
    auto& p = FProps[static_cast<std::size_t>(cur)];
    p.Parent = parent;
    p.Prev = prev;
    if (prev >= 0) FProps[static_cast<std::size_t>(prev)].Next = cur;
    ++index;
    const std::string& code = FCodes[static_cast<std::size_t>(cur)];
    // A code no longer than its own level's prefix has no children.
    if (level + 1 < FLevel && static_cast<int32_t>(code.size()) >= width)
      index = LinkLevel(index, level + 1, cur, code.substr(0, static_cast<std::size_t>(width)));
    prev = cur;
  }
  // Closes the sibling chain at its last member.
  if (prev >= 0) FProps[static_cast<std::size_t>(prev)].Next = -1;
  return index;
}

// Depth is the number of leading TABs. The stack holds the open ancestors; entries at the same or
// greater depth are popped, and the top of the stack is the parent. For "A", "\tB", "\t\tC",
// "\tD", D pops C and B, so its parent is A and its previous sibling is B.
void TCode::LoadIndented(const std::vector<std::string>& lines) {
  struct TOpen {
    int32_t depth;
    int32_t index;
  };
  std::vector<TOpen> open;
  // Slot 0 holds the last root. Each added entry gets its own slot, for its last child.
  std::vector<int32_t> lastChild(1, -1);  // by parent + 1
  int32_t maxDepth = -1;
  for (const std::string& line : lines) {
    if (rtl::Trim(line).empty()) continue;
    int32_t depth = 0;
    while (static_cast<std::size_t>(depth) < line.size() && line[static_cast<std::size_t>(depth)] == '\t') ++depth;
    while (!open.empty() && open.back().depth >= depth) open.pop_back();
    const int32_t parent = open.empty() ? -1 : open.back().index;
    const int32_t index = count();
    AddEntry(line, static_cast<std::size_t>(depth));
    lastChild.push_back(-1);
    auto& p = FProps.back();
    p.Parent = parent;
    int32_t& last = lastChild[static_cast<std::size_t>(parent + 1)];
    p.Prev = last;
    if (last >= 0) FProps[static_cast<std::size_t>(last)].Next = index;
    last = index;
    open.push_back({depth, index});
    // Levels count open ancestors, not TABs, so a line indented two steps deeper still lands just
    // one level down. Empty input leaves FLevel at 0, which makes the table flat.
    maxDepth = std::max(maxDepth, static_cast<int32_t>(open.size()) - 1);
  }
  FLevel = maxDepth + 1;
  BuildIndex();
}

void TCode::BuildIndex() {
  FIndex.clear();
  FIndex.reserve(FCodes.size());
  // emplace leaves an existing key alone, so the first of several codes that are equal ignoring
  // case keeps the index.
  for (int32_t i = 0; i < count(); ++i) FIndex.emplace(rtl::UpperCase(FCodes[static_cast<std::size_t>(i)]), i);
}

// Writes one TAB per level, then the code and only the first text column. A flat table gets no
// indentation.
void TCode::SaveToTreeStrings(rtl::TStrings& list) const {
  for (int32_t i = 0; i < count(); ++i) {
    std::string line(static_cast<std::size_t>(std::max(GetCodeLevel(FCodes[static_cast<std::size_t>(i)]), 0)), '\t');
    line += FCodes[static_cast<std::size_t>(i)];
    line += '\t';
    line += GetCodeTextByindex(i, 0);
    list.Add(line);
  }
}

// ===========================================================================
// TCodeDictionary

TCodeDictionary::TCodeDictionary() = default;
TCodeDictionary::~TCodeDictionary() = default;

// Names come from .COD and .NCD file names without their extension, plus the "name" attribute of
// each line in .DCD files. Duplicates are left for InsertName to drop. With no folder set, the
// list is empty.
std::vector<std::string> TCodeDictionary::ListNames() const {
  std::vector<std::string> names;
  if (FFolder.empty()) return names;
  auto addFiles = [&](const char* mask) {
    rtl::TStringList files;
    listFiles(FFolder, files, mask, true, false, false);
    for (int32_t i = 0; i < files.Count(); ++i) names.push_back(BaseName(files[i]));
  };
  addFiles("*.COD");
  addFiles("*.NCD");
  rtl::TStringList lists;
  listFiles(FFolder, lists, "*.DCD", true, false, false);
  for (int32_t i = 0; i < lists.Count(); ++i)
    for (const std::string& line : SplitTextLines(file2str(lists[i]))) {
      const std::string name = getAttrValue(line, "name");
      if (!name.empty()) names.push_back(name);
    }
  return names;
}

// The binary search keeps FItems sorted ignoring case. A name equal to one already present,
// ignoring case, is not added again.
void TCodeDictionary::InsertName(const std::string& name) {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                             [](const TItem& item, const std::string& n) { return rtl::CompareText(item.Name, n) < 0; });
  if (it != FItems.end() && rtl::SameText(it->Name, name)) return;
  FItems.insert(it, TItem{name, nullptr});
}

// Every loaded table is dropped. FLastFound is cleared because it pointed into those tables.
void TCodeDictionary::Open(const std::string& folder) {
  FItems.clear();
  FLastFound = nullptr;
  FFolder = folder;
  for (const std::string& name : ListNames()) InsertName(name);
}

const std::string& TCodeDictionary::GetCodeName(int32_t index) const {
  if (index < 0 || index >= count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<std::size_t>(index)].Name;
}

// The binary search depends on the ordering InsertName keeps.
int32_t TCodeDictionary::IndexOfCode(std::string_view name) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name, [](const TItem& item, std::string_view n) {
    return rtl::CompareText(item.Name, n) < 0;
  });
  if (it == FItems.end() || !rtl::SameText(it->Name, name)) return -1;
  return static_cast<int32_t>(it - FItems.begin());
}

// The server group is written to a temporary .DCD file and read back as a level-coded table.
bool TCodeDictionary::LoadFromServer(const std::string& name, TCode& code) const {
  TServerCodeMgr& mgr = GetServerCodeMgr();
  if (!mgr.HasCodeGroup(name)) return false;
  const TTempFile file(".DCD");
  mgr.SaveCodeGroup(name, file.FileName());
  code.LoadFromFile(file.FileName(), false);
  return true;
}

// An .NCD file is preferred to a .COD file, and the server is tried last. The name is set after
// loading because LoadFromFile takes it from the file name, which for a server group is the
// temporary file.
bool TCodeDictionary::LoadTable(const std::string& name, TCode& code) const {
  const std::string ncd = JoinPath(FFolder, name + ".NCD");
  const std::string cod = JoinPath(FFolder, name + ".COD");
  if (FileThere(ncd))
    code.LoadFromFile(ncd, true);
  else if (FileThere(cod))
    code.LoadFromFile(cod, false);
  else if (!LoadFromServer(name, code))
    return false;
  code.SetName(name);
  code.SetEvaluator(FEvaluator);
  return true;
}

// Loads on first access. Later calls return the same object, which stays owned by the item.
TCode* TCodeDictionary::GetCodebyi(int32_t index) {
  if (index < 0 || index >= count()) return nullptr;
  TItem& item = FItems[static_cast<std::size_t>(index)];
  if (!item.Code) {
    auto code = std::make_unique<TCode>();
    // A group the server no longer offers is an empty table of that name.
    if (!LoadTable(item.Name, *code)) {
      code->SetName(item.Name);
      code->SetEvaluator(FEvaluator);
    }
    item.Code = std::move(code);
  }
  return item.Code.get();
}

// The shortcut compares names case-sensitively, so another casing takes the binary search.
// GetCodebyi never returns null for a valid index, so null here means an unknown name.
TCode* TCodeDictionary::findCode(const std::string& name, bool raiseIfMissing) {
  if (FLastFound && FLastFound->name() == name) return FLastFound;
  const int32_t i = IndexOfCode(name);
  TCode* code = i >= 0 ? GetCodebyi(i) : nullptr;
  if (!code) {
    if (raiseIfMissing) throw rtl::Exception("没有找到代码组:" + name);
    return nullptr;
  }
  FLastFound = code;
  return code;
}

// A selector of 0 or more reads that text column. Selector -1 gives the level, -2 the parent, -3
// whether the code is a leaf and -4 whether it is a root; any other value, or an unknown table,
// gives an empty result.
std::string TCodeDictionary::GetCodeInfo(const std::string& tableName, const std::string& code, int32_t selector) {
  TCode* table = findCode(tableName, false);
  if (!table) return {};
  if (selector >= 0) return table->GetCodeTextByname(code, selector);
  switch (selector) {
    case -1: return rtl::IntToStr(table->GetCodeLevel(code));
    case -2: return table->getCodeParent(code);
    case -3: return table->IsLeafNode(code) ? "TRUE" : "FALSE";
    case -4: return table->isrootCode(code) ? "TRUE" : "FALSE";
    default: return {};
  }
}

// Tables already loaded get the evaluator now, and the rest get it when LoadTable or GetCodebyi
// creates them.
void TCodeDictionary::SetEvaluator(TCodeEvaluator evaluator, ITask* task) {
  FEvaluator = std::move(evaluator);
  FTask = task;
  for (auto& item : FItems)
    if (item.Code) item.Code->SetEvaluator(FEvaluator);
}

// Walks backward so that erasing an item does not shift the ones not yet visited. Names no longer
// listed are dropped, and loaded tables are reloaded. FLastFound is cleared because it may point
// to an erased table.
void TCodeDictionary::Refresh() {
  const std::vector<std::string> names = ListNames();
  auto listed = [&names](const std::string& n) {
    return std::any_of(names.begin(), names.end(), [&n](const std::string& x) { return rtl::SameText(x, n); });
  };
  FLastFound = nullptr;
  for (std::size_t k = FItems.size(); k-- > 0;) {
    TItem& item = FItems[k];
    if (!listed(item.Name)) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    // Reloaded in place: whoever holds the table keeps a valid one.
    if (item.Code) LoadTable(item.Name, *item.Code);
  }
  // Names new to the folder are added without loading; duplicates are ignored.
  for (const std::string& name : names) InsertName(name);
}

}  // namespace folium
