// Measuring, shared records and printers.
#include "folium/kit/dcfunc.h"
#include "folium/kit/printfunc.h"
#include "folium/kit/resource_gui.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/kit/winctrl.h"

#include "RecordingCanvas.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>

namespace folium::kit {
namespace {

using test::TRecordingCanvas;

// The canvas font is replaced while measuring: with the default height 0 the recording canvas
// measures 12 px, so each single-byte character is 6 wide. "a\rbbb\nc" splits at the lone CR and
// LF into three lines, giving 18 by 36. An empty text is one empty line, 12 high.
TEST(Measure, MultiLineTextExtent) {
  TRecordingCanvas c;
  c.Font().SetHeight(-20);  // kept: the default GUI font measures
  struct Case {
    const char* Text;
    TSize Size;
  } cases[] = {
      {"ab", {12, 12}},
      {"ab\r\n", {12, 24}},  // a final line break is one more, empty, line
      {"a\rbbb\nc", {18, 36}},
      {"啊\r\nabc", {18, 24}},  // the line with the most bytes
      {"", {0, 12}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Text);
    EXPECT_EQ(MultiLineTextExtent(&c, k.Text), k.Size);
  }
  // Measuring restores the caller's canvas font.
  EXPECT_EQ(c.Font().Height(), -20);
  TFont big;
  big.SetHeight(-24);
  // An explicit font is used instead: height -24 is 24 px, so "ab" is 12 + 12 wide.
  EXPECT_EQ(MultiLineTextExtent(&c, "ab", &big), (TSize{24, 24}));
}

// Lines here are 12 high plus 2, so 14 each. "aa\r\naaaa" at 18 wraps the second line in two,
// giving three lines and 42 in height. Unlike MultiLineTextExtent, empty text measures 0 by 0.
TEST(Measure, WrappedTextExtent) {
  TRecordingCanvas c;
  struct Case {
    const char* Text;
    int32_t Max;
    TSize Size;
  } cases[] = {
      {"", 50, {0, 0}},
      {"aaaa", 12, {12, 42}},  // twice as wide: three lines of 12 + 2
      {"aaaa", 50, {24, 14}},
      {"aa\r\naaaa", 18, {18, 14 + 28}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Text);
    EXPECT_EQ(WrappedTextExtent(&c, k.Text, k.Max), k.Size);
  }
}

TEST(Measure, RectangleHelpers) {
  TRect r = Rect(1, 2, 3, 4);
  ScaleRect(r, 2.5, 0.5);
  // Traced: 1 × 2.5 = 2.5 → 2, 2 × 0.5 = 1, 3 × 2.5 = 7.5 → 8, 4 × 0.5 = 2.
  EXPECT_EQ(r, Rect(2, 1, 8, 2));  // 2.5 and 0.5 round to even
  EXPECT_EQ(NormalizeRect(Rect(9, 8, 1, 2)), Rect(1, 2, 9, 8));
  EXPECT_GT(HmToXs(100, true), 0);
  EXPECT_GT(ScreenPixelsPerInch(false), 0);
}

// Acquire finds nodes by record content, so x and y share one node with RefCount 2. Release
// removes a node only when its count reaches zero: the first release keeps two nodes, the second
// drops to one.
TEST(SharedRecords, EqualRecordsShareOneNode) {
  struct Rec {
    int32_t a;
    int32_t b;
  };
  TResMgr mgr(sizeof(Rec));
  const Rec x{1, 2}, y{1, 2}, z{2, 1};
  TResMgr::TNode* n1 = mgr.Acquire(&x);
  TResMgr::TNode* n2 = mgr.Acquire(&y);
  TResMgr::TNode* n3 = mgr.Acquire(&z);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(n1->RefCount, 2);
  EXPECT_NE(n1, n3);
  EXPECT_EQ(mgr.NodeCount(), 2u);
  mgr.Release(n1);
  EXPECT_EQ(mgr.NodeCount(), 2u);
  mgr.Release(n2);
  EXPECT_EQ(mgr.NodeCount(), 1u);
  mgr.Release(nullptr);
  // Rotate by 5 and XOR each byte.
  TResMgr two(2);
  const unsigned char bytes[2] = {0x01, 0x02};
  // With these bytes: 0x01 rotated by 5 is 0x20, XOR 0x02 gives 0x22.
  EXPECT_EQ(two.RecordHash(bytes), (0x01 << 5) ^ 0x02);
}

TEST(Printers, PdfPrinterAndUnknownNames) {
  const std::string startup = StartupPrinterName();
  EXPECT_FALSE(startup.empty());
  EXPECT_TRUE(SelectPrinterByName(kPdfPrinterName));
  EXPECT_EQ(GetCurrentPrinterName(), kPdfPrinterName);
  // A name that matches no printer fails, and the current printer reads back as the startup
  // printer, not the PDF one selected before.
  EXPECT_FALSE(SelectPrinterByName("没有这台打印机"));
  EXPECT_EQ(GetCurrentPrinterName(), startup);
  EXPECT_NO_THROW(CheckPrinterInstalled(true));
}

// Dimensions are in tenths of a millimetre (A4 2100 by 2970); the tolerance of 1 allows for
// rounding when converting sizes.
TEST(Printers, PaperCodes) {
  ASSERT_TRUE(SelectPrinterByName(kPdfPrinterName));
  struct Case {
    int32_t Code;
    int32_t Width, Length;
  } cases[] = {
      {9, 2100, 2970},   // A4
      {8, 2970, 4200},   // A3
      {11, 1480, 2100},  // A5
      {1, 2159, 2794},   // Letter
      {93, 1460, 2150},  // PRC 16K
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Code);
    SetPrinterPaperSize(k.Code);
    EXPECT_EQ(GetPrinterPaperSize(), k.Code);
    EXPECT_TRUE(IsPredefinedPaperSize(k.Code));
    int32_t w = 0, l = 0;
    GetPrinterPaperDims(w, l);
    EXPECT_NEAR(w, k.Width, 1);
    EXPECT_NEAR(l, k.Length, 1);
  }
  // A user size is kept exactly and reports DMPAPER_USER, which counts as not predefined.
  SetPrinterUserPaper(1234, 2345);
  EXPECT_EQ(GetPrinterPaperSize(), DMPAPER_USER);
  EXPECT_FALSE(IsPredefinedPaperSize(DMPAPER_USER));
  int32_t w = 0, l = 0;
  GetPrinterPaperDims(w, l);
  EXPECT_EQ(w, 1234);
  EXPECT_EQ(l, 2345);
  double fx = 0, fy = 0;
  GetPrinterDpiScale(fx, fy);
  EXPECT_GT(fx, 1.0);
}

TEST(Printers, CanvasPrintsCellsToPdf) {
  ASSERT_TRUE(SelectPrinterByName(kPdfPrinterName));
  SetPrinterPaperSize(9);
  QPrinter& p = Printer();
  const levyra_test::TempDir dir;
  const QString pdf = QString::fromStdString((dir.path() / "kit_cells.pdf").string());
  p.setOutputFileName(pdf);
  {
    TWinCanvas canvas;
    canvas.BeginDevice(&p);
    canvas.Font().SetSize(12);
    double fx = 1, fy = 1;
    GetPrinterDpiScale(fx, fy);
    TRect cell = Rect(50, 50, 350, 100);
    // The cell is given in screen units and scaled by the printer DPI factors before drawing.
    ScaleRect(cell, fx, fy);
    const TBorderLineRec b{clBlack, 2, 0, 0, 0};
    DrawCellBorders(canvas, cell, b, b, b, b, 30);
    DrawCellText(canvas, cell, "打印到PDF", TTextLayoutRec{});
    canvas.EndDevice();
  }
  // Clears the output file so the PDF is closed before it is read and later printing does not
  // write into the temporary directory.
  p.setOutputFileName(QString());
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
}

}  // namespace
}  // namespace folium::kit
