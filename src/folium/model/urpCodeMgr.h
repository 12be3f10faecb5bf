#pragma once
// Code tables (code groups) and the code dictionary of a task folder.
//
// Level-coded table, NAME.COD: the first line holds the length of each level,
// TAB separated; every further line is the code, TAB, the text columns:
//   2<TAB>2
//   01<TAB>Cash            root
//   0101<TAB>Petty cash    child of 01 (its first 2 characters)
// Indented table, NAME.NCD: one line per code in tree order, one TAB per level:
//   A<TAB>first
//   <TAB>B<TAB>child of A
// Options, NAME.CO$ (name=value lines): code.condition[hzexp],
// code.topcode[hzexp], code.notshowtopcode, code.sumcondition[hzexp],
// code.codesumcondition[hzexp], code.codesumtoparentcondition[hzexp].
// Groups offered by the report server, *.DCD: one "name=...;..." line each.
//
// Conditions are postfix texts in which "@code", "@rpt", "@parent" and
// "@cell" stand for the code, the report, the parent code and the cell; they
// are evaluated through the callback the task gives; "T" or "TRUE" is true and
// an empty condition or a missing callback is true.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folium/kit/uTreeLoad.h"
#include "rtl/Classes.h"

namespace folium {

class ITask;

inline constexpr int32_t MaxCodeLevels = 10;
// The level lengths of a table add up to no more than a code a character
// field of a report table can hold.
inline constexpr int32_t MaxCodeLength = 254;

struct TCodeProperty {
  std::vector<std::string> Texts;
  int32_t Parent = -1;
  int32_t Next = -1;
  int32_t Prev = -1;
};

// The last FindCodeEx query and its answer.
struct TFindCodeExRecord {
  std::string Query;
  int32_t Len = -1;
  int32_t Level = -1;
  bool HasParent = false, HasHasChild = false, HasHasParent = false;
  std::string Parent, HasChild, HasParentCode;
  std::vector<std::pair<int32_t, std::string>> Texts;  // column, text
  int32_t Answer = -1;
  bool Valid = false;
};

// Postfix expression in, result text out.
using TCodeEvaluator = std::function<std::string(const std::string& hz)>;

// Display formats of a code with its text: 0 code, 1 text, 2 "code text",
// 3 "text code", 4 "code(text)", 5 and above "text(code)".
std::string FormatCodeText(const std::string& code, const std::string& text, int32_t format);

// A code table; trees and lists of the window kit read it through ICodeSource.
class TCode : public rtl::TObject, public kit::ICodeSource {
 public:
  TCode();
  ~TCode() override;

  const std::string& name() const { return FName; }
  void SetName(const std::string& value) { FName = value; }
  int32_t count() const final { return static_cast<int32_t>(FCodes.size()); }
  std::string getCode(int32_t index) const final;
  int32_t indexOf(std::string_view code) const final;
  int32_t LookupCodeIndex(std::string_view code) const { return indexOf(code); }
  std::string GetCodeTextByindex(int32_t index, int32_t column = 0) const final;
  std::string GetCodeTextByname(std::string_view code, int32_t column = 0) const;
  std::string GetCodeByText(std::string_view text, int32_t column = 0) const;

  bool IsTreeCode() const { return FLevel > 1; }
  bool IsFlatCode() const final { return FLevel <= 1; }
  bool IsIndented() const { return FIndented; }
  int32_t Level() const { return FLevel; }
  int32_t Length() const { return FLength; }
  int32_t getLevelLen(int32_t level) const;

  int32_t getParent(int32_t index) const;
  int32_t getNextSilbing(int32_t index) const final;
  int32_t getPrevSilbing(int32_t index) const;
  int32_t getFirstChild(int32_t index) const final;
  std::string getCodeParent(std::string_view code) const final;
  bool isrootCode(std::string_view code) const;
  bool IsLeafNode(std::string_view code) const;
  bool IsLeafIndex(int32_t index) const;
  bool IsParentCode(std::string_view parent, std::string_view code, bool recursive) const;
  // Number of ancestors; -1 for an unknown code.
  int32_t GetCodeLevel(std::string_view code) const;
  void getChildren(std::string_view code, rtl::TStrings& list) const;
  void getRootNodes(rtl::TStrings& list) const;
  void GetsubTreeNodes(std::string_view topCode, rtl::TStrings& list, bool includeTop = true) const;

  // "level=1&parent=01", "haschild=0102", "text=Cash", "text2=x", "len=4",
  // "hasparent=01": the first matching index, -1 when none.
  int32_t FindCodeEx(const std::string& query);
  std::string CodeFromDisplayText(const std::string& text, int32_t column, int32_t displayFormat) const;

  bool CheckCodeCondition(const std::string& code, const std::string& reportName) const final;
  bool CheckExpression(const std::string& code, const std::string& reportName, const std::string& hz) const;
  std::string CalcTopCode(const std::string& reportName) const final;
  bool IsShowTopCode() const final { return FNotShowTopCode == 0; }
  bool IsCodeSumNode(const std::string& code, const std::string& cellName, const std::string& reportName) const;
  bool CanSumToParent(const std::string& code, const std::string& parentCode, const std::string& cellName,
                      const std::string& reportName) const;
  bool SumToParentUsesCode() const;
  bool CodeSumUsesCode() const;
  // Whether the summing conditions decide per data field (name "@cell").
  bool SumConditionsUseCell() const;
  const std::string& GetConditionHzExp() const { return FConditionHz; }
  const std::string& GetTopCodeHzExp() const { return FTopCodeHz; }

  // Reads the table and its options file (the name with ".CO$").
  void LoadFromFile(const std::string& fileName, bool indented);
  void LoadFromStrings(const rtl::TStrings& lines, const std::string& name, bool indented);
  void SaveToTreeStrings(rtl::TStrings& list) const;
  void ClearCodes();
  // The options as written in a .CO$ file.
  void LoadOptions(const std::string& text);

  void SetEvaluator(TCodeEvaluator evaluator) { FEvaluator = std::move(evaluator); }
  const TCodeEvaluator& Evaluator() const { return FEvaluator; }

 private:
  void LoadLevelCoded(std::vector<std::string> lines);
  void LoadIndented(const std::vector<std::string>& lines);
  void AddEntry(const std::string& line, std::size_t start);
  int32_t LinkLevel(int32_t index, int32_t level, int32_t parent, const std::string& prefix);
  void BuildIndex();
  bool MatchQuery(int32_t index, const TFindCodeExRecord& q) const;
  bool IsAncestor(int32_t ancestor, int32_t index) const;
  // Replaces the macros in one pass, so a spliced value is never read again.
  static std::string ApplyMacros(const std::string& hz, const std::vector<std::pair<std::string, std::string>>& macros,
                                 bool ignoreCase);
  bool Evaluate(const std::string& hz) const;

  std::string FName;
  std::vector<std::string> FCodes;
  std::vector<TCodeProperty> FProps;
  std::unordered_map<std::string, int32_t> FIndex;  // upper-case code -> first index
  int32_t FLevelLen[MaxCodeLevels] = {};
  int32_t FLevel = 0;
  int32_t FLength = 0;
  bool FIndented = false;

  std::string FCondition, FConditionHz;
  std::string FTopCode, FTopCodeHz;
  int32_t FNotShowTopCode = 0;
  std::string FSumCondition, FSumConditionHz;
  std::string FCodeSumCondition, FCodeSumConditionHz;
  std::string FCodeSumToParentCondition, FCodeSumToParentConditionHz;

  TCodeEvaluator FEvaluator;
  TFindCodeExRecord FFindCache;
};

class TCodeDictionary : public rtl::TObject {
 public:
  TCodeDictionary();
  ~TCodeDictionary() override;

  void Open(const std::string& folder);
  const std::string& Folder() const { return FFolder; }
  int32_t count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& GetCodeName(int32_t index) const;
  TCode* GetCodebyi(int32_t index);
  TCode* findCode(const std::string& name, bool raiseIfMissing = false);
  TCode* TryFindCode(const std::string& name) { return findCode(name, false); }
  int32_t IndexOfCode(std::string_view name) const;
  std::string GetCodeInfo(const std::string& tableName, const std::string& code, int32_t selector);
  void SetEvaluator(TCodeEvaluator evaluator, ITask* task);
  void Refresh();

 private:
  struct TItem {
    std::string Name;
    std::unique_ptr<TCode> Code;
  };
  std::vector<std::string> ListNames() const;
  // False, the table untouched, when neither the folder nor the server has it.
  bool LoadTable(const std::string& name, TCode& code) const;
  bool LoadFromServer(const std::string& name, TCode& code) const;
  void InsertName(const std::string& name);

  std::string FFolder;
  std::vector<TItem> FItems;  // sorted by name, ignoring case
  TCode* FLastFound = nullptr;
  TCodeEvaluator FEvaluator;
  ITask* FTask = nullptr;
};

}  // namespace folium
