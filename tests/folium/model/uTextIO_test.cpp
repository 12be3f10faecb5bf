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
#include "support/RecModel.h"
#include "support/TempDir.h"

using namespace folium;

namespace {

const std::string kData = std::string(LEVYRA_TEST_DATA) + "/folium/model/";

// Returns the whole file as one string, read relative to kData.
std::string ReadData(const std::string& name) { return file2str(kData + name); }

// ---------------------------------------------------------------------------
// Report stand-in

using levyra_test::RecCell;
using levyra_test::RecSaver;

// A grid without a layout section gets default row heights and column widths.
class RecLoader : public levyra_test::RecLoader {
 protected:
  // After the base class records the grid size, every row and column gets a default of 30 and 50.
  // The first test expects the file's own sizes (80 and 120, 30 and 25) in place of these
  // defaults.
  void OnGridSize(int32_t rows, int32_t cols) override {
    levyra_test::RecLoader::OnGridSize(rows, cols);
    R()->rowHeights.assign(static_cast<std::size_t>(rows), 30);
    R()->colWidths.assign(static_cast<std::size_t>(cols), 50);
  }
};

std::unique_ptr<levyra_test::RecReport> LoadReport(const std::string& text) {
  return levyra_test::LoadRecReport<RecLoader>(text);
}

std::string SaveReport(levyra_test::RecReport& r) { return levyra_test::SaveRecReport(r); }

// Returns the message of the rtl::Exception the load raises. A load that succeeds gives "(no
// error)", which fails any comparison with an expected message.
std::string ReportError(const std::string& text) {
  try {
    LoadReport(text);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// A minimal report head. The Failures cases show that the report loader accepts this ID and
// rejects the one used in the task head.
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
  // The postfix form lists its tokens separated by \x01: kind, operands, then the operator.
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
  // The events list the sections in the order they were handled. Unknown sections appear with
  // their angle brackets.
  EXPECT_EQ(r->events, (std::vector<std::string>{"head", "border", "option", "body", "<mybody>", "<mydata>"}));
}

// The first save must match the expected file exactly, and a reload of it must save to the same
// bytes again.
TEST(ReportText, SavedInWriterOrderWithRenumberedTablesAndStable) {
  auto r = LoadReport(ReadData("report_in.rpt"));
  const std::string first = SaveReport(*r);
  EXPECT_EQ(first, ReadData("report_out.rpt"));
  auto again = LoadReport(first);
  EXPECT_EQ(SaveReport(*again), first);
}

// SaveToFile keeps the file's previous content under its name plus "~.bak", then writes the new
// text.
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
  // The font name is cut to 30 bytes so that the two-byte character after them is not split.
  // Output "fn=", the 30 bytes and ";" are the 34 characters compared.
  s.FontName = std::string(30, 'a') + "宋体";  // the 31st byte is a lead byte
  EXPECT_EQ(StyleRecToText(s).substr(0, 34), "fn=" + std::string(30, 'a') + ";");
  TBorderRec b;
  b.Special = true;
  // A special border writes "spstl=1" and a width of 1. Reading the line back sets Special again.
  EXPECT_EQ(BorderRecToText(b), "cl=0;stl=0;w=1;spstl=1");
  // Exposes the loader's protected line parsers to the test.
  struct Probe : RecLoader {
    using RecLoader::ParseBorderLine;
    using RecLoader::ParseStyleLine;
  } p;
  EXPECT_TRUE(p.ParseBorderLine(BorderRecToText(b)).Special);
  EXPECT_EQ(p.ParseStyleLine("fn=" + std::string(30, 'a') + "宋体").FontName, std::string(30, 'a'));
  // An empty style line gives a default TStyleRec.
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
  // The border table is written back renumbered. The stl=5 line, used by three of the cell's
  // borders, becomes entry 0, and the cell's numbers change from 1,1,1,0 to 0,0,0,1.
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

struct RecTask : levyra_test::RecTaskBase {
  // Lines from both the <option> section and the <TaskOption> section are merged into this one
  // map.
  TStringMap options;
};

class RecTaskLoader : public levyra_test::RecTaskLoaderT<RecTask> {
 public:
  // Counts AbandonTask calls, so the Failures test can tell whether the loader dropped a task
  // object it had made.
  int abandoned = 0;

 protected:
  void AbandonTask(rtl::TObject* task) override {
    ++abandoned;
    levyra_test::RecTaskLoaderT<RecTask>::AbandonTask(task);
  }
  void OnOptions(const std::string& text) override { T()->options.mergeStr(text); }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    if (start == "<TaskOption>")
      T()->options.mergeStr(content);
    else
      levyra_test::RecTaskLoaderT<RecTask>::OnUnknownSection(start, content);
  }
};

class RecTaskSaver : public levyra_test::RecTaskSaverT<RecTask> {
 protected:
  // An empty map gives empty option text. The empty-task test shows that no <option> section is
  // then written.
  std::string GetOptionText() override { return T()->options.tostring(); }
};

std::unique_ptr<RecTask> LoadTask(const std::string& text) {
  rtl::TStringStream s(text);
  RecTaskLoader l;
  // LoadFromStream returns the RecTask made by the loader, and the unique_ptr takes ownership of
  // it.
  return std::unique_ptr<RecTask>(static_cast<RecTask*>(l.LoadFromStream(s)));
}

std::string SaveTask(RecTask& t) {
  rtl::TStringStream s;
  RecTaskSaver saver;
  saver.SaveToStream(s, &t);
  return s.DataString();
}

// The head is left open and without valid or bbqType, so that each failure case can add its own
// lines.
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
  // "zeta" comes only from <TaskOption>, which shows that unknown sections reach OnUnknownSection.
  EXPECT_EQ(t->options.getValueDef("zeta"), "9");  // from <TaskOption>

  const std::string first = SaveTask(*t);
  EXPECT_EQ(first, ReadData("task_out.tsk"));
  EXPECT_EQ(SaveTask(*LoadTask(first)), first);
}

TEST(TaskText, EmptyTaskWritesEmptyListsAndNoOptions) {
  RecTask t;
  t.bbqType = "0";
  const std::string text = SaveTask(t);
  // Even with no items, each list is written with its opening and closing tags.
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
  // As with reports, the old content survives as the file name plus "~.bak".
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
      // A stray line or a blank before a tag after a good head fails with "Eof". Every other case
      // ends in the task format message.
      EXPECT_TRUE(endWith(e.Message(), c.abandoned && c.error == "Eof" ? "Eof" : "非法任务格式！"));
    }
    EXPECT_EQ(l.abandoned, c.abandoned);
  }
}
