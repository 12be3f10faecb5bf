#pragma once
// A code table delivered with a declaration report, filled row by row by the
// library's code import and written as a tab-separated ".NCD" file, the form
// the report engine loads its code dictionaries from.

#include "tax/core/ReportInfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tax {

class TDsnCode : public ICodeWriter {
 public:
  static constexpr int kColumns = 11;  // ID, TEXT, TEXT1 ... TEXT9

  explicit TDsnCode(std::string name) : FName(std::move(name)) {}

  // "ID" and any unknown key: column 0; "TEXT": 1; "TEXTn": n + 1 (above
  // column 10, or a non-number after "TEXT", the value is dropped).
  void AddValue(const std::string& fieldKey, const std::string& value, int32_t row) override;
  // Writes the table to that file, creating its folder; a line per row
  // with an ID, columns 0 to the last one used (at least 2), CR LF ends.
  bool SaveToFile(const std::string& path) override;
  // folder + name + ".NCD".
  bool SaveToFolder(const std::string& folder);
  std::string Text() const;

  const std::string& Name() const { return FName; }
  int32_t LastColumn() const { return FLastColumn; }

 private:
  std::string FName;
  std::array<std::vector<std::string>, kColumns> FColumns;
  int32_t FLastColumn = 2;
};

}  // namespace tax
