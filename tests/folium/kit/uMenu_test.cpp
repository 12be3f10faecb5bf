/*
 * Tests popup menus built in code (TPopupMenu) or loaded from a tag text or file (TRpPopupMenu),
 * and how they consult an ICommander. Dump flattens an item tree into a compact string, and
 * Entries lists what the Qt menu really holds, so each test can compare the model with the shown
 * menu. TFakeCommander logs every question in order and answers from four name fields. This pins
 * down the exact sequence of IsVisible, IsEnabled, IsChecked and Execute calls that clicks and
 * openings trigger. Clicks, openings and selections reach the menu's hidden window as WM_COMMAND,
 * WM_INITMENUPOPUP and WM_MENUSELECT.
 */
#include "folium/kit/uMenu.h"
#include "folium/kit/uRpMenu.h"

#include "ModalWatcher.h"
#include "folium/base/winmsg.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <string>
#include <vector>

namespace folium::kit {
namespace {

// Records every question and runs nothing but what it is told to.
class TFakeCommander : public TMyInterfacedObject, public ICommander {
 public:
  TFakeCommander() : TMyInterfacedObject(false) {}
  void Execute(rtl::TObject*, const std::string& command, std::string&) override {
    Log.push_back("Execute " + command);
    // The thrown message is what the failing-command test expects to find in the message box.
    if (command == Failing) throw rtl::Exception("命令失败");
  }
  bool IsEnabled(rtl::TObject*, const std::string& command) override {
    Log.push_back("IsEnabled " + command);
    return command != Disabled;
  }
  bool IsVisible(rtl::TObject*, const std::string& command) override {
    Log.push_back("IsVisible " + command);
    return command != Hidden;
  }
  bool IsChecked(rtl::TObject*, const std::string& command) override {
    Log.push_back("IsChecked " + command);
    return command == Checked;
  }
  std::vector<std::string> Log;
  // Command names the commander reports as disabled, hidden or checked, or makes fail on Execute.
  std::string Disabled, Hidden, Checked, Failing;
};

// "caption[command]" per item, "!" when disabled, sub-items in braces.
std::string Dump(const TMenuItem* item) {
  std::string s;
  for (int32_t i = 0; i < item->GetCount(); ++i) {
    const TMenuItem* sub = item->GetItem(i);
    // Siblings are joined by commas. A parent "视图" with one child "放大" whose command is zoomIn
    // dumps as "视图{放大[zoomIn]}".
    if (!s.empty()) s += ",";
    s += sub->GetCaption();
    if (!sub->GetCommand().empty()) s += "[" + sub->GetCommand() + "]";
    if (!sub->GetEnabled()) s += "!";
    if (sub->GetCount() > 0) s += "{" + Dump(sub) + "}";
  }
  return s;
}

// What the Qt menu shows, in order.
std::vector<std::string> Entries(QMenu* menu) {
  std::vector<std::string> out;
  // Separators appear as "-". Other entries show their Qt text, converted to std::string.
  for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : platform::fromQ(a->text()));
  return out;
}

TEST(MenuTagText, CaseTable) {
  // Each case is a menu text and the Dump string it must load into.
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"empty elements", "<item caption=\"选择全部节点\" command=\"treeSelectAll\"/>\r\n<item caption=\"-\"/>",
       "选择全部节点[treeSelectAll],-"},
      {"sub-items up to the exact closing line",
       "<item caption=\"视图\">\r\n<item caption=\"放大\" command=\"zoomIn\"/>\r\n</item>\r\n<item caption=\"关闭\"/>",
       "视图{放大[zoomIn]},关闭"},
      {"nested opening item", "<item caption=\"a\">\r\n<item caption=\"b\">\r\n<item caption=\"c\"/>\r\n</item>\r\n</item>",
       "a{b{c}}"},
      {"indented closing line is one more sub-item",
       "<item caption=\"a\">\r\n<item caption=\"b\"/>\r\n  </item>\r\n</item>\r\n<item caption=\"z\"/>", "a{b,},z"},
      {"only the exact value false disables",
       "<item caption=\"x\" enabled=\"false\"/>\n<item caption=\"y\" enabled=\"FALSE\"/>\n<item caption=\"w\" enabled=0/>",
       "x!,y,w"},
      {"other top-level lines and indented items are skipped",
       "rubbish\r\n  <item caption=\"indented\"/>\r\n<itemx caption=\"no\"/>\r\n<? command=\"open\">\r\n<item>\r\n<item caption=\"q\"/>",
       "{q}"},
      {"quoted values with blanks and doubled quotes", "<item caption=\"打开 \"\"甲\"\"\" hint=\"h\"/>", "打开 \"甲\""},
      {"missing closing line ends at the end", "<item caption=\"a\">\r\n<item caption=\"b\"/>", "a{b}"},
  };
  // Two cases are worth tracing. The indented "  </item>" does not close "a" but becomes a
  // caption-less sub-item, giving "a{b,}", and the next unindented closing line ends "a". In the
  // skipped-lines case, only "<item>" at the start of a line counts; the bare "<item>" opens a
  // caption-less parent that holds "q" until the text ends.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpPopupMenu menu;
    menu.LoadFromText(c.text);
    EXPECT_EQ(Dump(&menu), c.expected);
    // Only a file's header sets the root command, so a loaded text leaves it empty.
    EXPECT_EQ(menu.GetCommand(), "");  // no header lines in a text
  }
}

TEST(MenuTagText, DeepNestingIsRefused) {
  std::string text;
  // A hundred opening lines with no closing line must be rejected with an exception.
  for (int i = 0; i < 100; ++i) text += "<item caption=\"x\">\r\n";
  TRpPopupMenu menu;
  EXPECT_THROW(menu.LoadFromText(text), rtl::Exception);
}

TEST(MenuTagText, FileHeaderAndIconsRelativeToTheFile) {
  TRpPopupMenu menu;
  menu.LoadFromFile(std::string(LEVYRA_TEST_DATA) + "/folium/kit/menus/tree.mnu");
  // The file's header line supplies the root's own command.
  EXPECT_EQ(menu.GetCommand(), "treeMenuOpen");
  EXPECT_EQ(Dump(&menu), "选择全部节点[treeSelectAll],-,展开[treeExpand]");
  const TMenuItem* select = menu.GetItem(0);
  EXPECT_FALSE(select->UncheckedBitmap().isNull());  // icons\select.bmp beside the file
  EXPECT_TRUE(select->CheckedBitmap().isNull());     // missing file: no picture
  const TMenuItem* expand = menu.GetItem(2);
  EXPECT_TRUE(expand->UncheckedBitmap().isNull());
  EXPECT_TRUE(expand->CheckedBitmap().isNull());
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"选择全部节点", "-", "展开"}));
}

TEST(Menu, HideAndShowKeepThePositionAndIdsAreUnique) {
  TPopupMenu menu;
  menu.AddItem("a");
  TMenuItem* b = menu.AddItem("b");
  menu.AddItem("c");
  b->SetVisible(false);
  // Hiding removes the entry from the Qt menu; showing puts it back between "a" and "c".
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"a", "c"}));
  b->SetVisible(true);
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"a", "b", "c"}));

  // A submenu made after the entry keeps its place.
  b->AddItem("b1");
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"a", "b", "c"}));
  // The second action's submenu is b's own menu, attached after the entry already existed.
  EXPECT_EQ(menu.GetMenu()->actions()[1]->menu(), b->GetMenu());
  EXPECT_EQ(menu.FindByHandle(b->GetHandle()), b);
  EXPECT_EQ(menu.FindById(b->GetItem(0)->GetCommandId()), b->GetItem(0));

  TPopupMenu other;
  TMenuItem* x = other.AddItem("x");
  // Command ids keep rising across menus: the second menu's id exceeds every id in the first, and
  // its items exceed its own id. So the first menu can never find x.
  EXPECT_GT(other.GetCommandId(), menu.GetItem(2)->GetCommandId());
  EXPECT_GT(x->GetCommandId(), other.GetCommandId());
  EXPECT_EQ(menu.FindById(x->GetCommandId()), nullptr);

  // Deleting and clearing remove the Qt actions as well as the items.
  menu.DeleteItem(0);
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"b", "c"}));
  menu.Clear();
  EXPECT_EQ(menu.GetCount(), 0);
  EXPECT_TRUE(menu.GetMenu()->actions().isEmpty());
}

TEST(Menu, ClickRunsTheCommandOnlyWhenEnabled) {
  TFakeCommander cmd;
  cmd.Disabled = "off";
  TPopupMenu menu;
  menu.SetCommander(&cmd);
  std::vector<std::string> clicks;
  menu.SetOnClick([&](TMenuItem* item) {
    clicks.push_back(item->GetCaption());
    cmd.Log.push_back("OnClick " + item->GetCaption());
  });
  TMenuItem* on = menu.AddItem("开");
  on->SetCommand("on");
  TMenuItem* off = menu.AddItem("关");
  off->SetCommand("off");
  TMenuItem* plain = menu.AddItem("无");

  on->Entry()->trigger();  // through Qt and the hidden window
  // OnClick fires first, then the commander is asked IsEnabled, and only a yes leads to Execute.
  EXPECT_EQ(cmd.Log, (std::vector<std::string>{"OnClick 开", "IsEnabled on", "Execute on"}));
  cmd.Log.clear();
  SendMessage(menu.MenuWindow(), WM_COMMAND, off->GetCommandId(), 0);
  // A disabled command is asked about but never executed.
  EXPECT_EQ(cmd.Log, (std::vector<std::string>{"OnClick 关", "IsEnabled off"}));
  cmd.Log.clear();
  SendMessage(menu.MenuWindow(), WM_COMMAND, plain->GetCommandId(), 0);
  // An item without a command never reaches the commander; only OnClick runs.
  EXPECT_EQ(cmd.Log, (std::vector<std::string>{"OnClick 无"}));
  EXPECT_EQ(clicks.size(), 3u);
}

TEST(Menu, OpeningAsksEachChildVisibleEnabledChecked) {
  TFakeCommander cmd;
  cmd.Hidden = "hide";
  cmd.Disabled = "grey";
  cmd.Checked = "tick";
  TRpPopupMenu menu;
  menu.LoadFromText(
      "<item caption=\"甲\" command=\"grey\"/>\r\n<item caption=\"乙\" command=\"hide\"/>\r\n"
      "<item caption=\"丙\" command=\"tick\" enabled=\"false\"/>\r\n<item caption=\"丁\"/>");
  menu.SetCommand("open");
  menu.SetCommander(&cmd);
  // The text's enabled="false" disables 丙 before any opening.
  EXPECT_FALSE(menu.GetItem(2)->GetEnabled());

  menu.GetMenu()->popup(QPoint(10, 10));  // aboutToShow -> WM_INITMENUPOPUP
  menu.GetMenu()->hide();
  // Before opening, the root's command is checked and run. Each child with a command is then asked
  // visible, enabled and checked in that order; 丁 has no command, so it is not asked.
  EXPECT_EQ(cmd.Log, (std::vector<std::string>{
                         "IsEnabled open", "Execute open",  // the root's own command runs on opening
                         "IsVisible grey", "IsEnabled grey", "IsChecked grey",  //
                         "IsVisible hide", "IsEnabled hide", "IsChecked hide",  //
                         "IsVisible tick", "IsEnabled tick", "IsChecked tick"}));
  EXPECT_FALSE(menu.GetItem(0)->GetEnabled());
  EXPECT_FALSE(menu.GetItem(1)->GetVisible());
  EXPECT_TRUE(menu.GetItem(2)->GetEnabled());  // the commander's answer wins over the text
  EXPECT_TRUE(menu.GetItem(2)->GetChecked());
  // 乙 is hidden, so the Qt menu skips it.
  EXPECT_EQ(Entries(menu.GetMenu()), (std::vector<std::string>{"甲", "丙", "丁"}));
  QAction* grey = menu.GetItem(0)->Entry();
  QAction* tick = menu.GetItem(2)->Entry();
  EXPECT_FALSE(grey->isEnabled());
  EXPECT_TRUE(tick->isChecked());

  // A checked entry stays as the item says after Qt's own toggle.
  tick->trigger();
  EXPECT_TRUE(menu.GetItem(2)->Entry()->isChecked());

  // Without a commander an opening does nothing.
  TPopupMenu bare;
  int clicked = 0;
  bare.SetOnClick([&](TMenuItem*) { ++clicked; });
  // The message names bare's own handle, yet without a commander no click follows.
  SendMessage(bare.MenuWindow(), WM_INITMENUPOPUP, bare.GetHandle(), 0);
  EXPECT_EQ(clicked, 0);
}

TEST(Menu, SubmenuOpeningClicksItsItemAndSelectFires) {
  TFakeCommander cmd;
  TPopupMenu menu;
  menu.SetCommander(&cmd);
  TMenuItem* sub = menu.AddItem("子菜单");
  sub->SetCommand("subOpen");
  sub->AddItem("a")->SetCommand("a");
  std::vector<int32_t> selected;
  menu.SetOnSelect([&](TMenuItem* item) { selected.push_back(item->GetCommandId()); });
  // Opening the submenu's handle runs sub's own command first, then asks the usual three questions
  // about its child.
  SendMessage(menu.MenuWindow(), WM_INITMENUPOPUP, sub->GetHandle(), 0);
  EXPECT_EQ(cmd.Log, (std::vector<std::string>{"IsEnabled subOpen", "Execute subOpen", "IsVisible a", "IsEnabled a",
                                               "IsChecked a"}));
  SendMessage(menu.MenuWindow(), WM_MENUSELECT, sub->GetItem(0)->GetCommandId(), 0);
  // An id no item owns fires no OnSelect.
  SendMessage(menu.MenuWindow(), WM_MENUSELECT, 999999, 0);
  EXPECT_EQ(selected, (std::vector<int32_t>{sub->GetItem(0)->GetCommandId()}));
}

TEST(Menu, FailingCommandIsShownNotSwallowed) {
  TFakeCommander cmd;
  cmd.Failing = "boom";
  TPopupMenu menu;
  menu.SetCommander(&cmd);
  TMenuItem* item = menu.AddItem("爆");
  item->SetCommand("boom");
  std::string shown;
  // The watcher captures the message box text and closes the box, so the blocking trigger returns.
  test::TModalWatcher watcher([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) shown = platform::fromQ(box->text());
    w->close();
  });
  item->Entry()->trigger();
  EXPECT_EQ(shown, "命令失败");
  EXPECT_EQ(watcher.Seen(), 1);
}

}  // namespace
}  // namespace folium::kit
