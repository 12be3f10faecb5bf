// The balloon hint: repeats that change nothing, hiding by id, keeping the
// balloon on the screen, and the narrowest tip width.

#include "folium/view/uHint.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using namespace folium;

namespace {

TEST(HintWindow, ShowsOnceHidesByIdAndStaysOnScreen) {
  THintWindow hint;
  hint.ShowHint(100, 100, 7, "插入行");
  ASSERT_TRUE(hint.Visible());
  EXPECT_EQ(hint.ShowCount(), 1);
  hint.ShowHint(101, 99, 7, "插入行");  // one pixel away: nothing again
  EXPECT_EQ(hint.ShowCount(), 1);
  hint.ShowHint(110, 100, 7, "插入行");
  EXPECT_EQ(hint.ShowCount(), 2);
  EXPECT_EQ(hint.Position(), (TPoint{110, 100}));
  hint.ShowHint(0, 0, 8, "");  // an empty text shows nothing
  EXPECT_EQ(hint.ShownId(), 7);

  hint.HideHint(3);
  EXPECT_TRUE(hint.Visible()) << "another id leaves the balloon";
  hint.HideHint(0);
  EXPECT_FALSE(hint.Visible());

  EXPECT_GE(hint.MaxTipWidth(), 50);
  hint.ShowHint(5, 5, 1, "i");
  EXPECT_EQ(hint.MaxTipWidth(), 50) << "a narrow hint still may take 50 pixels";

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  hint.ShowHint(screen.width() - 2, screen.height() - 2, 2, "第一行\r\n第二行较长的提示");
  const QLabel* w = hint.Widget();
  EXPECT_LE(w->x() + w->width(), screen.width());
  EXPECT_LE(w->y() + w->height(), screen.height());
  EXPECT_EQ(hint.HideDelay(), 5000);
  HideHintById(2);
}

}  // namespace
