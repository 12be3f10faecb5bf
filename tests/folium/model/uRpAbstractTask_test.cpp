// The interface table: GUIDs, parents and the order of operations.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpScriptIntf.h"

using namespace folium;

// Each row gives an interface's GUID, name, parent (empty for none), operation count, and first
// and last operation names.
TEST(EngineInterfaces, GuidsParentsAndOperationCounts) {
  struct Case {
    const char* guid;
    const char* name;
    const char* parent;
    std::size_t ops;
    const char* first;
    const char* last;
  } cases[] = {
      {"{06822076-DAFC-427B-B5B4-0A213EF97988}", "ITask", "", 59, "getGuid", "GetUsernameCellName"},
      {"{567FA81D-46F6-4CF3-BC9E-7532D9DC1374}", "IReport", "", 43, "getName", "GetDataRowIndex"},
      {"{733f7342-b0df-4e8d-85b5-4934b228137a}", "IReportData", "", 48, "assignFields", "Reserved50"},
      {"{AC4FA1F4-FA7A-4E2B-ACDC-BD4E713D6D67}", "IReportData2", "IReportData", 7, "First", "clear"},
      {"{B74221AD-3EB2-4417-97A7-4E1F56CF1FF4}", "ICell", "", 22, "getname", "getPropertyBool"},
      {"{ABBF30F1-F142-408E-B8BE-90BF631AEE9A}", "IContextCell", "ICell", 41, "getRow", "getDetailName"},
      {"{C5EDA58E-09D9-4ECF-93A7-0CF3641707FE}", "IReportDraw", "", 31, "GetColWidth", "GetReport"},
      {"{2BC19D9E-3D03-4045-8018-0F2D97C075A6}", "IReportDraw2", "IReportDraw", 8, "getDataRow", "GetHjRow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TEngineInterfaceInfo* i = FindEngineInterface(c.guid);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->Name, c.name);
    EXPECT_EQ(i->Parent, c.parent);
    EXPECT_EQ(i->OperationCount, c.ops);
    EXPECT_EQ(i->Operations[0], c.first);
    // The last operation is at OperationCount - 1, so a wrong count shows up as a wrong last name.
    EXPECT_EQ(i->Operations[i->OperationCount - 1], c.last);
    // Names repeat only where an interface restates its parent's (IContextCell.isHeader).
    std::set<std::string_view> seen(i->Operations, i->Operations + i->OperationCount);
    // A set built from the names has the same size as OperationCount only if no name appears twice
    // within one interface's own list.
    EXPECT_EQ(seen.size(), i->OperationCount);
  }
  EXPECT_EQ(FindEngineInterface("{00000000-0000-0000-0000-000000000000}"), nullptr);
}

TEST(EngineInterfaces, ScriptServicesAnswerNoneUntilInstalled) {
  // Before any factories are installed, each script service gives an empty result.
  EXPECT_FALSE(CreateRpTaskWraper(nullptr));
  EXPECT_FALSE(GetReportWrapper(nullptr));
  EXPECT_FALSE(CreateScriptTaskMgr("C:\\task\\_script", nullptr));
  EXPECT_FALSE(RunScriptEvent(nullptr, "onCalcReport", "onBeforeCalc"));

  int made = 0;
  TScriptFactories f;
  // The factory counts its calls and returns an empty manager, so the result stays empty but made
  // shows that the installed factory was used.
  f.CreateScriptTaskMgr = [&made](const std::string&, TTask*) {
    ++made;
    return std::unique_ptr<TScriptMgr>();
  };
  SetScriptFactories(std::move(f));
  EXPECT_FALSE(CreateScriptTaskMgr("x", nullptr));
  EXPECT_EQ(made, 1);
  // Empty factories are set back so that later tests again see no script services.
  SetScriptFactories({});
}
