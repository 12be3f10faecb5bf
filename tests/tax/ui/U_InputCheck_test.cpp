#include "tax/ui/U_InputCheck.h"
#include "tax/ui/U_ReadOnlyCtrl.h"

#include "platform/fs/path.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "support/BoxCloser.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using levyra_test::TempDir;

// A work folder holding the given control files.
std::string WorkFolder(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir / "CONFIG" / "XML_CONTROL");
  for (const auto& [name, text] : files) levyra_test::WriteBytes(dir / "CONFIG" / "XML_CONTROL" / name, text);
  return platform::FromNativePath(dir) + "\\";
}

TEST(SplitEscaped, SeparatorsListedByDoublingThem) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* sep;
    V expected;
  } cases[] = {
      {"a;b", ";", {"a", "b"}},
      {"a;b;", ";", {"a", "b"}},            // nothing after the last separator: no entry
      {";a", ";", {"", "a"}},               // empty piece before a leading separator
      {"a;;b", ";", {";", "ab"}},           // doubled: the separator first, the pair removed
      {";", ";", {";", ""}},                // the separator alone
      {",", ",", {",", ""}},
      {",,,;", ",", {",", "", ";"}},        // NoChar value forbidding "," and ";"
      {"", ";", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tax::SplitEscaped(c.text, c.sep), c.expected);
  }
}

TEST(InputChecker, RulesOnGbkBytes) {
  levyra_test::BoxCloser boxes(QMessageBox::Ok);
  const std::string cn = "中";  // two bytes
  struct Case {
    const char* rule;
    std::string value;
    bool valid;
    std::string error;  // checked when not valid
  } cases[] = {
      {"CharType:N;MaxLen:3", "12", true, ""},
      {"CharType:N;MaxLen:3", "1234", false, "允许输入的类型：数字；最大长度：3；"},
      {"CharType:N;MaxLen:3", "1a", false, "允许输入的类型：数字；最大长度：3；"},
      {"chartype:N;maxlen:3", "1234", false, "允许输入的类型：数字；最大长度：3；"},  // names without case
      {"CharType:N;MaxLen:3;Hint:three digits", "1234", false, "three digits"},
      {"Lens:15,18,20", std::string(17, '1'), false, "允许的长度：15,18,20；"},
      {"Lens:15,18,20", std::string(18, '1'), true, ""},
      {"MinLen:2;MaxLen:4;HasCN:true", cn, true, ""},
      {"MinLen:2;MaxLen:4;HasCN:TRUE", cn, true, ""},
      {"MinLen:2;MaxLen:4", cn + "1", true, ""},  // Chinese allowed by default
      {"MinLen:2;MaxLen:4;HasCN:no", cn, false, "最小长度：2；最大长度：4；不能输入中文；"},
      {"MinLen:3", "12", false, "最小长度：3；"},
      {"Start:91,92", "9100", true, ""},
      {"Start:91,92", "9300", false, "必须以91,92开始。"},
      {"Start:ab", "AB1", false, "必须以ab开始。"},  // prefixes keep their case
      {"CharType:X", "1", false, "允许输入的类型：；"},
      {"CharType:C", "AZ", true, ""},
      {"CharType:C", "Az", false, "允许输入的类型：大写字母；"},
      {"CharType:c", "az", true, ""},
      {"CharType:S", "aZ", true, ""},
      {"CharType:P", "12-3", true, ""},
      {"CharType:A", "a1Z", true, ""},
      {"CharType:A", "a-1", false, "允许输入的类型：数字和字母；"},
      {"CharType:A", "a" + cn, false, "允许输入的类型：数字和字母；"},  // the bytes of a Chinese character fail
      {"NoChar:,,,", "a,b", false, "不能输入的字符：,,,；"},  // "," listed by doubling it
      {"NoChar:-,+", "1+2", false, "不能输入的字符：-,+；"},
      {"NoChar:-,+", "12", true, ""},
      {"NoChar:,", "a,b", false, "不能输入的字符：,；"},
      {"CharType:X", "", true, ""},  // empty is always valid
      {"", "anything", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " / " + c.value);
    tax::TInputChecker checker;
    EXPECT_EQ(checker.Check(c.value, c.rule), c.valid);
    if (!c.valid) {
      EXPECT_EQ(checker.GetErrorText(), c.error);
    }
  }
  EXPECT_TRUE(boxes.texts_.empty());
}

TEST(InputChecker, UnusableRulesAreReportedAndAccept) {
  struct Case {
    const char* rule;
    std::string box;
  } cases[] = {
      {"MaxLen20", "填写规则配置错误：MaxLen20"},
      {"CharType:N;;MaxLen:3", "填写规则配置错误：CharType:N;;MaxLen:3"},  // ";;" makes ";" an item
      {":3", "填写规则配置错误：:3"},
      {"MaxLen:", "填写规则配置错误：MaxLen:"},
      {"Colour:red", "填写规则配置错误：Colour:red"},
      {"MaxLen:x", "填写规则配置错误：MaxLen:x"},  // not a whole number
      {"Lens:1,y", "填写规则配置错误：Lens:1,y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    levyra_test::BoxCloser boxes(QMessageBox::Ok);
    tax::TInputChecker checker;
    EXPECT_TRUE(checker.Check("abcdefghijklmnopqrstuvwxyz", c.rule));
    EXPECT_EQ(boxes.texts_, std::vector<std::string>{c.box});
  }
  // A class name of two characters is reported; every byte stays allowed.
  levyra_test::BoxCloser boxes(QMessageBox::Ok);
  tax::TInputChecker checker;
  EXPECT_FALSE(checker.Check("abcd", "CharType:NN;MaxLen:3"));
  EXPECT_EQ(boxes.texts_, std::vector<std::string>{"字符范围配置的长度错误！"});
  EXPECT_EQ(checker.GetErrorText(), "最大长度：3；");
  EXPECT_TRUE(tax::TInputChecker().Check("ab", "CharType:NN"));
}

TEST(InputConfig, RulesOfTheCurrentTaxpayer) {
  TempDir dir;
  const std::string first =
      WorkFolder(dir.path() / "a", {{"EditControl.ini", "[ZZSXGM]\r\nB3=CharType:N\r\nb4=MaxLen:2\r\n"}});
  const std::string second = WorkFolder(dir.path() / "b", {{"EditControl.ini", "[zzsxgm]\r\nB3=MaxLen:9\r\n"}});
  tax::T_Global& global = tax::CreateGlobal();
  global.FDataPath = first;
  EXPECT_EQ(tax::GetInputConfig().GetRule("zzsxgm", "B3"), "CharType:N");
  EXPECT_EQ(tax::GetInputConfig().GetRule("ZZSXGM", "B4"), "MaxLen:2");
  EXPECT_EQ(tax::GetInputConfig().GetRule("ZZSXGM", "B5"), "");
  EXPECT_EQ(tax::GetInputConfig().GetRule("OTHER", "B3"), "");
  // Another taxpayer: its own rules, not the first one's.
  global.FDataPath = second;
  EXPECT_EQ(tax::GetInputConfig().GetRule("ZZSXGM", "B3"), "MaxLen:9");
  EXPECT_EQ(tax::GetInputConfig().GetRule("ZZSXGM", "B4"), "");
  // A taxpayer without the file has no rules.
  global.FDataPath = platform::FromNativePath(dir.path() / "none") + "\\";
  EXPECT_EQ(tax::GetInputConfig().GetRule("ZZSXGM", "B3"), "");
  tax::FreeGlobal();
}

TEST(ReadOnlyCtrl, SixSections) {
  TempDir dir;
  const std::string path = WorkFolder(dir.path(), {{"ReadOnlyCtrl.ini",
                                                    "[WriteAble_Net]\r\nR1=N1\r\n"
                                                    "[ReadOnly_Net]\r\nR1=N2,N1\r\nR2=N3\r\n"
                                                    "[WriteAble_Client]\r\nr1=c1, C2\r\nR9=\r\n"
                                                    "[ReadOnly_Client]\r\nR1=C3\r\nR2=C4\r\n"
                                                    "[WriteAble_Share]\r\nR3=B3\r\nR4=S1\r\n"
                                                    "[ReadOnly_Share]\r\nR3=B4\r\nR2=S2,N3,C4\r\nR5=S5\r\n"}});
  tax::TEditControler controler;
  controler.Load(path);
  struct Case {
    bool online;
    const char* report;
    const char* cell;
    bool before;
    bool after;
  } cases[] = {
      {true, "R1", "N1", false, true},    // writable online
      {true, "R1", "N2", true, true},     // the writable line hides the read-only one
      {true, "R2", "N3", true, false},    // read only online (and always)
      {false, "R2", "N3", true, false},   // ...always
      {true, "R2", "C4", true, false},    // the offline line does not apply online, the shared one does
      {false, "R1", "C1", false, true},   // offline, names without case
      {false, "R1", " C2", false, true},  // blanks in the list are kept
      {false, "R1", "C2", false, false},
      {false, "R2", "C4", true, false},
      {true, "R3", "B3", false, true},
      {true, "R3", "B4", true, true},     // hidden by R3's writable line
      {true, "R3", "B4", false, false},   // and keeps the answer it came with
      {true, "R4", "X", true, true},
      {true, "R5", "S5", true, false},
      {false, "R9", "X", true, true},     // empty value: no line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.report) + "." + c.cell + (c.online ? " online" : " offline"));
    bool editable = c.before;
    controler.Apply(c.online, c.report, c.cell, editable);
    EXPECT_EQ(editable, c.after);
  }
}

TEST(ReadOnlyCtrl, ReloadedForAnotherTaxpayer) {
  TempDir dir;
  const std::string first = WorkFolder(dir.path() / "a", {{"ReadOnlyCtrl.ini", "[ReadOnly_Share]\r\nR1=A1\r\n"}});
  const std::string second = WorkFolder(dir.path() / "b", {{"ReadOnlyCtrl.ini", "[ReadOnly_Share]\r\nR1=A2\r\n"}});
  tax::T_Global& global = tax::CreateGlobal();
  const auto editable = [](const char* cell) {
    bool e = true;
    tax::ApplyReadOnlyCtrl(false, "R1", cell, e);
    return e;
  };
  global.FDataPath = first;
  EXPECT_FALSE(editable("A1"));
  EXPECT_TRUE(editable("A2"));
  global.FDataPath = second;
  EXPECT_TRUE(editable("A1"));
  EXPECT_FALSE(editable("A2"));
  tax::FreeGlobal();
}

class Cells : public tax::IReportInstance {
 public:
  void GetCellValue(const std::string& cell, int32_t, std::string& value) override {
    const auto at = values.find(cell);
    value = at == values.end() ? "" : at->second;
  }
  std::map<std::string, std::string> values;
};

TEST(DynamicReadOnlyCtrl, ControlCellValues) {
  TempDir dir;
  const std::string path =
      WorkFolder(dir.path(), {{"DynamicReadOnlyCtrl.ini",
                               "[R1]\r\nCtrlCell=A1,XXB:C1\r\nA1_1=B2,B3\r\nA1_2=\r\nXXB:C1_Y=link1:d4\r\n"
                               "a1_3=B2\r\n[R2]\r\nA1_1=B2\r\n[r3]\r\nctrlcell=A1\r\nA1_1=B2\r\n"}});
  Cells cells;
  struct Case {
    const char* report;
    const char* a1;
    const char* c1;
    const char* name;
    bool online;
    bool editable;
  } cases[] = {
      {"R1", "1", "", "B2", true, false},
      {"R1", "1", "", "b3", true, false},  // listed cells without case
      {"R1", "1", "", "B4", true, true},
      {"R1", "2", "", "B2", true, true},   // editable again after the control cell changes
      {"R1", "1", "", "B2", false, true},  // offline the rules never apply
      {"R1", "3", "", "B2", true, true},   // "a1_3" is not "A1_3"
      {"R1", "", "Y", "LINK1:D4", true, false},  // another report's cell controls a linked cell
      {"R2", "1", "", "B2", true, true},   // no CtrlCell line: no control cells
      {"R3", "1", "", "B2", true, true},   // "ctrlcell" is not "CtrlCell"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.report) + " A1=" + c.a1 + " " + c.name);
    cells.values = {{"A1", c.a1}, {"XXB:C1", c.c1}};
    bool editable = true;
    tax::ApplyDynamicReadOnlyCtrlIn(path, c.online, cells, c.report, c.name, editable);
    EXPECT_EQ(editable, c.editable);
  }
}

}  // namespace
