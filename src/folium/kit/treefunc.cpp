/*
 * Wraps QTreeWidget operations behind window handles and item pointers. Per-item extras are kept
 * in column 0 data roles: an integer payload, a state-image index and an expanded-once flag. Each
 * function first resolves the handle with TreeOf, and does nothing or returns zero, null or empty
 * when the handle is not a tree or the item is null. Items are not checked to belong to that tree.
 */
#include "folium/kit/treefunc.h"

#include "folium/kit/kitwidget.h"
#include "folium/kit/winctrl.h"
#include "platform/codec/qtext.h"

#include <QTreeWidget>

namespace folium::kit {

namespace {

// Role values from Qt::UserRole upward, so they do not collide with Qt's display, icon or tooltip
// roles.
constexpr int kDataRole = Qt::UserRole;
constexpr int kStateImageRole = Qt::UserRole + 1;
constexpr int kExpandedOnceRole = Qt::UserRole + 2;

// Tests the item before its children, depth first. Past depth 256 an item's own text is still
// tested but its children are not searched, which bounds the recursion.
QTreeWidgetItem* PreOrderFind(QTreeWidgetItem* item, const std::string& text, int depth) {
  if (platform::fromQ(item->text(0)).starts_with(text)) return item;
  if (depth > 256) return nullptr;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* found = PreOrderFind(item->child(i), text, depth + 1)) return found;
  return nullptr;
}

}  // namespace

QTreeWidget* TreeOf(HWND tree) { return qobject_cast<QTreeWidget*>(WidgetOfHandle(tree)); }

bool TreeItemExpandedOnce(HWND tree, HTREEITEM item) {
  if (!TreeOf(tree) || !item) return false;
  // True for an item expanded now, or one ever expanded through TreeExpandItem. An item expanded
  // only by the user counts just while it stays expanded.
  return item->isExpanded() || item->data(0, kExpandedOnceRole).toBool();
}

void TreeExpandItem(HWND tree, HTREEITEM item, bool expand) {
  if (!TreeOf(tree) || !item) return;
  if (expand) item->setData(0, kExpandedOnceRole, true);
  item->setExpanded(expand);
}

bool TreeItemHasChildren(HWND tree, HTREEITEM item) {
  if (!TreeOf(tree) || !item) return false;
  // True when the indicator is forced on, even with no children yet, or when children exist.
  return item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator || item->childCount() > 0;
}

void TreeSetItemHasChildren(HWND tree, HTREEITEM item, bool value) {
  if (!TreeOf(tree) || !item) return;
  // With false, the indicator shows only for items that really have children.
  item->setChildIndicatorPolicy(value ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

HTREEITEM TreeItemAtScreenPos(HWND tree, int32_t x, int32_t y) {
  QTreeWidget* t = TreeOf(tree);
  if (!t) return nullptr;
  // Converts screen coordinates to viewport coordinates, the space itemAt and visualItemRect use.
  const QPoint p = t->viewport()->mapFromGlobal(QPoint(x, y));
  QTreeWidgetItem* item = t->itemAt(p);
  if (!item) return nullptr;
  // Only the icon and label count, not the blank rest of the row.
  const QRect label = t->visualItemRect(item);
  // Text width plus icon width plus 8 pixels, measured from the row's left edge. A 60-pixel label
  // with a 16-pixel icon accepts x below left + 84.
  const int textWidth = t->fontMetrics().horizontalAdvance(item->text(0)) + t->iconSize().width() + 8;
  return p.x() < label.left() + textWidth ? item : nullptr;
}

int32_t TreeGetStateImage(HWND tree, HTREEITEM item) {
  if (!TreeOf(tree) || !item) return 0;
  return item->data(0, kStateImageRole).toInt();
}

void TreeSetStateImage(HWND tree, HTREEITEM item, int32_t index) {
  if (!TreeOf(tree) || !item) return;
  item->setData(0, kStateImageRole, index);
}

HTREEITEM TreeFindByTextPrefix(HWND tree, HTREEITEM start, const std::string& text) {
  QTreeWidget* t = TreeOf(tree);
  if (!t) return nullptr;
  // With start given, only its subtree is searched; otherwise each top-level subtree is searched
  // in order.
  if (start) return PreOrderFind(start, text, 0);
  for (int i = 0; i < t->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* found = PreOrderFind(t->topLevelItem(i), text, 0)) return found;
  return nullptr;
}

HTREEITEM TreeInsertItem(HWND tree, HTREEITEM parent, const std::string& text, HTREEITEM insertAfter) {
  QTreeWidget* t = TreeOf(tree);
  if (!t) return nullptr;
  auto* item = new QTreeWidgetItem();
  item->setText(0, platform::toQ(text));
  // New items start with payload 0, so TreeGetItemData reads 0 until it is set.
  item->setData(0, kDataRole, 0u);
  if (parent) {
    // An insertAfter that is not a child of parent gives -1, and the item is appended at the end.
    const int at = insertAfter ? parent->indexOfChild(insertAfter) : -1;
    parent->insertChild(at >= 0 ? at + 1 : parent->childCount(), item);
  } else {
    const int at = insertAfter ? t->indexOfTopLevelItem(insertAfter) : -1;
    t->insertTopLevelItem(at >= 0 ? at + 1 : t->topLevelItemCount(), item);
  }
  return item;
}

uint32_t TreeGetItemData(HWND tree, HTREEITEM item) {
  if (!TreeOf(tree) || !item) return 0;
  return item->data(0, kDataRole).toUInt();
}

void TreeSetItemData(HWND tree, HTREEITEM item, uint32_t data) {
  if (!TreeOf(tree) || !item) return;
  item->setData(0, kDataRole, data);
}

std::string TreeGetItemText(HWND tree, HTREEITEM item) {
  if (!TreeOf(tree) || !item) return {};
  // The text is converted before the cut, so the 511-byte limit counts bytes of the converted
  // string.
  return CutGbkText(platform::fromQ(item->text(0)), 511);
}

void TreeSetItemText(HWND tree, HTREEITEM item, const std::string& text) {
  if (!TreeOf(tree) || !item) return;
  item->setText(0, platform::toQ(text));
}

}  // namespace folium::kit
