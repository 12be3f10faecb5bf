/*
 * Keeps named rows, each a TRow holding a string list, in insertion order, and converts the grid
 * to and from name=value text whose values are comma-joined. The grid owns its rows through
 * unique_ptr, and each row keeps a pointer back to the grid so that SetName can find its own
 * entry.
 */
#include "folium/db/memoGrid.h"

#include "folium/base/strfunc.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

void TRow::SetName(const std::string& name) {
  if (!FGrid) return;
  // Finds this row by pointer identity, since a row does not store its own name or index.
  for (auto& [rowName, row] : FGrid->FRows)
    if (row.get() == this) {
      rowName = name;
      return;
    }
}

TMemoGrid::~TMemoGrid() = default;

void TMemoGrid::CheckIndex(int32_t index) const {
  // Every indexed access goes through here; an index out of range throws instead of returning
  // null.
  if (index < 0 || index >= RowCount()) throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
}

int32_t TMemoGrid::AddRow(const std::string& name) {
  // Duplicate names are allowed here, and IndexOfRow then finds the first of them.
  FRows.emplace_back(name, std::make_unique<TRow>(this));
  return RowCount() - 1;
}

void TMemoGrid::Assign(const TMemoGrid& source) {
  // Without this check, Clear would destroy the source's rows before they were copied.
  if (&source == this) return;
  Clear();
  for (const auto& [name, row] : source.FRows) {
    const int32_t i = AddRow(name);
    GetRow(i)->Fields.Assign(row->Fields);
  }
}

void TMemoGrid::Clear() { FRows.clear(); }

const std::string& TMemoGrid::GetRowName(int32_t index) const {
  CheckIndex(index);
  return FRows[static_cast<size_t>(index)].first;
}

TRow* TMemoGrid::GetRow(int32_t index) const {
  CheckIndex(index);
  return FRows[static_cast<size_t>(index)].second.get();
}

int32_t TMemoGrid::IndexOfRow(const std::string& name) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (rtl::CompareText(FRows[i].first, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

void TMemoGrid::LoadFromText(const std::string& text, bool sorted) {
  Clear();
  TStringMap map(CRLF, "=", false);
  map.SetSorted(sorted);
  map.mergeStr(text);
  for (int i = 0; i < map.count(); ++i) {
    TRow* row = GetRow(AddRow(map.getValueName(i)));
    TStringArray values;
    // Each value is split on commas, so "a,b" gives the row two fields.
    SplitToStrArray(values, map.getValue(i), ",");
    for (const std::string& v : values) row->Fields.Add(v);
  }
}

void TMemoGrid::SaveToText(std::string& text) const {
  text.clear();
  for (const auto& [name, row] : FRows) {
    std::string joined;
    for (int32_t i = 0; i < row->Fields.Count(); ++i) {
      if (i > 0) joined += ',';
      joined += row->Fields.Strings(i);
    }
    setValue(text, name, joined, CRLF, "=");
  }
}

}  // namespace folium
