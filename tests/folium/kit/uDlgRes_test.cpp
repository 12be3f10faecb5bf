/*
 * Checks the dialog-resource registry and the two wrappers built on it: TDlgRes for modeless
 * windows and TModalDlg for modal runs. Each test registers a small template under a fixed number,
 * creates dialogs from it and reads controls back by their ids. While ShowModal blocks,
 * TModalWatcher acts on the dialog once it appears. The probe subclasses record the order of
 * InitDialog, Command, CanClose and Destroying, so tests can compare the whole sequence.
 */
#include "folium/kit/uDlgRes.h"

#include "ModalWatcher.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

namespace folium::kit {
namespace {

using test::TModalWatcher;

// Number under which the test template is registered; every test registers it again before use.
constexpr int32_t kTestDialog = 59001;

// A small dialog with OK, Cancel, an edit and a button of its own.
void RegisterTestDialog() {
  using K = TDlgItemKind;
  TDlgTemplate t;
  t.Caption = "测试对话框";
  t.Cx = 200;
  t.Cy = 80;
  // Each item gives a kind, a control id, its text and four numbers for position and size. Ids 1
  // and 2 are the OK and Cancel commands that the modal tests expect as results.
  t.Items = {
      {K::Static, 10, "名称：", 7, 7, 40, 10},
      {K::Edit, 11, "甲", 50, 7, 140, 12},
      {K::Button, 12, "更多", 7, 60, 50, 14},
      {K::DefButton, 1, "确定", 86, 60, 50, 14},
      {K::Button, 2, "取消", 143, 60, 50, 14},
  };
  RegisterDialogResource(kTestDialog, t);
}

// Matches buttons by the control id stored in their "folium.ctlid" property, and returns null when
// no button has that id.
QPushButton* Button(QWidget* dialog, int32_t id) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->property("folium.ctlid").toInt() == id) return b;
  return nullptr;
}

TEST(DialogResources, BuildersUnderNumbersAndNames) {
  RegisterTestDialog();
  EXPECT_TRUE(HasDialogResource(kTestDialog));
  EXPECT_TRUE(HasDialogResource(kProgressDialogId));  // the kit's own
  EXPECT_FALSE(HasDialogResource(59999));
  EXPECT_FALSE(HasDialogResource(TResName()));
  int built = 0;
  // A builder registered under a name runs against the QDialog it is given each time that name is
  // built.
  RegisterDialogResource("MyDialog", [&](QDialog* d) {
    ++built;
    d->resize(10, 10);
  });
  QDialog d;
  EXPECT_TRUE(BuildDialogResource("MYDIALOG", &d));  // names ignore letter case
  EXPECT_EQ(built, 1);
  EXPECT_FALSE(BuildDialogResource(59999, &d));
  // A numeric name's key is "#" followed by the number.
  EXPECT_EQ(TResName(8800).Key(), "#8800");
}

class TRecordingDlg : public TDlgRes {
 public:
  std::vector<int32_t> Commands;

 protected:
  void Dispatch(TMessage& msg) override {
    // Records the command id, the low word of WParam, before the base class acts on it, so every
    // command is seen in arrival order.
    if (msg.Msg == WM_COMMAND) Commands.push_back(LoWord(msg.WParam));
    TDlgRes::Dispatch(msg);
  }
};

TEST(DlgRes, AModelessDialogWithControlsByTheirIds) {
  RegisterTestDialog();
  TRecordingDlg dlg;
  dlg.Create(0, kTestDialog);
  const HWND h = dlg.GetHandle();
  ASSERT_NE(h, 0);
  EXPECT_FALSE(dlg.GetVisible());
  EXPECT_EQ(dlg.GetText(), "测试对话框");
  EXPECT_EQ(GetDlgItemStr(h, 11, -1), "甲");
  EXPECT_EQ(GetDlgItemStr(h, 10, -1), "名称：");
  EXPECT_EQ(dlg.GetWidth(), DialogUnitsX(200));
  dlg.ShowDlg();
  EXPECT_TRUE(dlg.GetVisible());
  // Buttons and the dialog manager's keys reach the window as commands; a
  // modeless dialog does not end by itself.
  Button(dlg.Widget(), 12)->click();
  Button(dlg.Widget(), 1)->click();
  QTest::keyClick(dlg.Widget(), Qt::Key_Escape);
  dlg.Widget()->close();
  // Button 12 and OK send their own ids, while Escape and the close box both arrive as Cancel, id
  // 2.
  EXPECT_EQ(dlg.Commands, (std::vector<int32_t>{12, 1, 2, 2}));
  EXPECT_TRUE(dlg.GetVisible());
  dlg.HideDlg();
  EXPECT_FALSE(dlg.GetVisible());
}

TEST(DlgRes, NoTemplateNoWindow) {
  // An empty name, an unregistered number and an unknown name must each make Create throw and
  // leave the handle at 0.
  for (const TResName& name : {TResName(), TResName(59999), TResName("NoSuchDialog")}) {
    SCOPED_TRACE(name.Key());
    TDlgRes dlg;
    try {
      dlg.Create(0, name);
      ADD_FAILURE() << "created";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "can not create window.");
    }
    EXPECT_EQ(dlg.GetHandle(), 0);
  }
}

// Records the order of its operations; can refuse to close and can raise.
class TProbeModal : public TModalDlg {
 public:
  using TModalDlg::TModalDlg;
  std::vector<std::string> Log;
  bool AllowOk = true;
  bool Raise = false;
  bool EndAtStart = false;
  bool Centred = false;

 protected:
  void InitDialog() override {
    const QRect g = Dialog()->frameGeometry();
    const QRect s = Dialog()->screen()->geometry();
    // The dialog counts as centred when its frame centre is within one pixel of the screen centre
    // on both axes. This is measured in InitDialog, after placement.
    Centred = std::abs(g.center().x() - s.center().x()) <= 1 && std::abs(g.center().y() - s.center().y()) <= 1;
    Log.push_back("init");
    // Ending inside InitDialog makes ShowModal return 7 without the dialog ever being shown.
    if (EndAtStart) CloseDialog(7);
  }
  void Command(int32_t code, int32_t id, HWND) override {
    Log.push_back("command " + std::to_string(id) + "/" + std::to_string(code));
    if (Raise && id == 12) throw rtl::Exception("出错了");
    if (Raise && id == 11) throw std::runtime_error("other");
  }
  bool CanClose(int32_t result) override {
    Log.push_back("canclose " + std::to_string(result));
    // Only result 1 can be refused, and only when AllowOk is false.
    return result != 1 || AllowOk;
  }
  void Destroying() override { Log.push_back("destroying"); }
};

TEST(ModalDlg, EndsOnOkCancelOrTheCloseBox) {
  RegisterTestDialog();
  // Each case maps a way of ending to the ShowModal result: OK and Enter give 1, while Cancel,
  // Esc, the close box and a posted WM_COMMAND 2 all give 2.
  struct Case {
    const char* Name;
    std::function<void(QWidget*, HWND)> Act;
    int32_t Want;
  } cases[] = {
      {"OK button", [](QWidget* d, HWND) { Button(d, 1)->click(); }, 1},
      {"Enter (default button)", [](QWidget* d, HWND) { QTest::keyClick(d, Qt::Key_Return); }, 1},
      {"Cancel button", [](QWidget* d, HWND) { Button(d, 2)->click(); }, 2},
      {"Esc", [](QWidget* d, HWND) { QTest::keyClick(d, Qt::Key_Escape); }, 2},
      {"close box", [](QWidget* d, HWND) { d->close(); }, 2},
      {"command posted", [](QWidget*, HWND h) { PostMessage(h, WM_COMMAND, 2, 0); }, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TProbeModal dlg(0, kTestDialog);
    TModalWatcher watcher([&](QWidget* d) {
      // The edit already holds its template text when the dialog first appears.
      EXPECT_EQ(GetDlgItemStr(dlg.DialogHandle(), 11, -1), "甲");
      k.Act(d, dlg.DialogHandle());
    });
    EXPECT_EQ(dlg.ShowModal(), k.Want);
    EXPECT_TRUE(dlg.Centred);
    EXPECT_EQ(dlg.Log.front(), "init");
    EXPECT_EQ(dlg.Log.back(), "destroying");
    // Once ShowModal returns, the dialog handle is cleared.
    EXPECT_EQ(dlg.DialogHandle(), 0);
  }
}

TEST(ModalDlg, CanCloseAndOnCloseQueryKeepItOpen) {
  RegisterTestDialog();
  TProbeModal dlg(0, kTestDialog);
  dlg.AllowOk = false;
  int queries = 0;
  // The query refuses the first time and allows every later time.
  dlg.SetOnCloseQuery([&](bool& canClose) { canClose = ++queries > 1; });
  TModalWatcher watcher([&](QWidget* d) {
    Button(d, 1)->click();  // CanClose refuses OK
    Button(d, 2)->click();  // OnCloseQuery refuses the first time
    EXPECT_TRUE(d->isVisible());
    Button(d, 2)->click();
  });
  EXPECT_EQ(dlg.ShowModal(), 2);
  EXPECT_EQ(queries, 2);
  // CanClose is asked before Command for each button press. The first Cancel is stopped by
  // OnCloseQuery, so the Cancel pair appears twice.
  EXPECT_EQ(dlg.Log, (std::vector<std::string>{"init", "canclose 1", "command 1/0", "canclose 2", "command 2/0",
                                               "canclose 2", "command 2/0", "destroying"}));
}

TEST(ModalDlg, HandlersRaiseAndTheDialogRunsOn) {
  RegisterTestDialog();
  TProbeModal dlg(0, kTestDialog);
  dlg.Raise = true;
  TModalWatcher watcher([&](QWidget* d) {
    Button(d, 12)->click();
    // Id 12 raises rtl::Exception and id 11 raises std::runtime_error. The dialog stays visible,
    // OK still ends it with 1, and the watcher saw one window.
    SendMessage(dlg.DialogHandle(), WM_COMMAND, 11, 0);
    EXPECT_TRUE(d->isVisible());
    Button(d, 1)->click();
  });
  EXPECT_EQ(dlg.ShowModal(), 1);
  EXPECT_EQ(watcher.Seen(), 1);
}

TEST(ModalDlg, EndedWhileStartingOrMissing) {
  RegisterTestDialog();
  TProbeModal dlg(0, kTestDialog);
  dlg.EndAtStart = true;
  EXPECT_EQ(dlg.ShowModal(), 7);  // never shown: no watcher needed
  EXPECT_EQ(dlg.Log, (std::vector<std::string>{"init", "canclose 7", "destroying"}));

  TModalDlg missing(0, 59999);
  // For an unregistered number, ShowModal returns -1 instead of showing anything.
  EXPECT_EQ(missing.ShowModal(), -1);
}

}  // namespace
}  // namespace folium::kit
