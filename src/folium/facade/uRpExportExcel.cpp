/*
 * Exports reports to an .xlsx workbook with libxlsxwriter. TRpExportExcel owns a TImpl holding the
 * workbook, which is written into a temporary file, along with a cache of formats keyed by
 * TFormatKey and the sheet names. AddReport adds one sheet per report and uses TSheetWriter to lay
 * out the top headers, the grid rows and the bottom headers. For planar reports the grid rows are
 * replaced by the current unit's records. Column widths are set last. SaveToFile closes the
 * workbook once, reads the temporary file back and writes it atomically to the target. After that,
 * both AddReport and SaveToFile raise.
 */
#include "folium/facade/uRpExportExcel.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "folium/base/filefunc.h"
#include "folium/facade/UPrintClassImpl.h"
#include "folium/kit/Graphics.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpCellFactory.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace fs = std::filesystem;

namespace {

// The workbook's standard palette, entries 8 to 63.
constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8-15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16-23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24-31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32-39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40-47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48-55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56-63
};
// The table must hold exactly the entries 8 to 63.
static_assert(std::size(kPalette) == 64 - 8);

// Scrip values of the one-line diagonals a workbook cell can show.
constexpr int32_t kDiagonalKinds[] = {32, 1030, 4144, 8192};

// Snaps the colour to the palette first. A black entry gives RGB 0, which is passed as the
// library's black so that it is not read as no colour.
lxw_color_t WorkbookColor(TColor color) {
  const uint32_t rgb = PaletteRgb(NearestPaletteIndex(color));
  // 0 means "no colour" to the writer.
  return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

// Types whose cells can be written as numbers: B, F, I, N and n.
bool IsNumericType(const std::string& type) {
  return type == "B" || type == "F" || type == "I" || type == "N" || type == "n";
}

// Everything a cell format holds; equal keys share one workbook format.
struct TFormatKey {
  std::string FontName;
  int32_t FontSize = 9;
  uint8_t FontStyle = 0;
  lxw_color_t FontColor = LXW_COLOR_BLACK;
  uint8_t Border[4] = {0, 0, 0, 0};  // left, top, right, bottom
  lxw_color_t BorderColor[4] = {0, 0, 0, 0};
  uint8_t Diagonal = 0;
  uint8_t DiagonalStyle = 0;
  lxw_color_t DiagonalColor = 0;
  std::string NumFormat;
  bool Wrap = false;
  bool Shrink = false;
  uint8_t HAlign = LXW_ALIGN_NONE;
  uint8_t VAlign = LXW_ALIGN_NONE;
  auto operator<=>(const TFormatKey&) const = default;
};

// Layout codes other than 0 and 1 fall back to centre. The same holds for VertAlignOf.
uint8_t HorzAlignOf(uint8_t layout) {
  switch (layout) {
    case 0: return LXW_ALIGN_LEFT;
    case 1: return LXW_ALIGN_RIGHT;
    default: return LXW_ALIGN_CENTER;
  }
}

uint8_t VertAlignOf(uint8_t layout) {
  switch (layout) {
    case 0: return LXW_ALIGN_VERTICAL_TOP;
    case 1: return LXW_ALIGN_VERTICAL_BOTTOM;
    default: return LXW_ALIGN_VERTICAL_CENTER;
  }
}

// Converts pixels to points at 0.75, so 20 pixels give 15 points. Negative heights become 0.
double RowPoints(int32_t pixels) { return std::max(0, pixels) * 0.75; }

// Cuts only between whole characters. For example, with a limit of 5, "ab" followed by two 2-byte
// characters keeps 4 bytes, because the second character would end at byte 6.
std::string CutBytes(const std::string& text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t len = rtl::CharLenAt(text, end);
    if (end + len > limit) break;
    end += len;
  }
  return text.substr(0, end);
}

}  // namespace

// TColor keeps red in the low byte, while palette entries keep red in the high byte. The distance
// is the sum of the three channel differences. Because the comparison is strict, a tie keeps the
// lower index. The result is always between 8 and 63.
int32_t NearestPaletteIndex(TColor color) {
  const TColor c = ColorToRGB(color);
  const int32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  int32_t best = 8, bestDistance = 1 << 30;
  for (int32_t i = 0; i < 56; ++i) {
    const uint32_t p = kPalette[i];
    const int32_t d = std::abs(r - static_cast<int32_t>(p >> 16)) +
                      std::abs(g - static_cast<int32_t>((p >> 8) & 0xFF)) +
                      std::abs(b - static_cast<int32_t>(p & 0xFF));
    if (d < bestDistance) {
      bestDistance = d;
      best = i + 8;
    }
  }
  return best;
}

// Indexes outside 8 to 63 give 0.
uint32_t PaletteRgb(int32_t index) { return index >= 8 && index < 64 ? kPalette[index - 8] : 0; }

uint8_t ExcelBorderStyle(const kit::TBorderLineRec& line) {
  // Pens: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6 inside frame.
  static constexpr uint8_t kThin[] = {LXW_BORDER_THIN, LXW_BORDER_DASHED, LXW_BORDER_DOTTED,
                                      LXW_BORDER_DASH_DOT, LXW_BORDER_DASH_DOT_DOT, LXW_BORDER_NONE,
                                      LXW_BORDER_THIN};
  static constexpr uint8_t kMedium[] = {LXW_BORDER_MEDIUM, LXW_BORDER_MEDIUM_DASHED, LXW_BORDER_DOTTED,
                                        LXW_BORDER_MEDIUM_DASH_DOT, LXW_BORDER_MEDIUM_DASH_DOT_DOT,
                                        LXW_BORDER_NONE, LXW_BORDER_MEDIUM};
  // Pen styles beyond the table give no border.
  if (line.Style >= std::size(kThin)) return LXW_BORDER_NONE;
  // Width 1 uses the thin table and width 2 the medium one. Width 0 or above 3 gives no border.
  switch (line.Width) {
    case 1: return kThin[line.Style];
    case 2: return kMedium[line.Style];
    // A clear pen draws nothing on screen, however wide.
    case 3: return line.Style == 5 ? LXW_BORDER_NONE : LXW_BORDER_THICK;
    default: return LXW_BORDER_NONE;
  }
}

// Cut to 30 bytes. Single-byte characters that sheet names cannot hold become '_', and bytes
// inside double-byte characters are stepped over. For example, "A/B:C" becomes "A_B_C".
std::string ExcelSheetName(const std::string& title) {
  std::string name = CutBytes(title, 30);
  for (std::size_t i = 0; i < name.size(); i += rtl::CharLenAt(name, i)) {
    if (rtl::CharLenAt(name, i) != 1) continue;
    switch (name[i]) {
      case '[': case ']': case ':': case '*': case '?': case '/': case '\\': name[i] = '_'; break;
      default: break;
    }
  }
  // A leading or trailing apostrophe also becomes '_'.
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  // No trail byte has the value of an apostrophe.
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name;
}

// Integers get "0_ ". Decimals are added only for B, F, N and n, with at most 30 places. For
// example, ('N', 2, true) gives "#,##0.00_ ", while ('I', 2, false) stays "0_ ".
std::string ExcelNumberFormat(char dataType, int32_t decimals, bool thousands) {
  std::string f = "0_ ";
  if ((dataType == 'B' || dataType == 'F' || dataType == 'N' || dataType == 'n') && decimals > 0)
    f = "0." + std::string(static_cast<std::size_t>(std::min(decimals, 30)), '0') + "_ ";
  return thousands ? "#,##" + f : f;
}

// Line breaks inside each label become spaces. Only the first two labels count. A label with VRate
// of at least 0.5 is in the lower half and goes on the second line. Two upper labels are ordered
// by HRate. For two lower labels, the first line is empty and only b's text is kept.
std::string DiagonalCellText(const std::vector<TBiasLabelInfo>& labels) {
  auto flat = [](std::string s) {
    s = rtl::StringReplace(s, "\r\n", " ", rtl::rfReplaceAll);
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
  };
  if (labels.empty()) return {};
  if (labels.size() == 1) return flat(labels[0].Text);
  const TBiasLabelInfo& a = labels[0];
  const TBiasLabelInfo& b = labels[1];
  std::string first, second;
  const bool aLow = a.VRate >= 0.5, bLow = b.VRate >= 0.5;
  if (aLow && bLow) {
    second = b.Text;
  } else if (!aLow && !bLow) {
    const bool aFirst = a.HRate < b.HRate;
    first = aFirst ? a.Text : b.Text;
    second = aFirst ? b.Text : a.Text;
  } else {
    first = aLow ? b.Text : a.Text;
    second = aLow ? a.Text : b.Text;
  }
  // A cell's own line break in a workbook is a line feed.
  return flat(first) + "\n" + flat(second);
}

// Thousands separators are removed before parsing, so "1,234.5" gives 1234.5. Text that does not
// parse stays a string.
bool ExcelNumber(const std::string& text, double& value) {
  return rtl::TryStrToFloat(rtl::StringReplace(text, ",", "", rtl::rfReplaceAll), value);
}

// ---------------------------------------------------------------------------

struct TRpExportExcel::TImpl {
  // The writer opens its output by name: a file of the process's own folder.
  TTempFile Temp{".xlsx"};
  // Null once SaveToFile has closed the workbook. Both public methods test for that.
  lxw_workbook* Workbook = nullptr;
  // Formats are owned by the workbook. The map only lets equal keys share one.
  std::map<TFormatKey, lxw_format*> Formats;
  // Used only for the case-insensitive uniqueness test.
  std::vector<std::string> SheetNames;  // GBK, in order
  // A deque never moves its existing elements when appending, so the name pointers handed to the
  // writer stay valid.
  std::deque<std::string> Utf8Names;    // the writer keeps pointers to them
  int32_t SheetCount = 0;

  TImpl() {
    Workbook = workbook_new(Temp.NativeName().c_str());
    if (!Workbook) throw rtl::Exception("(TRpExportExcel.Create)无法创建Excel工作簿");
  }
  // Frees the workbook only when it was never closed, because a closed workbook has already been
  // handed back by workbook_close.
  ~TImpl() {
    if (Workbook) lxw_workbook_free(Workbook);
  }

  // A cache hit returns the existing format. Otherwise the key is applied field by field. Only
  // sides with a border get a style and colour. Horizontal and vertical alignment are separate
  // values passed through the same setter.
  lxw_format* Format(const TFormatKey& key) {
    auto it = Formats.find(key);
    if (it != Formats.end()) return it->second;
    lxw_format* f = workbook_add_format(Workbook);
    format_set_font_name(f, platform::GbkToUtf8(key.FontName).c_str());
    format_set_font_size(f, key.FontSize);
    if (key.FontStyle & kit::fsBold) format_set_bold(f);
    if (key.FontStyle & kit::fsItalic) format_set_italic(f);
    if (key.FontStyle & kit::fsUnderline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (key.FontStyle & kit::fsStrikeOut) format_set_font_strikeout(f);
    format_set_font_color(f, key.FontColor);
    using TSetter = void (*)(lxw_format*, uint8_t);
    using TColorSetter = void (*)(lxw_format*, lxw_color_t);
    static constexpr TSetter kSides[4] = {format_set_left, format_set_top, format_set_right, format_set_bottom};
    static constexpr TColorSetter kColors[4] = {format_set_left_color, format_set_top_color,
                                                format_set_right_color, format_set_bottom_color};
    for (int i = 0; i < 4; ++i)
      if (key.Border[i] != LXW_BORDER_NONE) {
        kSides[i](f, key.Border[i]);
        kColors[i](f, key.BorderColor[i]);
      }
    if (key.Diagonal) {
      format_set_diag_type(f, key.Diagonal);
      format_set_diag_border(f, key.DiagonalStyle);
      format_set_diag_color(f, key.DiagonalColor);
    }
    if (!key.NumFormat.empty()) format_set_num_format(f, key.NumFormat.c_str());
    if (key.Wrap) format_set_text_wrap(f);
    if (key.Shrink) format_set_shrink(f);
    if (key.HAlign != LXW_ALIGN_NONE) format_set_align(f, key.HAlign);
    if (key.VAlign != LXW_ALIGN_NONE) format_set_align(f, key.VAlign);
    Formats.emplace(key, f);
    return f;
  }

  // A name of its own among the sheets before it (names compare without case).
  std::string UniqueSheetName(const std::string& title) {
    std::string base = ExcelSheetName(title);
    if (base.empty()) base = "Sheet" + std::to_string(SheetCount + 1);
    auto taken = [&](const std::string& n) {
      return std::any_of(SheetNames.begin(), SheetNames.end(),
                         [&](const std::string& s) { return rtl::SameText(s, n); });
    };
    std::string name = base;
    for (int n = 2; taken(name); ++n) {
      const std::string suffix = "(" + std::to_string(n) + ")";
      name = CutBytes(base, 30 - suffix.size()) + suffix;
    }
    SheetNames.push_back(name);
    return name;
  }
};

namespace {

// One report written into one sheet.
class TSheetWriter {
 public:
  // Copies the column widths, because header layout may widen the last column before
  // SetColumnWidths writes them.
  TSheetWriter(TRpExportExcel::TImpl& book, lxw_worksheet* sheet, IReport& report, IReportDraw& draw)
      : Book(book), Sheet(sheet), Report(report), Draw(draw), RowCount(draw.getRowCount()),
        ColCount(draw.getColCount()) {
    for (int32_t c = 0; c < ColCount; ++c) ColWidths.push_back(draw.GetColWidth(c));
  }

  // The whole grid is one block, so row spans clamp at the last grid row.
  void WriteFixed() {
    WriteHeaderLines(true);
    for (int32_t r = 0; r < RowCount; ++r) WriteGridRow(r, RowCount - 1);
    WriteHeaderLines(false);
  }

  void WritePlanar();

  // Must run after every row and header is written, since header placement can still change
  // ColWidths.
  void SetColumnWidths() {
    for (int32_t c = 0; c < ColCount; ++c)
      worksheet_set_column_pixels(Sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                  static_cast<uint32_t>(std::max(0, ColWidths[c])), nullptr);
  }

 private:
  TRpExportExcel::TImpl& Book;
  lxw_worksheet* Sheet;
  IReport& Report;
  IReportDraw& Draw;
  int32_t RowCount, ColCount;
  std::vector<int32_t> ColWidths;
  // The next sheet row. Every written grid, data or header row advances it.
  int32_t SheetRow = 0;

  struct THeader {
    IntfPtr<IContextCell> Cell;
    TRect Rect;
  };

  void WriteHeaderLines(bool top);
  void WriteGridRow(int32_t r, int32_t lastRowOfBlock);
  // bottom: the line under the cell, none when it does not end the grid.
  lxw_format* CellFormat(IContextCell& cell, bool endsLastCol, const kit::TBorderLineRec* bottom, bool header,
                         bool rightAligned, uint8_t diagonal);
  // The text a cell shows and the format it gets; cache, when given,
  // keeps the format of the cell's column for the rows after it.
  void WriteCell(int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan, IContextCell& cell,
                 std::string text, bool endsLastCol, const kit::TBorderLineRec* bottom, bool header = false,
                 bool rightAligned = false, lxw_format** cache = nullptr);
};

// Only the first line's Scrip decides the result. 8192 and 32 draw upward, 1030 and 4144 downward,
// and any other value gives no diagonal.
uint8_t DiagonalOf(IContextCell& cell) {
  if (!cell.IsBiasCell()) return 0;
  auto* bias = dynamic_cast<TBiasCell*>(cell.GetCellObject());
  if (!bias || bias->Lines().empty()) return 0;
  const int32_t kind = bias->Lines().front().Scrip;
  if (std::find(std::begin(kDiagonalKinds), std::end(kDiagonalKinds), kind) == std::end(kDiagonalKinds)) return 0;
  return kind == 8192 || kind == 32 ? LXW_DIAGONAL_BORDER_UP : LXW_DIAGONAL_BORDER_DOWN;
}

// A prefix or suffix makes the shown text more than a plain number, so such cells stay text.
bool IsNumericCell(IContextCell& cell) {
  return cell.isDataCell() && IsNumericType(cell.getDataType()) && cell.getProperty("Prefix").empty() &&
         cell.getProperty("Suffix").empty();
}

lxw_format* TSheetWriter::CellFormat(IContextCell& cell, bool endsLastCol, const kit::TBorderLineRec* bottom,
                                     bool header, bool rightAligned, uint8_t diagonal) {
  TFormatKey key;
  if (kit::TFont* font = cell.GetFont()) {
    key.FontName = font->Name();
    key.FontSize = font->Size();
    key.FontStyle = font->Style() & (kit::fsBold | kit::fsItalic | kit::fsUnderline | kit::fsStrikeOut);
    key.FontColor = WorkbookColor(font->Color());
  }
  kit::TBorderLineRec lines[4];
  cell.GetBorders(lines[0], lines[1], lines[2], lines[3]);
  if (bottom) lines[3] = *bottom;
  // Left and top are always set. Right is set only on the last column, and bottom only when the
  // caller passes a line, so inner edges come from the neighbouring cell's left and top.
  const bool use[4] = {true, true, endsLastCol, bottom != nullptr};
  for (int i = 0; i < 4; ++i) {
    if (!use[i]) continue;
    key.Border[i] = ExcelBorderStyle(lines[i]);
    key.BorderColor[i] = WorkbookColor(lines[i].Color);
  }
  const kit::TTextLayoutRec layout = cell.GetStyleFlags();
  key.Wrap = layout.WordWrap != 0;
  // Cells that do not wrap shrink to fit instead.
  key.Shrink = !key.Wrap;
  key.HAlign = HorzAlignOf(layout.HorzAlign);
  key.VAlign = VertAlignOf(layout.VertAlign);
  if (header) {
    switch (cell.getHeaderHoriAlign()) {
      case alignleft: key.HAlign = LXW_ALIGN_LEFT; break;
      case alignright: key.HAlign = LXW_ALIGN_RIGHT; break;
      case alignCenter: key.HAlign = LXW_ALIGN_CENTER; break;
      default: break;
    }
  }
  // An explicit right alignment overrides both the layout and the header alignment.
  if (rightAligned) key.HAlign = LXW_ALIGN_RIGHT;
  if (diagonal) {
    // The cast cannot fail here, because DiagonalOf returns non-zero only after finding a
    // TBiasCell.
    const auto& line = dynamic_cast<TBiasCell*>(cell.GetCellObject())->Lines().front();
    const kit::TBorderLineRec pen{line.Color, static_cast<uint8_t>(line.Width), static_cast<uint8_t>(line.Style),
                                  0, 0};
    key.Diagonal = diagonal;
    key.DiagonalStyle = ExcelBorderStyle(pen);
    // A pen that maps to no border still gets a thin diagonal, so the diagonal stays visible.
    if (key.DiagonalStyle == LXW_BORDER_NONE) key.DiagonalStyle = LXW_BORDER_THIN;
    key.DiagonalColor = WorkbookColor(line.Color);
    key.Wrap = true;
    key.Shrink = false;
    key.HAlign = LXW_ALIGN_CENTER;
    key.VAlign = LXW_ALIGN_VERTICAL_CENTER;
  } else if (IsNumericCell(cell)) {
    key.NumFormat = ExcelNumberFormat(cell.getDataType()[0], cell.getDecLen(), cell.getPropertyBool("kiloseparator"));
  }
  return Book.Format(key);
}

void TSheetWriter::WriteCell(int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan, IContextCell& cell,
                             std::string text, bool endsLastCol, const kit::TBorderLineRec* bottom, bool header,
                             bool rightAligned,
                             lxw_format** cache) {
  const uint8_t diagonal = DiagonalOf(cell);
  if (diagonal) text = DiagonalCellText(dynamic_cast<TBiasCell*>(cell.GetCellObject())->Labels());
  const bool numeric = !diagonal && IsNumericCell(cell);
  // With a cache, the first row's format is reused for the whole column. Cells with diagonals or
  // numbers are still detected row by row for their text.
  lxw_format* format = cache && *cache ? *cache : CellFormat(cell, endsLastCol, bottom, header, rightAligned, diagonal);
  if (cache) *cache = format;
  const auto r = static_cast<lxw_row_t>(row);
  const auto c = static_cast<lxw_col_t>(col);
  // The merge fills the range with a blank and the format. The write below then puts the value in
  // its top-left cell.
  if (rowSpan > 1 || colSpan > 1)
    worksheet_merge_range(Sheet, r, c, static_cast<lxw_row_t>(row + rowSpan - 1),
                          static_cast<lxw_col_t>(col + colSpan - 1), "", format);
  double number = 0;
  // Numeric text that fails to parse is written as a UTF-8 string.
  if (text.empty())
    worksheet_write_blank(Sheet, r, c, format);
  else if (numeric && ExcelNumber(text, number))
    worksheet_write_number(Sheet, r, c, number, format);
  else
    worksheet_write_string(Sheet, r, c, platform::GbkToUtf8(text).c_str(), format);
}

void TSheetWriter::WriteGridRow(int32_t r, int32_t lastRowOfBlock) {
  worksheet_set_row(Sheet, static_cast<lxw_row_t>(SheetRow), RowPoints(Draw.GetRowHeight(r)), nullptr);
  for (int32_t c = 0; c < ColCount; ++c) {
    IntfPtr<IContextCell> cell = Draw.getContextCell(r, c);
    // Only the top-left cell of a merged area is written, so covered positions are skipped.
    if (!cell || cell->getRow() != r || cell->getCol() != c) continue;
    // Spans are clamped to the block and to the grid's columns. For example, a row span of 5 at
    // row 8 with a block ending at row 10 becomes 3.
    const int32_t rowSpan = std::clamp(cell->getRowSpan(), 1, lastRowOfBlock - r + 1);
    const int32_t colSpan = std::clamp(cell->getColSpan(), 1, ColCount - c);
    kit::TBorderLineRec left, top, right, bottom;
    cell->GetBorders(left, top, right, bottom);
    // The bottom line is passed only when the span reaches the grid's last row.
    WriteCell(SheetRow, c, rowSpan, colSpan, *cell, cell->getDisplayText(), c + colSpan == ColCount,
              r + rowSpan == RowCount ? &bottom : nullptr);
  }
  ++SheetRow;
}

void TSheetWriter::WriteHeaderLines(bool top) {
  std::vector<THeader> heads;
  // Only non-virtual headers on the requested side are placed.
  for (int32_t i = 0; i < Draw.getHeaderCount(); ++i) {
    IntfPtr<IContextCell> h = Draw.getContextHeader(i);
    if (!h || h->isVirtual() || !(top ? h->isTopHeader() : h->isBottomHeader())) continue;
    heads.push_back({h, h->GetRect()});
  }
  std::stable_sort(heads.begin(), heads.end(),
                   [](const THeader& a, const THeader& b) { return a.Rect.Top < b.Rect.Top; });
  std::vector<bool> placed(heads.size(), false);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (placed[i]) continue;
    const TRect& lead = heads[i].Rect;
    const int32_t height = lead.Bottom - lead.Top;
    std::vector<const THeader*> line{&heads[i]};
    placed[i] = true;
    for (std::size_t j = i + 1; j < heads.size(); ++j)
      if (!placed[j] && heads[j].Rect.Top < lead.Top + height / 2.0) {
        line.push_back(&heads[j]);
        placed[j] = true;
      }
    std::stable_sort(line.begin(), line.end(),
                     [](const THeader* a, const THeader* b) { return a->Rect.Left < b->Rect.Left; });
    worksheet_set_row(Sheet, static_cast<lxw_row_t>(SheetRow), RowPoints(height), nullptr);
    const int32_t last = std::max(0, ColCount - 1);
    // A header alone on its row spans every column.
    if (line.size() == 1) {
      IContextCell& h = *line[0]->Cell;
      WriteCell(SheetRow, 0, 1, last + 1, h, h.getDisplayText(), true, nullptr, true);
    } else {
      int32_t col = 0;
      for (std::size_t k = 0; k < line.size(); ++k) {
        IContextCell& h = *line[k]->Cell;
        const int32_t start = std::min(col, last);
        int32_t end = last;
        // Each header except the last takes columns until their widths cover its own pixel width.
        // For example, with columns of 50 each, a header 80 wide takes two columns. When it runs
        // out of columns, the last column is widened by the shortfall.
        if (k + 1 < line.size() && col <= last) {
          const int32_t width = line[k]->Rect.Right - line[k]->Rect.Left;
          int32_t sum = 0, c = start;
          while (sum < width && c <= last) sum += ColWidths[c++];
          end = std::max(start, c - 1);
          if (end == last && sum < width) ColWidths[last] += width - sum;
        }
        // Past the last column a header has no room of its own left.
        const int32_t span = col <= last ? end - start + 1 : 1;
        WriteCell(SheetRow, start, 1, span, h, h.getDisplayText(), start + span - 1 == last, nullptr, true,
                  k + 1 == line.size());
        col = end + 1;
      }
    }
    ++SheetRow;
  }
}

void TSheetWriter::WritePlanar() {
  // Rows above the data row form their own block. The data row itself is replaced by one sheet row
  // per record.
  const int32_t dataRow = std::clamp(Report.GetDataRowIndex(), 0, std::max(0, RowCount - 1));
  WriteHeaderLines(true);
  for (int32_t r = 0; r < dataRow; ++r) WriteGridRow(r, dataRow - 1);

  IntfPtr<ITask> task = Report.getTask();
  if (!task) throw rtl::Exception("(TRpExportExcel.AddReport)报表没有任务");
  // The data row's cells show the current record through the view.
  struct TViewMode {
    ITask& T;
    bool Old;
    // The previous view setting is restored by the destructor on every exit, including exceptions.
    explicit TViewMode(ITask& t) : T(t), Old(t.getReport2UseView()) { T.setReport2UseView(true); }
    ~TViewMode() { T.setReport2UseView(Old); }
  } viewMode(*task);
  IntfPtr<IReportData2> data = Report.getData2();
  const TBbh unit = task->getBbh();

  struct TDataCol {
    IntfPtr<IContextCell> Cell;
    int32_t Col, Span;
    std::string Field;
  };
  std::vector<TDataCol> cols;
  for (int32_t c = 0; c < ColCount; ++c) {
    IntfPtr<IContextCell> cell = Draw.getContextCell(dataRow, c);
    // Columns covered by a wider cell are skipped.
    if (!cell || cell->getCol() != c) continue;
    cols.push_back({cell, c, std::clamp(cell->getColSpan(), 1, ColCount - c),
                    cell->isDataCell() ? cell->getFieldName() : std::string()});
  }
  std::vector<std::vector<std::string>> rows;
  if (data) {
    data->seekBbh(task->getCurrentBbq(), unit.id, unit.type_, true);
    for (bool on = data->First(); on; on = data->next()) {
      // The unit's own total record, with ISHJ 1 and matching USERID and BTYPE, is left out. Any
      // total comes from the grid's total row instead.
      if (rtl::Trim(data->getStringByName("ISHJ")) == "1" && rtl::Trim(data->getStringByName("USERID")) == unit.id &&
          rtl::Trim(data->getStringByName("BTYPE")) == unit.type_)
        continue;
      std::vector<std::string> texts;
      for (const TDataCol& dc : cols)
        texts.push_back(dc.Field.empty() ? dc.Cell->getDisplayText()
                                         : dc.Cell->FormatDisplayText(data->getStringByName(dc.Field)));
      rows.push_back(std::move(texts));
    }
  }

  // Data rows end the grid unless a total row follows: a thin line under
  // each, and under the last one the grid's own bottom line.
  const bool hasTotal = Report.HasHjRow();
  std::vector<kit::TBorderLineRec> thin, closing;
  for (const TDataCol& dc : cols) {
    kit::TBorderLineRec l, t, r, b;
    dc.Cell->GetBorders(l, t, r, b);
    thin.push_back({b.Color, 1, 0, 0, 0});
    // The closing line comes from the cell in the same column of the grid's last row.
    if (IntfPtr<IContextCell> end = Draw.getContextCell(RowCount - 1, dc.Col)) end->GetBorders(l, t, r, b);
    closing.push_back(b);
  }
  IntfPtr<IReportDraw2> draw2 = Report.getDraw2();
  const double height = RowPoints(draw2 ? draw2->getOneDataRowHeight() : Draw.GetRowHeight(dataRow));
  // The last row has a different bottom line, so it keeps its own per-column format cache.
  std::vector<lxw_format*> formats(cols.size(), nullptr), lastFormats(cols.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    worksheet_set_row(Sheet, static_cast<lxw_row_t>(SheetRow), height, nullptr);
    // With a total row following, the data rows get no bottom line at all.
    const bool last = !hasTotal && i + 1 == rows.size();
    for (std::size_t k = 0; k < cols.size(); ++k)
      WriteCell(SheetRow, cols[k].Col, 1, cols[k].Span, *cols[k].Cell, rows[i][k],
                cols[k].Col + cols[k].Span == ColCount, hasTotal ? nullptr : last ? &closing[k] : &thin[k], false,
                false, last ? &lastFormats[k] : &formats[k]);
    ++SheetRow;
  }
  // The total row is the grid's last row and is written only when it lies below the data row.
  if (hasTotal && RowCount - 1 > dataRow) WriteGridRow(RowCount - 1, RowCount - 1);
  WriteHeaderLines(false);
}

}  // namespace

// ---------------------------------------------------------------------------

TRpExportExcel::TRpExportExcel() : F(std::make_unique<TImpl>()) {}
TRpExportExcel::~TRpExportExcel() = default;

std::string TRpExportExcel::SheetTitle(IReport& report) {
  const std::string name = report.getName();
  // Tabfmt 1 prefers the alias. Tabfmt 2 prefers the caption, then the alias. Either falls back to
  // the name, and any other value uses the name.
  switch (report.getPropertyInt("Tabfmt")) {
    case 1: {
      const std::string alias = report.getAlias();
      return alias.empty() ? name : alias;
    }
    case 2: {
      std::string title = report.getCaption();
      if (title.empty()) title = report.getAlias();
      return title.empty() ? name : title;
    }
    default: return name;
  }
}

void TRpExportExcel::AddReport(IReport& report) {
  if (!F->Workbook) throw rtl::Exception("(TRpExportExcel.AddReport)工作簿已保存");
  if (report.getType() == "RpType_View")
    throw rtl::Exception(rtl::Format("不支持视图表\"%s\"导出到Excel！", {SheetTitle(report)}));
  IntfPtr<IReportDraw> draw = report.getDraw();
  if (!draw) throw rtl::Exception("(TRpExportExcel.AddReport)报表没有表格");
  // Held for the rest of the call, for as long as the sheet is being written.
  TDesignZoom zoom(*draw);
  // The UTF-8 name is stored before the worksheet is added, because the writer keeps a pointer to
  // it.
  F->Utf8Names.push_back(platform::GbkToUtf8(F->UniqueSheetName(SheetTitle(report))));
  lxw_worksheet* sheet = workbook_add_worksheet(F->Workbook, F->Utf8Names.back().c_str());
  if (!sheet) throw rtl::Exception("(TRpExportExcel.AddReport)无法添加工作表");
  ++F->SheetCount;
  TSheetWriter writer(*F, sheet, report, *draw);
  // Query lists use the planar layout just as the second kind of report does.
  if (report.isReport2() || report.getType() == "RpType_QueryList")
    writer.WritePlanar();
  else
    writer.WriteFixed();
  writer.SetColumnWidths();
}

void TRpExportExcel::SaveToFile(const std::string& fileName) {
  if (!F->Workbook) throw rtl::Exception("(TRpExportExcel.SaveToFile)工作簿已保存");
  const lxw_error error = workbook_close(F->Workbook);
  // Cleared before the error check, so a failed close is not closed again and the destructor does
  // not free it.
  F->Workbook = nullptr;
  if (error != LXW_NO_ERROR)
    throw rtl::Exception(std::string("(TRpExportExcel.SaveToFile)") + lxw_strerror(error));
  std::string bytes;
  {
    std::ifstream in(F->Temp.NativeName(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // Errors reading the temporary file back raise before the target is touched.
    if (!in) throw rtl::Exception("(TRpExportExcel.SaveToFile)无法读取临时文件");
    bytes = all.str();
  }
  const fs::path target = platform::ResolvePath(platform::ToNativePath(fileName));
  // A non-zero result from the atomic write, or an unresolvable target, raises with a message
  // naming the file.
  if (target.empty() || platform::WriteFileAtomic(target, bytes))
    throw rtl::Exception("文件\"" + fileName + "\"\r\n可能正在被其他程序访问！");
}

// Exports one report. Every std::exception becomes false, with its message passed out through
// reason when one is given.
bool SaveReportAsExcel(IReport* report, const std::string& fileName, std::string* reason) {
  try {
    if (!report) throw rtl::Exception("没有当前报表");
    TRpExportExcel exporter;
    exporter.AddReport(*report);
    exporter.SaveToFile(fileName);
    return true;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
}

}  // namespace folium
