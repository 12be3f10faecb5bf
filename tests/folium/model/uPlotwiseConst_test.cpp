// Chart definitions: the tag text written and read back, name rules, the
// faults of older writers and readers, and charts resolved against a report.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ReportCells.h"
#include "folium/base/strfunc.h"
#include "folium/model/uPlotwiseConst.h"
#include "folium/model/urpClass.h"
#include "rtl/SysUtils.h"
#include "support/ErrorOf.h"
#include "support/Files.h"

using namespace folium;
using namespace folium::model::test;
using levyra_test::ErrorOf;
using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

namespace {

const std::filesystem::path kGolden = std::filesystem::path(LEVYRA_TEST_DATA) / "folium/model/chart_full.txt";

// Every line gets CRLF, the last one included; for example {"a", "b"} gives "a\r\nb\r\n".
std::string Lines(std::initializer_list<const char*> lines) {
  std::string t;
  for (const char* l : lines) t += std::string(l) + "\r\n";
  return t;
}

// The series points back to its chart before the list takes ownership; the returned reference is
// to the stored series, so callers can keep setting its fields.
TChartserieinfo& AddSerie(TPlotwiseInfo& chart, const std::string& name, const std::string& type = {}) {
  auto s = std::make_unique<TChartserieinfo>();
  s->chart = &chart;
  s->name = name;
  s->serieType = type;
  return *chart.series.Add(std::move(s));
}

// Each point is appended to the series' data source; zb left empty means the point has no cell to
// read its value from.
void AddPoint(TChartserieinfo& s, const std::string& text, const std::string& value, const std::string& zb = {}) {
  auto p = std::make_unique<TPointInfo>();
  p->text = text;
  p->value = value;
  p->zb = zb;
  s.dataSource.push_back(std::move(p));
}

// A chart with every section and settings away from their defaults.
void FillRichChart(TPlotwiseInfo& c) {
  c.charttheme = 3;
  c.ownerRpfname = "T1.rpt";
  c.linktocell = "A1";
  c.color = RGB(240, 240, 255);
  c.multibarstyle = 2;
  c.multipie = 1;
  c.serieType = "line";
  c.options.setValue("zUnknown", "kept");
  TChartserieinfo& s1 = AddSerie(c, "销售 额");
  s1.title = "销售";
  s1.color = RGB(0, 128, 255);
  s1.palette = 4;
  s1.marksStyle = 2;
  s1.marksAngle = 45;
  // Style bits 1 and 4 combine to 5, the value the read-back check expects.
  s1.marksFont.stl = 1 | 4;
  s1.gradient.present = true;
  s1.gradient.scl = clBlack;
  s1.gradient.ecl = RGB(1, 2, 3);
  s1.pen.w = 2;
  // Saving gives this picture an image entry, checked below as the only image and named img0, and
  // the brush then refers to it by that name.
  s1.brush.picture = "PNGBYTES";
  s1.pointShown = true;
  s1.pointStyle = 1;
  s1.stairs = true;
  s1.height3d = 7;
  s1.options.setValue("serieExtra", "a;b");
  AddPoint(s1, "一月", "12.5", "T1->B2");
  // The dynamic point sits second in the data source and carries only range texts; it reads back
  // as a TDynamicPointInfo, not as a plain point.
  auto dyn = std::make_unique<TDynamicPointInfo>();
  dyn->zbs = "[B,2]:[B,3]";
  dyn->texts = "[A,2]:[A,3]";
  s1.dataSource.push_back(std::move(dyn));
  TChartserieinfo& s2 = AddSerie(c, "s2", "pie");
  s2.marksShown = false;
  s2.pen.present = false;
  s2.explode = 10;
  s2.rotation = 30;
  AddPoint(s2, "甲", "1");
  c.axes.behind = false;
  c.axes.Left().title = "金额";
  c.axes.Left().lablesMultiline = true;
  c.axes.Right().visible = true;
  c.axes.Bottom().visible = false;
  c.titles[0].text = "主 标题";
  c.titles[0].font.sz = 14;
  c.titles[2].text = "脚注";
  c.legend.positionstyle = 3;
  c.legend.legendtitle = "图例";
  c.option3d.on = true;
  c.option3d.view3drate = 15;
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole texts

TEST(ChartText, FullChartMatchesGoldenAndReadsBackUnchanged) {
  TPlotwiseList list;
  auto chart = std::make_unique<TPlotwiseInfo>();
  chart->SetName("sales");
  FillRichChart(*chart);
  list.AddToList(std::move(chart));
  const std::string text = list.SaveToText();
  const std::string golden = ReadBytes(kGolden);
  // On a mismatch the produced text is written next to the test executable, found through
  // /proc/self/exe, so it can be compared with the golden file; the EXPECT below still fails.
  if (text != golden) {
    WriteBytes(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "chart_full.actual.txt", text);
  }
  EXPECT_EQ(text, golden) << "actual text in the build folder: chart_full.actual.txt";
  // The brush picture went into the chart's images as the first free name.
  ASSERT_EQ(list.GetItem(0)->images.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->images.GetItem(0)->name, "img0");

  // Reading the saved text and saving it again must give the same bytes, so nothing is lost or
  // reordered in a round trip.
  TPlotwiseList again;
  LoadPlotwiseList(again, text);
  ASSERT_EQ(again.GetCount(), 1);
  EXPECT_EQ(again.SaveToText(), text);

  TPlotwiseInfo& c = *again.GetItem(0);
  EXPECT_EQ(c.options.getValueDef("zUnknown"), "kept");
  ASSERT_EQ(c.series.GetCount(), 2);
  TChartserieinfo& s1 = *c.series.GetItem(0);
  EXPECT_EQ(s1.name, "销售 额");
  EXPECT_EQ(s1.options.getValueDef("serieExtra"), "a;b");
  EXPECT_EQ(s1.brush.img, "img0");
  EXPECT_EQ(s1.brush.picture, "PNGBYTES");
  EXPECT_EQ(s1.marksFont.stl, 5);
  EXPECT_EQ(s1.gradient.scl, clBlack);
  EXPECT_EQ(s1.gradient.ecl, RGB(1, 2, 3));
  ASSERT_EQ(s1.dataSource.size(), 2u);
  EXPECT_EQ(GetPointInfo(s1.dataSource, 0)->zb, "T1->B2");
  EXPECT_EQ(GetDynamicPointInfo(s1.dataSource, 1)->texts, "[A,2]:[A,3]");
  // Index 1 holds the dynamic point, so asking for a plain point there gives nullptr.
  EXPECT_EQ(GetPointInfo(s1.dataSource, 1), nullptr);
  TChartserieinfo& s2 = *c.series.GetItem(1);
  EXPECT_FALSE(s2.marksShown);
  EXPECT_FALSE(s2.pen.present);
  EXPECT_EQ(s2.explode, 10);
  EXPECT_FALSE(c.axes.behind);
  EXPECT_TRUE(c.axes.Right().visible);
  EXPECT_FALSE(c.axes.Bottom().visible);
  EXPECT_EQ(c.titles[0].font.sz, 14);
  // titles[1] was never given text in FillRichChart, so after reading it is not shown.
  EXPECT_FALSE(c.titles[1].shown);
  EXPECT_EQ(c.legend.positionstyle, 3);
  EXPECT_TRUE(c.option3d.on);
  EXPECT_EQ(c.option3d.view3drate, 15);
}

TEST(ChartText, EmptyListsAndEmptyParts) {
  TPlotwiseList list;
  // An empty list writes no text at all, and reading empty text adds no charts.
  EXPECT_EQ(list.SaveToText(), "");
  LoadPlotwiseList(list, "");
  EXPECT_EQ(list.GetCount(), 0);

  TPlotwiseInfo c;
  c.SetName("c");
  c.images.Add(std::make_unique<TImageInfo>())->name = "img0";
  const std::string text = c.SaveToText();
  // The titles section is written even with no titles, as an empty line between its tags, and an
  // image with no data as bare open and close tags; with option3d off no <3D> element is written.
  EXPECT_NE(text.find("<titles>\r\n\r\n</titles>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<image name=img0>\r\n</image>\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("<3D>"), std::string::npos) << text;
  // No line is indented, and the trimmed text is the same.
  EXPECT_EQ(c.GetTrimmedText(), text);
}

TEST(ChartText, MissingEndTagFails) {
  TPlotwiseList list;
  // The text stops inside an open option section with no closing tags, and reading reports "Eof".
  EXPECT_EQ(ErrorOf([&] { LoadPlotwiseList(list, Lines({"<plotwise name=a>", "<option>", "serieType=bar"})); }),
            "Eof");
}

// ---------------------------------------------------------------------------
// Reading rules

TEST(ChartText, SectionRules) {
  // A case with no check function is the error case; the loop expects the duplicate-image message
  // from it.
  struct Case {
    const char* rule;
    std::string body;
    std::function<void(TPlotwiseInfo&)> check;
  };
  const Case cases[] = {
      {"marks shown with style 0 when marksstyle is absent; angle and font ignored",
       Lines({"<chartseries>", "<chartserie name=s>", "<option>", "marksAngle=30", "marksfont=sz=20", "</option>",
              "</chartserie>", "</chartseries>"}),
       [](TPlotwiseInfo& c) {
         TChartserieinfo& s = *c.series.GetItem(0);
         EXPECT_TRUE(s.marksShown);
         EXPECT_EQ(s.marksStyle, 0);
         EXPECT_EQ(s.marksAngle, 0);
         // Without marksstyle the angle and font keys are skipped, so the font size keeps its
         // default of 9.
         EXPECT_EQ(s.marksFont.sz, 9);
       }},
      {"marksstyle=-1 hides the marks",
       Lines({"<chartseries>", "<chartserie name=s>", "<option>", "marksstyle=-1", "</option>", "</chartserie>",
              "</chartseries>"}),
       [](TPlotwiseInfo& c) { EXPECT_FALSE(c.series.GetItem(0)->marksShown); }},
      {"a series of its own type bar in a pie chart takes the bar keys, not the pie keys",
       Lines({"<option>", "serieType=pie", "</option>", "<chartseries>", "<chartserie name=s>", "<option>",
              "serieType=bar", "barstyle=3", "barwidthpercent=50", "explode=9", "</option>", "</chartserie>",
              "</chartseries>"}),
       [](TPlotwiseInfo& c) {
         TChartserieinfo& s = *c.series.GetItem(0);
         EXPECT_EQ(s.barStyle, 3);
         EXPECT_EQ(s.barWidthPercent, 50);
         // The pie-only explode key is ignored for this bar series, leaving explode at 0.
         EXPECT_EQ(s.explode, 0);
       }},
      {"a legend at -1 is hidden and the other keys are ignored",
       Lines({"<legend>", "positionstyle=-1", "legendstyle=2", "</legend>"}),
       [](TPlotwiseInfo& c) {
         EXPECT_FALSE(c.legend.shown);
         EXPECT_EQ(c.legend.legendstyle, 0);
       }},
      {"malformed numbers and colours keep the field",
       Lines({"<option>", "color=#12345", "multibarstyle=x", "</option>", "<legend>", "positionstyle=y", "</legend>"}),
       [](TPlotwiseInfo& c) {
         // A five-digit hex colour is malformed, so the chart colour keeps its default clWhite.
         EXPECT_EQ(c.color, clWhite);
         EXPECT_EQ(c.multibarstyle, 0);  // present but not a number gives 0
         // A non-numeric positionstyle leaves the legend at its default 1, unlike multibarstyle
         // above, which becomes 0.
         EXPECT_EQ(c.legend.positionstyle, 1);
       }},
      {"an axis hidden by the start tag, one by an older body entry, a plain one shown",
       Lines({"<axises behind=false>", "<leftaxis visible=false>", "", "</leftaxis>", "<bottomaxis>", "visible=false",
              "</bottomaxis>", "<rightaxis>", "lablesMinSeparation=7", "</rightaxis>", "</axises>"}),
       [](TPlotwiseInfo& c) {
         // The left axis is hidden through its start tag and the bottom one through an older
         // visible=false body line; the right one is shown because its section is present, and the
         // top one, absent, stays hidden.
         EXPECT_FALSE(c.axes.behind);
         EXPECT_FALSE(c.axes.Left().visible);
         EXPECT_FALSE(c.axes.Bottom().visible);
         EXPECT_TRUE(c.axes.Right().visible);
         EXPECT_EQ(c.axes.Right().lablesMinSeparation, 7);
         EXPECT_FALSE(c.axes.Top().visible);
       }},
      {"a <3D> element switches the view on whatever its rate",
       Lines({"<3D>", "view3drate=0", "zoomrate=80", "</3D>"}),
       [](TPlotwiseInfo& c) {
         // The element alone turns the 3-D view on although view3drate is 0; its other keys are
         // still read.
         EXPECT_TRUE(c.option3d.on);
         EXPECT_EQ(c.option3d.zoomrate, 80);
       }},
      {"gradient colours as older writers wrote them: decimal stored values, 0 is black",
       Lines({"<chartseries>", "<chartserie name=s>", "<option>", "gradient=balance=1;direction=2;scl=0;ecl=255;mcl=5",
              "</option>", "</chartserie>", "</chartseries>"}),
       [](TPlotwiseInfo& c) {
         const TGradientinfo& g = c.series.GetItem(0)->gradient;
         EXPECT_TRUE(g.present);
         // Stored decimal values are read as colours: 0 is black, 255 is clRed, and 5 stays 5.
         EXPECT_EQ(g.scl, clBlack);
         EXPECT_EQ(g.ecl, clRed);
         EXPECT_EQ(g.mcl, 5u);
       }},
      {"an image named twice fails",
       Lines({"<images>", "<image name=p>", "00", "</image>", "<image name=P>", "01", "</image>", "</images>"}),
       nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rule);
    TPlotwiseInfo c;
    if (!k.check) {
      // The second image name differs only in case from the first, and the error names the second
      // one, P, so image names clash regardless of case.
      EXPECT_EQ(ErrorOf([&] { c.LoadFromText(k.body); }), "图片重复:P");
      continue;
    }
    c.LoadFromText(k.body);
    k.check(c);
  }
}

TEST(ChartText, ColourTexts) {
  struct Case {
    const char* text;
    TColor expected;
  };
  // Any malformed text, including the empty string, falls back to the given default 77; decimal 0
  // and 27 come back tagged with clSystemColor while 28 stays a plain value.
  const Case cases[] = {
      {"#FF8000", RGB(255, 128, 0)},   {"#ff8000", RGB(255, 128, 0)}, {"#12345", 77u},  {"#1234567", 77u},
      {"#GG0000", 77u},                {"255", clRed},                {"0", clSystemColor | 0},
      {"27", clSystemColor | 27},      {"28", 28u},                   {"abc", 77u},     {"", 77u},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(TextToColor(k.text, 77), k.expected);
  }
  // Colours are written as uppercase #RRGGBB, red first: RGB(1, 0xAB, 0xFF) gives #01ABFF.
  EXPECT_EQ(ColorToText(RGB(1, 0xAB, 0xFF)), "#01ABFF");
  // A system colour is written as the RGB it resolves to, so both texts match.
  EXPECT_EQ(ColorToText(clWindow), ColorToText(ColorToRGB(clWindow)));
}

// Settings that older writers lost between writing and reading.
TEST(ChartText, SettingsSurviveAWriteAndARead) {
  struct Case {
    const char* what;
    std::function<void(TPlotwiseInfo&)> set;
    std::function<void(TPlotwiseInfo&)> check;
  };
  const Case cases[] = {
      {"a shown right axis and a hidden bottom axis",
       [](TPlotwiseInfo& c) {
         c.axes.Right().visible = true;
         c.axes.Bottom().visible = false;
       },
       [](TPlotwiseInfo& c) {
         EXPECT_TRUE(c.axes.Right().visible);
         EXPECT_FALSE(c.axes.Bottom().visible);
         EXPECT_TRUE(c.axes.Left().visible);
       }},
      {"keys of a bar series inside a pie chart",
       [](TPlotwiseInfo& c) {
         c.serieType = "pie";
         AddSerie(c, "s", "bar").barWidthPercent = 40;
       },
       [](TPlotwiseInfo& c) { EXPECT_EQ(c.series.GetItem(0)->barWidthPercent, 40); }},
      {"the point of a point series",
       [](TPlotwiseInfo& c) {
         TChartserieinfo& s = AddSerie(c, "s", "point");
         s.pointShown = true;
         s.pointStyle = 7;
         s.pointWidth = 9;
       },
       [](TPlotwiseInfo& c) {
         TChartserieinfo& s = *c.series.GetItem(0);
         EXPECT_TRUE(s.pointShown);
         EXPECT_EQ(s.pointStyle, 7);
         EXPECT_EQ(s.pointWidth, 9);
       }},
      {"a 3-D view at rate 0",
       [](TPlotwiseInfo& c) {
         c.option3d.on = true;
         c.option3d.orthogonalAngle = 30;
       },
       [](TPlotwiseInfo& c) {
         EXPECT_TRUE(c.option3d.on);
         EXPECT_EQ(c.option3d.orthogonalAngle, 30);
       }},
      {"black and dark gradient colours",
       [](TPlotwiseInfo& c) {
         TChartserieinfo& s = AddSerie(c, "s");
         s.gradient.present = true;
         s.gradient.scl = clBlack;
         s.gradient.mcl = RGB(5, 0, 0);
       },
       [](TPlotwiseInfo& c) {
         EXPECT_EQ(c.series.GetItem(0)->gradient.scl, clBlack);
         EXPECT_EQ(c.series.GetItem(0)->gradient.mcl, RGB(5, 0, 0));
       }},
      {"a name with blanks, copied",
       [](TPlotwiseInfo& c) { c.SetName("月度 销售 图"); },
       [](TPlotwiseInfo& c) { EXPECT_EQ(c.Name(), "月度 销售 图"); }},
  };
  // Each case changes a fresh chart, copies it with AssignFrom, checks the copy, and then requires
  // the copy to save to the same text as the original.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TPlotwiseInfo original;
    original.SetName("c");
    k.set(original);
    TPlotwiseInfo copy;
    copy.AssignFrom(original);
    k.check(copy);
    EXPECT_EQ(copy.SaveToText(), original.SaveToText());
  }
}

// ---------------------------------------------------------------------------
// Names

TEST(ChartNames, NewNamesAndClashes) {
  TPlotwiseList list;
  // Four charts are given: an unnamed one, plotwise2, one with an empty name, and x, which has no
  // sections.
  LoadPlotwiseList(list, Lines({"<plotwises>", "<plotwise>", "<legend>", "</legend>", "</plotwise>",
                                "<plotwise name=plotwise2>", "<legend>", "</legend>", "</plotwise>",
                                "<plotwise name=>", "<legend>", "</legend>", "</plotwise>", "<plotwise name=x>",
                                "</plotwise>", "</plotwises>"}));
  // The empty chart is skipped; unnamed ones take "plotwise" + the first free n from the count.
  ASSERT_EQ(list.GetCount(), 3);
  // Names come from the count at the time a chart is added: the first unnamed chart sees count 0
  // and gets plotwise0; the empty-named one sees count 2, finds plotwise2 taken, and gets
  // plotwise3; NewName then starts at count 3, finds it taken, and gives plotwise4.
  EXPECT_EQ(list.GetItem(0)->Name(), "plotwise0");
  EXPECT_EQ(list.GetItem(1)->Name(), "plotwise2");
  EXPECT_EQ(list.GetItem(2)->Name(), "plotwise3");
  EXPECT_EQ(list.NewName(), "plotwise4");

  // A second chart of the same name (other case) stops the reading; the ones before stay.
  EXPECT_EQ(ErrorOf([&] {
              // This reads into the list that already holds three charts; PLOTWISE0 clashes with
              // plotwise0 regardless of case.
              LoadPlotwiseList(list, Lines({"<plotwise name=new>", "<legend>", "</legend>", "</plotwise>",
                                            "<plotwise name=PLOTWISE0>", "<legend>", "</legend>", "</plotwise>",
                                            "<plotwise name=late>", "<legend>", "</legend>", "</plotwise>"}));
            }),
            "统计图名字已经存在PLOTWISE0");
  // new was added before the clash, and late after it was never read, so the count is 4 and late
  // cannot be found.
  EXPECT_EQ(list.GetCount(), 4);
  // Lookup by name ignores case: NEW finds new at index 3.
  EXPECT_EQ(list.IndexOfName("NEW"), 3);
  EXPECT_EQ(list.FindByName("late"), nullptr);

  TPlotwiseInfo* first = list.GetItem(0);
  first->SetName("PlotWise0");  // its own name in another case
  // Renaming to a name another chart already holds fails with the name in the message.
  EXPECT_EQ(ErrorOf([&] { first->SetName("new"); }), "统计图名字已经存在new");
  auto clash = std::make_unique<TPlotwiseInfo>();
  clash->SetName("New");
  // Adding a clashing chart to the list gives a different message from a clashing rename.
  EXPECT_EQ(ErrorOf([&] { list.AddToList(std::move(clash)); }), "有相同名字的统计图存在!");
  list.Delete(0);
  EXPECT_EQ(list.GetCount(), 3);
  // After Delete(0) the removed chart's pointer is no longer found in the list.
  EXPECT_EQ(list.IndexOf(first), -1);

  TImageinfos images;
  images.Add(std::make_unique<TImageInfo>())->name = "img1";
  // With only img1 present the next name is img2, not the unused img0.
  EXPECT_EQ(images.NewImageName(), "img2");
}

// ---------------------------------------------------------------------------
// Charts resolved against a report

namespace {

// T: A1 text "项目", A2/A3 labels, B2/B3 numeric data cells, C1 a chart cell.
std::unique_ptr<TReport> SalesReport() {
  auto r = std::make_unique<TReport>();
  r->SetName("T");
  r->SetRowCount(3);
  r->SetColCount(3);
  AddFix(*r, 0, 0, "项目");
  AddFix(*r, 1, 0, "一月");
  AddFix(*r, 2, 0, "二月");
  // Both data cells are numeric with 2 decimals, which is why resolved values read 10.50 and
  // 20.00.
  AddData(*r, 1, 1, 'N', 2)->SetValue("10.5");
  AddData(*r, 2, 1, 'N', 2)->SetValue("20");
  return r;
}

// The series has three points in a fixed order: one bound to cell T->B3 with a written value of 1,
// the dynamic range, and one with no cell.
std::unique_ptr<TPlotwiseInfo> RangeChart(const std::string& zbs, const std::string& texts) {
  auto c = std::make_unique<TPlotwiseInfo>();
  c->SetName("c");
  TChartserieinfo& s = AddSerie(*c, "s");
  AddPoint(s, "fixed", "1", "T->B3");
  auto d = std::make_unique<TDynamicPointInfo>();
  d->zbs = zbs;
  d->texts = texts;
  s.dataSource.push_back(std::move(d));
  AddPoint(s, "plain", "7");
  return c;
}

// Each plain point is shown as text=value@zb; and each dynamic point as dyn;, so both the resolved
// and the unresolved forms can be compared as one string.
std::string Points(TPlotwiseInfo& c) {
  std::string t;
  for (auto& item : c.series.GetItem(0)->dataSource) {
    auto* p = dynamic_cast<TPointInfo*>(item.get());
    t += p ? p->text + "=" + p->value + "@" + p->zb + ";" : std::string("dyn;");
  }
  return t;
}

}  // namespace

// In the first case the range B2:B3 expands to one point per cell, labelled from A2 and A3, and
// the fixed point's written 1 is replaced by B3's 20.00; the plain point has no cell and keeps 7.
TEST(ChartResolve, RangesExpandAndValuesComeFromCells) {
  std::unique_ptr<TReport> r = SalesReport();
  struct Case {
    const char* zbs;
    const char* texts;
    const char* points;
  };
  const Case cases[] = {
      {"[B,2]:[B,3]", "[A,2]:[A,3]", "fixed=20.00@T->B3;一月=10.50@T->B2;二月=20.00@T->B3;plain=7@;"},
      // Blanks and lower case; corners given the other way round; fewer labels than values.
      {" [ b , 3 ] : [b,2] ", "[A,2]:[A,2]", "fixed=20.00@T->B3;一月=10.50@T->B2;=20.00@T->B3;plain=7@;"},
      // An empty column is the last, an empty row the last, a negative row counts back.
      {"[B,-1]:[,]", "", "fixed=20.00@T->B3;=10.50@T->B2;=20.00@T->B3;plain=7@;"},
      // A range that cannot be read leaves no point of its own.
      {"B2:B3", "[A,2]:[A,3]", "fixed=20.00@T->B3;plain=7@;"},
      {"[B,2]:[B,3]", "[A;2]", "fixed=20.00@T->B3;plain=7@;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.zbs);
    std::unique_ptr<TPlotwiseInfo> chart = RangeChart(k.zbs, k.texts);
    // Resolving builds a new chart; the definition passed in is left as it was.
    std::unique_ptr<TPlotwiseInfo> resolved = r->ResolveChartInfo(*chart);
    EXPECT_EQ(Points(*resolved), k.points);
    // The resolved chart is not attached to any chart list.
    EXPECT_EQ(resolved->list, nullptr);
    // The definition itself keeps its dynamic point and its written values.
    EXPECT_EQ(Points(*chart), std::string("fixed=1@T->B3;dyn;plain=7@;"));
  }
  EXPECT_EQ(ErrorOf([&] { r->ExpandChartRange("B2:B3"); }), "不合法参数:B2:B3!");
  EXPECT_EQ(ErrorOf([&] { r->ExpandChartRange("[B,x]:[B,3]"); }), "不合法参数:[B,x]:[B,3]!");
  // B1 is never filled in SalesReport, so the expansion of A1:B2 leaves it out and lists only A1,
  // A2 and B2.
  EXPECT_EQ(r->ExpandChartRange("[A,1]:[B,2]"), "T->A1,T->A2,T->B2");

  std::unique_ptr<TPlotwiseInfo> chart = RangeChart("[B,2]:[B,2]", "");
  // The chart text carries the cell's value as 10.5, not the two-decimal display form, and no
  // dynamic point, since the range has been expanded into plain points.
  const std::string text = r->GetChartText(*chart);
  EXPECT_NE(text.find("value=10.5"), std::string::npos) << text;
  EXPECT_EQ(text.find("<dynamicpoint>"), std::string::npos) << text;
}
