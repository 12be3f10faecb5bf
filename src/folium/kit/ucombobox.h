/*
 * Declares the combo box whose owner can veto selection changes, through the OnSelChanging event
 * or by overriding CanChange, plus the notification codes the box sends to itself. The list's
 * width and row count are adjusted each time it drops down.
 */
#pragma once
// A combo box whose selection changes the owner may refuse: a refused
// change puts the last accepted selection back.

#include "folium/kit/winctrl.h"
#include "rtl/Classes.h"

#include <functional>

class QComboBox;

namespace folium::kit {

// High word of the CN_COMMAND WParam the box sends to its own handle.
enum : int32_t { CBN_DROPDOWN = 7, CBN_SELCHANGE = 9 };

class TMyCombobox : public TWindow {
 public:
  using TSelChangingEvent = std::function<void(rtl::TObject* sender, int32_t newIndex, bool& allow)>;

  void Create(HWND parent, bool dropDownList);
  std::string GetWndClassName() const override { return "COMBOBOX"; }
  QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style) override;

  void AddItem(const std::string& text);
  void AddItems(const rtl::TStrings& strings);
  void SetItems(const rtl::TStrings& strings);
  void Clear();
  void DeleteItem(int32_t index);
  int32_t FindString(int32_t start, const std::string& text) const;
  int32_t FindStringExact(int32_t start, const std::string& text) const;
  std::string GetItemText(int32_t index) const;
  int32_t GetCount() const;
  int32_t GetItemIndex() const;
  void SetItemIndex(int32_t index);
  bool IsDroppedDown() const;
  void ShowDropDown(bool show);
  void SetAutoDropWidth(bool on) { FAutoDropWidth = on; }
  void SetDropWidth(int32_t width);
  int32_t DropWidth() const { return FDropWidth; }
  // Rows the drop-down list shows without scrolling.
  int32_t DropRows() const;
  void SetEditSel(int32_t position);
  // Measured with the box's own font.
  int32_t TextWidth(const std::string& text) const;
  bool DropDownList() const { return FDropDownList; }

  void SetOnSelChanging(TSelChangingEvent e) { FOnSelChanging = std::move(e); }

 protected:
  void Dispatch(TMessage& msg) override;
  // The default asks OnSelChanging; allow starts true, so with no event every change is accepted.
  virtual bool CanChange(int32_t newIndex);
  void AdjustDropWidth();
  void AdjustDropHeight();

 private:
  class TBox;
  QComboBox* Box() const;
  int32_t Find(int32_t start, const std::string& text, bool exact) const;

  bool FDropDownList = false;
  bool FAutoDropWidth = false;
  // The last accepted selection, restored when a change is refused.
  int32_t FLastIndex = -1;
  int32_t FMaxDropItems = 15;
  int32_t FDropWidth = 0;
  // Widest item text measured so far by AddItem.
  int32_t FWidest = 0;
  TSelChangingEvent FOnSelChanging;
};

}  // namespace folium::kit
