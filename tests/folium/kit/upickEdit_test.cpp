/*
 * Tests the pick edit, the multi-section edit and the code-tree loaders through the same messages
 * a dialog would send, with TOwner as the parent window that logs everything it receives. A
 * drop-down is shown only after the owner answers the drop-down request, and the owner's Fill hook
 * may fill the list first; picks and changes come back to the owner as messages. Code tables
 * loaded from test data files are rendered into trees and combos, and depth, top code, options and
 * a condition evaluator choose which codes appear.
 */
#include "folium/kit/upickEdit.h"
#include "folium/kit/uipEdit.h"
#include "folium/kit/uTreeLoad.h"

#include "folium/base/winmsg.h"
#include "folium/kit/winctrl.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace folium::kit {
namespace {

// The dialog a control lives in: records what it is told and answers 3025.
class TOwner : public THandleWidget<QWidget> {
 public:
  struct Seen {
    uint32_t Msg;
    WPARAM W;
    LPARAM L;
  };
  std::vector<Seen> Log;
  // The answer to PEN_DROPDOWN; the tests treat a zero low byte as a refusal.
  LRESULT DropDownAnswer = 1;
  // Called with the drop-down's handle before the answer is given, so the owner can fill it on
  // demand.
  std::function<void(LPARAM dropDown)> Fill;

 protected:
  // Every message is logged; only the drop-down request gets an answer.
  void Message(TMessage& msg) override {
    Log.push_back({msg.Msg, msg.WParam, msg.LParam});
    if (msg.Msg == PEN_DROPDOWN) {
      if (Fill) Fill(msg.LParam);
      msg.Result = DropDownAnswer;
    }
  }
};

// At most 63 bytes plus the terminator fit, so longer texts come back cut.
std::string Text(HWND h) {
  char buffer[64] = {};
  SendMessage(h, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}
void SetText(HWND h, const std::string& s) { SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str())); }

std::string CodeFile(const char* name) { return std::string(LEVYRA_TEST_DATA) + "/folium/kit/codes/" + name; }

// Flattens the tree depth first, one dot of indent per level, in the form the CodeTree
// expectations are written in.
std::vector<std::string> TreeLines(QTreeWidget* t) {
  std::vector<std::string> out;
  std::function<void(QTreeWidgetItem*, std::string)> walk = [&](QTreeWidgetItem* item, std::string indent) {
    out.push_back(indent + platform::fromQ(item->text(0)));
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), indent + ".");
  };
  for (int i = 0; i < t->topLevelItemCount(); ++i) walk(t->topLevelItem(i), "");
  return out;
}

// Waits until the window is really active, so the later focus checks mean something.
void Activate(QWidget& w) {
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

TEST(PickEdit, MessagesAndDropDowns) {
  TOwner owner;
  const HWND h = CreatePickEdit(&owner, WS_CHILD | WS_VISIBLE, 7, Bounds(0, 0, 120, 20));
  TPickEdit* pick = FindPickEdit(h);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(SendMessage(h, PEM_GETEDIT, 0, 0), pick->EditHandle());
  const HWND list = SendMessage(h, PEM_GETLIST, 0, 0);
  // The list is created on the first request and kept after that.
  EXPECT_EQ(SendMessage(h, PEM_GETLIST, 0, 0), list);  // made once
  // DropDown follows whichever of the list or the tree was requested last.
  EXPECT_EQ(pick->DropDown(), pick->List());
  const HWND tree = SendMessage(h, PEM_GETTREE, 0, 0);
  EXPECT_NE(tree, list);
  EXPECT_EQ(pick->DropDown(), pick->Tree());
  SendMessage(h, PEM_DESTROYDROPDOWNS, 0, 0);
  EXPECT_FALSE(IsWindow(list));
  EXPECT_FALSE(IsWindow(tree));
  EXPECT_EQ(pick->DropDown(), nullptr);

  SetText(h, "甲乙01");
  EXPECT_EQ(Text(h), "甲乙01");
  // The length is in bytes: each of the two Chinese characters counts 2 here, plus "01", giving 6.
  EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 6);
  char small[4] = {};
  // The buffer size includes the terminator, so at most 3 bytes come back.
  EXPECT_EQ(SendMessage(h, WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 3);
  SendMessage(h, EM_SETREADONLY, 1, 0);
  EXPECT_TRUE(pick->Edit()->isReadOnly());
  // The focus check timer runs every 200 ms.
  EXPECT_EQ(pick->findChild<QTimer*>()->interval(), 200);
}

TEST(PickEdit, ListDropsAfterTheOwnerAllowsAndPicksTheCode) {
  TCode code;
  code.LoadFromFile(CodeFile("ASSET.COD"), false);
  TOwner owner;
  const HWND h = CreatePickEdit(&owner, WS_CHILD | WS_VISIBLE, 7, Bounds(0, 0, 120, 20));
  TPickEdit* pick = FindPickEdit(h);
  SendMessage(h, EM_LIMITTEXT, 2, 0);
  const HWND list = SendMessage(h, PEM_GETLIST, 0, 0);
  owner.Fill = [&](LPARAM dropDown) {
    // Fills only while the list is empty, so showing it again adds no duplicates.
    if (pick->List()->count() == 0) FillComboWithCodes(static_cast<HWND>(dropDown), code, 0, "");
  };

  owner.DropDownAnswer = 0x100;  // low byte 0: refused
  pick->ShowDropDown(true);
  EXPECT_FALSE(pick->DropDownVisible());
  ASSERT_FALSE(owner.Log.empty());
  EXPECT_EQ(owner.Log.back().Msg, uint32_t{PEN_DROPDOWN});
  // The request carries the pick edit's handle in W and the drop-down's handle in L.
  EXPECT_EQ(owner.Log.back().W, h);
  EXPECT_EQ(owner.Log.back().L, list);

  owner.DropDownAnswer = 1;
  pick->ShowDropDown(true);
  ASSERT_TRUE(pick->DropDownVisible());
  EXPECT_EQ(pick->List()->width(), 300);  // a narrow field gets a 300 wide list
  EXPECT_EQ(pick->List()->height(), 250);
  // All six codes of the table, the same set as the whole-table tree case; index 5 is "03" with an
  // empty name.
  ASSERT_EQ(pick->List()->count(), 6);
  EXPECT_EQ(platform::fromQ(pick->List()->item(1)->text()), "0101 现金");
  EXPECT_EQ(platform::fromQ(pick->List()->item(5)->text()), "03 ");

  // Typing moves the list's selection to the first entry that begins with the text.
  QTest::keyClicks(pick->Edit(), "02");
  // "02" first matches row 3, "02 固定资产".
  EXPECT_EQ(pick->List()->currentRow(), 3);

  // Keys: Esc hides, Down shows and moves, Enter picks.
  QTest::keyClick(pick->Edit(), Qt::Key_Escape);
  EXPECT_FALSE(pick->DropDownVisible());
  QTest::keyClick(pick->Edit(), Qt::Key_Down);
  ASSERT_TRUE(pick->DropDownVisible());
  // Down after Esc shows the list again and moves one row, from 3 to 4.
  EXPECT_EQ(pick->List()->currentRow(), 4);
  QTest::keyClick(pick->Edit(), Qt::Key_Up);
  QTest::keyClick(pick->Edit(), Qt::Key_Up);
  EXPECT_EQ(pick->List()->currentRow(), 2);
  QTest::keyClick(pick->Edit(), Qt::Key_Return);
  EXPECT_EQ(Text(h), "01");  // "0102 银行存款" cut to 2
  EXPECT_FALSE(pick->DropDownVisible());

  owner.Log.clear();
  pick->ShowDropDown(true);
  pick->List()->setCurrentRow(1);
  pick->PickFromList();
  EXPECT_EQ(Text(h), "01");  // "0101 现金": the code, cut to the maximum length
  EXPECT_FALSE(pick->DropDownVisible());
  // Pick notifications are posted, so the event queue is run before the log is read.
  QApplication::processEvents();
  std::vector<uint32_t> posted;
  for (const auto& s : owner.Log)
    if (s.Msg == PEN_PICKED || s.Msg == WM_COMMAND) posted.push_back(s.Msg);
  ASSERT_GE(posted.size(), 2u);
  // 3026 comes before the pick's own EN_CHANGE.
  auto picked = std::find_if(owner.Log.begin(), owner.Log.end(), [](const auto& s) { return s.Msg == PEN_PICKED; });
  ASSERT_NE(picked, owner.Log.end());
  EXPECT_EQ(picked->W, h);
  auto change = std::find_if(picked, owner.Log.end(), [](const auto& s) { return s.Msg == WM_COMMAND; });
  ASSERT_NE(change, owner.Log.end());
  EXPECT_EQ(HiWord(change->W), EN_CHANGE);
  EXPECT_EQ(change->L, pick->EditHandle());
}

// Refuses digit characters; newText is always oldText with the typed character added.
void RefuseDigits(HWND, const std::string& oldText, const std::string& newText, bool& accept, char ch) {
  accept = !(ch >= '0' && ch <= '9');
  EXPECT_EQ(newText.size(), oldText.size() + 1);
}

TEST(PickEdit, CharacterFilterAndLeavesOnly) {
  TOwner owner;
  const HWND h = CreatePickEdit(&owner, WS_CHILD | WS_VISIBLE, 7, Bounds(0, 0, 320, 20));
  TPickEdit* pick = FindPickEdit(h);
  // The filter function pointer travels in WPARAM.
  SendMessage(h, PEM_SETCHARFILTER, reinterpret_cast<WPARAM>(&RefuseDigits), 0);
  QTest::keyClicks(pick->Edit(), "a1b2");
  EXPECT_EQ(Text(h), "ab");

  TCode code;
  code.LoadFromFile(CodeFile("ASSET.COD"), false);
  const HWND tree = SendMessage(h, PEM_GETTREE, 0, 0);
  LoadCodeTree(tree, code, "", "", 5, 0);
  pick->ShowDropDown(true);
  EXPECT_EQ(pick->Tree()->width(), 322);  // a wide field: its width plus 2
  // With leaves only on, picking an item that has children is ignored.
  SendMessage(h, PEM_SETLEAVESONLY, 1, 0);
  QTreeWidgetItem* parent = pick->Tree()->topLevelItem(0);
  pick->PickFromTree(parent);
  EXPECT_EQ(Text(h), "ab");  // has children: ignored
  pick->PickFromTree(parent->child(1));
  EXPECT_EQ(Text(h), "0102 银行存款");
  // The timer hides a drop-down when neither it nor the edit has the focus.
  pick->ShowDropDown(true);
  ASSERT_TRUE(pick->DropDownVisible());
  // This test never activates a window, so neither widget has the focus and CheckFocus hides the
  // drop-down.
  pick->CheckFocus();
  EXPECT_FALSE(pick->DropDownVisible());
}

TEST(IpEdit, SectionsSplitJoinAndLimit) {
  TOwner owner;
  const HWND ip = CreateIpEdit(&owner, WS_CHILD | WS_VISIBLE, 40202, Bounds(0, 0, 10, 20));
  for (uint16_t len : {2, 2, 4}) {
    TIpSection rec;
    rec.Length = len;
    // Only the 4-long section gets a drop-down.
    rec.DropDown = len == 4 ? 1 : 0;
    EXPECT_NE(SendMessage(ip, IPM_ADDSECTION, reinterpret_cast<WPARAM>(&rec), 0), 0);
  }
  EXPECT_EQ(SendMessage(ip, IPM_GETCOUNT, 0, 0), 3);
  // The text is split by section length: 2, 2, then the rest, "567".
  SetText(ip, "1234567");
  EXPECT_EQ(Text(SendMessage(ip, IPM_GETSECTION, 1, 0)), "12");
  EXPECT_EQ(Text(SendMessage(ip, IPM_GETSECTION, 2, 0)), "34");
  EXPECT_EQ(Text(SendMessage(ip, IPM_GETSECTION, 3, 0)), "567");
  EXPECT_EQ(Text(ip), "1234567");
  EXPECT_EQ(SendMessage(ip, WM_GETTEXTLENGTH, 0, 0), 7);
  // IPM_GETSECTION counts sections from 1, so 0 and 4 give 0; Section() on the edit counts from 0.
  EXPECT_EQ(SendMessage(ip, IPM_GETSECTION, 0, 0), 0);
  EXPECT_EQ(SendMessage(ip, IPM_GETSECTION, 4, 0), 0);
  TIpSection info;
  EXPECT_EQ(SendMessage(ip, IPM_GETSECTIONINFO, 3, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(info.Length, 4);
  EXPECT_EQ(info.Window, SendMessage(ip, IPM_GETSECTION, 3, 0));
  EXPECT_EQ(info.DropDown, 1);
  EXPECT_EQ(SendMessage(ip, IPM_GETSECTIONINFO, 4, reinterpret_cast<LPARAM>(&info)), 0);

  // Sections side by side, each its length in "K" widths, 1 pixel apart.
  TIpEdit* edit = FindIpEdit(ip);
  const int k = QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('K'));
  // Trace: Section(1) starts after the 2k-wide first section plus a 1-pixel gap; the total is 2k +
  // 2k + 4k plus 2 gaps, which is 8k + 2.
  EXPECT_EQ(edit->Section(1)->geometry().left(), 2 * k + 1);
  EXPECT_EQ(edit->Section(2)->width(), 4 * k);
  EXPECT_EQ(edit->width(), 8 * k + 2);

  // A section's drop-down asks the parent with the section number.
  owner.Log.clear();
  edit->Section(2)->ShowDropDown(true);
  ASSERT_FALSE(owner.Log.empty());
  EXPECT_EQ(owner.Log.back().Msg, uint32_t{PEN_DROPDOWN});
  // Section(2) is the third section, so the request carries 3.
  EXPECT_EQ(owner.Log.back().W, 3);

  // Fills the control up to MaxIpSections; one more section is refused with 0.
  for (int i = 3; i < MaxIpSections; ++i) {
    TIpSection rec;
    rec.Length = 1;
    EXPECT_NE(SendMessage(ip, IPM_ADDSECTION, reinterpret_cast<WPARAM>(&rec), 0), 0);
  }
  TIpSection more;
  more.Length = 1;
  EXPECT_EQ(SendMessage(ip, IPM_ADDSECTION, reinterpret_cast<WPARAM>(&more), 0), 0);
}

TEST(IpEdit, TypingAndBackspaceMoveBetweenSections) {
  TOwner owner;
  owner.resize(300, 40);
  const HWND ip = CreateIpEdit(&owner, WS_CHILD | WS_VISIBLE, 100, Bounds(0, 0, 10, 20));
  for (int i = 0; i < 3; ++i) {
    TIpSection rec;
    rec.Length = 2;
    SendMessage(ip, IPM_ADDSECTION, reinterpret_cast<WPARAM>(&rec), 0);
  }
  Activate(owner);
  TIpEdit* edit = FindIpEdit(ip);
  SendMessage(ip, WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(edit->Section(0)->Edit()->hasFocus());
  // Typing fills the first section to its length of 2 and then moves the focus on.
  QTest::keyClicks(edit->Section(0)->Edit(), "12");
  EXPECT_EQ(Text(edit->Section(0)->Handle()), "12");  // both stay in the first
  EXPECT_TRUE(edit->Section(1)->Edit()->hasFocus());   // the focus moved on

  edit->Section(2)->Edit()->setFocus();
  edit->Section(2)->Edit()->setCursorPosition(0);
  // Backspace at position 0 moves the focus to the previous section.
  QTest::keyClick(edit->Section(2)->Edit(), Qt::Key_Backspace);
  EXPECT_TRUE(edit->Section(1)->Edit()->hasFocus());

  // Enter in a section reaches the parent as a key-down.
  owner.Log.clear();
  QTest::keyClick(edit->Section(1)->Edit(), Qt::Key_Return);
  // The events are run twice before the log is read, since the key-down reaches the owner by
  // posted message.
  QApplication::processEvents();
  QApplication::processEvents();
  bool sawEnter = false;
  for (const auto& s : owner.Log)
    if (s.Msg == WM_KEYDOWN && s.W == VK_RETURN) sawEnter = true;
  EXPECT_TRUE(sawEnter);

  // Read-only sections are passed over by WM_SETFOCUS.
  SendMessage(edit->Section(0)->Handle(), EM_SETREADONLY, 1, 0);
  // Section 0 is now read-only, so the focus goes to section 1.
  SendMessage(ip, WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(edit->Section(1)->Edit()->hasFocus());

  // A section's change reaches the parent as the control's own WM_COMMAND.
  owner.Log.clear();
  SetText(edit->Section(2)->Handle(), "9");
  QApplication::processEvents();
  QApplication::processEvents();
  bool sawChange = false;
  for (const auto& s : owner.Log)
    if (s.Msg == WM_COMMAND && s.W == MakeLong(100, EN_CHANGE) && s.L == ip) sawChange = true;
  EXPECT_TRUE(sawChange);
}

TEST(CodeTree, LoadDepthTopCodeAndConditions) {
  TCode code;
  code.LoadFromFile(CodeFile("ASSET.COD"), false);
  THandleWidget<QTreeWidget> tree;
  const HWND h = tree.Handle();
  struct Case {
    const char* name;
    const char* top;
    int32_t depth;
    const char* options;
    std::vector<std::string> expected;
  } cases[] = {
      {"depth 0: the first level", "", 0, "", {"01 流动资产", "02 固定资产", "03"}},
      {"whole table", "", 5, "", {"01 流动资产", ".0101 现金", ".0102 银行存款", "02 固定资产", ".0201 房屋", "03"}},
      {"top code shown", "02", 5, "", {"02 固定资产", ".0201 房屋"}},
      {"top code hidden", "01", 5, "code.notshowtopcode=1", {"0101 现金", "0102 银行存款"}},
      {"unknown top code: whole table", "09", 0, "", {"01 流动资产", "02 固定资产", "03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    code.LoadOptions(c.options);
    LoadCodeTree(h, code, c.top, "", c.depth, 0);
    EXPECT_EQ(TreeLines(&tree), c.expected);
    // The first top-level item is expanded in every case.
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
  }

  // A failing condition skips the code with its subtree.
  code.LoadOptions("");
  code.LoadOptions("code.conditionhzexp=@code");
  // Returns "F" for any string that starts with "01" and "T" otherwise; 01 and its whole subtree
  // drop out.
  code.SetEvaluator([](const std::string& hz) { return hz.find("01") == 0 ? std::string("F") : std::string("T"); });
  LoadCodeTree(h, code, "", "", 5, 0);
  EXPECT_EQ(TreeLines(&tree), (std::vector<std::string>{"02 固定资产", ".0201 房屋", "03"}));
}

TEST(CodeTree, SelectMatchesTheWholeCode) {
  TCode code;
  code.LoadFromFile(CodeFile("NUM.NCD"), true);
  THandleWidget<QTreeWidget> tree;
  const HWND h = tree.Handle();
  LoadCodeTree(h, code, "", "", 5, 0);
  ASSERT_EQ(TreeLines(&tree),
            (std::vector<std::string>{"10 十", ".1001 十之一", "1 一", ".101 一之一", "..10101 一之一之一"}));
  struct Case {
    const char* code;
    const char* selected;
  } cases[] = {
      {"1", "1 一"},  // not "10 十", which merely begins with it
      {"10", "10 十"},
      {"10101", "10101 一之一之一"},
      {"1001", "1001 十之一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HTREEITEM item = SelectCodeInTree(h, c.code, code);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(platform::fromQ(item->text(0)), c.selected);
    EXPECT_EQ(tree.currentItem(), item);
    // Every ancestor of the found item is expanded.
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) EXPECT_TRUE(p->isExpanded());
  }
  // A code that is not in the table gives null.
  EXPECT_EQ(SelectCodeInTree(h, "99", code), nullptr);

  // A tree that does not show the top code still finds its children.
  TCode asset;
  asset.LoadFromFile(CodeFile("ASSET.COD"), false);
  asset.LoadOptions("code.notshowtopcode=1");
  LoadCodeTree(h, asset, "01", "", 5, 0);
  HTREEITEM cash = SelectCodeInTree(h, "0101", asset);
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(platform::fromQ(cash->text(0)), "0101 现金");
}

TEST(CodeTree, FillComboAndTreeHelpers) {
  TCode code;
  code.LoadFromFile(CodeFile("ASSET.COD"), false);
  THandleWidget<QComboBox> combo;
  FillComboWithCodes(combo.Handle(), code, 0, "");
  ASSERT_EQ(combo.count(), 6);
  EXPECT_EQ(platform::fromQ(combo.itemText(2)), "0102 银行存款");

  THandleWidget<QTreeWidget> tree;
  const HWND h = tree.Handle();
  HTREEITEM a = TreeInsertItem(h, nullptr, "a");
  HTREEITEM c = TreeInsertItem(h, nullptr, "c");
  // The last argument inserts after a, so b lands at index 1, between a and c.
  HTREEITEM b = TreeInsertItem(h, nullptr, "b", a);
  EXPECT_EQ(tree.indexOfTopLevelItem(b), 1);
  HTREEITEM ax = TreeInsertItem(h, a, "ax");
  EXPECT_EQ(TreeFindByTextPrefix(h, nullptr, "ax"), ax);
  EXPECT_EQ(TreeFindByTextPrefix(h, c, "a"), nullptr);
  EXPECT_TRUE(TreeItemHasChildren(h, a));
  EXPECT_FALSE(TreeItemHasChildren(h, b));
  // The has-children flag can be set on an item that has no children.
  TreeSetItemHasChildren(h, b, true);
  EXPECT_TRUE(TreeItemHasChildren(h, b));
  TreeSetItemData(h, c, 42);
  EXPECT_EQ(TreeGetItemData(h, c), 42u);
  TreeSetStateImage(h, c, 2);
  EXPECT_EQ(TreeGetStateImage(h, c), 2);
  EXPECT_FALSE(TreeItemExpandedOnce(h, a));
  TreeExpandItem(h, a, true);
  TreeExpandItem(h, a, false);
  // Expanding and then collapsing still marks the item as expanded once.
  EXPECT_TRUE(TreeItemExpandedOnce(h, a));
  std::string longText(300, 'x');
  longText += std::string(300, '\xB0');
  TreeSetItemText(h, c, longText);
  EXPECT_EQ(TreeGetItemText(h, c).size(), 510u);  // 511 would split a character
  Ttreeviewload loader(h, false);
  loader.Clear();
  // Clearing through the loader empties the tree.
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

}  // namespace
}  // namespace folium::kit
