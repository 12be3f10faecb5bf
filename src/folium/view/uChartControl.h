#pragma once
// The chart control a report editor places over a chart cell: a child
// window that draws the chart text it was last given, paints itself into
// another canvas for printing, and reports the mouse as events
// ("mousedown", "mouseup", "mousemove") with the parameters
// "x=..;y=..;clname=.." (the point in the control, the chart's linked cell).
//
// Property 2 switches the drawing on: a control that has not been switched
// on shows an empty white area.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "folium/base/wintypes.h"
#include "folium/model/uPlotwiseConst.h"

class QPainter;
class QWidget;

namespace folium {

class TChartControl {
 public:
  using TEventHandler = std::function<void(const std::string& event, const std::string& params)>;

  TChartControl();
  ~TChartControl();
  TChartControl(const TChartControl&) = delete;
  TChartControl& operator=(const TChartControl&) = delete;

  void SetOnEvent(TEventHandler handler) { FOnEvent = std::move(handler); }
  void SetParentWnd(HWND parent);
  // Device coordinates of the parent window.
  void SetBoundsRect(const TRect& r);
  TRect GetBoundsRect() const;
  void SetProperty(int32_t dispId, bool value);
  bool GetProperty(int32_t dispId) const;
  // "setchartoption " + chart text loads the chart; other commands are
  // ignored. The answer is '' .
  std::string Command(const std::string& text);
  void Redraw();
  void PaintTo(QPainter& painter, int32_t top, int32_t left, int32_t width, int32_t height);

  QWidget* Widget() const { return FWidget; }
  const TPlotwiseInfo& Chart() const { return *FChart; }
  int32_t OptionCount() const { return FOptionCount; }  // charts loaded so far

  // Raised by the window for the mouse.
  void Fire(const std::string& event, int32_t x, int32_t y);

 private:
  QPointer<QWidget> FWidget;
  std::unique_ptr<TPlotwiseInfo> FChart;
  TEventHandler FOnEvent;
  bool FActive = false;
  int32_t FOptionCount = 0;
};

// Makes the chart controls; a maker that gives null stands for a control
// that cannot be created. Null restores the usual maker.
using TChartControlMaker = std::function<std::unique_ptr<TChartControl>()>;
void SetChartControlMaker(TChartControlMaker maker);
std::unique_ptr<TChartControl> CreateChartControl();

}  // namespace folium
