#include "folium/kit/uStatic.h"
#include "folium/kit/uTreeview.h"
#include "folium/kit/uWebToolBar.h"
#include "folium/kit/ucombobox.h"

#include "support/TempDir.h"

#include <httplib.h>

#include <QComboBox>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace folium::kit {
namespace {

TEST(MyCombobox, RefusedSelectionFindAndDropRows) {
  TWindow parent;
  parent.Create(0, 0, 0);
  TMyCombobox box;
  box.Create(parent.GetHandle(), true);
  for (const char* t : {"Alpha", "beta", "Alpine"}) box.AddItem(t);
  box.SetOnSelChanging([](rtl::TObject*, int32_t, bool& allow) { allow = false; });
  auto choose = [&](int32_t i) {
    static_cast<QComboBox*>(box.Widget())->setCurrentIndex(i);
    SendMessage(box.GetHandle(), CN_COMMAND, MakeLong(0, CBN_SELCHANGE), box.GetHandle());
  };
  choose(1);
  EXPECT_EQ(box.GetItemIndex(), -1);  // LastIndex -1: no selection
  box.SetItemIndex(2);
  choose(0);
  EXPECT_EQ(box.GetItemIndex(), 2);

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
  SendMessage(box.GetHandle(), CN_COMMAND, MakeLong(0, CBN_DROPDOWN), box.GetHandle());
  EXPECT_EQ(static_cast<QComboBox*>(box.Widget())->maxVisibleItems(), 3);
  for (int i = 0; i < 40; ++i) box.AddItem("x");
  EXPECT_EQ(box.DropRows(), 15);
  box.Clear();
  EXPECT_EQ(box.DropRows(), 1);

  // Measured with the box's own font, not a default one.
  QFont big = box.Widget()->font();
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
  s.SetBitmap(pic);
  EXPECT_EQ(s.GetWidth(), 120);
  EXPECT_EQ(s.GetHeight(), 40);
  int clicks = 0;
  s.SetOnClick([&](rtl::TObject*) { ++clicks; });
  SendMessage(s.GetHandle(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(clicks, 1);
}

TEST(Treeview, DoubleClickOnLabelCanKeepItClosed) {
  TWindow parent;
  parent.Create(0, 0, 0);
  parent.SetBoundsRect(Bounds(0, 0, 300, 300));
  TTreeview tree;
  tree.Create(parent.GetHandle(), 0, WS_CHILD | WS_VISIBLE);
  tree.SetBoundsRect(Bounds(0, 0, 300, 300));
  HTREEITEM root = tree.InsertItem(nullptr, "根节点");
  tree.InsertItem(root, "子节点");
  parent.SetVisible(true);
  QTest::qWait(10);
  int asked = 0;
  tree.SetOnItemDblClick([&](HTREEITEM, bool& doDefault) {
    ++asked;
    doDefault = false;
  });
  QTreeWidget* t = tree.Tree();
  const QRect r = t->visualItemRect(root);
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 5, r.center().y()));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(root->isExpanded());
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 2, r.center().y()));
  EXPECT_EQ(asked, 1);  // beside the label: not asked
}

TEST(WebToolBar, FirstReachableAddress) {
  levyra_test::TempDir dir;
  const std::string page = (dir.path() / "page.html").string();
  std::ofstream(page) << "<html><body>hello page</body></html>";
  httplib::Server server;
  server.Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
  server.Get("/up", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(UrlAvailable(base + "/up"));
  EXPECT_FALSE(UrlAvailable(base + "/gone"));
  EXPECT_TRUE(UrlAvailable(page));

  const std::string list = (dir.path() / "urls.txt").string();
  std::ofstream(list) << base << "/gone\r\n" << page << "\r\n" << base << "/up\r\n";
  TWindow parent;
  parent.Create(0, 0, 0);
  TWebToolBar bar;
  bar.Create(parent.GetHandle());
  bar.LoadUrlList(list);
  EXPECT_EQ(bar.GetUrl(), page);
  ASSERT_NE(bar.Browser(), nullptr);
  EXPECT_TRUE(bar.Browser()->toPlainText().contains(QStringLiteral("hello page")));
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace folium::kit
