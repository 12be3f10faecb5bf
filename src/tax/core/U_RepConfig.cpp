/*
 * Shows a three-level tree (root, categories, reports) in which each report node carries a
 * caller's pointer and a check state. The check state is not a Qt check box. It is the image index
 * stored under kImageRole, so SetNodeImage both draws and records it, and IsNodeChecked reads it
 * back. The caller builds the tree with EnsureRootNode and AddReportNode. A mouse press reaches
 * TreeMouseDown, which toggles a report when the click falls in its icon rectangle and sets
 * FDataChange. GetCheckedReports then collects the pointers of the checked reports.
 */
#include "tax/core/U_RepConfig.h"

#include "platform/codec/qtext.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>

namespace tax {

namespace {

// Holds a node's image index; IsNodeChecked compares it with imgChecked, so this role also serves
// as the check state.
constexpr int kImageRole = Qt::UserRole + 1;
// Holds the caller's pointer as an integer; the tree neither owns nor frees the object behind it.
constexpr int kDataRole = Qt::UserRole + 2;
constexpr folium::TColor kTransparent = 0x00FF00FF;  // fuchsia
constexpr int kFirstImageId = 101;

}  // namespace

bool LoadResBitmap(int id, QImage& bitmap) {
  const QString path = QStringLiteral(":/bitmaps/%1.bmp").arg(id);
  if (!QFile::exists(path)) return false;
  QImage loaded(path);
  if (loaded.isNull()) return false;
  bitmap = std::move(loaded);
  return true;
}

TRepConfig::TRepConfig(QWidget* owner) : QTreeWidget(owner), FRootText("报表"), FImages(16, 16, true) {
  setHeaderHidden(true);
  setColumnCount(1);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  // Bitmaps are added in id order, so 101 to 104 land at the enum's 0 to 3 when every one of them
  // loads.
  for (int id = kFirstImageId; id < kFirstImageId + 4; ++id) {
    QImage bitmap;
    if (LoadResBitmap(id, bitmap)) FImages.AddMasked(bitmap, kTransparent);
  }
}

void TRepConfig::SetRootText(std::string_view text) {
  FRootText = text;
  if (QTreeWidgetItem* root = GetRootNode()) root->setText(0, platform::toQ(FRootText));
}

void TRepConfig::EnsureRootNode() {
  if (topLevelItemCount() > 0) return;
  auto* root = new QTreeWidgetItem(this, QStringList(platform::toQ(FRootText)));
  SetNodeImage(root, imgRoot);
}

QTreeWidgetItem* TRepConfig::GetRootNode() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }

QTreeWidgetItem* TRepConfig::AddReportNode(QTreeWidgetItem* parent, std::string_view text, bool checked, void* data) {
  // A null parent makes a top-level node, which gets level 0 but no image here.
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, platform::toQ(text));
  node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
  // Only children of the root (level 0) get the category image and only children of a category
  // (level 1) get a check image; top-level and deeper nodes get none.
  const int parentLevel = parent ? NodeLevel(parent) : -1;
  if (parentLevel == 0)
    SetNodeImage(node, imgCategory);
  else if (parentLevel == 1)
    SetNodeImage(node, checked ? imgChecked : imgUnchecked);
  return node;
}

void TRepConfig::SetNodeChecked(QTreeWidgetItem* node, bool checked) {
  if (node) SetNodeImage(node, checked ? imgChecked : imgUnchecked);
}

bool TRepConfig::IsNodeChecked(const QTreeWidgetItem* node) const { return node && NodeImage(node) == imgChecked; }

int TRepConfig::NodeImage(const QTreeWidgetItem* node) {
  const QVariant v = node ? node->data(0, kImageRole) : QVariant();
  // Gives -1 when no image was ever set, which IsNodeChecked treats as unchecked.
  return v.isValid() ? v.toInt() : -1;
}

void* TRepConfig::NodeData(const QTreeWidgetItem* node) {
  return node ? reinterpret_cast<void*>(node->data(0, kDataRole).value<quintptr>()) : nullptr;
}

int TRepConfig::NodeLevel(const QTreeWidgetItem* node) {
  int level = -1;
  // Counts the node and each ancestor, starting from -1: the root gives 0, a report under a
  // category under the root gives 2, and null gives -1.
  for (; node; node = node->parent()) ++level;
  return level;
}

void TRepConfig::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, kImageRole, image);
  const QImage picture = FImages.Image(image);
  node->setIcon(0, picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
}

QRect TRepConfig::ImageRect(QTreeWidgetItem* node) const {
  const QModelIndex index = indexFromItem(node);
  if (!index.isValid()) return {};
  // The option mirrors what the view paints (icon, text, decoration size), so the style returns
  // the same icon rectangle a click has to hit.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
  option.icon = node->icon(0);
  option.text = node->text(0);
  option.decorationSize = iconSize();
  return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void TRepConfig::TreeMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  QTreeWidgetItem* node = itemAt(x, y);
  // Only a report node that has data toggles, and only when the point is inside its icon, not
  // anywhere else on its row.
  if (node && NodeLevel(node) == 2 && NodeData(node) && ImageRect(node).contains(x, y)) {
    SetNodeChecked(node, !IsNodeChecked(node));
    FDataChange = true;
  }
  // Repaints in every case, so a changed icon shows at once.
  viewport()->update();
}

void TRepConfig::GetCheckedReports(std::vector<void*>& list) const {
  // The iterator needs a non-const tree but only reads it; it walks every node depth-first, so
  // pointers come in tree order and are appended to whatever the list already holds.
  QTreeWidgetItemIterator it(const_cast<TRepConfig*>(this));
  for (; *it; ++it) {
    const QTreeWidgetItem* node = *it;
    if (NodeLevel(node) == 2 && IsNodeChecked(node))
      if (void* data = NodeData(node)) list.push_back(data);
  }
}

void TRepConfig::ExpandAllToTop() {
  expandAll();
  scrollToTop();
}

void TRepConfig::mousePressEvent(QMouseEvent* event) {
  // The base class handles selection first; the event position is in viewport coordinates, as
  // itemAt and ImageRect expect.
  QTreeWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  TreeMouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

}  // namespace tax
