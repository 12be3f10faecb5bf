#pragma once
// Cell drawing: cell text by its layout (wrapping, shrinking, alignment,
// vertical text, superscript and subscript marks), cell borders, and the
// small drawing helpers of the grids (drop-down button, sizing handles,
// xor frames).

#include "folium/base/wintypes.h"
#include "folium/kit/Graphics.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folium::kit {

// Layout of a cell's text. Stored in one flags byte (PackLayoutFlags):
//   bits 0-1  horizontal alignment + 1 (0: not given)
//   bits 2-3  vertical alignment + 1 (0: not given)
//   bit 4     vertical text (Horizontal == 0)
//   bit 5     Byte1 != 0
//   bit 6     word wrap
// The default byte 47: centred both ways, horizontal, no wrap, bit 5 set.
struct TTextLayoutRec {
  uint8_t WordWrap = 0;    // 0: shrink the font until the text fits
  uint8_t Byte1 = 1;       // kept for the stored byte; nothing draws by it
  uint8_t Horizontal = 1;  // 0: each line is a column of characters
  uint8_t VertAlign = 2;   // 0 top, 1 bottom, 2 centre
  uint8_t HorzAlign = 2;   // 0 left, 1 right, 2 centre
  friend bool operator==(const TTextLayoutRec&, const TTextLayoutRec&) = default;
};

inline constexpr uint8_t kDefaultLayoutFlags = 47;

void UnpackLayoutFlags(uint8_t flags, TTextLayoutRec& rec);
uint8_t PackLayoutFlags(const TTextLayoutRec& rec);

// One side of a cell's border.
struct TBorderLineRec {
  TColor Color = clBlack;
  uint8_t Width = 1;  // 0 draws nothing
  uint8_t Style = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6 inside frame
  uint8_t Reserved1 = 0;
  uint8_t Reserved2 = 0;
};

// Side flags of DrawCellBorders.
enum : int32_t { bfLeft = 2, bfTop = 4, bfRight = 8, bfBottom = 16 };

// The font part of a cell style.
struct TFontRec {
  TColor Color = clBlack;
  int32_t Size = 9;
  uint8_t Style = 0;
  std::string Name = "宋体";  // at most 34 bytes
};

void DrawCellText(TCanvas& canvas, const TRect& rect, std::string_view text, const TTextLayoutRec& layout);
// Prepares as DrawCellText but draws nothing: the rectangles the text would
// cover (one per line, or one per character of vertical text), cut to the
// cell rectangle shrunk by 1 pixel.
void DrawCellTextRects(TCanvas& canvas, const TRect& rect, std::string_view text, std::vector<TRect>& rects,
                       const TTextLayoutRec& layout);

void BreakCellText(std::vector<std::string>& list, TCanvas& canvas, const TRect& rect, bool wrap, bool horizontal,
                   std::string_view text);
void ShrinkFontToFit(TCanvas& canvas, int32_t width, int32_t height, std::string_view text);
// One step smaller, measured on "啊"; false (font unchanged) when no step helps.
bool ShrinkCanvasFont(TCanvas& canvas);
void WrapTextByWidth(std::vector<std::string>& list, TCanvas& canvas, const TRect& rect, std::string_view line);
// Pieces of count characters; a count below 1 is taken as 1.
void SplitTextByCount(std::vector<std::string>& list, std::string_view line, int32_t count);
int32_t MbcsCharCount(std::string_view text);
// head := the text before the first "^" or "_" of rest (whole characters),
// superscript := whether it was "^", rest := the text after the marker.
// Without a marker head is the whole rest and rest becomes empty; answers
// whether a marker was found.
bool CutAtScriptMarker(std::string& rest, bool& superscript, std::string& head);
void DrawScriptLine(TCanvas& canvas, const TRect& rect, int32_t x, int32_t horzAlign, std::string_view line,
                    int32_t y);

void DrawBorderLine(TCanvas& canvas, TPoint from, TPoint to, const TBorderLineRec& line);
void DrawCellBorders(TCanvas& canvas, const TRect& rect, const TBorderLineRec& left, const TBorderLineRec& top,
                     const TBorderLineRec& right, const TBorderLineRec& bottom, int32_t sides);
bool IntersectClip(TRect& result, const TRect& rect, const TRect& clip);

// Helpers of the grids.
void AssignFontRec(TFont& font, const TFontRec& rec);
TRect DropDownButtonRect(const TRect& cell);
bool PtInDropDownButton(TPoint pt, const TRect& cell);
void DrawDropDownButton(TCanvas& canvas, const TRect& cell);
// Clockwise from the top-left corner.
void GetSizeHandleRects(const TRect& r, TRect (&handles)[8]);
void DrawPenRect(TCanvas& canvas, const TRect& r, TColor color, int32_t width);
void DrawXorFrame(TCanvas& canvas, const TRect& r, TColor color, int32_t width);
void DrawXorBox(TCanvas& canvas, const TRect& r, TColor color, int32_t width);
bool IntersectRectNormalized(TRect& result, const TRect& a, const TRect& b);

}  // namespace folium::kit
