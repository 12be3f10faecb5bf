/*
 * Lays out and draws text inside a cell, and draws cell borders, drop-down buttons, size handles
 * and XOR frames on a TCanvas. DrawCellText and DrawCellTextRects share one layout path. Without
 * wrapping the font is first shrunk to fit. BreakCellText then splits the text into lines, by
 * width for horizontal text or by character count for vertical text. HorizontalLines or
 * VerticalText then either draws each piece or collects its clipped rectangle. A line starting
 * with "~" is a script line, where "^" raises and "_" lowers the single character after it, drawn
 * smaller. Text is walked with CharLenAt so that multibyte characters are stepped over whole.
 */
#include "folium/kit/uRpDrawfunc.h"

#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"

#include <algorithm>
#include <cmath>

namespace folium::kit {

namespace {

// The runtime's Round: halves to even.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

using rtl::CharLenAt;

// A marked line as it shows: without the leading "~" and the markers.
std::string StripMarkers(std::string_view line) {
  // The "~" is dropped only at the very start. Markers count only as single-byte characters, so
  // "~x^2" shows as "x2".
  std::string out;
  size_t i = (!line.empty() && line[0] == '~') ? 1 : 0;
  while (i < line.size()) {
    size_t n = CharLenAt(line, i);
    if (n == 1 && (line[i] == '^' || line[i] == '_')) {
      ++i;
      continue;
    }
    out.append(line.substr(i, n));
    i += n;
  }
  return out;
}

// Counts markers at character starts; a leading "~" is not counted.
int32_t MarkerCount(std::string_view line) {
  int32_t d = 0;
  for (size_t i = 0; i < line.size(); i += CharLenAt(line, i))
    if (line[i] == '^' || line[i] == '_') ++d;
  return d;
}

bool StartsMarked(std::string_view s) { return !s.empty() && s[0] == '~'; }

// Clips one pixel inside each edge of the cell.
TRect Shrunk(const TRect& r) { return TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}; }

// Shared by drawing and measuring: nullptr rects draws, else collects.
void LayOutCellText(TCanvas& canvas, const TRect& rect, std::string_view text, const TTextLayoutRec& layout,
                    std::vector<TRect>* rects);

// Each line takes a row of height L, measured from a sample string. Centred text (VertAlign 2)
// starts at (height - L*n)/2. Bottom-aligned text (1) places lines from the last one upwards,
// starting at Bottom - L. Any other value starts 2 pixels below the top. When the first line is
// marked, a "~" is prefixed to every other line, so the whole cell draws as script lines. The
// caller's vector is changed in place. An empty line is skipped but keeps its row.
void HorizontalLines(TCanvas& canvas, const TRect& rect, std::vector<std::string>& lines,
                     const TTextLayoutRec& layout, std::vector<TRect>* rects) {
  const int32_t n = static_cast<int32_t>(lines.size());
  const int32_t L = canvas.TextHeight("Ag啊");
  const int32_t T = layout.VertAlign == 2 ? (rect.Height() - L * n) / 2 : 2;
  const bool marked = StartsMarked(lines[0]);
  if (marked)
    for (int32_t i = 1; i < n; ++i) lines[i].insert(0, 1, '~');
  const TRect clip = Shrunk(rect);
  for (int32_t i = 0; i < n; ++i) {
    const std::string* line;
    int32_t y;
    if (layout.VertAlign == 1) {
      line = &lines[n - 1 - i];
      y = rect.Bottom - L * (i + 1);
    } else {
      line = &lines[i];
      y = T + rect.Top + L * i;
    }
    if (line->empty()) continue;
    const int32_t w = canvas.TextWidth(*line);
    int32_t x = rect.Left;
    // HorzAlign 0 is left plus 1 pixel, 1 is right minus 1, and 2 is centre. For example, a width
    // of 100 and a text width of 40 give x = Left + 30.
    switch (layout.HorzAlign) {
      case 0: x += 1; break;
      case 1: x += rect.Width() - w - 1; break;
      case 2: x += Round(rect.Width() / 2.0 - w / 2.0); break;
      default: break;
    }
    if (rects) {
      TRect r;
      if (IntersectClip(r, TRect{x, y, x + w, y + L}, clip)) rects->push_back(r);
    } else if (marked) {
      DrawScriptLine(canvas, rect, x, layout.HorzAlign, *line, y);
    } else {
      canvas.TextRect(rect, x, y, *line);
    }
  }
}

// Each line becomes a column C wide, and columns are placed by HorzAlign. Columns lying wholly
// outside the cell are skipped. Within a column, characters stack H apart from a start chosen by
// VertAlign and the character count, and each character is centred in the column.
void VerticalText(TCanvas& canvas, const TRect& rect, const std::vector<std::string>& lines,
                  const TTextLayoutRec& layout, std::vector<TRect>* rects) {
  const int32_t n = static_cast<int32_t>(lines.size());
  const int32_t C = canvas.TextWidth("啊a");
  const int32_t H = canvas.TextHeight("啊");
  int32_t x0 = 0;
  if (layout.HorzAlign == 1) x0 = rect.Width() - C * n;
  else if (layout.HorzAlign == 2) x0 = Round(rect.Width() / 2.0 - C * n / 2.0);
  const TRect clip = Shrunk(rect);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + C * i;
    if (!(x + C > 0 && x < rect.Width())) continue;
    const std::string& line = lines[i];
    const int32_t count = MbcsCharCount(line);
    int32_t y0 = 0;
    if (layout.VertAlign == 1) y0 = rect.Height() - count * H;
    else if (layout.VertAlign == 2) y0 = Round(rect.Height() / 2.0 - count * H / 2.0);
    for (size_t p = 0; p < line.size();) {
      const size_t len = CharLenAt(line, p);
      const std::string_view ch(line.data() + p, len);
      p += len;
      const TSize ext = canvas.TextExtent(ch);
      const int32_t cx = rect.Left + x + Round(C / 2.0 - ext.cx / 2.0);
      const int32_t cy = rect.Top + y0;
      if (rects) {
        TRect r;
        if (IntersectClip(r, TRect{cx, cy, cx + ext.cx, cy + ext.cy}, clip)) rects->push_back(r);
      } else {
        canvas.TextRect(rect, cx, cy, ch);
      }
      y0 += H;
    }
  }
}

// Without wrapping, the font is shrunk to fit, and a size that reaches 0 is raised to 1. A clear
// brush draws text without a background. Empty text, or text that breaks into no lines, draws and
// collects nothing.
void LayOutCellText(TCanvas& canvas, const TRect& rect, std::string_view text, const TTextLayoutRec& layout,
                    std::vector<TRect>* rects) {
  if (text.empty()) return;
  if (layout.WordWrap == 0) {
    ShrinkFontToFit(canvas, rect.Width(), rect.Height(), text);
    if (canvas.Font().Size() == 0) canvas.Font().SetSize(1);
  }
  canvas.Brush().Style = TBrushStyle::bsClear;
  std::vector<std::string> lines;
  BreakCellText(lines, canvas, rect, layout.WordWrap != 0, layout.Horizontal != 0, text);
  if (lines.empty()) return;
  if (layout.Horizontal != 0) HorizontalLines(canvas, rect, lines, layout, rects);
  else VerticalText(canvas, rect, lines, layout, rects);
}

}  // namespace

// An alignment field of 0 leaves the record's value unchanged; 1 to 3 give alignments 0 to 2. Bit
// 16 selects vertical text.
void UnpackLayoutFlags(uint8_t flags, TTextLayoutRec& rec) {
  if (int h = flags & 3) rec.HorzAlign = static_cast<uint8_t>(h - 1);
  if (int v = (flags >> 2) & 3) rec.VertAlign = static_cast<uint8_t>(v - 1);
  rec.Horizontal = (flags & 16) ? 0 : 1;
  rec.WordWrap = (flags >> 6) & 1;
  rec.Byte1 = (flags & 64) ? 0 : 1;
}

// Alignments 0 to 2 are stored as 1 to 3 and anything else as 0. Bits 0-1 hold the horizontal
// alignment, bits 2-3 the vertical one; 16 means vertical text, 32 Byte1 and 64 word wrap. For
// example, HorzAlign 2, VertAlign 1, horizontal, wrapped and Byte1 0 gives 3 | 8 | 64 = 75.
uint8_t PackLayoutFlags(const TTextLayoutRec& rec) {
  auto code = [](uint8_t a) { return a <= 2 ? a + 1 : 0; };
  int f = code(rec.HorzAlign) | (code(rec.VertAlign) << 2);
  if (rec.Horizontal == 0) f |= 16;
  if (rec.Byte1 != 0) f |= 32;
  if (rec.WordWrap != 0) f |= 64;
  return static_cast<uint8_t>(f);
}

void DrawCellText(TCanvas& canvas, const TRect& rect, std::string_view text, const TTextLayoutRec& layout) {
  LayOutCellText(canvas, rect, text, layout, nullptr);
}

void DrawCellTextRects(TCanvas& canvas, const TRect& rect, std::string_view text, std::vector<TRect>& rects,
                       const TTextLayoutRec& layout) {
  // Earlier rects are discarded, so the list holds only this layout's pieces.
  rects.clear();
  LayOutCellText(canvas, rect, text, layout, &rects);
}

// Lines are appended to list, which is not cleared. A lone CR also breaks a line, and a final
// empty line is dropped. Without wrap, or when rect.Bottom is negative, the lines pass through
// unbroken.
void BreakCellText(std::vector<std::string>& list, TCanvas& canvas, const TRect& rect, bool wrap, bool horizontal,
                   std::string_view text) {
  std::vector<std::string> lines = rtl::SplitLines(text, rtl::slLoneCR | rtl::slDropFinalEmpty);
  if (!wrap || rect.Bottom < 0) {
    for (auto& l : lines) list.push_back(std::move(l));
    return;
  }
  int32_t count = 0;
  if (!horizontal) {
    const int32_t h = canvas.TextHeight("啊");
    // Vertical text holds as many characters per column as fit in the height. A height of 50 with
    // characters 16 high gives Round(3.125) = 3; a character height of 0 gives 1.
    count = h > 0 ? Round(static_cast<double>(rect.Height()) / h) : 1;
  }
  for (const auto& line : lines) {
    if (horizontal) WrapTextByWidth(list, canvas, rect, line);
    else SplitTextByCount(list, line, count);
  }
}

// Tries one height step below and then one above, keeping whichever makes the sample character
// narrower. If neither helps, the font is restored and the result is false.
bool ShrinkCanvasFont(TCanvas& canvas) {
  TFont& font = canvas.Font();
  const int32_t w = canvas.TextWidth("啊");
  const int32_t h = font.Height();
  font.SetHeight(h - 1);
  if (canvas.TextWidth("啊") < w) return true;
  font.SetHeight(h + 1);
  if (canvas.TextWidth("啊") < w) return true;
  font.SetHeight(h);  // a step that helps nothing leaves the font as it was
  return false;
}

void ShrinkFontToFit(TCanvas& canvas, int32_t width, int32_t height, std::string_view text) {
  const std::vector<std::string> lines = rtl::SplitLines(text, rtl::slLoneCR | rtl::slDropFinalEmpty);
  // Marked lines are measured as they show, before and after every step.
  std::vector<std::string> shown;
  shown.reserve(lines.size());
  for (const auto& l : lines) shown.push_back(StartsMarked(l) ? StripMarkers(l) : l);
  auto widest = [&]() {
    int32_t w = 0;
    size_t index = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      int32_t lw = canvas.TextWidth(shown[i]);
      if (lw > w) w = lw, index = i;
    }
    return std::pair{w, index};
  };
  // Only the line that was widest at the start is measured again after each step.
  auto [maxWidth, widestIndex] = widest();
  const int32_t n = static_cast<int32_t>(lines.size());
  // The total height is the line count times the height of the sample character. For example, 3
  // lines at 16 give 48, which exceeds a 40-pixel cell and makes the loop shrink.
  int32_t total = n * canvas.TextHeight("啊");
  // Each step makes "啊" narrower, so the loop ends; the bound is a guard
  // against a font whose widths do not behave.
  for (int guard = 0; (total > height || maxWidth > width) && guard < 4096; ++guard) {
    if (!ShrinkCanvasFont(canvas)) break;
    total = n * canvas.TextHeight("啊");
    maxWidth = canvas.TextWidth(shown[widestIndex]);
  }
}

// Greedy wrapping: characters are added until the piece would exceed the width minus 1. A piece
// always holds at least one character, even one wider than the cell. The last piece is always
// pushed, so an empty line yields one empty piece.
void WrapTextByWidth(std::vector<std::string>& list, TCanvas& canvas, const TRect& rect, std::string_view line) {
  const int32_t maxWidth = rect.Width() - 1;
  std::string piece;
  for (size_t i = 0; i < line.size();) {
    const size_t n = CharLenAt(line, i);
    std::string next = piece;
    next.append(line.substr(i, n));
    if (!piece.empty() && canvas.TextWidth(next) > maxWidth) {
      list.push_back(std::move(piece));
      piece.assign(line.substr(i, n));
    } else {
      piece = std::move(next);
    }
    i += n;
  }
  list.push_back(std::move(piece));
}

void SplitTextByCount(std::vector<std::string>& list, std::string_view line, int32_t count) {
  // A cell lower than one character would otherwise give pieces of nothing
  // for ever.
  if (count < 1) count = 1;
  // An empty line still yields one empty piece, so it keeps its column.
  if (line.empty()) {
    list.emplace_back();
    return;
  }
  size_t i = 0;
  while (i < line.size()) {
    size_t start = i;
    // Takes up to count whole characters. With count 2, "abcde" gives "ab", "cd" and "e".
    for (int32_t c = 0; c < count && i < line.size(); ++c) i += CharLenAt(line, i);
    list.emplace_back(line.substr(start, i - start));
  }
}

int32_t MbcsCharCount(std::string_view text) {
  int32_t n = 0;
  for (size_t i = 0; i < text.size(); i += CharLenAt(text, i)) ++n;
  return n;
}

// Finds the first marker at a character start. The text before it goes to head, and the marker
// itself is removed from rest. Without a marker, head takes all of rest, rest is emptied and
// superscript is false.
bool CutAtScriptMarker(std::string& rest, bool& superscript, std::string& head) {
  for (size_t i = 0; i < rest.size(); i += CharLenAt(rest, i)) {
    if (rest[i] == '^' || rest[i] == '_') {
      superscript = rest[i] == '^';
      head = rest.substr(0, i);
      rest.erase(0, i + 1);
      return true;
    }
  }
  superscript = false;
  head = std::move(rest);
  rest.clear();
  return false;
}

void DrawScriptLine(TCanvas& canvas, const TRect& rect, int32_t x, int32_t horzAlign, std::string_view line,
                    int32_t y) {
  // Drops the first byte, which is the "~" prefix.
  std::string rest(line.empty() ? std::string_view{} : line.substr(1));
  if (horzAlign != 0) {
    // The markers take room in the measured width but are not drawn, and the
    // marked characters are drawn smaller.
    const int32_t d = MarkerCount(line);
    const int32_t u = canvas.TextWidth("啊123abc^^__") / 12;
    // u is a unit width taken from the sample string. Right alignment moves the text by u + d*u +
    // d*(u/4), and centring moves it by half of that. For example, u = 8 and d = 2 give 28, or 14
    // when centred.
    const int32_t shift = u + d * u + d * (u / 4);
    x += horzAlign == 1 ? shift : shift / 2;
  }
  const int32_t v = canvas.TextWidth("1jML啊");
  std::string head;
  bool superscript = false;
  while (!rest.empty()) {
    const bool marker = CutAtScriptMarker(rest, superscript, head);
    if (!head.empty()) {
      canvas.TextRect(rect, x, y, head);
      x += canvas.TextWidth(head);
    }
    if (marker && !rest.empty()) {
      TFont& font = canvas.Font();
      const int32_t h = font.Height();
      font.SetHeight(h - h / 4);
      const std::string ch = rest.substr(0, 1);
      // The character after a marker is drawn at a height of h - h/4 (16 becomes 12). It is moved
      // a tenth of v up for "^" or down for "_", and the height is restored afterwards.
      canvas.TextRect(rect, x, superscript ? y - v / 10 : y + v / 10, ch);
      x += canvas.TextWidth(ch);
      rest.erase(0, 1);
      font.SetHeight(h);
    }
  }
}

// A width of 0 draws nothing. A style above 6 falls back to solid.
void DrawBorderLine(TCanvas& canvas, TPoint from, TPoint to, const TBorderLineRec& line) {
  if (line.Width == 0) return;
  TPen& pen = canvas.Pen();
  pen.Color = line.Color;
  pen.Style = line.Style <= 6 ? static_cast<TPenStyle>(line.Style) : TPenStyle::psSolid;
  pen.Width = line.Width;
  canvas.MoveTo(from.X, from.Y);
  canvas.LineTo(to.X, to.Y);
}

void DrawCellBorders(TCanvas& canvas, const TRect& r, const TBorderLineRec& left, const TBorderLineRec& top,
                     const TBorderLineRec& right, const TBorderLineRec& bottom, int32_t sides) {
  canvas.Pen().Mode = TPenMode::pmCopy;
  // A line with style kNoLine is skipped even when its side is requested.
  constexpr uint8_t kNoLine = 5;
  if ((sides & bfLeft) && left.Style != kNoLine)
    DrawBorderLine(canvas, {r.Left, r.Bottom}, {r.Left, left.Width == 2 ? r.Top - 1 : r.Top}, left);
  if ((sides & bfTop) && top.Style != kNoLine) DrawBorderLine(canvas, {r.Left, r.Top}, {r.Right, r.Top}, top);
  if ((sides & bfRight) && right.Style != kNoLine)
    DrawBorderLine(canvas, {r.Right, r.Top}, {r.Right, r.Bottom}, right);
  if ((sides & bfBottom) && bottom.Style != kNoLine)
    DrawBorderLine(canvas, {r.Right, r.Bottom}, {r.Left, r.Bottom}, bottom);
}

bool IntersectClip(TRect& result, const TRect& rect, const TRect& clip) {
  result = TRect{std::max(rect.Left, clip.Left), std::max(rect.Top, clip.Top), std::min(rect.Right, clip.Right),
                 std::min(rect.Bottom, clip.Bottom)};
  // The result must be at least one pixel in each direction, so rects that only touch edges count
  // as no overlap.
  return result.Right - result.Left >= 1 && result.Bottom - result.Top >= 1;
}

void AssignFontRec(TFont& font, const TFontRec& rec) {
  font.SetName(rec.Name);
  font.SetSize(rec.Size);
  font.SetColor(rec.Color);
  font.SetStyle(rec.Style);
}

TRect DropDownButtonRect(const TRect& cell) {
  // The button is 18 wide and sits 2 pixels inside the right, top and bottom edges, which is why
  // cells smaller than 18 in either direction get none.
  return TRect{cell.Right - 20, cell.Top + 2, cell.Right - 2, cell.Bottom - 2};
}

namespace {
bool HasDropDownRoom(const TRect& cell) { return cell.Width() >= 18 && cell.Height() >= 18; }
}  // namespace

bool PtInDropDownButton(TPoint pt, const TRect& cell) {
  if (!HasDropDownRoom(cell)) return false;
  const TRect b = DropDownButtonRect(cell);
  return pt.X >= b.Left && pt.X < b.Right && pt.Y >= b.Top && pt.Y < b.Bottom;
}

void DrawDropDownButton(TCanvas& canvas, const TRect& cell) {
  if (!HasDropDownRoom(cell)) return;
  const TRect b = DropDownButtonRect(cell);
  // The pen and brush are saved here and restored at the end.
  const TPen pen = canvas.Pen();
  const TBrush brush = canvas.Brush();
  // A raised button face with a down arrow, as the system's scroll-down control.
  canvas.Brush() = TBrush{clBtnFace, TBrushStyle::bsSolid};
  canvas.FillRect(b);
  canvas.Pen() = TPen{clSystemColor | COLOR_BTNHIGHLIGHT, 1, TPenStyle::psSolid, TPenMode::pmCopy};
  canvas.MoveTo(b.Left, b.Bottom - 1);
  canvas.LineTo(b.Left, b.Top);
  canvas.LineTo(b.Right - 1, b.Top);
  canvas.Pen().Color = clSystemColor | COLOR_3DDKSHADOW;
  canvas.LineTo(b.Right - 1, b.Bottom - 1);
  canvas.LineTo(b.Left, b.Bottom - 1);
  const int32_t cx = (b.Left + b.Right) / 2;
  const int32_t cy = (b.Top + b.Bottom) / 2;
  // The arrow is a triangle 8 wide and 4 high, centred on the button.
  const TPoint arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
  canvas.Pen().Color = clBtnText;
  canvas.Brush().Color = clBtnText;
  canvas.Polygon(arrow, 3);
  canvas.Pen() = pen;
  canvas.Brush() = brush;
}

void GetSizeHandleRects(const TRect& r, TRect (&h)[8]) {
  // Produces eight 4x4 handles going clockwise from the top-left: corners and edge midpoints. For
  // the rect (0,0,100,50), mx = 48 and my = 23.
  const int32_t mx = Round((r.Left + r.Right - 4) / 2.0);
  const int32_t my = Round((r.Top + r.Bottom - 4) / 2.0);
  const int32_t xs[8] = {r.Left, mx, r.Right - 4, r.Right - 4, r.Right - 4, mx, r.Left, r.Left};
  const int32_t ys[8] = {r.Top, r.Top, r.Top, my, r.Bottom - 4, r.Bottom - 4, r.Bottom - 4, my};
  for (int i = 0; i < 8; ++i) h[i] = Bounds(xs[i], ys[i], 4, 4);
}

void DrawPenRect(TCanvas& canvas, const TRect& r, TColor color, int32_t width) {
  canvas.Pen().Color = color;
  canvas.Pen().Width = width;
  canvas.Rectangle(r);
}

void DrawXorFrame(TCanvas& canvas, const TRect& r, TColor color, int32_t width) {
  const TPen pen = canvas.Pen();
  const TBrush brush = canvas.Brush();
  // A NotXor pen with a clear brush means drawing the same frame twice restores the pixels
  // underneath.
  canvas.Pen() = TPen{color, width, TPenStyle::psSolid, TPenMode::pmNotXor};
  canvas.Brush().Style = TBrushStyle::bsClear;
  canvas.Rectangle(r);
  canvas.Pen() = pen;
  canvas.Brush() = brush;
}

void DrawXorBox(TCanvas& canvas, const TRect& r, TColor color, int32_t width) {
  // Only the pen mode and brush colour are restored; pen colour, width and style and the brush
  // style stay as set here.
  const TPenMode mode = canvas.Pen().Mode;
  const TColor brushColor = canvas.Brush().Color;
  canvas.Pen().Mode = TPenMode::pmNotXor;
  canvas.Pen().Style = TPenStyle::psSolid;
  canvas.Brush().Style = TBrushStyle::bsSolid;
  if (width > 0) DrawPenRect(canvas, r, color, width);
  canvas.Brush().Color = color;
  canvas.Rectangle(r);
  canvas.Pen().Mode = mode;
  canvas.Brush().Color = brushColor;
}

bool IntersectRectNormalized(TRect& result, const TRect& a, const TRect& b) {
  auto norm = [](TRect r) {
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
  };
  const TRect x = norm(a), y = norm(b);
  result = TRect{std::max(x.Left, y.Left), std::max(x.Top, y.Top), std::min(x.Right, y.Right),
                 std::min(x.Bottom, y.Bottom)};
  // Both rects are normalized first. Unlike IntersectClip, a zero-width or zero-height overlap
  // still counts.
  return !(result.Right < result.Left || result.Bottom < result.Top);
}

}  // namespace folium::kit
