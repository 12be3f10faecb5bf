#include "folium/kit/uRpDrawfunc.h"

#include "RecordingCanvas.h"
#include "folium/kit/winctrl.h"

#include <gtest/gtest.h>

#include <QImage>

namespace folium::kit {
namespace {

using test::TRecordingCanvas;

// Byte1 is 0 when wrapping and 1 otherwise, so that records built here compare equal to what
// UnpackLayoutFlags produces. Alignment codes are horizontal 0 left, 1 right, 2 centre and
// vertical 0 top, 1 bottom, 2 middle; horizontal 1 means horizontal text.
TTextLayoutRec Layout(uint8_t wrap, uint8_t horizontal, uint8_t v, uint8_t h) {
  TTextLayoutRec r;
  r.WordWrap = wrap;
  r.Byte1 = wrap ? 0 : 1;
  r.Horizontal = horizontal;
  r.VertAlign = v;
  r.HorzAlign = h;
  return r;
}

// One expected text output: its origin, the string drawn and the font height in force at that
// moment.
struct TExpectedText {
  int32_t X, Y;
  const char* Text;
  int32_t FontHeight;
};

// Fails at once when the counts differ, so the loop never reads past the recorded texts.
void ExpectTexts(const TRecordingCanvas& c, std::initializer_list<TExpectedText> expected) {
  ASSERT_EQ(c.Texts.size(), expected.size());
  size_t i = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(i);
    const auto& t = c.Texts[i++];
    EXPECT_EQ(t.Text, e.Text);
    EXPECT_EQ(t.X, e.X);
    EXPECT_EQ(t.Y, e.Y);
    EXPECT_EQ(t.FontHeight, e.FontHeight);
  }
}

// Each alignment code is stored plus one in two bits: horizontal in bits 0-1 and vertical in bits
// 2-3. 16 marks vertical text, 32 horizontal text and 64 wrapping. The default 47 = 3 + (3 << 2) +
// 32 is centre, middle, horizontal.
TEST(LayoutFlags, PackAndUnpack) {
  struct Case {
    TTextLayoutRec Rec;
    uint8_t Flags;
    bool RoundTrip;
  } cases[] = {
      {Layout(0, 1, 2, 2), 47, true},                      // the default: centred, horizontal, no wrap
      {Layout(1, 0, 0, 1), 2 | (1 << 2) | 16 | 64, true},  // right, top, vertical, wrap
      {Layout(0, 1, 1, 0), 1 | (2 << 2) | 32, true},
      {TTextLayoutRec{0, 0, 1, 3, 3}, 0, false},  // alignment out of range: code 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Flags));
    EXPECT_EQ(PackLayoutFlags(c.Rec), c.Flags);
    if (!c.RoundTrip) continue;
    // Every field starts at 9, so the comparison shows that Unpack wrote each one.
    TTextLayoutRec back{9, 9, 9, 9, 9};
    UnpackLayoutFlags(c.Flags, back);
    EXPECT_EQ(back, c.Rec);
  }
  // Bits 0-3 clear: the alignments stay as they were.
  TTextLayoutRec keep = Layout(0, 1, 0, 1);
  UnpackLayoutFlags(16 | 64, keep);
  EXPECT_EQ(keep.HorzAlign, 1);
  EXPECT_EQ(keep.VertAlign, 0);
  EXPECT_EQ(keep.Horizontal, 0);
  EXPECT_EQ(keep.WordWrap, 1);
}

// Empty text draws nothing, and the rect version also empties the output vector rather than
// leaving stale rects in it.
TEST(CellText, EmptyTextDrawsNothing) {
  TRecordingCanvas c;
  DrawCellText(c, Rect(0, 0, 50, 20), "", Layout(0, 1, 2, 2));
  EXPECT_TRUE(c.Texts.empty());
  std::vector<TRect> rects{Rect(1, 1, 2, 2)};
  DrawCellTextRects(c, Rect(0, 0, 50, 20), "", rects, Layout(0, 1, 2, 2));
  EXPECT_TRUE(rects.empty());
}

TEST(CellText, HorizontalAlignment) {
  // "ab" is 12 wide and 12 high in a cell 100 by 30 at (10, 20).
  const TRect cell = Rect(10, 20, 110, 50);
  // Worked from the cell's left 10: right is 10 + 100 - 12 - 1 = 97, and centre is 10 + round(100
  // / 2 - 12 / 2) = 54.
  struct Case {
    uint8_t V, H;
    int32_t X, Y;
  } cases[] = {
      {0, 0, 11, 22},  // left: +1; top: margin 2
      {0, 1, 97, 22},  // right: width - w - 1
      {0, 2, 54, 22},  // centre: round(50 - 6)
      {2, 0, 11, 29},  // middle: (30 - 12) div 2
      {1, 0, 11, 38},  // bottom: bottom - L
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "v " << int(k.V) << " h " << int(k.H));
    TRecordingCanvas c;
    DrawCellText(c, cell, "ab", Layout(0, 1, k.V, k.H));
    ExpectTexts(c, {{k.X, k.Y, "ab", -12}});
    // Each text is clipped to the whole cell, and the brush is left clear so text draws without a
    // background.
    EXPECT_EQ(c.Texts[0].Clip, cell);
    EXPECT_EQ(c.Brush().Style, TBrushStyle::bsClear);
  }
  // Bottom alignment stacks the lines from the last one upwards.
  TRecordingCanvas c;
  // 'b' goes at 50 - 12 = 38 and 'a' one line height above it at 26, so the texts are recorded in
  // reverse order.
  DrawCellText(c, cell, "a\r\nb", Layout(0, 1, 1, 0));
  ExpectTexts(c, {{11, 38, "b", -12}, {11, 26, "a", -12}});
}

// Lines are fitted into the cell width minus one, and breaks fall only between whole characters.
TEST(CellText, WrapsAtWidthMinusOneWithoutSplittingCharacters) {
  struct Case {
    int32_t Width;
    const char* Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {31, "a啊啊啊", {"a啊啊", "啊"}},  // "a啊啊" is 30 = width - 1: still fits
      {30, "a啊啊啊", {"a啊", "啊啊"}},
      {20, "啊b啊", {"啊b", "啊"}},
      {5, "啊啊", {"啊", "啊"}},             // a character wider than the cell stands alone
      {31, "ab\r\n\r\ncd", {"ab", "", "cd"}},  // an empty line stays one empty line
  };
  // 'a' plus two double-byte characters is 6 + 24 = 30. At width 31 the limit is 30 and it fits;
  // at width 30 the limit is 29, so only 'a' plus one (18) does.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Text);
    TRecordingCanvas c;
    std::vector<std::string> lines;
    BreakCellText(lines, c, Rect(0, 0, k.Width, 100), true, true, k.Text);
    EXPECT_EQ(lines, k.Lines);
  }
  TRecordingCanvas c;
  DrawCellText(c, Rect(0, 0, 31, 100), "a啊啊啊", Layout(1, 1, 0, 0));
  // With wrapping on, the second line sits one line height (12) below the first, at y = 14.
  ExpectTexts(c, {{1, 2, "a啊啊", -12}, {1, 14, "啊", -12}});
}

// When text does not fit, the font is made one unit smaller at a time until it fits or the canvas
// refuses the next size. Everything is then drawn at the final height.
TEST(CellText, ShrinksOneHeightUnitAtATime) {
  struct Case {
    const char* Name;
    const char* Text;
    TRect Cell;
    int32_t MinPixels;
    int32_t Height;
  } cases[] = {
      {"four characters into 30", "啊啊啊啊", Rect(0, 0, 30, 30), 1, -7},
      {"two lines into 20 high", "a\r\nb", Rect(0, 0, 100, 20), 1, -10},
      {"font cannot get smaller", "啊啊啊啊", Rect(0, 0, 30, 30), 10, -10},
      // Marked lines are measured as they show ("m2"), before and after each step.
      {"marked line", "~m^2", Rect(0, 0, 10, 30), 1, -11},
      {"fits already", "ab", Rect(0, 0, 30, 30), 1, -12},
  };
  // At height -8 the four double-byte characters are 32 wide, more than 30 - 1, and at -7 they are
  // 28, so shrinking stops at -7. Two lines at -10 need exactly 20 of the 20-high cell.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TRecordingCanvas c;
    // Smallest pixel size the recording canvas accepts; it ends the shrink loop early.
    c.MinPixels = k.MinPixels;
    DrawCellText(c, k.Cell, k.Text, Layout(0, 1, 0, 0));
    EXPECT_EQ(c.Font().Height(), k.Height);
    ASSERT_FALSE(c.Texts.empty());
    EXPECT_EQ(c.Texts[0].FontHeight, k.Height);
  }
  // Never wrapped: one line stays one text.
  TRecordingCanvas c;
  DrawCellText(c, Rect(0, 0, 30, 30), "啊啊啊啊", Layout(0, 1, 0, 0));
  EXPECT_EQ(c.Texts.size(), 1u);
}

// The height moves one step toward zero whatever its sign: -12 becomes -11 and 20 becomes 19.
TEST(CellText, ShrinkStepTriesBothDirections) {
  TRecordingCanvas negative;
  negative.Font().SetHeight(-12);
  EXPECT_TRUE(ShrinkCanvasFont(negative));
  EXPECT_EQ(negative.Font().Height(), -11);
  TRecordingCanvas positive;
  positive.Font().SetHeight(20);
  EXPECT_TRUE(ShrinkCanvasFont(positive));
  EXPECT_EQ(positive.Font().Height(), 19);
  // The default canvas font is -12, so a floor of 12 refuses the step.
  TRecordingCanvas floor;
  floor.MinPixels = 12;
  EXPECT_FALSE(ShrinkCanvasFont(floor));
  EXPECT_EQ(floor.Font().Height(), -12);  // a failed step changes nothing
}

// Each line becomes a column of characters stacked downward, with columns running left to right
// and each character centred in the 18-wide column. The wide one lands at (18 - 12) / 2 = 3, and
// '1' at 18 + (18 - 6) / 2 = 24.
TEST(CellText, VerticalTextInColumns) {
  // Column width C = width("啊a") = 18; character height 12.
  const TRect cell = Rect(0, 0, 100, 100);
  struct Case {
    const char* Name;
    uint8_t V, H;
    std::initializer_list<TExpectedText> Texts;
  } cases[] = {
      {"top left", 0, 0, {{3, 0, "啊", -12}, {3, 12, "啊", -12}, {24, 0, "1", -12}, {24, 12, "2", -12}}},
      // The last column ends at the right edge: 64 + 2 * 18 = 100.
      {"right", 0, 1, {{67, 0, "啊", -12}, {67, 12, "啊", -12}, {88, 0, "1", -12}, {88, 12, "2", -12}}},
      {"bottom", 1, 0, {{3, 76, "啊", -12}, {3, 88, "啊", -12}, {24, 76, "1", -12}, {24, 88, "2", -12}}},
      {"middle", 2, 2, {{35, 38, "啊", -12}, {35, 50, "啊", -12}, {56, 38, "1", -12}, {56, 50, "2", -12}}},
  };
  // For middle and centre, the two columns take 36 of 100 and start at 32, so the wide character
  // is at 32 + 3 = 35. Two characters take 24 of 100 high and start at 38.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TRecordingCanvas c;
    DrawCellText(c, cell, "啊啊\r\n12", Layout(0, 0, k.V, k.H));
    ExpectTexts(c, k.Texts);
  }
}

TEST(CellText, VerticalWrapInLowCellEnds) {
  // round(5 / 12) = 0 characters per column must not split for ever.
  TRecordingCanvas c;
  // With zero characters per column, each character gets a column of its own: the wide one at 3
  // and 'b' at 18 + 6 = 24.
  DrawCellText(c, Rect(0, 0, 40, 5), "啊b", Layout(1, 0, 0, 0));
  ExpectTexts(c, {{3, 0, "啊", -12}, {24, 0, "b", -12}});
  std::vector<std::string> pieces;
  // A count of 0 gives one character per piece.
  SplitTextByCount(pieces, "ab啊", 0);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "啊"}));
  pieces.clear();
  // The count is in characters, not bytes: a double-byte character counts as one.
  SplitTextByCount(pieces, "啊ab啊", 2);
  EXPECT_EQ(pieces, (std::vector<std::string>{"啊a", "b啊"}));
  EXPECT_EQ(MbcsCharCount("啊ab\xB0"), 4);  // a lone lead byte at the end counts once
}

TEST(CellText, SuperscriptAndSubscript) {
  // v = width("1jML啊") = 36, so marks move by 3; marked characters are drawn
  // at height -12 - (-12 div 4) = -9.
  const TRect cell = Rect(0, 0, 100, 30);
  struct Case {
    const char* Name;
    const char* Text;
    uint8_t H;
    std::initializer_list<TExpectedText> Texts;
  } cases[] = {
      {"raised 2", "~m^2", 0, {{1, 2, "m", -12}, {7, -1, "2", -9}}},
      {"lowered 2", "~H_2O", 0, {{1, 2, "H", -12}, {7, 5, "2", -9}, {11, 2, "O", -12}}},
      // right: 100 - 24 - 1, then + u + d*u + d*(u div 4) with u = 72 div 12
      {"right aligned", "~m^2", 1, {{88, 2, "m", -12}, {94, -1, "2", -9}}},
      {"centred", "~m^2", 2, {{44, 2, "m", -12}, {50, -1, "2", -9}}},
      {"later lines marked too", "~a^2\r\nb_1", 0,
       {{1, 2, "a", -12}, {7, -1, "2", -9}, {1, 14, "b", -12}, {7, 17, "1", -9}}},
      {"unmarked text keeps its marks", "m^2", 0, {{1, 2, "m^2", -12}}},
  };
  // A leading '~' turns marking on for the whole text. '^' raises and '_' lowers the next
  // character by 3 and draws it at -9, so the raised '2' sits at 2 - 3 = -1. The font is back at
  // -12 afterwards.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TRecordingCanvas c;
    DrawCellText(c, cell, k.Text, Layout(0, 1, 0, k.H));
    ExpectTexts(c, k.Texts);
    EXPECT_EQ(c.Font().Height(), -12);
  }
  // A marker byte inside a double-byte character is no marker.
  std::string rest = "\x81^x^2";
  std::string head;
  bool sup = false;
  // The '^' right after the lead byte is skipped and the cut falls at the next one. head gets the
  // text before it, rest the text after it, and sup is set because the marker is '^'.
  EXPECT_TRUE(CutAtScriptMarker(rest, sup, head));
  EXPECT_EQ(head, "\x81^x");
  EXPECT_EQ(rest, "2");
  EXPECT_TRUE(sup);
}

// DrawCellTextRects works out where each piece would go without drawing any text.
TEST(CellText, RectsFollowTheLayout) {
  TRecordingCanvas c;
  std::vector<TRect> rects;
  DrawCellTextRects(c, Rect(0, 0, 100, 30), "ab\r\ncd", rects, Layout(0, 1, 0, 0));
  EXPECT_EQ(rects, (std::vector<TRect>{Rect(1, 2, 13, 14), Rect(1, 14, 13, 26)}));
  EXPECT_TRUE(c.Texts.empty());
  // Cut to the cell shrunk by 1; what falls outside is left out.
  DrawCellTextRects(c, Rect(0, 0, 100, 20), "a\r\nb\r\nc", rects, Layout(1, 1, 0, 1));
  // Right-aligned, 'a' starts at 100 - 6 - 1 = 93. The second line would end at 26 and is cut to
  // 19. The third would start at 26, below 19, so it is dropped.
  EXPECT_EQ(rects, (std::vector<TRect>{Rect(93, 2, 99, 14), Rect(93, 14, 99, 19)}));
  DrawCellTextRects(c, Rect(0, 0, 100, 100), "啊b", rects, Layout(0, 0, 0, 0));
  // Vertical text gives one rect per character in its column: the wide one 12 wide at x = 3, the
  // narrow one centred at 6.
  EXPECT_EQ(rects, (std::vector<TRect>{Rect(3, 1, 15, 12), Rect(6, 12, 12, 24)}));
}

TEST(CellBorders, SideFlagsAndNoLineStyle) {
  const TRect r = Rect(10, 10, 50, 40);
  // The first three fields used here are colour, width and line style; style 5 draws nothing and
  // width 0 draws nothing.
  TBorderLineRec line{clRed, 1, 0, 0, 0};
  TBorderLineRec none{clBlue, 1, 5, 0, 0};
  TBorderLineRec thick{clGreen, 2, 0, 0, 0};
  TBorderLineRec zero{clGreen, 0, 0, 0, 0};
  struct Case {
    const char* Name;
    TBorderLineRec L, T, R, B;
    int32_t Sides;
    std::vector<std::pair<TPoint, TPoint>> Lines;
  } cases[] = {
      {"left and top", line, line, line, line, 6, {{{10, 40}, {10, 10}}, {{10, 10}, {50, 10}}}},
      {"all four", line, line, line, line, 30,
       {{{10, 40}, {10, 10}}, {{10, 10}, {50, 10}}, {{50, 10}, {50, 40}}, {{50, 40}, {10, 40}}}},
      {"style 5 skipped", line, none, none, line, 30, {{{10, 40}, {10, 10}}, {{50, 40}, {10, 40}}}},
      {"left of width 2 one pixel higher", thick, zero, zero, zero, 30, {{{10, 40}, {10, 9}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TRecordingCanvas c;
    // Starting from pmNotXor shows that the pen ends in pmCopy after drawing.
    c.Pen().Mode = TPenMode::pmNotXor;
    DrawCellBorders(c, r, k.L, k.T, k.R, k.B, k.Sides);
    ASSERT_EQ(c.Lines.size(), k.Lines.size());
    for (size_t i = 0; i < k.Lines.size(); ++i) {
      EXPECT_EQ(c.Lines[i].From, k.Lines[i].first);
      EXPECT_EQ(c.Lines[i].To, k.Lines[i].second);
    }
    EXPECT_EQ(c.Pen().Mode, TPenMode::pmCopy);
  }
}

// The drop-down glyph and its hit area need a rect at least 18 high; at 17 nothing is drawn and no
// point hits it.
TEST(DrawHelpers, DropDownButtonNeedsEighteenPixels) {
  TRecordingCanvas c;
  DrawDropDownButton(c, Rect(0, 0, 100, 17));
  EXPECT_TRUE(c.Rects.empty());
  EXPECT_FALSE(PtInDropDownButton({90, 8}, Rect(0, 0, 100, 17)));
  DrawDropDownButton(c, Rect(0, 0, 100, 18));
  EXPECT_FALSE(c.Rects.empty());
  EXPECT_TRUE(PtInDropDownButton({90, 8}, Rect(0, 0, 100, 18)));
  EXPECT_FALSE(PtInDropDownButton({50, 8}, Rect(0, 0, 100, 18)));
}

TEST(DrawHelpers, SizeHandlesAndNormalizedIntersection) {
  TRect h[8];
  // Handles are 4 by 4, and the midpoints use (start + end - 4) / 2 rounded to even, so 18.5 gives
  // 18 and 8.5 gives 8.
  GetSizeHandleRects(Rect(0, 0, 41, 21), h);
  EXPECT_EQ(h[0], Rect(0, 0, 4, 4));
  EXPECT_EQ(h[1], Rect(18, 0, 22, 4));  // (0 + 41 - 4) / 2 = 18.5, to even
  EXPECT_EQ(h[4], Rect(37, 17, 41, 21));
  EXPECT_EQ(h[7], Rect(0, 8, 4, 12));  // (0 + 21 - 4) / 2 = 8.5
  TRect out;
  // The first rect is given with its corners reversed and is normalized to (0, 0, 10, 10) before
  // the intersection.
  EXPECT_TRUE(IntersectRectNormalized(out, Rect(10, 10, 0, 0), Rect(5, 5, 20, 20)));
  EXPECT_EQ(out, Rect(5, 5, 10, 10));
  EXPECT_FALSE(IntersectRectNormalized(out, Rect(0, 0, 4, 4), Rect(6, 6, 9, 9)));
}

// Pictures of drawn cells for a person to look at (written next to the test).
TEST(CellText, PicturesOfDrawnCells) {
  // Draws five bordered cells with a real canvas into a saved image, then checks only that the
  // inside of each cell holds some dark pixels.
  QImage image(420, 130, QImage::Format_RGB32);
  image.fill(Qt::white);
  TWinCanvas canvas;
  canvas.BeginDevice(&image);
  struct Cell {
    TRect R;
    const char* Text;
    TTextLayoutRec L;
  } cells[] = {
      {Rect(5, 5, 105, 60), "增值税纳税申报表", Layout(1, 1, 2, 2)},
      {Rect(110, 5, 200, 60), "应纳税额合计（元）", Layout(0, 1, 2, 2)},
      {Rect(205, 5, 260, 125), "附列资料", Layout(0, 0, 2, 2)},
      {Rect(265, 5, 415, 60), "~H_2O + CO_2 = m^3", Layout(0, 1, 2, 0)},
      {Rect(5, 65, 200, 125), "第一行\r\n第二行右对齐", Layout(1, 1, 1, 1)},
  };
  const TBorderLineRec b{clBlack, 1, 0, 0, 0};
  for (const auto& c : cells) {
    // Reset before each cell because DrawCellText can leave the font shrunk.
    canvas.Font() = TFont();
    canvas.Font().SetSize(11);
    DrawCellBorders(canvas, c.R, b, b, b, b, 30);
    DrawCellText(canvas, c.R, c.Text, c.L);
  }
  canvas.EndDevice();
  ASSERT_TRUE(image.save("kit_cells.png"));
  for (const auto& c : cells) {
    SCOPED_TRACE(c.Text);
    int dark = 0;
    // Starts two pixels in from each edge so the border lines themselves are not counted.
    for (int y = c.R.Top + 2; y < c.R.Bottom - 2; ++y)
      for (int x = c.R.Left + 2; x < c.R.Right - 2; ++x)
        if (qGray(image.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 10);
  }
}

}  // namespace
}  // namespace folium::kit
