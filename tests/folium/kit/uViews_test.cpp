#include "folium/kit/uListView.h"
#include "folium/kit/uRpProperty.h"
#include "folium/kit/uRpSkin.h"
#include "folium/kit/uTreeview.h"
#include "folium/kit/ulistviewFunc.h"

#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace folium::kit {
namespace {

TEST(Treeview, ChecksPrefixAndVetoedSelection) {
  TTreeview tree;
  tree.Create(0, 0, WS_CHILD);
  EXPECT_EQ(tree.GetRoot(), nullptr);
  EXPECT_EQ(tree.GetSelected(), nullptr);
  tree.Expand(nullptr);
  HTREEITEM r1 = tree.InsertItem(nullptr, "北京");
  HTREEITEM a = tree.InsertItem(r1, "朝阳");
  HTREEITEM r2 = tree.InsertItem(nullptr, "上海");
  HTREEITEM b = tree.InsertItem(r2, "浦东新区");
  tree.SetItemChecked(a, true);
  tree.SetItemChecked(b, false);
  EXPECT_TRUE(tree.IsChecked(a));
  EXPECT_FALSE(tree.IsChecked(b));
  EXPECT_EQ(TreeGetStateImage(tree.GetHandle(), b), 1);

  // Every root's subtree is searched, not only the first root's.
  tree.SelectByTextPrefix("浦东");
  EXPECT_EQ(tree.GetSelected(), b);
  tree.SelectByTextPrefix("none");
  EXPECT_EQ(tree.GetSelected(), b);

  std::vector<std::string> order;
  tree.ForEachChild(nullptr, true, [&](TTreeview* t, HTREEITEM i, void*) { order.push_back(t->GetItemText(i)); }, nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"北京", "朝阳", "上海", "浦东新区"}));

  // A refused change keeps the old selection; the change event sees only allowed ones.
  int changes = 0;
  tree.SetOnChange([&](rtl::TObject*, const TTreeSelChange&) { ++changes; });
  tree.SetOnChanging([&](rtl::TObject*, HTREEITEM, HTREEITEM to, bool& allow) { allow = to != a; });
  tree.SelectItem(a);
  EXPECT_EQ(tree.GetSelected(), b);
  EXPECT_EQ(changes, 0);
  tree.SelectItem(r1);
  EXPECT_EQ(tree.GetSelected(), r1);
  EXPECT_EQ(changes, 1);
  // The same through the view's own selection (as a click makes it).
  tree.Tree()->selectionModel()->select(tree.Tree()->indexFromItem(a), QItemSelectionModel::ClearAndSelect);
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
  EXPECT_FALSE(tree.Widget()->updatesEnabled());
  tree.EndUpdate();
  EXPECT_TRUE(tree.Widget()->updatesEnabled());

  int deleted = 0;
  tree.SetOnDeleteItem([&](rtl::TObject*, HTREEITEM) { ++deleted; });
  tree.Clear();
  EXPECT_EQ(deleted, 4);
}

TEST(ListView, ReportMode) {
  TListView list;
  list.Create(0, 0, WS_CHILD);
  EXPECT_EQ(list.GetExtendedStyle(), uint32_t{LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT});
  EXPECT_EQ(list.GetFirstSelected(), -1);
  EXPECT_EQ(list.GetFocusedIndex(), -1);
  list.InsertColumn(0, 80, "代码");
  list.InsertColumn(1, 120, "名称");
  for (const char* c : {"01", "02", "03"}) list.AddItem(c);
  EXPECT_EQ(list.InsertItem(-1, "04"), 3);
  list.SetItemText(1, 1, std::string(600, 'x'));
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
  EXPECT_EQ(log, (std::vector<std::string>{"can 1", "on 1", "can 2", "off 1"}));  // unselecting is never asked

  list.SetFocusedItem(3, true);
  EXPECT_TRUE(list.IsFocused(3));
  list.SetFocusedItem(3, false);
  EXPECT_EQ(list.GetFocusedIndex(), -1);
}

TEST(ListView, VirtualModeAsksForCells) {
  TListView list;
  list.Create(0, 0, static_cast<uint32_t>(WS_CHILD) | static_cast<uint32_t>(LVS_OWNERDATA));
  list.InsertColumn(0, 80, "A");
  list.SetItemCount(1000);
  EXPECT_EQ(list.GetCount(), 1000);
  auto ask = [&](uint32_t mask, int32_t textMax = 260) {
    NMLVDISPINFO n;
    n.hdr = NMHDR{list.GetHandle(), 0, LVN_GETDISPINFO};
    n.item.Mask = mask;
    n.item.Item = 7;
    n.item.TextMax = textMax;
    SendMessage(list.GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    return n.item;
  };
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
  EXPECT_EQ(full.State, 2u << 12);
  EXPECT_EQ(full.StateMask, uint32_t{LVIS_STATEIMAGEMASK});
  EXPECT_EQ(ask(LVIF_TEXT).Mask & LVIF_STATE, 0u);  // state images only with the image
  EXPECT_EQ(list.View()->model()->index(7, 0).data().toString().size(), 8);
}

TEST(RpProperty, OneLockedMapForTheRun) {
  GetRpProperty().setInt("preview.viewrate", 150);
  EXPECT_EQ(&GetRpProperty(), &GetRpProperty());
  EXPECT_EQ(GetRpProperty().getValueDef("PREVIEW.VIEWRATE"), "150");
  TSkinInfo fresh;
  EXPECT_EQ(fresh.GetSetting("AuditPopupMenu"), "");
  EXPECT_FALSE(std::filesystem::is_regular_file(fresh.GetAuditPopupMenuFile()));
}

}  // namespace
}  // namespace folium::kit
