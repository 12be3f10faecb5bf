/*
 * Fills Qt tree views, combo boxes and lists from an ICodeSource code table. LoadCodeTree clears
 * the tree through a Ttreeviewload. For a flat table it puts every passing code at the root;
 * otherwise it starts LoadLevel at the top code, at the top code's first child, or at index 0, and
 * LoadLevel follows the table's sibling and child links recursively. Entries read "code text".
 * SelectCodeInTree finds items again by that code prefix: it builds the chain of ancestors from
 * getCodeParent and goes down one tree level per code.
 */
#include "folium/kit/uTreeLoad.h"

#include "folium/kit/winctrl.h"
#include "platform/codec/qtext.h"

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include <vector>

namespace folium::kit {

namespace {

// Deeper than any code table nests: a guard against broken parent links.
constexpr int32_t kMaxTreeDepth = 64;

// Gives "code text" from the column, or just the code when the text is empty, so there is no
// trailing blank: code "10" with text "Cash" gives "10 Cash", and with empty text gives "10".
std::string EntryText(const ICodeSource& code, int32_t index, int32_t column) {
  const std::string text = code.GetCodeTextByindex(index, column);
  return text.empty() ? code.getCode(index) : code.getCode(index) + " " + text;
}

// Walks siblings from first up to (not including) stop, each with its subtree.
void LoadLevel(ITreeLoader& loader, const ICodeSource& code, int32_t first, int32_t stop, HTREEITEM parent,
               const std::string& reportName, int32_t depth, int32_t maxDepth, int32_t column, bool onlyFirst) {
  // Follows getNextSilbing links through one level; a negative index means no further sibling and
  // ends the level.
  for (int32_t i = first; i >= 0 && i != stop; i = code.getNextSilbing(i)) {
    // A code that fails the condition is skipped together with its whole subtree, because children
    // are only loaded under an item that was added.
    if (code.CheckCodeCondition(code.getCode(i), reportName)) {
      HTREEITEM item = loader.AddItems(parent, EntryText(code, i, column));
      // Depth is 0 on the first level. With maxDepth 0 only that level loads; with maxDepth 2 it
      // goes 0 → 1 → 2 and stops, so three levels load. kMaxTreeDepth caps loading at 64 levels
      // whatever maxDepth asks.
      if (depth + 1 <= maxDepth && depth + 1 < kMaxTreeDepth) {
        // getFirstChild gives a negative index for a code without children, so the nested loop
        // adds nothing.
        LoadLevel(loader, code, code.getFirstChild(i), -1, item, reportName, depth + 1, maxDepth, column, false);
      }
    }
    // With onlyFirst only the start entry and its subtree load, not the siblings after it; this is
    // how the shown top code becomes the single root.
    if (onlyFirst) break;
  }
}

// Whole code, or the code followed by a blank: "1" never stands for "10 ...".
bool ItemStandsFor(QTreeWidgetItem* item, const std::string& code) {
  const std::string text = platform::fromQ(item->text(0));
  // For code "1": "1" and "1 Assets" match, but "10 Cash" does not, because its character after
  // the code is '0' and not a blank.
  return text == code || (text.size() > code.size() && text.starts_with(code) && text[code.size()] == ' ');
}

}  // namespace

void Ttreeviewload::Clear() {
  if (QTreeWidget* t = TreeOf(FTree)) t->clear();
}

HTREEITEM Ttreeviewload::AddItems(HTREEITEM parent, const std::string& text) {
  return TreeInsertItem(FTree, parent, text);
}

// Appends to whatever the box or list already holds; nothing is cleared first.
void FillComboWithCodes(HWND combo, const ICodeSource& code, int32_t column, const std::string& reportName) {
  QWidget* w = WidgetOfHandle(combo);
  auto* box = qobject_cast<QComboBox*>(w);
  auto* list = qobject_cast<QListWidget*>(w);
  // Tries the handle's widget as a combo box and then as a list; any other widget, or no widget,
  // leaves the call without effect.
  if (!box && !list) return;
  for (int32_t i = 0; i < code.count(); ++i) {
    const std::string value = code.getCode(i);
    if (!code.CheckCodeCondition(value, reportName)) continue;
    const QString text = platform::toQ(value + " " + code.GetCodeTextByindex(i, column));
    if (box) box->addItem(text);
    else list->addItem(text);
  }
}

void LoadCodeTree(HWND tree, const ICodeSource& code, const std::string& topCode, const std::string& reportName,
                  int32_t maxDepth, int32_t column) {
  QTreeWidget* t = TreeOf(tree);
  if (!t) return;
  Ttreeviewload loader(tree, false);
  loader.Clear();
  // A flat table puts every passing code at the root. Here the condition is checked with an empty
  // report name, not with reportName.
  if (code.IsFlatCode()) {
    for (int32_t i = 0; i < code.count(); ++i) {
      const std::string value = code.getCode(i);
      if (code.CheckCodeCondition(value, "")) loader.AddItems(nullptr, value + " " + code.GetCodeTextByindex(i, column));
    }
  } else {
    // An empty topCode falls back to the table's computed top code; if that is empty or not in the
    // table, topIndex is -1 and loading starts at index 0 and its siblings.
    const std::string top = topCode.empty() ? code.CalcTopCode(reportName) : topCode;
    const int32_t topIndex = top.empty() ? -1 : code.indexOf(top);
    // When the table shows its top code, the top code is the single root. Otherwise its children
    // become the roots.
    if (topIndex >= 0 && code.IsShowTopCode()) {
      LoadLevel(loader, code, topIndex, -1, nullptr, reportName, 0, maxDepth, column, true);
    } else if (topIndex >= 0) {
      LoadLevel(loader, code, code.getFirstChild(topIndex), -1, nullptr, reportName, 0, maxDepth, column, false);
    } else if (code.count() > 0) {
      LoadLevel(loader, code, 0, -1, nullptr, reportName, 0, maxDepth, column, false);
    }
  }
  // Only the first root item is expanded.
  if (t->topLevelItemCount() > 0) TreeExpandItem(tree, t->topLevelItem(0), true);
}

HTREEITEM SelectCodeInTree(HWND tree, const std::string& codeValue, const ICodeSource& code) {
  QTreeWidget* t = TreeOf(tree);
  if (!t || codeValue.empty()) return nullptr;
  // The code and its ancestors, outermost first.
  std::vector<std::string> chain{codeValue};
  // Example: a code "111" whose parent is "11", whose parent is "1", gives the chain {"1", "11",
  // "111"}. An empty parent ends the walk, and the 64-entry cap stops a loop of parent links.
  for (std::string parent = code.getCodeParent(codeValue); !parent.empty() && chain.size() < kMaxTreeDepth;
       parent = code.getCodeParent(parent)) {
    chain.insert(chain.begin(), parent);
  }
  HTREEITEM level = nullptr;  // the item whose children are searched; null: the root level
  HTREEITEM found = nullptr;
  // Each code is searched only among the children of the last item matched. A skipped code leaves
  // that level in place, so a code missing from the tree lets the next code be searched where it
  // would have been.
  for (const std::string& c : chain) {
    HTREEITEM match = nullptr;
    const int n = level ? level->childCount() : t->topLevelItemCount();
    for (int i = 0; i < n && !match; ++i) {
      HTREEITEM item = level ? level->child(i) : t->topLevelItem(i);
      if (ItemStandsFor(item, c)) match = item;
    }
    // An ancestor the tree does not show (a hidden top code) is passed over.
    if (!match) continue;
    // Compares addresses, not strings, so only the element that is really the last one counts even
    // if a code appears twice. Only ancestors are expanded.
    if (&c != &chain.back()) TreeExpandItem(tree, match, true);
    level = match;
    if (&c == &chain.back()) found = match;
  }
  // If the requested code itself was not found, the result is null, although the ancestors that
  // were matched stay expanded.
  if (!found) return nullptr;
  t->setCurrentItem(found);
  t->scrollToItem(found);
  return found;
}

}  // namespace folium::kit
