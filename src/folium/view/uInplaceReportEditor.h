#pragma once
// Report editors that show a whole report inside a cell of another report
// (a link-report cell): no scroll bars, no scrolling, and a zoom that makes
// the report fill the window whatever its size.

#include <cstdint>

#include "folium/view/uReportEditor.h"
#include "folium/view/uReportEditor2.h"

namespace folium {

// The zoom that fits `units` layout units into `pixels`; the frame's 4 units
// are left out. False (zoom kept) when the report has no size to fit.
bool InplaceZoom(int32_t pixels, int32_t units, double& zoom);

class TInplaceReportEditor : public TReportEditor {
 public:
  TInplaceReportEditor();

  void SetReport(TReport* report, bool ownCopy = false) override;
  void ApplyZoomMode() override;
  void ScrollTo(int32_t, int32_t) override {}
  void UpdateHorzScrollBar() override {}
  void UpdateVertScrollBar() override {}

 protected:
  void Dispatch(TMessage& msg) override;
};

class TInplaceReportEditor2 : public TReportEditor2 {
 public:
  TInplaceReportEditor2();

  void SetReport(TReport* report, bool ownCopy = false) override;
  void ApplyZoomMode() override;
  void ScrollTo(int32_t, int32_t) override {}
  void UpdateHorzScrollBar() override {}
  void UpdateVertScrollBar() override {}

 protected:
  void Dispatch(TMessage& msg) override;
};

}  // namespace folium
