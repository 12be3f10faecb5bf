/*
 * Tests for the GUI system helpers: application cursors, key state, and FreeObjShowError. The
 * cursor test shows each Set call replaces the application override cursor rather than stacking,
 * so one SetArrowCursor clears it. The freeing test watches for the error box with TModalWatcher.
 */
#include "folium/kit/sysfunc_gui.h"

#include "ModalWatcher.h"
#include "folium/kit/winctrl.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

namespace folium::kit {
namespace {

TEST(SysfuncGui, CursorsShowOverEveryWindow) {
  SetWaitCursor();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetHandCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  SetWaitCursor();
  SetArrowCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// IsKeyDown takes virtual-key codes; VK_F1 + 4 is F5. Each key's state follows its own press and
// release.
TEST(SysfuncGui, KeysHeldDown) {
  QWidget w;
  w.show();
  EXPECT_FALSE(IsKeyDown('A'));
  QTest::keyPress(&w, Qt::Key_A);
  QTest::keyPress(&w, Qt::Key_F5);
  EXPECT_TRUE(IsKeyDown('A'));
  EXPECT_TRUE(IsKeyDown(VK_F1 + 4));
  QTest::keyRelease(&w, Qt::Key_A);
  EXPECT_FALSE(IsKeyDown('A'));
  EXPECT_TRUE(IsKeyDown(VK_F1 + 4));
  QTest::keyRelease(&w, Qt::Key_F5);
  EXPECT_FALSE(IsKeyDown(VK_F1 + 4));
}

struct TTracked {
  bool* Gone;
  ~TTracked() { *Gone = true; }
};

// A freeing callable that throws has its message shown in a critical box titled as ShowError's,
// and the exception does not propagate.
TEST(SysfuncGui, FreeingShowsItsErrorInsteadOfPassingItOn) {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  test::TModalWatcher watcher([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    box->buttons().front()->click();
  });
  EXPECT_NO_THROW(FreeObjShowError([] { throw rtl::Exception("释放失败"); }));
  EXPECT_EQ(platform::fromQ(text), "释放失败");
  EXPECT_EQ(platform::fromQ(title), "错误");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.Seen(), 1);

  bool gone = false;
  auto obj = std::make_unique<TTracked>(&gone);
  // Given a unique_ptr, the object is destroyed and the pointer left null, with no box shown.
  FreeObjShowError(obj);
  EXPECT_TRUE(gone);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(watcher.Seen(), 1);  // nothing to show
}

}  // namespace
}  // namespace folium::kit
