/*
 * Wraps a Qt push button that sits on one cell of a report, with its size and logical position
 * worked out from a TReportButtonInfo. ApplyInfo(true) takes everything from the info (caption,
 * font, name, click handler, enabled, visible) and then places the button. ApplyInfo(false) only
 * places it again, starting from the button's current size. Every geometry setter changes the Qt
 * button first and then places it again, so a size too big for the cell is cut back. Placement
 * keeps FX/FY in logical coordinates, and SetParentWnd maps them to the window. A click goes
 * through DoClick to OnClick with the button name and the info's report name.
 */
#include "folium/kit/uReportButton.h"

#include "folium/kit/dcfunc.h"
#include "folium/kit/winctrl.h"
#include "platform/codec/qtext.h"

#include <QFont>
#include <QPushButton>

namespace folium::kit {

namespace {

// A negative height is treated like a positive one, so both become a pixel size. A height of zero
// leaves Qt's default size.
QFont QtFontOf(const TFont& f) {
  QFont font(platform::toQ(f.Name()));
  if (f.Height() < 0) font.setPixelSize(-f.Height());
  else if (f.Height() > 0) font.setPixelSize(f.Height());
  font.setBold(f.Style() & fsBold);
  font.setItalic(f.Style() & fsItalic);
  font.setUnderline(f.Style() & fsUnderline);
  font.setStrikeOut(f.Style() & fsStrikeOut);
  return font;
}

// Start of a length inside a span by alignment: 0 start, 1 end, 2 centre
// (truncating toward zero), other: the offset (never negative).
int32_t Align(uint8_t align, int32_t start, int32_t end, int32_t length, int32_t offset) {
  switch (align) {
    case 0: return start;
    case 1: return end - length;
    case 2: return start + (end - start - length) / 2;
    default: return start + (offset < 0 ? 0 : offset);
  }
}

}  // namespace

TReportButton::TReportButton(const TReportButtonInfo& info, HWND parent) : FInfo(info) {
  // The button is owned through a QPointer, so the destructor can tell whether Qt has already
  // deleted it together with its parent.
  FButton = new QPushButton(WidgetOfHandle(parent));
  // The button is the connection's context, so the connection goes away when the button is
  // destroyed.
  QObject::connect(FButton.data(), &QPushButton::clicked, FButton.data(), [this] { DoClick(); });
  Setup();
}

TReportButton::~TReportButton() {
  // FButton is null once Qt has deleted the button along with its parent widget, so this never
  // deletes it twice.
  if (FButton) delete FButton.data();
}

void TReportButton::Setup() {
  // The button is hidden and disabled before ApplyInfo, then SetShown(true) overrides the info's
  // Enabled and Visible flags.
  FButton->hide();
  FButton->setEnabled(false);
  ApplyInfo(true);
  SetShown(true);
}

void TReportButton::ApplyInfo(bool takeAll) {
  if (!FButton) return;
  if (takeAll) {
    FButton->setText(platform::toQ(FInfo.Caption));
    if (FInfo.Font) FButton->setFont(QtFontOf(*FInfo.Font));
  }
  // Placement runs between the two takeAll blocks, so it uses the new caption and font but runs
  // before the info's visibility is applied.
  PlaceInCell(takeAll);
  if (takeAll) {
    FButtonName = FInfo.ButtonName;
    FOnClick = FInfo.OnClick;
    FButton->setEnabled(FInfo.Enabled);
    FButton->setVisible(FInfo.Visible);
  }
}

void TReportButton::PlaceInCell(bool fromInfo) {
  const TRect& cell = FInfo.CellRect;
  // If fromInfo is false, the button's current size is the starting point, and that size may
  // already be a cut-down one.
  int32_t width = fromInfo ? FInfo.Width : FButton->width();
  int32_t height = fromInfo ? FInfo.Height : FButton->height();
  // A positive width that differs from the saved one is a new request, so the earlier cut is
  // forgotten. A width of zero or less falls back to the button's width and keeps the flag.
  // Example: the info width is 0, the button was cut from 80 to 60, and the cell is now 100. Width
  // starts at 60, the flag holds, the saved 80 is restored, and 80 fits.
  if (width <= 0) width = FButton->width();
  else if (width != FSavedWidth) FWidthCut = false;
  if (height <= 0) height = FButton->height();
  else if (height != FSavedHeight) FHeightCut = false;
  // A button narrowed for a small cell wants its own size back.
  if (FWidthCut) {
    width = FSavedWidth;
    FWidthCut = false;
  }
  if (FHeightCut) {
    height = FSavedHeight;
    FHeightCut = false;
  }
  // The full size is remembered before cutting. Example: width 80 in a 60-wide cell saves 80, sets
  // the flag and uses 60.
  if (cell.Width() < width) {
    FSavedWidth = width;
    FWidthCut = true;
    width = cell.Width();
  }
  if (cell.Height() < height) {
    FSavedHeight = height;
    FHeightCut = true;
    height = cell.Height();
  }
  // Only the logical position is computed here. The button moves on screen later, through
  // PositionOnDC or SetParentWnd.
  FX = Align(FInfo.HAlign, cell.Left, cell.Right, width, FInfo.HOffset);
  FY = Align(FInfo.VAlign, cell.Top, cell.Bottom, height, FInfo.VOffset);
  FButton->resize(width, height);
}

void TReportButton::SetInfo(const TReportButtonInfo& info) {
  FInfo = info;
  ApplyInfo(true);
}

void TReportButton::SetCaption(const std::string& caption) {
  if (FButton) FButton->setText(platform::toQ(caption));
}
std::string TReportButton::GetCaption() { return FButton ? platform::fromQ(FButton->text()) : std::string(); }
void TReportButton::SetVisible(bool value) {
  if (FButton) FButton->setVisible(value);
}
// isVisibleTo asks about the button's own visibility relative to its parent, so a hidden parent
// window doesn't make this false.
bool TReportButton::GetVisible() { return FButton && FButton->isVisibleTo(FButton->parentWidget()); }
void TReportButton::SetEnabled(bool value) {
  if (FButton) FButton->setEnabled(value);
}
bool TReportButton::GetEnabled() { return FButton && FButton->isEnabled(); }

void TReportButton::SetShown(bool value) {
  SetEnabled(value);
  SetVisible(value);
}

void TReportButton::SetTop(int32_t value) {
  if (!FButton) return;
  FButton->move(FButton->x(), value);
  // Placing again may cut the button back to the cell size and recomputes FX/FY from the cell. The
  // moved position lasts until the next mapping.
  ApplyInfo(false);
}
int32_t TReportButton::GetTop() { return FButton ? FButton->y() : 0; }
void TReportButton::SetLeft(int32_t value) {
  if (!FButton) return;
  FButton->move(value, FButton->y());
  ApplyInfo(false);
}
int32_t TReportButton::GetLeft() { return FButton ? FButton->x() : 0; }
void TReportButton::SetWidth(int32_t value) {
  if (!FButton) return;
  // If the new width is larger than the cell, the placement that follows cuts it back.
  FButton->resize(value, FButton->height());
  ApplyInfo(false);
}
int32_t TReportButton::GetWidth() { return FButton ? FButton->width() : 0; }
void TReportButton::SetHeight(int32_t value) {
  if (!FButton) return;
  FButton->resize(FButton->width(), value);
  ApplyInfo(false);
}
int32_t TReportButton::GetHeight() { return FButton ? FButton->height() : 0; }

void TReportButton::SetBoundsRect(const TRect& r) {
  if (!FButton) return;
  FButton->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  ApplyInfo(false);
}

TRect TReportButton::GetBoundsRect() {
  if (!FButton) return {};
  const QRect g = FButton->geometry();
  return Bounds(g.x(), g.y(), g.width(), g.height());
}

void TReportButton::MoveTo(TPoint device) {
  if (FButton) FButton->move(device.X, device.Y);
}

void TReportButton::PositionOnDC(TWinCanvas& dc) { MoveTo(LPtoDPPoint(dc, Position())); }

void TReportButton::SetParentWnd(HWND parent) {
  if (!FButton) return;
  if (HandleOfWidget(FButton->parentWidget()) != parent) {
    // Qt hides a widget when its parent changes, so the visibility is read first and set again
    // after setParent.
    const bool visible = FButton->isVisibleTo(FButton->parentWidget());
    FButton->setParent(WidgetOfHandle(parent));
    FButton->setVisible(visible);
  }
  if (FMapper) {
    // A mapper set by the editor takes the place of the parent window's canvas, so the button
    // follows the editor's zoom.
    MoveTo(FMapper(Position()));
    return;
  }
  TWinCanvas dc;
  dc.SetWindow(FindWindow(parent));
  PositionOnDC(dc);
}

void TReportButton::DoClick() {
  if (FOnClick) FOnClick(FButtonName, FInfo.ReportName);
}

}  // namespace folium::kit
