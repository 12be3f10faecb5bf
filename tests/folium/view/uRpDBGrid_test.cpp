// The table grid of a variable-length report over a real table: running
// totals in the total record, subtotal rows of the code tree, the code
// check before a row is written, deleting all or nothing, and pasting
// tabular text with the duplicate-key choice.

#include "folium/view/uRpDBGrid.h"

#include "folium/view/uReportEditor2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>
#include <set>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "GridFixture.h"
#include "Shot.h"
#include "folium/calc/uRpZz2Hz.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/kit/winfunc.h"
#include "folium/view/myClipbrd.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"

namespace folium {
namespace {

// Every name is a number for the rule compiler.
class TNumberNames : public TMyInterfacedObject, public Izz2hzCheck {
 public:
  char GetCellDataType(const std::string&) override { return 'N'; }
};

TAuditItem Rule(const std::string& zz) {
  TZz2Hz c;
  c.SetChecker(IntfPtr<Izz2hzCheck>(new TNumberNames));
  TAuditItem item;
  item.zz = zz;
  item.hz = c.Compile(zz);
  return item;
}

// The task's side of cell drawing: colour expressions compiled and
// calculated over the report's current record.
class TStyleTask : public TCellTask {
 public:
  TReport* Report = nullptr;
  bool SetSuspended(bool value) override { return std::exchange(FSuspended, value); }
  std::string CalcReportExp(const std::string&, const std::string& expression) override {
    TZz2Hz c;
    c.SetChecker(IntfPtr<Izz2hzCheck>(new TNumberNames));
    return Report->GetExpMgr()->CalcExp(c.Compile(expression));
  }
  QImage GetResPicture(const std::string&) override { return {}; }

 private:
  bool FSuspended = false;
};

// A value box for the name column, only while a test asks for it (the
// class registry is the program's).
class TNameBox : public kit::TFormatedBox {
 public:
  static inline bool Active = false;
  static bool CanBindCell(TCell* cell) { return Active && cell && cell->GetName() == "B2"; }
};

// Rows kept in code order.
constexpr const char* kByCode = "D2HZCodeCellName=A2\r\nsort.sortByCodeCell=true\r\nsort.fields=A2\r\n";

class TTestDBGrid : public TRpDBGrid {
 public:
  bool AskYesNo(const std::string& question) override {
    Questions.push_back(question);
    return Yes;
  }
  TPasteChoice AskDuplicate(const std::string& key, bool& dontAskAgain) override {
    Keys.push_back(key);
    if (Choices.empty()) throw rtl::Exception("cancel");
    auto [choice, dontAsk] = Choices.front();
    Choices.pop_front();
    dontAskAgain = dontAsk;
    return choice;
  }
  void HandleException(const std::exception& e) override {
    const auto* r = dynamic_cast<const rtl::Exception*>(&e);
    Errors.push_back(r ? r->Message() : e.what());
  }

  bool Yes = true;
  std::vector<std::string> Questions, Keys, Errors;
  std::deque<std::pair<TPasteChoice, bool>> Choices;
};

class DBGridTest : public PlanarFixture {
 protected:
  void Show() {
    if (!grid_.Widget()) grid_.Create(0);
    grid_.SetBoundsRect(Bounds(0, 0, 301, 200));
    grid_.BindReport(report_.get(), data_.get());
    grid_.Refresh();
  }
  // Types a new row after the last one and posts it.
  bool Type(const std::string& code, const std::string& amount) {
    grid_.AppendRow();
    const int32_t row = grid_.GetCurRow();
    grid_.SetCellValue(row, 0, code);
    grid_.SetCellValue(row, 1, "n" + code);
    grid_.SetCellValue(row, 2, amount);
    return grid_.PostPending();
  }
  double StoredTotal() { return data_->SeekHjRow(false) ? data_->GetFloat(2) : -1; }
  // Amount of the subtotal row of a code, -1 when it has none.
  double Subtotal(const std::string& code) {
    if (!data_->SeekCodeRow(code, false) || !data_->IsOptionFlagSet()) return -1;
    return data_->GetFloat(2);
  }
  int32_t RowOf(const std::string& code) {
    for (int32_t r = 0; r < grid_.DataView().Count(); ++r)
      if (grid_.GetCellText(r, 0) == code) return r;
    return -1;
  }
  void SetStoredTotal(double v) {
    ASSERT_TRUE(data_->SeekHjRow(true));
    data_->SetFloat(2, v);
    data_->Post();
  }

  TTestDBGrid grid_;
};

TEST_F(DBGridTest, TotalsFollowEverySaveChangeAndDelete) {
  Open(kByCode);
  Show();
  ASSERT_TRUE(Type("0101", "10"));
  EXPECT_EQ(StoredTotal(), 10);
  grid_.SelectCell(RowOf("0101"), 2);
  grid_.SetCellValue(RowOf("0101"), 2, "7");
  ASSERT_TRUE(grid_.PostPending());
  EXPECT_EQ(StoredTotal(), 7);
  EXPECT_EQ(grid_.Totals()[2], 7);
  grid_.SelectCell(RowOf("0101"), 0);
  grid_.SetReadOnly(true);
  EXPECT_FALSE(grid_.DeleteRows());
  grid_.SetReadOnly(false);
  grid_.Yes = false;
  grid_.KeyDown(VK_DELETE, false, true);
  EXPECT_EQ(Codes().size(), 1u) << "deleted without the user's yes";
  grid_.Yes = true;
  grid_.KeyDown(VK_DELETE, false, true);
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(StoredTotal(), 0);
  EXPECT_EQ(grid_.Questions.size(), 2u);

  // A code outside the code table (typed, it converts to no code) keeps the
  // row unsaved with the message.
  EXPECT_FALSE(Type("0999", "1"));
  EXPECT_TRUE(grid_.IsModified());
  ASSERT_EQ(grid_.Errors.size(), 1u);
  EXPECT_EQ(grid_.Errors[0], std::string("代码表元A2中的值“”必须在代码组“FYXM”中存在！"));
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(StoredTotal(), 0);
}

TEST_F(DBGridTest, CellsAreEditedInPlace) {
  Open(kByCode);
  AddRow("0101", "a", 1);
  Show();
  grid_.SelectCell(0, 1);
  grid_.KeyDown(VK_F1 + 1, false, false);  // F2
  ASSERT_TRUE(grid_.IsEditing());
  grid_.EndEdit(true);
  EXPECT_FALSE(grid_.IsModified());
  grid_.StartEdit(0, 1, "z");
  ASSERT_TRUE(grid_.IsEditing());
  grid_.KeyDown(VK_ESCAPE, false, false);  // cancels the editor, keeps the row
  EXPECT_FALSE(grid_.IsEditing());
  EXPECT_EQ(grid_.GetCellText(0, 1), "a");
  grid_.StartEdit(0, 1, "z");
  ASSERT_TRUE(grid_.PostPending());
  EXPECT_FALSE(grid_.IsEditing());
  ASSERT_TRUE(data_->First());
  EXPECT_EQ(data_->GetString(1), "z");

  // Typed characters arrive a byte at a time: a double-byte one opens the
  // editor whole, and what follows before the editor has the focus goes in.
  const std::string typed = "中x";
  for (unsigned char c : typed) {
    TMessage m{WM_CHAR, c, 0, 0};
    kit::SendMessageRec(grid_.GetHandle(), m);
  }
  ASSERT_TRUE(grid_.IsEditing());
  ASSERT_TRUE(grid_.PostPending());
  ASSERT_TRUE(data_->First());
  EXPECT_EQ(rtl::Trim(data_->GetString(1)), typed);
}

TEST_F(DBGridTest, SubtotalRowsFollowCodesAndOrphansGo) {
  Open(std::string(kByCode) + "D2SubHJ=1\r\n");
  Show();
  ASSERT_TRUE(Type("0101", "10"));
  ASSERT_TRUE(Type("0102", "5"));
  EXPECT_EQ(Subtotal("01"), 15);
  EXPECT_EQ(StoredTotal(), 15);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01", "0101", "0102"}));

  // In a subtotal row the code and the summed amount are not editable.
  grid_.Refresh();
  const int32_t sub = RowOf("01");
  ASSERT_GE(sub, 0);
  EXPECT_TRUE(grid_.IsSubtotalRow(sub));
  EXPECT_FALSE(grid_.CanEdit(sub, 0, false));
  EXPECT_FALSE(grid_.CanEdit(sub, 2, false));
  EXPECT_TRUE(grid_.CanEdit(sub, 1, false));
  EXPECT_TRUE(grid_.GetCellState(sub, 1) & 64);

  // A changed code moves the amount to the new code's subtotal row.
  const int32_t moved = RowOf("0102");
  grid_.SelectCell(moved, 0);
  grid_.SetCellValue(moved, 0, "0201");
  ASSERT_TRUE(grid_.PostPending());
  EXPECT_EQ(Subtotal("01"), 10);
  EXPECT_EQ(Subtotal("02"), 5);
  EXPECT_EQ(StoredTotal(), 15);

  // The last ordinary row under 02 goes: its subtotal row is pruned.
  grid_.Refresh();
  grid_.SelectCell(RowOf("0201"), 0);
  ASSERT_TRUE(grid_.DeleteRows());
  EXPECT_EQ(Subtotal("02"), -1);
  EXPECT_EQ(Subtotal("01"), 10);
  EXPECT_EQ(StoredTotal(), 10);
}

TEST_F(DBGridTest, ASelectionHoldingASubtotalRowDeletesNothing) {
  Open(std::string(kByCode) + "D2SubHJ=1\r\n");
  Show();
  ASSERT_TRUE(Type("0101", "10"));
  ASSERT_TRUE(Type("0102", "5"));
  grid_.Refresh();
  for (const char* code : {"0101", "01", "0102"}) grid_.SetRowSelected(RowOf(code), true);
  grid_.SelectCell(0, 1);
  try {
    grid_.DeleteRows();
    ADD_FAILURE() << "no failure";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), std::string("小计行不允许删除!"));
  }
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01", "0101", "0102"}));
  EXPECT_EQ(Subtotal("01"), 15);
  EXPECT_EQ(StoredTotal(), 15);
  EXPECT_TRUE(grid_.Questions.empty()) << "asked before the check";

  // Without the subtotal row the selection goes, with the sums.
  grid_.SetRowSelected(RowOf("01"), false);
  ASSERT_TRUE(grid_.DeleteRows());
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(StoredTotal(), 0);
}

TEST_F(DBGridTest, PasteWritesWholeRecordsByTheColumnsRules) {
  Open(kByCode);
  Show();
  grid_.OnCheckValue = [](TDataCell*, const std::string& v) { return v != "bad"; };
  grid_.PasteText(
      "0101\t管理\t1,234\r\n"
      "销售费用\t\"销售\"\t5，000\n"
      "\t无代码\t7\n"
      "0102\tbad\t9\n"
      "0999\t不在表中\t9\n",
      true);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101", "0201"}));
  ASSERT_TRUE(data_->SeekCodeRow("0201", false));
  EXPECT_EQ(data_->GetString(1), "销售");
  EXPECT_EQ(data_->GetFloat(2), 5000);
  EXPECT_EQ(StoredTotal(), 6234);
  EXPECT_EQ(grid_.DataView().Count(), 2) << "the grid shows the table again";

  // A column the user may not edit keeps what is stored.
  grid_.OnCanEditCell = [](TDataCell* cell, int32_t) { return cell->GetName() != "B2"; };
  grid_.PasteText("0102\t不许\t1\n", true);
  ASSERT_TRUE(data_->SeekCodeRow("0102", false));
  EXPECT_EQ(data_->GetString(1), "");

  // One value without Tab or line break edits the current cell only.
  grid_.SelectCell(0, 2);
  grid_.PasteText("42", true);
  EXPECT_EQ(grid_.GetCellText(0, 2), "42.00");
  EXPECT_TRUE(grid_.IsModified());
}

TEST_F(DBGridTest, DuplicateKeysAskUntilToldNotTo) {
  struct Case {
    const char* name;
    std::vector<std::pair<TPasteChoice, bool>> choices;
    size_t asked;
    std::vector<std::string> codes;
    double total;
  } cases[] = {
      {"overwrite adds the difference", {{TPasteChoice::Overwrite, false}, {TPasteChoice::Skip, false}}, 2,
       {"0101", "0102", "0201"}, 8 + 5 + 1},
      {"new rows without asking again", {{TPasteChoice::NewRow, true}}, 1, {"0101", "0101", "0102", "0102", "0201"},
       5 + 5 + 8 + 4 + 1},
      {"cancel keeps the lines before it and their total", {}, 1, {"0101", "0102", "0201"}, 5 + 5 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kByCode);
    AddRow("0101", "a", 5);
    AddRow("0102", "b", 5);
    SetStoredTotal(10);
    Show();
    grid_.Keys.clear();
    grid_.Choices.assign(c.choices.begin(), c.choices.end());
    grid_.PasteText("0201\tnew\t1\n0101\tx\t8\n0102\ty\t4\n", true);
    EXPECT_EQ(grid_.Keys.size(), c.asked);
    if (!grid_.Keys.empty()) {
      EXPECT_EQ(grid_.Keys[0], "0101");
    }
    EXPECT_EQ(Codes(), c.codes);
    EXPECT_EQ(StoredTotal(), c.total);
    data_.reset();
    table_.reset();
    CloseCodeBaseEngine();
    std::filesystem::remove_all(dir_.path() / "data");
  }
}

TEST_F(DBGridTest, TheCalculationRowWritesItsFlagOnlyIntoItsOwnRecord) {
  Open("");
  AddRow("01", "a", 1);
  AddRow("02", "b", 2);
  auto rows = MakeIntf<TLostRecord>(data_.get());
  grid_.Create(0);
  grid_.SetBoundsRect(Bounds(0, 0, 301, 100));
  grid_.BindReport(report_.get(), rows.get());
  grid_.Refresh();
  ASSERT_EQ(grid_.DataView().Count(), 2);
  TRpDbGridData& row = *grid_.CalcRowData();
  row.SetRow(1);
  EXPECT_EQ(row.GetString("B2"), "b");
  EXPECT_EQ(row.GetFloat(2), 2);
  EXPECT_THROW(row.SetString("ZZ9", "x"), rtl::Exception);

  // Written into the row's record; the rows go back where they stood.
  ASSERT_TRUE(data_->First());
  const int32_t first = data_->GetRecNo();
  row.SetShTag(true);
  EXPECT_TRUE(row.IsShTagSet());
  EXPECT_EQ(data_->GetRecNo(), first);
  ASSERT_TRUE(data_->GotoRecNo(grid_.GetRecNo(1)));
  EXPECT_TRUE(data_->IsShTagSet());

  // Row 0's record cannot be found: the flag stays in the row only.
  rows->Lost = grid_.GetRecNo(0);
  row.SetRow(0);
  row.SetShTag(true);
  EXPECT_TRUE(row.IsShTagSet());
  ASSERT_TRUE(data_->First());
  EXPECT_FALSE(data_->IsShTagSet());
  ASSERT_TRUE(data_->GotoRecNo(grid_.GetRecNo(1)));
  row.SetShTag(false);
  EXPECT_TRUE(data_->IsShTagSet()) << "the flag went into the record the rows stood on";
  grid_.SetDataSource(nullptr);
}

TEST_F(DBGridTest, PaintsSubtotalAndUnauditedRows) {
  Open(std::string(kByCode) + "D2SubHJ=1\r\n");
  Show();
  ASSERT_TRUE(Type("0101", "10"));
  ASSERT_TRUE(Type("0201", "2.5"));
  ASSERT_TRUE(data_->SeekCodeRow("0201", false));
  data_->SetShTag(false);
  data_->Post();
  grid_.Refresh();
  grid_.SelectCell(RowOf("0101"), 2);
  QImage img = grid_.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Shot(img, QStringLiteral("rp_dbgrid.png"));
  // The subtotal row is tinted; the unaudited row is struck through in red.
  const int32_t h = grid_.GetRowHeight();
  const QRgb sub = img.pixel(150, RowOf("01") * h + 4);
  EXPECT_NE(sub, qRgb(255, 255, 255));
  const QRgb strike = img.pixel(5, RowOf("0201") * h + h / 2);
  EXPECT_GT(qRed(strike), 200);
  EXPECT_LT(qGreen(strike), 60);
}

TEST_F(DBGridTest, ThePlanarEditorLaysTheGridOverTheDataRow) {
  Open(kByCode);
  AddRow("0101", "a", 1);
  report_->SetData2(data_.get());
  TReportEditor2 editor;
  editor.Create(0);
  editor.SetBoundsRect(Bounds(0, 0, 500, 300));
  editor.SetVisible(true);
  editor.SetReport(report_.get());
  TRpDBGrid& grid = editor.Grid();
  EXPECT_EQ(editor.ColMap(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(grid.GetVisible());
  TReportDraw* draw = editor.GetDraw();
  const TRect cell = editor.LogicalToDevice(draw->CellAreaToRect(draw->GetCellArea(1, 1)));
  EXPECT_EQ(grid.GetColWidth(1), cell.Width());
  EXPECT_EQ(grid.GetTop(), cell.Top);
  EXPECT_EQ(grid.GetCellText(0, 0), "0101");

  // The grid's unsaved row makes the editor modified; ending the edit posts it.
  grid.SelectCell(0, 2);
  grid.SetCellValue(0, 2, "6");
  EXPECT_TRUE(editor.GetModified());
  editor.EndEdit(false);
  EXPECT_FALSE(grid.IsModified());
  ASSERT_TRUE(data_->First());
  EXPECT_EQ(data_->GetFloat(2), 6);
  Shot(editor.Widget()->grab().toImage(), QStringLiteral("rp_editor2.png"));

  auto fixed = CreateReportOfType("basic");
  try {
    editor.SetReport(fixed.get());
    ADD_FAILURE() << "a fixed report was taken";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), std::string("TReportEditor2 只能接受TReport2！"));
  }
  editor.SetReport(nullptr);
}

class PlanarEditorTest : public DBGridTest {
 protected:
  void OpenEditor(const std::string& options) {
    Open(options);
    AddRow("0101", "a", 1);
    AddRow("0201", "b", 2);
    ShowEditor();
  }
  void ShowEditor() {
    task_.Report = report_.get();
    report_->SetCellTask(&task_);
    report_->SetData2(data_.get());
    editor_.Create(0);
    editor_.SetBoundsRect(Bounds(0, 0, 500, 300));
    editor_.SetVisible(true);
    editor_.OnQueryEditable = [this](TAbstractReportEditor*, bool& editable, int32_t) { editable = editable_; };
    editor_.SetReport(report_.get());
  }
  void TearDown() override {
    editor_.SetReport(nullptr);
    DBGridTest::TearDown();
  }
  void FocusGrid() {
    QWidget* top = editor_.Widget();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    editor_.Grid().SetFocus();
    ASSERT_TRUE(editor_.Grid().Widget()->hasFocus());
  }

  TStyleTask task_;
  TReportEditor2 editor_;
  bool editable_ = true;
};

TEST_F(PlanarEditorTest, SelectCopyPasteAndClearGoToTheGrid) {
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  editor_.selectAll();
  EXPECT_EQ(grid.Selection().size(), 2u);
  std::string text;
  editor_.getSelectedCellText(text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("0201\tb"), std::string::npos) << text;

  // Clearing with selected rows is a deletion of those rows, asked first.
  std::string asked;
  grid.OnConfirmDeleteRows = [&](TRpDBGrid*, bool, const std::string& rows, bool& confirm) {
    asked = rows;
    confirm = false;
  };
  editor_.ClearSelectedCells();
  EXPECT_EQ(asked, "1,2");
  EXPECT_EQ(Codes().size(), 2u);

  // Without selected rows it clears the current grid cell, when editable.
  grid.ClearSelection();
  grid.SelectCell(0, 1);
  editable_ = false;
  editor_.ClearSelectedCells();
  EXPECT_EQ(grid.GetCellText(0, 1), "a");
  editable_ = true;
  editor_.ClearSelectedCells();
  EXPECT_EQ(grid.GetCellText(0, 1), "");
  EXPECT_TRUE(grid.IsModified());

  // Paste and copy reach the grid only while it has the focus.
  editor_.PasteText("zz");
  EXPECT_EQ(grid.GetCellText(0, 1), "");
  FocusGrid();
  editor_.PasteText("zz");
  EXPECT_EQ(grid.GetCellText(0, 1), "zz");
  Clipboard().SetAsText("old");
  editor_.CopyToClipboard();
  EXPECT_EQ(Clipboard().GetAsText(), "zz");
}

TEST_F(PlanarEditorTest, SavedRowsAreAuditedAndTotalsShownInTheTotalRow) {
  Open(kByCode);
  // A fixed cell under the amount column shows the running total.
  AddFix(*report_, 2, 2, "");
  AddRow("0101", "a", 1);
  SetStoredTotal(1);
  report_->GetAuditMgr()->Items().push_back(Rule("C2>0"));
  ShowEditor();
  TRpDBGrid& grid = editor_.Grid();
  auto* totalCell = dynamic_cast<TFixCell*>(report_->GetOriginCellAt(2, 2));
  ASSERT_NE(totalCell, nullptr);
  EXPECT_EQ(totalCell->GetDisplayText(), "1.00");

  auto flagOf = [&](const std::string& code) {
    EXPECT_TRUE(data_->SeekCodeRow(code, false));
    return data_->IsShTagSet();
  };
  struct Case {
    const char* amount;
    bool passes;
    const char* total;
  } cases[] = {{"-5", false, "-5.00"}, {"5", true, "5.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    grid.SelectCell(0, 2);
    grid.SetCellValue(0, 2, c.amount);
    ASSERT_TRUE(grid.PostPending());
    EXPECT_EQ(flagOf("0101"), c.passes);
    EXPECT_EQ(totalCell->GetDisplayText(), c.total);
  }

  // A rule added later fails the current row when it is audited again.
  report_->GetAuditMgr()->Items().push_back(Rule("C2>10"));
  grid.SelectCell(0, 2);
  editor_.AuditCurrentRow();
  EXPECT_FALSE(flagOf("0101"));
  EXPECT_FALSE(grid.GetRowInfo(0)->FShTag);
}

TEST_F(PlanarEditorTest, ClicksLinksAndTheMenuReachTheEditor) {
  Open(kByCode);
  report_->getDataICell(1)->SetProperty("linkurl.value", "http://tax.example/a");
  AddRow("0101", "a", 1);
  AddRow("0201", "b", 2);
  ShowEditor();
  TRpDBGrid& grid = editor_.Grid();
  QWidget* w = grid.Widget();
  std::vector<std::string> events;
  editor_.OnGridCellClick = [&](TRpDBGrid* g, TReport* r, int32_t row, int32_t col, int32_t recNo, bool&) {
    EXPECT_EQ(g, &grid);
    EXPECT_EQ(r, report_.get());
    events.push_back("click " + std::to_string(row) + "," + std::to_string(col) + " #" + std::to_string(recNo));
  };
  editor_.OnLinkClick = [&](TReportView*, const std::string& text) { events.push_back("link " + text); };
  editor_.OnSelectCells = [&](TReportView*, const std::string& text) { events.push_back("select " + text); };
  editor_.OnContextPopup = [&](TReportView*, HWND, const TPoint& pt, bool&) {
    events.push_back("menu " + std::to_string(pt.X) + "," + std::to_string(pt.Y));
  };
  editor_.OnMouseMoveAt = [&](TReportView*, int32_t x, int32_t y) {
    events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  };

  // A point on the link text of row 0 and one beside it in the same cell.
  const TRect cell = grid.CellRect(0, 1);
  TPoint onText{-1, -1};
  for (int32_t x = cell.Left; x < cell.Right && onText.X < 0; ++x)
    if (grid.IsOverLinkText(0, 1, TPoint{x, (cell.Top + cell.Bottom) / 2})) onText = TPoint{x, (cell.Top + cell.Bottom) / 2};
  ASSERT_GE(onText.X, 0);
  const TPoint beside{cell.Right - 4, cell.Top + 2};
  ASSERT_FALSE(grid.IsOverLinkText(0, 1, beside));

  auto move = [&](const TPoint& pt) {
    TMessage m{WM_MOUSEMOVE, 0, MakeLong(pt.X, pt.Y), 0};
    kit::SendMessageRec(grid.GetHandle(), m);
  };
  move(onText);
  EXPECT_EQ(grid.Cursor(), IDC_HAND);
  EXPECT_TRUE(events.empty()) << "a move over a link is the grid's own";
  move(beside);
  EXPECT_EQ(grid.Cursor(), 0);
  const TPoint moved = editor_.DeviceToLogical(TPoint{grid.GetLeft() + beside.X, grid.GetTop() + beside.Y});
  EXPECT_EQ(events, std::vector<std::string>{"move " + std::to_string(moved.X) + "," + std::to_string(moved.Y)});

  // A click on the link saves the pending row first.
  events.clear();
  grid.SelectCell(0, 2);
  grid.SetCellValue(0, 2, "9");
  events.clear();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(onText.X, onText.Y));
  ASSERT_GE(events.size(), 3u);
  events.resize(3);  // the view may report its selection again after the save
  EXPECT_EQ(events, (std::vector<std::string>{"select MX->B2", "click 0,1 #1", "link MX->B2\thttp://tax.example/a"}));
  EXPECT_FALSE(grid.IsModified());
  ASSERT_TRUE(data_->SeekCodeRow("0101", false));
  EXPECT_EQ(data_->GetFloat(2), 9);

  // The right button makes the cell under it current, then asks for the menu.
  events.clear();
  const TRect other = grid.CellRect(1, 0);
  const QPoint at(other.Left + 5, other.Top + 5);
  QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
  EXPECT_EQ(grid.GetCurRow(), 1);
  EXPECT_EQ(grid.GetCurCol(), 0);
  const TPoint menu = editor_.DeviceToLogical(TPoint{grid.GetLeft() + at.x(), grid.GetTop() + at.y()});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "menu " + std::to_string(menu.X) + "," + std::to_string(menu.Y));
}

TEST_F(PlanarEditorTest, TheGridFollowsScrollingFreezingAndTheWindowHeight) {
  Open(kByCode);
  for (int i = 0; i < 40; ++i) AddRow(i % 2 ? "0101" : "0201", "r" + std::to_string(i), i);
  ShowEditor();
  TRpDBGrid& grid = editor_.Grid();
  auto* draw = static_cast<TReportDraw2*>(editor_.GetDraw());
  auto gridMatchesBand = [&] {
    const TRect band = editor_.LogicalToDevice(draw->CellAreaToRect(draw->GetCellArea(1, 0)));
    EXPECT_EQ(grid.GetLeft(), band.Left + 1);
    EXPECT_EQ(grid.GetTop(), band.Top);
    EXPECT_EQ(grid.GetHeight(), band.Height());
  };

  // The data row took the room below the fixed rows, in whole records.
  const int32_t grown = draw->getDataRowHeight();
  EXPECT_GT(grown, 125);
  EXPECT_EQ(grown % draw->getOneDataRowHeight(), 0);
  gridMatchesBand();
  // A window 30 pixels taller is within the slack; 200 taller grows it again.
  struct Case {
    int32_t height;
    bool grows;
  } cases[] = {{330, false}, {500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const int32_t before = draw->getDataRowHeight();
    editor_.SetBoundsRect(Bounds(0, 0, 300, c.height));
    EXPECT_EQ(draw->getDataRowHeight() > before, c.grows);
    gridMatchesBand();
  }

  // The vertical line scroll moves the grid's rows while they can move.
  const int32_t secondRec = grid.GetRecNo(1);
  TMessage line{WM_VSCROLL, SB_LINEDOWN, 0, 0};
  editor_.DoScroll(line, SB_VERT);
  EXPECT_EQ(grid.GetRecNo(0), secondRec);
  EXPECT_EQ(editor_.GetVertPos(), 0);

  // Scrolled sideways the grid goes with the band; with the first column
  // frozen the scrolled-away column is narrowed to nothing.
  editor_.SetBoundsRect(Bounds(0, 0, 250, 500));
  editor_.ScrollTo(40, SB_HORZ);
  EXPECT_EQ(editor_.GetHorzPos(), 40);
  gridMatchesBand();
  editor_.ScrollTo(0, SB_HORZ);
  editor_.setFixRowCol(0, 0);
  editor_.ScrollFrozenColsBy(1);
  ASSERT_TRUE(draw->IsColScrolledOut(1));
  EXPECT_LE(grid.GetColWidth(1), 2);
  EXPECT_TRUE(grid.CanFocusCell(0, 1)) << "merely scrolled away";
  gridMatchesBand();

  // Once the user sizes rows, the band keeps its height.
  editor_.RowHeaderChanged();
  EXPECT_FALSE(editor_.AutoGridHeight());
  const int32_t kept = draw->getDataRowHeight();
  editor_.SetBoundsRect(Bounds(0, 0, 250, 800));
  EXPECT_EQ(draw->getDataRowHeight(), kept);
}

TEST_F(PlanarEditorTest, MarkedCellsOfOneRecordAreHighlighted) {
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  grid.SelectCell(0, 0);
  const int32_t recNo = editor_.GetCurRecNo();
  ASSERT_GT(recNo, 0);
  auto isMarked = [&](int32_t row, int32_t col) {
    const QImage img = grid.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TRect r = grid.CellRect(row, col);
    const QRgb px = img.pixel(r.Left + 2, r.Top + 2);
    return qRed(px) > 200 && qGreen(px) < 60;
  };
  // Names match whatever their case; only the listed cells of that record.
  editor_.SetMarkedCells(recNo, "mx->b2,MX->Z9");
  Shot(grid.Widget()->grab().toImage(), QStringLiteral("rp_dbgrid_marked.png"));
  EXPECT_TRUE(isMarked(0, 1));
  EXPECT_FALSE(isMarked(0, 2));
  EXPECT_FALSE(isMarked(1, 1));
  editor_.SetMarkedCells(recNo, "");
  EXPECT_EQ(grid.MarkedRecNo(), 0);
  EXPECT_FALSE(isMarked(0, 1));
}

TEST_F(PlanarEditorTest, BandEditorsShowAndStoreTheirCells) {
  static const bool registered = [] {
    kit::RegisterBoxClass(std::make_shared<kit::TFormatedBoxClassOf<TNameBox>>("TNameBox"));
    return true;
  }();
  (void)registered;
  TNameBox::Active = true;
  struct Off {
    ~Off() { TNameBox::Active = false; }
  } off;
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  grid.Widget()->grab();  // painting makes and places the boxes
  EXPECT_EQ(grid.GetBandEditor(0, 0), nullptr) << "the code column has no box";
  EXPECT_EQ(grid.GetBandEditor(5, 1), nullptr) << "no box beyond the loaded rows";
  IntfPtr<kit::IFormatedBox> box = grid.GetBandEditor(1, 1);
  ASSERT_NE(box, nullptr);
  const TRect cell = grid.CellRect(1, 1);
  EXPECT_EQ(box->GetWindow()->GetBoundsRect(), (TRect{cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2}));
  EXPECT_TRUE(box->GetWindow()->GetVisible());
  EXPECT_EQ(box->GetValueText(), "b");

  // A value from the box is stored in its row's record at once.
  grid.BandEditorChanged(box.get(), "changed");
  EXPECT_FALSE(grid.IsModified());
  EXPECT_EQ(grid.GetCurRow(), 1);
  ASSERT_TRUE(data_->SeekCodeRow("0201", false));
  EXPECT_EQ(rtl::Trim(data_->GetString(1)), "changed");

  // Read-only, the boxes are disabled.
  editable_ = false;
  grid.Widget()->grab();
  EXPECT_FALSE(grid.GetBandEditor(0, 1)->GetWindow()->Widget()->isEnabled());
}

TEST_F(PlanarEditorTest, FocusingTheFixedPartSavesTheGridRowFirst) {
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  grid.SelectCell(0, 2);
  grid.SetCellValue(0, 2, "8");
  editor_.setFocusedCell("A1");
  EXPECT_FALSE(grid.IsModified());
  EXPECT_FALSE(grid.HasCurrentCell());
  EXPECT_EQ(editor_.GetFocusedCellName(), "A1");
  ASSERT_TRUE(data_->SeekCodeRow("0101", false));
  EXPECT_EQ(data_->GetFloat(2), 8);
}


TEST_F(PlanarEditorTest, GridCellsRaiseTheEditorsEditEvents) {
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  std::vector<std::string> events;
  auto stored = [&](const std::string& code) {
    EXPECT_TRUE(data_->SeekCodeRow(code, false));
    return rtl::Trim(data_->GetString(1));
  };

  // The edit text may be changed before the editor shows it.
  editor_.OnGetEditText = [&](TAbstractReportEditor* sender, TContextCell& cell, std::string& text) {
    EXPECT_EQ(sender, &editor_);
    events.push_back("text " + cell.GetName() + " " + text);
    text = "pre";
  };
  grid.StartEdit(0, 1, "");
  ASSERT_TRUE(grid.IsEditing());
  ASSERT_TRUE(grid.PostPending());
  EXPECT_EQ(stored("0101"), "pre");
  editor_.OnGetEditText = nullptr;

  // A start handled by the owner stores its value at once, without an editor.
  editor_.OnEditStart = [&](TAbstractReportEditor*, TContextCell& cell, bool& handled, std::string& value) {
    events.push_back("start " + cell.GetName() + " " + value);
    handled = true;
    value = "boxed";
  };
  grid.StartEdit(1, 1, "");
  EXPECT_FALSE(grid.IsEditing());
  EXPECT_FALSE(grid.IsModified());
  EXPECT_EQ(stored("0201"), "boxed");
  editor_.OnEditStart = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"text B2 a", "start B2 b"}));

  // The cell-edit event may change or refuse a value before it is stored.
  struct Case {
    const char* typed;
    const char* changedTo;  // nullptr: refused
    const char* shown;
  } cases[] = {{"x", "x!", "x!"}, {"y", nullptr, "x!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    editor_.OnCellEdit = [&](TAbstractReportEditor*, TContextCell&, std::string& value, bool& accept) {
      if (c.changedTo) value = c.changedTo;
      else accept = false;
    };
    grid.SelectCell(0, 1);
    grid.SetCellValue(0, 1, c.typed);
    EXPECT_EQ(grid.GetCellText(0, 1), c.shown);
  }
  editor_.OnCellEdit = nullptr;

  // The stored value is announced once; a handler that writes the same cell
  // again is not called back for it.
  events.clear();
  editor_.OnCellValueChanged = [&](TAbstractReportEditor*, TContextCell& cell, const std::string& value) {
    events.push_back("changed " + cell.GetName() + " " + value);
    grid.SetCellValue(0, 1, value + "+");
  };
  grid.SetCellValue(0, 1, "v");
  EXPECT_EQ(events, std::vector<std::string>{"changed B2 v"});
  EXPECT_EQ(grid.GetCellText(0, 1), "v+");
  grid.SetCellValue(0, 1, "v+");
  EXPECT_EQ(events.size(), 1u) << "an unchanged value is not announced";
  editor_.OnCellValueChanged = nullptr;
  ASSERT_TRUE(grid.PostPending());

  // Without a focused cell of its own the editor names the grid's column.
  grid.SelectCell(0, 2);
  EXPECT_EQ(editor_.GetFocusedCellName(), "C2");
  EXPECT_EQ(editor_.GetEditingCell(), "C2");
  ASSERT_NE(editor_.GetFocusedContextCell(), nullptr);
  EXPECT_EQ(editor_.GetFocusedContextCell()->GetName(), "C2");
  editor_.setFocusedCell("A1");
  EXPECT_EQ(editor_.GetFocusedCellName(), "A1");
  EXPECT_EQ(editor_.GetEditingCell(), "");
}

TEST_F(PlanarEditorTest, TheEditorDrivesTheGrid) {
  OpenEditor(kByCode);
  TRpDBGrid& grid = editor_.Grid();
  int32_t asked = 0, rowsChanged = 0;
  editor_.OnConfirmDeleteRows = [&](TRpDBGrid*, bool, const std::string&, bool& confirm) {
    ++asked;
    confirm = false;
  };
  editor_.OnRowsChanged = [&](TReportEditor2* sender) {
    EXPECT_EQ(sender, &editor_);
    ++rowsChanged;
  };

  // Only the fixed part takes the view's keyboard; the data row is the grid's.
  EXPECT_TRUE(editor_.CanFocusCell(editor_.GetDraw()->getContextCellByName("A1")));
  EXPECT_FALSE(editor_.CanFocusCell(editor_.GetDraw()->getContextCellByName("B2")));
  // Typed into the view while the grid has a current cell: the grid edits it.
  grid.SelectCell(1, 1);
  TMessage typed{WM_CHAR, 'q', 0, 0};
  kit::SendMessageRec(editor_.GetHandle(), typed);
  EXPECT_FALSE(editor_.IsEditing());
  ASSERT_TRUE(grid.IsEditing());
  grid.EndEdit(true);

  // Drop-down buttons on the code column while the editor may edit.
  EXPECT_TRUE(grid.HasDropDown(0));
  EXPECT_FALSE(grid.HasDropDown(1));
  grid.SelectCell(0, 0);
  const QImage img = grid.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Shot(img, QStringLiteral("rp_dbgrid_dropdown.png"));
  const TRect code = grid.CellRect(0, 0);
  EXPECT_NE(img.pixel(code.Right - 10, (code.Top + code.Bottom) / 2 - 5), qRgb(255, 255, 255)) << "the button";
  editable_ = false;
  EXPECT_FALSE(grid.HasDropDown(0));
  EXPECT_TRUE(grid.IsReadOnly());
  editable_ = true;

  // Deleting on the editor's behalf asks nothing.
  grid.SelectCell(0, 0);
  EXPECT_TRUE(editor_.DeleteGridRows());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Codes(), std::vector<std::string>{"0201"});

  // Appending leaves a blank row after the last record, in the focused grid.
  FocusGrid();
  editor_.Widget()->setFocus();
  ASSERT_FALSE(grid.Widget()->hasFocus());
  editor_.AppendGridRow();
  EXPECT_TRUE(grid.Widget()->hasFocus());
  EXPECT_EQ(grid.GetCurRow(), 1);
  EXPECT_EQ(grid.GetRecNo(1), -1);
  EXPECT_TRUE(grid.IsModified());
  grid.KeyDown(VK_UP, false, false);  // the blank row goes again
  EXPECT_EQ(grid.DataView().Count(), 1);

  // Recalculating, clearing the focus or clicking beside the cells saves the
  // pending row first and leaves the grid without a current cell.
  using TLeave = std::function<void()>;
  const std::pair<const char*, TLeave> leaves[] = {
      {"recalculate", [&] { editor_.Recalculate(); }},
      {"clear focus", [&] { editor_.ClearFocus(); }},
      {"click", [&] { QTest::mouseClick(editor_.Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(420, 5)); }},
  };
  int32_t amount = 0;
  for (const auto& [name, leave] : leaves) {
    SCOPED_TRACE(name);
    grid.SelectCell(0, 2);
    grid.SetCellValue(0, 2, std::to_string(++amount));
    const int32_t before = rowsChanged;
    leave();
    EXPECT_FALSE(grid.IsModified());
    EXPECT_EQ(rowsChanged, before + 1);
    ASSERT_TRUE(data_->SeekCodeRow("0201", false));
    EXPECT_EQ(data_->GetFloat(2), amount);
    if (std::string(name) != "recalculate") {
      EXPECT_FALSE(grid.HasCurrentCell());
    }
  }
}

TEST_F(PlanarEditorTest, GridCellsAreStyledPerRowAndRepaintedWhenTheirStyleChanges) {
  Open(kByCode);
  report_->getDataICell(0)->SetProperty("bkColorExp", "IF(C2>5,\"clRed\",\"clWhite\")");
  AddRow("0101", "a", 1);
  AddRow("0201", "b", 2);
  ShowEditor();
  TRpDBGrid& grid = editor_.Grid();
  // Grid cells drawn: the editor is asked for their state with the row as
  // the calculation row.
  std::set<std::string> painted;
  editor_.OnGetCellState = [&](TContextCell& cell, int32_t&) {
    if (report_->GetExpMgr()->RecordData() == grid.CalcRowData()) painted.insert(cell.GetName());
  };
  auto flush = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  struct Case {
    const char* styles;
    bool repaints;
  } cases[] = {{"", false}, {"A2=C2", true}, {"A2=MX->C2", true}, {"A2=B2", false}};
  int32_t amount = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    report_->StyleExps().Load(c.styles);
    grid.SelectCell(0, 2);
    flush();
    painted.clear();
    grid.SetCellValue(0, 2, std::to_string(++amount));
    flush();
    EXPECT_TRUE(painted.count("C2"));
    EXPECT_EQ(painted.count("A2") > 0, c.repaints);
  }

  // Each row's style reads that row's values.
  const QImage img = grid.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Shot(img, QStringLiteral("rp_dbgrid_styled.png"));
  auto red = [&](int32_t row) {
    const TRect r = grid.CellRect(row, 0);
    const QRgb px = img.pixel(r.Left + 3, r.Top + 3);
    return qRed(px) > 200 && qGreen(px) < 60;
  };
  EXPECT_TRUE(red(0));
  EXPECT_FALSE(red(1));
}

TEST_F(PlanarEditorTest, TheVerticalBarShowsWhileTheGridHasRowsOutside) {
  // The data row keeps its height: the layout fits the window.
  Open(std::string(kByCode) + "needAdjustGridHeight=false\r\n");
  for (int i = 0; i < 8; ++i) AddRow(i % 2 ? "0101" : "0201", "r" + std::to_string(i), i);
  ShowEditor();
  TRpDBGrid& grid = editor_.Grid();
  auto barShown = [&] {
    for (QScrollBar* sb : editor_.Widget()->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
      if (sb->orientation() == Qt::Vertical) return sb->isVisibleTo(editor_.Widget()) && sb->maximum() > sb->minimum();
    return false;
  };
  const size_t fit = static_cast<size_t>(grid.DataView().Capacity());
  ASSERT_LT(fit, Codes().size());
  EXPECT_TRUE(barShown());

  // A line down from the bar moves the grid's rows.
  const int32_t second = grid.GetRecNo(1);
  TMessage line{WM_VSCROLL, SB_LINEDOWN, 0, 0};
  kit::SendMessageRec(editor_.GetHandle(), line);
  EXPECT_EQ(grid.GetRecNo(0), second);

  // Deleted down to what fits, the bar goes.
  while (Codes().size() > fit - 1) {
    grid.SelectCell(0, 0);
    ASSERT_TRUE(editor_.DeleteGridRows());
    SCOPED_TRACE(Codes().size());
    EXPECT_EQ(barShown(), Codes().size() > fit);
  }
  // Rows typed until the window overflows bring it back.
  while (Codes().size() <= fit) {
    grid.AppendRow();
    const int32_t row = grid.GetCurRow();
    grid.SetCellValue(row, 0, "0102");
    grid.SetCellValue(row, 2, "3");
    ASSERT_TRUE(grid.PostPending());
  }
  EXPECT_TRUE(barShown());
}

}  // namespace
}  // namespace folium
