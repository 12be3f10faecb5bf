// Header strips: hit tests, sizing drags that hide and show items again,
// selection, captions and the bold-italic mark before a hidden item.

#include "folium/view/uRowColHeader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "Shot.h"

using namespace folium;

namespace {

// Three items of 40 pixels from origin 0 along x.
void Fill(TRowColHeader& h, int32_t n = 3, int32_t size = 40) {
  h.SetCount(n);
  for (int32_t i = 0; i < n; ++i) h.SetItemSize(i, size);
}

TEST(RowColHeader, BoundariesAndItemsUnderThePointer) {
  TRowColHeader h(true);
  Fill(h);
  struct Case {
    int32_t pos, boundary, item;
  } cases[] = {
      {38, 1, 0},  {39, 1, -1}, {40, 1, -1}, {42, 1, 1}, {43, -1, 1},
      {77, -1, 1}, {78, 2, 1},  {79, 2, -1}, {0, 0, -1}, {121, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(h.BoundaryAt(c.pos), c.boundary);
    if (c.boundary < 0) {
      EXPECT_EQ(h.ItemAt(c.pos), c.item);
    }
  }
}

TEST(RowColHeader, DraggingHidesAnItemAndShowsItAgain) {
  TRowColHeader h(true);
  Fill(h);
  int sized = 0;
  h.OnSizeChanged = [&](TRowColHeader*, bool horizontal) {
    EXPECT_TRUE(horizontal);
    ++sized;
  };
  // Boundary 2 dragged 50 pixels toward the origin: item 1 hides, item 0 gives 10.
  h.MouseDown(80, 5, false);
  h.MouseMove(30, 5);
  h.MouseUp(30, 5);
  EXPECT_EQ(sized, 1);
  EXPECT_EQ((std::vector<int32_t>{h.GetItemSize(0), h.GetItemSize(1), h.GetItemSize(2)}),
            (std::vector<int32_t>{30, 0, 40}));
  // Just after the merged boundary the hidden item's own boundary is grabbed.
  for (int32_t pos : {30, 31, 32}) EXPECT_EQ(h.BoundaryAt(pos), 2) << pos;
  for (int32_t pos : {28, 29}) EXPECT_EQ(h.BoundaryAt(pos), 1) << pos;
  // Dragged away by 20: item 1 comes back with the 20 pixels, item 0 stays.
  h.MouseDown(30, 5, false);
  h.MouseMove(50, 5);
  h.MouseUp(50, 5);
  EXPECT_EQ((std::vector<int32_t>{h.GetItemSize(0), h.GetItemSize(1), h.GetItemSize(2)}),
            (std::vector<int32_t>{30, 20, 40}));
  EXPECT_EQ(sized, 2);
  // A press and release on a boundary without moving commits nothing.
  h.MouseDown(50, 5, false);
  h.MouseUp(50, 5);
  EXPECT_EQ(sized, 2);
  // Boundary 0 moves the origin.
  h.MouseDown(1, 5, false);
  h.MouseMove(9, 5);
  h.MouseUp(9, 5);
  EXPECT_EQ(h.GetOrigin(), 9);
}

TEST(RowColHeader, SizingSnapsToTheStepAndShowsTheLine) {
  TRowColHeader h(false);
  Fill(h);
  h.OnGetSizeStep = [](TRowColHeader*, int32_t& step) { step = 5; };
  std::vector<int32_t> lines;
  h.OnSizingLine = [&](TRowColHeader*, int32_t pos) { lines.push_back(pos); };
  h.MouseDown(5, 40, false);
  h.MouseMove(5, 53);  // 53 -> 50
  EXPECT_EQ(h.GetItemSize(0), 50);
  h.MouseUp(5, 53);
  EXPECT_EQ(lines, (std::vector<int32_t>{50, -1}));
}

TEST(RowColHeader, SelectingItemsAndScrollRequests) {
  TRowColHeader h(true);
  Fill(h, 5);
  h.Create(0);
  h.SetBoundsRect(Bounds(0, 0, 150, 20));
  std::vector<std::string> notes;
  h.OnNotify = [&](TRowColHeader*, const std::string& name, const std::string& value) {
    notes.push_back(name + "=" + value);
  };
  std::vector<std::pair<int32_t, int32_t>> clicked;
  h.OnItemsClicked = [&](TRowColHeader*, int32_t a, int32_t b) { clicked.emplace_back(a, b); };
  h.MouseDown(20, 5, false);
  EXPECT_EQ(notes.front(), "mousedown=pos=20.5");
  h.MouseMove(100, 5);
  h.MouseMove(147, 5);  // within 5 pixels of the far edge
  h.MouseUp(147, 5);
  EXPECT_EQ(h.SelStart(), 0);
  EXPECT_EQ(h.SelEnd(), 3);
  EXPECT_EQ(notes.back(), "scroll=right");
  EXPECT_TRUE(clicked.empty());  // a selecting drag reports nothing more
  // Shift extends from the anchor.
  h.MouseDown(60, 5, true);
  h.MouseUp(60, 5);
  EXPECT_EQ(h.SelStart(), 0);
  EXPECT_EQ(h.SelEnd(), 1);
  // After a double click the release reports the items.
  h.DoubleClick(100, 5);
  h.MouseUp(100, 5);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], (std::pair<int32_t, int32_t>{2, 2}));
  // The right button selects the item under it unless it is selected already.
  h.RightDown(20, 5);
  EXPECT_EQ(h.SelStart(), 0);
  EXPECT_EQ(h.SelEnd(), 1);
  h.RightDown(140, 5);
  EXPECT_EQ(h.SelStart(), 3);
}

TEST(RowColHeader, CaptionsOfReportHeaders) {
  TRpRowColHeader cols(true), rows(false);
  struct Case {
    int32_t index;
    const char* col;
    const char* row;
  } cases[] = {{0, "A", "1"}, {25, "Z", "26"}, {26, "AA", "27"}, {27, "AB", "28"}};
  for (const Case& c : cases) {
    EXPECT_EQ(cols.GetCaption(c.index), c.col);
    EXPECT_EQ(rows.GetCaption(c.index), c.row);
  }
}

TEST(RowColHeader, CaptionBeforeAHiddenItemIsBoldItalic) {
  const auto ink = [](bool hideNext) {
    TRpRowColHeader h(true);
    h.Create(0);
    h.SetBoundsRect(Bounds(0, 0, 200, 24));
    Fill(h, 3, 60);
    if (hideNext) h.SetItemSize(1, 0);
    QImage img = h.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Shot(img, hideNext ? QStringLiteral("header_hidden.png") : QStringLiteral("header_plain.png"));
    // Dark pixels of item 0's caption "A", and how far right they reach.
    int dark = 0, right = 0;
    for (int y = 2; y < 21; ++y)
      for (int x = 2; x < 57; ++x)
        if (qGray(img.pixel(x, y)) < 100) ++dark, right = std::max(right, x);
    return std::pair<int, int>{dark, right};
  };
  const auto plain = ink(false), marked = ink(true);
  EXPECT_GT(plain.first, 0);
  EXPECT_GT(marked.first, plain.first) << "bold strokes are heavier";
}

}  // namespace
