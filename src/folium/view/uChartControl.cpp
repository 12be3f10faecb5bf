// The chart control over chart cells, drawn by the chart renderer.

#include "folium/view/uChartControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "folium/kit/winctrl.h"
#include "folium/view/uChartPaint.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Drawing is switched by property 2 alone: SetProperty stores it in FActive, GetProperty reports
// true only for this id while active, and paintEvent draws the chart only then, otherwise leaving
// plain white.
constexpr int32_t kDrawProperty = 2;
// Command matches this prefix, trailing space included; the rest of the text is read as the chart.
const std::string kSetOption = "setchartoption ";

// Mouse tracking is on, so mousemove reaches the control's Fire even with no button held.
class TChartWidget : public QWidget {
 public:
  explicit TChartWidget(TChartControl& control) : FControl(control) {
    setMouseTracking(true);
    // paintEvent fills the whole rectangle white first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (FControl.GetProperty(kDrawProperty)) TChartRenderer::paint(p, rect(), FControl.Chart());
  }
  void mousePressEvent(QMouseEvent* e) override { Fire("mousedown", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Fire("mouseup", e); }
  void mouseMoveEvent(QMouseEvent* e) override { Fire("mousemove", e); }

 private:
  void Fire(const char* event, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    FControl.Fire(event, p.x(), p.y());
  }
  TChartControl& FControl;
};

// Empty until SetChartControlMaker sets it, then CreateChartControl uses it.
TChartControlMaker& Maker() {
  static TChartControlMaker maker;
  return maker;
}

}  // namespace

// The widget starts hidden with no parent; SetParentWnd shows it once a parent is given.
TChartControl::TChartControl() : FChart(std::make_unique<TPlotwiseInfo>()) {
  FWidget = new TChartWidget(*this);
  FWidget->hide();
}

TChartControl::~TChartControl() { delete FWidget.data(); }

void TChartControl::SetParentWnd(HWND parent) {
  if (!FWidget) return;
  QWidget* p = kit::WidgetOfHandle(parent);
  // Qt's setParent hides a widget, so an unchanged parent returns early and the widget stays as it
  // is.
  if (FWidget->parentWidget() == p) return;
  FWidget->setParent(p);
  if (p) FWidget->show();
}

void TChartControl::SetBoundsRect(const TRect& r) {
  // A reversed rectangle gives zero size: Left 10, Right 5 gives width 0.
  if (FWidget) FWidget->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

TRect TChartControl::GetBoundsRect() const {
  if (!FWidget) return {};
  const QRect g = FWidget->geometry();
  // Right and bottom are exclusive: left 10, width 20 gives Right 30.
  return TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void TChartControl::SetProperty(int32_t dispId, bool value) {
  if (dispId == kDrawProperty) FActive = value;
}

bool TChartControl::GetProperty(int32_t dispId) const { return dispId == kDrawProperty && FActive; }

std::string TChartControl::Command(const std::string& text) {
  // Other commands return empty text and leave the chart unchanged.
  if (text.compare(0, kSetOption.size(), kSetOption) != 0) return {};
  auto chart = std::make_unique<TPlotwiseInfo>();
  // A chart text that does not read leaves the empty chart: the control shows nothing.
  try {
    chart->LoadFromText(text.substr(kSetOption.size()));
  } catch (const rtl::Exception&) {
    chart = std::make_unique<TPlotwiseInfo>();
  }
  FChart = std::move(chart);
  // Counts every setchartoption, including ones whose chart text failed to read.
  ++FOptionCount;
  return {};
}

void TChartControl::Redraw() {
  if (FWidget) FWidget->update();
}

// Draws whether or not property 2 is set; note that top comes before left.
void TChartControl::PaintTo(QPainter& painter, int32_t top, int32_t left, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  TChartRenderer::paint(painter, QRect(left, top, width, height), *FChart);
}

void TChartControl::Fire(const std::string& event, int32_t x, int32_t y) {
  if (!FOnEvent) return;
  // For example "x=12;y=40;clname=" followed by the chart's linktocell.
  FOnEvent(event, "x=" + rtl::IntToStr(x) + ";y=" + rtl::IntToStr(y) + ";clname=" + FChart->linktocell);
}

void SetChartControlMaker(TChartControlMaker maker) { Maker() = std::move(maker); }

std::unique_ptr<TChartControl> CreateChartControl() {
  if (Maker()) return Maker()();
  return std::make_unique<TChartControl>();
}

}  // namespace folium
