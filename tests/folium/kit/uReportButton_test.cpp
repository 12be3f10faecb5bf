/*
 * Checks where TReportButton places its button inside a report cell, how it resizes when the cell
 * or info changes, and how clicks reach the OnClick callback. Info builds a TReportButtonInfo with
 * fixed names and caption for a given cell, size and alignment. Buttons are held through IntfPtr
 * and parented to an overlapped editor window. Position gives the logical point, while left and
 * top follow it through the position mapper once the parent is set.
 */
#include "folium/kit/uReportButton.h"

#include "folium/kit/winctrl.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace folium::kit {
namespace {

TReportButtonInfo Info(TRect cell, int32_t width, int32_t height, uint8_t h = 0, uint8_t v = 0) {
  TReportButtonInfo info;
  info.CellRect = cell;
  info.ButtonName = "btnSum";
  info.ReportName = "表一";
  info.Caption = "汇总";
  info.Width = width;
  info.Height = height;
  info.HAlign = h;
  info.VAlign = v;
  return info;
}

TEST(ReportButton, PlacedInTheCellByAlignment) {
  TWindow editor;
  editor.CreateOverlapped(0);
  // The alignment codes are 0 for left or top, 1 for right or bottom and 2 for centre; 5 places
  // the button by offset from the cell corner. For "right bottom", the cell's right edge 110 minus
  // width 75 gives 35, and its bottom 60 minus height 20 gives 40.
  struct Case {
    const char* name;
    uint8_t h, v;
    int32_t hOffset, vOffset;
    TPoint expected;
  } cases[] = {
      {"left top", 0, 0, 0, 0, {10, 20}},
      {"right bottom", 1, 1, 0, 0, {110 - 75, 60 - 20}},
      {"centre", 2, 2, 0, 0, {22, 30}},  // 10 + (100 - 75) div 2
      {"offsets", 5, 5, 7, 3, {17, 23}},
      {"negative offsets count as 0", 5, 5, -7, -3, {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReportButtonInfo info = Info(Rect(10, 20, 110, 60), 75, 20, c.h, c.v);
    info.HOffset = c.hOffset;
    info.VOffset = c.vOffset;
    IntfPtr<TReportButton> b(new TReportButton(info, editor.GetHandle()));
    EXPECT_EQ(b->Position(), c.expected);
    b->SetParentWnd(editor.GetHandle());  // no zoom: device = logical
    EXPECT_EQ(b->GetLeft(), c.expected.X);
    EXPECT_EQ(b->GetTop(), c.expected.Y);
    EXPECT_EQ(b->GetWidth(), 75);
    EXPECT_EQ(b->GetCaption(), "汇总");
  }
}

TEST(ReportButton, CutToASmallCellAndRestoredWhenItGrows) {
  TWindow editor;
  editor.CreateOverlapped(0);
  IntfPtr<TReportButton> b(new TReportButton(Info(Rect(0, 0, 60, 15), 75, 20), editor.GetHandle()));
  // The 60 by 15 cell is smaller than the 75 by 20 button, so the button is cut to the cell. A
  // larger cell later restores the full size.
  EXPECT_EQ(b->GetWidth(), 60);
  EXPECT_EQ(b->GetHeight(), 15);
  b->SetInfo(Info(Rect(0, 0, 100, 30), 75, 20));
  EXPECT_EQ(b->GetWidth(), 75);
  EXPECT_EQ(b->GetHeight(), 20);
  // A size of 0 keeps the present one.
  b->SetInfo(Info(Rect(0, 0, 100, 30), 0, 0));
  EXPECT_EQ(b->GetWidth(), 75);

  // The editor's zoom moves the button through the mapper.
  b->SetInfo(Info(Rect(10, 20, 110, 60), 50, 20, 2, 0));
  b->SetPositionMapper([](TPoint p) { return TPoint{p.X * 2, p.Y * 2}; });
  b->SetParentWnd(editor.GetHandle());
  EXPECT_EQ(b->GetLeft(), 70);
  EXPECT_EQ(b->GetTop(), 40);
}

TEST(ReportButton, ShownAfterCreationAndClicks) {
  TWindow editor;
  editor.CreateOverlapped(0);
  TReportButtonInfo info = Info(Rect(0, 0, 100, 30), 75, 20);
  info.Visible = false;
  info.Enabled = false;
  std::vector<std::string> clicks;
  info.OnClick = [&](const std::string& button, const std::string& report) { clicks.push_back(button + "@" + report); };
  // The button starts visible and enabled even though the info says otherwise; only SetInfo
  // applies those two flags.
  IntfPtr<IReportButton> b(new TReportButton(info, editor.GetHandle()));
  EXPECT_TRUE(b->GetVisible());
  EXPECT_TRUE(b->GetEnabled());
  auto* button = static_cast<TReportButton*>(b.get())->Button();
  QTest::mouseClick(button, Qt::LeftButton);
  // The callback receives the button name and the report name.
  EXPECT_EQ(clicks, (std::vector<std::string>{"btnSum@表一"}));
  b->SetInfo(info);
  EXPECT_FALSE(b->GetVisible());
  EXPECT_FALSE(b->GetEnabled());
  EXPECT_EQ(b->GetReportName(), "表一");
  EXPECT_EQ(b->GetButtonName(), "btnSum");

  b->SetOnClick(nullptr);
  static_cast<TReportButton*>(b.get())->DoClick();  // no event: nothing
  EXPECT_EQ(clicks.size(), 1u);

  // Bounds from 5 to 45 and from 5 to 25 give 40 by 20.
  b->SetBoundsRect(Rect(5, 5, 45, 25));
  EXPECT_EQ(b->GetWidth(), 40);
  EXPECT_EQ(b->GetHeight(), 20);
}

}  // namespace
}  // namespace folium::kit
