/*
 * Drives the kit's combobox, static text, tree view and web toolbar with the window messages and
 * Qt events that a user or the program would produce, then checks the state each wrapper reports
 * back. Each test first creates a parent TWindow and then creates the control under that window's
 * handle. The tree tests use a host window that is shown, so that mouse and key events reach the
 * viewport. The web toolbar test serves pages from a local HTTP server on a worker thread, which
 * is stopped and joined before the test returns.
 */
#include "folium/kit/uStatic.h"
#include "folium/kit/uTreeview.h"
#include "folium/kit/uWebToolBar.h"
#include "folium/kit/ucombobox.h"

#include "support/TempDir.h"

#include <httplib.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace folium::kit {
namespace {

TEST(MyCombobox, RefusedSelectionFindAndDropRows) {
  TWindow parent;
  parent.Create(0, 0, 0);
  TMyCombobox box;
  box.Create(parent.GetHandle(), true);
  for (const char* t : {"Alpha", "beta", "Alpine"}) box.AddItem(t);
  // The handler refuses every selection change, so each CBN_SELCHANGE below must roll the box back
  // to the last accepted index.
  box.SetOnSelChanging([](rtl::TObject*, int32_t, bool& allow) { allow = false; });
  // Moves the Qt index first and then sends the CBN_SELCHANGE command that the wrapper handles, as
  // a user's pick would.
  auto choose = [&](int32_t i) {
    static_cast<QComboBox*>(box.Widget())->setCurrentIndex(i);
    SendMessage(box.GetHandle(), CN_COMMAND, MakeLong(0, CBN_SELCHANGE), box.GetHandle());
  };
  choose(1);
  EXPECT_EQ(box.GetItemIndex(), -1);  // LastIndex -1: no selection
  // A selection made by code is not offered to the handler, so index 2 is accepted and becomes the
  // index that a refused pick falls back to.
  box.SetItemIndex(2);
  choose(0);
  EXPECT_EQ(box.GetItemIndex(), 2);

  // Each row holds a start index, the text, whether the match is exact or a prefix, and the
  // expected index. For example, an exact "ALPHA" from start 1 finds item 0 whatever the letter
  // case, while an exact "alp" matches nothing.
  struct {
    int32_t start;
    const char* text;
    bool exact;
    int32_t found;
  } finds[] = {
      {-5, "al", false, 2},  // like start 0: searching begins after item 0, wrapping
      {3, "al", false, -1},  // start at the count
      {1, "ALPHA", true, 0},
      {0, "alp", true, -1},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(f.exact ? box.FindStringExact(f.start, f.text) : box.FindString(f.start, f.text), f.found);
  }
  // Opening the list sizes it to the item count. Three items give 3 visible rows, 43 items are
  // capped at 15, and an empty box still reports 1.
  SendMessage(box.GetHandle(), CN_COMMAND, MakeLong(0, CBN_DROPDOWN), box.GetHandle());
  EXPECT_EQ(static_cast<QComboBox*>(box.Widget())->maxVisibleItems(), 3);
  for (int i = 0; i < 40; ++i) box.AddItem("x");
  EXPECT_EQ(box.DropRows(), 15);
  box.Clear();
  EXPECT_EQ(box.DropRows(), 1);

  // Measured with the box's own font, not a default one.
  QFont big = box.Widget()->font();
  // The same text is measured twice. After the switch to a 40-pixel font, the width must be more
  // than twice the first measurement.
  const int32_t normal = box.TextWidth("报表名称");
  big.setPixelSize(40);
  box.Widget()->setFont(big);
  EXPECT_GT(box.TextWidth("报表名称"), normal * 2);
}

TEST(StaticText, BitmapSizesTheControl) {
  TWindow parent;
  parent.Create(0, 0, 0);
  TStaticText s;
  s.CreateBitmap(parent.GetHandle());
  QImage pic(120, 40, QImage::Format_RGB32);
  pic.fill(Qt::red);
  // Setting the picture resizes the control to the image's 120 by 40 pixels.
  s.SetBitmap(pic);
  EXPECT_EQ(s.GetWidth(), 120);
  EXPECT_EQ(s.GetHeight(), 40);
  int clicks = 0;
  s.SetOnClick([&](rtl::TObject*) { ++clicks; });
  // A left-button release alone counts as one click.
  SendMessage(s.GetHandle(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(clicks, 1);
}

// A tree shown in a shown window, so that clicks and keys reach it.
struct THostedTree {
  // The parent and the tree both get 300 by 300 bounds, so item rectangles fall inside the visible
  // viewport.
  THostedTree() {
    Parent.Create(0, 0, 0);
    Parent.SetBoundsRect(Bounds(0, 0, 300, 300));
    Tree.Create(Parent.GetHandle(), 0, WS_CHILD | WS_VISIBLE);
    Tree.SetBoundsRect(Bounds(0, 0, 300, 300));
  }
  void Show() {
    Parent.SetVisible(true);
    // The wait lets Qt handle the pending show and layout events before tests read item
    // rectangles.
    QTest::qWait(10);
  }
  TWindow Parent;
  TTreeview Tree;
};

TEST(Treeview, DoubleClickOnLabelCanKeepItClosed) {
  THostedTree hosted;
  TTreeview& tree = hosted.Tree;
  HTREEITEM root = tree.InsertItem(nullptr, "根节点");
  tree.InsertItem(root, "子节点");
  hosted.Show();
  int asked = 0;
  tree.SetOnItemDblClick([&](HTREEITEM, bool& doDefault) {
    ++asked;
    // Clearing doDefault means the double-click must not expand the root, even though it has a
    // child.
    doDefault = false;
  });
  QTreeWidget* t = tree.Tree();
  const QRect r = t->visualItemRect(root);
  // Five pixels in from the row's left edge lands on the label. The second double-click, near the
  // row's right edge, lands beside the label.
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 5, r.center().y()));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(root->isExpanded());
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 2, r.center().y()));
  EXPECT_EQ(asked, 1);  // beside the label: not asked
}

TEST(Treeview, SelectionChangeReportsItsCause) {
  THostedTree hosted;
  TTreeview& tree = hosted.Tree;
  HTREEITEM r1 = tree.InsertItem(nullptr, "北京");
  HTREEITEM a = tree.InsertItem(r1, "朝阳");
  HTREEITEM r2 = tree.InsertItem(nullptr, "上海");
  tree.Expand(r1);
  tree.SelectItem(r1);
  hosted.Show();
  QTreeWidget* t = tree.Tree();
  std::vector<TTreeSelChange> seen;
  tree.SetOnChange([&](rtl::TObject*, const TTreeSelChange& n) { seen.push_back(n); });
  auto click = [&](HTREEITEM item) { QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center()); };

  // The steps run in order, each starting from the selection the previous one left: r1 to r2 by
  // code, r2 to a by mouse, then a to r2 by the Down key. The Down key moves to r2 because r1 is
  // expanded, so the visible order is r1, a, r2. Next comes r2 to a by code, and finally typing
  // r1's first character goes from a to r1.
  struct TStep {
    const char* what;
    std::function<void()> act;
    int32_t action;
    HTREEITEM oldItem, newItem;
  } steps[] = {
      {"by code", [&] { tree.SelectItem(r2); }, TVC_UNKNOWN, r1, r2},
      {"a click", [&] { click(a); }, TVC_BYMOUSE, r2, a},
      {"the down key", [&] { QTest::keyClick(t, Qt::Key_Down); }, TVC_BYKEYBOARD, a, r2},
      {"by code after a key", [&] { tree.SelectItem(a); }, TVC_UNKNOWN, r2, a},
      {"typing a prefix", [&] {
         // A key press with no key code but with text, so the tree sees typed input rather than a
         // navigation key.
         QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("北"));
         QApplication::sendEvent(t, &typed);
       }, TVC_BYKEYBOARD, a, r1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    seen.clear();
    s.act();
    // Each step must report exactly one change. ASSERT stops the step before an empty vector is
    // indexed.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Action, s.action);
    EXPECT_EQ(seen[0].OldItem, s.oldItem);
    EXPECT_EQ(seen[0].NewItem, s.newItem);
  }

  // Selecting from inside a click's handler is the code's doing, not the mouse's.
  tree.SetOnChange([&](rtl::TObject*, const TTreeSelChange& n) {
    seen.push_back(n);
    // Selecting r2 from inside the handler when a click lands on a makes one click report twice:
    // first the mouse's own change, then a nested change reported as TVC_UNKNOWN.
    if (n.NewItem == a) tree.SelectItem(r2);
  });
  seen.clear();
  click(a);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Action, TVC_BYMOUSE);
  EXPECT_EQ(seen[1].Action, TVC_UNKNOWN);
  EXPECT_EQ(tree.GetSelected(), r2);
}

TEST(WebToolBar, FirstReachableAddress) {
  levyra_test::TempDir dir;
  const std::string page = (dir.path() / "page.html").string();
  std::ofstream(page) << "<html><body>hello page</body></html>";
  httplib::Server server;
  server.Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
  server.Get("/up", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  // Binding to any free loopback port keeps parallel test runs from colliding.
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks, so it runs on its own thread until stop is called at the end.
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(UrlAvailable(base + "/up"));
  EXPECT_FALSE(UrlAvailable(base + "/gone"));
  // A plain file path counts as reachable when the file exists.
  EXPECT_TRUE(UrlAvailable(page));

  const std::string list = (dir.path() / "urls.txt").string();
  // The list has CRLF line endings: a 404 address, the local file, then a live address.
  // LoadUrlList settles on the first reachable entry, the file, although the later HTTP entry is
  // also up.
  std::ofstream(list) << base << "/gone\r\n" << page << "\r\n" << base << "/up\r\n";
  TWindow parent;
  parent.Create(0, 0, 0);
  TWebToolBar bar;
  bar.Create(parent.GetHandle());
  bar.LoadUrlList(list);
  EXPECT_EQ(bar.GetUrl(), page);
  ASSERT_NE(bar.Browser(), nullptr);
  // The browser must show the file's content, not merely hold its address.
  EXPECT_TRUE(bar.Browser()->toPlainText().contains(QStringLiteral("hello page")));
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace folium::kit
