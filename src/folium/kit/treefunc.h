#pragma once
// Small operations on a tree-view control named by its handle (any kit
// control whose widget is a QTreeWidget). Items are the tree's own items;
// null stands for none (and, as a parent, for the root). Texts are GBK.

#include "folium/base/wintypes.h"

#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace folium::kit {

using HTREEITEM = QTreeWidgetItem*;

QTreeWidget* TreeOf(HWND tree);

bool TreeItemExpandedOnce(HWND tree, HTREEITEM item);
// Expands (or collapses) an item; an expanded item counts as expanded once.
void TreeExpandItem(HWND tree, HTREEITEM item, bool expand);
bool TreeItemHasChildren(HWND tree, HTREEITEM item);
void TreeSetItemHasChildren(HWND tree, HTREEITEM item, bool value);
// The item under a screen point when the point is on its icon or label.
HTREEITEM TreeItemAtScreenPos(HWND tree, int32_t x, int32_t y);
int32_t TreeGetStateImage(HWND tree, HTREEITEM item);
void TreeSetStateImage(HWND tree, HTREEITEM item, int32_t index);
// First item, in the start item and its subtree in pre-order, whose text
// begins with text; start null searches the whole tree.
HTREEITEM TreeFindByTextPrefix(HWND tree, HTREEITEM start, const std::string& text);
// A new last child of parent (null: at the root), or after insertAfter
// when that is one of parent's children.
HTREEITEM TreeInsertItem(HWND tree, HTREEITEM parent, const std::string& text, HTREEITEM insertAfter = nullptr);
uint32_t TreeGetItemData(HWND tree, HTREEITEM item);
void TreeSetItemData(HWND tree, HTREEITEM item, uint32_t data);
// At most 511 bytes, cut before a split double-byte character.
std::string TreeGetItemText(HWND tree, HTREEITEM item);
void TreeSetItemText(HWND tree, HTREEITEM item, const std::string& text);

}  // namespace folium::kit
