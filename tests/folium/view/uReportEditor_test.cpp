// The report editor's edit cycle with a fake in-cell editor: storing,
// rejection, a failing store, mirrored cells, formula cells, the typing
// checks, undo and redo, pasting and clearing.

#include "folium/view/uReportEditor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model/ReportCells.h"
#include "folium/model/uRpDef.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace folium::model::test;

namespace {

// Records which cells had their dependents recalculated.
class TSpyExpMgr : public TReportExpMgr {
 public:
  // Hands the log to the spy, which records each cell whose dependents are recalculated and a star
  // for a full recalculation.
  TSpyExpMgr(TReport* r, std::vector<std::string>& log) : TReportExpMgr(r), FLog(log) {}
  void RecalcDependents(const std::string& name) override { FLog.push_back(name); }
  void CalcAll(IProgress*) override { FLog.push_back("*"); }

 private:
  std::vector<std::string>& FLog;
};

// Data report whose expression manager is the spy, so Recalcs lists every recalculation the editor
// triggers on it.
class TSpyReport : public TDataReport {
 public:
  std::vector<std::string> Recalcs;

 protected:
  std::unique_ptr<TReportExpMgr> CreateExpMgr() override { return std::make_unique<TSpyExpMgr>(this, Recalcs); }
};

// The value the user "typed"; GetValue fails when Fail is set.
class TFakeEditor : public TMyInterfacedObject, public IInplaceEditor {
 public:
  // Value is what GetValue returns, Shown is the last text SetValue gave it, and Key is the key
  // the edit started with.
  std::string Value, Shown, Key;
  bool Visible = false, Fail = false;
  TAcceptInputEvent Accept;
  void SetOnAcceptInput(TAcceptInputEvent h) override { Accept = std::move(h); }
  void SetBounds(const TRect&) override {}
  void ShowEditor() override { Visible = true; }
  // A starting key replaces the current text rather than being appended to it.
  void StartWithKey(const std::string& key) override {
    Key = key;
    Value = key;
    Visible = true;
  }
  void HideEditor() override { Visible = false; }
  void Hide() override { Visible = false; }
  // When Fail is set, reading the input throws, as an unreadable input would.
  std::string GetValue() override {
    if (Fail) throw rtl::Exception("bad input");
    return Value;
  }
  void SetValue(const std::string& text) override { Shown = Value = text; }
  void SetColor(TColor) override {}
  void SetOnEditEvent(TEditEvent) override {}
  HWND GetHandle() override { return 0; }
  QWidget* GetWidget() override { return nullptr; }
  // Type-ahead bytes are appended after whatever the editor already holds.
  void TypeAhead(const std::string& bytes) override { Value += bytes; }
};

class TTestEditor : public TReportEditor {
 public:
  // One fake serves every edit, and the editor is given this same object each time, so a test can
  // set Value before calling EndEdit.
  IntfPtr<TFakeEditor> Fake{new TFakeEditor};
  std::vector<std::string> Messages;
  // The undo history belongs to this key; a test changes it to stand for a switch of unit, after
  // which the history is gone.
  std::string DataKey = "2024|u1";
  using TReportEditor::RecordUndo;

 protected:
  void CreateCellEditor(TContextCell&, QWidget*, IntfPtr<IInplaceEditor>& editor) override {
    editor = IntfPtr<IInplaceEditor>(Fake.get());
  }
  // Messages are collected instead of shown, so the tests can compare their exact text.
  void ShowMessage(const std::string& text, bool) override { Messages.push_back(text); }
  std::string CurrentDataKey() const override { return DataKey; }
};

//        A     B        C        D
//   1   项目  text(4)  int(4)   num(8,2)
//   2   甲    date     memo     num = formula
//   3   乙    num      num      mirror of T2->B2
//   4   丙    num      num      num          (row 4 hidden in some tests)
//   5   丁    num(merged B5:C5) num
void BuildReport(TSpyReport& r) {
  r.SetName("T1");
  r.SetRowCount(5);
  r.SetColCount(4);
  AddFix(r, 0, 0, "项目");
  AddData(r, 0, 1, 'C')->SetDataLen(4);
  AddData(r, 0, 2, 'I')->SetDataLen(4);
  // D1 is a number cell with length 8 and two decimals, which allows five integer digits: 12345.67
  // passes and 123456.7 fails.
  TDataCell* n = AddData(r, 0, 3, 'N', 2);
  n->SetDataLen(8);
  AddFix(r, 1, 0, "甲");
  AddData(r, 1, 1, 'D');
  AddData(r, 1, 2, 'M');
  auto f = std::make_unique<TCellExp>();
  f->Exp.zz = "B3+C3";
  // D2 computes B3+C3, which keeps it read-only while calculation is on.
  AddData(r, 1, 3, 'N')->SetFormula(std::move(f));
  AddFix(r, 2, 0, "乙");
  AddData(r, 2, 1, 'N');
  AddData(r, 2, 2, 'N');
  // D3 is a fix cell whose linkcell points at B2 of report T2; edits made there go to the linked
  // report.
  AddFix(r, 2, 3)->SetProps("linkcell=T2->B2");
  AddFix(r, 3, 0, "丙");
  for (int32_t c = 1; c < 4; ++c) AddData(r, 3, c, 'N');
  AddFix(r, 4, 0, "丁");
  // B5 spans one row and two columns, which makes the merged B5:C5.
  AddData(r, 4, 1, 'N', 0, 1, 2);
  AddData(r, 4, 3, 'N');
  TReportDraw* d = r.GetReportDraw();
  d->ColWidths().assign(4, 60);
  d->RowHeights().assign(5, 20);
  d->Borders().SetSize(5, 4);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildReport(r_);
    linked_.SetName("T2");
    linked_.SetRowCount(2);
    linked_.SetColCount(2);
    AddData(linked_, 1, 1, 'N');
    linked_.GetReportDraw()->ColWidths().assign(2, 60);
    linked_.GetReportDraw()->RowHeights().assign(2, 20);
    // Resolves T2 to the linked report so that the mirror in D3 can find it; any other name is not
    // found.
    r_.OnFindReport = [this](TReport*, const std::string& name) -> TReport* {
      return name == "T2" ? &linked_ : nullptr;
    };
    e_.SetReport(&r_);
  }
  std::unique_ptr<TContextCell> Cell(const std::string& name) {
    TContextCell* c = r_.GetReportDraw()->getContextCellByName(name);
    return c ? c->CloneContext() : nullptr;
  }
  std::string Value(const std::string& name) { return r_.GetString(name); }
  // Starts editing the cell, "types" the text, ends the edit.
  void Edit(const std::string& name, const std::string& text, bool cancel = false) {
    // Opens the editor on a fresh clone of the cell with no starting key, then sets the fake's
    // text so that EndEdit reads it back.
    e_.StartEdit(Cell(name).get(), {});
    e_.Fake->Value = text;
    e_.EndEdit(cancel);
  }
  void Select(std::initializer_list<const char*> names) {
    // Clears the selection first, so only the listed cells are selected.
    e_.clearSelectList();
    for (const char* n : names) e_.selectCell(n);
  }
  TSpyReport r_, linked_;
  TTestEditor e_;
};

// ---------------------------------------------------------------- edit cycle

TEST_F(EditorTest, EditStoresRecalculatesAndReports) {
  std::vector<std::string> changed;
  e_.OnCellValueChanged = [&](TAbstractReportEditor*, TContextCell& c, const std::string& v) {
    changed.push_back(c.GetName() + "=" + v);
  };
  r_.SetString("B3", "5");
  e_.StartEdit(Cell("B3").get(), {});
  ASSERT_TRUE(e_.IsEditing());
  EXPECT_EQ(e_.GetEditingCell(), "B3");
  EXPECT_EQ(e_.Fake->Shown, "5");  // the editor opens on the stored value
  EXPECT_TRUE(e_.Fake->Visible);
  e_.Fake->Value = "7";
  e_.EndEdit(false);
  EXPECT_FALSE(e_.IsEditing());
  EXPECT_FALSE(e_.Fake->Visible);
  EXPECT_EQ(Value("B3"), "7");
  // Only the edited cell has its dependents recalculated, and only once.
  EXPECT_EQ(r_.Recalcs, std::vector<std::string>{"B3"});
  EXPECT_EQ(changed, std::vector<std::string>{"B3=7"});
  EXPECT_TRUE(e_.GetModified());

  // Cancelled and unchanged edits store nothing and recalculate nothing.
  Edit("B3", "8", true);
  // Storing the value the cell already holds counts as no change, so the recalculation log stays
  // at one entry.
  Edit("B3", "7");
  EXPECT_EQ(Value("B3"), "7");
  EXPECT_EQ(r_.Recalcs.size(), 1u);

  // A typed key replaces the text.
  e_.StartEdit(Cell("C3").get(), "4");
  EXPECT_EQ(e_.Fake->Key, "4");
  e_.EndEdit(false);
  EXPECT_EQ(Value("C3"), "4");
}

TEST_F(EditorTest, HandledStartStoresWithoutAnEditor) {
  // A handled start stores its value at once without opening the editor, and it still leaves an
  // undo step.
  e_.OnEditStart = [](TAbstractReportEditor*, TContextCell&, bool& handled, std::string& value) {
    handled = true;
    value = "6";
  };
  e_.StartEdit(Cell("B3").get(), {});
  EXPECT_FALSE(e_.IsEditing());
  EXPECT_FALSE(e_.Fake->Visible);
  EXPECT_EQ(Value("B3"), "6");
  EXPECT_TRUE(e_.CanUndo());
}

TEST_F(EditorTest, RejectedInputIsShownAndKeepsTheOldValue) {
  r_.SetString("C1", "12");
  struct Case {
    const char* cell;
    const char* typed;
    const char* message;
  } cases[] = {
      {"C1", "-", "表元:C1的值:-不是合法的整型数!"},
      {"C1", "12345", "表元:C1的值:12345不是合法的整型数!"},
      {"D1", "1.234", "表元:D1的值:1.234不是合法的浮点数!"},
  };
  r_.SetString("D1", "3.5");
  // The lone minus and the five digits fail the four-digit integer cell, and three decimals fail
  // the two-decimal number. Each time a message names the cell and the value, the stored value
  // stays, and nothing is recalculated.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string before = Value(c.cell);
    e_.Messages.clear();
    Edit(c.cell, c.typed);
    EXPECT_EQ(e_.Messages, std::vector<std::string>{c.message});
    EXPECT_EQ(Value(c.cell), before);
    EXPECT_FALSE(e_.IsEditing());
  }
  EXPECT_TRUE(r_.Recalcs.empty());
}

TEST_F(EditorTest, RefusedOrFailingStoreKeepsTheEditorOpen) {
  // OnCellEdit may refuse or change the value.
  e_.OnCellEdit = [](TAbstractReportEditor*, TContextCell&, std::string& v, bool& accept) {
    if (v == "no") accept = false;
    if (v == "up") v = "UP";
  };
  Edit("B1", "no");
  EXPECT_EQ(Value("B1"), "");
  Edit("B1", "up");
  EXPECT_EQ(Value("B1"), "UP");

  // A store that throws: the editor stays open on its cell, the error passes on.
  e_.OnCellEdit = [](TAbstractReportEditor*, TContextCell&, std::string&, bool&) {
    throw rtl::Exception("disk full");
  };
  // The editor stays on B1 after the throw, so the later EndEdit calls reach the same edit.
  e_.StartEdit(Cell("B1").get(), {});
  e_.Fake->Value = "x";
  EXPECT_THROW(e_.EndEdit(false), rtl::Exception);
  EXPECT_EQ(e_.GetEditingCell(), "B1");
  EXPECT_TRUE(e_.Fake->Visible);
  EXPECT_EQ(Value("B1"), "UP");
  // So does an input the editor cannot read.
  e_.OnCellEdit = nullptr;
  e_.Fake->Fail = true;
  EXPECT_THROW(e_.EndEdit(false), rtl::Exception);
  EXPECT_EQ(e_.GetEditingCell(), "B1");
  // Cancelling still ends the edit while Fail is set.
  e_.EndEdit(true);
  EXPECT_FALSE(e_.IsEditing());
}

TEST_F(EditorTest, FormulaCellsAreReadOnlyWhileCalculationIsOn) {
  EXPECT_FALSE(e_.CanEditCell(Cell("D2").get(), 0));
  e_.StartEdit(Cell("D2").get(), {});
  EXPECT_FALSE(e_.IsEditing());
  // Starting an edit on a formula cell while calculation is on reports the read-only message once.
  EXPECT_EQ(e_.Messages, std::vector<std::string>{"只读状态,不能编辑！"});
  // Fixed cells and component mode stay silent.
  e_.StartEdit(Cell("A2").get(), {});
  // ComponentMode is global, so it is restored right after the call.
  ComponentMode = true;
  e_.StartEdit(Cell("D2").get(), {});
  ComponentMode = false;
  EXPECT_EQ(e_.Messages.size(), 1u);

  // With calculation off, the formula cell can be edited, and storing into it triggers no
  // recalculation.
  e_.SetNoCalc(true);
  ASSERT_TRUE(e_.CanEditCell(Cell("D2").get(), 0));
  Edit("D2", "9");
  EXPECT_EQ(Value("D2"), "9");
  EXPECT_TRUE(r_.Recalcs.empty());  // no recalculation with calculation off
}

TEST_F(EditorTest, EditPermissionsAskTheHooks) {
  e_.ReadOnly = true;
  EXPECT_FALSE(e_.CanEditCell(Cell("B3").get(), 0));
  // A mirrored cell is edited even in a read-only editor.
  EXPECT_TRUE(e_.CanEditCell(Cell("D3").get(), 0));
  e_.ReadOnly = false;
  std::vector<int32_t> flags;
  // OnQueryEditable receives the caller's flag and decides; here only flag 1 is editable, and the
  // flags log shows it is asked on every call.
  e_.OnQueryEditable = [&](TAbstractReportEditor*, bool& editable, int32_t flag) {
    flags.push_back(flag);
    editable = flag == 1;
  };
  EXPECT_FALSE(e_.CanEditCell(Cell("B3").get(), 0));
  EXPECT_TRUE(e_.CanEditCell(Cell("B3").get(), 1));
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 1}));
  // OnCanEditCell can still refuse a cell the other checks allow; a null cell and the fixed cell
  // A3 are refused as well.
  e_.OnCanEditCell = [](TAbstractReportEditor*, TContextCell&, bool& allowed, int32_t) { allowed = false; };
  EXPECT_FALSE(e_.CanEditCell(Cell("B3").get(), 1));
  EXPECT_FALSE(e_.CanEditCell(nullptr, 1));
  EXPECT_FALSE(e_.CanEditCell(Cell("A3").get(), 1));
}

TEST_F(EditorTest, MirroredCellWritesAndRecalculatesTheLinkedReport) {
  std::vector<std::string> heard;
  e_.OnCellValueChanged = [&](TAbstractReportEditor*, TContextCell& c, const std::string& v) {
    heard.push_back(c.GetName() + "=" + v);
  };
  // Editing the mirror D3 stores 42 in B2 of T2 and recalculates there, not in T1, while the
  // change is still reported under D3.
  Edit("D3", "42");
  EXPECT_EQ(linked_.GetString("B2"), "42");
  EXPECT_EQ(linked_.Recalcs, std::vector<std::string>{"B2"});
  EXPECT_TRUE(r_.Recalcs.empty());
  EXPECT_EQ(heard, std::vector<std::string>{"D3=42"});
  // Read back through the mirror.
  EXPECT_EQ(e_.GetCellValueText(*Cell("D3")), "42");
}

TEST_F(EditorTest, TypingChecks) {
  struct Case {
    const char* note;
    const char* cell;
    std::string text;
    bool ok;
  } cases[] = {
      {"text: four GBK bytes fit", "B1", "中文", true},
      {"text: five bytes do not", "B1", "中文a", false},
      {"date: empty", "B2", "", true},
      {"date: eight characters", "B2", "20240131", true},
      {"date: seven characters", "B2", "2024013", false},
      {"int: a lone minus while typing", "C1", "-", true},
      {"int: four digits", "C1", "-1234", true},
      {"int: thousands comma removed", "C1", "1,234", true},
      {"int: five digits", "C1", "12345", false},
      {"int: a point", "C1", "1.5", false},
      {"int: letters", "C1", "1a", false},
      {"num: a lone minus", "D1", "-", true},
      {"num: five integer digits and two decimals", "D1", "12345.67", true},
      {"num: six integer digits", "D1", "123456.7", false},
      {"num: three decimals", "D1", "1.234", false},
      {"num: five digits with a minus", "D1", "-12345", false},
      {"memo: anything", "C2", "a\r\nb", true},
      {"fixed cell", "A1", "x", false},
  };
  // Text length counts GBK bytes, a date needs eight characters or none, and an integer cell
  // allows four digits with an optional minus and drops thousands commas. A lone minus passes
  // while typing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(e_.CheckValueFormat(*Cell(c.cell), c.text), c.ok);
  }
  // The final check refuses the lone minus the typing check lets through.
  std::string message;
  // ValidateInput is the final check: it refuses the lone minus, while an empty number passes with
  // no message.
  EXPECT_FALSE(e_.ValidateInput(*Cell("C1"), "-", message));
  EXPECT_TRUE(e_.ValidateInput(*Cell("D1"), "", message));
  EXPECT_TRUE(message.empty());
  // The hook receives the built-in result in valid and here only narrows it, so 13 passes the
  // format check but is refused.
  e_.OnCheckValue = [](TAbstractReportEditor*, TContextCell&, const std::string& t, bool& valid) {
    valid = valid && t != "13";
  };
  EXPECT_FALSE(e_.CheckValueFormat(*Cell("C1"), "13"));
}

// ---------------------------------------------------------------- undo, paste, clear

TEST_F(EditorTest, PasteIsOneUndoStepAndRedoReappliesIt) {
  r_.SetString("B3", "1");
  Select({"B3"});
  // Two lines from B3: B3 C3, then B4 C4 D4.
  e_.PasteText("10\t20\r\n30\t40\t50\r\n");
  EXPECT_EQ(Value("B3"), "10");
  EXPECT_EQ(Value("C3"), "20");
  EXPECT_EQ(Value("B4"), "30");
  EXPECT_EQ(Value("C4"), "40");
  EXPECT_EQ(Value("D4"), "50");
  // The whole paste is one undo step; undoing it restores B3 to 1 and empties the four other
  // cells.
  EXPECT_EQ(e_.UndoCount(), 1);
  ASSERT_TRUE(e_.CanUndo());
  e_.Undo();
  EXPECT_EQ(Value("B3"), "1");
  for (const char* n : {"C3", "B4", "C4", "D4"}) EXPECT_EQ(Value(n), "") << n;
  EXPECT_FALSE(e_.CanUndo());
  ASSERT_TRUE(e_.CanRedo());
  e_.Redo();
  EXPECT_EQ(Value("B3"), "10");
  EXPECT_EQ(Value("D4"), "50");
  EXPECT_EQ(e_.GetFocusedCellName(), "B3");

  // A change after an undo drops the redo step.
  e_.Undo();
  // Editing after an undo drops the redo step; the undo list then holds only the new edit, which
  // undoes back to 1.
  Edit("B3", "2");
  EXPECT_FALSE(e_.CanRedo());
  EXPECT_EQ(e_.UndoCount(), 1);
  e_.Undo();
  EXPECT_EQ(Value("B3"), "1");
}

TEST_F(EditorTest, PasteLandsOnGridPositions) {
  // Row 4 hidden: the second line goes to row 5, whose merged B5:C5 takes
  // the first field and uses up the second.
  r_.GetReportDraw()->RowHeights()[3] = 0;
  Select({"C3", "B3"});
  e_.PasteText("\"x\"\t2\n3\t4\t5\n");
  EXPECT_EQ(Value("B3"), "");  // "x" is no number: skipped
  EXPECT_EQ(Value("C3"), "2");
  EXPECT_EQ(Value("B4"), "");
  EXPECT_EQ(Value("B5"), "3");
  EXPECT_EQ(Value("D5"), "5");

  // Without skipping, the hidden row takes its line.
  e_.SkipTinyInPaste = false;
  Select({"B3"});
  e_.PasteText("7\n8");
  EXPECT_EQ(Value("B3"), "7");
  EXPECT_EQ(Value("B4"), "8");
}

TEST_F(EditorTest, MemoTakesTheWholeText) {
  Select({"C2", "D2"});
  e_.PasteText("a\tb\r\nc");
  EXPECT_EQ(Value("C2"), "a\tb\r\nc");
  // The memo takes the whole text, tabs and line breaks included, and D2 receives nothing; the
  // paste is still one undo step.
  EXPECT_EQ(e_.UndoCount(), 1);
}

TEST_F(EditorTest, ClearIsOneStepAndSparesReadOnlyCells) {
  r_.SetString("B3", "1");
  r_.SetString("C3", "2");
  r_.SetString("D2", "3");
  Select({"B3", "C3", "D2"});
  // D2 holds a formula and is left as it is; one undo restores both cleared cells.
  e_.ClearSelectedCells();
  EXPECT_EQ(Value("B3"), "");
  EXPECT_EQ(Value("C3"), "");
  EXPECT_EQ(Value("D2"), "3");  // a formula cell
  e_.Undo();
  EXPECT_EQ(Value("B3"), "1");
  EXPECT_EQ(Value("C3"), "2");
}

TEST_F(EditorTest, HistoryIsDroppedWhenTheUnitOrPeriodChanges) {
  Edit("B3", "1");
  ASSERT_TRUE(e_.CanUndo());
  e_.DataKey = "2024|u2";  // another unit is current now
  // Changing the data key drops the history, so Undo leaves the value that was set after the
  // switch.
  EXPECT_FALSE(e_.CanUndo());
  r_.SetString("B3", "9");
  e_.Undo();
  EXPECT_EQ(Value("B3"), "9");
  // History starts anew for the new unit.
  Edit("B3", "2");
  e_.Undo();
  EXPECT_EQ(Value("B3"), "9");
}

TEST(PastedText, SplitsLinesFieldsAndQuotes) {
  struct Case {
    const char* note;
    std::string text;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"CR LF lines, Tab fields", "a\tb\r\nc", {{"a", "b"}, {"c"}}},
      {"a trailing line break adds no line", "a\r\n", {{"a"}}},
      {"bare CR and LF", "a\rb\nc", {{"a"}, {"b"}, {"c"}}},
      {"quoted field with a doubled quote", "\"x\"\"y\"\tz", {{"x\"y", "z"}}},
      {"empty fields kept", "\t\t", {{"", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // SplitPastedText splits lines on CR LF, bare CR or bare LF and fields on Tab. It adds no line
    // for a trailing line break, keeps empty fields, and unquotes quoted fields, turning a doubled
    // quote into one.
    EXPECT_EQ(SplitPastedText(c.text), c.rows);
  }
}

}  // namespace
