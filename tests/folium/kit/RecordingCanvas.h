#pragma once
// A canvas with simple, exact metrics that records what is drawn: a
// single-byte character is |h|/2 wide, a double-byte one |h|, every text is
// |h| high, where h is the font height (a positive height counts 4/5).

#include "folium/kit/Graphics.h"
#include "rtl/AnsiText.h"

#include <string>
#include <vector>

namespace folium::kit::test {

struct TTextCall {
  int32_t X, Y;
  std::string Text;
  int32_t FontHeight;
  TRect Clip;
};

struct TLineCall {
  TPoint From, To;
  TColor Color;
  int32_t Width;
  TPenStyle Style;
};

class TRecordingCanvas : public TCanvas {
 public:
  // Heights whose magnitude is below this measure as this (a font that
  // cannot get smaller).
  int32_t MinPixels = 1;

  int32_t Pixels() const {
    int32_t h = const_cast<TRecordingCanvas*>(this)->Font().Height();
    int32_t px = h < 0 ? -h : h * 4 / 5;
    if (h == 0) px = 12;
    return px < MinPixels ? MinPixels : px;
  }

  TSize TextExtent(std::string_view text) override {
    const int32_t px = Pixels();
    int32_t w = 0;
    for (size_t i = 0; i < text.size();) {
      if (rtl::IsGBKLeadByte(text[i]) && i + 1 < text.size()) {
        w += px;
        i += 2;
      } else {
        w += px / 2;
        i += 1;
      }
    }
    return {w, px};
  }
  void TextOut(int32_t x, int32_t y, std::string_view text) override {
    Texts.push_back({x, y, std::string(text), Font().Height(), {}});
  }
  void TextRect(const TRect& clip, int32_t x, int32_t y, std::string_view text) override {
    Texts.push_back({x, y, std::string(text), Font().Height(), clip});
  }
  void LineTo(int32_t x, int32_t y) override {
    Lines.push_back({FPenPos, {x, y}, Pen().Color, Pen().Width, Pen().Style});
    FPenPos = {x, y};
  }
  void Rectangle(const TRect& r) override { Rects.push_back(r); }
  void FillRect(const TRect& r) override { Rects.push_back(r); }
  void Polygon(const TPoint*, int32_t) override {}

  std::vector<TTextCall> Texts;
  std::vector<TLineCall> Lines;
  std::vector<TRect> Rects;
};

}  // namespace folium::kit::test
