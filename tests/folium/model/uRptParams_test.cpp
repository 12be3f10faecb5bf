/*
 * Parameter definitions of a report are tested in several ways: read from a text of tagged blocks
 * into TRptParamList and written back with sorted attributes, and found by name or caption without
 * regard to case, with an optional report prefix before a dot. Each TRptParam has a general value
 * plus per-report values. The list expands "@name" macros in expressions into a call chosen by the
 * parameter's type. The last test carries the list through a task definition: the saver writes it
 * as an extra section, and the loader picks it out of the sections it does not know.
 */
#include "folium/model/uRptParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "folium/base/filefunc.h"
#include "folium/base/stmfunc.h"
#include "folium/model/uTextIO.h"
#include "platform/fs/path.h"
#include "rtl/Streams.h"

namespace folium {
namespace {

// Reads a file from the shared period test data. The first test asserts that the input is not
// empty before relying on it.
std::string Fixture(const char* name) {
  return file2str(platform::FromNativePath(std::string(LEVYRA_TEST_DATA) + "/folium/model/periods/" + name));
}

// Wraps the given key=value lines in the CRLF-separated block tags that LoadFromText parses.
std::unique_ptr<TRptParam> Param(const std::string& body) {
  auto p = std::make_unique<TRptParam>();
  p->LoadFromText("<rptparam>\r\n" + body + "\r\n</rptparam>");
  return p;
}

TEST(RptParams, SectionReadAndWrittenWithSortedAttributes) {
  const std::string in = Fixture("rptparams_in.txt");
  ASSERT_FALSE(in.empty());
  TRptParamList list;
  list.LoadFromText(in);
  // The fixture holds three blocks, the third reusing a name of the first.
  ASSERT_EQ(list.Count(), 3);

  // Duplicates are kept; lookups find the first, without regard to case.
  EXPECT_EQ(list.IndexOf("P1"), 0);
  EXPECT_EQ(list.Items(2)->GetCaption(), "重复");
  EXPECT_EQ(list.GetParamType("p1"), "I");
  // The text before the dot in "R1.p2" is dropped, so the lookup is for p2.
  EXPECT_EQ(list.GetParamType("R1.p2"), "C");
  EXPECT_EQ(list.GetParamType("nope"), "");
  EXPECT_EQ(list.FindParam("x.y.p2"), nullptr);  // cut after the first "." only
  EXPECT_TRUE(list.Exists("rpt.P2"));

  const TRptParam* p2 = list.Items(1);
  EXPECT_EQ(p2->GetValue(), "C:\\temp a");
  EXPECT_EQ(p2->Attributes().getValueDef("memo"), "第一行\r\n第二行");
  EXPECT_EQ(p2->GetExpText(), "Codestr(\"KM\",asstr(@p2))");
  EXPECT_EQ(list.Items(0)->GetExpText(), "@p1");

  // The default becomes the stored value; the escaped value survives as read.
  EXPECT_EQ(list.ToText() + "\r\n", Fixture("rptparams_out.txt"));

  // A second round gives the same text: nothing is lost on the way.
  TRptParamList again;
  again.LoadFromText(list.ToText());
  EXPECT_EQ(again.ToText(), list.ToText());
  EXPECT_EQ(again.Items(1)->GetValue(), "C:\\temp a");
}

TEST(RptParams, EmptyListAndBrokenBlocks) {
  TRptParamList list;
  // An empty list writes nothing at all.
  EXPECT_EQ(list.ToText(), "");
  list.LoadFromText("<rptparams>\r\n</rptparams>");
  EXPECT_EQ(list.Count(), 0);
  // Only "<rptparam" followed by ">" or a blank starts a block.
  list.LoadFromText("<rptparamx>\r\nname=a\r\n</rptparam>\r\n<rptparam id=1>\r\nname=b\r\n</rptparam>");
  // "<rptparamx>" is not a block start, so its lines up to the next real block are skipped.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->GetName(), "b");
  try {
    // A block that never closes raises "Eof!".
    list.LoadFromText("<rptparam>\r\nname=a\r\n");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Eof!");
  }
}

TEST(RptParams, ValuesPerReport) {
  // The first value comes from defvalue. A report with no value of its own falls back to the
  // general value. Report names match without regard to case, and an empty report name sets the
  // general value.
  auto p = Param("name=p\r\ndefvalue=7\r\nparamtype=N");
  EXPECT_EQ(p->GetValue(), "7");
  p->SetValue("8");
  EXPECT_EQ(p->GetValue(), "8");
  EXPECT_EQ(p->GetValueFor("R1"), "8");
  p->SetValueFor("R1", "9");
  EXPECT_EQ(p->GetValueFor("r1"), "9");
  EXPECT_EQ(p->GetValueFor("R2"), "8");
  p->SetValueFor("", "10");
  EXPECT_EQ(p->GetValue(), "10");
  // Reloading keeps the per-report values.
  p->LoadFromText("<rptparam>\r\nname=p\r\n</rptparam>");
  EXPECT_EQ(p->GetValue(), "");
  EXPECT_EQ(p->GetValueFor("R1"), "9");
}

TEST(RptParams, LookupByNameOrCaption) {
  TRptParamList list;
  list.Add(Param("name=year\r\ncaption=年度"));
  list.Add(Param("name=unit\r\ncaption=单位"));
  EXPECT_EQ(list.IndexOfCaption("单位"), 1);
  // Matching is on either name or caption, and the name matches without regard to case. Delete
  // shifts the later entries down.
  EXPECT_EQ(list.IndexOfNameOrCaption("单位"), 1);
  EXPECT_EQ(list.IndexOfNameOrCaption("UNIT"), 1);
  EXPECT_EQ(list.IndexOfNameOrCaption("other"), -1);
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("year"), -1);
  EXPECT_EQ(list.Count(), 1);
}

TEST(RptParams, MacrosBecomeParameterCalls) {
  TRptParamList list;
  list.Add(Param("name=p1\r\nparamtype=N"));
  list.Add(Param("name=d\r\nparamtype=Date"));
  list.Add(Param("name=s\r\nparamtype=C"));
  list.Add(Param("name=i\r\nparamtype=I"));
  list.Add(Param("name=b\r\nparamtype=L"));
  list.Add(Param("name=q\r\nparamtype=X"));
  struct Case {
    const char* text;
    const char* report;
    const char* result;
  } cases[] = {
      {"@p1+@x", "", "PMN(\"p1\")+@x"},
      {"@p1+@x", "r1", "PMN(\"r1.p1\")+@x"},
      {"@1p", "", "@1p"},
      {"a@@p1", "", "a@PMN(\"p1\")"},
      {"@d", "", "PMD(\"d\")"},
      {"@s^@i^@b", "", "PMC(\"s\")^PMI(\"i\")^PML(\"b\")"},
      {"@q", "", "@q"},
      {"@P1_2", "", "@P1_2"},
      {"@", "", "@"},
      // A GBK trail byte equal to "@" is part of its character.
      {"\x81\x40p1", "", "\x81\x40p1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TRptParamList::ExpandParamMacros(c.text, list, c.report), c.result);
  }
  // An empty type gives no text, and the full name "Number" maps to the same call as N.
  EXPECT_EQ(TRptParamList::ParamFunctionText("", "x"), "");
  EXPECT_EQ(TRptParamList::ParamFunctionText("Number", "x"), "PMN(\"x\")");
}

// The section plugs into the task definition text: read from the section the
// task reader does not know, written last by the task writer.
struct ParamTask : rtl::TObject {
  // The loader and saver below reach this list by casting Task() to ParamTask.
  TRptParamList params;
};

class ParamTaskLoader : public TAbstractTaskLoader {
 protected:
  // AbandonTask deletes exactly what CreateTask allocated.
  rtl::TObject* CreateTask() override { return new ParamTask; }
  void AbandonTask(rtl::TObject* task) override { delete task; }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    // Only the parameter section goes into the list; any other unknown section is dropped.
    if (start == RptParamsTag) static_cast<ParamTask*>(Task())->params.LoadFromText(content);
  }
};

class ParamTaskSaver : public TAbstractTaskSaver {
 protected:
  std::string GetOptionText() override { return {}; }
  // The head carries valid=true, without which the task loader rejects the text (see the task
  // failure tests).
  TTaskHeadValues GetHeadValues() override { return {"valid=true\r\nbbqType=1", "{G}", "1", "0", "T", "T"}; }
  // No calc items, related tasks or reports are written, so the output holds only empty lists
  // ahead of the parameter section.
  void IterateCalcItems(const std::function<void(const TCalcItem&)>&) override {}
  void IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>&) override {}
  void IterateReports(const std::function<void(const TTaskReportEntry&)>&) override {}
  void WriteExtraSections() override {
    // Written as an extra section, which puts the parameters at the very end of the text, as the
    // test checks with endWith.
    StreamWriteLine(Stream(), static_cast<ParamTask*>(Task())->params.ToText());
  }
};

TEST(RptParams, SectionOfTheTaskDefinition) {
  ParamTask task;
  task.params.LoadFromText(Fixture("rptparams_in.txt"));
  rtl::TStringStream out("");
  ParamTaskSaver().SaveToStream(out, &task);
  const std::string text = out.DataString();
  // The head and the empty lists come first, so only the end of the text has to match the output
  // fixture.
  ASSERT_TRUE(endWith(text, Fixture("rptparams_out.txt"))) << text;

  rtl::TStringStream in(text);
  // LoadFromStream returns the object CreateTask made, which is a ParamTask, and the unique_ptr
  // takes ownership of it.
  std::unique_ptr<ParamTask> loaded(static_cast<ParamTask*>(ParamTaskLoader().LoadFromStream(in)));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->params.ToText(), task.params.ToText());
  EXPECT_EQ(loaded->params.Count(), 3);
}

}  // namespace
}  // namespace folium
