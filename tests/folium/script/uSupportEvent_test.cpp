// The supported-event list: sections, descriptions, children and their
// parameter lists, and the list the program ships.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folium/script/uSupportEvent.h"
#include "support/TempDir.h"

namespace folium {
namespace {

// "name:type" per parameter, "var " before a by-reference one.
std::string ParamsText(const TEventParams& params) {
  std::string s;
  for (const TEventParam& p : params) {
    // Items are separated by a space, and "var " marks a ByRef parameter.
    if (!s.empty()) s += " ";
    s += (p.ByRef ? "var " : "") + p.Name + ":" + p.TypeName;
  }
  return s;
}

// Joins child names with commas in list order, so "" means the event has no children.
std::string ChildNames(const TScriptEventInfo& e) {
  std::string s;
  for (const auto& c : e.Children) s += (s.empty() ? "" : ",") + c.Name;
  return s;
}

// Read as the next test checks it. A "taskevent" or "sysevent" line switches the section, and
// "number TAB name" starts an event. Following lines become its description, with the tab of a
// continuation line dropped. "TAB letter) TAB declaration" starts a child, and the tab-indented
// lines after it become that child's description. The blank line in the first child, and the final
// line with no line ending, are the edge cases covered.
const char* const kTwoSections =
    "taskevent\r\n"
    "1\tonEdit\r\n"
    "编辑事件\r\n"
    "\t第二行\r\n"
    "\ta)\tprocedure onCanEditCell(cl :TContextCell; var canedit :boolean);\r\n"
    "\t可否编辑\r\n"
    "\t更多说明\r\n"
    "\r\n"
    "\tb)\tfunction getX:integer;\r\n"
    "\t取值\r\n"
    "\tc)\tprocedure doIt;\r\n"
    "\t最后\r\n"
    "sysevent\r\n"
    "2\tsysEv\r\n"
    "系统\r\n"
    "\ta)\tprocedure p(v :variant; const s, t :string; var n :integer; color :TColor);\r\n"
    "\tp 的说明\r\n"
    "3\tlastEvent";

TEST(SupportEvent, SectionsEntriesAndChildren) {
  TScriptSupportEvent list;
  list.LoadFromText(kTwoSections);
  ASSERT_EQ(list.GetTaskEventCount(), 1);
  ASSERT_EQ(list.GetSysEventCount(), 2);

  TScriptEventInfo edit;
  // Lookups ignore case: "ONEDIT" and "onedit" both find onEdit.
  ASSERT_TRUE(list.FindTaskEvent("ONEDIT", edit));
  // edit is an output argument, so the lookup on the next line fills it again after this miss.
  EXPECT_FALSE(list.FindSysEvent("onEdit", edit)) << "sections are separate";
  ASSERT_TRUE(list.FindTaskEvent("onedit", edit));
  // Description lines are joined with CRLF, and the continuation line loses its leading tab.
  EXPECT_EQ(edit.Description, "编辑事件\r\n第二行");
  EXPECT_EQ(ChildNames(edit), "onCanEditCell,getX,doIt");
  EXPECT_EQ(edit.Children[0].Declaration, "procedure onCanEditCell(cl :TContextCell; var canedit :boolean);");
  // The blank line after the child's description adds nothing to it.
  EXPECT_EQ(edit.Children[0].Description, "可否编辑\r\n更多说明");
  EXPECT_EQ(ParamsText(edit.Children[0].Params), "cl:TContextCell var canedit:boolean");
  EXPECT_TRUE(edit.Children[1].Params.empty());
  EXPECT_EQ(edit.Children[2].Description, "最后");
  // The result points into edit.Children, so it stays valid only while edit is unchanged. The name
  // match ignores case.
  EXPECT_EQ(FindChildEvent(edit, "ONCANEDITCELL"), &edit.Children[0]);
  EXPECT_EQ(FindChildEvent(edit, "other"), nullptr);

  const TScriptEventInfo sys = list.GetSysEvent(0);
  EXPECT_EQ(sys.Name, "sysEv");
  ASSERT_EQ(sys.Children.size(), 1u);
  // "const s, t :string" becomes two parameters with const dropped, while TColor is kept as
  // written.
  EXPECT_EQ(ParamsText(sys.Children[0].Params), "v:variant s:string t:string var n:integer color:TColor");

  const TScriptEventInfo last = list.GetSysEvent(1);
  EXPECT_EQ(last.Name, "lastEvent");
  // The last event line has no line ending and nothing after it, so the event gets an empty
  // description and no children.
  EXPECT_EQ(last.Description, "");
  EXPECT_TRUE(last.Children.empty());
  // Index 5 is past both entries and yields a default entry rather than throwing.
  EXPECT_EQ(list.GetSysEvent(5).Name, "") << "out of range gives an empty entry";
}

// Uses LF-only line endings, and the text starts before any section line. Both events therefore
// count as system events. The "taskevent" line met among the first event's children is taken as
// one of its children, not as a section switch.
TEST(SupportEvent, TaskSectionAfterSystemChildrenIsAChildAndLoneLineFeedsWork) {
  TScriptSupportEvent list;
  list.LoadFromText(
      "1\tfirst\n"
      "说明\n"
      "\ta)\tprocedure x;\n"
      "\tx 的说明\n"
      "\n"
      "taskevent\n"
      "\t它的说明\n"
      "2\tsecond\n"
      "说明二\n"
      "\ta)\tprocedure y(const a :string);\n"
      "\t最后一行是说明");
  EXPECT_EQ(list.GetTaskEventCount(), 0);
  ASSERT_EQ(list.GetSysEventCount(), 2);
  EXPECT_EQ(list.GetSysEvent(0).Children.size(), 2u) << "the taskevent line became a child";
  const TScriptEventInfo second = list.GetSysEvent(1);
  ASSERT_EQ(second.Children.size(), 1u);
  // The final line has no line ending but still ends up as the child's description.
  EXPECT_EQ(second.Children[0].Description, "最后一行是说明");
  EXPECT_EQ(ParamsText(second.Children[0].Params), "a:string");
}

// The name comes out without the tab-and-letter prefix, the keyword, the spacing, or anything
// after it, as the row with extra spaces around "f" shows.
TEST(SupportEvent, RoutineNamesOfDeclarations) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {
      {"\ta)\tprocedure doIt;", "doIt"},
      {"\tb)\tfunction getX:integer;", "getX"},
      {"\tc)\tprocedure onX(a :integer);", "onX"},
      {"\td)\tfunction  f ( s :string) :boolean;", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadRoutineName(c.line), c.name);
  }
}

// A missing file leaves the list empty rather than keeping what was loaded before.
TEST(SupportEvent, ReloadingEmptiesAndAMissingFileGivesNothing) {
  TScriptSupportEvent list;
  list.LoadFromText(kTwoSections);
  levyra_test::TempDir dir;
  list.LoadFromFile((dir.path() / "none").string());
  EXPECT_EQ(list.GetTaskEventCount(), 0);
  EXPECT_EQ(list.GetSysEventCount(), 0);
}

// Every child the model and the views raise is listed with the parameters
// its callers set.
TEST(SupportEvent, ShippedListNamesTheRaisedEvents) {
  TScriptSupportEvent list;
  // Loads the list file named by LEVYRA_SUPPORTEVENT, the same one the wrapper tests install.
  list.LoadFromFile(LEVYRA_SUPPORTEVENT);
  struct Case {
    const char* event;
    const char* child;
    const char* params;
  } cases[] = {
      {"onInitPCellsPool", "OnInitTC", "bbq:string userid:string btype:string username:string upid:string"},
      {"onCalcReport", "onBeforeCalc", "rpt:TReport valueFromDB:boolean"},
      {"onCalcReport", "onAfterCalc", "rpt:TReport valueFromDB:boolean"},
      {"onPaintReport", "onPaintCellBkGrd", "canvas:TCanvas cl:TContextCell var defaultDraw:boolean isprint:boolean"},
      {"onPaintReport", "onPaintCellBorder", "canvas:TCanvas cl:TContextCell var defaultDraw:boolean isprint:boolean"},
      {"onPaintReport", "onPaintCellContent", "canvas:TCanvas cl:TContextCell var defaultDraw:boolean isprint:boolean"},
      {"onPaintReport", "onPaintGridCellBkGrd",
       "canvas:TCanvas cl:TContextCell ARow:integer ACol:integer var defaultDraw:boolean isprint:boolean"},
      {"onPaintReport", "onFormatDisplayText", "cl:TContextCell var diaplaytext:string"},
      {"onPaintReport", "onPaintReport", "canvas:TCanvas rpt:TReport var goon:boolean isprint:boolean option:string"},
      {"onPaintReport", "onCalcPrintPageCount", "rpt:TReport var pagecount:integer"},
      {"onPaintReport", "onOtherPrintSetup", "rpt:TReport"},
      {"onPaintReport", "onAfterPrint", "printed:boolean"},
      {"onEditReport", "onKeyCellMove", "rpt:string curcl:string var newcl:string"},
      {"onEditReport", "onCanEditCell", "cl:TContextCell var canedit:boolean"},
      {"onButtonClick", "onButtonClick", "buttonName:string rptName:string"},
  };
  // Each row needs the task event and its child to exist, a parameter text that matches exactly in
  // order, names and spelling, and a description that is not empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + "." + c.child);
    const TScriptEventInfo* event = list.TaskEvent(c.event);
    ASSERT_NE(event, nullptr);
    const TChildScriptEventInfo* child = FindChildEvent(*event, c.child);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ParamsText(child->Params), c.params);
    EXPECT_FALSE(child->Description.empty());
  }
  // onCustomExp only has to be present.
  EXPECT_NE(list.TaskEvent("onCustomExp"), nullptr);
}

}  // namespace
}  // namespace folium
