#pragma once
// Cells placed on a test report: fixed text cells and data cells named after
// their place, each data cell's field named like the cell.

#include <cstdint>
#include <memory>
#include <string>

#include "folium/base/strfunc.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/urpClass.h"

namespace folium::model::test {

inline TCell* AddFix(TReport& r, int32_t row, int32_t col, const std::string& text = {}, int32_t rows = 1,
                     int32_t cols = 1) {
  return r.PlaceCell(CellFactory().CreateCell("", "text=" + text), row, col, rows, cols);
}

// Length 20.
inline TDataCell* AddData(TReport& r, int32_t row, int32_t col, char type, int32_t dec = 0, int32_t rows = 1,
                          int32_t cols = 1) {
  auto cell = CellFactory().CreateCell(std::string(1, type), "");
  auto* d = static_cast<TDataCell*>(cell.get());
  d->SetDataType(type);
  d->SetDataLen(20);
  d->SetDecLen(dec);
  d->SetName(GetCellNameByRowCol(row, col));
  d->SetFieldName(d->GetName());
  return static_cast<TDataCell*>(r.PlaceCell(std::move(cell), row, col, rows, cols));
}

}  // namespace folium::model::test
