#pragma once
// An ordered list of named rows of text values. Its text form is name=value
// lines (CR LF) whose values are comma-separated lists, as fill plans keep
// it in their settings.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Classes.h"

namespace folium {

class TMemoGrid;

class TRow : public rtl::TObject {
 public:
  explicit TRow(TMemoGrid* grid) : FGrid(grid) {}
  // Renames this row's entry in its grid; nothing when the grid lacks it.
  void SetName(const std::string& name);
  TMemoGrid* Grid() const { return FGrid; }

  rtl::TStringList Fields;

 private:
  TMemoGrid* FGrid;
};

class TMemoGrid : public rtl::TObject {
 public:
  TMemoGrid() = default;
  ~TMemoGrid() override;

  int32_t AddRow(const std::string& name);
  void Assign(const TMemoGrid& source);
  void Clear();
  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  const std::string& GetRowName(int32_t index) const;
  TRow* GetRow(int32_t index) const;
  // The first row of that name, letter case ignored; -1 when none.
  int32_t IndexOfRow(const std::string& name) const;
  // A repeated name keeps one row; sorted gives the rows in name order.
  void LoadFromText(const std::string& text, bool sorted);
  void SaveToText(std::string& text) const;

 private:
  friend class TRow;
  void CheckIndex(int32_t index) const;
  std::vector<std::pair<std::string, std::unique_ptr<TRow>>> FRows;
};

}  // namespace folium
