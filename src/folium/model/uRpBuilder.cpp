/*
 * Implements the report builder: scripts shape a grid of builder cells, with row heights, column
 * widths, merged areas and free-standing header cells, and createReport turns that grid into a
 * model report that the task takes over. The cell and size setters work only on the builder's own
 * vectors and ignore indices outside the grid, so nothing reaches a model until createReport runs.
 * Row and column inserts and deletes keep FGrid, the size vectors and the merged areas in step.
 * createReport lends the task's cell creator to the factory for the build, makes one model cell
 * per unmerged place, per merged area and per header, and sets every border line. cloneReport and
 * copyCell go the other way, reading a report's context cells back into builder cells so a script
 * can edit a copy.
 */
#include "folium/model/uRpBuilder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "folium/base/strfunc.h"
#include "folium/kit/Graphics.h"
#include "folium/kit/dcfunc.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpCells.h"
#include "folium/model/uRpTask.h"
#include "folium/model/urpClass.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// setName gives up after this many candidate names and throws.
constexpr int32_t kMaxNameCandidates = 100;
// Default height of inserted rows, and of cloned rows the source stores no height for.
constexpr int32_t kNewRowHeight = 24;
constexpr int32_t kNewColWidth = 72;
// The largest grid a report definition may hold; a script asking for more
// gets false instead of exhausting memory.
constexpr int64_t kMaxGridSide = 65'535;
// Caps the product of rows and columns: 65535 rows with 61 columns (3,997,635 places) fits, but
// with 62 columns (4,063,170) it does not.
constexpr int64_t kMaxGridPlaces = 4'000'000;
// The header alignment as the definition text stores it in the header's properties.
constexpr const char* kHeadAligns[4] = {"alignmaManual", "alignleft", "alignright", "alignCenter"};

// "left" 0, "right" 1, anything else centred.
uint8_t CellAlignOf(const std::string& align) {
  // The comparison ignores case, so "Left" and "LEFT" also give 0.
  if (rtl::SameText(align, "left")) return 0;
  if (rtl::SameText(align, "right")) return 1;
  return 2;
}

// The header scale differs from the cell scale: 0 means no alignment, and only an explicit
// "center" gives 3.
uint8_t HeaderAlignOf(const std::string& align) {
  if (rtl::SameText(align, "left")) return 1;
  if (rtl::SameText(align, "right")) return 2;
  if (rtl::SameText(align, "center")) return 3;
  return 0;
}

// Only upper-case letters count, and the letters may come in any order or repeat, so "BIB" means
// bold and italic.
uint8_t FontStyleOf(const std::string& letters) {
  uint8_t style = 0;
  if (letters.find('B') != std::string::npos) style |= kit::fsBold;
  if (letters.find('I') != std::string::npos) style |= kit::fsItalic;
  if (letters.find('U') != std::string::npos) style |= kit::fsUnderline;
  if (letters.find('S') != std::string::npos) style |= kit::fsStrikeOut;
  return style;
}

// Lengths are bytes in a cell; a larger value is cut to the largest byte, not wrapped.
uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Negative sizes become 0 and anything above 65535 becomes 65535 before reaching the draw's size
// tables.
uint16_t ToLayoutSize(int32_t v) {
  return static_cast<uint16_t>(std::clamp(v, 0, static_cast<int32_t>(std::numeric_limits<uint16_t>::max())));
}

// The background entry of the colour plan for a kind of cell.
int32_t ColorPlanIndex(const TCell& cell) {
  // Data cells pick an entry by their data-type letter; 'T' and any unlisted letter share entry 0.
  if (const auto* d = dynamic_cast<const TDataCell*>(&cell)) {
    switch (d->getDataType()) {
      case 'C': return 3;
      case 'D': return 4;
      case 'I': return 0;
      case 'L': return 2;
      case 'M': return 5;
      case 'N': return 1;
      case 'X': return 7;
      default: return 0;
    }
  }
  // Fixed and bias cells share one entry, and every other kind uses entry 0.
  if (dynamic_cast<const TFixCell*>(&cell) || dynamic_cast<const TBiasCell*>(&cell)) return 8;
  return 0;
}

// A border line with colour and style 0; createReport passes width 2 for the outer edges and 1 for
// the inner ones.
kit::TBorderLineRec SolidLine(uint8_t width) {
  kit::TBorderLineRec line;
  line.Color = 0;
  line.Width = width;
  line.Style = 0;
  return line;
}

// The match is case-sensitive, and any other type, the empty one included, builds a TDataReport.
std::unique_ptr<TReport> NewReportOfType(const std::string& type) {
  if (type == "xxb") return std::make_unique<TXXb>();
  if (type == "planar") return std::make_unique<TReport2>();
  if (type == "RpType_View") return std::make_unique<TAnalysisReport_view>();
  if (type == "RPType_FormatCal") return std::make_unique<TAnalysisReport_FormatCal>();
  return std::make_unique<TDataReport>();
}

// Lends the task's "linkrpt" and "image" cells to the factory while a report is built.
class TCreatorScope {
 public:
  // The result of RegisterCreator is remembered so that the destructor unregisters only a creator
  // that was actually registered; the scope also unregisters when the build throws.
  explicit TCreatorScope(ICellCreator* creator) : FCreator(creator), FRegistered(CellFactory().RegisterCreator(creator)) {}
  ~TCreatorScope() {
    if (FRegistered) CellFactory().UnregisterCreator(FCreator);
  }
  // Not copyable, so the creator is unregistered at most once.
  TCreatorScope(const TCreatorScope&) = delete;
  TCreatorScope& operator=(const TCreatorScope&) = delete;

 private:
  ICellCreator* FCreator;
  bool FRegistered;
};

// How a merged area follows rows or columns inserted before `at`: First/Last
// are its first and last index along that direction.
void GrowOnInsert(int32_t& first, int32_t& last, int32_t at, int32_t count) {
  // Example: an area over rows 2..4. Inserting 3 rows at 3 stretches it to 2..7; inserting at 2 or
  // earlier shifts it to 5..7; inserting at 5 or later leaves it alone.
  if (first < at) {
    if (last >= at) last += count;
  } else {
    first += count;
    last += count;
  }
}

// The same for the band first..first+count-1 deleted; false when the area
// lay entirely in the band.
bool ShrinkOnDelete(int32_t& first, int32_t& last, int32_t bandFirst, int32_t count) {
  // Example with rows 3..4 deleted (bandFirst 3, count 2): area 1..5 becomes 1..3, area 1..3
  // becomes 1..2, area 4..6 becomes 3..4, area 6..8 becomes 4..6, and area 3..4 is dropped.
  const int32_t bandLast = bandFirst + count - 1;
  if (last < bandFirst) return true;
  if (first > bandLast) {
    first -= count;
    last -= count;
    return true;
  }
  if (first < bandFirst) {
    last = last <= bandLast ? bandFirst - 1 : last - count;
    return true;
  }
  if (last > bandLast) {
    first = bandFirst;
    last -= count;
    return true;
  }
  return false;
}

bool GridFits(int64_t rows, int64_t cols) {
  // The sums and the product are computed in 64 bits so that large requests cannot overflow before
  // the check.
  return rows <= kMaxGridSide && cols <= kMaxGridSide && rows * cols <= kMaxGridPlaces;
}

// A fixed header has no name of its own: the report keeps it with the header.
std::string HeaderNameOf(TContextCell& header) {
  // Falls back to the cell's own name when the cell's report is not a TReport.
  if (auto* report = dynamic_cast<TReport*>(header.Report())) return report->GetHeaderName(header.HeaderIndex());
  return header.GetName();
}

}  // namespace

TReportBuilder::TReportBuilder(TTask* task, bool refCounted) : TMyInterfacedObject(refCounted), FTask(task) {}

TReportBuilder::~TReportBuilder() = default;

// ---------------------------------------------------------------------------
// Head

std::string TReportBuilder::setType(const std::string& typ) {
  // Always answers an empty string.
  FType = typ;
  return {};
}

void TReportBuilder::setName(const std::string& name) {
  // Without a task there is nothing to clash with, so the name is taken as given.
  if (!FTask) {
    FName = name;
    return;
  }
  std::string candidate = name;
  // The first candidate is the name itself; each later one appends the loop counter, and a
  // candidate is kept once the task finds no report proxy of that name.
  for (int32_t i = 0; i < kMaxNameCandidates; ++i) {
    if (i > 0) candidate += rtl::IntToStr(i);
    if (!FTask->FindReportProxy(candidate, false)) {
      FName = candidate;
      return;
    }
  }
  // Reached only after all kMaxNameCandidates candidates are taken; FName keeps its previous
  // value.
  throw rtl::Exception("错误表名或者表名重复：" + name);
}

// ---------------------------------------------------------------------------
// Headers

int32_t TReportBuilder::IndexOfHeader(const std::string& name) const {
  // Names compare without regard to case, and the first match wins.
  for (size_t i = 0; i < FHeaders.size(); ++i)
    if (rtl::SameText(FHeaders[i]->Name, name)) return static_cast<int32_t>(i);
  return -1;
}

TReportBuilder::TBuilderCell* TReportBuilder::Header(const std::string& name) {
  const int32_t i = IndexOfHeader(name);
  return i < 0 ? nullptr : FHeaders[static_cast<size_t>(i)].get();
}

std::string TReportBuilder::addHead(const std::string& text, const std::string& align, const std::string& fontName,
                                    int32_t fontSize, const std::string& fontStyle) {
  int32_t largest = 0;
  // The new name is "HH" plus one more than the largest number found after the first two
  // characters of any header name; HH1 and HH3 give HH4, and names without a number count as 0.
  for (const auto& h : FHeaders) largest = std::max(largest, rtl::StrToIntDef(h->Name.substr(std::min<size_t>(2, h->Name.size())), 0));
  auto header = std::make_unique<TBuilderCell>();
  header->IsHeader = 1;
  // An empty Kind makes the factory build a fixed-text cell, which is what carries the title text.
  header->Kind.clear();  // a title: fixed text
  header->Name = "HH" + rtl::IntToStr(largest + 1);
  header->Text = text;
  header->HeaderAlign = HeaderAlignOf(align);
  header->HAlign = CellAlignOf(align);
  header->VAlign = 2;
  header->FontName = fontName;
  header->FontSize = fontSize;
  header->FontStyle = FontStyleOf(fontStyle);

  kit::TFont font;
  font.SetName(fontName);
  font.SetSize(fontSize);
  font.SetStyle(header->FontStyle);
  // The header's size is measured once, here, with its own font; later changes to the font or text
  // do not resize it.
  const TSize size = kit::MultiLineTextExtent(nullptr, text, &font);
  int64_t gridWidth = 0;
  // Uses the column widths as they are now, so columns added or resized afterwards do not move the
  // header.
  for (int32_t w : FColWidths) gridWidth += w;
  int64_t left;
  switch (header->HeaderAlign) {
    case 1: left = FGridX; break;
    // Right alignment puts the text's right edge at the grid's right edge; with FGridX 10, a grid
    // 200 wide and text 60 wide, left is 150.
    case 2: left = FGridX + gridWidth - size.cx; break;
    // Centred over the grid, wherever the grid starts.
    default: left = FGridX + (gridWidth - size.cx) / 2; break;
  }
  // Every header starts at top 5, whatever FGridY is.
  const int32_t l = static_cast<int32_t>(left);
  header->Rect = TRect{l, 5, l + size.cx, 5 + size.cy};
  FHeaders.push_back(std::move(header));
  return FHeaders.back()->Name;
}

void TReportBuilder::setHeaderPos(const std::string& headerName, int32_t x, int32_t y) {
  TBuilderCell* h = Header(headerName);
  if (!h) return;
  // Keeps the header's width and height and moves only its corner; an unknown name is ignored.
  const int32_t w = h->Rect.Right - h->Rect.Left, hh = h->Rect.Bottom - h->Rect.Top;
  h->Rect = TRect{x, y, x + w, y + hh};
}

void TReportBuilder::moveHeader(const std::string& headName, int32_t offsetX, int32_t offsetY) {
  TBuilderCell* h = Header(headName);
  if (!h) return;
  h->Rect = TRect{h->Rect.Left + offsetX, h->Rect.Top + offsetY, h->Rect.Right + offsetX, h->Rect.Bottom + offsetY};
}

void TReportBuilder::moveHeaderTo(const std::string& headName, int32_t x, int32_t y) {
  TBuilderCell* h = Header(headName);
  if (!h) return;
  // A coordinate below -1000 means "keep this one", so moveHeaderTo(name, -2000, 40) changes only
  // the top.
  setHeaderPos(headName, x < -1000 ? h->Rect.Left : x, y < -1000 ? h->Rect.Top : y);
}

void TReportBuilder::deleteDataHead(const std::string& nm) {
  const int32_t i = IndexOfHeader(nm);
  // An unknown name is ignored, and only the first matching header is removed.
  if (i >= 0) FHeaders.erase(FHeaders.begin() + i);
}

std::string TReportBuilder::getHeader(int32_t i) {
  // Out-of-range indices give an empty name rather than throwing.
  return i >= 0 && i < getHeaderCount() ? FHeaders[static_cast<size_t>(i)]->Name : std::string();
}

// ---------------------------------------------------------------------------
// Cells and sizes

TReportBuilder::TBuilderCell* TReportBuilder::Cell(int32_t row, int32_t col) {
  // Every per-cell accessor below goes through this, so positions outside the grid are silently
  // ignored.
  return InGrid(row, col) ? &FGrid[static_cast<size_t>(row)][static_cast<size_t>(col)] : nullptr;
}

void TReportBuilder::setFont(int32_t row, int32_t col, const std::string& fontName, int32_t size,
                             const std::string& style) {
  TBuilderCell* c = Cell(row, col);
  if (!c) return;
  c->FontName = fontName;
  c->FontSize = size;
  c->FontStyle = FontStyleOf(style);
}

int32_t TReportBuilder::getColWidth(int32_t col) {
  // Columns outside the grid read as width 0, and writes to them are dropped.
  return col >= 0 && col < FColCount ? FColWidths[static_cast<size_t>(col)] : 0;
}

void TReportBuilder::setColWidth(int32_t col, int32_t w) {
  if (col >= 0 && col < FColCount) FColWidths[static_cast<size_t>(col)] = w;
}

int32_t TReportBuilder::getRowHeight(int32_t row) {
  return row >= 0 && row < FRowCount ? FRowHeights[static_cast<size_t>(row)] : 0;
}

void TReportBuilder::setRowHeight(int32_t row, int32_t h) {
  if (row >= 0 && row < FRowCount) FRowHeights[static_cast<size_t>(row)] = h;
}

void TReportBuilder::setGridPos(int32_t x, int32_t y) {
  // Stored as the report's draw offset by createReport, and used by later addHead calls to place
  // headers.
  FGridX = x;
  FGridY = y;
}

std::string TReportBuilder::getFormula(int32_t i, int32_t j) {
  const TBuilderCell* c = Cell(i, j);
  return c ? c->Formula : std::string();
}

void TReportBuilder::setFormula(int32_t i, int32_t j, const std::string& formula) {
  if (TBuilderCell* c = Cell(i, j)) c->Formula = formula;
}

void TReportBuilder::setToDefault(int32_t row, int32_t col) {
  // Resets every field, so the place becomes a data cell of kind "N" with the default lengths, not
  // a fixed-text cell.
  if (TBuilderCell* c = Cell(row, col)) *c = TBuilderCell{};
}

std::string TReportBuilder::getCellType(int32_t row, int32_t col) {
  const TBuilderCell* c = Cell(row, col);
  return c ? c->Kind : std::string();
}

void TReportBuilder::setCellType(int32_t row, int32_t col, const std::string& typ) {
  if (TBuilderCell* c = Cell(row, col)) c->Kind = typ;
}

void TReportBuilder::setCellProperty(int32_t row, int32_t col, const std::string& pptName, const std::string& ppt) {
  // The property goes into the cell's Props text, which MakeModelCell later hands to the factory
  // and to the model cell.
  if (TBuilderCell* c = Cell(row, col)) setValue(c->Props, pptName, ppt);
}

std::string TReportBuilder::getCellProperty(int32_t row, int32_t col, const std::string& pptName) {
  std::string value;
  // An empty string comes back for places outside the grid as well as for properties loadValue
  // does not find.
  if (const TBuilderCell* c = Cell(row, col)) loadValue(c->Props, pptName, value);
  return value;
}

void TReportBuilder::setFixCell(int32_t row, int32_t col, const std::string& text, const std::string& align) {
  TBuilderCell* c = Cell(row, col);
  if (!c) return;
  c->Text = text;
  // Clearing Kind makes the place a fixed-text cell.
  c->Kind.clear();
  c->HAlign = CellAlignOf(align);
}

void TReportBuilder::setDataCell(int32_t row, int32_t col, const std::string& typ, int32_t size, int32_t dec) {
  TBuilderCell* c = Cell(row, col);
  if (!c) return;
  // Only the first character of typ is kept, so "Number" becomes "N"; an empty typ gives an empty
  // Kind, which is a fixed-text cell.
  c->Kind = typ.substr(0, 1);
  // Lengths are clamped to a byte: size 300 becomes 255 and -1 becomes 0.
  c->DataLen = ToByte(size);
  c->DecLen = ToByte(dec);
}

// A diagonal header cell is the factory's "bias" kind; the labels and lines
// come with its properties, not from these arguments.
void TReportBuilder::setToBiasCell(int32_t row, int32_t col, const std::string&, int32_t, bool) {
  if (TBuilderCell* c = Cell(row, col)) c->Kind = "bias";
}

// ---------------------------------------------------------------------------
// Rows, columns, merged areas

bool TReportBuilder::addRow(int32_t row, int32_t cnt) {
  // Fails for a non-positive count or when the grown grid would break GridFits; the grid is left
  // unchanged in that case.
  if (cnt <= 0 || !GridFits(int64_t{FRowCount} + cnt, FColCount)) return false;
  // Out-of-range positions do not fail: a negative row inserts at the top and one past the end
  // appends.
  row = std::clamp(row, 0, FRowCount);
  FGrid.insert(FGrid.begin() + row, static_cast<size_t>(cnt),
               std::vector<TBuilderCell>(static_cast<size_t>(FColCount)));
  FRowHeights.insert(FRowHeights.begin() + row, static_cast<size_t>(cnt), kNewRowHeight);
  FRowCount += cnt;
  // Merged areas are shifted or stretched so that they keep covering the same cells.
  for (TMergeArea& m : FMerges) GrowOnInsert(m.Top, m.Bottom, row, cnt);
  return true;
}

bool TReportBuilder::addCol(int32_t col, int32_t cnt) {
  if (cnt <= 0 || !GridFits(FRowCount, int64_t{FColCount} + cnt)) return false;
  col = std::clamp(col, 0, FColCount);
  for (auto& cells : FGrid) cells.insert(cells.begin() + col, static_cast<size_t>(cnt), TBuilderCell{});
  FColWidths.insert(FColWidths.begin() + col, static_cast<size_t>(cnt), kNewColWidth);
  FColCount += cnt;
  for (TMergeArea& m : FMerges) GrowOnInsert(m.Left, m.Right, col, cnt);
  return true;
}

void TReportBuilder::deleteRow(int32_t rowNo, int32_t count) {
  if (count <= 0 || rowNo < 0 || rowNo >= FRowCount) return;
  // A count that runs past the end is cut to the rows that remain.
  count = std::min(count, FRowCount - rowNo);
  FGrid.erase(FGrid.begin() + rowNo, FGrid.begin() + rowNo + count);
  FRowHeights.erase(FRowHeights.begin() + rowNo, FRowHeights.begin() + rowNo + count);
  FRowCount -= count;
  // Walks the areas backwards so that erasing one does not skip the next.
  for (size_t i = FMerges.size(); i-- > 0;)
    if (!ShrinkOnDelete(FMerges[i].Top, FMerges[i].Bottom, rowNo, count)) FMerges.erase(FMerges.begin() + static_cast<ptrdiff_t>(i));
}

void TReportBuilder::deleteCol(int32_t colNo, int32_t count) {
  if (count <= 0 || colNo < 0 || colNo >= FColCount) return;
  count = std::min(count, FColCount - colNo);
  for (auto& cells : FGrid) cells.erase(cells.begin() + colNo, cells.begin() + colNo + count);
  FColWidths.erase(FColWidths.begin() + colNo, FColWidths.begin() + colNo + count);
  FColCount -= count;
  for (size_t i = FMerges.size(); i-- > 0;)
    if (!ShrinkOnDelete(FMerges[i].Left, FMerges[i].Right, colNo, count)) FMerges.erase(FMerges.begin() + static_cast<ptrdiff_t>(i));
}

bool TReportBuilder::merge(int32_t fbr, int32_t tbr, int32_t fbc, int32_t tbc) {
  // Arguments are first and last row, then first and last column, all inclusive and inside the
  // grid; a single place is a valid area.
  if (fbc < 0 || tbc < fbc || fbr < 0 || tbr < fbr || tbr >= FRowCount || tbc >= FColCount) return false;
  // TMergeArea lists columns before rows (Left, Top, Right, Bottom), so the argument order is
  // reordered here.
  const TMergeArea area{fbc, fbr, tbc, tbr};
  for (const TMergeArea& m : FMerges)
    if (!(m.Right < area.Left || area.Right < m.Left || m.Bottom < area.Top || area.Bottom < m.Top)) return false;
  FMerges.push_back(area);
  return true;
}

bool TReportBuilder::unMerge(int32_t r, int32_t c) {
  // Removes the area holding the place, whichever of its places is named.
  auto it = std::find_if(FMerges.begin(), FMerges.end(), [&](const TMergeArea& m) { return m.Contains(r, c); });
  if (it == FMerges.end()) return false;
  FMerges.erase(it);
  return true;
}

// ---------------------------------------------------------------------------
// Building

std::unique_ptr<TCell> TReportBuilder::MakeModelCell(TReport& report, const TBuilderCell& bc,
                                                     const std::string& dataName) {
  // Throws when the factory knows no cell for the kind; createReport then discards the partly
  // built report.
  std::unique_ptr<TCell> cell = CellFactory().CreateCell(bc.Kind, bc.Props);
  if (!cell) throw rtl::Exception("未知的表元类型:" + bc.Kind);
  cell->SetReport(&report);
  if (auto* d = dynamic_cast<TDataCell*>(cell.get())) {
    // A data cell takes its type from the first letter of the kind, and uses the place or header
    // name as both its name and its field name.
    d->SetDataType(bc.Kind[0]);
    d->SetName(dataName);
    d->SetFieldName(dataName);
    d->SetDataLen(bc.DataLen);
    d->SetDecLen(bc.DecLen);
  }
  TCellStyle style = NewCellStyle();
  kit::TFontRec font;
  font.Color = 0;
  font.Size = bc.FontSize;
  font.Style = bc.FontStyle;
  font.Name = bc.FontName;
  style.Font = RecToCellFont(font);
  kit::TTextLayoutRec layout;
  layout.WordWrap = bc.WordWrap;
  layout.Byte1 = bc.Byte1;
  // The direction too: a copied vertical title stays vertical.
  layout.Horizontal = bc.Direction;
  layout.VertAlign = bc.VAlign;
  layout.HorzAlign = bc.HAlign;
  style.Layout = kit::PackLayoutFlags(layout);
  // The background comes from the report's colour plan, chosen by the kind of the cell just made.
  style.BkColor = report.GetReportDraw()->ColorPlan().Colors[ColorPlanIndex(*cell)];
  cell->SetStyle(style);
  cell->SetProps(bc.Props);
  // The fixed text is set after the builder's properties have been applied.
  if (auto* f = dynamic_cast<TFixCell*>(cell.get())) f->SetText(bc.Text);
  // Held as a loaded cell holds it, so that saving and loading give the same text.
  cell->SetProps(cell->GetProps());
  return cell;
}

TReport* TReportBuilder::createReport() {
  if (!FTask) return nullptr;
  // A second report of the same name would never be found by it.
  if (FTask->FindReportProxy(FName, false)) setName(FName);

  // Must outlive every MakeModelCell call, because linked-report and image kinds are made by the
  // task's creator.
  TCreatorScope creators(FTask->CellCreator());
  std::unique_ptr<TReport> report = NewReportOfType(FType);
  report->SetType(FType);
  report->SetName(FName);
  report->SetCaption(FCaption);
  report->SetAlias(FCaption);
  report->SetTask(FTask);

  TReportDraw* draw = report->GetReportDraw();
  draw->SetOffset(FGridX, FGridY);
  report->SetRowCount(FRowCount);
  report->SetColCount(FColCount);
  // The size tables are cleared here and filled only after all cells are placed.
  draw->RowHeights().assign(static_cast<size_t>(FRowCount), 0);
  draw->ColWidths().assign(static_cast<size_t>(FColCount), 0);
  draw->Borders().SetSize(FRowCount, FColCount);

  for (int32_t r = 0; r < FRowCount; ++r)
    for (int32_t c = 0; c < FColCount; ++c) {
      // Skips places the report already holds a cell for.
      if (report->GetGridCell(r, c)) continue;
      int32_t rowSpan = 1, colSpan = 1;
      auto m = std::find_if(FMerges.begin(), FMerges.end(), [&](const TMergeArea& a) { return a.Contains(r, c); });
      if (m != FMerges.end()) {
        // Only an area's top-left place makes a cell, spanning the whole area; its other places
        // are skipped.
        if (m->Top != r || m->Left != c) continue;
        rowSpan = m->Bottom - m->Top + 1;
        colSpan = m->Right - m->Left + 1;
      }
      const TBuilderCell& bc = FGrid[static_cast<size_t>(r)][static_cast<size_t>(c)];
      // Grid cells are named from their row and column, so the builder's Name field is not used
      // for them.
      report->PlaceCell(MakeModelCell(*report, bc, GetCellNameByRowCol(r, c)), r, c, rowSpan, colSpan);
    }

  TBorderMgr& borders = draw->Borders();
  // The loops run to the row and column counts themselves so that the right and bottom edges get
  // lines too; with 3 columns, left lines go at c 0..3 with widths 2, 1, 1, 2.
  for (int32_t r = 0; r <= FRowCount; ++r)
    for (int32_t c = 0; c <= FColCount; ++c) {
      if (r < FRowCount) borders.SetLeft(r, c, SolidLine(c == 0 || c == FColCount ? 2 : 1));
      if (c < FColCount) borders.SetTop(r, c, SolidLine(r == 0 || r == FRowCount ? 2 : 1));
    }

  for (int32_t r = 0; r < FRowCount; ++r) draw->RowHeights()[static_cast<size_t>(r)] = ToLayoutSize(FRowHeights[static_cast<size_t>(r)]);
  for (int32_t c = 0; c < FColCount; ++c) draw->ColWidths()[static_cast<size_t>(c)] = ToLayoutSize(FColWidths[static_cast<size_t>(c)]);

  for (const auto& h : FHeaders) {
    std::unique_ptr<TCell> cell = MakeModelCell(*report, *h, h->Name);
    // The definition text keeps a header's alignment and visibility among its properties.
    const uint8_t align = h->HeaderAlign < 4 ? h->HeaderAlign : 0;
    // The property is written when the alignment is not 0, or when the header's properties already
    // hold one and it must be overwritten.
    if (align != 0 || !cell->GetProperty("HoriAlignOption").empty())
      cell->SetProperty("HoriAlignOption", kHeadAligns[align]);
    if (!cell->GetProperty("IsVirtual").empty()) cell->SetProperty("IsVirtual", "false");
    report->AddHeaderCell(h->Name, std::move(cell), h->Rect);
    // Relies on AddHeaderCell appending, so that the new header is the last one.
    const int32_t index = report->GetHeaderCount() - 1;
    draw->SetHeadAlign(index, align);
    draw->SetHeaderVirtual(index, false);
  }

  draw->setZoomv(FZoomV);
  draw->setZoomh(FZoomH);

  // Ownership passes to the task; the builder keeps only the proxy and the loaded report, which
  // reflect the last build.
  FReportProxy = FTask->AddReportObject(FName, FType, std::move(report), std::string(), FCaption, FCaption);
  FReport = FReportProxy->GetLoadedReport();
  return FReport;
}

// ---------------------------------------------------------------------------
// Copying

void TReportBuilder::FillFromContext(TBuilderCell& cell, TContextCell& src) {
  // The cell at the place, not the data cell a fixed cell links to.
  TCell* place = src.PlaceCell() ? src.PlaceCell() : src.GetCell();
  // A context cell with neither a place cell nor a cell leaves the builder cell unchanged.
  if (!place) return;
  cell.IsHeader = src.IsHeader() ? 1 : 0;
  cell.Name = src.IsHeader() ? HeaderNameOf(src) : src.GetName();
  // A header's rectangle comes from the layout's stored rectangle, in layout units.
  if (src.IsHeader() && src.Layout())
    cell.Rect = src.Layout()->GetStoredHeaderRect(src.HeaderIndex());
  else
    cell.Rect = src.GetRect();
  if (auto* d = dynamic_cast<TDataCell*>(place)) {
    // Data cells keep their type as a one-letter kind so that MakeModelCell can rebuild them;
    // lengths over 255 are clamped.
    cell.Kind = std::string(1, d->getDataType());
    cell.DataLen = ToByte(d->getDataLen());
    cell.DecLen = ToByte(d->getDecLen());
  } else {
    cell.Kind = place->GetKind();
  }
  if (auto* f = dynamic_cast<TFixCell*>(place))
    cell.Text = f->GetText();
  else
    cell.Text = src.GetDisplayText();
  kit::TTextLayoutRec layout;
  place->GetAlignment(layout);
  cell.HAlign = layout.HorzAlign;
  cell.Byte1 = layout.Byte1;
  cell.Direction = layout.Horizontal;
  cell.VAlign = layout.VertAlign;
  cell.WordWrap = layout.WordWrap;
  if (src.IsHeader()) cell.HeaderAlign = src.HeaderAlign();
  const kit::TFontRec font = place->GetFontRec();
  cell.FontName = font.Name;
  cell.FontSize = font.Size;
  cell.FontStyle = font.Style;
  // Input settings, diagonal lines, links: whatever the kind reads from its text.
  cell.Props = place->GetProps();
}

void TReportBuilder::copyCell(TContextCell* srcCell, int32_t row, int32_t col) {
  if (!srcCell) return;
  if (srcCell->IsHeader()) {
    // A header replaces the builder header of the same name, or is appended when there is none;
    // row and col are not used.
    TBuilderCell* header = Header(HeaderNameOf(*srcCell));
    if (!header) {
      FHeaders.push_back(std::make_unique<TBuilderCell>());
      header = FHeaders.back().get();
    }
    FillFromContext(*header, *srcCell);
    return;
  }
  // Places outside the grid are ignored.
  if (!InGrid(row, col)) return;
  // The area the cell spans, placed where the cell goes.
  if (srcCell->RowSpan() > 1 || srcCell->ColSpan() > 1)
    merge(row, row + srcCell->RowSpan() - 1, col, col + srcCell->ColSpan() - 1);
  // The cell is filled even when merge fails, for example when the span overlaps an existing area
  // or runs past the grid; the copy then has no span.
  FillFromContext(FGrid[static_cast<size_t>(row)][static_cast<size_t>(col)], *srcCell);
}

void TReportBuilder::copyHeader(TContextCell* srcCell) {
  if (!srcCell) return;
  // Always appends, even when a header of that name already exists, unlike copyCell.
  auto header = std::make_unique<TBuilderCell>();
  FillFromContext(*header, *srcCell);
  header->IsHeader = 1;
  FHeaders.push_back(std::move(header));
}

void TReportBuilder::cloneReport(TReport* src) {
  if (!src) return;
  // Replaces the builder's grid, sizes, merged areas, headers, zoom and caption; the name and type
  // keep their current values.
  TReportDraw* draw = src->GetReportDraw();
  FZoomH = draw->getZoomh();
  FZoomV = draw->getZoomv();
  // Stored sizes and offset: the copy must not grow by the source's zoom.
  FGridX = draw->Left();
  FGridY = draw->Top();
  FRowCount = src->GetRowCount();
  FColCount = src->GetColCount();
  FGrid.assign(static_cast<size_t>(FRowCount), std::vector<TBuilderCell>(static_cast<size_t>(FColCount)));
  FRowHeights.assign(static_cast<size_t>(FRowCount), kNewRowHeight);
  FColWidths.assign(static_cast<size_t>(FColCount), kNewColWidth);
  // Sizes the source does not store keep the defaults.
  for (int32_t r = 0; r < FRowCount && r < static_cast<int32_t>(draw->RowHeights().size()); ++r)
    FRowHeights[static_cast<size_t>(r)] = draw->RowHeights()[static_cast<size_t>(r)];
  for (int32_t c = 0; c < FColCount && c < static_cast<int32_t>(draw->ColWidths().size()); ++c)
    FColWidths[static_cast<size_t>(c)] = draw->ColWidths()[static_cast<size_t>(c)];
  FMerges.clear();
  FHeaders.clear();

  for (int32_t r = 0; r < FRowCount; ++r)
    for (int32_t c = 0; c < FColCount; ++c) {
      TContextCell* cc = draw->getContextCell(r, c);
      if (!cc) continue;
      // A place that is its context cell's origin goes through copyCell, which also recreates the
      // span; places covered by a span are filled from the covering cell without merging.
      if (cc->getRow() == r && cc->getCol() == c)
        copyCell(cc, r, c);
      else
        FillFromContext(FGrid[static_cast<size_t>(r)][static_cast<size_t>(c)], *cc);
    }
  // Headers are appended in the source's order, after FHeaders was cleared above.
  for (int32_t i = 0; i < src->GetHeaderCount(); ++i)
    if (TContextCell* cc = draw->getContextHeader(i)) copyHeader(cc);
  FCaption = src->Alias();
}

}  // namespace folium
