#pragma once
// The kit's report-style list over a QTableView and a model of its own.
// With LVS_OWNERDATA in the style it is a virtual list: it holds only a
// count and asks its owner for every cell (LVN_GETDISPINFO). Selecting an
// item is asked first (LVN_ITEMCHANGING) through the view's selection
// model; a refused item never shows as selected. Notifications reach the
// list as the reflected message 48206, as from any control.

#include "folium/kit/winctrl.h"

#include <functional>
#include <string>

class QTableView;

namespace folium::kit {

class TImageList;

enum : uint32_t { LVS_REPORT = 0x0001, LVS_OWNERDATA = 0x1000 };
enum : uint32_t { LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20 };
enum : uint32_t { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : uint32_t { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000 };
enum : int32_t {
  LVN_ITEMCHANGING = -100,
  LVN_ITEMCHANGED = -101,
  LVN_DELETEITEM = -103,
  LVN_GETDISPINFO = -150,
  NM_RCLICK = -5,
};

// The item record of a list notification.
struct TLVItem {
  uint32_t Mask = 0;
  int32_t Item = 0;
  int32_t SubItem = 0;
  uint32_t State = 0;
  uint32_t StateMask = 0;
  std::string Text;
  int32_t TextMax = 260;  // the buffer's size, terminating null included
  int32_t Image = -1;
  intptr_t Param = 0;
};

struct NMLVDISPINFO {
  NMHDR hdr;
  TLVItem item;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
};

class TListView : public TWindow {
 public:
  using TCanSelectEvent = std::function<void(rtl::TObject* sender, int32_t item, bool& allow)>;
  using TSelectItemEvent = std::function<void(rtl::TObject* sender, int32_t item, bool selected)>;
  using TGetTextEvent = std::function<void(rtl::TObject* sender, int32_t item, int32_t subItem, std::string& text)>;
  using TGetImageEvent = std::function<void(rtl::TObject* sender, int32_t item, int32_t subItem, int32_t& image)>;
  using TGetStateImageEvent = std::function<void(rtl::TObject* sender, int32_t item, int32_t& stateImage)>;

  TListView();
  ~TListView() override;

  // Adds LVS_REPORT; grid lines and full-row select on.
  void Create(HWND parent, uint32_t exStyle, uint32_t style);
  std::string GetWndClassName() const override { return "SysListView32"; }
  QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style) override;
  void WndProc(TMessage& msg) override;

  int32_t InsertColumn(int32_t index, int32_t width, const std::string& caption);
  void SetColumnCaption(int32_t index, const std::string& caption);
  int32_t InsertItem(int32_t index, const std::string& caption);
  int32_t AddItem(const std::string& caption) { return InsertItem(-1, caption); }
  void SetItemText(int32_t item, int32_t subItem, const std::string& text);
  // At most 511 bytes.
  std::string GetItemText(int32_t item, int32_t subItem) const;
  void SetItemData(int32_t item, intptr_t data);
  intptr_t GetItemData(int32_t item) const;
  void Clear();
  int32_t GetCount() const;
  void SetItemCount(int32_t count);
  bool IsSelected(int32_t item) const;
  void SetSelected(int32_t item, bool on);
  void ClearSelection();
  int32_t GetFirstSelected() const;
  bool IsFocused(int32_t item) const;
  void SetFocusedItem(int32_t item, bool on);
  int32_t GetFocusedIndex() const;
  void SetExtendedStyle(uint32_t mask, bool on);
  uint32_t GetExtendedStyle() const { return FExStyleLV; }
  void SetFullRowSelect(bool on) { SetExtendedStyle(LVS_EX_FULLROWSELECT, on); }
  void SetGridLines(bool on) { SetExtendedStyle(LVS_EX_GRIDLINES, on); }
  void SetImageList(TImageList* images) { FImages = images; }
  bool IsVirtual() const { return Style() & LVS_OWNERDATA; }

  void SetOnCanSelect(TCanSelectEvent e) { FOnCanSelect = std::move(e); }
  void SetOnSelectItem(TSelectItemEvent e) { FOnSelectItem = std::move(e); }
  void SetOnGetText(TGetTextEvent e) { FOnGetText = std::move(e); }
  void SetOnGetImage(TGetImageEvent e) { FOnGetImage = std::move(e); }
  void SetOnGetStateImage(TGetStateImageEvent e) { FOnGetStateImage = std::move(e); }

  QTableView* View() const;

 protected:
  void Dispatch(TMessage& msg) override;
  virtual void DoDeleteItem(int32_t) {}
  virtual void DoSelectItem(int32_t item, bool selected);
  virtual void GetDispText(int32_t item, int32_t subItem, std::string& text);
  virtual int32_t GetDispImage(int32_t item, int32_t subItem);
  virtual int32_t GetDispStateImage(int32_t item);
  virtual void DoGetDispInfo(TLVItem&) {}
  virtual void RightClick() {}
  virtual bool CanSelect(int32_t item);

 private:
  class TModel;
  class TSelectionModel;
  class TTable;
  friend class TModel;
  friend class TSelectionModel;
  friend class TTable;
  void GetDispInfo(TLVItem& item);
  TModel* Model() const;

  uint32_t FExStyleLV = 0;
  TImageList* FImages = nullptr;
  TCanSelectEvent FOnCanSelect;
  TSelectItemEvent FOnSelectItem;
  TGetTextEvent FOnGetText;
  TGetImageEvent FOnGetImage;
  TGetStateImageEvent FOnGetStateImage;
};

// Changes a column's caption.
void SetListColumnCaption(TListView* list, int32_t index, const std::string& caption);

}  // namespace folium::kit
