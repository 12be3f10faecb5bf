/*
 * Implements a report-style list on a QTableView with a private table model, selection model and
 * view subclass. Plain lists keep row texts and data in the model. Virtual lists keep only a row
 * count and fetch each cell through GetDispInfo, which calls the overridable GetDisp* methods and
 * the On* events. Selection changes and right clicks are sent to the list's own handle as
 * CN_NOTIFY notifications, and Dispatch turns them into the CanSelect, DoSelectItem, DoDeleteItem
 * and RightClick calls. Each public method fetches the view or model first and does nothing, or
 * returns a neutral value, before the widget exists.
 */
#include "folium/kit/uListView.h"

#include "folium/kit/imagelist.h"
#include "folium/kit/kitwidget.h"
#include "folium/kit/ulistviewFunc.h"
#include "platform/codec/qtext.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableView>

#include <set>
#include <vector>

namespace folium::kit {

namespace {
// The buffer size GetItemText uses for text fetched from a virtual list; results are cut to one
// byte less.
constexpr std::size_t kTextBuffer = 512;
}

class TListView::TModel : public QAbstractTableModel {
 public:
  struct TRow {
    std::vector<std::string> Texts;
    intptr_t Data = 0;
  };

  explicit TModel(TListView* owner) : FOwner(owner) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    // In virtual mode the stored rows are ignored and only FVirtualCount counts.
    return FOwner->IsVirtual() ? FVirtualCount : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    // At least one column is reported, so a list without inserted columns still shows its item
    // captions.
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(FColumns.size()));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < static_cast<int>(FColumns.size()))
      return platform::toQ(FColumns[section]);
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
      // Virtual lists are asked for each cell every time it is painted; nothing is cached.
      if (!FOwner->IsVirtual()) return platform::toQ(Text(index.row(), index.column()));
      TLVItem item;
      item.Mask = LVIF_TEXT;
      item.Item = index.row();
      item.SubItem = index.column();
      FOwner->GetDispInfo(item);
      return platform::toQ(item.Text);
    }
    // Images are shown only for virtual lists that have an image list set.
    if (role == Qt::DecorationRole && FOwner->IsVirtual() && FOwner->FImages) {
      TLVItem item;
      item.Mask = LVIF_IMAGE;
      item.Item = index.row();
      item.SubItem = index.column();
      FOwner->GetDispInfo(item);
      const QImage image = FOwner->FImages->Image(item.Image);
      if (!image.isNull()) return QPixmap::fromImage(image);
    }
    return {};
  }

  std::string Text(int row, int col) const {
    // Rows may hold fewer texts than there are columns; missing cells read as empty.
    if (row < 0 || row >= static_cast<int>(FRows.size()) || col < 0) return {};
    const auto& texts = FRows[row].Texts;
    return col < static_cast<int>(texts.size()) ? texts[col] : std::string();
  }
  void Insert(int row, TRow r) {
    beginInsertRows({}, row, row);
    FRows.insert(FRows.begin() + row, std::move(r));
    endInsertRows();
  }
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

  TListView* FOwner;
  std::vector<std::string> FColumns;
  std::vector<TRow> FRows;
  int FVirtualCount = 0;
};

// Asks the list before an item becomes selected; unselecting is never asked.
class TListView::TSelectionModel : public QItemSelectionModel {
 public:
  TSelectionModel(TListView* owner, QAbstractItemModel* model) : QItemSelectionModel(model), FOwner(owner) {}

  void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    // Forwards to the range overload, so single-index selects are filtered too.
    select(QItemSelection(index, index), command);
  }
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    // Only commands that select are filtered; deselecting and clearing pass through unasked.
    if (!(command & QItemSelectionModel::Select)) {
      QItemSelectionModel::select(selection, command);
      return;
    }
    QItemSelection allowed;
    std::set<int> refused;
    for (const QItemSelectionRange& range : selection) {
      for (int row = range.top(); row <= range.bottom(); ++row) {
        // A row spanning several ranges is asked once; a refusal drops it from every range.
        if (refused.count(row)) continue;
        // Rows that are already selected are not asked again.
        if (!isRowSelected(row, QModelIndex()) && !Ask(row)) {
          refused.insert(row);
          continue;
        }
        allowed.select(model()->index(row, range.left()), model()->index(row, range.right()));
      }
    }
    QItemSelectionModel::select(allowed, command);
  }

 private:
  bool Ask(int row) {
    NMLISTVIEW n;
    n.hdr = NMHDR{FOwner->GetHandle(), 0, LVN_ITEMCHANGING};
    n.iItem = row;
    n.uOldState = 0;
    n.uNewState = LVIS_SELECTED;
    n.uChanged = LVIF_STATE;
    // Dispatch sets the result to 1 when CanSelect refuses, so only a zero result allows the row.
    return SendMessage(FOwner->GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n)) == 0;
  }
  TListView* FOwner;
};

class TListView::TTable : public QTableView {
 public:
  TTable(TListView* owner, QWidget* parent) : QTableView(parent), FOwner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override {
    NMHDR hdr{FOwner->GetHandle(), 0, NM_RCLICK};
    // The right-click notification is sent before the default context menu handling runs.
    SendMessage(FOwner->GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    QTableView::contextMenuEvent(e);
  }

 private:
  TListView* FOwner;
};

TListView::TListView() = default;
TListView::~TListView() = default;

void TListView::Create(HWND parent, uint32_t exStyle, uint32_t style) {
  // The extended styles are set after TWindow::Create, so the view exists and SetExtendedStyle
  // applies them to it.
  TWindow::Create(parent, exStyle, style | LVS_REPORT);
  SetGridLines(true);
  SetFullRowSelect(true);
}

QTableView* TListView::View() const { return qobject_cast<QTableView*>(Widget()); }
TListView::TModel* TListView::Model() const {
  QTableView* v = View();
  return v ? static_cast<TModel*>(v->model()) : nullptr;
}

QWidget* TListView::CreateWindowHandle(QWidget* parent, uint32_t, uint32_t style) {
  auto* v = new TTable(this, parent);
  auto* model = new TModel(this);
  // Parented to the view, the model is deleted with it.
  model->setParent(v);
  v->setModel(model);
  QItemSelectionModel* old = v->selectionModel();
  v->setSelectionModel(new TSelectionModel(this, model));
  // setSelectionModel does not delete the replaced selection model, so it is deleted here.
  delete old;
  v->verticalHeader()->hide();
  v->setSelectionMode(QAbstractItemView::ExtendedSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setWordWrap(false);
  v->setGeometry(0, 0, 100, 100);
  if (style & WS_VISIBLE) v->show();
  QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, v,
                   [this](const QItemSelection& on, const QItemSelection& off) {
                     auto report = [this](const QItemSelection& s, bool selected) {
                       std::set<int> rows;
                       // indexes() lists every cell, so rows are collected into a set to report
                       // each row once.
                       for (const QModelIndex& i : s.indexes()) rows.insert(i.row());
                       for (int row : rows) {
                         // Rows whose current state no longer matches the change are skipped. For
                         // example, a row that was deselected but is selected again is not
                         // reported as deselected.
                         if (selected != IsSelected(row)) continue;
                         NMLISTVIEW n;
                         n.hdr = NMHDR{GetHandle(), 0, LVN_ITEMCHANGED};
                         n.iItem = row;
                         n.uOldState = selected ? 0u : uint32_t{LVIS_SELECTED};
                         n.uNewState = selected ? uint32_t{LVIS_SELECTED} : 0u;
                         n.uChanged = LVIF_STATE;
                         SendMessage(GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
                       }
                     };
                     // Deselections are reported before selections.
                     report(off, false);
                     report(on, true);
                   });
  return v;
}

void TListView::WndProc(TMessage& msg) {
  // Left-button messages give the list focus before normal handling.
  if (msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_LBUTTONUP) SetFocus();
  TWindow::WndProc(msg);
}

void TListView::Dispatch(TMessage& msg) {
  if (msg.Msg != CN_NOTIFY || !msg.LParam) {
    TWindow::Dispatch(msg);
    return;
  }
  const auto* hdr = reinterpret_cast<const NMHDR*>(msg.LParam);
  switch (hdr->code) {
    case LVN_ITEMCHANGING: {
      const auto* n = reinterpret_cast<const NMLISTVIEW*>(msg.LParam);
      // A selection is refused only when a whole item (subitem 0) goes from unselected to selected
      // and CanSelect returns false.
      if ((n->uChanged & LVIF_STATE) && n->iSubItem == 0 && !(n->uOldState & LVIS_SELECTED) &&
          (n->uNewState & LVIS_SELECTED) && !CanSelect(n->iItem))
        msg.Result = 1;
      break;
    }
    case LVN_ITEMCHANGED: {
      const auto* n = reinterpret_cast<const NMLISTVIEW*>(msg.LParam);
      if (!(n->uChanged & LVIF_STATE)) break;
      // Only changes of the selected bit reach DoSelectItem; other state changes are ignored.
      if ((n->uOldState & LVIS_SELECTED) && !(n->uNewState & LVIS_SELECTED)) DoSelectItem(n->iItem, false);
      else if (!(n->uOldState & LVIS_SELECTED) && (n->uNewState & LVIS_SELECTED)) DoSelectItem(n->iItem, true);
      break;
    }
    case LVN_DELETEITEM:
      DoDeleteItem(reinterpret_cast<const NMLISTVIEW*>(msg.LParam)->iItem);
      break;
    case LVN_GETDISPINFO:
      // The item record is filled in place, for the sender to read back.
      GetDispInfo(reinterpret_cast<NMLVDISPINFO*>(msg.LParam)->item);
      break;
    case NM_RCLICK:
      RightClick();
      break;
    default:
      break;
  }
}

void TListView::GetDispInfo(TLVItem& item) {
  if (item.Mask & LVIF_TEXT) {
    std::string text;
    GetDispText(item.Item, item.SubItem, text);
    // Cut so that the text and its terminating null fit the buffer.
    item.Text = CutGbkText(text, item.TextMax > 0 ? static_cast<std::size_t>(item.TextMax - 1) : 0);
  }
  if (item.Mask & LVIF_IMAGE) {
    item.Image = GetDispImage(item.Item, item.SubItem);
    const int32_t s = GetDispStateImage(item.Item);
    if (s != -1) {
      // A state image index is stored one higher in bits 12 to 15. For example, s = 0 gives 0x1000
      // and s = 2 gives 0x3000, both inside LVIS_STATEIMAGEMASK.
      item.State = static_cast<uint32_t>(s + 1) << 12;
      item.StateMask = LVIS_STATEIMAGEMASK;
      item.Mask |= LVIF_STATE;
    }
  }
  DoGetDispInfo(item);
}

int32_t TListView::InsertColumn(int32_t index, int32_t width, const std::string& caption) {
  TModel* m = Model();
  if (!m) return -1;
  // Out-of-range positions are clamped. With 3 columns, index 10 becomes 3 (append) and -1 becomes
  // 0.
  index = std::clamp<int32_t>(index, 0, static_cast<int32_t>(m->FColumns.size()));
  m->Reset([&] {
    m->FColumns.insert(m->FColumns.begin() + index, caption);
    for (auto& row : m->FRows)
      if (static_cast<int32_t>(row.Texts.size()) > index) row.Texts.insert(row.Texts.begin() + index, std::string());
  });
  for (int32_t c = 0; c < static_cast<int32_t>(m->FColumns.size()); ++c)
    if (c == index) View()->setColumnWidth(c, width);
  return index;
}

void TListView::SetColumnCaption(int32_t index, const std::string& caption) {
  TModel* m = Model();
  if (!m || index < 0 || index >= static_cast<int32_t>(m->FColumns.size())) return;
  m->FColumns[index] = caption;
  // Only the header repaints; the cell data is untouched.
  emit m->headerDataChanged(Qt::Horizontal, index, index);
}

void SetListColumnCaption(TListView* list, int32_t index, const std::string& caption) {
  if (list) list->SetColumnCaption(index, caption);
}

int32_t TListView::InsertItem(int32_t index, const std::string& caption) {
  TModel* m = Model();
  // Virtual lists have no stored rows to insert into, so they return -1.
  if (!m || IsVirtual()) return -1;
  const int32_t count = static_cast<int32_t>(m->FRows.size());
  // Any position outside 0 to count appends, which is how AddItem's -1 works.
  if (index < 0 || index > count) index = count;
  m->Insert(index, TModel::TRow{{caption}, 0});
  return index;
}

void TListView::SetItemText(int32_t item, int32_t subItem, const std::string& text) {
  TModel* m = Model();
  if (!m || IsVirtual() || item < 0 || item >= static_cast<int32_t>(m->FRows.size()) || subItem < 0) return;
  auto& texts = m->FRows[item].Texts;
  // The row's text list grows as needed; cells skipped over stay empty.
  if (static_cast<int32_t>(texts.size()) <= subItem) texts.resize(subItem + 1);
  texts[subItem] = text;
  emit m->dataChanged(m->index(item, subItem), m->index(item, subItem));
}

std::string TListView::GetItemText(int32_t item, int32_t subItem) const {
  TModel* m = Model();
  if (!m) return {};
  std::string text;
  if (IsVirtual()) {
    if (item < 0 || item >= m->FVirtualCount) return {};
    TLVItem rec;
    rec.Mask = LVIF_TEXT;
    rec.Item = item;
    rec.SubItem = subItem;
    // With 512 here, GetDispInfo keeps at most 511 bytes.
    rec.TextMax = kTextBuffer;
    const_cast<TListView*>(this)->GetDispInfo(rec);
    text = rec.Text;
  } else {
    text = m->Text(item, subItem);
  }
  // Stored texts are cut to the same 511-byte limit as fetched ones.
  return CutGbkText(text, kTextBuffer - 1);
}

void TListView::SetItemData(int32_t item, intptr_t data) {
  TModel* m = Model();
  // Only stored rows hold data, so in virtual mode this does nothing and GetItemData returns 0.
  if (m && item >= 0 && item < static_cast<int32_t>(m->FRows.size())) m->FRows[item].Data = data;
}

intptr_t TListView::GetItemData(int32_t item) const {
  TModel* m = Model();
  return m && item >= 0 && item < static_cast<int32_t>(m->FRows.size()) ? m->FRows[item].Data : 0;
}

intptr_t ListItemData(HWND listWnd, int32_t index) {
  // Returns 0 when the handle does not belong to a TListView.
  auto* list = dynamic_cast<TListView*>(FindWindow(listWnd));
  return list ? list->GetItemData(index) : 0;
}

void TListView::Clear() {
  TModel* m = Model();
  if (!m) return;
  // Every row, virtual ones included, is reported as deleted while it still exists, before the
  // model is emptied.
  for (int32_t i = 0; i < GetCount(); ++i) {
    NMLISTVIEW n;
    n.hdr = NMHDR{GetHandle(), 0, LVN_DELETEITEM};
    n.iItem = i;
    SendMessage(GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  m->Reset([&] {
    m->FRows.clear();
    m->FVirtualCount = 0;
  });
}

int32_t TListView::GetCount() const {
  TModel* m = Model();
  return m ? m->rowCount() : 0;
}

void TListView::SetItemCount(int32_t count) {
  TModel* m = Model();
  if (!m) return;
  // Negative counts become 0. The count is only used while the list is virtual.
  m->Reset([&] { m->FVirtualCount = std::max(0, count); });
}

bool TListView::IsSelected(int32_t item) const {
  QTableView* v = View();
  return v && item >= 0 && item < GetCount() && v->selectionModel()->isRowSelected(item, QModelIndex());
}

void TListView::SetSelected(int32_t item, bool on) {
  QTableView* v = View();
  if (!v || item < 0 || item >= GetCount()) return;
  const QModelIndex i = v->model()->index(item, 0);
  // Selecting goes through TSelectionModel, so CanSelect can refuse it; deselecting always
  // applies.
  v->selectionModel()->select(i, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
}

void TListView::ClearSelection() {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (IsSelected(i)) SetSelected(i, false);
}

int32_t TListView::GetFirstSelected() const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (IsSelected(i)) return i;
  return -1;
}

bool TListView::IsFocused(int32_t item) const {
  QTableView* v = View();
  return v && item >= 0 && v->selectionModel()->currentIndex().isValid() &&
         v->selectionModel()->currentIndex().row() == item;
}

void TListView::SetFocusedItem(int32_t item, bool on) {
  QTableView* v = View();
  if (!v || item < 0 || item >= GetCount()) return;
  // NoUpdate moves the current item without changing the selection.
  if (on) v->selectionModel()->setCurrentIndex(v->model()->index(item, 0), QItemSelectionModel::NoUpdate);
  else if (IsFocused(item)) v->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int32_t TListView::GetFocusedIndex() const {
  QTableView* v = View();
  if (!v) return -1;
  const QModelIndex i = v->selectionModel()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TListView::SetExtendedStyle(uint32_t mask, bool on) {
  // The bits are kept even before the view exists; they are applied to the view only when it is
  // present.
  FExStyleLV = on ? (FExStyleLV | mask) : (FExStyleLV & ~mask);
  if (QTableView* v = View()) {
    v->setShowGrid(FExStyleLV & LVS_EX_GRIDLINES);
    v->setSelectionBehavior(FExStyleLV & LVS_EX_FULLROWSELECT ? QAbstractItemView::SelectRows
                                                              : QAbstractItemView::SelectItems);
  }
}

void TListView::DoSelectItem(int32_t item, bool selected) {
  if (FOnSelectItem) FOnSelectItem(this, item, selected);
}

void TListView::GetDispText(int32_t item, int32_t subItem, std::string& text) {
  text.clear();
  if (FOnGetText) FOnGetText(this, item, subItem, text);
}

int32_t TListView::GetDispImage(int32_t item, int32_t subItem) {
  int32_t image = -1;
  if (FOnGetImage) FOnGetImage(this, item, subItem, image);
  return image;
}

int32_t TListView::GetDispStateImage(int32_t item) {
  int32_t image = -1;
  if (FOnGetStateImage) FOnGetStateImage(this, item, image);
  return image;
}

bool TListView::CanSelect(int32_t item) {
  bool allow = true;
  if (FOnCanSelect) FOnCanSelect(this, item, allow);
  return allow;
}

}  // namespace folium::kit
