#pragma once
// A push button on a fixed cell of a report: placed inside the cell's
// rectangle by its alignment and offsets, narrowed (or lowered) to a cell
// too small for it and given its size back when the cell grows again, and
// moved through the editor's logical-to-device mapping so it follows the
// zoom. A click raises the report's button event (button name, report name).

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "folium/kit/Graphics.h"

#include <QPointer>

#include <functional>
#include <string>

class QPushButton;

namespace folium::kit {

class TWinCanvas;

using TButtonClickEvent = std::function<void(const std::string& buttonName, const std::string& reportName)>;

struct TReportButtonInfo {
  TRect CellRect;                 // logical coordinates of the report
  std::string ButtonName;
  std::string ReportName;
  std::string Caption;
  const TFont* Font = nullptr;    // copied when given; not owned
  uint8_t VAlign = 0;             // 0 top, 1 bottom, 2 centre, other: VOffset
  uint8_t HAlign = 0;             // 0 left, 1 right, 2 centre, other: HOffset
  int32_t VOffset = 0;
  int32_t HOffset = 0;
  int32_t Width = 0;              // 0 or less: keep the present size
  int32_t Height = 0;
  TButtonClickEvent OnClick;
  bool Enabled = true;
  bool Visible = true;
};

class IReportButton : public virtual IInterface {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetVisible(bool value) = 0;
  virtual bool GetVisible() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetTop(int32_t value) = 0;
  virtual int32_t GetTop() = 0;
  virtual void SetLeft(int32_t value) = 0;
  virtual int32_t GetLeft() = 0;
  virtual void SetWidth(int32_t value) = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetHeight(int32_t value) = 0;
  virtual int32_t GetHeight() = 0;
  virtual void SetBoundsRect(const TRect& r) = 0;
  virtual TRect GetBoundsRect() = 0;
  virtual std::string GetReportName() = 0;
  virtual std::string GetButtonName() = 0;
  virtual void SetOnClick(TButtonClickEvent e) = 0;
  virtual void SetParentWnd(HWND parent) = 0;
  virtual void ApplyInfo(bool takeAll) = 0;
  virtual void SetInfo(const TReportButtonInfo& info) = 0;
};

class TReportButton : public TMyInterfacedObject, public IReportButton {
 public:
  // Logical (report) to device (window) coordinates, as the editor zooms.
  using TPositionMapper = std::function<TPoint(TPoint logical)>;

  // A child of the parent window; starts shown and enabled whatever the info says.
  TReportButton(const TReportButtonInfo& info, HWND parent);
  ~TReportButton() override;

  void SetCaption(const std::string& caption) override;
  std::string GetCaption() override;
  void SetVisible(bool value) override;
  bool GetVisible() override;
  void SetEnabled(bool value) override;
  bool GetEnabled() override;
  void SetTop(int32_t value) override;
  int32_t GetTop() override;
  void SetLeft(int32_t value) override;
  int32_t GetLeft() override;
  void SetWidth(int32_t value) override;
  int32_t GetWidth() override;
  void SetHeight(int32_t value) override;
  int32_t GetHeight() override;
  void SetBoundsRect(const TRect& r) override;
  TRect GetBoundsRect() override;
  std::string GetReportName() override { return FInfo.ReportName; }
  std::string GetButtonName() override { return FInfo.ButtonName; }
  void SetOnClick(TButtonClickEvent e) override { FOnClick = std::move(e); }
  void SetParentWnd(HWND parent) override;
  void ApplyInfo(bool takeAll) override;
  void SetInfo(const TReportButtonInfo& info) override;

  void SetShown(bool value);
  // Moves the button to the computed position mapped through the canvas.
  void PositionOnDC(TWinCanvas& dc);
  // Used by SetParentWnd in place of the window's canvas when set.
  void SetPositionMapper(TPositionMapper mapper) { FMapper = std::move(mapper); }
  // The computed position in logical coordinates.
  TPoint Position() const { return {FX, FY}; }
  void DoClick();
  QPushButton* Button() const { return FButton; }

 private:
  void Setup();
  void PlaceInCell(bool fromInfo);
  void MoveTo(TPoint device);

  QPointer<QPushButton> FButton;
  TButtonClickEvent FOnClick;
  std::string FButtonName;
  TReportButtonInfo FInfo;
  int32_t FSavedWidth = 0;
  int32_t FSavedHeight = 0;
  bool FWidthCut = false;
  bool FHeightCut = false;
  int32_t FX = 0;
  int32_t FY = 0;
  TPositionMapper FMapper;
};

}  // namespace folium::kit
