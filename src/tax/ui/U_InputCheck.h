#pragma once
// Input rules of report cells ("CONFIG\XML_CONTROL\EditControl.ini" of the
// work folder): one section per report id, one line per cell, the rule a
// list of "name:value" items separated by ";", e.g. "CharType:N;MaxLen:20".
// Every test looks at the value's GBK bytes; a Chinese character is two.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tax {

// Cuts the text at each separator. A text that is the separator alone, or
// holds it twice in a row, starts the list with the separator itself (and
// loses its first doubled separator), so a separator can be listed.
std::vector<std::string> SplitEscaped(std::string_view text, std::string_view separator);

class TInputConfig {
 public:
  // The sections of the file under the work folder; a missing file gives none.
  void Load(const std::string& dataPath);
  bool Loaded() const { return FLoaded; }
  const std::string& LoadedPath() const { return FLoadedPath; }
  // The rule of the cell in the report's section; empty when either is missing.
  std::string GetRule(std::string_view reportId, std::string_view cell) const;

 private:
  struct TSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  bool FLoaded = false;
  std::string FLoadedPath;
  std::vector<TSection> FSections;
};

// The process-wide rules, for the current work folder: read on first use and
// read again when the work folder changed (another taxpayer).
TInputConfig& GetInputConfig();

class TInputChecker {
 public:
  // Valid also when the value is empty or the rule is unusable (the rule's
  // error is shown).
  bool Check(std::string_view value, std::string_view rule);
  // The rule's hint when it has one, else what the rule allows, item by item.
  std::string GetErrorText() const;

  bool ApplyRule(std::string_view rule);

 private:
  char FCharType = ' ';
  std::vector<int32_t> FLens;
  int32_t FMinLen = -1;
  int32_t FMaxLen = -1;
  std::vector<std::string> FNoChars;
  bool FHasCN = true;
  std::vector<std::string> FStarts;
  std::string FHint;
  std::string FDescription;
};

}  // namespace tax
