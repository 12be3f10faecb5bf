// Report and task definition texts through recording stand-ins of the model:
// every section read, written back in the writer's order, second save stable.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/filefunc.h"
#include "folium/base/stmfunc.h"
#include "folium/base/strfunc.h"
#include "folium/model/uTextIO.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

using namespace folium;

namespace {

const std::string kData = std::string(LEVYRA_TEST_DATA) + "/folium/model/";

std::string ReadData(const std::string& name) { return file2str(kData + name); }

// ---------------------------------------------------------------------------
// Report stand-in

struct RecCell : rtl::TObject {
  int32_t row = 0, col = 0, rowSpan = 1, colSpan = 1, len = 0, dec = 0;
  std::string kind, props;
  bool hasStyle = false;
  TStyleRec style;
  TCellBorders borders;
};

struct RecHeader : rtl::TObject {
  TRect rect;
  std::string name, kind, props;
  int32_t len = 0, dec = 0;
  bool hasStyle = false;
  TStyleRec style;
};

struct RecReport : rtl::TObject {
  std::string type, name, caption, alias, grp, hash, options, preserved, charts;
  int32_t rows = 0, cols = 0;
  TPoint topLeft;
  std::vector<int32_t> rowHeights, colWidths;
  std::vector<std::unique_ptr<RecCell>> cells;
  std::vector<std::unique_ptr<RecHeader>> headers;
  std::vector<TAuditItem> audits;
  std::vector<std::pair<std::string, TCellExp>> formulas;
  std::vector<std::string> events;  // callback order
};

class RecLoader : public TAbstractReportLoader {
 public:
  RecReport* R() const { return static_cast<RecReport*>(Report()); }

 protected:
  std::unique_ptr<rtl::TObject> CreateReport(const std::string& type) override {
    if (type != "basic" && type != "planar" && type != "xxb") return nullptr;
    auto r = std::make_unique<RecReport>();
    r->type = type;
    return r;
  }
  void OnHead(const std::string& name, const std::string& caption, const std::string&, const std::string& hash,
              const std::string& grp, const std::string& alias) override {
    R()->events.push_back("head");
    R()->name = name, R()->caption = caption, R()->hash = hash, R()->grp = grp, R()->alias = alias;
  }
  void OnOptions(const std::string& text) override {
    R()->events.push_back("option");
    R()->options = text;
  }
  void AfterBorders() override { R()->events.push_back("border"); }
  void OnGridSize(int32_t rows, int32_t cols) override {
    R()->events.push_back("body");
    R()->rows = rows, R()->cols = cols;
    R()->rowHeights.assign(static_cast<std::size_t>(rows), 30);
    R()->colWidths.assign(static_cast<std::size_t>(cols), 50);
  }
  void OnLayout(const TPoint& tl, const std::vector<int32_t>& rh, const std::vector<int32_t>& cw) override {
    R()->topLeft = tl, R()->rowHeights = rh, R()->colWidths = cw;
  }
  void OnCell(int32_t row, int32_t col, int32_t dec, int32_t len, const std::string& props, const std::string& kind,
              const std::string& b, int32_t stl, int32_t rowSpan, int32_t colSpan) override {
    auto c = std::make_unique<RecCell>();
    c->row = row, c->col = col, c->dec = dec, c->len = len, c->props = props, c->kind = kind;
    c->rowSpan = rowSpan, c->colSpan = colSpan;
    c->hasStyle = stl < static_cast<int32_t>(Styles().size());
    if (c->hasStyle) c->style = Styles()[static_cast<std::size_t>(stl)];
    c->borders = ParseCellBorders(b, row, col, rowSpan, colSpan);
    R()->cells.push_back(std::move(c));
  }
  void OnHeader(const TRect& rect, int32_t stl, int32_t dec, int32_t len, const std::string& props,
                const std::string& kind, const std::string& name) override {
    auto h = std::make_unique<RecHeader>();
    h->rect = rect, h->dec = dec, h->len = len, h->props = props, h->kind = kind, h->name = name;
    h->hasStyle = stl < static_cast<int32_t>(Styles().size());
    if (h->hasStyle) h->style = Styles()[static_cast<std::size_t>(stl)];
    R()->headers.push_back(std::move(h));
  }
  void OnAuditItem(const TAuditItem& item) override { R()->audits.push_back(item); }
  void OnFormula(const std::string& name, const std::string&, const TCellExp& e) override {
    R()->formulas.emplace_back(name, e);
  }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    R()->events.push_back(start);
    std::string& p = R()->preserved;
    p += "\r\n" + start + "\r\n" + content;
    if (!endWith(content, CRLF)) p += "\r\n";
    p += GetCloseTag(start);
  }
  void ReadChartSection(const std::string& content) override { R()->charts = content; }
};

class RecSaver : public TAbstractReportSaver {
  RecReport* R() const { return static_cast<RecReport*>(Report()); }

 protected:
  void IterateCells(const TItemProc& proc) override {
    for (auto& c : R()->cells) proc(c.get());
  }
  void IterateHeaders(const TItemProc& proc) override {
    for (auto& h : R()->headers) proc(h.get());
  }
  void IterateAuditItems(const std::function<void(const TAuditItem&)>& proc) override {
    for (auto& a : R()->audits) proc(a);
  }
  void IterateFormulas(const std::function<void(const std::string&, const TCellExp&)>& proc) override {
    for (auto& [n, e] : R()->formulas) proc(n, e);
  }
  void GetGridSize(int32_t& rows, int32_t& cols) override { rows = R()->rows, cols = R()->cols; }
  TCellGeometry GetCellGeometry(rtl::TObject* o) override {
    auto* c = static_cast<RecCell*>(o);
    return {c->row, c->col, c->rowSpan, c->colSpan, c->kind, IsDataKind(c->kind) ? MakeLenText(c->len, c->dec) : ""};
  }
  THeaderGeometry GetHeaderGeometry(rtl::TObject* o) override {
    auto* h = static_cast<RecHeader*>(o);
    return {h->rect, h->name, h->kind, IsDataKind(h->kind) ? MakeLenText(h->len, h->dec) : ""};
  }
  std::string GetStyleText(rtl::TObject* o) override {
    if (auto* c = dynamic_cast<RecCell*>(o)) return c->hasStyle ? StyleRecToText(c->style) : "";
    auto* h = static_cast<RecHeader*>(o);
    return h->hasStyle ? StyleRecToText(h->style) : "";
  }
  std::string GetBorderText(rtl::TObject* o, int32_t side) override {
    const TCellBorders& b = static_cast<RecCell*>(o)->borders;
    const TBorderRec* r[] = {&b.Left, &b.Top, &b.Right, &b.Bottom};
    return BorderRecToText(*r[side]);
  }
  TReportHeadValues GetHeadValues() override {
    return {R()->type, R()->hash, R()->grp, R()->alias, R()->caption, R()->name};
  }
  void GetLayout(TPoint& tl, std::string& rh, std::string& cw) override {
    tl = R()->topLeft;
    for (int32_t v : R()->rowHeights) rh += std::to_string(v) + ";";
    for (int32_t v : R()->colWidths) cw += std::to_string(v) + ";";
  }
  std::string GetOptionText() override { return R()->options; }
  std::string GetCellProps(rtl::TObject* o) override { return static_cast<RecCell*>(o)->props; }
  std::string GetHeaderProps(rtl::TObject* o) override { return static_cast<RecHeader*>(o)->props; }
  void WriteExtraSections() override { StreamWriteLine(Stream(), R()->preserved); }
  std::string GetChartText() override { return PlotwisesSectionText(R()->charts); }
};

std::unique_ptr<RecReport> LoadReport(const std::string& text) {
  rtl::TStringStream s(text);
  RecLoader l;
  auto r = l.LoadFromStream(s);
  return std::unique_ptr<RecReport>(static_cast<RecReport*>(r.release()));
}

std::string SaveReport(RecReport& r) {
  rtl::TStringStream s;
  RecSaver saver;
  saver.SaveToStream(s, &r);
  return s.DataString();
}

std::string ReportError(const std::string& text) {
  try {
    LoadReport(text);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

const std::string kReportHead =
    "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\nversion=3.0\r\nname=T\r\ntype=basic\r\n</head>\r\n";

}  // namespace

TEST(ReportText, EverySectionIsRead) {
  auto r = LoadReport(ReadData("report_in.rpt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "ZCFZB");
  EXPECT_EQ(r->caption, "资产负债表");
  EXPECT_EQ(r->grp, "月报");
  EXPECT_EQ(r->hash, "ABC123");
  EXPECT_EQ(r->options, "isVisible=true\r\nviewRate=100%");
  EXPECT_EQ(r->topLeft, (TPoint{50, 60}));
  EXPECT_EQ(r->colWidths, (std::vector<int32_t>{80, 120}));
  EXPECT_EQ(r->rowHeights, (std::vector<int32_t>{30, 25}));

  ASSERT_EQ(r->cells.size(), 3u);
  const RecCell& b1 = *r->cells[1];
  EXPECT_EQ(b1.kind, "N");
  EXPECT_EQ(b1.len, 12);
  EXPECT_EQ(b1.dec, 2);
  EXPECT_EQ(b1.props, "DetailName=金额");
  EXPECT_EQ(b1.style.FontName, "黑体");
  EXPECT_EQ(b1.style.FontStyle, fsBold | fsItalic);
  EXPECT_EQ(b1.borders.Left.Style, 5);
  EXPECT_EQ(b1.borders.Left.Width, 0);  // no line has no width
  ASSERT_TRUE(b1.borders.HasRight);
  EXPECT_TRUE(b1.borders.Right.Special);
  EXPECT_FALSE(b1.borders.HasBottom);
  const RecCell& a2 = *r->cells[2];
  EXPECT_EQ(a2.colSpan, 2);
  EXPECT_EQ(a2.props, "");
  EXPECT_EQ(a2.len, 20);
  EXPECT_EQ(a2.dec, 0);
  EXPECT_TRUE(a2.borders.HasBottom);

  ASSERT_EQ(r->headers.size(), 1u);
  EXPECT_EQ(r->headers[0]->name, "标题");
  EXPECT_EQ(r->headers[0]->rect, (TRect{10, 5, 210, 35}));

  ASSERT_EQ(r->audits.size(), 2u);
  EXPECT_EQ(r->audits[0].zz, "A1>=0");
  EXPECT_EQ(r->audits[0].hz, "N\x01" "A1\x01" "0\x01>=");
  EXPECT_TRUE(r->audits[0].inform);
  EXPECT_EQ(r->audits[0].kind, 1);
  ASSERT_EQ(r->audits[1].BatchItems.size(), 1u);
  EXPECT_EQ(r->audits[1].BatchItems[0].zz, "C1");

  ASSERT_EQ(r->formulas.size(), 1u);
  EXPECT_EQ(r->formulas[0].first, "B1");
  EXPECT_EQ(r->formulas[0].second.Exp.hz, "N\x01" "A1\x01" "1\x01+");
  // The <row> section of the body is dropped; other unknown body sections join the top-level ones.
  EXPECT_EQ(r->preserved, "\r\n<mybody>\r\nx=1\r\n</mybody>\r\n<mydata>\r\nline one\r\n line two\r\n</mydata>");
  EXPECT_EQ(r->charts, "<plotwise name=chart1>\r\n<option>\r\n</option>\r\n</plotwise>");
  EXPECT_EQ(r->events, (std::vector<std::string>{"head", "border", "option", "body", "<mybody>", "<mydata>"}));
}

TEST(ReportText, SavedInWriterOrderWithRenumberedTablesAndStable) {
  auto r = LoadReport(ReadData("report_in.rpt"));
  const std::string first = SaveReport(*r);
  EXPECT_EQ(first, ReadData("report_out.rpt"));
  auto again = LoadReport(first);
  EXPECT_EQ(SaveReport(*again), first);
}

TEST(ReportText, FileSaveKeepsBackup) {
  const levyra_test::TempDir dir;
  const std::string file = (dir.path() / "a.rpt").string();
  str2file("old", file);
  auto r = LoadReport(ReadData("report_in.rpt"));
  RecSaver saver;
  saver.SaveToFile(file, r.get());
  EXPECT_EQ(file2str(file + "~.bak"), "old");
  EXPECT_EQ(file2str(file), ReadData("report_out.rpt"));
  RecLoader loader;
  EXPECT_TRUE(loader.LoadFromFile(file));
}

TEST(ReportText, SpecialBorderAndLongFontNameSurviveSave) {
  TStyleRec s;
  s.FontName = std::string(30, 'a') + "宋体";  // the 31st byte is a lead byte
  EXPECT_EQ(StyleRecToText(s).substr(0, 34), "fn=" + std::string(30, 'a') + ";");
  TBorderRec b;
  b.Special = true;
  EXPECT_EQ(BorderRecToText(b), "cl=0;stl=0;w=1;spstl=1");
  struct Probe : RecLoader {
    using RecLoader::ParseBorderLine;
    using RecLoader::ParseStyleLine;
  } p;
  EXPECT_TRUE(p.ParseBorderLine(BorderRecToText(b)).Special);
  EXPECT_EQ(p.ParseStyleLine("fn=" + std::string(30, 'a') + "宋体").FontName, std::string(30, 'a'));
  const TStyleRec d = p.ParseStyleLine("");
  EXPECT_EQ(d, TStyleRec{});
}

TEST(ReportText, Failures) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"blank line before head", "\r\n" + kReportHead, "\r\n非法报表格式！"},
      {"wrong ID", "<head>\r\nID={8442AED7-6E28-45F1-92BD-803EA6CBD3E0}\r\ntype=basic\r\n</head>\r\n",
       "\r\n非法报表格式！"},
      {"unknown type", "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\ntype=RpType_View\r\n</head>\r\n",
       "未知的报表类型：RpType_View\r\n非法报表格式！"},
      {"missing head end", "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\n", "Eof\r\n非法报表格式！"},
      {"empty file", "", "Eof!\r\n非法报表格式！"},
      {"cell outside grid",
       kReportHead + "<body rowCount=1 colCount=2>\r\n<cl r=0 c=0 w=3>\r\n\r\n</cl>\r\n</body>\r\n",
       "表元坐标超过数组范围:r=0 c=0 w=3"},
      {"missing close tag", kReportHead + "<mydata>\r\nx\r\n", "Eof"},
      {"style table without end", kReportHead + "<style>\r\n", "Eof!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReportError(c.text), c.error);
  }
}

TEST(ReportText, CellsAndEmptyTables) {
  // A lone cell writes all four borders; a report with one style has no stl attribute.
  const std::string text = kReportHead +
                           "<style>\r\nfn=宋体;sz=9;stl=;cl=0;lo=79;bkcl=16777215\r\n</style>\r\n"
                           "<border>\r\ncl=0;stl=0;w=1\r\ncl=0;stl=5;w=0\r\n</border>\r\n"
                           "<body rowCount=1 colCount=1>\r\n<cl r=0 c=0 b=1,1,1,0>\r\n\r\n</cl>\r\n</body>\r\n";
  auto r = LoadReport(text);
  const std::string saved = SaveReport(*r);
  EXPECT_NE(saved.find("<border>\r\ncl=0;stl=5;w=0\r\ncl=0;stl=0;w=1\r\n</border>\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<cl r=0 c=0 b=0,0,0,1>\r\n\r\n</cl>"), std::string::npos);
  EXPECT_EQ(saved.find(" stl="), std::string::npos);
  EXPECT_NE(saved.find("<style>\r\nfn=宋体;sz=9;stl=;cl=0;lo=79;bkcl=16777215\r\n</style>"), std::string::npos);
  EXPECT_EQ(SaveReport(*LoadReport(saved)), saved);

  // Numbers outside the table, or missing, give the fixed default line (not entry 0).
  auto odd = LoadReport(kReportHead + "<border>\r\ncl=0;stl=5;w=0\r\n</border>\r\n"
                        "<body rowCount=1 colCount=1>\r\n<cl r=0 c=0 b=0,7>\r\n\r\n</cl>\r\n</body>\r\n");
  const TCellBorders& b = odd->cells[0]->borders;
  EXPECT_EQ(b.Left.Style, 5);
  EXPECT_EQ(b.Top, TBorderRec{});
  EXPECT_EQ(b.Right, TBorderRec{});
  EXPECT_TRUE(b.HasRight && b.HasBottom);
}

// ---------------------------------------------------------------------------
// Task stand-in

namespace {

struct RecTask : rtl::TObject {
  std::string guid, majorVersion, minorVersion, name, caption, bbqType, preserved, rptparams;
  TStringMap options;
  std::vector<TCalcItem> calcItems;
  std::vector<TRelationTaskInfo> relations;
  std::vector<TTaskReportEntry> reports;
};

class RecTaskLoader : public TAbstractTaskLoader {
 public:
  RecTask* T() const { return static_cast<RecTask*>(Task()); }
  int abandoned = 0;

 protected:
  rtl::TObject* CreateTask() override { return new RecTask; }
  void AbandonTask(rtl::TObject* task) override {
    ++abandoned;
    delete task;
  }
  void OnHead(const std::string& guid, const std::string& majorVersion, const std::string& headText,
              const std::string& caption, const std::string& name, const std::string& minorVersion) override {
    std::string v;
    loadValue(headText, "valid", v);
    if (v != "true") throw rtl::Exception("任务不合法,请重新编辑任务!");
    loadValue(headText, "bbqType", v);
    T()->bbqType = std::to_string(rtl::StrToInt(v));
    T()->guid = guid, T()->majorVersion = majorVersion, T()->caption = caption, T()->name = name;
    T()->minorVersion = minorVersion;
  }
  void OnCalcItem(const TCalcItem& item) override { T()->calcItems.push_back(item); }
  void OnRelationTask(const TRelationTaskInfo& info) override { T()->relations.push_back(info); }
  void OnReport(const TTaskReportEntry& e) override { T()->reports.push_back(e); }
  void OnOptions(const std::string& text) override { T()->options.mergeStr(text); }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    if (start == "<TaskOption>") {
      T()->options.mergeStr(content);
    } else if (start == "<rptparams>") {
      T()->rptparams = content;
    } else {
      std::string& p = T()->preserved;
      p += "\r\n" + start + "\r\n" + content;
      if (!endWith(content, CRLF)) p += "\r\n";
      p += GetCloseTag(start);
    }
  }
};

class RecTaskSaver : public TAbstractTaskSaver {
  RecTask* T() const { return static_cast<RecTask*>(Task()); }

 protected:
  std::string GetOptionText() override { return T()->options.tostring(); }
  TTaskHeadValues GetHeadValues() override {
    return {"valid=true\r\nbbqType=" + T()->bbqType, T()->guid, T()->majorVersion, T()->minorVersion, T()->name,
            T()->caption};
  }
  void IterateCalcItems(const std::function<void(const TCalcItem&)>& proc) override {
    for (auto& i : T()->calcItems) proc(i);
  }
  void IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>& proc) override {
    for (auto& i : T()->relations) proc(i);
  }
  void IterateReports(const std::function<void(const TTaskReportEntry&)>& proc) override {
    for (auto& i : T()->reports) proc(i);
  }
  void WriteExtraSections() override {
    StreamWriteLine(Stream(), T()->preserved);
    StreamWriteLine(Stream(), T()->rptparams.empty() ? ""
                                                      : "<rptparams>\r\n" + T()->rptparams + "\r\n</rptparams>\r\n");
  }
};

std::unique_ptr<RecTask> LoadTask(const std::string& text) {
  rtl::TStringStream s(text);
  RecTaskLoader l;
  return std::unique_ptr<RecTask>(static_cast<RecTask*>(l.LoadFromStream(s)));
}

std::string SaveTask(RecTask& t) {
  rtl::TStringStream s;
  RecTaskSaver saver;
  saver.SaveToStream(s, &t);
  return s.DataString();
}

const std::string kTaskHead = "<head>\r\nID={8442AED7-6E28-45F1-92BD-803EA6CBD3E0}\r\nversion=3.0\r\n";

}  // namespace

TEST(TaskText, ReadWriteReadAgain) {
  auto t = LoadTask(ReadData("task_in.tsk"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->caption, "增值税申报");
  EXPECT_EQ(t->bbqType, "1");
  ASSERT_EQ(t->calcItems.size(), 1u);
  EXPECT_EQ(t->calcItems[0], (TCalcItem{"合计", 1, "A1+B1", "N\x01" "A1\x01" "B1\x01+", "g1"}));
  ASSERT_EQ(t->relations.size(), 1u);
  EXPECT_EQ(t->relations[0].bbqtype, "11");
  ASSERT_EQ(t->reports.size(), 2u);
  EXPECT_EQ(t->reports[0].name, "ZCFZB");
  EXPECT_EQ(t->reports[1].name, "LRB");
  EXPECT_EQ(t->options.getValueDef("zeta"), "9");  // from <TaskOption>

  const std::string first = SaveTask(*t);
  EXPECT_EQ(first, ReadData("task_out.tsk"));
  EXPECT_EQ(SaveTask(*LoadTask(first)), first);
}

TEST(TaskText, EmptyTaskWritesEmptyListsAndNoOptions) {
  RecTask t;
  t.bbqType = "0";
  const std::string text = SaveTask(t);
  EXPECT_NE(text.find("</head>\r\n\r\n<calcItem>\r\n</calcItem>\r\n\r\n<relationTask>\r\n</relationTask>\r\n\r\n"
                      "\r\n<reports>\r\n</reports>\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<option>"), std::string::npos);
}

TEST(TaskText, FileSaveKeepsBackup) {
  const levyra_test::TempDir dir;
  const std::string file = (dir.path() / "Task.TSK").string();
  str2file("old", file);
  auto t = LoadTask(ReadData("task_in.tsk"));
  RecTaskSaver saver;
  saver.SaveToFile(file, t.get());
  EXPECT_EQ(file2str(file + "~.bak"), "old");
  RecTaskLoader loader;
  std::unique_ptr<rtl::TObject> again(loader.LoadFromFile(file));
  EXPECT_TRUE(again);
}

TEST(TaskText, Failures) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
    int abandoned;
  } cases[] = {
      {"valid missing", kTaskHead + "bbqType=1\r\n</head>\r\n", "任务不合法,请重新编辑任务!\r\n非法任务格式！", 1},
      {"bbqType not a number", kTaskHead + "valid=true\r\nbbqType=x\r\n</head>\r\n", "", 1},
      {"report ID", "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\n</head>\r\n", "\r\n非法任务格式！", 0},
      {"first line", "<head> \r\n", "\r\n非法任务格式！", 0},
      {"stray line", kTaskHead + "valid=true\r\nbbqType=1\r\n</head>\r\nstray\r\n", "Eof", 1},
      {"blank before tag", kTaskHead + "valid=true\r\nbbqType=1\r\n</head>\r\n <calcItem>\r\n</calcItem>\r\n", "Eof",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TStringStream s(c.text);
    RecTaskLoader l;
    try {
      l.LoadFromStream(s);
      ADD_FAILURE() << "loaded";
    } catch (const rtl::Exception& e) {
      if (!c.error.empty()) {
        EXPECT_EQ(e.Message(), c.error);
      }
      EXPECT_TRUE(endWith(e.Message(), c.abandoned && c.error == "Eof" ? "Eof" : "非法任务格式！"));
    }
    EXPECT_EQ(l.abandoned, c.abandoned);
  }
}
