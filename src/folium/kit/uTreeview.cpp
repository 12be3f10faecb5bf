/*
 * Builds TTreeview on a QTreeWidget subclass, a selection model and an item delegate, each holding
 * a pointer back to the owning TTreeview. Mouse and key handlers set FChangeCause while they run,
 * so the currentChanged connection can report TVC_BYMOUSE or TVC_BYKEYBOARD through SelChanged.
 * The selection model asks CanChange before moving the current item and blocks the selection of
 * any other row. Each paint sends CDDS_PREPAINT through SendCustomDraw, as a message that Dispatch
 * hands to CustomDraw. The answer is kept in FPaintAnswer for the delegate's item calls. Double
 * clicks, expansion and deletion go through the On* callbacks.
 */
#include "folium/kit/uTreeview.h"

#include "folium/kit/imagelist.h"
#include "platform/codec/qtext.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace folium::kit {

namespace {
// Image indices live in item data roles past Qt::UserRole; kMaxDepth bounds every recursive walk
// and level count in this file.
constexpr int kImageRole = Qt::UserRole + 10;
constexpr int kSelImageRole = Qt::UserRole + 11;
constexpr int kMaxDepth = 256;

// Marks what the tree is handling, so that a current-item change made
// while it runs reports its cause.
class TCauseScope {
 public:
  // exchange stores the previous cause and installs the new one, and the destructor puts the old
  // one back. Nested scopes, such as SelectItem called inside a mouse handler, therefore return to
  // the outer cause. Copying is deleted because a copy would restore the cause twice.
  TCauseScope(int32_t& cause, int32_t now) : FCause(cause), FOld(std::exchange(cause, now)) {}
  ~TCauseScope() { FCause = FOld; }
  TCauseScope(const TCauseScope&) = delete;
  TCauseScope& operator=(const TCauseScope&) = delete;

 private:
  int32_t& FCause;
  int32_t FOld;
};

void SetCanvasFont(TFont& f, const QFont& q) {
  f.SetName(platform::fromQ(q.family()));
  // Uses the pixel size when the font was set in pixels; otherwise it converts points. For
  // example, 10 pt at 96 pixels per inch gives round(10 × 96 / 72) = 13 px, which is stored
  // negated as the height.
  const int px = q.pixelSize() > 0 ? q.pixelSize() : qRound(q.pointSizeF() * f.PixelsPerInch() / 72.0);
  f.SetHeight(-px);
  f.SetStyle((q.bold() ? fsBold : 0) | (q.italic() ? fsItalic : 0) | (q.underline() ? fsUnderline : 0) |
             (q.strikeOut() ? fsStrikeOut : 0));
}

// Counts parents, so a root item is 0 and its child is 1; a broken chain stops at 256.
int32_t ItemLevel(HTREEITEM item) {
  int32_t level = 0;
  for (HTREEITEM p = item ? item->parent() : nullptr; p && level < kMaxDepth; p = p->parent()) ++level;
  return level;
}

}  // namespace

class TTreeview::TTreeWidget : public QTreeWidget {
 public:
  TTreeWidget(TTreeview* owner, QWidget* parent) : QTreeWidget(parent), FOwner(owner) {}

 protected:
  // Mouse events on the viewport run under TVC_BYMOUSE, so a current item change that a click
  // causes reports that cause. Other events keep whatever cause is already set.
  bool viewportEvent(QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        TCauseScope cause(FOwner->FChangeCause, TVC_BYMOUSE);
        return QTreeWidget::viewportEvent(e);
      }
      default:
        return QTreeWidget::viewportEvent(e);
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    TCauseScope cause(FOwner->FChangeCause, TVC_BYKEYBOARD);
    QTreeWidget::keyPressEvent(e);
  }
  // The dirty rectangle goes out with CDDS_PREPAINT. The answer is held in FPaintAnswer only while
  // Qt paints, so the delegate's item calls see it, and it is reset afterwards so drawing outside
  // a paint takes the default path.
  void paintEvent(QPaintEvent* e) override {
    NMTVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    const QRect r = e->rect();
    cd.nmcd.rc = Bounds(r.x(), r.y(), r.width(), r.height());
    // Nothing to draw on yet: the canvas only measures.
    FOwner->FItemCanvas->Detach();
    FOwner->FPaintAnswer = FOwner->SendCustomDraw(cd);
    QTreeWidget::paintEvent(e);
    FOwner->FPaintAnswer = CDRF_DODEFAULT;
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // The point is converted to tree coordinates, not viewport coordinates, because HitTestLabel
    // maps from the tree to the viewport itself. A refused double click never reaches Qt, so no
    // default expand or collapse happens.
    const QPoint p = mapFromGlobal(e->globalPosition().toPoint());
    if (!FOwner->DblClickAllowed(p.x(), p.y())) return;
    QTreeWidget::mouseDoubleClickEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    FOwner->RightClick();
    QTreeWidget::contextMenuEvent(e);
  }

 private:
  TTreeview* FOwner;
};

// Asks the tree before the current item changes; a refused change keeps
// the old item current and selected.
class TTreeview::TSelectionModel : public QItemSelectionModel {
 public:
  TSelectionModel(TTreeview* owner, QAbstractItemModel* model) : QItemSelectionModel(model), FOwner(owner) {}

  // Rows are compared by column 0, so moving only the column within the current row is not asked.
  // On refusal the base is never called and the current index stays.
  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (index.siblingAtColumn(0) != currentIndex().siblingAtColumn(0) && !Allowed(index)) return;
    QItemSelectionModel::setCurrentIndex(index, command);
  }
  void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    // Routes a single index through the range overload so the same check applies to both.
    select(QItemSelection(index, index), command);
  }
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    // Only the current item may become selected: that is the one the tree allowed.
    if ((command & QItemSelectionModel::Select) && !selection.isEmpty()) {
      for (const QModelIndex& i : selection.indexes())
        if (i.siblingAtColumn(0) != currentIndex().siblingAtColumn(0)) return;
    }
    QItemSelectionModel::select(selection, command);
  }

 private:
  bool Allowed(const QModelIndex& index) {
    auto* tree = FOwner->Tree();
    if (!tree) return true;
    // An invalid index, which clears the current item, is asked with a null new item; without a
    // tree everything is allowed.
    return FOwner->CanChange(tree->currentItem(), index.isValid() ? tree->itemFromIndex(index) : nullptr);
  }
  TTreeview* FOwner;
};

// Draws an item as the owner answers CDDS_ITEMPREPAINT: the label (text
// plus a margin) on clrTextBk, the text in clrText; Qt's own drawing when
// this paint asks nothing per item.
class TTreeview::TItemDelegate : public QStyledItemDelegate {
 public:
  TItemDelegate(TTreeview* owner, QObject* parent) : QStyledItemDelegate(parent), FOwner(owner) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QTreeWidget* tree = FOwner->Tree();
    // Items are drawn per item only when this paint's CDDS_PREPAINT answer asked for item
    // notifications.
    if (!(FOwner->FPaintAnswer & CDRF_NOTIFYITEMDRAW) || !tree) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    HTREEITEM item = tree->itemFromIndex(index);
    const bool selected = o.state & QStyle::State_Selected;
    // Chooses the palette group the same way the style would: Disabled, else Active for an active
    // window, else Inactive.
    const QPalette::ColorGroup group = !(o.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (o.state & QStyle::State_Active) ? QPalette::Active
                                                                          : QPalette::Inactive;
    NMTVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.rc = Bounds(o.rect.x(), o.rect.y(), o.rect.width(), o.rect.height());
    // The item pointer travels in dwItemSpec and is read back by NMTVCUSTOMDRAW::Item.
    cd.nmcd.dwItemSpec = reinterpret_cast<uintptr_t>(item);
    uint32_t state = 0;
    if (selected) state |= CDIS_SELECTED;
    if (o.state & QStyle::State_HasFocus) state |= CDIS_FOCUS;
    if (o.state & QStyle::State_MouseOver) state |= CDIS_HOT;
    if (!(o.state & QStyle::State_Enabled)) state |= CDIS_DISABLED;
    cd.nmcd.uItemState = state;
    cd.nmcd.lItemlParam = TreeGetItemData(FOwner->GetHandle(), item);
    // Offers the palette's highlight pair for a selected item and the text/base pair otherwise, so
    // an owner that changes nothing gets Qt's usual colours.
    cd.clrText = FromQColor(o.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    cd.clrTextBk = FromQColor(o.palette.color(group, selected ? QPalette::Highlight : QPalette::Base));
    cd.iLevel = ItemLevel(item);

    TWinCanvas& canvas = *FOwner->FItemCanvas;
    // The canvas is bound to this painter and given the item's font for the owner's call. The
    // painter's state is saved around the call so that what the owner changes does not carry into
    // the default drawing.
    canvas.Attach(painter);
    SetCanvasFont(canvas.Font(), o.font);
    painter->save();
    const LRESULT answer = FOwner->SendCustomDraw(cd);
    painter->restore();
    if (!(answer & CDRF_SKIPDEFAULT)) {
      // With CDRF_NEWFONT the item is drawn in the canvas font as the owner left it, and its
      // metrics are remeasured.
      if (answer & CDRF_NEWFONT) {
        o.font = canvas.QtFont();
        o.fontMetrics = QFontMetrics(o.font);
      }
      // The record's colours stand for the selection's.
      o.state &= ~QStyle::State_Selected;
      o.backgroundBrush = Qt::NoBrush;
      o.palette.setColor(QPalette::Text, ToQColor(cd.clrText));
      const QWidget* w = o.widget;
      QStyle* style = w ? w->style() : QApplication::style();
      const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
      const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
      // The background covers only the text plus a margin on each side, capped at the text
      // rectangle. For example, 40 px of text with a margin of 3 fills 46 px.
      const int width = std::min(text.width(), o.fontMetrics.horizontalAdvance(o.text) + 2 * margin);
      painter->fillRect(QRect(text.left(), text.top(), width, text.height()), ToQColor(cd.clrTextBk));
      style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
    }
    // The post-paint call reuses the same record with only its stage changed, after any default
    // drawing.
    if (answer & CDRF_NOTIFYPOSTPAINT) {
      cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      painter->save();
      FOwner->SendCustomDraw(cd);
      painter->restore();
    }
    // Detached so the canvas does not keep a painter that ends with this paint.
    canvas.Detach();
  }

 private:
  TTreeview* FOwner;
};

// A single canvas is made here and reused by every custom draw call.
TTreeview::TTreeview() : FItemCanvas(std::make_unique<TWinCanvas>()) {}
TTreeview::~TTreeview() = default;

void TTreeview::Create(HWND parent, uint32_t exStyle, uint32_t style) { TWindow::Create(parent, exStyle, style); }

QTreeWidget* TTreeview::Tree() const { return qobject_cast<QTreeWidget*>(Widget()); }

QWidget* TTreeview::CreateWindowHandle(QWidget* parent, uint32_t, uint32_t style) {
  auto* t = new TTreeWidget(this, parent);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setAnimated(false);
  // The replacement model must be installed before the connections below, so currentChanged fires
  // only for changes the tree allowed. setSelectionModel does not delete the previous model, so it
  // is deleted here.
  QItemSelectionModel* old = t->selectionModel();
  t->setSelectionModel(new TSelectionModel(this, t->model()));
  delete old;
  t->setItemDelegate(new TItemDelegate(this, t));
  QPalette pal = t->palette();
  pal.setColor(QPalette::Base, ToQColor(clWindow));
  t->setPalette(pal);
  t->setGeometry(0, 0, 100, 100);
  if (style & WS_VISIBLE) t->show();
  QObject::connect(t->selectionModel(), &QItemSelectionModel::currentChanged, t,
                   [this, t](const QModelIndex& now, const QModelIndex& before) {
                     // FChangeCause is read when the signal fires, so it reflects the scope active
                     // at that moment.
                     SelChanged(TTreeSelChange{FChangeCause, t->itemFromIndex(before), t->itemFromIndex(now)});
                   });
  QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* item) { ItemExpanded(item); });
  return t;
}

// Sends the record to the tree's own handle; Dispatch recognises CN_NOTIFY with NM_CUSTOMDRAW and
// returns CustomDraw's answer as the result.
LRESULT TTreeview::SendCustomDraw(NMTVCUSTOMDRAW& cd) {
  cd.nmcd.hdr = NMHDR{GetHandle(), 0, NM_CUSTOMDRAW};
  cd.nmcd.canvas = FItemCanvas.get();
  return SendMessage(GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&cd));
}

void TTreeview::Dispatch(TMessage& msg) {
  // LParam is treated as a notification header only for CN_NOTIFY messages.
  const auto* hdr = msg.Msg == CN_NOTIFY ? reinterpret_cast<const NMHDR*>(msg.LParam) : nullptr;
  if (hdr && hdr->code == NM_CUSTOMDRAW) {
    msg.Result = CustomDraw(*reinterpret_cast<NMTVCUSTOMDRAW*>(msg.LParam));
    return;
  }
  TWindow::Dispatch(msg);
}

void TTreeview::WndProc(TMessage& msg) {
  // WM_LBUTTONDBLCLK packs x in the low word and y in the high word of LParam; a refused double
  // click is dropped.
  if (msg.Msg == WM_LBUTTONDBLCLK && !DblClickAllowed(LoWord(msg.LParam), HiWord(msg.LParam))) return;
  TWindow::WndProc(msg);
}

// Without a handler, or with no label under the point, the default action goes ahead. An exception
// from the handler is handed to HandleException, and doDefault is returned as it stood.
bool TTreeview::DblClickAllowed(int32_t x, int32_t y) {
  if (!FOnItemDblClick) return true;
  HTREEITEM item = HitTestLabel(x, y);
  if (!item) return true;
  bool doDefault = true;
  try {
    FOnItemDblClick(item, doDefault);
  } catch (const rtl::Exception& e) {
    HandleException(e);
  }
  return doDefault;
}

HTREEITEM TTreeview::HitTestLabel(int32_t x, int32_t y) const {
  QTreeWidget* t = Tree();
  if (!t) return nullptr;
  const QPoint p = t->viewport()->mapFrom(t, QPoint(x, y));
  QTreeWidgetItem* item = t->itemAt(p);
  if (!item) return nullptr;
  QRect r = t->visualItemRect(item);
  // The label starts 4 px past the icon and spans the text's advance plus 6 px. For example, with
  // an item rectangle at left 40, a 16 px icon and 50 px of text, x hits when it lies in 60 to
  // 115.
  if (!item->icon(0).isNull()) r.setLeft(r.left() + t->iconSize().width() + 4);
  const int right = r.left() + t->fontMetrics().horizontalAdvance(item->text(0)) + 6;
  return p.x() >= r.left() && p.x() < right ? item : nullptr;
}

void TTreeview::BeginUpdate() {
  // Calls nest: the first BeginUpdate stops repainting, the matching last EndUpdate restores it
  // and repaints, and an extra EndUpdate is ignored.
  if (FUpdateCount++ == 0 && Widget()) Widget()->setUpdatesEnabled(false);
}

void TTreeview::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0 && Widget()) {
    Widget()->setUpdatesEnabled(true);
    Repaint();
  }
}

// Children are reported before their parent. Below kMaxDepth the children are not visited, but the
// item itself is still reported.
void TTreeview::DeleteTree(HTREEITEM item, int depth) {
  if (depth < kMaxDepth)
    for (int i = 0; i < item->childCount(); ++i) DeleteTree(item->child(i), depth + 1);
  DeleteItem(item);
}

void TTreeview::Clear() {
  QTreeWidget* t = Tree();
  if (!t) return;
  // Every item goes through DeleteItem before the widget discards them.
  for (int i = 0; i < t->topLevelItemCount(); ++i) DeleteTree(t->topLevelItem(i), 0);
  t->clear();
}

HTREEITEM TTreeview::InsertItem(HTREEITEM parent, const std::string& text, HTREEITEM insertAfter) {
  QTreeWidget* t = Tree();
  if (!t) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList{platform::toQ(text)});
  item->setData(0, kImageRole, 0);
  item->setData(0, kSelImageRole, 0);
  // TVI_FIRST inserts at the front. An item that is a child of parent inserts right after it.
  // TVI_LAST, null, or an item not found under parent appends at the end. Both image roles start
  // at 0.
  const int count = parent ? parent->childCount() : t->topLevelItemCount();
  int at = count;
  if (insertAfter == TVI_FIRST()) {
    at = 0;
  } else if (insertAfter && insertAfter != TVI_LAST()) {
    const int i = parent ? parent->indexOfChild(insertAfter) : t->indexOfTopLevelItem(insertAfter);
    if (i >= 0) at = i + 1;
  }
  if (parent) parent->insertChild(at, item);
  else t->insertTopLevelItem(at, item);
  return item;
}

std::string TTreeview::GetItemText(HTREEITEM item) const { return TreeGetItemText(GetHandle(), item); }
void TTreeview::SetItemText(HTREEITEM item, const std::string& text) { TreeSetItemText(GetHandle(), item, text); }

void TTreeview::SetItemImage(HTREEITEM item, int32_t index, bool selected) {
  if (!item) return;
  // The selected image index is only stored; a normal image also sets the icon from the image
  // list, and a null image clears the icon.
  item->setData(0, selected ? kSelImageRole : kImageRole, index);
  if (!selected && FImages) {
    const QImage image = FImages->Image(index);
    item->setIcon(0, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
}

int32_t TTreeview::GetItemImage(HTREEITEM item, bool selected) const {
  return item ? item->data(0, selected ? kSelImageRole : kImageRole).toInt() : -1;
}

// Check marks are state images 2 and 1; IsChecked is true only for 2.
void TTreeview::SetItemChecked(HTREEITEM item, bool checked) { TreeSetStateImage(GetHandle(), item, checked ? 2 : 1); }
bool TTreeview::IsChecked(HTREEITEM item) const { return TreeGetStateImage(GetHandle(), item) == 2; }
bool TTreeview::HasChildren(HTREEITEM item) const { return TreeItemHasChildren(GetHandle(), item); }

HTREEITEM TTreeview::GetRoot() const {
  QTreeWidget* t = Tree();
  return t && t->topLevelItemCount() > 0 ? t->topLevelItem(0) : nullptr;
}

HTREEITEM TTreeview::GetSelected() const {
  QTreeWidget* t = Tree();
  if (!t) return nullptr;
  // Reports the selected item rather than the current one; in single selection mode there is at
  // most one.
  const auto selected = t->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

void TTreeview::SelectItem(HTREEITEM item) {
  // Asked for by code, even from inside a click's handler.
  TCauseScope cause(FChangeCause, TVC_UNKNOWN);
  if (QTreeWidget* t = Tree()) t->setCurrentItem(item);
}

void TTreeview::Expand(HTREEITEM item) {
  if (!item || !Tree()) return;
  // CanExpand is asked only for a closed item. FExpanding keeps ItemExpanded from asking again for
  // the same expansion.
  if (!item->isExpanded() && !CanExpand(item)) return;
  FExpanding = true;
  TreeExpandItem(GetHandle(), item, true);
  FExpanding = false;
}

void TTreeview::ItemExpanded(HTREEITEM item) {
  if (FExpanding) return;
  // An expansion started by the user and then refused is closed at once; the flag keeps that
  // collapse from being handled again.
  if (!CanExpand(item)) {
    FExpanding = true;
    item->setExpanded(false);
    FExpanding = false;
  }
}

void TTreeview::SelectByTextPrefix(const std::string& text) {
  // Every root's subtree, not only the first root's.
  if (HTREEITEM found = TreeFindByTextPrefix(GetHandle(), nullptr, text)) SelectItem(found);
}

// A null item walks the roots. Each child is reported before its own children, in tree order, down
// to kMaxDepth.
void TTreeview::ForEachChild(HTREEITEM item, bool recursive, const TForEachCallback& callback, void* data) {
  QTreeWidget* t = Tree();
  if (!t || !callback) return;
  std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM parent, int depth) {
    const int n = parent ? parent->childCount() : t->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
      HTREEITEM child = parent ? parent->child(i) : t->topLevelItem(i);
      callback(this, child, data);
      if (recursive && depth < kMaxDepth && child->childCount() > 0) walk(child, depth + 1);
    }
  };
  walk(item, 0);
}

void TTreeview::SelChanged(const TTreeSelChange& n) {
  if (FOnChange) FOnChange(this, n);
}

bool TTreeview::CanChange(HTREEITEM oldItem, HTREEITEM newItem) {
  bool allow = true;
  // With no callback set, changing, expanding and the default actions are allowed.
  if (FOnChanging) FOnChanging(this, oldItem, newItem, allow);
  return allow;
}

void TTreeview::DeleteItem(HTREEITEM item) {
  if (FOnDeleteItem) FOnDeleteItem(this, item);
}

bool TTreeview::CanExpand(HTREEITEM item) {
  bool allow = true;
  if (FOnExpanding) FOnExpanding(this, item, allow);
  return allow;
}

}  // namespace folium::kit
