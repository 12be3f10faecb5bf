/*
 * Reads an XML report template (a TfrxReport root with TfrxReportPage children whose band elements
 * hold memo, line and picture views), lays it out into prepared pages and paints them with
 * QPainter. LoadFromFile fills FPages. PrepareReport runs Layout twice, so that "[TotalPages#]" is
 * known on the second pass. Print prepares the report if needed and sets each page's size and
 * orientation before drawing it. Evaluate fills memo text from the bound dataset, from built-in
 * names or from the FOnGetValue callback. Numbers read from the template fall back to defaults or
 * are clamped, so damaged values stay bounded.
 */
#include "tax/ui/FrReport.h"

#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "tax/ui/XmlDataSet.h"

#include <QDate>
#include <QFont>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tax {

namespace {

using platform::XmlNode;

// Bounds that keep a damaged template from running away.
constexpr int32_t kMaxRowCount = 100000;
constexpr int32_t kMaxPages = 10000;

// A missing, unparsable or non-finite attribute yields `def`; for example, "abc" or "inf" returns
// the default.
double Num(const XmlNode& n, const char* name, double def) {
  double v = def;
  const std::string text = n.Attribute(name);
  if (!text.empty() && !rtl::TryStrToFloat(text, v)) v = def;
  return std::isfinite(v) ? v : def;
}

// Only "True" (any case) or "1" count as true; "0", "False" or "yes" are false, and an absent
// attribute gives `def`.
bool Flag(const XmlNode& n, const char* name, bool def) {
  const std::string text = n.Attribute(name);
  if (text.empty()) return def;
  return rtl::SameText(text, "True") || text == "1";
}

// Horizontal and vertical names share one scale: 0 is left or top, 1 is centre, 2 is right or
// bottom, and anything unknown is 0.
int32_t AlignOf(const std::string& text) {
  if (text == "haCenter" || text == "vaCenter") return 1;
  if (text == "haRight" || text == "vaBottom") return 2;
  return 0;
}

// Returns false for other element names so the caller skips them. Font heights are stored
// negative, so the default -13 becomes 13, and a height outside 1..500 is reset to 13. Bold is bit
// 0 of Font.Style.
bool ReadView(const XmlNode& n, TfrxView& v) {
  if (n.NameIs("TfrxMemoView")) v.Kind = TfrxViewKind::Memo;
  else if (n.NameIs("TfrxLineView")) v.Kind = TfrxViewKind::Line;
  else if (n.NameIs("TfrxPictureView")) v.Kind = TfrxViewKind::Picture;
  else return false;
  v.Name = n.Attribute("Name");
  v.Left = Num(n, "Left", 0);
  v.Top = Num(n, "Top", 0);
  v.Width = Num(n, "Width", 0);
  v.Height = Num(n, "Height", 0);
  v.Text = n.Attribute("Text");
  v.HAlign = AlignOf(n.Attribute("HAlign"));
  v.VAlign = AlignOf(n.Attribute("VAlign"));
  v.FontName = n.Attribute("Font.Name");
  v.FontHeight = std::fabs(Num(n, "Font.Height", -13));
  if (v.FontHeight < 1 || v.FontHeight > 500) v.FontHeight = 13;
  v.Bold = (static_cast<int32_t>(Num(n, "Font.Style", 0)) & 1) != 0;
  v.FrameTyp = static_cast<int32_t>(Num(n, "Frame.Typ", 0));
  v.WordWrap = Flag(n, "WordWrap", false);
  v.Visible = Flag(n, "Visible", true);
  return true;
}

struct TBandName {
  const char* Element;
  TfrxBandKind Kind;
};
// Maps element names to band kinds only; bands stay in file order, and Layout picks them by kind.
constexpr TBandName kBands[] = {
    {"TfrxReportTitle", TfrxBandKind::ReportTitle},     {"TfrxPageHeader", TfrxBandKind::PageHeader},
    {"TfrxColumnHeader", TfrxBandKind::ColumnHeader},   {"TfrxMasterData", TfrxBandKind::MasterData},
    {"TfrxReportSummary", TfrxBandKind::ReportSummary}, {"TfrxPageFooter", TfrxBandKind::PageFooter},
};

// Paper defaults to 210×297 mm, swapped when landscape, and a side below 10 mm throws, which
// LoadFromFile catches. A negative band height becomes 0, and RowCount (default 1) is clamped to
// 0..kMaxRowCount. Child elements that match no band name are skipped.
TfrxReportPage ReadPage(const XmlNode& n) {
  TfrxReportPage page;
  page.Name = n.Attribute("Name");
  page.Landscape = n.Attribute("Orientation") == "poLandscape";
  page.PaperWidth = Num(n, "PaperWidth", page.Landscape ? 297 : 210);
  page.PaperHeight = Num(n, "PaperHeight", page.Landscape ? 210 : 297);
  if (page.PaperWidth < 10 || page.PaperHeight < 10) throw rtl::Exception("页面尺寸错误");
  page.PaperSize = static_cast<int32_t>(Num(n, "PaperSize", 9));
  page.LeftMargin = Num(n, "LeftMargin", 10);
  page.RightMargin = Num(n, "RightMargin", 10);
  page.TopMargin = Num(n, "TopMargin", 10);
  page.BottomMargin = Num(n, "BottomMargin", 10);
  for (XmlNode b = n.FirstChild(); b; b = b.NextSibling()) {
    if (!b.IsElement()) continue;
    for (const auto& kind : kBands) {
      if (!b.NameIs(kind.Element)) continue;
      TfrxBand band;
      band.Kind = kind.Kind;
      band.Name = b.Attribute("Name");
      band.Height = std::max(0.0, Num(b, "Height", 0));
      band.DataSetName = b.Attribute("DataSetName");
      band.RowCount = static_cast<int32_t>(std::clamp(Num(b, "RowCount", 1), 0.0, double(kMaxRowCount)));
      for (XmlNode v = b.FirstChild(); v; v = v.NextSibling()) {
        TfrxView view;
        if (v.IsElement() && ReadView(v, view)) band.Views.push_back(std::move(view));
      }
      page.Bands.push_back(std::move(band));
    }
  }
  return page;
}

// The stretch from `from` up to the byte `c`, skipping double-byte characters
// (whose trail byte may have the value of a bracket); npos when none.
size_t FindChar(const std::string& s, size_t from, char c) {
  // Stepping by CharLenAt makes `i` land only on lead bytes.
  for (size_t i = from; i < s.size(); i += rtl::CharLenAt(s, i))
    if (s[i] == c) return i;
  return std::string::npos;
}

std::string Unquote(std::string s) {
  // Strips the quotes only when both ends have one: "\"NAME\"" becomes NAME, while a lone quote is
  // kept.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

void TfrxReportPage::SetOrientation(bool landscape) {
  // Width and height are swapped only on a real change, so repeating the same orientation is
  // harmless.
  if (landscape == Landscape) return;
  Landscape = landscape;
  std::swap(PaperWidth, PaperHeight);
}

void TfrxReport::Clear() {
  FPages.clear();
  FPrepared.clear();
  PrintOptionsPrinter.clear();
}

// Clears first, so any failure leaves an empty report. Returns false for a missing file, a wrong
// root element, no pages, or an rtl::Exception such as the page-size error.
bool TfrxReport::LoadFromFile(const std::string& fileName) {
  Clear();
  try {
    if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(fileName))) return false;
    platform::XmlDocument doc;
    doc.LoadFromFile(fileName);
    const XmlNode root = doc.DocumentElement();
    if (!root || !root.NameIs("TfrxReport")) return false;
    for (XmlNode n = root.FirstChild(); n; n = n.NextSibling())
      if (n.IsElement() && n.NameIs("TfrxReportPage")) FPages.push_back(ReadPage(n));
    return !FPages.empty();
  } catch (const rtl::Exception&) {
    FPages.clear();
    return false;
  }
}

TfrxReportPage* TfrxReport::FindPage(const std::string& name) {
  for (auto& p : FPages)
    if (rtl::SameText(p.Name, name)) return &p;
  return nullptr;
}

TfrxView* TfrxReport::FindObject(const std::string& name) {
  for (auto& p : FPages)
    for (auto& b : p.Bands)
      for (auto& v : b.Views)
        if (rtl::SameText(v.Name, name)) return &v;
  return nullptr;
}

void TfrxReport::SetDataSet(const std::string& userName, const TXmlDataSet* dataSet) {
  FDataSetName = userName;
  FDataSet = dataSet;
}

// Copies text outside brackets verbatim, and from an unmatched '[' onward copies the rest
// unchanged. "第[Page#]页" on page 2 gives "第2页". Expressions are trimmed and may be wrapped in
// angle brackets. "Page#" and "TotalPages#" must match exactly, while "Date" and the dataset name
// ignore case. Anything unresolved, or a callback returning nullopt, adds "".
std::string TfrxReport::Evaluate(const std::string& text, int32_t record, int32_t page, int32_t total) const {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = FindChar(text, i, '[');
    const size_t close = open == std::string::npos ? std::string::npos : FindChar(text, open + 1, ']');
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    std::string expr = rtl::Trim(text.substr(open + 1, close - open - 1));
    if (expr.size() >= 2 && expr.front() == '<' && expr.back() == '>') expr = expr.substr(1, expr.size() - 2);
    const size_t dot = FindChar(expr, 0, '.');
    if (expr == "Page#") {
      out += std::to_string(page);
    } else if (expr == "TotalPages#") {
      out += std::to_string(total);
    } else if (rtl::SameText(expr, "Date")) {
      out += platform::fromQ(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    } else if (dot != std::string::npos && FDataSet && rtl::SameText(expr.substr(0, dot), FDataSetName)) {
      out += FDataSet->Value(record, Unquote(expr.substr(dot + 1)));
    } else if (FOnGetValue) {
      out += FOnGetValue(expr).value_or("");
    }
    i = close + 1;
  }
  return out;
}

// Works in pixels (kFrxPixelsPerMm per mm) and reserves the combined height of all page footers at
// the bottom. Page numbers run on across template pages, and the report title prints only on the
// first page of each template page. A master band bound to the dataset repeats once per record, a
// band naming another dataset gives no rows, and an unbound band repeats RowCount times. The
// summary uses the last record index. Returns the number of pages.
int32_t TfrxReport::Layout(int32_t totalPages) {
  FPrepared.clear();
  int32_t pageNo = 0;
  for (const TfrxReportPage& tpl : FPages) {
    const double px = kFrxPixelsPerMm;
    const double left = tpl.LeftMargin * px;
    const double top = tpl.TopMargin * px;
    const double bottom = (tpl.PaperHeight - tpl.BottomMargin) * px;
    double footer = 0;
    for (const auto& b : tpl.Bands)
      if (b.Kind == TfrxBandKind::PageFooter) footer += b.Height;
    double y = top;
    bool titled = false;

    // Offsets each view by the left margin and the current y; only memos get their text evaluated
    // with the record and page numbers.
    auto place = [&](const TfrxBand& band, int32_t record) {
      TPreparedPage& page = FPrepared.back();
      for (const TfrxView& v : band.Views) {
        TPreparedItem item{v};
        item.View.Left += left;
        item.View.Top += y;
        if (v.Kind == TfrxViewKind::Memo) item.View.Text = Evaluate(v.Text, record, pageNo, totalPages);
        page.Items.push_back(std::move(item));
      }
      y += band.Height;
    };
    auto bands = [&](TfrxBandKind kind, int32_t record) {
      for (const auto& b : tpl.Bands)
        if (b.Kind == kind) place(b, record);
    };
    auto endPage = [&](int32_t record) {
      // Footers sit at a fixed place above the bottom margin, whatever space the bands above them
      // used.
      y = bottom - footer;
      bands(TfrxBandKind::PageFooter, record);
    };
    auto newPage = [&](int32_t record) {
      if (++pageNo > kMaxPages) throw rtl::Exception("报表页数过多");
      FPrepared.push_back({tpl.Landscape, tpl.PaperWidth, tpl.PaperHeight, tpl.PaperSize, {}});
      y = top;
      if (!titled) bands(TfrxBandKind::ReportTitle, record);
      titled = true;
      bands(TfrxBandKind::PageHeader, record);
      bands(TfrxBandKind::ColumnHeader, record);
    };
    // A band taller than the page still gets a page of its own, once.
    auto fit = [&](const TfrxBand& band, int32_t record) {
      // The 0.5 px tolerance makes "something is already on the page" the condition for a break.
      if (y + band.Height > bottom - footer && y > top + 0.5) {
        endPage(record);
        newPage(record);
      }
    };

    newPage(0);
    int32_t last = 0;
    for (const auto& b : tpl.Bands) {
      if (b.Kind == TfrxBandKind::MasterData) {
        const bool bound = FDataSet && !b.DataSetName.empty() && rtl::SameText(b.DataSetName, FDataSetName);
        const int32_t rows = bound ? FDataSet->RecordCount() : (b.DataSetName.empty() ? b.RowCount : 0);
        for (int32_t r = 0; r < rows; ++r) {
          fit(b, r);
          place(b, r);
          last = r;
        }
      } else if (b.Kind == TfrxBandKind::ReportSummary) {
        fit(b, last);
        place(b, last);
      }
    }
    endPage(last);
  }
  return pageNo;
}

// Positions depend only on band heights and row counts, never on text, so the second pass yields
// the same page count and fills "TotalPages#" with it.
void TfrxReport::PrepareReport() {
  const int32_t total = Layout(0);
  Layout(total);
}

// The printer's full-page flag and page layout are saved and restored, including when the painter
// cannot start, in which case an exception is raised. Each page's layout is set before newPage, so
// pages may differ in size and orientation. The scale maps layout pixels at 96 per inch onto the
// printer's resolution.
void TfrxReport::Print(QPrinter& printer) {
  if (FPrepared.empty()) PrepareReport();
  if (FPrepared.empty()) return;
  auto layoutOf = [](const TPreparedPage& p) {
    const double w = std::min(p.PaperWidth, p.PaperHeight), h = std::max(p.PaperWidth, p.PaperHeight);
    // For the user-defined paper code, a custom size is built from the shorter and longer sides,
    // and orientation is applied separately.
    QPageSize size = p.PaperSize != folium::kit::DMPAPER_USER
                         ? folium::kit::PageSizeOfPaperCode(p.PaperSize)
                         : QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, p.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
  };
  const bool fullPage = printer.fullPage();
  const QPageLayout before = printer.pageLayout();
  printer.setFullPage(true);
  printer.setPageLayout(layoutOf(FPrepared.front()));
  QPainter painter;
  if (!painter.begin(&printer)) {
    printer.setFullPage(fullPage);
    printer.setPageLayout(before);
    throw rtl::Exception("打印失败，请检查打印机是否连通！");
  }
  const double scale = printer.resolution() / 96.0;
  for (size_t i = 0; i < FPrepared.size(); ++i) {
    if (i > 0) {
      printer.setPageLayout(layoutOf(FPrepared[i]));
      printer.newPage();
    }
    PaintPreparedPage(painter, FPrepared[i], scale);
  }
  painter.end();
  printer.setFullPage(fullPage);
  printer.setPageLayout(before);
}

// save and restore keep the scale and pen from leaking into the caller's painter. A line runs from
// its box's top-left to its bottom-right corner, so a zero width or height draws a straight line.
// Memo text is inset 2 px horizontally and 1 px vertically. Frame bits 1, 2, 4 and 8 draw the
// left, right, top and bottom edges after the text.
void PaintPreparedPage(QPainter& painter, const TPreparedPage& page, double scale) {
  painter.save();
  painter.scale(scale, scale);
  painter.setPen(QPen(Qt::black, 1));
  for (const TPreparedItem& item : page.Items) {
    const TfrxView& v = item.View;
    if (!v.Visible) continue;
    const QRectF r(v.Left, v.Top, v.Width, v.Height);
    switch (v.Kind) {
      case TfrxViewKind::Line:
        painter.drawLine(QPointF(v.Left, v.Top), QPointF(v.Left + v.Width, v.Top + v.Height));
        break;
      case TfrxViewKind::Picture:
        if (!v.Picture.isNull()) painter.drawImage(r, v.Picture);
        break;
      case TfrxViewKind::Memo: {
        // With no font name the memo falls back to 宋体; the height is rounded to whole pixels.
        QFont font(v.FontName.empty() ? platform::toQ("宋体") : platform::toQ(v.FontName));
        font.setPixelSize(static_cast<int>(std::lround(v.FontHeight)));
        font.setBold(v.Bold);
        painter.setFont(font);
        int flags = v.HAlign == 1 ? Qt::AlignHCenter : v.HAlign == 2 ? Qt::AlignRight : Qt::AlignLeft;
        flags |= v.VAlign == 1 ? Qt::AlignVCenter : v.VAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
        if (v.WordWrap) flags |= Qt::TextWordWrap;
        QString text = platform::toQ(v.Text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        painter.drawText(r.adjusted(2, 1, -2, -1), flags, text);
        if (v.FrameTyp & 1) painter.drawLine(r.topLeft(), r.bottomLeft());
        if (v.FrameTyp & 2) painter.drawLine(r.topRight(), r.bottomRight());
        if (v.FrameTyp & 4) painter.drawLine(r.topLeft(), r.topRight());
        if (v.FrameTyp & 8) painter.drawLine(r.bottomLeft(), r.bottomRight());
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace tax
