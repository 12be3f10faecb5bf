#pragma once
// The kit's tree view over a QTreeWidget. Items are the tree's own items
// (HTREEITEM, null for none). Selection changes are asked through the
// tree's selection model, so a refused change never shows; expansion is
// asked before an item opens and a refused one is closed again before the
// tree paints. Check marks are state images: 2 checked, 1 unchecked.
//
// Custom drawing: each paint asks CustomDraw (NM_CUSTOMDRAW, reflected to
// the tree) with CDDS_PREPAINT; an answer with CDRF_NOTIFYITEMDRAW asks it
// again for every item drawn (CDDS_ITEMPREPAINT) with the colours the tree
// would use. The item's label is then drawn in clrText on clrTextBk, in the
// canvas's font when the answer has CDRF_NEWFONT; CDRF_SKIPDEFAULT leaves
// the item to the owner, CDRF_NOTIFYPOSTPAINT asks once more after it is
// drawn (CDDS_ITEMPOSTPAINT).

#include "folium/kit/treefunc.h"
#include "folium/kit/winctrl.h"

#include <functional>
#include <memory>

class QTreeWidget;

namespace folium::kit {

class TImageList;

// Special insertion places.
inline HTREEITEM TVI_FIRST() { return reinterpret_cast<HTREEITEM>(intptr_t{-0xFFFF}); }
inline HTREEITEM TVI_LAST() { return reinterpret_cast<HTREEITEM>(intptr_t{-0xFFFE}); }

// What caused a selection change.
enum : int32_t { TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2 };

// What TVN_SELCHANGED reports.
struct TTreeSelChange {
  int32_t Action = TVC_UNKNOWN;
  HTREEITEM OldItem = nullptr;
  HTREEITEM NewItem = nullptr;
};

// What NM_CUSTOMDRAW carries for a tree.
struct NMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  TColor clrText = clWindowText;
  TColor clrTextBk = clWindow;
  int32_t iLevel = 0;  // 0 for a root item
  HTREEITEM Item() const { return reinterpret_cast<HTREEITEM>(nmcd.dwItemSpec); }
};

class TTreeview : public TWindow {
 public:
  using TItemDblClickEvent = std::function<void(HTREEITEM item, bool& doDefault)>;
  using TChangeEvent = std::function<void(rtl::TObject* sender, const TTreeSelChange& n)>;
  using TChangingEvent = std::function<void(rtl::TObject* sender, HTREEITEM oldItem, HTREEITEM newItem, bool& allow)>;
  using TExpandingEvent = std::function<void(rtl::TObject* sender, HTREEITEM item, bool& allow)>;
  using TItemEvent = std::function<void(rtl::TObject* sender, HTREEITEM item)>;
  using TForEachCallback = std::function<void(TTreeview* sender, HTREEITEM child, void* data)>;

  TTreeview();
  ~TTreeview() override;

  void Create(HWND parent, uint32_t exStyle, uint32_t style);
  std::string GetWndClassName() const override { return "SysTreeView32"; }
  QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style) override;
  void WndProc(TMessage& msg) override;

  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  void Clear();
  HTREEITEM InsertItem(HTREEITEM parent, const std::string& text, HTREEITEM insertAfter = TVI_LAST());
  std::string GetItemText(HTREEITEM item) const;
  void SetItemText(HTREEITEM item, const std::string& text);
  // Images come from the image list set here (not owned).
  void SetImageList(TImageList* images) { FImages = images; }
  void SetItemImage(HTREEITEM item, int32_t index, bool selected);
  int32_t GetItemImage(HTREEITEM item, bool selected) const;
  void SetItemChecked(HTREEITEM item, bool checked);
  bool IsChecked(HTREEITEM item) const;
  bool HasChildren(HTREEITEM item) const;
  HTREEITEM GetRoot() const;
  HTREEITEM GetSelected() const;
  void SelectItem(HTREEITEM item);
  void Expand(HTREEITEM item);
  // The first item of the whole tree, roots in order and each depth first,
  // whose text begins with text (case-sensitive), selected.
  void SelectByTextPrefix(const std::string& text);
  void ForEachChild(HTREEITEM item, bool recursive, const TForEachCallback& callback, void* data);
  // The item whose label (text) lies under a client point, null for none.
  HTREEITEM HitTestLabel(int32_t x, int32_t y) const;

  void SetOnItemDblClick(TItemDblClickEvent e) { FOnItemDblClick = std::move(e); }
  void SetOnChange(TChangeEvent e) { FOnChange = std::move(e); }
  void SetOnChanging(TChangingEvent e) { FOnChanging = std::move(e); }
  void SetOnExpanding(TExpandingEvent e) { FOnExpanding = std::move(e); }
  void SetOnDeleteItem(TItemEvent e) { FOnDeleteItem = std::move(e); }

  QTreeWidget* Tree() const;

 protected:
  void Dispatch(TMessage& msg) override;
  // The answer to NM_CUSTOMDRAW (CDRF_*); the base draws by default.
  virtual LRESULT CustomDraw(NMTVCUSTOMDRAW&) { return CDRF_DODEFAULT; }
  virtual void SelChanged(const TTreeSelChange& n);
  virtual bool CanChange(HTREEITEM oldItem, HTREEITEM newItem);
  virtual void DeleteItem(HTREEITEM item);
  virtual bool CanExpand(HTREEITEM item);
  virtual void RightClick() {}

 private:
  class TTreeWidget;
  class TSelectionModel;
  class TItemDelegate;
  friend class TTreeWidget;
  friend class TSelectionModel;
  friend class TItemDelegate;
  LRESULT SendCustomDraw(NMTVCUSTOMDRAW& cd);
  bool DblClickAllowed(int32_t x, int32_t y);
  void ItemExpanded(HTREEITEM item);
  void DeleteTree(HTREEITEM item, int depth);

  int32_t FUpdateCount = 0;
  bool FExpanding = false;
  // What the tree is handling while its current item may change (TVC_*).
  int32_t FChangeCause = TVC_UNKNOWN;
  // The answer to this paint's CDDS_PREPAINT.
  LRESULT FPaintAnswer = CDRF_DODEFAULT;
  std::unique_ptr<TWinCanvas> FItemCanvas;
  TImageList* FImages = nullptr;
  TItemDblClickEvent FOnItemDblClick;
  TChangeEvent FOnChange;
  TChangingEvent FOnChanging;
  TExpandingEvent FOnExpanding;
  TItemEvent FOnDeleteItem;
};

}  // namespace folium::kit
