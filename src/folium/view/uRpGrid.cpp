/*
 * Shows the records of a data source in a fixed window of loaded rows and lets them be edited,
 * saved, inserted and deleted one row at a time. TRpDataview owns one record slot per visible row;
 * the first FCount slots hold copies of source records or blank new rows, and more records are
 * fetched before the first or after the last loaded record number as the grid scrolls. TRpGrid
 * lays the slots out as fixed-height rows, paints them, and turns keys, mouse and window messages
 * into cell moves, in-place edits and row saves. Edited values stay in the slot until PostRow or a
 * row move calls SaveRow, which writes the whole record, reloads the window around it and returns
 * the row where it now lies. Virtual hooks such as CanEdit, AdjustValue, BeforeSaveRow and
 * RowsDeleted let a descendant add its rules, and an rtl::Exception with the message "cancel" ends
 * an action without a message.
 */
#include "folium/view/uRpGrid.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "folium/base/winmsg.h"
#include "folium/kit/dlgfunc.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/view/myClipbrd.h"
#include "folium/view/uHint.h"
#include "rtl/AnsiText.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {
// Id of the hint shown over a row's insert marker, so leaving the marker hides only this hint.
constexpr int32_t kInsertHintId = 2;
// Width in pixels at the right edge of the current cell where a single click opens the editor the
// way a double-click does.
constexpr int32_t kDropDownZone = 20;

// Reads the live keyboard state, not a state stored with the message.
bool CtrlHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }

// Half-open test: the right and bottom edges lie outside, matching CellRect, where one cell's
// Right is the next cell's Left.
bool Inside(const TRect& r, int32_t x, int32_t y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }
// Grows the rect by d on every side; used to widen the paint clip and to make the marker easier to
// hit.
TRect Grown(TRect r, int32_t d) { return Rect(r.Left - d, r.Top - d, r.Right + d, r.Bottom + d); }
}  // namespace

// ---------------------------------------------------------------- TRecord

bool TRecord::IsEmpty() const {
  // A record with no fields also counts as empty; SaveRow deletes empty rows instead of writing
  // them.
  return std::all_of(Fields.begin(), Fields.end(), [](const std::string& s) { return s.empty(); });
}

// Turns the slot into a blank new row: fieldCount empty fields (a negative count becomes zero),
// record number -1, flag set, no option and no insert position.
void TRecord::Blank(int32_t fieldCount) {
  Fields.assign(static_cast<size_t>(std::max(fieldCount, 0)), std::string());
  FRecNo = -1;
  FShTag = true;
  FOption.clear();
  FInsertBefore = -1;
}

// ---------------------------------------------------------------- TRpDataview

TRpDataview::TRpDataview(TRpGrid* grid) : FGrid(grid) {}

void TRpDataview::SetDataSource(IRpData2* source) { FDataSource = source; }

// Only loaded rows can be addressed; slots at or past FCount give null, just as out-of-range rows
// do.
TRecord* TRpDataview::Row(int32_t row) const {
  return row >= 0 && row < FCount ? FRecords[static_cast<size_t>(row)].get() : nullptr;
}

// Resizes the slot window. Slots past n are dropped from the end and the count is cut to match. A
// window that was full and grows is topped up through Fill, forward first. Example: capacity 10
// holding 10 rows, resized to 15, fetches 5 records after the last row, or fewer there and the
// rest before the first row.
void TRpDataview::SetCapacity(int32_t n) {
  if (!FDataSource || n == FCapacity) return;
  // Read before resizing; a window that was not full already holds every record, so growing it has
  // nothing to fetch.
  const bool wasFull = FCount >= FCapacity;
  while (static_cast<int32_t>(FRecords.size()) > n) FRecords.pop_back();
  FCount = std::min(FCount, n);
  while (static_cast<int32_t>(FRecords.size()) < n) {
    FRecords.push_back(std::make_unique<TRecord>());
    FRecords.back()->Blank(FFieldCount);
  }
  const int32_t old = FCapacity;
  FCapacity = n;
  if (wasFull && n > old) Fill(true, n - FCount);
}

// Copies the record the source stands on into the slot, with its record number, flag and option; a
// loaded row never carries an insert position.
void TRpDataview::LoadRecord(TRecord& slot) {
  slot.Fields.resize(static_cast<size_t>(FFieldCount));
  for (int32_t i = 0; i < FFieldCount; ++i) slot.Fields[static_cast<size_t>(i)] = FDataSource->GetString(i);
  slot.FRecNo = FDataSource->GetRecNo();
  slot.FShTag = FDataSource->IsShTagSet();
  slot.FOption = FDataSource->GetOption();
  slot.FInsertBefore = -1;
}

// Loads up to n records after the last loaded row, or from the first record when the window is
// empty, and returns how many were loaded. When the window is full, each load first slides the
// window forward by one row.
int32_t TRpDataview::FetchForward(int32_t n) {
  if (!FDataSource || n <= 0 || FCapacity == 0) return 0;
  if (FCount > 0) {
    // Loaded new rows sit where they were typed; fetch after the last stored one.
    const TRecord* last = FRecords[static_cast<size_t>(FCount - 1)].get();
    // A new last row has no record number to continue from, and a record that cannot be located
    // gives no starting point; nothing is fetched in either case.
    if (last->IsNew() || !FDataSource->GotoRecNo(last->FRecNo)) return 0;
    const int32_t before = FDataSource->GetRecNo();
    FDataSource->MoveBy(1);
    // The record number is compared as well, because a source may stay on its last record instead
    // of reporting Eof.
    if (FDataSource->Eof() || FDataSource->GetRecNo() == before) return 0;
  } else {
    FDataSource->First();
    if (FDataSource->Eof()) return 0;
  }
  int32_t loaded = 0;
  while (loaded < n && !FDataSource->Eof()) {
    // Full window: the top slot is moved to the end and reused, so the topmost row scrolls out.
    if (FCount >= FCapacity) {
      auto slot = std::move(FRecords.front());
      FRecords.erase(FRecords.begin());
      FRecords.push_back(std::move(slot));
      --FCount;
    }
    LoadRecord(*FRecords[static_cast<size_t>(FCount)]);
    ++FCount;
    ++loaded;
    // A source that clamps at its end stays on the last record.
    const int32_t here = FDataSource->GetRecNo();
    FDataSource->MoveBy(1);
    if (FDataSource->GetRecNo() == here) break;
  }
  return loaded;
}

// Mirror of FetchForward. It loads up to n records before the first loaded row, or from the last
// record when the window is empty, and inserts each one at the top. A full window gives up its
// bottom slot for each record loaded.
int32_t TRpDataview::FetchBackward(int32_t n) {
  if (!FDataSource || n <= 0 || FCapacity == 0) return 0;
  if (FCount > 0) {
    const TRecord* first = FRecords.front().get();
    if (first->IsNew() || !FDataSource->GotoRecNo(first->FRecNo)) return 0;
    FDataSource->MoveBy(-1);
    // Either Bof or an unchanged record number means there is no earlier record.
    if (FDataSource->Bof() || FDataSource->GetRecNo() == first->FRecNo) return 0;
  } else {
    FDataSource->Last();
    // An empty source gives nothing to load.
    if (FDataSource->Eof() || FDataSource->Bof()) return 0;
  }
  int32_t loaded = 0;
  while (loaded < n) {
    std::unique_ptr<TRecord> slot;
    if (FCount >= FCapacity) {
      slot = std::move(FRecords.back());
      FRecords.pop_back();
      --FCount;
    } else {
      // Window not full: the first unused slot is taken out and then inserted at the front.
      slot = std::move(FRecords[static_cast<size_t>(FCount)]);
      FRecords.erase(FRecords.begin() + FCount);
    }
    LoadRecord(*slot);
    FRecords.insert(FRecords.begin(), std::move(slot));
    ++FCount;
    ++loaded;
    const int32_t here = FDataSource->GetRecNo();
    FDataSource->MoveBy(-1);
    if (FDataSource->Bof() || FDataSource->GetRecNo() == here) break;
  }
  return loaded;
}

// Loads n rows in the preferred direction and takes any shortfall from the other side, so a window
// near either end still fills. Example: forward with n = 5 and only 2 records after the last row
// loads 2 forward, then 3 backward.
void TRpDataview::Fill(bool forwardFirst, int32_t n) {
  const int32_t got = forwardFirst ? FetchForward(n) : FetchBackward(n);
  if (got < n) forwardFirst ? FetchBackward(n - got) : FetchForward(n - got);
}

// Only a full window scrolls; a partly filled one already holds every record. The result is the
// number of rows actually fetched, which can be fewer than |n| at either end.
int32_t TRpDataview::Scroll(int32_t n) {
  if (FCount < FCapacity || n == 0) return 0;
  return n > 0 ? FetchForward(n) : FetchBackward(-n);
}

// Blanks every slot and keeps the capacity.
void TRpDataview::Clear() {
  for (auto& r : FRecords) r->Blank(FFieldCount);
  FCount = 0;
}

// Clears the stale mark that Refresh sets, then fills the window from the first record.
void TRpDataview::ReloadFromStart() {
  FStale = false;
  Clear();
  FetchForward(FCapacity);
}

// Fills the window so that it ends with the last record; Ctrl+End and AppendRow use it.
void TRpDataview::ReloadFromEnd() {
  Clear();
  FetchBackward(FCapacity);
}

// Rebuilds the window so that the row's record stays at the same screen row. The record goes into
// slot 0, up to row records are fetched in front of it, and the rest are filled after it. Example:
// row 3 with capacity 10 loads the record, fetches 3 records into rows 0 to 2, then fetches 6
// after it. A new row or a record that cannot be found falls back to the end of the source.
void TRpDataview::ReloadAtRow(int32_t row) {
  const TRecord* at = Row(row);
  if (FDataSource && at && !at->IsNew() && FDataSource->GotoRecNo(at->FRecNo)) {
    Clear();
    LoadRecord(*FRecords.front());
    FCount = 1;
    FetchBackward(row);
    Fill(true, FCapacity - FCount);
    return;
  }
  ReloadFromEnd();
}

// Puts a blank new row at row, clamped to 0..FCount. The record number shown there is kept as
// FInsertBefore, so SaveRow can insert the new record before it.
void TRpDataview::InsertBlank(int32_t row) {
  if (FCapacity == 0) return;
  row = std::clamp(row, 0, FCount);
  const TRecord* shown = Row(row);
  // -1 when the blank goes past the loaded rows: its record will be appended.
  const int32_t before = shown ? shown->FRecNo : -1;
  std::unique_ptr<TRecord> slot;
  if (FCount < FCapacity) {
    slot = std::move(FRecords[static_cast<size_t>(FCount)]);
    FRecords.erase(FRecords.begin() + FCount);
  } else if (row >= FCapacity - 1) {
    // The window is full at its last slot: it scrolls one row forward.
    slot = std::move(FRecords.front());
    FRecords.erase(FRecords.begin());
    --FCount;
    // The new row takes the last position.
    row = FCount;
  } else {
    slot = std::move(FRecords.back());
    FRecords.pop_back();
    --FCount;
  }
  slot->Blank(FFieldCount);
  slot->FInsertBefore = before;
  FRecords.insert(FRecords.begin() + row, std::move(slot));
  FCount = std::min(FCount + 1, FCapacity);
}

// Adds a blank row after the loaded rows and scrolls a full window by one.
void TRpDataview::AppendBlank() {
  InsertBlank(FCount < FCapacity ? FCount : FCapacity - 1);
  // The insert position is cleared so the record is appended; otherwise it would name the row that
  // was last on screen.
  if (TRecord* r = Row(std::min(FCount, FCapacity) - 1)) r->FInsertBefore = -1;
}

// Drops unsaved edits of a stored row by reloading it from its record; new rows stay as they are.
void TRpDataview::RereadRecord(int32_t row) {
  TRecord* r = Row(row);
  if (FDataSource && r && !r->IsNew() && FDataSource->GotoRecNo(r->FRecNo)) LoadRecord(*r);
}

// Writes the row to the source and returns the row it then stands on, or -1. An all-empty row is
// deleted instead of written. A new row is inserted before its FInsertBefore record when that
// record is found, and appended otherwise. A stored row is located and locked first.
int32_t TRpDataview::SaveRow(int32_t row) {
  TRecord* rec = Row(row);
  if (!rec || !FDataSource) return -1;
  if (rec->IsEmpty()) {
    DeleteRow(row);
    return -1;
  }
  const bool isNew = rec->IsNew();
  if (isNew) {
    // When the record to insert before is gone, the new record goes to the end.
    if (rec->FInsertBefore > 0 && FDataSource->GotoRecNo(rec->FInsertBefore)) FDataSource->InsertRow();
    else FDataSource->AppendRow();
  } else {
    if (!FDataSource->GotoRecNo(rec->FRecNo)) {
      // The row's values belong to its own record; writing them into
      // whatever record the source stands on would overwrite another.
      FGrid->ShowLocateError();
      throw rtl::Exception("cancel");
    }
    FDataSource->Lock();
  }
  // The stored values before the write, kept so a failed write can put them back.
  std::vector<std::string> before;
  try {
    // Called before the row's values are copied, so values it sets in the row are written; a throw
    // from it cancels the write.
    FGrid->BeforeSaveRow(row, isNew);
    if (!isNew)
      for (int32_t i = 0; i < FFieldCount; ++i) before.push_back(FDataSource->GetString(i));
    for (int32_t i = 0; i < FFieldCount; ++i) FDataSource->SetString(i, rec->Fields[static_cast<size_t>(i)]);
    FDataSource->SetOption(rec->FOption);
    FDataSource->SetShTag(rec->FShTag);
    FDataSource->Post();
  } catch (...) {
    FDataSource->Cancel();
    if (!isNew) {
      try {
        for (size_t i = 0; i < before.size(); ++i) FDataSource->SetString(static_cast<int32_t>(i), before[i]);
        if (!before.empty()) FDataSource->Post();
      } catch (...) {
        FDataSource->Cancel();
      }
      FDataSource->Unlock();
    }
    throw;
  }
  // Read after Post; for a new row this is the number the source gave the record.
  const int32_t recNo = FDataSource->GetRecNo();
  rec->FRecNo = recNo;
  FDataSource->Unlock();
  // AfterSaveRow still sees the row index from before the reload.
  FGrid->AfterSaveRow(row, isNew);
  // The window is rebuilt around the saved row, then searched for its record so the caller can
  // follow it; the source is left on that record. -1 when the record is outside the window.
  ReloadAtRow(row);
  for (int32_t i = 0; i < FCount; ++i)
    if (FRecords[static_cast<size_t>(i)]->FRecNo == recNo) {
      FDataSource->GotoRecNo(recNo);
      return i;
    }
  return -1;
}

// Deletes the row's record between the grid's delete hooks when the record is stored and can be
// found; a new row just loses its slot. The slot is blanked and moved to the end.
void TRpDataview::DeleteRow(int32_t row) {
  TRecord* rec = Row(row);
  if (!rec) return;
  if (!rec->IsNew() && FDataSource && FDataSource->GotoRecNo(rec->FRecNo)) {
    FGrid->BeforeDeleteRecord();
    FDataSource->Delete();
    FGrid->AfterDeleteRecord();
  }
  const bool wasFull = FCount >= FCapacity;
  auto slot = std::move(FRecords[static_cast<size_t>(row)]);
  FRecords.erase(FRecords.begin() + row);
  slot->Blank(FFieldCount);
  FRecords.push_back(std::move(slot));
  --FCount;
  // A full window refills the gap. After the top row is removed it fetches before the first row,
  // otherwise after the last row, and each falls back to the other side. A window that was not
  // full holds every record already.
  if (wasFull && FCount > 0) {
    if (row == 0) {
      if (FetchBackward(1) == 0) FetchForward(1);
    } else if (FetchForward(1) == 0) {
      FetchBackward(1);
    }
  }
}

// ---------------------------------------------------------------- TRpGrid

TRpGrid::TRpGrid() : FDataView(this) {}

// The editor is released first. The view then forgets the source before the source reference is
// dropped.
TRpGrid::~TRpGrid() {
  FEditor.reset();
  FDataView.SetDataSource(nullptr);
  FDataSource.reset();
}

// Makes a child window when a parent is given, otherwise an overlapped one; strong focus lets the
// grid take keys after a click or Tab.
void TRpGrid::Create(HWND parent) {
  if (parent) TWindow::Create(parent, kit::WS_EX_WINDOWEDGE, kit::WS_CHILD | kit::WS_CLIPCHILDREN);
  else CreateOverlapped(0);
  if (Widget()) Widget()->setFocusPolicy(Qt::StrongFocus);
}

// The view takes its field count from the source, then the capacity is worked out again for the
// current client height.
void TRpGrid::SetDataSource(IRpData2* source) {
  FDataSource = IntfPtr<IRpData2>(source);
  if (source) FDataView.SetFieldCount(source->GetFieldCount());
  FDataView.SetDataSource(source);
  UpdateCapacity();
}

// Empty for rows that are not loaded and for columns out of range.
std::string TRpGrid::GetCellText(int32_t row, int32_t col) const {
  const TRecord* r = FDataView.Row(row);
  if (!r || col < 0 || col >= static_cast<int32_t>(r->Fields.size())) return {};
  return r->Fields[static_cast<size_t>(col)];
}

// Changes only the loaded row; the source is written when the row is saved.
void TRpGrid::SetCellText(int32_t row, int32_t col, const std::string& text) {
  TRecord* r = FDataView.Row(row);
  if (r && col >= 0 && col < static_cast<int32_t>(r->Fields.size())) r->Fields[static_cast<size_t>(col)] = text;
}

int32_t TRpGrid::GetRecNo(int32_t row) const {
  const TRecord* r = FDataView.Row(row);
  return r ? r->FRecNo : -1;
}

const TRecord* TRpGrid::GetRowInfo(int32_t row) const { return FDataView.Row(row); }

// The option flag is set when the record's option text starts with '1'.
bool TRpGrid::IsRowOptionSet(int32_t row) const {
  const TRecord* r = FDataView.Row(row);
  return r && !r->FOption.empty() && r->FOption[0] == '1';
}

// The selection holds record numbers, so it survives scrolling; new rows cannot be selected.
bool TRpGrid::IsRowSelected(int32_t row) const {
  const TRecord* r = FDataView.Row(row);
  return r && !r->IsNew() && FSelection.count(r->FRecNo) > 0;
}

// At least one row, so an empty source still shows a row to type into.
int32_t TRpGrid::GetRowCount() const { return std::max(FDataView.Count(), 1); }

// True when records exist before the first or after the last loaded row. It steps the source one
// record past each end, then puts the source back. A window that is not full has none.
bool TRpGrid::HasRowsOutside() {
  if (FDataView.Stale()) FDataView.ReloadFromStart();
  const int32_t count = FDataView.Count();
  if (!FDataSource || count == 0 || count < FDataView.Capacity()) return false;
  const int32_t pos = FDataSource->GetRecNo();
  // A step that ends at Eof or Bof, or on the same record, means there is no neighbour on that
  // side.
  auto beyond = [this](const TRecord* r, int32_t step) {
    if (!r || r->IsNew() || !FDataSource->GotoRecNo(r->FRecNo)) return false;
    FDataSource->MoveBy(step);
    return !(step > 0 ? FDataSource->Eof() : FDataSource->Bof()) && FDataSource->GetRecNo() != r->FRecNo;
  };
  const bool outside = beyond(FDataView.Row(0), -1) || beyond(FDataView.Row(count - 1), 1);
  FDataSource->GotoRecNo(pos);
  return outside;
}

// A negative row becomes 0; the column is kept.
void TRpGrid::SetCurrentRow(int32_t row) { SetCurrentCell(std::max(row, 0), FCol); }

bool TRpGrid::IsValidCell(int32_t row, int32_t col) const {
  return row >= 0 && row < GetRowCount() && col >= 0 && col < const_cast<TRpGrid*>(this)->GetColCount();
}

int32_t TRpGrid::GetColCount() { return FDataView.FieldCount(); }

// The client width is shared equally, and the last column takes the remainder less one pixel.
// Example: width 101 with 4 columns gives 25, 25, 25 and 101 - 75 - 1 = 25.
int32_t TRpGrid::GetColWidth(int32_t col) {
  const int32_t n = GetColCount();
  if (n <= 0) return 0;
  const int32_t w = GetClientWidth() / n;
  return col == n - 1 ? GetClientWidth() - w * (n - 1) - 1 : w;
}

// Sum of the widths of the columns before col; zero-width columns take no space.
int32_t TRpGrid::GetColLeft(int32_t col) {
  int32_t x = 0;
  for (int32_t c = 0; c < col; ++c) x += GetColWidth(c);
  return x;
}

// Rows start at y 0 and each is GetRowHeight pixels high.
TRect TRpGrid::CellRect(int32_t row, int32_t col) {
  const int32_t h = GetRowHeight(), l = GetColLeft(col);
  return Rect(l, row * h, l + GetColWidth(col), (row + 1) * h);
}

// The cell rect less one pixel at the left and top; the in-place editor is placed in it.
TRect TRpGrid::GetCellClientRect(int32_t row, int32_t col) {
  TRect r = CellRect(row, col);
  r.Left += 1;
  r.Top += 1;
  return r;
}

// The row is y divided by the row height (at least 1); the column is found by walking the widths.
// Example: with widths 25, x = 25 stays in column 0 and x = 26 is column 1. x past every column
// gives GetColCount(), and y may point past the loaded rows, so callers check IsValidCell.
std::pair<int32_t, int32_t> TRpGrid::PointToCell(const TPoint& pt) {
  const int32_t row = pt.Y >= 0 ? pt.Y / std::max(GetRowHeight(), 1) : -1;
  int32_t x = pt.X, col = 0;
  const int32_t n = GetColCount();
  while (col < n && x > GetColWidth(col)) {
    x -= GetColWidth(col);
    ++col;
  }
  return {row, col};
}

// Does nothing before the widget exists.
void TRpGrid::InvalidateCell(int32_t row, int32_t col) {
  if (!Widget()) return;
  const TRect r = CellRect(row, col);
  InvalidateRect(&r, false);
}

void TRpGrid::InvalidateRow(int32_t row) {
  if (!Widget()) return;
  const int32_t h = GetRowHeight();
  const TRect r = Rect(0, row * h, GetClientWidth(), (row + 1) * h);
  InvalidateRect(&r, false);
}

// As many whole rows as fit in the client height, at least one. Example: height 260 with rows 25
// high gives 10 rows.
void TRpGrid::UpdateCapacity() {
  const int32_t h = std::max(GetRowHeight(), 1);
  const int32_t n = Widget() ? std::max(GetClientHeight() / h, 1) : 1;
  FDataView.SetCapacity(n);
}

// ---------------------------------------------------------------- painting

void TRpGrid::PaintCells() {
  // A view marked stale by Refresh is reloaded from the start at the next paint.
  if (FDataView.Stale()) FDataView.ReloadFromStart();
  // Grown by a pixel so cells touching the edges of the paint rect are drawn as well.
  const TRect clip = Grown(PaintRect(), 1);
  const int32_t h = std::max(GetRowHeight(), 1);
  const int32_t rows = GetRowCount(), cols = GetColCount();
  // Only the rows under the clip that exist are drawn.
  const int32_t r0 = std::max(clip.Top / h, 0), r1 = std::min(clip.Bottom / h, rows - 1);
  const auto [ignored, c0] = PointToCell(TPoint{std::max(clip.Left, 0), 0});
  const auto [ignored2, c1raw] = PointToCell(TPoint{clip.Right, 0});
  const int32_t c1 = std::min(c1raw, cols - 1);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) DrawCell(r, c);
  QPainter* p = GetCanvas()->Painter();
  // The current cell gets an inverted frame, drawn with XOR, unless an editor is open over it.
  if (p && HasCurrentCell() && !FEditing) {
    const TRect cr = CellRect(FRow, FCol);
    p->save();
    p->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p->setPen(Qt::black);
    p->setBrush(Qt::NoBrush);
    p->drawRect(cr.Left + 1, cr.Top + 1, cr.Width() - 2, cr.Height() - 2);
    p->restore();
  }
}

// Columns 2 pixels wide or narrower count as hidden, and the insert marker goes into the first
// wider one. GetColCount() when every column is hidden.
int32_t TRpGrid::FirstVisibleCol() {
  int32_t first = 0;
  while (first < GetColCount() && GetColWidth(first) <= 2) ++first;
  return first;
}

// A small box at the bottom-left of the row's first visible cell. Example: a cell with Left 0,
// Right 100 and Bottom 50 gives e = 8 and the rect (1, 40, 11, 50).
TRect TRpGrid::MarkerRect(int32_t row) {
  const TRect c = CellRect(row, FirstVisibleCol());
  const int32_t e = std::min(c.Left + 8, c.Right);
  return Rect(c.Left + 1, c.Bottom - (e - c.Left - 4 + 6), e + 3, c.Bottom);
}

void TRpGrid::DrawCell(int32_t row, int32_t col) {
  // Hidden columns are not drawn.
  if (GetColWidth(col) <= 0) return;
  const int32_t state = GetCellState(row, col);
  const TRect r = CellRect(row, col);
  QPainter* p = GetCanvas()->Painter();
  // A white background first, then the text that the display hooks produce.
  if (p) p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::white);
  std::string text;
  GetDisplayText(row, col, text);
  DrawCellText(row, col, text, r, state);
  if (!p) return;
  // An editable grid draws a down-pointing triangle in the marker of the hovered row when the row
  // is not empty; a click there inserts a row.
  if (!IsReadOnly() && row == FHoverRow && col == FirstVisibleCol() && !IsRowEmpty(row) && !FEditing) {
    const TRect m = MarkerRect(row);
    p->save();
    p->setPen(Qt::black);
    p->setBrush(Qt::black);
    const int32_t cx = (m.Left + m.Right) / 2, cy = (m.Top + m.Bottom) / 2;
    const QPoint tri[3] = {QPoint(cx - 3, cy - 1), QPoint(cx + 3, cy - 1), QPoint(cx, cy + 2)};
    p->drawPolygon(tri, 3);
    p->restore();
  }
  if (IsCurrentCell(col, row) && HasDropDown(col)) {
    // The button keeps the height of one line, centred in the cell.
    const int32_t band = std::min(r.Height(), std::max(GetCanvas()->TextHeight("中") + 4, 22));
    const int32_t top = r.Top + (r.Height() - band) / 2;
    kit::DrawDropDownButton(*GetCanvas(), TRect{r.Left, top, r.Right, top + band});
  }
}

// Virtual, so a descendant can show text other than the stored value.
void TRpGrid::GetDisplayText(int32_t row, int32_t col, std::string& text) { text = GetCellText(row, col); }

// Bits passed to DrawCellText: 1 for a selected row, 8 for the current cell.
int32_t TRpGrid::GetCellState(int32_t row, int32_t col) {
  int32_t state = 0;
  if (IsRowSelected(row)) state |= 1;
  if (IsCurrentCell(col, row)) state |= 8;
  return state;
}

// ---------------------------------------------------------------- current cell, editing

void TRpGrid::SetCurrentCell(int32_t row, int32_t col) {
  // Nothing to repaint when the cell is unchanged.
  if (row == FRow && col == FCol) return;
  // The old cell is repainted to remove its frame, except while an editor is open.
  if (HasCurrentCell() && !FEditing) InvalidateCell(FRow, FCol);
  FRow = row;
  FCol = col;
  if (HasCurrentCell()) InvalidateCell(row, col);
}

// Ends any edit first, storing its value; if that throws, the selection does not move. The source
// is then moved to the cell's record, and a failure to locate it is ignored.
void TRpGrid::SelectCell(int32_t row, int32_t col) {
  EndEdit(false);
  SetCurrentCell(row, col);
  const TRecord* r = FDataView.Row(row);
  if (r && !r->IsNew() && FDataSource) {
    try {
      FDataSource->GotoRecNo(r->FRecNo);
    } catch (const std::exception&) {
    }
  }
}

// No in-place editor by default; StartEdit then writes the value and posts the row.
IntfPtr<IInplaceEditor> TRpGrid::CreateEditor(int32_t, int32_t, const TRect&, std::string&) { return {}; }

// Selects the cell, then asks CreateEditor for an editor with the cell's text. The editor either
// receives the typed key or is just shown. The edit ends, storing the value, when the editor
// reports 0.
void TRpGrid::StartEdit(int32_t row, int32_t col, const std::string& key) {
  if (FEditing) return;
  SelectCell(row, col);
  if (!CanEdit(row, col, false)) return;
  std::string value = GetCellText(row, col);
  const TRect rect = GetCellClientRect(row, col);
  IntfPtr<IInplaceEditor> editor = CreateEditor(row, col, rect, value);
  if (editor) {
    FEditor = editor;
    editor->SetOnEditEvent([this](int32_t v) {
      if (v == 0) EndEdit(false);
    });
    if (!key.empty()) editor->StartWithKey(key);
    else editor->ShowEditor();
    FEditing = true;
    InvalidateCell(row, col);
    return;
  }
  // Without an editor, the value CreateEditor may have changed is written straight away and the
  // row is posted.
  if (value != GetCellText(row, col)) FModified = true;
  SetCellText(row, col, value);
  PostRow();
}

// Stores the editor's value unless cancel is set. If storing throws, focus goes back to the editor
// and the editor stays open, so the value can be corrected.
void TRpGrid::EndEdit(bool cancel) {
  if (!FEditing || !FEditor) return;
  // A local reference keeps the editor alive until it is hidden, even after FEditor is reset.
  IntfPtr<IInplaceEditor> editor = FEditor;
  if (!cancel && FRow != -1 && FCol != -1) {
    try {
      SetCellValue(FRow, FCol, editor->GetValue());
    } catch (...) {
      if (QWidget* w = editor->GetWidget()) w->setFocus();
      throw;
    }
  }
  editor->HideEditor();
  FEditing = false;
  FEditor.reset();
  InvalidateCell(FRow, FCol);
  if (Widget()) Widget()->setFocus();
}

// IsValidValue refusing throws the invalid-value message. AdjustValue may convert the value or
// refuse it, and a result equal to the stored text changes nothing. The row is only marked
// modified; the source is written later by PostRow or a row move.
void TRpGrid::SetCellValue(int32_t row, int32_t col, const std::string& value) {
  if (!IsValidValue(row, col, value)) throw rtl::Exception("无效的表元值！");
  std::string v = value;
  if (!AdjustValue(row, col, v) || v == GetCellText(row, col)) return;
  // An empty view first gets a blank row to hold the value.
  if (FDataView.Count() == 0) {
    FDataView.AppendBlank();
    row = std::max(FDataView.Count() - 1, 0);
    RowInserted(row);
  }
  SetCellText(row, col, v);
  FModified = true;
  CellChanged(row, col);
  InvalidateCell(row, col);
}

// A row that is not loaded counts as empty too.
bool TRpGrid::IsRowEmpty(int32_t row) {
  const TRecord* r = FDataView.Row(row);
  return !r || r->IsEmpty();
}

// ---------------------------------------------------------------- saving

int32_t TRpGrid::SaveRow(int32_t row) { return FDataView.SaveRow(row); }

// Ends the edit, then writes the current row if it was modified: an empty row is deleted, any
// other row is saved and FRow follows the row to its new place. After an error FModified stays
// set, so the row is still pending.
void TRpGrid::PostRow() {
  EndEdit(false);
  if (!FModified || !HasCurrentCell()) return;
  try {
    if (IsRowEmpty(FRow)) DeleteRow(FRow);
    else {
      const int32_t at = SaveRow(FRow);
      if (at >= 0) FRow = at;
    }
  } catch (const rtl::Exception& e) {
    Invalidate();
    // Rethrown with the same message, so a "cancel" still ends silently in Dispatch.
    throw rtl::Exception(e.Message());
  }
  Invalidate();
  if (Widget()) Widget()->setFocus();
  FModified = false;
}

// Posts the pending row and tells whether that worked. With a window the post goes through
// WM_POSTROW, so errors are shown by Dispatch, which answers 1 only on success.
bool TRpGrid::PostPending() {
  if (!GetHandle()) {
    try {
      PostRow();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return SendMessage(GetHandle(), WM_POSTROW, 0, 0) == 1;
}

// Drops unsaved edits: a new row is removed, and a stored row is read again from its record.
void TRpGrid::CancelRow(int32_t row) {
  const TRecord* r = FDataView.Row(row);
  if (r && r->IsNew()) DeleteRow(row);
  else FDataView.RereadRecord(row);
  FModified = false;
  Invalidate();
}

// Shown by SaveRow when a stored row's record can no longer be found.
void TRpGrid::ShowLocateError() { kit::MessageBox(GetHandle(), "error:1111", "", kit::MB_OK); }

// ---------------------------------------------------------------- deleting

void TRpGrid::DeleteRow(int32_t row) {
  // RowsDeleted runs after the view has removed the row, then the current row is kept within the
  // rows that remain.
  FDataView.DeleteRow(row);
  RowsDeleted();
  if (FRow > GetRowCount() - 1) FRow = GetRowCount() - 1;
}

// Deletes the selected records if any, otherwise the current row; false when there is no current
// record.
bool TRpGrid::DeleteRows() {
  if (!HasCurrentRecord()) return false;
  if (FSelection.empty()) DeleteRow(FRow);
  else DeleteSelectedRows();
  FModified = false;
  Invalidate();
  if (Widget()) Widget()->setFocus();
  return true;
}

// Works on a copy of the selection and clears the selection first. Each record is located by its
// number and skipped if it is gone. The grid is then refreshed, because deleted records may lie
// anywhere in the source.
void TRpGrid::DeleteSelectedRows() {
  const std::set<int32_t> chosen = FSelection;
  FSelection.clear();
  for (int32_t recNo : chosen) {
    if (!FDataSource || !FDataSource->GotoRecNo(recNo)) continue;
    BeforeDeleteRecord();
    FDataSource->Delete();
    AfterDeleteRecord();
  }
  RowsDeleted();
  Refresh();
}

// ---------------------------------------------------------------- rows

void TRpGrid::MoveRight(int32_t from) {
  const int32_t n = GetColCount();
  if (from >= n - 1) return;
  for (int32_t c = from + 1; c < n; ++c)
    if (CanFocusCell(FRow, c)) {
      SelectCell(FRow, c);
      return;
    }
  SelectCell(FRow, from + 1);
}

// Mirror of MoveRight, towards column 0.
void TRpGrid::MoveLeft(int32_t from) {
  if (from <= 0) return;
  for (int32_t c = from - 1; c >= 0; --c)
    if (CanFocusCell(FRow, c)) {
      SelectCell(FRow, c);
      return;
    }
  SelectCell(FRow, from - 1);
}

// Does nothing when no column can take the focus.
void TRpGrid::MoveToFirstCol() {
  for (int32_t c = 0; c < GetColCount(); ++c)
    if (CanFocusCell(FRow, c)) return SelectCell(FRow, c);
}

void TRpGrid::MoveToLastCol() {
  for (int32_t c = GetColCount() - 1; c >= 0; --c)
    if (CanFocusCell(FRow, c)) return SelectCell(FRow, c);
}

// Saves a modified row, then moves down one row. On the last row it scrolls, and when nothing
// scrolls in an editable grid it appends a blank row, with the cursor on its first focusable
// column.
void TRpGrid::MoveDown() {
  EndEdit(false);
  int32_t row = FRow;
  bool goOn = true;
  // On an empty row only a modified stored row is deleted, and the move goes on; an empty new row
  // or an unchanged empty row keeps the cursor where it is.
  if (IsRowEmpty(row)) {
    const TRecord* r = FDataView.Row(row);
    if (!r || r->IsNew() || !FModified) return;
    DeleteRow(row);
    FModified = false;
    Invalidate();
  } else if (FModified) {
    const int32_t at = SaveRow(row);
    if (at >= 0) row = at;
    FModified = false;
  }
  if (!goOn) return;
  if (row < GetRowCount() - 1) {
    FRow = row;
    SelectCell(row + 1, FCol);
    return;
  }
  FRow = row;
  // ScrollRows gives 0 while an edit is open, in which case it posts WM_POSTROW instead of
  // scrolling.
  if (ScrollRows(1) > 0 || IsReadOnly()) return;
  if (FDataView.Count() == 0) return;
  FDataView.AppendBlank();
  FModified = true;
  const int32_t last = FDataView.Count() - 1;
  int32_t col = 0;
  for (int32_t c = 0; c < GetColCount(); ++c)
    if (CanFocusCell(last, c)) {
      col = c;
      break;
    }
  FRow = last;
  FCol = col;
  RowInserted(last);
  Invalidate();
}

// Leaving a loaded empty row upward deletes it, and the cursor stays put. Otherwise a modified row
// is saved, and the cursor moves up a row or, on the top row, the window scrolls back one record.
void TRpGrid::MoveUp() {
  EndEdit(false);
  int32_t row = FRow;
  if (IsRowEmpty(row) && FDataView.Row(row)) {
    DeleteRow(row);
    FModified = false;
    Invalidate();
    return;
  }
  if (FModified) {
    const int32_t at = SaveRow(row);
    if (at >= 0) row = at;
    FModified = false;
  }
  FRow = row;
  if (row > 0) SelectCell(row - 1, FCol);
  else ScrollRows(-1);
}

// Scrolling reuses the slots of the rows that scroll out, so it is refused while an edit or an
// unsaved row is pending. WM_POSTROW is posted instead, so the row is saved from the message loop,
// and 0 is returned.
int32_t TRpGrid::ScrollRows(int32_t n) {
  if (FEditing || FModified) {
    if (GetHandle()) PostMessage(GetHandle(), WM_POSTROW, 0, 0);
    return 0;
  }
  const int32_t moved = FDataView.Scroll(n);
  if (moved) Invalidate();
  return moved;
}

// Scrolls by a window's height; as with Scroll, nothing happens before the window is full.
void TRpGrid::PageDown() {
  if (FDataView.Scroll(FDataView.Capacity())) Invalidate();
}

void TRpGrid::PageUp() {
  if (FDataView.Scroll(-FDataView.Capacity())) Invalidate();
}

// Saves a modified current row, then inserts a blank row at it, which pushes the current row down.
// The new row is pending and gets column 0. Nothing happens in a read-only grid or on an empty
// row.
void TRpGrid::InsertAtCurrent() {
  if (IsReadOnly() || IsRowEmpty(FRow)) return;
  if (FModified) {
    const int32_t at = SaveRow(FRow);
    if (at >= 0) FRow = at;
    FModified = false;
  }
  FDataView.InsertBlank(FRow);
  FRow = std::min(FRow, FDataView.Count() - 1);
  FCol = 0;
  RowInserted(FRow);
  FModified = true;
  Invalidate();
}

// Like InsertAtCurrent, placing the blank before or after the current row; past the last row it
// appends. False when read-only or on an empty row.
bool TRpGrid::InsertRow(bool before) {
  if (IsReadOnly() || IsRowEmpty(FRow)) return false;
  if (FModified) {
    const int32_t at = SaveRow(FRow);
    if (at >= 0) FRow = at;
    FModified = false;
  }
  const int32_t target = before ? FRow : FRow + 1;
  if (target < GetRowCount()) {
    FDataView.InsertBlank(target);
    FRow = std::min(target, FDataView.Count() - 1);
  } else {
    FDataView.AppendBlank();
    FRow = FDataView.Count() - 1;
  }
  FCol = 0;
  RowInserted(FRow);
  FModified = true;
  Invalidate();
  return true;
}

// Posts the current row and shows the end of the source; MoveDown from the last row then scrolls
// or appends a blank row.
void TRpGrid::AppendRow() {
  PostRow();
  FDataView.ReloadFromEnd();
  FRow = std::max(FDataView.Count() - 1, 0);
  if (FDataView.Count() > 0) MoveDown();
}

// ---------------------------------------------------------------- band editors

IntfPtr<kit::IFormatedBox> TRpGrid::GetBandEditor(int32_t row, int32_t col) {
  // Row 0 is accepted even when no rows are loaded; other rows must be loaded.
  if (row < 0 || col < 0 || col >= GetColCount() || (row > 0 && row >= FDataView.Count())) return {};
  // Boxes are made lazily, one per column for each row up to the one asked for, and kept. A column
  // whose CreateBandEditor gives none holds null.
  while (static_cast<int32_t>(FBandEditors.size()) <= row) {
    std::vector<IntfPtr<kit::IFormatedBox>> boxes;
    for (int32_t c = 0; c < GetColCount(); ++c) {
      IntfPtr<kit::IFormatedBox> box = CreateBandEditor(c);
      if (box) {
        kit::IFormatedBox* raw = box.get();
        // The raw pointer identifies the box in BandEditorChanged; FBandEditors keeps the box
        // alive.
        box->SetOnChange([this, raw](kit::IFormatedBox*, std::string& value, bool&) { BandEditorChanged(raw, value); });
      }
      boxes.push_back(box);
    }
    FBandEditors.push_back(std::move(boxes));
  }
  const auto& boxes = FBandEditors[static_cast<size_t>(row)];
  return col < static_cast<int32_t>(boxes.size()) ? boxes[static_cast<size_t>(col)] : IntfPtr<kit::IFormatedBox>();
}

// Runs after each paint. It moves every created box over its cell inset by 2 pixels and gives it
// the grid as parent. It hides the box for hidden columns and rows not shown, enables it through
// CanEdit with forBandEditor set, and loads the cell's text into it.
void TRpGrid::PlaceBandEditors() {
  for (size_t r = 0; r < FBandEditors.size(); ++r)
    for (size_t c = 0; c < FBandEditors[r].size(); ++c) {
      kit::IFormatedBox* box = FBandEditors[r][c].get();
      if (!box) continue;
      kit::TWindow* w = box->GetWindow();
      const int32_t row = static_cast<int32_t>(r), col = static_cast<int32_t>(c);
      if (GetColWidth(col) == 0 || row >= GetRowCount()) {
        w->SetVisible(false);
        continue;
      }
      TRect rect = CellRect(row, col);
      rect = TRect{rect.Left + 2, rect.Top + 2, rect.Right - 2, rect.Bottom - 2};
      if (box->GetParentHandle() != GetHandle()) box->SetParentHandle(GetHandle());
      if (w->GetBoundsRect() != rect) w->SetBoundsRect(rect);
      // A box too small to use is hidden.
      w->SetVisible(rect.Width() > 2 && rect.Height() > 2);
      w->SetEnabled(CanEdit(row, col, true));
      box->SetValueText(GetCellText(row, col));
    }
}

// Finds the box's cell, posts the previous row when the change is in another row, then stores the
// value and posts at once, so a band-editor change is saved immediately.
void TRpGrid::BandEditorChanged(kit::IFormatedBox* box, const std::string& value) {
  int32_t row = -1, col = -1;
  for (size_t r = 0; r < FBandEditors.size() && row < 0; ++r)
    for (size_t c = 0; c < FBandEditors[r].size(); ++c)
      if (FBandEditors[r][c].get() == box) {
        row = static_cast<int32_t>(r);
        col = static_cast<int32_t>(c);
        break;
      }
  if (row < 0) return;
  EndEdit(false);
  if (row != FRow) PostRow();
  SetCurrentCell(row, col);
  SetCellValue(row, col, value);
  FModified = true;
  PostRow();
}

// Cancels an open edit, clears the selection and marks the view stale. A visible grid reloads at
// its next paint; a hidden one reloads at once.
void TRpGrid::Refresh() {
  if (FEditing) EndEdit(true);
  FSelection.clear();
  FDataView.MarkStale();
  if (!Widget() || !Widget()->isVisible()) FDataView.ReloadFromStart();
  Invalidate();
}

// Reads one stored row again from its record and repaints it.
void TRpGrid::RefreshRow(int32_t row) {
  FDataView.RereadRecord(row);
  InvalidateRow(row);
}

void TRpGrid::ReloadAtRow(int32_t row) {
  FDataView.ReloadAtRow(row);
  Invalidate();
}

// ---------------------------------------------------------------- selection

void TRpGrid::SetRowSelected(int32_t row, bool selected) {
  // Only stored rows can be selected; the record number is the key.
  const TRecord* r = FDataView.Row(row);
  if (!r || r->IsNew()) return;
  if (selected) FSelection.insert(r->FRecNo);
  else FSelection.erase(r->FRecNo);
}

void TRpGrid::ToggleRow(int32_t row) {
  SetRowSelected(row, !IsRowSelected(row));
  InvalidateRow(row);
}

void TRpGrid::ClearSelection() {
  FSelection.clear();
  Invalidate();
}

// Walks the whole source and selects each record whose option flag is not set; the source is left
// past its last record.
void TRpGrid::SelectAllRows() {
  FSelection.clear();
  if (FDataSource)
    for (FDataSource->First(); !FDataSource->Eof(); FDataSource->Next())
      if (!FDataSource->IsOptionFlagSet()) FSelection.insert(FDataSource->GetRecNo());
  Invalidate();
}

std::string TRpGrid::GetSelectionText(bool visibleOnly) {
  // Without a selection, only the current cell's text is returned.
  if (FSelection.empty()) return GetCellText(FRow, FCol);
  std::string out;
  // Records come in ascending record-number order and are read from the source. Each field is
  // followed by a Tab and each record by CRLF, so a record with fields a and b gives "a\tb\t\r\n".
  // Hidden columns are skipped when visibleOnly is set.
  for (int32_t recNo : FSelection) {
    if (!FDataSource || !FDataSource->GotoRecNo(recNo)) continue;
    for (int32_t c = 0; c < FDataView.FieldCount(); ++c) {
      if (visibleOnly && GetColWidth(c) <= 2) continue;
      out += FDataSource->GetString(c);
      out += '\t';
    }
    out += "\r\n";
  }
  return out;
}

void TRpGrid::CopyToClipboard(bool visibleOnly) { Clipboard().SetAsText(GetSelectionText(visibleOnly)); }

// ---------------------------------------------------------------- keys and mouse

void TRpGrid::KeyDown(int32_t key, bool fromCode, bool ctrl) {
  if (!HasCurrentCell()) return;
  const bool wasModified = FModified;
  switch (key) {
    case VK_TAB:
    case VK_RIGHT:
      MoveRight(FCol);
      break;
    case VK_RETURN:
      // Enter on the last cell of the last row moves down, which may append a row.
      if (FRow == GetRowCount() - 1 && FCol == GetColCount() - 1) MoveDown();
      else MoveRight(FCol);
      break;
    case VK_LEFT:
      MoveLeft(FCol);
      break;
    case VK_HOME:
      // Ctrl+Home posts the row and reloads the window from the first record.
      if (ctrl) {
        PostRow();
        FDataView.ReloadFromStart();
        SelectCell(0, FCol);
        Invalidate();
      } else {
        MoveToFirstCol();
      }
      break;
    case VK_END:
      if (ctrl) {
        PostRow();
        FDataView.ReloadFromEnd();
        SelectCell(GetRowCount() - 1, FCol);
        Invalidate();
      } else {
        MoveToLastCol();
      }
      break;
    case VK_PRIOR:
      // The cursor goes to the top row, then the page scrolls, so it stays on the top row.
      PostRow();
      SelectCell(0, FCol);
      PageUp();
      break;
    case VK_NEXT:
      PostRow();
      SelectCell(GetRowCount() - 1, FCol);
      PageDown();
      break;
    case VK_UP:
      MoveUp();
      break;
    case VK_DOWN:
      // In a drop-down column, Down typed by the user opens the cell editor instead of moving.
      if (HasDropDown(FCol) && !fromCode) {
        EndEdit(false);
        StartEdit(FRow, FCol, "");
      } else {
        MoveDown();
      }
      break;
    case VK_INSERT:
      InsertAtCurrent();
      break;
    case VK_DELETE:
      // Ctrl+Delete deletes rows; a plain Delete clears an editable cell.
      if (ctrl) {
        DeleteRows();
      } else if (CanEdit(FRow, FCol, false)) {
        SetCellValue(FRow, FCol, "");
        InvalidateCell(FRow, FCol);
      }
      break;
    case VK_ESCAPE:
      // Esc first closes an open editor without storing; pressed again, it drops the row's unsaved
      // changes.
      if (FEditing) EndEdit(true);
      else CancelRow(FRow);
      break;
    // F2 opens the editor on the current cell.
    case VK_F1 + 1:
      StartEdit(FRow, FCol, "");
      break;
    default:
      return;
  }
  // A key pressed on a modified row repaints the grid, since the row may have been saved, deleted
  // or moved.
  if (wasModified && key != VK_DELETE) Invalidate();
}

void TRpGrid::LButtonUp(int32_t x, int32_t y, bool ctrl) {
  if (Widget()) Widget()->setFocus();
  // A release whose press did not come to this grid is ignored.
  if (!FMouseDownSeen) return;
  const auto [row, col] = PointToCell(TPoint{x, y});
  if (row == FRow && col == FCol && HasCurrentCell()) {
    const TRect r = CellRect(row, col);
    // A click in the right-hand zone of the current cell, while no editor is open, opens the
    // editor the way a double-click does.
    if (!FEditing && x >= r.Right - kDropDownZone) {
      DblClickAt(x, y);
      return;
    }
    if (FEditing && FEditor && FEditor->GetWidget()) FEditor->GetWidget()->setFocus();
  }
  const int32_t previous = FRow;
  // Moving to another row posts the old row first.
  if (row != FRow) PostRow();
  SelectCell(row, col);
  bool handled = false;
  CellClick(row, col, GetRecNo(row), handled);
  if (!IsValidCell(row, col)) return;
  if (ctrl) {
    // The first Ctrl+click also selects the row that was current, so both rows end up selected.
    if (FSelection.empty() && previous >= 0 && previous < GetRowCount()) ToggleRow(previous);
    if (row != previous) ToggleRow(row);
  } else {
    if (!FSelection.empty()) ClearSelection();
    // A plain click on the insert marker of a non-empty row inserts a blank row after it.
    if (!IsReadOnly() && !IsRowEmpty(row) && col == FirstVisibleCol() && Inside(Grown(MarkerRect(row), 2), x, y)) {
      EndEdit(false);
      InsertRow(false);
      return;
    }
  }
  MouseUpAt(TPoint{x, y});
}

// Posts the old row when the row changes. CellDblClick can claim the double-click; otherwise a
// valid cell opens its editor.
void TRpGrid::DblClickAt(int32_t x, int32_t y) {
  const auto [row, col] = PointToCell(TPoint{x, y});
  if (row != FRow) PostRow();
  bool handled = false;
  CellDblClick(row, col, GetRecNo(row), handled);
  if (!handled && IsValidCell(row, col)) StartEdit(row, col, "");
}

// Tracks the hovered row and repaints the marker cells of the old and new hovered rows. It shows
// the insert hint when the pointer enters a non-empty row's marker and hides it when the pointer
// leaves.
void TRpGrid::MouseMove(int32_t x, int32_t y) {
  const auto [row, col] = PointToCell(TPoint{x, y});
  if (!IsReadOnly()) {
    if (row != FHoverRow) {
      InvalidateCell(FHoverRow, FirstVisibleCol());
      InvalidateCell(row, FirstVisibleCol());
    }
    const TRect marker = Grown(MarkerRect(row), 2);
    const bool inside = Inside(marker, x, y);
    // Entering is judged against the last pointer position, so the hint appears once per entry.
    const bool wasInside = row == FHoverRow && Inside(marker, FLastMousePos.X, FLastMousePos.Y);
    if (IsValidCell(row, col) && !IsRowEmpty(row) && inside && !wasInside) {
      QPoint g = Widget() ? Widget()->mapToGlobal(QPoint(marker.Right, marker.Bottom)) : QPoint();
      GetHintWindow().ShowHint(g.x(), g.y(), kInsertHintId, "单击插入新的数据行");
    } else if (!inside && wasInside) {
      HideHintById(kInsertHintId);
    }
  }
  FLastMousePos = TPoint{x, y};
  FLastMouseCol = col;
  FHoverRow = row;
}

// The default click hooks do nothing.
void TRpGrid::CellClick(int32_t, int32_t, int32_t, bool&) {}
void TRpGrid::CellDblClick(int32_t, int32_t, int32_t, bool&) {}
void TRpGrid::MouseUpAt(const TPoint&) {}

// Routes window messages to the grid. Any rtl::Exception raised while handling one is shown here,
// except "cancel", which ends the action silently.
void TRpGrid::Dispatch(TMessage& msg) {
  const int32_t x = LoSigned(msg.LParam), y = HiSigned(msg.LParam);
  try {
    switch (msg.Msg) {
      case WM_PAINT:
        PaintCells();
        // Band editors are placed after the cells are painted, at the same layout.
        PlaceBandEditors();
        return;
      case WM_SIZE:
        // A resize works out again how many rows fit, fetching or dropping rows.
        UpdateCapacity();
        return;
      case WM_KEYDOWN:
        KeyDown(static_cast<int32_t>(msg.WParam), false, CtrlHeld());
        return;
      case WM_CHAR: {
        const auto c = static_cast<char>(msg.WParam);
        if (FEditing && FEditor) {
          // Typed before the editor had the focus: its text, in order.
          FEditor->TypeAhead(std::string(1, c));
          return;
        }
        // A waiting lead byte is put in front of this byte and cleared, even when no edit starts.
        std::string key = std::exchange(FPendingLead, std::string()) + c;
        // Control characters, no current cell or a cell that cannot be edited start no edit.
        if (static_cast<unsigned char>(c) < 32 || !HasCurrentCell() || !CanEdit(FRow, FCol, false)) return;
        // A double-byte character arrives a byte at a time; the editor starts with all of it.
        if (key.size() == 1 && rtl::IsGBKLeadByte(c)) {
          FPendingLead = key;
          return;
        }
        StartEdit(FRow, FCol, key);
        return;
      }
      case WM_MOUSEMOVE:
        MouseMove(x, y);
        return;
      case WM_LBUTTONDOWN:
        // Notes that the press came to this grid, which LButtonUp needs before it acts.
        FMouseDownSeen = true;
        return;
      case WM_LBUTTONUP:
        LButtonUp(x, y, (msg.WParam & MK_CONTROL) != 0);
        return;
      case WM_LBUTTONDBLCLK:
        DblClickAt(x, y);
        return;
      case WM_POSTROW:
        // 1 tells PostPending's SendMessage that the post worked; on failure the answer is 0 and
        // the error still reaches the handler below.
        msg.Result = 1;
        try {
          PostRow();
        } catch (...) {
          msg.Result = 0;
          throw;
        }
        return;
      default:
        TWindow::Dispatch(msg);
    }
  } catch (const rtl::Exception& e) {
    if (e.Message() != "cancel") HandleException(e);
  }
}

}  // namespace folium
