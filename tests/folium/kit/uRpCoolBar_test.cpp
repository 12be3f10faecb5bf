/*
 * Exercises TRpToolBar, TToolBar2 and TRpCoolBar by creating each on a 600 by 300 host window,
 * loading bar description text or files from the test data folder, and checking button records,
 * image lists, band infos and behaviour driven by window messages. Mouse input is simulated by
 * sending button-down and button-up messages a few pixels inside a button rect. Deferred work is
 * awaited with QTest::qWaitFor. TFakeCommander stands in for the command source: it records
 * executed commands and answers enabled and visible queries from name fields that a test changes
 * between steps. TProbeBar replaces menu tracking and the cursor position, so toggling a menu
 * button can be checked without a real popup.
 */
#include "folium/kit/uRpCoolBar.h"

#include "folium/base/uInterface.h"
#include "folium/kit/ucombobox.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace folium::kit {
namespace {

// Folder holding the bar fixture files. It ends in a slash so file names can be appended directly,
// and it is also passed as the base folder for relative names in LoadFromText.
const std::string kBars = std::string(LEVYRA_TEST_DATA) + "/folium/kit/bars/";

// Command source that a test steers by name: Disabled, Hidden and Failing each name at most one
// command. Assigning a field switches a button's state, and Failing makes IsEnabled throw, to
// check how the bar treats an exception from its commander.
class TFakeCommander : public TMyInterfacedObject, public ICommander {
 public:
  TFakeCommander() : TMyInterfacedObject(false) {}
  // Only records the command name and leaves the output string untouched, so tests can compare
  // Executed with the expected sequence.
  void Execute(rtl::TObject*, const std::string& command, std::string&) override { Executed.push_back(command); }
  bool IsEnabled(rtl::TObject*, const std::string& command) override {
    // Checked before Disabled, so a name held in both fields throws rather than reporting
    // disabled.
    if (command == Failing) throw rtl::Exception("boom");
    return command != Disabled;
  }
  bool IsVisible(rtl::TObject*, const std::string& command) override { return command != Hidden; }
  bool IsChecked(rtl::TObject*, const std::string&) override { return false; }
  std::vector<std::string> Executed;
  std::string Disabled, Hidden, Failing;
};

// Parent window for each bar under test, created with no parent; the screenshot in the last test
// grabs this 600-pixel width.
struct THost {
  THost() {
    Window.Create(0, 0, 0);
    Window.SetBoundsRect(Bounds(0, 0, 600, 300));
  }
  TWindow Window;
};

// Loads toolbar.txt and compares each resulting button, by index, with one row of the cases table.
TEST(RpToolBar, ToolBarTextCases) {
  THost host;
  TRpToolBar bar;
  bar.Create(host.Window.GetHandle());
  bar.LoadFromFile(kBars + "toolbar.txt");
  struct TCase {
    const char* name;
    const char* caption;
    int32_t image;
    bool sep, dropDown, check, menu;
  } cases[] = {
      // commented and indented lines give no buttons
      {"print", "打印", 0, false, false, false, false},
      {"", " ", -1, true, false, false, false},  // sep ignores caption, command and image
      {"save", "保存", -1, false, false, false, false},  // image x is no number
      {"grid", "网格", 2, false, false, true, false},
      {"export", "导出", 1, false, true, false, true},  // menu relative to the bar's file
  };
  // ASSERT so that a shorter list stops the test before the loop reads five buttons.
  ASSERT_EQ(bar.ButtonCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TButtonRecord* b = bar.Button(i);
    EXPECT_EQ(b->Name, cases[i].name);
    EXPECT_EQ(b->Caption, cases[i].caption);
    EXPECT_EQ(b->Image, cases[i].image);
    EXPECT_EQ(b->IsSeparator, cases[i].sep);
    EXPECT_EQ(b->HasDropDownArrow, cases[i].dropDown);
    EXPECT_EQ((b->Style & TBSTYLE_CHECK) != 0, cases[i].check);
    EXPECT_EQ(b->Menu != 0, cases[i].menu);
    // The command id is the index plus one, and separators get 0. Here the separator sits at index
    // 1, yet 'save' at index 2 still gets 3, so the separator uses up an id slot.
    EXPECT_EQ(b->CommandId, cases[i].sep ? 0 : i + 1);
  }
  EXPECT_TRUE(bar.ListStyle());
  EXPECT_TRUE(bar.ShowHint());
  // HintAt(1) answers for the first button, whose command id is 1.
  EXPECT_EQ(bar.HintAt(1), "打印报表");
  // The strip is cut into 16 x 16 squares, masked by its top-left pixel.
  const TImageList* images = bar.Images(0);
  ASSERT_NE(images, nullptr);
  // Ten 16-pixel squares means the fixture strip is 160 wide; the cool bar test relies on that
  // same width for its bitmap band.
  EXPECT_EQ(images->Count(), 10);
  EXPECT_EQ(images->Width(), 16);
  // Pixel (0, 0) has the mask colour and becomes transparent, while (5, 5) lies inside the drawn
  // picture and stays opaque.
  EXPECT_EQ(qAlpha(images->Image(0).pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(images->Image(0).pixel(5, 5)), 255);
  EXPECT_EQ(bar.BitmapSize(), (TSize{16, 16}));
}

// Checks how the optional header line decides list style, and that a strip lower than one square
// yields no image list.
TEST(RpToolBar, HeaderListAndLowStrip) {
  THost host;
  struct {
    const char* text;
    bool list;
  } cases[] = {
      {"<button caption=a command=a/>", true},         // no header keeps text beside images
      {"<? showhint=true>\r\n<button caption=a/>", false},  // a header without list: text below
      {"<? list=true>\r\n<button caption=a/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TRpToolBar bar;
    bar.Create(host.Window.GetHandle());
    // The texts name no files, so kBars only serves as the base folder.
    bar.LoadFromText(c.text, kBars);
    EXPECT_EQ(bar.ListStyle(), c.list);
  }
  TRpToolBar bar;
  bar.Create(host.Window.GetHandle());
  // A 64 by 8 strip is lower than a 16-pixel square, so no image list is built.
  bar.SetBitmaps(QImage(64, 8, QImage::Format_RGB32), QImage(), QImage());
  EXPECT_EQ(bar.Images(0), nullptr);
  // An empty caption is stored as a single space, like the separator's caption in the first test.
  bar.AddPushButton("a", -1, "", "");
  EXPECT_EQ(bar.Button(0)->Caption, " ");
  EXPECT_EQ(bar.GetHeight(), bar.GetButtonRect(0).Height());  // AutoSize
}

// Shows that a click is posted rather than run inside the mouse messages, and that both the
// after-click refresh and the periodic refresh query the commander again.
TEST(RpToolBar, DeferredClickRunsCommandAndRefreshes) {
  THost host;
  TFakeCommander commander;
  TRpToolBar bar;
  bar.Create(host.Window.GetHandle());
  bar.LoadFromFile(kBars + "toolbar.txt");
  bar.SetCommander(&commander);
  int clicks = 0;
  bar.SetOnButtonClick([&](rtl::TObject*, int32_t index) { clicks += index == 0; });
  const TRect r = bar.GetButtonRect(0);
  // Three pixels inside the first button's top-left corner, packed with x in the low word and y in
  // the high word.
  const LPARAM at = MakeLong(r.Left + 3, r.Top + 3);
  SendMessage(bar.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessage(bar.GetHandle(), WM_LBUTTONUP, 0, at);
  EXPECT_EQ(clicks, 0);  // posted (5394), handled after the mouse is done
  // Changed after the click but before the posted message runs, so a disabled 'save' (index 2)
  // afterwards proves that handling the click refreshed the bar.
  commander.Disabled = "save";
  // Gives the event loop up to two seconds to deliver the posted click.
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 2000));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(commander.Executed, std::vector<std::string>{"print"});
  EXPECT_FALSE(bar.IsButtonEnabled(2));  // refreshed after the click

  // The 500 ms refresh (timer 234, message 1135).
  commander.Disabled = "print";
  // Nothing is sent here, so only the periodic refresh can disable 'print'; three seconds leaves
  // room for several 500 ms ticks.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bar.IsButtonEnabled(0); }, 3000));
  // A commander that raises leaves that button alone.
  commander.Disabled.clear();
  // With Disabled cleared, only the throw can keep 'print' disabled. 'save' becoming enabled shows
  // that the refresh went on past the failing button.
  commander.Failing = "print";
  // Sends the refresh message directly, with the timer id as wParam, to run one refresh
  // synchronously instead of waiting for the timer.
  SendMessage(bar.GetHandle(), WM_TOOLBAR_REFRESH, TRpToolBar::kRefreshTimer, 0);
  EXPECT_FALSE(bar.IsButtonEnabled(0));
  EXPECT_TRUE(bar.IsButtonEnabled(2));
}

// Records menu openings instead of showing them; the cursor ends where the test says.
class TProbeBar : public TToolBar2 {
 public:
  // Counts TrackMenu calls; each one is a menu that would have been shown.
  int Opened = 0;
  // Value reported by CursorPos. Putting it on or off button A steers whether the next press on A
  // is swallowed.
  TPoint CursorAfter;
  using TToolBar2::HitTest;

 protected:
  // Replaces the popup with a counter, so SendMessage returns without a menu on screen.
  void TrackMenu(int32_t, TPoint) override { ++Opened; }
  TPoint CursorPos() const override { return CursorAfter; }
};

// Pressing a menu button opens its menu. A second press is swallowed once when the menu closed
// over that same button. HitTest finds buttons by their real rects and skips drop-down arrows.
TEST(ToolBar2, MenuButtonToggleAndHitTest) {
  THost host;
  TProbeBar bar;
  bar.Create(host.Window.GetHandle());
  TPopupMenu menu;
  menu.AddItem("x");
  bar.AddPushButton("a", -1, "A", "");
  bar.AddPushButton("b", -1, "B", "");
  bar.AddDropDownButton("c", -1, "C", "");
  bar.AddSeparator();
  // Index 0 is a plain push button and index 3 a separator; both get the menu, so the test can
  // show that the separator still never opens it.
  bar.SetButtonMenu(0, menu.GetHandle(), 0);
  bar.SetButtonMenu(3, menu.GetHandle(), 0);
  const TRect a = bar.GetButtonRect(0);
  const LPARAM onA = MakeLong(a.Left + 2, a.Top + 2);
  auto press = [&] { SendMessage(bar.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, onA); };
  // Set before the first press, so that when the mocked menu closes the cursor appears to be over
  // A again.
  bar.CursorAfter = {a.Left + 2, a.Top + 2};  // the menu closed by pressing A again
  press();
  EXPECT_EQ(bar.Opened, 1);
  press();
  EXPECT_EQ(bar.Opened, 1);  // suppressed once
  bar.CursorAfter = {-50, -50};  // closed elsewhere: the next press opens at once
  // Both presses happen with the cursor elsewhere and each opens the menu, taking the count from 1
  // to 3.
  press();
  press();
  EXPECT_EQ(bar.Opened, 3);
  // a separator never opens a menu
  const TRect s = bar.GetButtonRect(3);
  SendMessage(bar.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLong(s.Left + 1, s.Top + 2));
  EXPECT_EQ(bar.Opened, 3);

  EXPECT_EQ(bar.HitTest(0, a.Top + 2), 0);
  const TRect c = bar.GetButtonRect(2);
  EXPECT_EQ(bar.HitTest(c.Left + 2, c.Top + 2), 2);
  EXPECT_EQ(bar.HitTest(c.Right - 5, c.Top + 2), -1);  // the arrow part
  // Forty pixels past the separator lies beyond the last button, so nothing is hit.
  EXPECT_EQ(bar.HitTest(s.Right + 40, s.Top + 2), -1);

  // Buttons wrapped into a second row are found there, not by a walk from x = 0.
  bar.SetWidth(a.Width() + 5);
  // The width has room for little more than one button, so turning wrapping on pushes B into a row
  // below A.
  bar.SetWrapable(true);
  const TRect b = bar.GetButtonRect(1);
  // ASSERT so the HitTest below really probes a second row.
  ASSERT_GT(b.Top, a.Top);
  EXPECT_EQ(bar.HitTest(b.Left + 2, b.Top + 2), 1);
}

// GetButtonInfo and SetButtonInfo address a button by its command id minus one, and the mask
// limits which fields are read or written.
TEST(ToolBar2, ButtonInfoByCommandId) {
  THost host;
  TToolBar2 bar;
  bar.Create(host.Window.GetHandle());
  bar.AddPushButton("a", 2, "A", "");
  bar.AddSeparator();
  bar.AddCheckButton("c", -1, "C", "");
  bar.AddPushButton("d", -1, "D", "");
  std::vector<int32_t> clicks;
  bar.SetOnButtonClick([&](rtl::TObject*, int32_t i) { clicks.push_back(i); });
  auto click = [&](int32_t index) {
    const TRect r = bar.GetButtonRect(index);
    const LPARAM at = MakeLong(r.Left + 2, r.Top + 2);
    SendMessage(bar.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessage(bar.GetHandle(), WM_LBUTTONUP, 0, at);
    // Lets the posted click run, so clicks is up to date when the lambda returns.
    QCoreApplication::processEvents();
  };

  TTBButtonInfo info;
  ASSERT_TRUE(bar.GetButtonInfo(0, info));
  EXPECT_EQ(info.dwMask, 0x7Du);
  // Button 'a' at index 0 has command id 1, so its address is 0; image 2 comes from
  // AddPushButton's second argument.
  EXPECT_EQ(info.idCommand, 1);
  EXPECT_EQ(info.iImage, 2);
  EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
  EXPECT_EQ(info.fsStyle, TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE);
  // cx reports the laid-out width, the same as the button rect.
  EXPECT_EQ(info.cx, bar.GetButtonRect(0).Width());
  EXPECT_EQ(info.lParam, 0u);
  // Addressed by command id: a separator (id 0) and an index past the end are no button.
  for (int32_t none : {1, 4, -1}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(bar.GetButtonInfo(none, info));
    EXPECT_FALSE(bar.SetButtonInfo(none, info));
  }

  // Only the fields the mask names change.
  TTBButtonInfo data;
  // Only TBIF_LPARAM is in the mask, so the iImage of 7 must be ignored.
  data.dwMask = TBIF_LPARAM;
  data.lParam = 1234;
  data.iImage = 7;
  ASSERT_TRUE(bar.SetButtonInfo(0, data));
  ASSERT_TRUE(bar.GetButtonInfo(0, info));
  EXPECT_EQ(info.lParam, 1234u);
  EXPECT_EQ(info.iImage, 2);

  // State: checked and hidden; the buttons after it close up.
  const int32_t dLeft = bar.GetButtonRect(3).Left;
  TTBButtonInfo state;
  state.dwMask = TBIF_STATE;
  state.fsState = TBSTATE_ENABLED | TBSTATE_CHECKED | TBSTATE_HIDDEN;
  // Address 2 is command id 3, the check button c at index 2.
  ASSERT_TRUE(bar.SetButtonInfo(2, state));
  EXPECT_TRUE(bar.IsButtonChecked(2));
  EXPECT_TRUE(bar.IsButtonHidden(2));
  EXPECT_LT(bar.GetButtonRect(3).Left, dLeft);
  ASSERT_TRUE(bar.GetButtonInfo(2, info));
  EXPECT_EQ(info.fsState, TBSTATE_ENABLED | TBSTATE_CHECKED | TBSTATE_HIDDEN);
  state.fsState = 0;  // shown again, but disabled: a click reports nothing
  bar.SetButtonInfo(2, state);
  EXPECT_FALSE(bar.IsButtonEnabled(2));
  click(2);
  EXPECT_TRUE(clicks.empty());

  // A width of its own, and a new caption.
  TTBButtonInfo size;
  size.dwMask = TBIF_SIZE | TBIF_TEXT;
  size.cx = 80;
  size.pszText = "新建";
  // Address 3 is d (command id 4); TBIF_SIZE fixes its width at 80 instead of sizing it to the
  // caption.
  ASSERT_TRUE(bar.SetButtonInfo(3, size));
  EXPECT_EQ(bar.GetButtonRect(3).Width(), 80);
  EXPECT_EQ(bar.Button(3)->Caption, "新建");
  ASSERT_TRUE(bar.GetButtonInfo(3, info));
  EXPECT_EQ(info.cx, 80);

  // A new command id moves the button's address and the index its click reports.
  TTBButtonInfo command;
  command.dwMask = TBIF_COMMAND;
  command.idCommand = 9;
  // d's command id becomes 9, so its address becomes 8 and the old address 3 finds nothing. The
  // fixed width of 80 stays with the button.
  ASSERT_TRUE(bar.SetButtonInfo(3, command));
  EXPECT_FALSE(bar.GetButtonInfo(3, info));
  ASSERT_TRUE(bar.GetButtonInfo(8, info));
  EXPECT_EQ(info.cx, 80);
  click(3);
  // The click reports the address, 9 - 1 = 8, not the button's position 3.
  EXPECT_EQ(clicks, std::vector<int32_t>{8});
}

// Loads one band per case into a fresh cool bar and checks its width. It then checks error
// handling, visibility, lookup by name, the band header and the automatic context menu.
TEST(CoolBar, BandTextCases) {
  THost host;
  levyra_test::TempDir dir;
  // The picture is copied under a new name into a temporary folder, and that folder is passed as
  // the base, so 'fn=pic.bmp' resolves there.
  std::filesystem::copy_file(kBars + "strip16.bmp", dir.path() / "pic.bmp");
  struct TCase {
    const char* line;
    int32_t width;
  } cases[] = {
      {"<band name=a type=combobox caption=\"报表:\" width=180 readonly=true fixed=true/>", 180},
      {"<band name=b type=combobox/>", 100},
      {"<band name=c type=static text=hello/>", 100},
      {"<band name=d type=bitmap fn=pic.bmp width=500 command=go/>", 160},  // as wide as its picture
      {"<band name=e type=bitmap fn=missing.bmp/>", 100},
      {"<band name=f type=toolbar fn=missing.txt/>", 20},  // no buttons: the ideal width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TRpCoolBar bar;
    bar.Create(host.Window.GetHandle());
    bar.LoadFromText(c.line, dir.path().string() + "/");
    ASSERT_EQ(bar.BandCount(), 1);
    TReBarBandInfo info;
    ASSERT_TRUE(bar.GetBandInfo(0, info));
    EXPECT_EQ(info.cx, c.width);
    EXPECT_EQ(info.cbSize, 80u);
  }
  // BandInfoSize picks 56 or 80 bytes from its argument; these two adjacent arguments fall on
  // either side of its boundary.
  EXPECT_EQ(TCoolBar2::BandInfoSize(0x00040046), 56u);
  EXPECT_EQ(TCoolBar2::BandInfoSize(0x00040047), 80u);

  TRpCoolBar bar;
  bar.Create(host.Window.GetHandle());
  // Loading throws at the unknown 'grid' type. The two bands before it stay loaded, and 'w' after
  // it is never added.
  try {
    bar.LoadFromText("<band name=x type=static caption=A/>\r\n<band name=y type=static visible=false/>\r\n"
                     "<band name=z type=grid/>\r\n<band name=w type=static/>");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "unknown band type:grid");
  }
  ASSERT_EQ(bar.BandCount(), 2);
  EXPECT_FALSE(bar.IsBandVisible(1));
  // 'Y' finds the band named y, so lookup ignores letter case.
  EXPECT_NE(bar.FindBand("Y"), nullptr);
  bar.ShowBandByName("y", true);
  EXPECT_TRUE(bar.IsBandVisible(1));
  TReBarBandInfo info;
  bar.GetBandInfo(1, info);
  EXPECT_EQ(info.cxHeader, 9);  // no caption, gripper
  EXPECT_EQ(info.fStyle & RBBS_NOGRIPPER, 0u);
  // The automatic menu has one item per loaded band. Each item is captioned with the band's
  // caption, or its name when it has none, and bound to showbandSwitch with the band name.
  TRpPopupMenu* menu = bar.ContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 2);
  EXPECT_EQ(menu->GetItem(0)->GetCaption(), "A");
  EXPECT_EQ(menu->GetItem(0)->GetCommand(), "showbandSwitch x");
  EXPECT_EQ(menu->GetItem(1)->GetCaption(), "y");
  EXPECT_EQ(menu->GetItem(1)->GetCommand(), "showbandSwitch y");

  TRpCoolBar quiet;
  quiet.Create(host.Window.GetHandle());
  // The header turns the automatic menu off, so none is built.
  quiet.LoadFromText("<? autocontextmenu=false>\r\n<band name=x type=static/>");
  EXPECT_EQ(quiet.ContextMenu(), nullptr);
}

// Loads coolbar.txt by full path and checks several things: the bars and files it names are found
// beside it, commander visibility reaches menu buttons, and a tool bar's height change reaches its
// band. It then saves a screenshot.
TEST(CoolBar, FileRelativePathsHeightAndPicture) {
  THost host;
  TFakeCommander commander;
  // The current folder is elsewhere: the bar's files are found next to it.
  TRpCoolBar bar;
  bar.Create(host.Window.GetHandle());
  bar.SetWidth(560);
  bar.LoadFromFile(kBars + "coolbar.txt");
  bar.SetCommander(&commander);
  ASSERT_EQ(bar.BandCount(), 4);
  // FindBand returns the band's child control; dynamic_cast confirms the concrete type that each
  // band type creates.
  auto* menuBar = dynamic_cast<TrpMenuBar*>(bar.FindBand("menu"));
  ASSERT_NE(menuBar, nullptr);
  EXPECT_EQ(menuBar->ButtonCount(), 2);
  EXPECT_EQ(menuBar->Button(1)->Name, "view");
  auto* tools = dynamic_cast<TRpToolBar*>(bar.FindBand("tools"));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->ButtonCount(), 5);
  auto* box = dynamic_cast<TMyCombobox*>(bar.FindBand("rpts"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->DropDownList());

  commander.Hidden = "view";
  // Runs a refresh on demand, so the new Hidden value applies without waiting for the timer.
  bar.UpdateButtons();
  EXPECT_TRUE(menuBar->IsButtonHidden(1));

  host.Window.SetVisible(true);
  bar.SetVisible(true);
  // Shows both windows and lets the event loop run, so the bar is laid out before heights are
  // compared.
  QTest::qWait(20);
  // A tool bar that grows makes its band follow (5393).
  tools->SetHeight(41);
  TReBarBandInfo info;
  bar.GetBandInfo(1, info);
  // Band 1 holds the tool bar; its minimum child height follows the new 41.
  EXPECT_EQ(info.cyMinChild, 41);
  // Returns to the height of one button row before the screenshot.
  tools->SetHeight(tools->GetButtonRect(0).Height());
  QTest::qWait(20);
  const QImage shot = host.Window.Widget()->grab(QRect(0, 0, 600, bar.GetHeight())).toImage();
  // Saved in the working folder for a person to view; only the result of the save is checked.
  EXPECT_TRUE(shot.save("folium_kit3_coolbar.png"));
}

}  // namespace
}  // namespace folium::kit
