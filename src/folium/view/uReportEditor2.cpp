#include "folium/view/uReportEditor2.h"

#include <algorithm>

#include "folium/model/uRpCells.h"
#include "folium/model/urpClass.h"
#include "rtl/exceptions.h"

namespace folium {

TReportEditor2::TReportEditor2() : FGrid(std::make_unique<TRpDBGrid>()) {}

TReportEditor2::~TReportEditor2() {
  FGrid.reset();
}

void TReportEditor2::Create(HWND parent) {
  TReportView::Create(parent);
  FGrid->Create(GetHandle());
}

void TReportEditor2::SetReport(TReport* report, bool ownCopy) {
  auto* planar = dynamic_cast<TReport2*>(report);
  if (report && !planar) throw rtl::Exception("TReportEditor2 只能接受TReport2！");
  if (report == FReport) return;
  TReportEditor::SetReport(report, ownCopy);
  FReport2 = planar;
  BuildColMap();
  FGrid->BindReport(planar, planar ? planar->RecordSet() : nullptr);
  FGrid->OnCanEditCell = [this](TDataCell* cell, int32_t flag) {
    TContextCell* cc = cell && GetDraw() ? GetDraw()->GetContextCellOf(cell) : nullptr;
    return cc && QueryEditable(flag) && CanEditCell(cc, flag);
  };
  FGrid->OnCheckValue = [this](TDataCell* cell, const std::string& value) {
    TContextCell* cc = cell && GetDraw() ? GetDraw()->GetContextCellOf(cell) : nullptr;
    if (!cc) return true;
    auto kept = cc->CloneContext();
    return CheckValueFormat(*kept, value);
  };
  PositionGrid();
}

void TReportEditor2::BuildColMap() {
  FColMap.clear();
  std::vector<int32_t> widths;
  TReportDraw* draw = GetDraw();
  if (FReport2 && draw) {
    const int32_t dataRow = FReport2->GetDataRow();
    for (int32_t c = 0; c < FReport2->GetColCount() && FColMap.size() < kMaxGridCols; ++c) {
      if (!FReport2->GetOriginCellAt(dataRow, c)) continue;
      FColMap.push_back(c);
      widths.push_back(draw->CellAreaToRect(draw->GetCellArea(dataRow, c)).Width());
    }
  }
  FGrid->ColWidths = widths;
  if (auto* d2 = dynamic_cast<TReportDraw2*>(draw)) FGrid->RowHeight = d2->getOneDataRowHeight();
}

void TReportEditor2::PositionGrid() {
  TReportDraw* draw = GetDraw();
  if (!FReport2 || !draw || FColMap.empty() || !FGrid->Widget()) return;
  const int32_t dataRow = FReport2->GetDataRow();
  const TRect first = draw->CellAreaToRect(draw->GetCellArea(dataRow, FColMap.front()));
  const TRect last = draw->CellAreaToRect(draw->GetCellArea(dataRow, FColMap.back()));
  TRect band = LogicalToDevice(Rect(first.Left, first.Top, last.Right, std::max(first.Bottom, last.Bottom)));
  band.Left += 1;
  if (band == FGrid->GetBoundsRect() && FGrid->GetVisible()) return;
  FGrid->SetBoundsRect(band);
  FGrid->SetVisible(true);
}

void TReportEditor2::AfterZoom() {
  TReportEditor::AfterZoom();
  BuildColMap();
  PositionGrid();
  FGrid->Invalidate();
}

void TReportEditor2::Refresh() {
  TReportEditor::Refresh();
  FGrid->ResetTotals();
}

bool TReportEditor2::GetModified() const { return FGrid->IsModified() || TReportEditor::GetModified(); }

void TReportEditor2::EndEdit(bool cancel) {
  FGrid->EndEdit(cancel);
  if (!cancel) FGrid->PostPending();
  TReportEditor::EndEdit(cancel);
}

}  // namespace folium
