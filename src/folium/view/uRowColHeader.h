#pragma once
// Row and column header strips: raised buttons of individual sizes along one
// axis, sized by dragging the boundaries between them (down to 0, which
// hides an item, and back), and a selected range of items.
//
// Positions along the axis are content positions: the window position minus
// the scroll offset. Item i starts at the origin plus the sizes of the items
// before it; boundary i lies at the start of item i, boundary "count" at the
// end of the last item. The mouse handlers are public so that a test (or an
// owner) can drive a strip without events.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folium/kit/winctrl.h"

namespace folium {

class TRowColHeader : public kit::TWindow {
 public:
  using THeaderEvent = std::function<void(TRowColHeader* sender, bool horizontal)>;
  using TIndexEvent = std::function<void(TRowColHeader* sender, int32_t index)>;
  using TRangeEvent = std::function<void(TRowColHeader* sender, int32_t from, int32_t to)>;
  using TPointEvent = std::function<void(TRowColHeader* sender, const TPoint& pt)>;
  using TStepEvent = std::function<void(TRowColHeader* sender, int32_t& step)>;
  using TNotifyTextEvent = std::function<void(TRowColHeader* sender, const std::string& name, const std::string& value)>;
  // Where the sizing line is to be shown, as a window position along the
  // axis; -1 takes it away. The bound view draws it over its content.
  using TLineEvent = std::function<void(TRowColHeader* sender, int32_t windowPos)>;

  explicit TRowColHeader(bool horizontal);

  void Create(HWND parent);

  bool Horizontal() const { return FHorizontal; }
  int32_t GetCount() const { return static_cast<int32_t>(FSizes.size()); }
  // N items of size 0; a new count clears the selection.
  void SetCount(int32_t n);
  void SetItemSize(int32_t index, int32_t size);
  int32_t GetItemSize(int32_t index) const;
  int32_t GetCommittedSize(int32_t index) const;
  void SetOrigin(int32_t pos);
  int32_t GetOrigin() const { return FOrigin; }
  void ScrollTo(int32_t pos);
  int32_t ScrollPos() const { return FScrollPos; }
  void SetSelection(int32_t from, int32_t to);
  void ClearSelection() { SetSelection(-1, -1); }
  int32_t SelStart() const { return FSelStart; }
  int32_t SelEnd() const { return FSelEnd; }
  bool InSelection(int32_t index) const;
  bool Dragging() const { return FDragging; }
  bool Selecting() const { return FSelecting; }

  int32_t ItemStart(int32_t index) const;
  // The item whose inside (2 pixels in from both ends) holds pos, else -1.
  int32_t ItemAt(int32_t pos) const;
  // The boundary within 2 pixels of pos, else -1; just after a run of hidden
  // items it is the last of them.
  int32_t BoundaryAt(int32_t pos) const;

  virtual std::string GetCaption(int32_t index) const;

  // Mouse handling in client coordinates.
  void MouseDown(int32_t x, int32_t y, bool shift);
  void MouseMove(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  void DoubleClick(int32_t x, int32_t y);
  void RightDown(int32_t x, int32_t y);

  std::string FontName = "Arial";
  int32_t FontSize = 10;
  TColor BackColor = clBtnFace;
  TColor TextColor = clBlack;

  THeaderEvent OnSizeChanged;
  THeaderEvent OnSelChange;
  TIndexEvent OnBoundaryDblClick;
  TRangeEvent OnItemsClicked;
  TPointEvent OnRightClick;
  TStepEvent OnGetSizeStep;
  TNotifyTextEvent OnNotify;
  TLineEvent OnSizingLine;

 protected:
  void Dispatch(TMessage& msg) override;
  virtual void SizeChanged();
  virtual void ItemsClicked(int32_t from, int32_t to);

 private:
  struct TItem {
    uint16_t Size = 0;       // current
    uint16_t Committed = 0;  // when the last sizing drag ended
    uint16_t Last = 0;       // the last size that was not 0
  };
  int32_t AxisPos(int32_t x, int32_t y) const { return (FHorizontal ? x : y) - FScrollPos; }
  int32_t ClientLength() const;
  void Paint();
  void RepaintItems(int32_t from, int32_t to);
  void DragSize(int32_t pos);
  void ShowLine(int32_t pos);

  bool FHorizontal;
  int32_t FOrigin = 0;
  bool FDragging = false;
  bool FSelecting = false;
  int32_t FDragBoundary = -1;
  int32_t FSelStart = -1, FSelEnd = -1;
  int32_t FPressPos = 0;
  int32_t FLinePos = -1;
  int32_t FLastDragPos = -1;
  int32_t FScrollPos = 0;
  std::vector<TItem> FSizes;
};

// The strips of a report: columns lettered A, B, ... Z, AA; rows numbered.
class TRpRowColHeader : public TRowColHeader {
 public:
  using TRowColHeader::TRowColHeader;
  std::string GetCaption(int32_t index) const override;
};

}  // namespace folium
