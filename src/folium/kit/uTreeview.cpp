#include "folium/kit/uTreeview.h"

#include "folium/kit/imagelist.h"
#include "platform/codec/qtext.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>

namespace folium::kit {

namespace {
constexpr int kImageRole = Qt::UserRole + 10;
constexpr int kSelImageRole = Qt::UserRole + 11;
constexpr int kMaxDepth = 256;
}  // namespace

class TTreeview::TTreeWidget : public QTreeWidget {
 public:
  TTreeWidget(TTreeview* owner, QWidget* parent) : QTreeWidget(parent), FOwner(owner) {}

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override {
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

  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (index.siblingAtColumn(0) != currentIndex().siblingAtColumn(0) && !Allowed(index)) return;
    QItemSelectionModel::setCurrentIndex(index, command);
  }
  void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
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
    return FOwner->CanChange(tree->currentItem(), index.isValid() ? tree->itemFromIndex(index) : nullptr);
  }
  TTreeview* FOwner;
};

TTreeview::TTreeview() = default;
TTreeview::~TTreeview() = default;

void TTreeview::Create(HWND parent, uint32_t exStyle, uint32_t style) { TWindow::Create(parent, exStyle, style); }

QTreeWidget* TTreeview::Tree() const { return qobject_cast<QTreeWidget*>(Widget()); }

QWidget* TTreeview::CreateWindowHandle(QWidget* parent, uint32_t, uint32_t style) {
  auto* t = new TTreeWidget(this, parent);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setAnimated(false);
  QItemSelectionModel* old = t->selectionModel();
  t->setSelectionModel(new TSelectionModel(this, t->model()));
  delete old;
  QPalette pal = t->palette();
  const TColor c = ColorToRGB(clWindow);
  pal.setColor(QPalette::Base, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  t->setPalette(pal);
  t->setGeometry(0, 0, 100, 100);
  if (style & WS_VISIBLE) t->show();
  QObject::connect(t->selectionModel(), &QItemSelectionModel::currentChanged, t,
                   [this, t](const QModelIndex& now, const QModelIndex& before) {
                     SelChanged(TTreeSelChange{0, t->itemFromIndex(before), t->itemFromIndex(now)});
                   });
  QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* item) { ItemExpanded(item); });
  return t;
}

void TTreeview::WndProc(TMessage& msg) {
  if (msg.Msg == WM_LBUTTONDBLCLK && !DblClickAllowed(LoWord(msg.LParam), HiWord(msg.LParam))) return;
  TWindow::WndProc(msg);
}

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
  if (!item->icon(0).isNull()) r.setLeft(r.left() + t->iconSize().width() + 4);
  const int right = r.left() + t->fontMetrics().horizontalAdvance(item->text(0)) + 6;
  return p.x() >= r.left() && p.x() < right ? item : nullptr;
}

void TTreeview::BeginUpdate() {
  if (FUpdateCount++ == 0 && Widget()) Widget()->setUpdatesEnabled(false);
}

void TTreeview::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0 && Widget()) {
    Widget()->setUpdatesEnabled(true);
    Repaint();
  }
}

void TTreeview::DeleteTree(HTREEITEM item, int depth) {
  if (depth < kMaxDepth)
    for (int i = 0; i < item->childCount(); ++i) DeleteTree(item->child(i), depth + 1);
  DeleteItem(item);
}

void TTreeview::Clear() {
  QTreeWidget* t = Tree();
  if (!t) return;
  for (int i = 0; i < t->topLevelItemCount(); ++i) DeleteTree(t->topLevelItem(i), 0);
  t->clear();
}

HTREEITEM TTreeview::InsertItem(HTREEITEM parent, const std::string& text, HTREEITEM insertAfter) {
  QTreeWidget* t = Tree();
  if (!t) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList{platform::toQ(text)});
  item->setData(0, kImageRole, 0);
  item->setData(0, kSelImageRole, 0);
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
  item->setData(0, selected ? kSelImageRole : kImageRole, index);
  if (!selected && FImages) {
    const QImage image = FImages->Image(index);
    item->setIcon(0, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
}

int32_t TTreeview::GetItemImage(HTREEITEM item, bool selected) const {
  return item ? item->data(0, selected ? kSelImageRole : kImageRole).toInt() : -1;
}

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
  const auto selected = t->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

void TTreeview::SelectItem(HTREEITEM item) {
  if (QTreeWidget* t = Tree()) t->setCurrentItem(item);
}

void TTreeview::Expand(HTREEITEM item) {
  if (!item || !Tree()) return;
  if (!item->isExpanded() && !CanExpand(item)) return;
  FExpanding = true;
  TreeExpandItem(GetHandle(), item, true);
  FExpanding = false;
}

void TTreeview::ItemExpanded(HTREEITEM item) {
  if (FExpanding) return;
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
