#include "folium/facade/UPrintClassImpl.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "folium/base/strfunc.h"
#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

int32_t RoundEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

bool Numeric(const TPrintCell& c) { return c.DataType == 'I' || c.DataType == 'N'; }

double ReadNumber(const std::string& text, double unreadable) {
  double v = 0;
  return rtl::TryStrToFloat(text, v) ? v : unreadable;
}

// Width and height of the content other than the data rows, at the scale.
TSize ContentSize(const TPrintReport& r, const TPrintInfo& info, double sx, double sy,
                  int32_t pageIndex) {
  double w = 0, h = 0;
  if (info.MultiPage == 1) {
    int32_t cols = info.FixColCount, rows = info.FixRowCount, fc = 0, fr = 0;
    if (pageIndex < static_cast<int32_t>(info.Pages.size())) {
      const TPageRange& p = info.Pages[pageIndex];
      fc = p.FirstCol, fr = p.FirstRow, cols = p.ColCount, rows = p.RowCount;
    } else {
      fc = info.FixColCount, fr = info.FixRowCount;
      cols = info.FloatColCount, rows = info.FloatRowCount;
    }
    for (int32_t c = 0; c < std::min<int32_t>(info.FixColCount, r.ColWidths.size()); ++c) w += r.ColWidths[c];
    for (int32_t c = fc; c < std::min<int32_t>(fc + cols, r.ColWidths.size()); ++c) w += r.ColWidths[c];
    for (int32_t i = 0; i < std::min<int32_t>(info.FixRowCount, r.RowHeights.size()); ++i) h += r.RowHeights[i];
    for (int32_t i = fr; i < std::min<int32_t>(fr + rows, r.RowHeights.size()); ++i) h += r.RowHeights[i];
  } else {
    w = r.GridWidth();
    h = r.GridHeight();
    if (r.Variable && r.DataRow >= 0 && r.DataRow < static_cast<int32_t>(r.RowHeights.size()))
      h -= r.RowHeights[r.DataRow];
  }
  for (const TPrintHeadCell& hc : r.HeadCells) {
    w = std::max<double>(w, hc.Rect.Right);
    if (hc.Rect.Top < 0) h += -hc.Rect.Top;  // above the grid
    else if (hc.Rect.Bottom > r.GridHeight()) h += hc.Rect.Bottom - r.GridHeight();
  }
  return TSize{static_cast<int32_t>(std::floor(w * sx)), static_cast<int32_t>(std::floor(h * sy))};
}

void FitScale(const TPrintReport& r, TPrintInfo& info) {
  TSize c = ContentSize(r, info, 1, 1, 0);
  double ch = c.cy + (r.Variable ? double(r.DataRowHeight) * info.RowsPerPage : 0);
  double fw = info.PaperRect.Right - info.MarginLeft - info.MarginRight;
  double fh = info.PaperRect.Bottom - info.MarginTop - info.MarginBottom;
  info.ScaleX = c.cx > 0 ? fw / c.cx : 1;
  info.ScaleY = ch > 0 ? fh / ch : 1;
}

int32_t RowsPerPageThatFit(const TPrintReport& r, const TPrintInfo& info) {
  TSize c = ContentSize(r, info, info.ScaleX, info.ScaleY, 0);
  double free = info.PaperRect.Bottom - c.cy - info.MarginTop - info.MarginBottom;
  double step = r.DataRowHeight * info.ScaleY;
  if (step == 0) return 1;
  return std::max(0, static_cast<int32_t>(std::floor(free / step)));
}

// Bands of visible lines from `first` on, `per` to a band: first and last line.
std::vector<std::pair<int32_t, int32_t>> Bands(const std::vector<int32_t>& sizes, int32_t first,
                                               int32_t per) {
  if (per < 1) throw rtl::Exception("分页的行数或列数不能为0");
  std::vector<std::pair<int32_t, int32_t>> bands;
  int32_t inBand = 0;
  for (int32_t i = first; i < static_cast<int32_t>(sizes.size()); ++i) {
    if (sizes[i] == 0) continue;
    if (inBand == 0) bands.push_back({i, i});
    bands.back().second = i;
    if (++inBand == per) inBand = 0;
  }
  if (bands.empty()) bands.push_back({first, first - 1});  // fixed lines only
  return bands;
}

void FixedPagination(const TPrintReport& r, TPrintInfo& info) {
  auto rows = Bands(r.RowHeights, info.FixRowCount, info.FloatRowCount);
  auto cols = Bands(r.ColWidths, info.FixColCount, info.FloatColCount);
  info.Pages.clear();
  for (auto& rb : rows)
    for (auto& cb : cols)
      info.Pages.push_back(
          TPageRange{cb.first, rb.first, rb.second - rb.first + 1, cb.second - cb.first + 1});
  info.PageCount = static_cast<int32_t>(info.Pages.size());
}

void CalcPageCount(const TPrintReport& r, TPrintInfo& info) {
  bool fitting = info.PrintMode == 1 || info.PrintMode == 2;
  int32_t rowsAtStart = info.RowsPerPage;
  if (fitting) {
    FitScale(r, info);
    if (info.RowsPerPage == 0 && r.Variable) {
      if (info.ScaleX < info.ScaleY) info.ScaleY = info.ScaleX;
      info.RowsPerPage = RowsPerPageThatFit(r, info);
      FitScale(r, info);
    }
    if (info.PrintMode == 2) info.ScaleX = info.ScaleY = std::min({1.0, info.ScaleX, info.ScaleY});
    if (rowsAtStart == 0 && info.PrintMode == 2 && r.Variable)
      info.RowsPerPage = RowsPerPageThatFit(r, info);
  } else if (info.RowsPerPage == 0 && r.Variable) {
    info.RowsPerPage = RowsPerPageThatFit(r, info);
  }
  if (r.Variable) {
    int32_t n = static_cast<int32_t>(r.Records.size());
    info.PageCount = info.RowsPerPage > 0 ? (n + info.RowsPerPage - 1) / info.RowsPerPage : 0;
    info.PageCount = std::max(1, info.PageCount);
  } else {
    info.PageCount = 1;
    if (info.MultiPage != 1 && r.SubReportPages > 0) info.PageCount = r.SubReportPages;
  }
  if (info.VCenter || info.HCenter) {
    TSize c = ContentSize(r, info, info.ScaleX, info.ScaleY, 0);
    int32_t ch = c.cy + (r.Variable ? static_cast<int32_t>(std::floor(
                                          r.DataRowHeight * info.ScaleY * info.RowsPerPage))
                                    : 0);
    if (info.HCenter) {
      int32_t d = (info.PaperRect.Right - info.MarginLeft - info.MarginRight - c.cx) / 2;
      if (d > 0) info.MarginLeft += d, info.MarginRight += d;
    }
    if (info.VCenter) {
      int32_t d = (info.PaperRect.Bottom - info.MarginTop - info.MarginBottom - ch) / 2;
      if (d > 0) info.MarginTop += d, info.MarginBottom += d;
    }
  }
}

}  // namespace

TPageGeometry A4Geometry(bool landscape) {
  // 210 x 297 mm less the usual 1/6 inch unprintable edge, at 96 per inch.
  int32_t w = RoundEven(210 / 25.4 * 96) - 32, h = RoundEven(297 / 25.4 * 96) - 32;
  return landscape ? TPageGeometry{h, w} : TPageGeometry{w, h};
}

int32_t TPrintReport::GridWidth() const {
  int32_t w = 0;
  for (int32_t x : ColWidths) w += x;
  return w;
}

int32_t TPrintReport::GridHeight() const {
  int32_t h = 0;
  for (int32_t x : RowHeights) h += x;
  return h;
}

const TPrintCell* TPrintReport::CellAt(int32_t row, int32_t col) const {
  for (const TPrintCell& c : Cells)
    if (c.Row == row && c.Col == col) return &c;
  return nullptr;
}

bool TPrintReport::HasHjRow() const {
  return std::any_of(Cells.begin(), Cells.end(), [](const TPrintCell& c) { return c.IsHj; });
}

TPrintInfo CalcPrintInfo(const TrpfPrintOption& o, const TPrintReport& r, const TPageGeometry& g) {
  try {
    TPrintInfo info;
    auto mm = [&](int32_t v) { return RoundEven(v * g.PixelsPerMm); };
    info.MarginLeft = mm(o.MarginLeft);
    info.MarginTop = mm(o.MarginTop);
    info.MarginRight = mm(o.MarginRight);
    info.MarginBottom = mm(o.MarginBottom);
    info.ViewRate = o.PreViewRate > 0 ? static_cast<double>(o.PreViewRate) : 1;
    // A stored rate of 0 would print nothing visible; it means 100 %.
    double rate = o.PrintRate > 0 ? static_cast<double>(o.PrintRate) : 1;
    info.ScaleX = info.ScaleY = rate;
    info.RowsPerPage = std::max(0, o.RowsPerPage);
    info.HCenter = o.HCenter;
    info.VCenter = o.VCenter;
    info.HeadCellMode = o.AlwaysHead;
    info.SubtotalMode = o.SumOnPerPage;
    info.PrintMode = o.PrintMode;
    info.PrintZero = o.PrintZero;
    info.NoPrintData = false;
    info.PageTail = o.PageTail;
    info.PaperRect = Rect(0, 0, g.PaperWidth, g.PaperHeight);
    info.FixRowCount = o.FixRowCount;
    info.FixColCount = o.FixColCount;
    info.FloatRowCount = o.FloatRowCount;
    info.FloatColCount = o.FloatColCount;
    // Variable-length pagination of a fixed report is never offered; it
    // prints as a single page.
    info.MultiPage = (o.MultiPage == 2 && !r.Variable) ? 0 : o.MultiPage;
    CalcPageCount(r, info);
    if (info.MultiPage == 1) FixedPagination(r, info);
    return info;
  } catch (const rtl::Exception& e) {
    throw rtl::Exception(std::string("访问打印机失败！\r\n") + e.Message());
  } catch (const std::exception& e) {
    throw rtl::Exception(std::string("访问打印机失败！\r\n") + e.what());
  }
}

std::vector<int32_t> PrintJobPages(const TPrintSelectInfo& s, int32_t pageCount) {
  int32_t copies = std::max(1, s.Copies);
  int32_t outer = s.Collate ? copies : 1, inner = s.Collate ? 1 : copies;
  std::vector<int32_t> pages;
  for (int32_t o = 0; o < outer; ++o)
    for (int32_t p = 1; p <= pageCount; ++p)
      if (IsPageSelected(s, p))
        for (int32_t i = 0; i < inner; ++i) pages.push_back(p);
  return pages;
}

std::string PageNumberText(const std::string& pattern, int32_t n, int32_t pageCount,
                           const QDateTime& now) {
  if (pattern.empty()) return "第" + std::to_string(n) + "页";
  std::string t = pattern;
  auto replace = [&t](const std::string& from, const std::string& to) {
    for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size()))
      t.replace(at, from.size(), to);
  };
  for (const char* gone : {"&c", "&C", "&R", "&r", "&L", "&l"}) replace(gone, "");
  const QDate d = now.date();
  const QTime tm = now.time();
  replace("&p", std::to_string(n));
  replace("&P", IntToChineseDigits(n));
  replace("&s", std::to_string(pageCount));
  replace("&S", IntToChineseDigits(pageCount));
  for (const char* y : {"&y", "&Y"}) replace(y, std::to_string(d.year()));
  for (const char* m : {"&m", "&M"}) replace(m, std::to_string(d.month()));
  for (const char* dd : {"&d", "&D"}) replace(dd, std::to_string(d.day()));
  for (const char* w : {"&w", "&W"}) replace(w, std::to_string(d.dayOfWeek() % 7));
  for (const char* h : {"&h", "&H"}) replace(h, std::to_string(tm.hour()));
  for (const char* mi : {"&n", "&N"}) replace(mi, std::to_string(tm.minute()));
  replace("\\r", "\r");
  replace("\\n", "\n");
  return t;
}

// --- painting -------------------------------------------------------------

TPainterPageCanvas::TPainterPageCanvas(QPainter& painter, double dpiX, double dpiY,
                                       int32_t originX, int32_t originY)
    : FPainter(painter) {
  double fx = dpiX / 96.0, fy = dpiY / 96.0;
  FPainter.setWindow(0, 0, 5000, 5000);
  FPainter.setViewport(RoundEven(originX * fx), RoundEven(originY * fy), RoundEven(5000 * fx),
                       RoundEven(5000 * fy));
  QFont font(platform::toQ("宋体"));
  font.setPixelSize(12);
  FPainter.setFont(font);
  FPainter.setPen(QPen(Qt::black, 0));
}

void TPainterPageCanvas::Text(const TRect& r, const std::string& text) {
  FPainter.drawText(QRect(r.Left + 2, r.Top, r.Right - r.Left - 4, r.Bottom - r.Top),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, platform::toQ(text));
}

void TPainterPageCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  FPainter.drawLine(x1, y1, x2, y2);
}

TSize TPainterPageCanvas::TextExtent(const std::string& text) {
  QFontMetrics m(FPainter.font());
  return TSize{m.horizontalAdvance(platform::toQ(text)), m.height()};
}

void TPainterPageCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  QFontMetrics m(FPainter.font());
  FPainter.drawText(x, y + m.ascent(), platform::toQ(text));
}

namespace {

class TPagePainter {
 public:
  TPagePainter(const TPrintReport& r, const TPrintInfo& i, TPageCanvas& c)
      : R(r), I(i), C(c) {
    // Head cells above the grid push the grid down.
    for (const TPrintHeadCell& h : R.HeadCells) Y0 = std::max(Y0, -h.Rect.Top);
  }

  std::string FilterText(const TPrintCell& cell, std::string text) const {
    if (I.NoPrintData && cell.IsData) return {};
    if (!I.PrintZero && cell.IsData && Numeric(cell) && ReadNumber(text, -1) == 0) return {};
    return text;
  }

  int32_t X(int32_t col) const {
    double x = 0;
    for (int32_t c = 0; c < col; ++c) x += ColW(c);
    return RoundEven(x * I.ScaleX);
  }
  double ColW(int32_t c) const { return Hidden.count(c) ? 0 : R.ColWidths[c]; }

  void Cell(const TRect& rc, const std::string& text) {
    if (rc.Right <= rc.Left || rc.Bottom <= rc.Top) return;
    C.Line(rc.Left, rc.Top, rc.Right, rc.Top);
    C.Line(rc.Left, rc.Bottom, rc.Right, rc.Bottom);
    C.Line(rc.Left, rc.Top, rc.Left, rc.Bottom);
    C.Line(rc.Right, rc.Top, rc.Right, rc.Bottom);
    if (!text.empty()) C.Text(rc, text);
  }

  // One grid row at y (scaled) with its own texts.
  int32_t GridRow(int32_t row, int32_t y, const std::function<std::string(const TPrintCell&)>& text,
                  std::vector<int32_t>* cols = nullptr) {
    int32_t h = static_cast<int32_t>(std::floor(R.RowHeights[row] * I.ScaleY));
    if (R.RowHeights[row] == 0 || HiddenRows.count(row)) return y;
    for (int32_t c = 0; c < static_cast<int32_t>(R.ColWidths.size()); ++c) {
      if (cols && std::find(cols->begin(), cols->end(), c) == cols->end()) continue;
      const TPrintCell* cell = R.CellAt(row, c);
      Cell(Rect(X(c), y, X(c + 1), y + h), cell ? text(*cell) : std::string());
    }
    return y + h;
  }

  void HeadCells(bool firstPage, bool lastPage, int32_t gridBottom) {
    bool top = I.HeadCellMode == 1 || I.HeadCellMode == 2 || firstPage;
    bool bottom = I.HeadCellMode == 1 || lastPage;
    for (const TPrintHeadCell& h : R.HeadCells) {
      bool below = h.Rect.Top >= R.GridHeight();
      if (below ? !bottom : !top) continue;
      TRect rc{RoundEven(h.Rect.Left * I.ScaleX), h.Rect.Top + Y0,
               RoundEven(h.Rect.Right * I.ScaleX), h.Rect.Bottom + Y0};
      if (below) {
        int32_t height = rc.Bottom - rc.Top;
        rc.Top = gridBottom + 10;
        rc.Bottom = rc.Top + height;
      }
      if (!h.Text.empty()) C.Text(rc, h.Text);
    }
  }

  void Fixed(int32_t pageIndex) {
    if (I.MultiPage == 1 && pageIndex < static_cast<int32_t>(I.Pages.size())) {
      const TPageRange& p = I.Pages[pageIndex];
      for (int32_t r = I.FixRowCount; r < static_cast<int32_t>(R.RowHeights.size()); ++r)
        if (r < p.FirstRow || r >= p.FirstRow + p.RowCount) HiddenRows.insert(r);
      for (int32_t c = I.FixColCount; c < static_cast<int32_t>(R.ColWidths.size()); ++c)
        if (c < p.FirstCol || c >= p.FirstCol + p.ColCount) Hidden.insert(c);
    }
    int32_t y = Y0;
    for (int32_t row = 0; row < static_cast<int32_t>(R.RowHeights.size()); ++row)
      y = GridRow(row, y, [&](const TPrintCell& c) { return FilterText(c, c.Text); });
    HeadCells(pageIndex == 0, pageIndex == I.PageCount - 1, y);
  }

  void Variable(int32_t pageIndex) {
    bool last = pageIndex >= I.PageCount - 1;
    bool doSubtotal = I.SubtotalMode == 1 && R.HasHjRow() && !last;
    size_t cols = R.ColWidths.size();
    std::vector<double> sums(cols, 0);
    int32_t y = Y0;
    // The rows above the data row head every page, so that a continuation
    // page still shows its column titles.
    for (int32_t row = 0; row < R.DataRow; ++row)
      y = GridRow(row, y, [&](const TPrintCell& c) { return FilterText(c, c.Text); });
    int32_t dataTop = y;
    size_t first = static_cast<size_t>(pageIndex) * std::max(0, I.RowsPerPage);
    for (int32_t i = 0; i < I.RowsPerPage; ++i) {
      size_t k = first + i;
      bool have = k < R.Records.size();
      if (!have && !(pageIndex == 0 && i == 0)) break;
      int32_t top = y;
      int32_t bottom = dataTop + static_cast<int32_t>(std::floor(R.DataRowHeight * (i + 1) * I.ScaleY));
      bool subtotalRow = have && R.Records[k].Option.rfind("1", 0) == 0;
      for (size_t c = 0; c < cols; ++c) {
        const TPrintCell* t = R.CellAt(R.DataRow, static_cast<int32_t>(c));
        std::string text;
        if (t && have) {
          auto v = R.Records[k].Values.find(t->Field);
          text = v == R.Records[k].Values.end() ? std::string() : v->second;
          if (doSubtotal && !subtotalRow && Numeric(*t)) sums[c] += ReadNumber(text, 0);
          text = FilterText(*t, text);
        }
        Cell(Rect(X(static_cast<int32_t>(c)), top, X(static_cast<int32_t>(c) + 1), bottom), text);
      }
      y = bottom;
      if (!have) break;
    }
    // Rows below the data row follow the last data row of every page: in
    // mode 1 as the page subtotal before the last page, in mode 2 as they
    // stand; mode 0 keeps them for the last page and modes 3 and up only
    // close the grid with a line.
    for (int32_t row = R.DataRow + 1; row < static_cast<int32_t>(R.RowHeights.size()); ++row) {
      bool paint = I.SubtotalMode < 3 && (I.SubtotalMode != 0 || last);
      if (!paint) {
        C.Line(0, y, X(static_cast<int32_t>(cols)), y);
        continue;
      }
      y = GridRow(row, y, [&](const TPrintCell& c) {
        std::string text = FilterText(c, c.Text);
        const TPrintCell* t = R.CellAt(R.DataRow, c.Col);
        if (c.IsHj && t && Numeric(*t)) {
          if (doSubtotal) text = FormatSum(*t, sums[c.Col]);
          if (!I.PrintZero) text = FilterText(*t, text);
        } else if (doSubtotal) {
          std::string bare;
          for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            if (text.compare(i, 2, "　") == 0) { ++i; continue; }
            bare += text[i];
          }
          if (bare.find("合计") != std::string::npos || bare.find("总计") != std::string::npos)
            text = "本页小计";
        }
        return text;
      });
    }
    HeadCells(pageIndex == 0, last, y);
  }

  static std::string FormatSum(const TPrintCell& t, double v) {
    char buf[64];
    if (t.DataType == 'I') std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

  void PageNumber(int32_t page, const QDateTime& now) {
    std::string text = PageNumberText(I.PageTail, I.FirstPageNumber - 1 + page, I.PageCount, now);
    TSize e = C.TextExtent(text);
    int32_t x = I.PaperRect.Left + (I.PaperRect.Right - I.PaperRect.Left - e.cx) / 2 - I.MarginLeft;
    int32_t y = I.PaperRect.Bottom - RoundEven(1.5 * e.cy) - I.MarginTop;
    C.TextOut(x, y, text);
  }

  const TPrintReport& R;
  const TPrintInfo& I;
  TPageCanvas& C;
  std::set<int32_t> Hidden, HiddenRows;
  int32_t Y0 = 0;
};

}  // namespace

void PaintPage(const TPrintReport& report, const TPrintInfo& info, int32_t pageIndex,
               TPageCanvas& canvas, const QDateTime& now) {
  TPagePainter p(report, info, canvas);
  if (report.Variable) p.Variable(pageIndex);
  else p.Fixed(pageIndex);
  if (info.ShowPageNumber) p.PageNumber(pageIndex + 1, now);
}

void PrintReportPages(QPrinter& printer, const TPrintReport& report, const TPrintInfo& info,
                      const TPrintSelectInfo& selection) {
  printer.setDocName(platform::toQ(report.Title));
  QPainter painter;
  // A page range selecting nothing still opens and closes the document.
  if (!painter.begin(&printer)) throw rtl::Exception("打印失败，请检查打印机是否连通！");
  try {
    bool firstPage = true;
    for (int32_t page : PrintJobPages(selection, info.PageCount)) {
      if (!firstPage && !printer.newPage()) throw rtl::Exception("new page");
      firstPage = false;
      painter.save();
      TPainterPageCanvas canvas(painter, printer.logicalDpiX(), printer.logicalDpiY(),
                                info.PaperRect.Left + info.MarginLeft,
                                info.PaperRect.Top + info.MarginTop);
      PaintPage(report, info, page - 1, canvas);
      painter.restore();
    }
  } catch (const std::exception&) {
    painter.end();
    throw rtl::Exception("打印失败，请检查打印机是否连通！");
  }
  painter.end();
}

void ApplyPrinterSettings(const TrpfPrintOption& o) {
  if (!o.PrinterName.empty()) kit::SelectPrinterByName(o.PrinterName);
  if (o.PageType == kit::DMPAPER_USER) kit::SetPrinterUserPaper(o.PageSizeWidth, o.PageSizeHeight);
  else if (o.PageType > 0) kit::SetPrinterPaperSize(o.PageType);
  kit::Printer().setPageOrientation(o.Orient == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

TPageGeometry PrinterGeometry() {
  TPageGeometry g;
  kit::GetPrinterPageSize96(g.PaperWidth, g.PaperHeight);
  return g;
}

TPrintInfo PrintReport(const TrpfPrintOption& option, const TPrintReport& report,
                       const TPrintSelectInfo& selection, bool showPageNumber) {
  kit::CheckPrinterInstalled(true);
  TrpfPrintOption o = option;
  o.PrinterName = selection.PrinterName;
  TPrintInfo info;
  try {
    ApplyPrinterSettings(o);
  } catch (const rtl::Exception& e) {
    throw rtl::Exception(std::string("访问打印机失败！\r\n") + e.Message());
  }
  info = CalcPrintInfo(o, report, PrinterGeometry());
  info.ShowPageNumber = showPageNumber;
  PrintReportPages(kit::Printer(), report, info, selection);
  return info;
}

}  // namespace folium
