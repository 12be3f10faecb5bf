#pragma once
// Fonts, pens, brushes and the canvas the engine draws with.
//
// TCanvas is abstract: TWinCanvas (winctrl.h) draws over QPainter on a
// window, a QImage or a printer; tests use a canvas that records. Drawing
// code measures and draws only through these operations, with Windows
// conventions: text is placed by its top-left corner, rectangles exclude
// their right and bottom edges, font heights follow the Windows rule
// (negative: character height in pixels; positive: cell height).

#include "folium/base/wintypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace folium::kit {

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont {
 public:
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  // Windows rule: negative = character height, positive = cell height, pixels.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t h) { FHeight = h; }
  // Points, through the canvas's pixels per inch.
  int32_t Size() const;
  void SetSize(int32_t points);
  TColor Color() const { return FColor; }
  void SetColor(TColor c) { FColor = c; }
  uint8_t Style() const { return FStyle; }
  void SetStyle(uint8_t style) { FStyle = style; }
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  // Keeps the size in points.
  void SetPixelsPerInch(int32_t ppi);

 private:
  std::string FName = "宋体";
  int32_t FHeight = -12;  // 9 points at 96 pixels per inch
  TColor FColor = clWindowText;
  uint8_t FStyle = 0;
  int32_t FPixelsPerInch = 96;
};

enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode : uint8_t { pmCopy, pmNotXor, pmXor, pmNot };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas();

  TFont& Font() { return FFont; }
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TPoint PenPos() const { return FPenPos; }

  virtual TSize TextExtent(std::string_view text) = 0;
  int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }

  // Text at (x, y) as its top-left corner; the brush fills behind it unless clear.
  virtual void TextOut(int32_t x, int32_t y, std::string_view text) = 0;
  // The same, clipped to the rectangle.
  virtual void TextRect(const TRect& clip, int32_t x, int32_t y, std::string_view text) = 0;
  virtual void MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // Outline with the pen, inside with the brush.
  virtual void Rectangle(const TRect& r) = 0;
  virtual void FillRect(const TRect& r) = 0;
  virtual void Polygon(const TPoint* points, int32_t count) = 0;

 protected:
  TPoint FPenPos;

 private:
  TFont FFont;
  TPen FPen;
  TBrush FBrush;
};

}  // namespace folium::kit
