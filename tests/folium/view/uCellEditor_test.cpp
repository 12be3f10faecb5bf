// In-cell editors: the window chosen per cell, the picker and code texts,
// the keys handed to the owner, and editors driven with keys over a report
// editor (offscreen), with pictures written into the build folder.

#include "folium/view/uCellEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "../model/ReportCells.h"
#include "Shot.h"
#include "folium/model/urpCodeMgr.h"
#include "folium/view/uReportEditor.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace folium::model::test;

namespace {

// Loads a code table from tab-separated lines under the given name; the caller owns the result.
std::unique_ptr<TCode> Codes(const std::string& name, std::initializer_list<const char*> lines) {
  rtl::TStringList list;
  for (const char* l : lines) list.Add(l);
  auto code = std::make_unique<TCode>();
  code->LoadFromStrings(list, name, false);
  return code;
}

//        A      B        C       D       E        F      G       H
//   1   text   int(4)   memo    date    time     enum   flat    tree (leaf only)
//   2   label  wrapped  logical missing-table code
void BuildReport(TDataReport& r) {
  r.SetName("T1");
  r.SetRowCount(2);
  r.SetColCount(8);
  AddData(r, 0, 0, 'C');
  // A length of 4 limits the integer cell to four digits, which the typing test relies on.
  AddData(r, 0, 1, 'I')->SetDataLen(4);
  AddData(r, 0, 2, 'M');
  AddData(r, 0, 3, 'D');
  AddData(r, 0, 4, 'T');
  // The two choices are joined with CRLF and escaped into one property value.
  AddData(r, 0, 5, 'C')->SetProps("input.type=enum\r\ninput.enums=" + EscapeStr("甲等\r\n乙等"));
  AddData(r, 0, 6, 'C')->SetProps("input.type=code\r\ninput.CodeName=FLAT");
  // Only leaves of TREE may be chosen here, which the tree test checks.
  AddData(r, 0, 7, 'C')->SetProps("input.type=code\r\ninput.CodeName=TREE\r\ninput.onlyAcceptLeaf=true");
  AddFix(r, 1, 0, "标签");
  TDataCell* wrapped = AddData(r, 1, 1, 'C');
  // The current alignment is read, word wrap switched on and written back; a wrapped text cell
  // then gets a multi-line editor instead of a line edit.
  kit::TTextLayoutRec lo;
  wrapped->GetAlignment(lo);
  lo.WordWrap = 1;
  wrapped->SetLayout(lo);
  AddData(r, 1, 2, 'L');
  // NONE is not known to OnFindCode, so making an editor for this cell throws.
  AddData(r, 1, 3, 'C')->SetProps("input.type=code\r\ninput.CodeName=NONE");
  TReportDraw* d = r.GetReportDraw();
  d->ColWidths().assign(8, 80);
  d->RowHeights().assign(2, 24);
  // Borders are sized to the same two rows and eight columns as the grid.
  d->Borders().SetSize(2, 8);
}

class CellEditorTest : public ::testing::Test {
 protected:
  // Codes are loaded before the lookup is hooked; the lambda hands out pointers still owned by
  // flat_ and tree_.
  void SetUp() override {
    BuildReport(r_);
    flat_ = Codes("FLAT", {"2", "01\t现金", "02\t银行"});
    tree_ = Codes("TREE", {"2\t2", "01\t资产", "0101\t现金", "0102\t存款", "02\t负债"});
    r_.OnFindCode = [this](TReport*, const std::string& name) -> TCode* {
      return name == "FLAT" ? flat_.get() : name == "TREE" ? tree_.get() : nullptr;
    };
    v_.Create(0);
    // 700 pixels hold all eight 80-pixel columns.
    v_.SetBoundsRect(Bounds(0, 0, 700, 120));
    v_.SetReport(&r_);
    v_.Widget()->show();
    // The view must be the active window for key clicks to reach it; the assert stops the test if
    // it never becomes active.
    QApplication::setActiveWindow(v_.Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(v_.Widget()));
  }
  std::unique_ptr<TContextCell> Cell(const std::string& name) {
    // A clone, so the editor factory never works on the report's own context cell.
    return r_.GetReportDraw()->getContextCellByName(name)->CloneContext();
  }
  // The factory fills e through its out parameter and leaves it empty for a fixed cell; the cloned
  // cell lives until the end of the call.
  IntfPtr<IInplaceEditor> Make(const std::string& name) {
    IntfPtr<IInplaceEditor> e;
    GetCellEditorFactory().CreateEditor(v_.Widget(), *Cell(name), e);
    return e;
  }
  // Null when the editor is not a TDefRpEditor, which the tests assert first.
  static TDefRpEditor* Def(const IntfPtr<IInplaceEditor>& e) { return dynamic_cast<TDefRpEditor*>(e.get()); }
  void Settle() {
    // Three rounds let posted events, and events those post in turn, be handled before checking.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  TDataReport r_;
  std::unique_ptr<TCode> flat_, tree_;
  TReportEditor v_;
};

TEST_F(CellEditorTest, EditorChosenPerCell) {
  struct Case {
    const char* cell;
    TEditorKind kind;
    const char* widget;
  } cases[] = {
      {"A1", TEditorKind::Edit, "QLineEdit"},      {"B1", TEditorKind::Edit, "QLineEdit"},
      {"C1", TEditorKind::MultiEdit, nullptr},     {"D1", TEditorKind::Date, "QDateEdit"},
      {"E1", TEditorKind::Time, "QTimeEdit"},      {"F1", TEditorKind::List, "QComboBox"},
      {"G1", TEditorKind::List, "QComboBox"},      {"H1", TEditorKind::Tree, "QComboBox"},
      {"B2", TEditorKind::MultiEdit, nullptr},     {"C2", TEditorKind::List, "QComboBox"},  // a logical cell lists its values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    auto e = Make(c.cell);
    ASSERT_TRUE(Def(e));
    EXPECT_EQ(Def(e)->Kind(), c.kind);
    // The memo cases give no class name, so only their kind is checked.
    if (c.widget) {
      EXPECT_STREQ(e->GetWidget()->metaObject()->className(), c.widget);
    }
  }
  // A memo takes Enter as a new line; a wrapped text cell takes neither Enter nor Tab.
  EXPECT_TRUE(Def(Make("C1"))->WantReturn());
  EXPECT_FALSE(Def(Make("B2"))->WantReturn());
  EXPECT_FALSE(Def(Make("B2"))->WantTab());
  // Fixed cells get no editor; a missing code table fails.
  EXPECT_FALSE(Make("A2"));
  try {
    Make("D2");
    ADD_FAILURE() << "no failure";
  } catch (const rtl::Exception& ex) {
    // The message names the code group that was not found.
    EXPECT_EQ(ex.Message(), "没有找到代码组:NONE");
  }

  auto items = [](QWidget* w) {
    std::vector<std::string> out;
    // Assumes the widget is a combo box, as for every list cell passed in.
    auto* c = static_cast<QComboBox*>(w);
    for (int i = 0; i < c->count(); ++i) out.push_back(platform::fromQ(c->itemText(i)));
    return out;
  };
  EXPECT_EQ(items(Make("F1")->GetWidget()), (std::vector<std::string>{"甲等", "乙等"}));
  // Flat code items show the code and its name split by a space.
  EXPECT_EQ(items(Make("G1")->GetWidget()), (std::vector<std::string>{"01 现金", "02 银行"}));
}

TEST_F(CellEditorTest, CodeValuesAreCheckedAgainstTheTable) {
  auto e = Make("G1");
  // A shown item gives back only its code.
  e->SetValue("02 银行");
  EXPECT_EQ(e->GetValue(), "02");
  e->SetValue("");
  EXPECT_EQ(e->GetValue(), "");
  // Text typed straight into the combo bypasses SetValue, so the check happens when GetValue reads
  // it.
  static_cast<QComboBox*>(e->GetWidget())->setEditText(platform::toQ("09 无"));
  try {
    e->GetValue();
    ADD_FAILURE() << "no failure";
  } catch (const rtl::Exception& ex) {
    EXPECT_EQ(ex.Message(), "\"09\"在代码组\"FLAT\"中不存在!");
  }
}

TEST_F(CellEditorTest, TreeCodeTakesLeavesOnly) {
  auto e = Make("H1");
  // The rectangle matches column H, which starts at 7 times 80 pixels.
  e->SetBounds(TRect{560, 0, 640, 24});
  e->ShowEditor();
  Settle();
  auto* combo = static_cast<QComboBox*>(e->GetWidget());
  QTreeWidget* tree = combo->findChild<QTreeWidget*>();
  // The popup tree may be a child of the combo or a separate top-level window; the fallback takes
  // a visible top-level tree.
  if (!tree)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = qobject_cast<QTreeWidget*>(w); t && t->isVisible()) tree = t;
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->isVisible());
  // At least 300 pixels high, or the screen's available height less 24 when that is smaller.
  EXPECT_GE(tree->height(), std::min(300, tree->screen()->availableGeometry().height() - 24));
  EXPECT_GE(tree->width(), 250);
  Shot(tree->grab().toImage(), "celleditor_tree.png");
  // Enter on a node with children opens it instead of choosing it.
  QTreeWidgetItem* assets = tree->topLevelItem(0);
  assets->setExpanded(false);
  tree->setCurrentItem(assets);
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_TRUE(assets->isExpanded());
  EXPECT_TRUE(tree->isVisible());
  // The second child of the first top-level node is the leaf 0102.
  tree->setCurrentItem(assets->child(1));
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_FALSE(tree->isVisible());
  EXPECT_EQ(e->GetValue(), "0102");
  e->HideEditor();
}

TEST(PickerTexts, DatesAndTimesAsThePickerReadsThem) {
  struct DateCase {
    const char* text;
    const char* read;
  } dates[] = {
      {"20130105", "20130105"},
      {"2013-01-05", "20130105"},  // separators dropped
      {"", "20240615"},            // today
      {"2013", "20130615"},        // missing parts from today
      {"20131340", "20130615"},    // invalid month and day from today
  };
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.text);
    // The year, month and day passed in stand for today, so the cases do not depend on the clock.
    EXPECT_EQ(NormaliseDateText(c.text, 2024, 6, 15), c.read);
  }
  struct TimeCase {
    const char* text;
    const char* read;
  } times[] = {{"08:05:00", "08:05:00"}, {"8:5:0", "00:00:00"}, {"", "00:00:00"}, {"25:00:00", "00:00:00"}};
  for (const TimeCase& c : times) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormaliseTimeText(c.text), c.read);
  }
}

// While the picker is untouched, GetValue answers the text it was given; once the user picks, the
// picker's value is formatted.
TEST_F(CellEditorTest, PickersKeepWhatTheUserDidNotChange) {
  auto date = Make("D1");
  auto* de = static_cast<QDateEdit*>(date->GetWidget());
  date->SetValue("20130105");
  EXPECT_EQ(de->date(), QDate(2013, 1, 5));
  EXPECT_EQ(date->GetValue(), "20130105");
  // An empty date opens on today but stays empty unless changed.
  date->SetValue("");
  EXPECT_EQ(de->date(), QDate::currentDate());
  EXPECT_EQ(date->GetValue(), "");
  de->setDate(QDate(2020, 2, 29));
  EXPECT_EQ(date->GetValue(), "20200229");

  auto time = Make("E1");
  auto* te = static_cast<QTimeEdit*>(time->GetWidget());
  time->SetValue("08:05:00");
  EXPECT_EQ(te->time(), QTime(8, 5));
  time->SetValue("8:5:0");
  EXPECT_EQ(te->time(), QTime(0, 0));
  EXPECT_EQ(time->GetValue(), "8:5:0");  // not turned into midnight
  te->setTime(QTime(9, 30, 15));
  EXPECT_EQ(time->GetValue(), "09:30:15");
}

TEST(EditorKeys, RoutedToTheOwner) {
  using K = TEditorKind;
  // mid, start and end differ only in the caret value, and selected only in its first flag.
  TEditKeyState mid{false, 2, 4, 4, 4};
  TEditKeyState start{false, 0, 4, 4, 4}, end{false, 4, 4, 4, 4}, selected{true, 0, 4, 4, 4};
  // "ab\ncd": caret 1 in the first line, 4 in the last.
  TEditKeyState first{false, 1, 5, 2, 2}, last{false, 4, 5, 2, 2};
  // Same as mid with Ctrl held, so only the Delete cases differ between them.
  TEditKeyState ctrl = mid;
  ctrl.Ctrl = true;
  TEditKeyState open;
  // Default state with the list shown open.
  open.ListOpen = true;
  struct Case {
    const char* note;
    K kind;
    int32_t vk;
    TEditKeyState state;
    bool routed;
  } cases[] = {
      {"edit: Tab", K::Edit, VK_TAB, mid, true},
      {"edit: Escape", K::Edit, VK_ESCAPE, mid, true},
      {"edit: Enter", K::Edit, VK_RETURN, mid, true},
      {"memo: Enter stays", K::MultiEdit, VK_RETURN, mid, false},
      {"edit: Left inside stays", K::Edit, VK_LEFT, mid, false},
      {"edit: Left at the start", K::Edit, VK_LEFT, start, true},
      {"edit: Right at the end", K::Edit, VK_RIGHT, end, true},
      {"edit: Right inside stays", K::Edit, VK_RIGHT, mid, false},
      {"edit: a selection keeps every key", K::Edit, VK_TAB, selected, false},
      {"edit: a selection keeps Left", K::Edit, VK_LEFT, selected, false},
      {"memo: Up in the first line", K::MultiEdit, VK_UP, first, true},
      {"memo: Up in the last line stays", K::MultiEdit, VK_UP, last, false},
      {"memo: Down in the last line", K::MultiEdit, VK_DOWN, last, true},
      {"memo: Down in the first line stays", K::MultiEdit, VK_DOWN, first, false},
      {"edit: Delete edits", K::Edit, VK_DELETE, mid, false},
      {"edit: Ctrl+Delete goes out", K::Edit, VK_DELETE, ctrl, true},
      {"list: Enter while closed", K::List, VK_RETURN, TEditKeyState{}, true},
      {"list: Enter while open picks", K::List, VK_RETURN, open, false},
      {"tree: Tab", K::Tree, VK_TAB, open, true},
      {"list: Left stays", K::List, VK_LEFT, TEditKeyState{}, false},
      {"date: Enter", K::Date, VK_RETURN, TEditKeyState{}, true},
      {"time: Escape", K::Time, VK_ESCAPE, TEditKeyState{}, true},
      {"date: Left stays", K::Date, VK_LEFT, TEditKeyState{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // routed true means the key goes to the owner view instead of staying in the editor.
    EXPECT_EQ(RouteKey(c.kind, c.vk, c.state), c.routed);
  }
}

// ---------------------------------------------------------------- driven with keys

TEST_F(CellEditorTest, TypingOpensTheEditorAndTabStores) {
  // B1 is the four-digit integer cell.
  v_.setFocusedCell("B1");
  v_.Widget()->setFocus();
  // Typed fast at the view: every character reaches the editor, in order;
  // a letter is refused in an integer cell.
  QTest::keyClicks(v_.Widget(), "12a3");
  ASSERT_TRUE(v_.IsEditing());
  QWidget* w = v_.InplaceEditor()->GetWidget();
  auto* edit = qobject_cast<QLineEdit*>(w);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), "123");
  Shot(v_.Widget()->grab().toImage(), "celleditor_typing.png");
  // In the editor itself the same check holds.
  QTest::keyClicks(edit, "b4");
  EXPECT_EQ(edit->text(), "1234");
  // The length of 4 refuses the digit.
  QTest::keyClicks(edit, "5");  // a fifth digit does not fit
  EXPECT_EQ(edit->text(), "1234");
  // Tab goes to the view, which stores the value and moves on.
  QTest::keyClick(edit, Qt::Key_Tab);
  Settle();
  EXPECT_FALSE(v_.IsEditing());
  EXPECT_EQ(r_.GetString("B1"), "1234");
  // After storing, the view moves the focus to the next cell of the row.
  EXPECT_EQ(v_.GetFocusedCellName(), "C1");
}

TEST_F(CellEditorTest, EscapeCancelsAndFocusLossAccepts) {
  r_.SetString("A1", "old");
  v_.setFocusedCell("A1");
  v_.Widget()->setFocus();
  // F2 opens the editor on the cell's stored text.
  QTest::keyClick(v_.Widget(), Qt::Key_F2);
  ASSERT_TRUE(v_.IsEditing());
  auto* edit = qobject_cast<QLineEdit*>(v_.InplaceEditor()->GetWidget());
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), "old");
  QTest::keyClicks(edit, "er");
  QTest::keyClick(edit, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(v_.IsEditing());
  EXPECT_EQ(r_.GetString("A1"), "old");

  // Focus moving elsewhere ends the edit with acceptance.
  QLineEdit other(v_.Widget());
  other.show();
  QTest::keyClick(v_.Widget(), Qt::Key_F2);
  ASSERT_TRUE(v_.IsEditing());
  edit = qobject_cast<QLineEdit*>(v_.InplaceEditor()->GetWidget());
  // Puts the caret at the end without selecting, so typing appends to the old text.
  edit->end(false);
  QTest::keyClicks(edit, "er");
  other.setFocus();
  Settle();
  EXPECT_FALSE(v_.IsEditing());
  // Losing focus stores the edited text, old plus the appended letters.
  EXPECT_EQ(r_.GetString("A1"), "older");
}

TEST_F(CellEditorTest, MemoTakesEnterAndArrowsLeaveAtTheEdges) {
  v_.setFocusedCell("C1");
  v_.Widget()->setFocus();
  QTest::keyClick(v_.Widget(), Qt::Key_F2);
  auto* memo = qobject_cast<QPlainTextEdit*>(v_.InplaceEditor()->GetWidget());
  ASSERT_TRUE(memo);
  QTest::keyClicks(memo, "ab");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "cd");
  EXPECT_EQ(memo->toPlainText(), "ab\ncd");
  // Left inside the text stays in the memo, as RouteKey decides.
  QTest::keyClick(memo, Qt::Key_Left);  // inside the text: stays
  Settle();
  EXPECT_TRUE(v_.IsEditing());
  QTest::keyClick(memo, Qt::Key_Down);  // in the last line: leaves
  Settle();
  EXPECT_FALSE(v_.IsEditing());
  // The memo's line break is stored as CRLF.
  EXPECT_EQ(r_.GetString("C1"), "ab\r\ncd");
}

TEST_F(CellEditorTest, DropDownCellOpensWithDownAndDoubleClickEdits) {
  v_.setFocusedCell("F1");
  v_.Widget()->setFocus();
  // The focused drop-down cell shows its button.
  Shot(v_.Widget()->grab().toImage(), "celleditor_dropdown_button.png");
  // Down on a drop-down cell opens its editor with the list.
  QTest::keyClick(v_.Widget(), Qt::Key_Down);
  ASSERT_EQ(v_.GetEditingCell(), "F1");
  auto* combo = qobject_cast<QComboBox*>(v_.InplaceEditor()->GetWidget());
  ASSERT_TRUE(combo);
  // With the list closed, Enter is routed to the view instead of picking.
  combo->hidePopup();
  // Index 1 is the second enum value.
  combo->setCurrentIndex(1);
  // Enter on the closed list goes to the view, which stores the choice.
  QTest::keyClick(combo, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(v_.IsEditing());
  EXPECT_EQ(r_.GetString("F1"), "乙等");

  // Maps the cell's rectangle from report coordinates to widget pixels.
  const TRect rc = v_.LogicalToDevice(Cell("A1")->GetRect());
  QTest::mouseDClick(v_.Widget(), Qt::LeftButton, {}, QPoint(rc.Left + 10, rc.Top + 10));
  EXPECT_EQ(v_.GetEditingCell(), "A1");
  // A press anywhere in the view ends the edit.
  QTest::mouseClick(v_.Widget(), Qt::LeftButton, {}, QPoint(rc.Left + 10, rc.Top + 40));
  EXPECT_FALSE(v_.IsEditing());
}

}  // namespace
