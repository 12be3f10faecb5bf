/*
 * Exercises the tree and list view wrappers and the report property map through their own calls
 * and through the Qt widgets beneath them. The tree tests cover checks, prefix search, vetoed
 * selection and expansion, nested update locks and delete events. A subclass overrides CustomDraw
 * at each drawing stage, so the grabbed viewport pixels show whether its colours, fonts and owner
 * drawing took effect. The list tests cover report mode with veto callbacks, and virtual mode,
 * where a display-info notification is sent by hand and the filled item is read back.
 */
#include "folium/kit/uListView.h"
#include "folium/kit/uRpProperty.h"
#include "folium/kit/uRpSkin.h"
#include "folium/kit/uTreeview.h"
#include "folium/kit/ulistviewFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace folium::kit {
namespace {

TEST(Treeview, ChecksPrefixAndVetoedSelection) {
  TTreeview tree;
  tree.Create(0, 0, WS_CHILD);
  EXPECT_EQ(tree.GetRoot(), nullptr);
  EXPECT_EQ(tree.GetSelected(), nullptr);
  // Expanding a null item on an empty tree is only checked to return.
  tree.Expand(nullptr);
  HTREEITEM r1 = tree.InsertItem(nullptr, "北京");
  HTREEITEM a = tree.InsertItem(r1, "朝阳");
  HTREEITEM r2 = tree.InsertItem(nullptr, "上海");
  HTREEITEM b = tree.InsertItem(r2, "浦东新区");
  tree.SetItemChecked(a, true);
  tree.SetItemChecked(b, false);
  EXPECT_TRUE(tree.IsChecked(a));
  EXPECT_FALSE(tree.IsChecked(b));
  // A cleared check reads back through the handle-level helper as state image 1.
  EXPECT_EQ(TreeGetStateImage(tree.GetHandle(), b), 1);

  // Every root's subtree is searched, not only the first root's.
  tree.SelectByTextPrefix("浦东");
  EXPECT_EQ(tree.GetSelected(), b);
  // A prefix with no match leaves the previous selection in place.
  tree.SelectByTextPrefix("none");
  EXPECT_EQ(tree.GetSelected(), b);

  std::vector<std::string> order;
  // From the null root with recursion on, the walk is depth first: each root, then its children,
  // in insertion order.
  tree.ForEachChild(nullptr, true, [&](TTreeview* t, HTREEITEM i, void*) { order.push_back(t->GetItemText(i)); }, nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"北京", "朝阳", "上海", "浦东新区"}));

  // A refused change keeps the old selection; the change event sees only allowed ones.
  int changes = 0;
  tree.SetOnChange([&](rtl::TObject*, const TTreeSelChange&) { ++changes; });
  // Only a move to a is refused; every other target is allowed.
  tree.SetOnChanging([&](rtl::TObject*, HTREEITEM, HTREEITEM to, bool& allow) { allow = to != a; });
  tree.SelectItem(a);
  EXPECT_EQ(tree.GetSelected(), b);
  EXPECT_EQ(changes, 0);
  tree.SelectItem(r1);
  EXPECT_EQ(tree.GetSelected(), r1);
  EXPECT_EQ(changes, 1);
  // The same through the view's own selection (as a click makes it).
  tree.Tree()->selectionModel()->select(tree.Tree()->indexFromItem(a), QItemSelectionModel::ClearAndSelect);
  // A selection made through the selection model is vetoed as well, so r1 stays selected.
  EXPECT_EQ(tree.GetSelected(), r1);

  tree.SetOnExpanding([&](rtl::TObject*, HTREEITEM item, bool& allow) { allow = item != r2; });
  tree.Expand(r2);
  EXPECT_FALSE(r2->isExpanded());
  r2->setExpanded(true);  // the view's own expansion is asked too
  EXPECT_FALSE(r2->isExpanded());
  tree.Expand(r1);
  EXPECT_TRUE(r1->isExpanded());

  tree.BeginUpdate();
  tree.BeginUpdate();
  tree.EndUpdate();
  // BeginUpdate nests: after two begins and one end the widget is still frozen, and only the
  // second end turns updates back on.
  EXPECT_FALSE(tree.Widget()->updatesEnabled());
  tree.EndUpdate();
  EXPECT_TRUE(tree.Widget()->updatesEnabled());

  int deleted = 0;
  tree.SetOnDeleteItem([&](rtl::TObject*, HTREEITEM) { ++deleted; });
  tree.Clear();
  // Clear fires the delete event once per item, roots and children alike: 2 roots plus 2 children
  // is 4.
  EXPECT_EQ(deleted, 4);
}

// A tree that colours its items as a check tree does: what each item was
// asked with is kept, and its answer depends on the item's text.
class TColouredTree : public TTreeview {
 public:
  // What the draw record held at item prepaint, before the override changed any of it.
  struct TAsked {
    uint32_t State;
    TColor Text, TextBk;
    int32_t Level;
    intptr_t Data;
    TRect Rect;
  };
  static constexpr intptr_t kBigFont = 1;
  // When false, prepaint answers CDRF_DODEFAULT, so no item stage is asked and Asked stays empty.
  bool PerItem = true;
  int PrePaints = 0;
  // Keyed by item text, so a later item with the same text overwrites the record of the earlier
  // one.
  std::map<std::string, TAsked> Asked;
  std::vector<std::string> PostPainted;

 protected:
  // Prepaint is counted and decides whether item stages follow. Item postpaint logs the text. Item
  // prepaint records its input, then, in this order, recolours the error item, gives the kBigFont
  // item a bold font, or fills the owner-drawn item blue and skips default drawing.
  LRESULT CustomDraw(NMTVCUSTOMDRAW& cd) override {
    if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) {
      ++PrePaints;
      return PerItem ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    }
    const std::string text = GetItemText(cd.Item());
    if (cd.nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) {
      PostPainted.push_back(text);
      return CDRF_DODEFAULT;
    }
    EXPECT_EQ(cd.nmcd.dwDrawStage, CDDS_ITEMPREPAINT);
    Asked[text] = {cd.nmcd.uItemState, cd.clrText, cd.clrTextBk, cd.iLevel, cd.nmcd.lItemlParam, cd.nmcd.rc};
    if (text == "审核错误") {
      cd.clrText = clRed;
      cd.clrTextBk = RGB(255, 255, 0);
    } else if (cd.nmcd.lItemlParam == kBigFont) {
      cd.nmcd.canvas->Font().SetHeight(-20);
      cd.nmcd.canvas->Font().SetStyle(fsBold);
      // CDRF_NEWFONT tells the tree to draw with the canvas font just changed; the width test on
      // the big item depends on it.
      return CDRF_NEWFONT;
    } else if (text == "自画") {
      cd.nmcd.canvas->Brush().Color = clBlue;
      cd.nmcd.canvas->FillRect(cd.nmcd.rc);
      // Asking for postpaint makes this the only item that reaches the CDDS_ITEMPOSTPAINT branch.
      return CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT;
    }
    return CDRF_DODEFAULT;
  }
};

TEST(Treeview, CustomDrawColoursFontsAndOwnerDrawnItems) {
  TColouredTree tree;
  tree.Create(0, 0, WS_CHILD);
  tree.SetBoundsRect(Bounds(0, 0, 260, 170));
  HTREEITEM root = tree.InsertItem(nullptr, "增值税申报表");
  HTREEITEM error = tree.InsertItem(root, "审核错误");
  // The same text twice: the owner answers the second with a new font.
  HTREEITEM plain = tree.InsertItem(root, "合计 大字");
  HTREEITEM big = tree.InsertItem(root, "合计 大字");
  // Only the second copy carries kBigFont, so the two rows differ in font alone.
  TreeSetItemData(tree.GetHandle(), big, TColouredTree::kBigFont);
  HTREEITEM own = tree.InsertItem(root, "自画");
  HTREEITEM chosen = tree.InsertItem(root, "已选");
  // 77 comes back as the item param of the draw record.
  TreeSetItemData(tree.GetHandle(), error, 77);
  tree.Expand(root);
  tree.SelectItem(chosen);
  QTreeWidget* t = tree.Tree();

  // Qt's own drawing while the owner asks nothing per item.
  tree.PerItem = false;
  // Grabbing paints the viewport, and that paint calls CustomDraw; the image is not needed here.
  t->viewport()->grab();
  EXPECT_GE(tree.PrePaints, 1);
  EXPECT_TRUE(tree.Asked.empty());

  tree.PerItem = true;
  // RGB32 makes each pixel read a plain colour for the comparisons below.
  const QImage shot = t->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(tree.Asked.count("审核错误"), 1u);
  const auto& asked = tree.Asked["审核错误"];
  EXPECT_EQ(asked.Level, 1);
  EXPECT_EQ(asked.Data, 77);
  EXPECT_EQ(asked.State & CDIS_SELECTED, 0u);
  // An unselected item starts with the tree's colours, a selected one with the selection's.
  EXPECT_EQ(asked.TextBk, ColorToRGB(clWindow));
  EXPECT_EQ(asked.Text, FromQColor(t->palette().color(QPalette::Active, QPalette::Text)));
  EXPECT_EQ(tree.Asked["增值税申报表"].Level, 0);
  const auto& sel = tree.Asked["已选"];
  EXPECT_NE(sel.State & CDIS_SELECTED, 0u);
  // Either highlight group is accepted, since the test window may or may not be active.
  EXPECT_TRUE(sel.TextBk == FromQColor(t->palette().color(QPalette::Active, QPalette::Highlight)) ||
              sel.TextBk == FromQColor(t->palette().color(QPalette::Inactive, QPalette::Highlight)));

  auto rowOf = [&](HTREEITEM item) { return t->visualItemRect(item); };
  // Counts the pixels of r, right and bottom edges included, that satisfy pred.
  auto count = [&](const QRect& r, auto pred) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (pred(QColor(shot.pixel(x, y)))) ++n;
    return n;
  };
  // The label of the coloured item: red text on yellow, the rest of the row the tree's white.
  const QRect e = rowOf(error);
  // Loose thresholds allow for anti-aliasing: more than 10 strongly red glyph pixels and more than
  // 50 near-yellow background pixels.
  EXPECT_GT(count(e, [](QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }), 10);
  EXPECT_GT(count(e, [](QColor c) { return c.red() > 240 && c.green() > 240 && c.blue() < 30; }), 50);
  // A pixel 4 from the viewport's right edge lies past the label, so it keeps the tree's window
  // colour.
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 4, e.center().y())), ToQColor(clWindow));
  // The new font reaches further right than the tree's font with the same text.
  auto rightmostInk = [&](const QRect& r) {
    int right = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x < shot.width(); ++x)
        if (QColor(shot.pixel(x, y)).lightness() < 100) right = std::max(right, x);
    return right;
  };
  EXPECT_GT(rightmostInk(rowOf(big)), rightmostInk(rowOf(plain)) + 5);
  // An item the owner drew itself shows only what it drew, then is asked after drawing.
  const TRect& r = tree.Asked["自画"].Rect;
  const QRect ownRect(r.Left, r.Top, r.Width(), r.Height());
  EXPECT_TRUE(rowOf(own).contains(ownRect));
  // Every pixel in the drawn rectangle must be pure blue, so nothing else was drawn over it.
  EXPECT_EQ(count(ownRect, [](QColor c) { return c != QColor(0, 0, 255); }), 0);
  EXPECT_EQ(std::count(tree.PostPainted.begin(), tree.PostPainted.end(), "自画"), 1);
  EXPECT_EQ(tree.PostPainted.size(), 1u);

  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("treeview_customdraw.png"));
  EXPECT_TRUE(t->grab().save(path));
}

TEST(ListView, ReportMode) {
  TListView list;
  list.Create(0, 0, WS_CHILD);
  // A new list has grid lines and full-row select, and with no items both indexes are -1.
  EXPECT_EQ(list.GetExtendedStyle(), uint32_t{LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT});
  EXPECT_EQ(list.GetFirstSelected(), -1);
  EXPECT_EQ(list.GetFocusedIndex(), -1);
  list.InsertColumn(0, 80, "代码");
  list.InsertColumn(1, 120, "名称");
  for (const char* c : {"01", "02", "03"}) list.AddItem(c);
  // Inserting at -1 appends and returns the new index: 3 after three items.
  EXPECT_EQ(list.InsertItem(-1, "04"), 3);
  list.SetItemText(1, 1, std::string(600, 'x'));
  // 600 characters are stored but 511 are read back: the text is capped.
  EXPECT_EQ(list.GetItemText(1, 1).size(), 511u);
  list.SetItemData(2, 77);
  EXPECT_EQ(ListItemData(list.GetHandle(), 2), 77);

  std::vector<std::string> log;
  list.SetOnCanSelect([&](rtl::TObject*, int32_t item, bool& allow) {
    log.push_back("can " + std::to_string(item));
    allow = item != 2;
  });
  list.SetOnSelectItem([&](rtl::TObject*, int32_t item, bool on) { log.push_back((on ? "on " : "off ") + std::to_string(item)); });
  list.SetSelected(1, true);
  list.SetSelected(2, true);
  list.SetSelected(1, false);
  EXPECT_FALSE(list.IsSelected(2));
  // Trace: selecting 1 is asked and announced, selecting 2 is asked and refused so nothing is
  // announced, and unselecting 1 is announced without being asked.
  EXPECT_EQ(log, (std::vector<std::string>{"can 1", "on 1", "can 2", "off 1"}));  // unselecting is never asked

  list.SetFocusedItem(3, true);
  EXPECT_TRUE(list.IsFocused(3));
  list.SetFocusedItem(3, false);
  EXPECT_EQ(list.GetFocusedIndex(), -1);
}

TEST(ListView, VirtualModeAsksForCells) {
  TListView list;
  // LVS_OWNERDATA makes the list virtual: it keeps only a count, and every cell comes from the
  // callbacks.
  list.Create(0, 0, static_cast<uint32_t>(WS_CHILD) | static_cast<uint32_t>(LVS_OWNERDATA));
  list.InsertColumn(0, 80, "A");
  list.SetItemCount(1000);
  EXPECT_EQ(list.GetCount(), 1000);
  // Sends an LVN_GETDISPINFO record for item 7 as CN_NOTIFY and returns the item as the list
  // filled it; textMax is the text buffer size.
  auto ask = [&](uint32_t mask, int32_t textMax = 260) {
    NMLVDISPINFO n;
    n.hdr = NMHDR{list.GetHandle(), 0, LVN_GETDISPINFO};
    n.item.Mask = mask;
    n.item.Item = 7;
    n.item.TextMax = textMax;
    SendMessage(list.GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    return n.item;
  };
  // With no callbacks set, the text is empty, the image is -1 and no state is added.
  TLVItem none = ask(uint32_t{LVIF_TEXT} | LVIF_IMAGE);
  EXPECT_EQ(none.Text, "");
  EXPECT_EQ(none.Image, -1);
  EXPECT_EQ(none.Mask & LVIF_STATE, 0u);
  list.SetOnGetText([](rtl::TObject*, int32_t item, int32_t, std::string& t) { t = "行" + std::to_string(item) + "abcdef"; });
  list.SetOnGetImage([](rtl::TObject*, int32_t, int32_t, int32_t& i) { i = 4; });
  list.SetOnGetStateImage([](rtl::TObject*, int32_t, int32_t& s) { s = 1; });
  TLVItem full = ask(uint32_t{LVIF_TEXT} | LVIF_IMAGE, 5);
  EXPECT_EQ(full.Text, "行7a");  // cut to the buffer, never inside a character
  EXPECT_EQ(full.Image, 4);
  // The state callback's 1 comes back as 2 shifted left by 12, inside LVIS_STATEIMAGEMASK.
  EXPECT_EQ(full.State, 2u << 12);
  EXPECT_EQ(full.StateMask, uint32_t{LVIS_STATEIMAGEMASK});
  EXPECT_EQ(ask(LVIF_TEXT).Mask & LVIF_STATE, 0u);  // state images only with the image
  // The Qt model uses the same callback uncut: "行7abcdef" is 8 UTF-16 units.
  EXPECT_EQ(list.View()->model()->index(7, 0).data().toString().size(), 8);
}

TEST(RpProperty, OneLockedMapForTheRun) {
  // Written in lower case and read in upper case, so keys match regardless of case; the value
  // reads back as text.
  GetRpProperty().setInt("preview.viewrate", 150);
  EXPECT_EQ(&GetRpProperty(), &GetRpProperty());
  EXPECT_EQ(GetRpProperty().getValueDef("PREVIEW.VIEWRATE"), "150");
  TSkinInfo fresh;
  EXPECT_EQ(fresh.GetSetting("AuditPopupMenu"), "");
  // A new TSkinInfo has no audit popup menu setting, and its file path names no regular file.
  EXPECT_FALSE(std::filesystem::is_regular_file(fresh.GetAuditPopupMenuFile()));
}

}  // namespace
}  // namespace folium::kit
