/*
 * Tests for the dialog helpers: the message-choice dialog's layout and result bits, the standard
 * message boxes, file and folder dialogs, and cleaning a proposed file name. Each test that opens
 * a modal dialog first creates a TModalWatcher whose callback inspects the dialog and closes it,
 * because the call under test returns only when the dialog ends. Controls are found through the
 * "folium.ctlid" property the dialogs set on their children.
 */
#include "folium/kit/dlgfunc.h"

#include "ModalWatcher.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace folium::kit {
namespace {

using test::TModalWatcher;

// Returns the first child whose folium.ctlid equals id, or null. Buttons use ids 1, 2, 4 and 8,
// and check boxes 1000 and 1001. Callers dereference the result, so the id must exist.
QWidget* Item(QWidget* dialog, int id) {
  for (QWidget* c : dialog->findChildren<QWidget*>())
    if (c->property("folium.ctlid").toInt() == id) return c;
  return nullptr;
}

// In every case the dialog is 100 wider than the message and 60 taller than ButtonTop; for
// example, 240 by 50 gives 340 by 132 with buttons at 72. Check-box tops and button lefts are
// compared only for parts that are present.
TEST(MessageChoice, LayoutFormula) {
  struct Case {
    const char* Name;
    TSize Message;
    bool Check1, Check2;
    int32_t Buttons;
    TMessageChoiceLayout Want;
  } cases[] = {
      // A short message: height 50, width 240. Buttons 1, 2, 4 right-aligned
      // from width + 90, spaced by the width of button 4 (75) + 5.
      {"three buttons", {100, 20}, false, false, 7, {{240, 50}, 0, 0, 72, {90, 170, 250, 0}, {340, 132}}},
      // Button 8 goes to width - d + 85 and the others follow to its left.
      {"four buttons", {300, 80}, false, false, 15, {{300, 80}, 0, 0, 102, {70, 150, 230, 310}, {400, 162}}},
      {"both check boxes", {200, 60}, true, true, 3,
       {{200, 60}, 77, 97, 117, {130, 210, 0, 0}, {300, 177}}},
      {"second box only", {150, 50}, false, true, 1, {{150, 50}, 0, 72, 92, {160, 0, 0, 0}, {250, 152}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    const TMessageChoiceLayout l = LayoutMessageChoice(k.Message, k.Check1, 15, k.Check2, 15, k.Buttons, 75);
    EXPECT_EQ(l.Message, k.Want.Message);
    if (k.Check1) {
      EXPECT_EQ(l.Check1Top, k.Want.Check1Top);
    }
    if (k.Check2) {
      EXPECT_EQ(l.Check2Top, k.Want.Check2Top);
    }
    EXPECT_EQ(l.ButtonTop, k.Want.ButtonTop);
    for (int i = 0; i < 4; ++i) {
      if (k.Buttons & (1 << i)) {
        EXPECT_EQ(l.ButtonLeft[i], k.Want.ButtonLeft[i]) << "button " << (1 << i);
      }
    }
    EXPECT_EQ(l.Dialog, k.Want.Dialog);
  }
}

// The result is the clicked button's id plus a bit for the ticked box. Button 2 with box 1000
// gives 2 + 32 = 34, button 4 with box 1001 gives 4 + 64 = 68, and the close box with box 1000
// gives 16 + 32 = 48.
TEST(MessageChoice, ResultBits) {
  struct Case {
    const char* Name;
    int Check;  // 0 none, else the check box to tick
    int Button;  // 0: the close box
    int32_t Result;
  } cases[] = {
      {"button 2 with box 1000", 1000, 2, 34},
      {"button 4 with box 1001", 1001, 4, 68},
      {"button 1", 0, 1, 1},
      {"close box with box 1000", 1000, 0, 48},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    bool shown[4] = {};
    QString caption;
    // The callback records the caption and which buttons show, ticks the requested box, then
    // clicks the button or rejects the dialog to act as the close box.
    TModalWatcher watcher([&](QWidget* d) {
      caption = d->windowTitle();
      for (int i = 0; i < 4; ++i) shown[i] = Item(d, 1 << i)->isVisibleTo(d);
      if (k.Check) static_cast<QCheckBox*>(Item(d, k.Check))->click();
      if (k.Button) QTest::mouseClick(Item(d, k.Button), Qt::LeftButton);
      else static_cast<QDialog*>(d)->reject();
    });
    // Three button captions separated by CRLF, so button 8 stays hidden.
    const int32_t r = MessageChoiceDlg("报表已修改，是否保存？", "提示", "以后不再提示\r\n应用到全部",
                                       "保存\r\n不保存\r\n取消", 0);
    EXPECT_EQ(r, k.Result);
    EXPECT_EQ(platform::fromQ(caption), "提示");
    EXPECT_TRUE(shown[0] && shown[1] && shown[2]);
    EXPECT_FALSE(shown[3]);
  }
}

TEST(MessageChoice, EmptyPartsHideCheckBoxesAndEndTheButtons) {
  bool check[2] = {true, true};
  bool buttons[4] = {};
  TModalWatcher watcher([&](QWidget* d) {
    for (int i = 0; i < 2; ++i) check[i] = Item(d, 1000 + i)->isVisibleTo(d);
    for (int i = 0; i < 4; ++i) buttons[i] = Item(d, 1 << i)->isVisibleTo(d);
    QTest::mouseClick(Item(d, 1), Qt::LeftButton);
  });
  // An empty first check text hides box 1000. The empty second button part ends the list, so only
  // button 1 shows although a third caption follows it.
  EXPECT_EQ(MessageChoiceDlg("m", "c", "\r\n第二个", "是\r\n\r\n否", 0), 1);
  EXPECT_FALSE(check[0]);
  EXPECT_TRUE(check[1]);
  EXPECT_TRUE(buttons[0]);
  EXPECT_FALSE(buttons[1] || buttons[2] || buttons[3]);
}

TEST(MessageBoxes, CaptionsAndAnswers) {
  struct Case {
    const char* Name;
    std::function<void()> Show;
    const char* Caption;
  } cases[] = {
      {"info", [] { ShowInfo("已保存"); }, "信息"},
      {"warning", [] { ShowWarning("数据不完整"); }, "警告"},
      {"error", [] { ShowError("写入失败"); }, "错误"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    QString caption;
    bool topmost = false;
    TModalWatcher watcher([&](QWidget* box) {
      caption = box->windowTitle();
      // The message boxes are expected to stay on top of other windows.
      topmost = box->windowFlags() & Qt::WindowStaysOnTopHint;
      static_cast<QMessageBox*>(box)->buttons().front()->click();
    });
    k.Show();
    EXPECT_EQ(watcher.Seen(), 1);
    EXPECT_EQ(platform::fromQ(caption), k.Caption);
    EXPECT_TRUE(topmost);
  }
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    QString caption;
    TModalWatcher watcher([&](QWidget* box) {
      caption = box->windowTitle();
      for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
        if (b->property("folium.ctlid").toInt() == (yes ? IDYES : IDNO)) b->click();
    });
    EXPECT_EQ(AreYouSure("删除该报表？"), yes);
    EXPECT_EQ(platform::fromQ(caption), "请确定");
  }
}

// ShowError shows nothing for "cancel" or empty text. The 30 ms wait lets the watcher's 10 ms
// timer run, so a box that did open would have been seen.
TEST(MessageBoxes, ErrorShowsNothingForCancelOrEmpty) {
  TModalWatcher watcher([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
  ShowError("cancel");
  ShowError("");
  QTest::qWait(30);
  EXPECT_EQ(watcher.Seen(), 0);
}

TEST(FileDialogs, OpenedAndCancelled) {
  const std::string dir = platform::fromQ(QDir::currentPath());
  QString title;
  QString nameBox;
  TModalWatcher watcher([&](QWidget* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(fd, nullptr);
    title = fd->windowTitle();
    // The name box is read only when the dialog has a child line edit with that object name;
    // otherwise nameBox stays empty.
    if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) nameBox = edit->text();
    fd->reject();
  });
  EXPECT_EQ(AskOpenFileName(0, dir, "文本文件|*.txt|所有文件|*.*"), "");
  // The proposed name loses '/', ':', '*' and '?', giving "abc申报表.xml" in the name box.
  EXPECT_EQ(AskSaveFileName(0, dir, "XML|*.xml", "xml", "a/b:c*申报?表.xml"), "");
  EXPECT_EQ(platform::fromQ(nameBox), "abc申报表.xml");
  std::string folder = "unchanged";
  EXPECT_FALSE(SelectDir(0, "选择目录", "", dir, folder));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_EQ(platform::fromQ(title), "选择目录");
  // One open, one save and one folder dialog were each seen once and each cancelled, leaving their
  // results empty or false and folder unchanged.
  EXPECT_EQ(watcher.Seen(), 3);
}

TEST(FileDialogs, FolderChosen) {
  const levyra_test::TempDir chosen;
  const std::string dir = platform::fromQ(QString::fromStdString(chosen.path().string()));
  TModalWatcher watcher([](QWidget* d) { static_cast<QDialog*>(d)->accept(); });
  std::string folder;
  // Accepting without choosing anything returns the starting directory.
  EXPECT_TRUE(SelectDir(0, "选择目录", "", dir, folder));
  EXPECT_EQ(folder, dir);
}

TEST(FileDialogs, ProposedNameKeepsDoubleByteCharacters) {
  // Trail bytes 0x5C and 0x7C look like "\" and "|" but belong to their character.
  EXPECT_EQ(CleanProposedFileName("\x81\x5C" "a\\b|\x81\x7C"), "\x81\x5C" "ab\x81\x7C");
  // A 300-character name is cut to 259.
  EXPECT_EQ(CleanProposedFileName(std::string(300, 'x')).size(), 259u);
}

}  // namespace
}  // namespace folium::kit
