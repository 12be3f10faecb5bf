/*
 * Tests the message-box helpers by driving their modal boxes. A zero-delay timer is queued before
 * the blocking call, so it fires inside the box's modal loop. It takes the active modal widget as
 * a QMessageBox, copies its caption, icon, buttons and text into a Seen, and then clicks or keys
 * the box so the call returns. One table maps each kind number to a caption, icon, button set and
 * return code; the other tests cover the owned wrappers, Return and Escape, and the warning for a
 * refused taxpayer id.
 */
#include "tax/core/U_PubFunc.h"

#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Holds what Drive read from the box before acting on it, so the checks can run after show() has
// returned.
struct Seen {
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString text;
};

// Runs `show` and, once the box is up, records it and acts on it.
int Drive(const std::function<int()>& show, Seen& seen, const std::function<void(QMessageBox*)>& act) {
  // Capturing by reference is sound here because Drive does not return until show() does, and the
  // timer has fired by then.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->icon(), box->standardButtons(), box->text()};
    act(box);
  });
  return show();
}

void Click(QMessageBox* box, QMessageBox::StandardButton which) { QTest::mouseClick(box->button(which), Qt::LeftButton); }

TEST(MessageBox, CaptionIconAndButtonsByKind) {
  using B = QMessageBox;
  struct Case {
    int kind;
    const char* caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int result;
  } cases[] = {
      {0, "提示", B::Information, B::Ok, B::Ok, tax::IDOK},
      {1, "错误", B::Critical, B::Ok, B::Ok, tax::IDOK},
      {2, "确认", B::Question, B::Yes | B::No, B::No, tax::IDNO},
      {3, "确认", B::Question, B::Yes | B::No | B::Cancel, B::Cancel, tax::IDCANCEL},
      {4, "注意", B::Warning, B::Ok, B::Ok, tax::IDOK},
      {5, "错误", B::Critical, B::Ok, B::Ok, tax::IDOK},
      {6, "提示", B::Critical, B::Ok, B::Ok, tax::IDOK},
      {7, "失败", B::Warning, B::Ok, B::Ok, tax::IDOK},
      {8, "确认", B::Question, B::Ok | B::Cancel, B::Ok, tax::IDOK},
      {42, "提示", B::Information, B::Ok, B::Ok, tax::IDOK},  // unknown kinds show as 0
  };
  // Each pass presses the case's button, so the return code checks the mapping from button to tax
  // constant; for example, kind 3 with Cancel pressed must give IDCANCEL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Seen seen;
    int r = Drive([&] { return tax::ShowMessageBox(nullptr, "文件已经存在，是否覆盖？", c.kind); }, seen,
                  [&](QMessageBox* box) { Click(box, c.press); });
    EXPECT_EQ(seen.caption, platform::toQ(c.caption));
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.text, platform::toQ("文件已经存在，是否覆盖？"));
    EXPECT_EQ(r, c.result);
  }
}

// Escape gives IDCANCEL on a box that has Cancel and IDNO on a Yes/No box. MsgError uses the same
// caption as kinds 1 and 5.
TEST(MessageBox, WrappersAndEscape) {
  Seen seen;
  QWidget owner;
  EXPECT_EQ(Drive([&] { return tax::MsgConfirmOwned(&owner, "确定？"); }, seen,
                  [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }),
            tax::IDYES);  // the first button is the default
  EXPECT_EQ(Drive([&] { return tax::MsgConfirmCancelOwned(&owner, "保存？"); }, seen,
                  [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
            tax::IDCANCEL);
  EXPECT_EQ(Drive([&] { return tax::MsgConfirm("删除？"); }, seen,
                  [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
            tax::IDNO);
  EXPECT_EQ(Drive([&] { return tax::MsgError("出错"); }, seen, [](QMessageBox* box) { Click(box, QMessageBox::Ok); }),
            tax::IDOK);
  EXPECT_EQ(seen.caption, platform::toQ("错误"));
}

TEST(MessageBox, RefusedTaxpayerIdWarns) {
  Seen seen;
  bool ok = true;
  // The lambda returns 0 only to fit Drive's int signature. The 14-character id raises the warning
  // box and makes the check false.
  Drive([&] { ok = tax::CheckTaxpayerId("11010100000000"); return 0; }, seen,
        [](QMessageBox* box) { Click(box, QMessageBox::Ok); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen.caption, platform::toQ("注意"));
  EXPECT_EQ(seen.text, platform::toQ("纳税人识别号长度应在15至20之间"));
  EXPECT_TRUE(tax::CheckTaxpayerId("110101000000000"));  // no box for a valid id
}

}  // namespace
