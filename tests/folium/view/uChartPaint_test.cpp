// Charts drawn offscreen: one picture per series type (and a few settings)
// compared with its reference picture, bars measured against their values,
// and a chart resolved from a report's cells.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <functional>
#include <string>

#include "../model/ReportCells.h"
#include "folium/model/uPlotwiseConst.h"
#include "folium/model/urpClass.h"
#include "folium/view/uChartPaint.h"
#include "Shot.h"
#include "support/ShownCopy.h"
#include "support/TempDir.h"
#include "support/Tools.h"

using namespace folium;
using namespace folium::model::test;

namespace {

// Folder of reference pictures; the trailing slash lets a file name be appended directly.
const QString kReference = QStringLiteral(LEVYRA_TEST_DATA "/folium/view/");

// Links the series back to its chart and hides its marks; returns the series as the chart stores
// it.
TChartserieinfo& AddSerie(TPlotwiseInfo& chart, const std::string& name, TColor color) {
  auto s = std::make_unique<TChartserieinfo>();
  s->chart = &chart;
  s->name = name;
  s->color = color;
  s->marksShown = false;
  return *chart.series.Add(std::move(s));
}

void AddPoint(TChartserieinfo& s, const std::string& label, const std::string& value) {
  auto p = std::make_unique<TPointInfo>();
  p->text = label;
  p->value = value;
  // The value is kept as text and read when the chart is painted.
  s.dataSource.push_back(std::move(p));
}

// Two series over four months.
void Months(TPlotwiseInfo& c) {
  TChartserieinfo& a = AddSerie(c, "甲", RGB(220, 40, 40));
  TChartserieinfo& b = AddSerie(c, "乙", RGB(40, 80, 200));
  const char* months[] = {"一月", "二月", "三月", "四月"};
  const char* va[] = {"12", "30", "18", "25"};
  // The last value of the second series is negative, so the zero line lies inside the plot.
  const char* vb[] = {"20", "15", "28", "-6"};
  for (int i = 0; i < 4; ++i) {
    AddPoint(a, months[i], va[i]);
    AddPoint(b, months[i], vb[i]);
  }
  c.titles[0].text = "月度对比";
  c.titles[0].shown = true;
  c.titles[0].font.sz = 12;
  c.axes.Left().title = "金额";
  c.axes.Left().titleShown = true;
}

// White RGB32 picture at 480 by 320 unless asked otherwise; the painter is ended before the
// picture is returned.
QImage Paint(const TPlotwiseInfo& chart, QSize size = QSize(480, 320)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  TChartRenderer::paint(p, image.rect(), chart);
  p.end();
  return image;
}

// Pixels whose channels differ by more than 48, as a share of all.
double Difference(const QImage& a, const QImage& b) {
  // Pictures of different sizes count as wholly different.
  if (a.size() != b.size()) return 1;
  int64_t off = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
          std::abs(qBlue(p) - qBlue(q)) > 48)
        ++off;
    }
  // At 480 by 320 the 0.01 limit used below allows 1536 differing pixels.
  return static_cast<double>(off) / (a.width() * a.height());
}

}  // namespace

TEST(ChartPaint, PicturesMatchTheirReferences) {
  struct Case {
    const char* name;
    std::function<void(TPlotwiseInfo&)> build;
  };
  const Case cases[] = {
      {"bar", [](TPlotwiseInfo& c) { c.serieType = "bar"; }},
      {"horzbar", [](TPlotwiseInfo& c) { c.serieType = "horzbar"; }},
      {"line",
       [](TPlotwiseInfo& c) {
         c.serieType = "line";
         c.series.GetItem(0)->pointShown = true;
         c.series.GetItem(1)->stairs = true;
       }},
      {"horzline", [](TPlotwiseInfo& c) { c.serieType = "horzline"; }},
      {"area", [](TPlotwiseInfo& c) { c.serieType = "area"; }},
      {"horzarea", [](TPlotwiseInfo& c) { c.serieType = "horzarea"; }},
      {"point",
       [](TPlotwiseInfo& c) {
         c.serieType = "point";
         c.series.GetItem(0)->pointStyle = 1;
         c.series.GetItem(1)->pointStyle = 2;
         c.series.GetItem(1)->pointWidth = c.series.GetItem(1)->pointHeight = 6;
       }},
      {"pie",
       [](TPlotwiseInfo& c) {
         c.serieType = "pie";
         TChartserieinfo& s = *c.series.GetItem(0);
         s.marksShown = true;
         s.marksStyle = 3;  // label and percent
         s.explodeBiggest = 15;
       }},
      // Settings drawn on top of the types.
      {"bar_3d_gradient_stacked",
       [](TPlotwiseInfo& c) {
         c.multibarstyle = 2;
         c.option3d.on = true;
         c.charttheme = 6;
         TChartserieinfo& s = *c.series.GetItem(0);
         s.gradient.present = true;
         s.gradient.direction = 2;
         s.gradient.scl = RGB(255, 200, 0);
         s.gradient.ecl = RGB(200, 0, 0);
         c.series.GetItem(1)->marksShown = true;
         c.legend.positionstyle = 3;
       }},
      {"bar_shapes_palette",
       [](TPlotwiseInfo& c) {
         TChartserieinfo& a = *c.series.GetItem(0);
         a.barStyle = 1;
         a.palette = 12;
         c.series.GetItem(1)->barStyle = 3;
         c.legend.legendbuttonstyle = 1;
         c.axes.Bottom().lablesAngle = 45;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPlotwiseInfo chart;
    chart.SetName(k.name);
    Months(chart);
    k.build(chart);
    const QImage image = Paint(chart);
    const QString file = QStringLiteral("chart_%1.png").arg(QString::fromLatin1(k.name));
    // Written out before comparing, so a failing picture can be looked at beside its reference.
    Shot(image, file);
    QImage reference(kReference + file);
    if (reference.isNull()) {
      ADD_FAILURE() << "no reference picture " << file.toStdString();
      // A missing reference fails that case while the others still run.
      continue;
    }
    // Both sides are converted to RGB32, since a loaded PNG may come in another format.
    EXPECT_LT(Difference(image.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32)),
              0.01)
        << "compare with " << file.toStdString() << " in the build folder";
  }
}

// Bars stand from the zero line in proportion to their values.
TEST(ChartPaint, BarHeightsFollowTheValues) {
  TPlotwiseInfo chart;
  chart.legend.shown = false;
  TChartserieinfo& s = AddSerie(chart, "s", RGB(255, 0, 0));
  // With no pen the bars have no outline, so only their fill is pure red.
  s.pen.present = false;
  AddPoint(s, "a", "10");
  AddPoint(s, "b", "40");
  AddPoint(s, "c", "20");
  const QImage image = Paint(chart, QSize(300, 300));
  // The red run of pixels in the middle column of each bar.
  std::vector<int> heights;
  for (int x = 0; x < image.width(); ++x) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == qRgb(255, 0, 0)) ++red;
    // heights gets the red count of the first red column of each run, and a 0 once the run ends,
    // so the even positions hold one height per bar.
    if (red > 0 && (heights.empty() || heights.size() % 2 == 0)) heights.push_back(red);
    if (red == 0 && heights.size() % 2 == 1) heights.push_back(0);
  }
  std::vector<int> bars;
  for (size_t i = 0; i < heights.size(); i += 2) bars.push_back(heights[i]);
  ASSERT_EQ(bars.size(), 3u);
  // Values 10, 40 and 20 give ratios of 4 and 2 to the first bar, within 0.1.
  EXPECT_NEAR(bars[1] / static_cast<double>(bars[0]), 4.0, 0.1);
  EXPECT_NEAR(bars[2] / static_cast<double>(bars[0]), 2.0, 0.1);
}

// A chart of a report: the dynamic point turns into the report's cells.
TEST(ChartPaint, ResolvedChartShowsTheCellValues) {
  TReport r;
  r.SetName("T");
  r.SetRowCount(2);
  r.SetColCount(3);
  AddFix(r, 0, 0, "甲");
  AddFix(r, 0, 1, "乙");
  AddFix(r, 0, 2, "丙");
  AddData(r, 1, 0, 'N')->SetValue("10");
  AddData(r, 1, 1, 'N')->SetValue("30");
  AddData(r, 1, 2, 'N')->SetValue("20");
  TPlotwiseInfo chart;
  chart.SetName("c");
  chart.legend.shown = false;
  TChartserieinfo& s = AddSerie(chart, "s", RGB(255, 0, 0));
  auto d = std::make_unique<TDynamicPointInfo>();
  // Values come from A2 to C2 and labels from A1 to C1.
  d->zbs = "[A,2]:[C,2]";
  d->texts = "[A,1]:[C,1]";
  s.dataSource.push_back(std::move(d));
  std::unique_ptr<TPlotwiseInfo> resolved = r.ResolveChartInfo(chart);
  // Resolving turns the one dynamic point into three fixed points, one per cell.
  ASSERT_EQ(resolved->series.GetItem(0)->dataSource.size(), 3u);
  EXPECT_EQ(GetPointInfo(resolved->series.GetItem(0)->dataSource, 1)->text, "乙");
  const QImage image = Paint(*resolved, QSize(300, 200));
  Shot(image, QStringLiteral("chart_resolved.png"));
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red += image.pixel(x, y) == qRgb(255, 0, 0);
  // Any drawn bar gives well over 1000 red pixels at 300 by 200.
  EXPECT_GT(red, 1000);
  // Unresolved, the definition has no fixed point to draw.
  const QImage empty = Paint(chart, QSize(300, 200));
  int redBefore = 0;
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width(); ++x) redBefore += empty.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_EQ(redBefore, 0);
}

// The same painting serves a printer: the texts reach the PDF as text.
TEST(ChartPaint, PrintsToPdf) {
  TPlotwiseInfo chart;
  chart.SetName("c");
  Months(chart);
  const levyra_test::TempDir dir;
  const QString pdf = QString::fromStdString((dir.path() / "chart_print.pdf").string());
  {
    QPdfWriter writer(pdf);
    writer.setResolution(600);
    QPainter p(&writer);
    // Scales the 480 by 320 pixels of 96 dpi up to 600 dpi, giving 3000 by 2000.
    TChartRenderer::paint(p, QRect(0, 0, 480 * 600 / 96, 320 * 600 / 96), chart);
  }
  // pdftotext with "-" prints the text it finds in the PDF.
  const std::string text = levyra_test::Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  for (const char* t : {"月度对比", "甲", "乙", "三月", "金额"})
    EXPECT_NE(text.find(levyra_test::Utf8(t)), std::string::npos) << levyra_test::Utf8(t) << " in " << text;
  levyra_test::ShowCopy(dir.path() / "chart_print.pdf", "chart_print.pdf");
}
