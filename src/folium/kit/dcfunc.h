#pragma once
// Measuring on the screen and converting lengths and rectangles; loading a
// picture file.

#include "folium/base/wintypes.h"
#include "folium/kit/Graphics.h"

#include <QImage>

#include <string>
#include <string_view>

namespace folium::kit {

class TWinCanvas;

// One shared canvas on nothing: measures as the screen does.
TWinCanvas& ScratchDC();
int32_t ScreenPixelsPerInch(bool horizontal);
// Pixels for millimetres; halves to even.
int32_t HmToXs(double millimetres, bool horizontal);
TRect MmRectToPixels(const TRect& mm);
void ScaleRect(TRect& r, double factorX, double factorY);
TRect NormalizeRect(const TRect& r);
void SwapInts(int32_t& a, int32_t& b);
// Between device and logical coordinates of a canvas that has a transform.
TRect DPtoLPRect(TWinCanvas& canvas, const TRect& r);
TRect LPtoDPRect(TWinCanvas& canvas, const TRect& r);
TPoint DPtoLPPoint(TWinCanvas& canvas, TPoint p);
TPoint LPtoDPPoint(TWinCanvas& canvas, TPoint p);

// Width of the line with the most bytes, height of that line times the line
// count (a final line break adds an empty line). canvas null: ScratchDC;
// font null: the default GUI font. The canvas keeps its font.
TSize MultiLineTextExtent(TCanvas* canvas, std::string_view text, const TFont* font = nullptr);
// Size of the text wrapped at maxWidth, pieces cut at CR LF, each adding its
// height + 2 once per wrapped line. Empty text: 0 by 0.
TSize WrappedTextExtent(TCanvas* canvas, std::string_view text, int32_t maxWidth);

// The picture in a file (BMP, JPEG, GIF, PNG ...); a null image on failure.
QImage LoadPictureBitmap(const std::string& fileName);
// The pixel's colour as 0x00BBGGRR; 0 for a null image or a point outside.
TColor GetBitmapPixel(const QImage& bitmap, int32_t x, int32_t y);
TSize GetBitmapSize(const QImage& bitmap);

}  // namespace folium::kit
