#pragma once
// A tree of reports with check images, by which the user ticks reports by
// category. Three levels: the root (0), categories (1) and reports (2),
// whose node data is the caller's object. A click on a report's image
// toggles its check.

#include "folium/kit/imagelist.h"

#include <QTreeWidget>

#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace tax {

// Loads the program's bitmap resource with that numeric id; false on any
// error.
bool LoadResBitmap(int id, QImage& bitmap);

class TRepConfig : public QTreeWidget {
 public:
  // Images of the list, from the resources 101 to 104.
  enum : int { imgChecked = 0, imgUnchecked = 1, imgCategory = 2, imgRoot = 3 };

  explicit TRepConfig(QWidget* owner = nullptr);

  const std::string& RootText() const { return FRootText; }
  // Renames the root node too when there is one.
  void SetRootText(std::string_view text);
  // Set when the user changes a check.
  bool DataChange() const { return FDataChange; }
  void SetDataChange(bool value) { FDataChange = value; }

  // Adds the root node (no data) when the tree is empty.
  void EnsureRootNode();
  QTreeWidgetItem* GetRootNode() const;
  // A child of the root is a category; a child of a category a report,
  // checked or not.
  QTreeWidgetItem* AddReportNode(QTreeWidgetItem* parent, std::string_view text, bool checked, void* data);
  void SetNodeChecked(QTreeWidgetItem* node, bool checked);
  bool IsNodeChecked(const QTreeWidgetItem* node) const;
  static int NodeImage(const QTreeWidgetItem* node);
  static void* NodeData(const QTreeWidgetItem* node);
  static int NodeLevel(const QTreeWidgetItem* node);

  // The click: on the image of a report node with data, toggles its check.
  void TreeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // The data of every checked report node that has data, in tree order.
  void GetCheckedReports(std::vector<void*>& list) const;
  void ExpandAllToTop();

  // Where the node's image is drawn, in viewport coordinates.
  QRect ImageRect(QTreeWidgetItem* node) const;
  const folium::kit::TImageList& Images() const { return FImages; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void SetNodeImage(QTreeWidgetItem* node, int image);

  std::string FRootText;
  bool FDataChange = false;
  folium::kit::TImageList FImages;
};

}  // namespace tax
