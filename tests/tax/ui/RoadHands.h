#pragma once
// The hands and eyes of the road tests: what a person does with the
// program's windows (buttons by their captions, cells of a report, a
// period's reports, a folder in a tree) and where a person or another
// program finds the results (a package's documents, a table file's record).

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "folium/kit/winctrl.h"
#include "folium/view/uReportView.h"
#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "support/Tools.h"
#include "support/UserHands.h"
#include "tax/ui/U_ReportList.h"
#include "tax/ui/U_TaxEditForm.h"

namespace levyra_test {

namespace fs = std::filesystem;

inline void Shot(TUserHands& hands, QWidget* w, const std::string& name) {
  hands.Look([w, name] {
    w->grab().save(QString::fromStdString((fs::path(LEVYRA_TESTS_DIR) / ("road_" + name + ".png")).string()));
  });
}

// Every visible window, for a failure message.
inline std::string Windows(TUserHands& hands) {
  return hands.Look([] {
    std::string all;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      all += platform::GbkToUtf8(platform::fromQ(w->windowTitle())) + " (" + w->metaObject()->className() + ")";
      if (auto* box = qobject_cast<QMessageBox*>(w)) all += ": " + platform::GbkToUtf8(platform::fromQ(box->text()));
      all += "\n";
    }
    return all;
  });
}

// The report shown in a report editor.
template <class View = folium::TReportView>
View* ShownReport(TUserHands& hands, QWidget* editor) {
  return hands.Look([editor]() -> View* {
    for (QWidget* w : editor->findChildren<QWidget*>()) {
      auto* view = dynamic_cast<View*>(folium::kit::FindWindow(folium::kit::HandleOfWidget(w)));
      if (view && view->Widget() == w && view->GetReport() && w->isVisible()) return view;
    }
    return nullptr;
  });
}

// Where a person sees a cell of the view: the middle of its rectangle.
inline QPoint CellCentre(TUserHands& hands, folium::TReportView* view, const std::string& cell) {
  return hands.Look([view, cell] {
    view->EnsureVisibleCell(cell);
    folium::TContextCell* c = view->GetDraw()->getContextCellByName(cell);
    if (!c) return QPoint(-1, -1);
    const folium::TRect r = view->LogicalToDevice(c->GetRect());
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  });
}

// What the view shows in a cell.
inline std::string Shown(TUserHands& hands, folium::TReportView* view, const std::string& cell) {
  return hands.Look([view, cell] {
    folium::TContextCell* c = view->GetDraw()->getContextCellByName(cell);
    return c ? c->GetDisplayText() : std::string("(no cell)");
  });
}

// A click on the cell, the text typed, Return.
inline void TypeInCell(TUserHands& hands, folium::TReportView* view, const std::string& cell, const std::string& text) {
  hands.Click(view->Widget(), CellCentre(hands, view, cell));
  hands.Type(text);
  hands.Key(Qt::Key_Return);
}

// A button of the window as the user reads its caption (a tool-bar
// action's button too), clicked.
inline void ClickButton(TUserHands& hands, QWidget* window, const std::string& caption) {
  const auto find = [window, caption]() -> QWidget* {
    const auto plain = [](QString text) {
      text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
      text.remove(QLatin1Char('&'));
      text.remove(QLatin1Char(' '));
      return platform::fromQ(text.trimmed());
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      if (b->isVisible() && plain(b->text()) == caption) return b;
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (QWidget* b = bar->widgetForAction(a); b && b->isVisible() && plain(a->text()) == caption) return b;
    return nullptr;
  };
  // a person waits for the button to show and to become usable
  QWidget* button = nullptr;
  hands.WaitUntil([&] {
    button = find();
    return button && button->isEnabled();
  });
  ASSERT_TRUE(button) << platform::GbkToUtf8(caption) << ": no such button";
  ASSERT_TRUE(hands.Look([button] { return button->isEnabled(); })) << platform::GbkToUtf8(caption) << " is disabled";
  // a check box or radio button takes the click on its box
  const bool box = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
  hands.Click(button, box ? QPoint(8, button->height() / 2) : QPoint(-1, -1));
}

// A page of a tab widget, chosen by its caption.
inline void ClickTab(TUserHands& hands, QTabWidget* tabs, const std::string& caption) {
  const QPoint at = hands.Look([tabs, caption] {
    for (int i = 0; i < tabs->count(); ++i)
      if (platform::fromQ(tabs->tabText(i)) == caption) return tabs->tabBar()->tabRect(i).center();
    return QPoint(-1, -1);
  });
  ASSERT_GE(at.x(), 0) << platform::GbkToUtf8(caption);
  hands.Click(tabs->tabBar(), at);
}

// A report of the list's period, opened by a double click on its row.
inline tax::TF_TaxEdit* OpenFromList(TUserHands& hands, tax::TF_ReportList* list, const std::string& caption) {
  const QPoint at = hands.Look([list, caption] {
    for (int i = 0; i < list->lvwReport->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->lvwReport->topLevelItem(i);
      if (platform::fromQ(row->text(1)) == caption) return list->lvwReport->visualItemRect(row).center();
    }
    return QPoint(-1, -1);
  });
  if (at.x() < 0) return nullptr;
  hands.Click(list->lvwReport->viewport(), at);
  hands.DoubleClick(list->lvwReport->viewport(), at);
  return hands.WaitForModal<tax::TF_TaxEdit>();
}

// A folder chosen in a folder tree as a person does it: each folder on the
// way clicked and opened with the arrow key, the last one clicked.
inline void ChooseFolder(TUserHands& hands, QTreeView* tree, const fs::path& folder) {
  auto* model = hands.Look([tree] { return qobject_cast<QFileSystemModel*>(tree->model()); });
  ASSERT_TRUE(model);
  fs::path at;
  for (const fs::path& part : folder) {
    at /= part;
    const QString path = QString::fromStdString(at.string());
    // The model fills the tree in as it reads the disk and moves rows under
    // the mouse: a person looks that the folder clicked is the one marked,
    // and clicks again when it is not.
    const auto marked = [&] { return model->filePath(tree->currentIndex()) == path; };
    for (int tries = 0; tries == 0 || (tries < 20 && !hands.Look(marked)); ++tries) {
      ASSERT_TRUE(hands.WaitUntil([&] {
        const QModelIndex i = model->index(path);
        if (!i.isValid()) return false;
        tree->scrollTo(i);
        return tree->visualRect(i).isValid();
      })) << at;
      hands.Click(tree->viewport(), hands.Look([&] { return tree->visualRect(model->index(path)).center(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(hands.Look(marked)) << at;
    if (at != folder) hands.Key(Qt::Key_Right);
  }
}

inline std::string Run(const QString& program, const QStringList& args) { return levyra_test::Tool(program, args); }

// A document of the package, as the authority would unpack it.
inline std::string FromPackage(const fs::path& zip, const std::string& prefix) {
  const QString file = QString::fromStdString(zip.string());
  for (const QString& name : QString::fromStdString(Run("unzip", {"-Z1", file})).split('\n'))
    if (name.startsWith(QString::fromStdString(prefix)) && !name.endsWith(QStringLiteral("_CRC.xml")))
      return Run("unzip", {"-p", file, name});
  return {};
}

// The text between <tag> and </tag>, the first time it stands.
inline std::string Element(const std::string& xml, const std::string& tag) {
  const size_t open = xml.find("<" + tag + ">");
  if (open == std::string::npos) return "(no " + tag + ")";
  const size_t from = open + tag.size() + 2;
  return xml.substr(from, xml.find("</" + tag + ">", from) - from);
}

// The texts of every <tag> element, in order.
inline std::vector<std::string> Elements(const std::string& xml, const std::string& tag) {
  std::vector<std::string> all;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    const size_t from = at + open.size(), to = xml.find(close, from);
    if (to == std::string::npos) break;
    all.push_back(xml.substr(from, to - from));
    at = to;
  }
  return all;
}

// Fields of a table file's records of a period, a line each (amounts with
// two decimals), read by another program's DBF reader.
inline std::string TableFields(const fs::path& dbf, const std::string& bbq, const std::string& fields) {
  const std::string script =
      "import sys\nfrom dbfread import DBF\n"
      "for r in DBF(sys.argv[1], encoding='gbk', ignore_missing_memofile=True):\n"
      "  if r['BBQ'] == sys.argv[2]: print(' '.join(('%.2f' % float(r[f] or 0)) if not isinstance(r[f], str) else r[f].strip() for f in sys.argv[3].split(',')))\n";
  return Run("/usr/bin/python3", {"-c", QString::fromStdString(script), QString::fromStdString(dbf.string()),
                                  QString::fromStdString(bbq), QString::fromStdString(fields)});
}

}  // namespace levyra_test
