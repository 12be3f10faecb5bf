// Report printing: the page calculation from a given page geometry, the
// painting of pages onto a recording canvas, and one real PDF print job.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <vector>

#include "folium/facade/UPrintClassImpl.h"
#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"
#include "support/Tool.h"

namespace folium {
namespace {

// 800 x 1000 units, 4 units a millimetre: 10 mm margins are 40 units.
const TPageGeometry kPage{800, 1000, 4.0};

TrpfPrintOption Options() {
  TrpfPrintOption o;
  o.MarginLeft = o.MarginTop = o.MarginRight = o.MarginBottom = 10;
  o.PrintRate = 1;
  o.PreViewRate = 1;
  return o;
}

// A list of `records` records: title row, column titles, the data row, a
// total row; four columns of 100.
TPrintReport ListReport(int records) {
  TPrintReport r;
  r.Title = "清单";
  r.Variable = true;
  r.ColWidths = {100, 100, 100, 100};
  r.RowHeights = {30, 25, 20, 25};
  r.DataRow = 2;
  r.DataRowHeight = 20;
  auto text = [](int32_t row, int32_t col, const char* t) {
    return TPrintCell{row, col, t, "", 0, false, false};
  };
  r.Cells = {
      text(0, 0, "销售清单"), text(1, 0, "品名"), text(1, 1, "数量"), text(1, 2, "金额"),
      text(1, 3, "备注"),
      {2, 0, "", "MC", 0, true, false}, {2, 1, "", "SL", 'I', true, false},
      {2, 2, "", "JE", 'N', true, false}, {2, 3, "", "BZ", 0, true, false},
      text(3, 0, "合  计"), {3, 1, "900", "", 'I', true, true}, {3, 2, "1035.00", "", 'N', true, true},
  };
  for (int i = 1; i <= records; ++i)
    r.Records.push_back({{{"MC", "货" + std::to_string(i)},
                          {"SL", std::to_string(i)},
                          {"JE", std::to_string(i) + ".50"},
                          {"BZ", i == 1 ? "0" : ""}},
                         ""});
  return r;
}

TPrintReport GridReport(std::vector<int32_t> rows, std::vector<int32_t> cols) {
  TPrintReport r;
  r.RowHeights = std::move(rows);
  r.ColWidths = std::move(cols);
  for (int32_t y = 0; y < static_cast<int32_t>(r.RowHeights.size()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(r.ColWidths.size()); ++x)
      r.Cells.push_back(
          {y, x, "R" + std::to_string(y) + "C" + std::to_string(x), "", 0, false, false});
  return r;
}

TEST(PrintCalcTest, PageCountScaleAndRowsPerPage) {
  struct Case {
    const char* name;
    TPrintReport report;
    int mode;
    double rate;
    int rowsPerPage;
    int expectRows, expectPages;
    double expectSx, expectSy;
  };
  TPrintReport wide = GridReport({100}, {1440});
  TPrintReport huge = ListReport(45);
  huge.RowHeights = {900, 25, 20, 25};
  const Case cases[] = {
      // (1000 - 80 other rows - 80 margins) / 20 = 42 rows fit.
      {"fit rows at 100%", ListReport(45), 0, 1, 0, 42, 2, 1, 1},
      {"fixed rows per page", ListReport(45), 0, 1, 20, 20, 3, 1, 1},
      {"no records", ListReport(0), 0, 1, 20, 20, 1, 1, 1},
      {"fit rows at 200%", ListReport(45), 0, 2, 0, 19, 3, 2, 2},
      {"stored rate 0 is 100%", ListReport(45), 0, 0, 20, 20, 3, 1, 1},
      {"no room for data rows", huge, 0, 1, 0, 0, 1, 1, 1},
      {"autofit never enlarges", GridReport({100}, {400}), 2, 1, 0, 0, 1, 1, 1},
      {"fill stretches each axis", GridReport({100}, {400}), 1, 1, 0, 0, 1, 1.8, 9.2},
      {"autofit shrinks evenly", wide, 2, 1, 0, 0, 1, 0.5, 0.5},
      {"fill with 20 data rows", ListReport(45), 1, 1, 20, 20, 3, 1.8, 920.0 / 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrpfPrintOption o = Options();
    o.PrintMode = c.mode;
    o.PrintRate = c.rate;
    o.RowsPerPage = c.rowsPerPage;
    TPrintInfo info = CalcPrintInfo(o, c.report, kPage);
    EXPECT_EQ(info.RowsPerPage, c.expectRows);
    EXPECT_EQ(info.PageCount, c.expectPages);
    EXPECT_NEAR(info.ScaleX, c.expectSx, 1e-9);
    EXPECT_NEAR(info.ScaleY, c.expectSy, 1e-9);
    EXPECT_EQ(info.PaperRect, Rect(0, 0, 800, 1000));
  }
}

TEST(PrintCalcTest, CentringWidensTheMargins) {
  TrpfPrintOption o = Options();
  o.HCenter = o.VCenter = true;
  TPrintInfo info = CalcPrintInfo(o, GridReport({100}, {400}), kPage);
  // (800 - 80 - 400) / 2 and (1000 - 80 - 100) / 2 added to each side.
  EXPECT_EQ(info.MarginLeft, 200);
  EXPECT_EQ(info.MarginRight, 200);
  EXPECT_EQ(info.MarginTop, 450);
  EXPECT_EQ(info.MarginBottom, 450);
  // Content wider than the page is not centred.
  info = CalcPrintInfo(o, GridReport({100}, {2000}), kPage);
  EXPECT_EQ(info.MarginLeft, 40);
}

TEST(PrintCalcTest, FixedPaginationBandsSkipHiddenRows) {
  TrpfPrintOption o = Options();
  o.MultiPage = 1;
  o.FixRowCount = 1;
  o.FloatRowCount = 2;
  o.FixColCount = 1;
  o.FloatColCount = 1;
  // Five visible rows after the fixed one (row 3 is hidden): bands 2, 2, 1.
  TPrintInfo info = CalcPrintInfo(o, GridReport({20, 20, 20, 0, 20, 20, 20}, {50, 60, 70}), kPage);
  ASSERT_EQ(info.PageCount, 6);
  const std::vector<TPageRange> expect = {
      {1, 1, 2, 1}, {2, 1, 2, 1}, {1, 4, 2, 1}, {2, 4, 2, 1}, {1, 6, 1, 1}, {2, 6, 1, 1}};
  EXPECT_EQ(info.Pages, expect);

  o.FloatRowCount = 0;
  try {
    CalcPrintInfo(o, GridReport({20, 20}, {50, 60}), kPage);
    FAIL() << "a band of no rows was accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message().rfind("访问打印机失败！\r\n", 0), 0u);
  }
}

TEST(PrintCalcTest, SubReportAndVariableModeOnFixedReports) {
  TPrintReport host = GridReport({100}, {400});
  host.SubReportPages = 4;
  EXPECT_EQ(CalcPrintInfo(Options(), host, kPage).PageCount, 4);
  TrpfPrintOption o = Options();
  o.MultiPage = 2;  // never offered for fixed reports: one page
  TPrintInfo info = CalcPrintInfo(o, GridReport({100}, {400}), kPage);
  EXPECT_EQ(info.PageCount, 1);
  EXPECT_EQ(info.MultiPage, 0);
}

TEST(PrintCalcTest, CopiesAndCollation) {
  struct {
    bool collate;
    int copies;
    const char* mode;
    const char* range;
    std::vector<int32_t> pages;
  } cases[] = {
      {true, 2, "pageAll", "", {1, 2, 3, 1, 2, 3}},
      {false, 2, "pageAll", "", {1, 1, 2, 2, 3, 3}},
      {true, 1, "pageRange", "2-3", {2, 3}},
      {false, 2, "pageRange", "9", {}},
  };
  for (const auto& c : cases) {
    TPrintSelectInfo s;
    s.Collate = c.collate;
    s.Copies = c.copies;
    s.PageMode = c.mode;
    s.PageRange = c.range;
    EXPECT_EQ(PrintJobPages(s, 3), c.pages) << c.copies << c.range;
  }
}

TEST(PrintCalcTest, PageNumberTexts) {
  const QDateTime now(QDate(2026, 12, 13), QTime(9, 5));  // a Sunday
  struct {
    const char* pattern;
    int page;
    const char* text;
  } cases[] = {
      {"", 2, "第2页"},
      {"第&p页共&s页", 2, "第2页共5页"},
      {"第&P页共&S页", 2, "第二页共五页"},
      {"&L&C&R第&p页\\r\\n", 12, "第12页\r\n"},
      {"&y-&M-&d &h:&n 周&w", 1, "2026-12-13 9:5 周0"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageNumberText(c.pattern, c.page, 5, now), c.text);
}

// Everything a page paints, in order.
class RecordingCanvas : public TPageCanvas {
 public:
  struct Item {
    TRect rect;
    std::string text;
  };
  void Text(const TRect& rect, const std::string& text) override { Texts.push_back({rect, text}); }
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    Lines.push_back(Rect(x1, y1, x2, y2));
  }
  TSize TextExtent(const std::string& text) override {
    return TSize{static_cast<int32_t>(text.size()) * 6, 12};
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    Out.push_back({Rect(x, y, x, y), text});
  }
  bool Has(const std::string& text) const {
    return std::any_of(Texts.begin(), Texts.end(), [&](const Item& i) { return i.text == text; });
  }
  const Item* Find(const std::string& text) const {
    for (const Item& i : Texts)
      if (i.text == text) return &i;
    return nullptr;
  }
  std::vector<Item> Texts, Out;
  std::vector<TRect> Lines;
};

RecordingCanvas Paint(const TPrintReport& r, const TPrintInfo& info, int page) {
  RecordingCanvas c;
  PaintPage(r, info, page, c, QDateTime(QDate(2026, 12, 13), QTime(9, 5)));
  return c;
}

TEST(PrintPaintTest, ListOf45RecordsWithPageSubtotals) {
  TrpfPrintOption o = Options();
  o.RowsPerPage = 20;
  o.SumOnPerPage = 1;
  o.PageTail = "第&p页共&s页";
  TPrintReport r = ListReport(45);
  TPrintInfo info = CalcPrintInfo(o, r, kPage);
  ASSERT_EQ(info.PageCount, 3);

  RecordingCanvas p1 = Paint(r, info, 0);
  EXPECT_TRUE(p1.Has("销售清单"));
  EXPECT_TRUE(p1.Has("货1") && p1.Has("货20") && !p1.Has("货21"));
  // The subtotal row sums the page's 20 rows: 1..20 and 1.5..20.5.
  EXPECT_TRUE(p1.Has("本页小计"));
  EXPECT_TRUE(p1.Has("210"));
  EXPECT_TRUE(p1.Has("220.00"));
  EXPECT_FALSE(p1.Has("900"));
  // Data rows sit below the 55 units of title rows, 20 units apart.
  ASSERT_NE(p1.Find("货2"), nullptr);
  EXPECT_EQ(p1.Find("货2")->rect.Top, 75);
  ASSERT_EQ(p1.Out.size(), 1u);
  EXPECT_EQ(p1.Out[0].text, "第1页共3页");

  RecordingCanvas p2 = Paint(r, info, 1);
  // Column titles repeat on continuation pages.
  EXPECT_TRUE(p2.Has("品名"));
  EXPECT_TRUE(p2.Has("货21") && p2.Has("货40") && !p2.Has("货41"));
  EXPECT_TRUE(p2.Has("610"));  // 21..40
  EXPECT_EQ(p2.Out[0].text, "第2页共3页");

  RecordingCanvas p3 = Paint(r, info, 2);
  EXPECT_TRUE(p3.Has("货41") && p3.Has("货45"));
  int dataRows = std::count_if(p3.Texts.begin(), p3.Texts.end(),
                               [](const auto& i) { return i.text.rfind("货", 0) == 0; });
  EXPECT_EQ(dataRows, 5);
  // The last page closes with the report's own total.
  EXPECT_FALSE(p3.Has("本页小计"));
  EXPECT_TRUE(p3.Has("合  计"));
  EXPECT_TRUE(p3.Has("900"));
}

TEST(PrintPaintTest, TotalRowByMode) {
  struct {
    int mode;
    bool onFirst, onLast;
  } cases[] = {{0, false, true}, {2, true, true}, {3, false, false}};
  for (const auto& c : cases) {
    TrpfPrintOption o = Options();
    o.RowsPerPage = 20;
    o.SumOnPerPage = c.mode;
    TPrintReport r = ListReport(45);
    TPrintInfo info = CalcPrintInfo(o, r, kPage);
    EXPECT_EQ(Paint(r, info, 0).Has("合  计"), c.onFirst) << c.mode;
    EXPECT_EQ(Paint(r, info, 2).Has("合  计"), c.onLast) << c.mode;
    EXPECT_EQ(Paint(r, info, 2).Has("1035.00"), c.onLast) << c.mode;
  }
}

TEST(PrintPaintTest, HeadCellModesChooseThePages) {
  TPrintReport r = ListReport(45);
  r.HeadCells = {{Rect(0, -40, 200, -10), "标题"}, {Rect(0, 110, 200, 130), "制表人"}};
  struct {
    int mode;
    const char* pages;  // head cells on pages 1..3: T top, B bottom
  } cases[] = {{0, "T..|...|..B"}, {1, "T.B|T.B|T.B"}, {2, "T..|T..|T.B"}};
  for (const auto& c : cases) {
    TrpfPrintOption o = Options();
    o.RowsPerPage = 20;
    o.AlwaysHead = c.mode;
    TPrintInfo info = CalcPrintInfo(o, r, kPage);
    std::string seen;
    for (int page = 0; page < 3; ++page) {
      RecordingCanvas p = Paint(r, info, page);
      seen += std::string(p.Has("标题") ? "T" : ".") + "." + (p.Has("制表人") ? "B" : ".");
      if (page < 2) seen += "|";
    }
    EXPECT_EQ(seen, c.pages) << c.mode;
  }
  // The grid starts below the head cells above it.
  TrpfPrintOption o = Options();
  o.RowsPerPage = 20;
  RecordingCanvas p = Paint(r, CalcPrintInfo(o, r, kPage), 0);
  EXPECT_EQ(p.Find("标题")->rect.Top, 0);
  EXPECT_EQ(p.Find("销售清单")->rect.Top, 40);
}

TEST(PrintPaintTest, ZerosAndFormOnly) {
  TPrintReport r = GridReport({20}, {50, 50, 50, 50});
  r.Cells = {{0, 0, "0", "", 'I', true, false}, {0, 1, "0.00", "", 'N', true, false},
             {0, 2, "abc", "", 'N', true, false}, {0, 3, "0", "", 0, false, false}};
  TPrintInfo info = CalcPrintInfo(Options(), r, kPage);
  RecordingCanvas p = Paint(r, info, 0);
  EXPECT_FALSE(p.Has("0.00"));
  EXPECT_TRUE(p.Has("abc"));
  EXPECT_EQ(std::count_if(p.Texts.begin(), p.Texts.end(), [](auto& i) { return i.text == "0"; }),
            1);  // the fixed cell keeps its 0
  info.PrintZero = true;
  EXPECT_TRUE(Paint(r, info, 0).Has("0.00"));
  info.NoPrintData = true;
  RecordingCanvas form = Paint(r, info, 0);
  EXPECT_FALSE(form.Has("abc"));
  EXPECT_TRUE(form.Has("0"));
}

TEST(PrintPaintTest, FixedPaginationPaintsFixedAndBandCells) {
  TrpfPrintOption o = Options();
  o.MultiPage = 1;
  o.FixRowCount = o.FixColCount = 1;
  o.FloatRowCount = 2;
  o.FloatColCount = 1;
  TPrintReport r = GridReport({20, 20, 20, 20}, {50, 60, 70});
  TPrintInfo info = CalcPrintInfo(o, r, kPage);
  ASSERT_EQ(info.PageCount, 4);
  RecordingCanvas p = Paint(r, info, 3);  // rows 3.., column 2
  for (const char* t : {"R0C0", "R0C2", "R3C0", "R3C2"}) EXPECT_TRUE(p.Has(t)) << t;
  for (const char* t : {"R1C0", "R0C1", "R3C1"}) EXPECT_FALSE(p.Has(t)) << t;
  EXPECT_EQ(p.Find("R3C2")->rect, Rect(50, 20, 120, 40));
}

using levyra_test::Tool;
using levyra_test::Utf8;

TEST(PrintJobTest, PdfHasEveryPageWithItsNumber) {
  TrpfPrintOption o = Options();
  o.RowsPerPage = 20;
  o.SumOnPerPage = 1;
  o.PageTail = "第&p页共&s页";
  TPrintReport r = ListReport(45);
  TPrintInfo info = CalcPrintInfo(o, r, A4Geometry());
  ASSERT_EQ(info.PageCount, 3);

  const QString pdf = QStringLiteral("report_print.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setPageSize(QPageSize(QPageSize::A4));
  PrintReportPages(printer, r, info, TPrintSelectInfo{});

  const QString pdfInfo = QString::fromStdString(Tool("pdfinfo", {pdf}));
  EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Pages:\\s+3\\n"))) << pdfInfo.toStdString();
  const std::string text = Tool("pdftotext", {"-layout", pdf, "-"});
  for (const char* t : {"销售清单", "本页小计", "货45", "第1页共3页", "第3页共3页"})
    EXPECT_NE(text.find(Utf8(t)), std::string::npos) << Utf8(t);

  // A picture of page 1 for people to look at.
  QImage image(800, 1100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TPainterPageCanvas canvas(painter, 96, 96, info.MarginLeft, info.MarginTop);
  PaintPage(r, info, 0, canvas);
  painter.end();
  EXPECT_TRUE(image.save("report_print_page1.png"));
}

TEST(PrintJobTest, ProgramPrinterTakesPaperOrientationAndCopies) {
  TrpfPrintOption o = Options();
  o.RowsPerPage = 20;
  o.PageType = kit::DMPAPER_USER;
  o.PageSizeWidth = 1000;  // 100 x 150 mm
  o.PageSizeHeight = 1500;
  o.Orient = 1;
  ApplyPrinterSettings(o);
  TPageGeometry g = PrinterGeometry();
  EXPECT_GT(g.PaperWidth, g.PaperHeight);
  EXPECT_NEAR(g.PaperWidth, 150 / 25.4 * 96, 40);

  const QString pdf = QStringLiteral("report_print_copies.pdf");
  kit::Printer().setOutputFileName(pdf);
  TPrintSelectInfo s;
  s.PrinterName = kit::kPdfPrinterName;
  s.Copies = 2;
  s.Collate = false;
  TPrintInfo info = PrintReport(o, ListReport(45), s, false);
  kit::Printer().setOutputFileName(QString());
  EXPECT_EQ(info.PageCount, 3);
  const QString pdfInfo = QString::fromStdString(Tool("pdfinfo", {pdf}));
  EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Pages:\\s+6\\n"))) << pdfInfo.toStdString();
  // Without page numbers none prints.
  EXPECT_EQ(Tool("pdftotext", {pdf, "-"}).find(Utf8("第1页")), std::string::npos);
}

}  // namespace
}  // namespace folium
