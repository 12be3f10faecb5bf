// The print preview over the sample task: the commands and their buttons,
// zoom and scroll ranges, the kept zoom, printing the page in view, a page
// grabbed to a picture, and a chart and a check-group cell on paper as the
// report editor shows them.

#include "folium/facade/uPrintPreview.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QImage>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QWidget>

#include <QApplication>
#include <QPainter>

#include <cmath>

#include "PrintUiTask.h"
#include "folium/facade/UPrintClassImpl.h"
#include "folium/facade/uPrintSelectPage.h"
#include "folium/kit/ModalWatcher.h"
#include "folium/kit/printfunc.h"
#include "folium/kit/ucombobox.h"
#include "folium/kit/uRpProperty.h"
#include "folium/kit/uWizard.h"
#include "folium/kit/winfunc.h"
#include "folium/model/urpClass.h"
#include "folium/view/uReportEditor.h"
#include "folium/view/uRpCheckGroup.h"
#include "platform/codec/qtext.h"
#include "platform/fs/folders.h"
#include "support/Files.h"
#include "support/SharedTemp.h"
#include "support/ShownCopy.h"
#include "support/Tools.h"

namespace folium {
namespace {

using kit::test::TModalWatcher;
using levyra_test::Tool;
using levyra_test::Utf8;

class PreviewTest : public test::PrintUiTask {
 protected:
  // The variable-length report on several pages with page numbers.
  IntfPtr<IReport> ManyPages() {
    AddRows(30);
    IntfPtr<IReport> r = Report("QJFYMXB");
    TrpfPrintOption o = r->getPrintOption();
    o.RowsPerPage = 10;
    o.PrintMode = 2;  // the page's width
    o.NeedPageNum = true;
    o.PageTail = "第&p页共&s页";
    o.PrinterName = kit::kPdfPrinterName;
    r->setPrintOption(o);
    return r;
  }
  int ButtonIndex(kit::TRpToolBar& bar, const char* command) {
    for (int i = 0; i < bar.ButtonCount(); ++i)
      if (bar.GetButtonName(i) == command) return i;
    return -1;
  }
};

TEST_F(PreviewTest, PageCommandsAndTheirButtons) {
  TPreviewForm form;
  form.Create(0, Task());
  form.ShowReport(ManyPages(), 1);
  kit::TRpToolBar& bar = *form.CoolBar().ToolBar();
  const int pages = form.PreviewWindow().PageCount();
  ASSERT_GE(pages, 3);
  // "<" goes back and ">" forward, and their hints say so.
  struct {
    const char* command;
    const char* caption;
    const char* hint;
  } buttons[] = {{"firstPage", "|<", "第一页"}, {"priorPage", "<", "上一页"},
                 {"nextPage", ">", "下一页"},   {"lastPage", ">|", "最后一页"}};
  for (const auto& b : buttons) {
    const int i = ButtonIndex(bar, b.command);
    ASSERT_GE(i, 0) << b.command;
    EXPECT_EQ(bar.Button(i)->Caption, b.caption);
    EXPECT_EQ(bar.Button(i)->Hint, b.hint) << b.command;
  }
  std::string none;
  struct {
    const char* command;  // run before looking
    int page;
    bool first, prior, next, last;
  } steps[] = {
      {nullptr, 0, true, false, true, true},
      {"nextPage", 1, true, true, true, true},
      {"lastPage", pages - 1, true, true, false, false},
      {"nextPage", pages - 1, true, true, false, false},  // nothing after the last
      {"PriorPage", pages - 2, true, true, true, true},   // commands without regard to case
      {"firstPage", 0, true, false, true, true},
      {"priorPage", 0, true, false, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command ? s.command : "start");
    if (s.command) form.Execute(nullptr, s.command, none);
    form.CoolBar().UpdateButtons();
    EXPECT_EQ(form.PreviewWindow().PageIndex(), s.page);
    EXPECT_EQ(bar.IsButtonEnabled(ButtonIndex(bar, "firstPage")), s.first);
    EXPECT_EQ(bar.IsButtonEnabled(ButtonIndex(bar, "priorPage")), s.prior);
    EXPECT_EQ(bar.IsButtonEnabled(ButtonIndex(bar, "nextPage")), s.next);
    EXPECT_EQ(bar.IsButtonEnabled(ButtonIndex(bar, "lastPage")), s.last);
    EXPECT_TRUE(bar.IsButtonVisible(ButtonIndex(bar, "nextPage")));
  }
  EXPECT_TRUE(form.IsEnabled(nullptr, "print"));
  EXPECT_FALSE(form.IsEnabled(nullptr, "somePage"));

  // A one-page report hides the page buttons.
  form.ShowReport(Report("SWDJB"), 1);
  ASSERT_EQ(form.PreviewWindow().PageCount(), 1);
  for (const char* c : {"firstPage", "priorPage", "nextPage", "lastPage"})
    EXPECT_FALSE(bar.IsButtonVisible(ButtonIndex(bar, c))) << c;
  EXPECT_TRUE(bar.IsButtonVisible(ButtonIndex(bar, "print")));
  // The report box shows the report in view.
  EXPECT_EQ(form.CoolBar().ReportBox()->GetItemText(form.CoolBar().ReportBox()->GetItemIndex()),
            "SWDJB   " + Report("SWDJB")->getCaption());
}

// The tool bar is read from a file of the process's own temporary folder,
// gone once the preview is built: what another user put at the names that
// file once took in the shared temporary folder stays as it was.
TEST_F(PreviewTest, TheToolBarFileIsOursAloneAndGoes) {
  std::vector<std::string> planted;
  for (int n = 1; n <= 40; ++n) planted.push_back(std::to_string(n) + ".tmp");
  levyra_test::SharedTempFolder shared(planted);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TPreviewForm form;
    form.Create(0, Task());
    form.ShowReport(Report("SWDJB"), 1);
    kit::TRpToolBar* bar = form.CoolBar().ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(ButtonIndex(*bar, "print"), 0);
    EXPECT_EQ(shared.OwnTempLeft(), "");
  }
  EXPECT_EQ(shared.Changes(), "");
}

TEST_F(PreviewTest, UnknownCommandsAndFailuresAreShown) {
  TPreviewForm form;
  form.Create(0, Task());
  form.ShowReport(Report("SWDJB"), 1);
  std::vector<std::string> shown;
  TModalWatcher boxes([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      shown.push_back(platform::fromQ(box->text()));
      box->close();
    }
  });
  std::string none;
  form.Execute(nullptr, "rotate", none);
  form.Execute(nullptr, "ZoomIn", none);  // exists and does nothing
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "commander : \"rotate\" not found in uprintPreviewForm");
  form.Execute(nullptr, "PrintPreviewClose", none);
  EXPECT_TRUE(form.Closed());
}

TEST_F(PreviewTest, SetUpShowsTheReportAgainAndPrintFailuresAreShown) {
  TPreviewForm form;
  form.Create(0, Task());
  form.ShowReport(ManyPages(), 1);
  const int before = form.PreviewWindow().PageCount();
  std::string none;
  form.Execute(nullptr, "lastPage", none);
  {
    TModalWatcher sheets([&](QWidget* w) {
      auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
      if (!sheet) return;
      sheet->Tabs()->setCurrentIndex(2);
      QWidget* page = sheet->PageWidget(2);
      auto* variable = dynamic_cast<QAbstractButton*>(kit::GetDlgItem(kit::HandleOfWidget(page), 1119));
      variable->click();
      dynamic_cast<QSpinBox*>(kit::GetDlgItem(kit::HandleOfWidget(page), 1002))->setValue(5);
      sheet->PressOk();
    });
    form.Execute(nullptr, "printSet", none);
  }
  EXPECT_EQ(Report("QJFYMXB")->getPrintOption().MultiPage, 2);
  EXPECT_GT(form.PreviewWindow().PageCount(), before) << "five rows a page";
  EXPECT_EQ(form.PreviewWindow().PageIndex(), 0) << "shown again from its first page";

  // A printer that cannot be reached: the message, the preview stays.
  kit::Printer().setOutputFileName(QStringLiteral("/nonexistent-folder/preview.pdf"));
  std::vector<std::string> shown;
  TModalWatcher dialogs([&](QWidget* w) {
    if (auto* f = dynamic_cast<TFrmPrintSelectPage*>(w)) f->Button1->click();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      shown.push_back(platform::fromQ(box->text()));
      box->close();
    }
  });
  form.Execute(nullptr, "print", none);
  kit::Printer().setOutputFileName(QString());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "commander :a exception raised when invoke \"print\".\r\n打印失败，请检查打印机是否连通！");
  EXPECT_FALSE(form.Closed());
}

TEST_F(PreviewTest, ZoomSizesThePaperAndTheScrollRanges) {
  TPreviewForm form;
  form.Create(0, Task());
  form.Widget()->resize(800, 700);
  form.Widget()->show();
  form.ShowReport(ManyPages(), 1);
  TRpPreviewWindow& view = form.PreviewWindow();
  const int32_t w = view.Paper().PaperWidth(), h = view.Paper().PaperHeight();
  int32_t pw = 0, ph = 0;
  kit::GetPrinterPageSize96(pw, ph);
  EXPECT_EQ(w, pw);
  EXPECT_EQ(h, ph);
  QComboBox* zoom = qobject_cast<QComboBox*>(form.CoolBar().ZoomBox()->Widget());
  ASSERT_EQ(zoom->count(), 11);
  EXPECT_EQ(platform::fromQ(zoom->currentText()), "100%");
  const int at = zoom->findText(QStringLiteral("200%"));
  zoom->setCurrentIndex(at);
  emit zoom->activated(at);
  EXPECT_DOUBLE_EQ(form.Zoom(), 2.0);
  EXPECT_EQ(view.Paper().GetWidth(), 2 * w);
  EXPECT_EQ(view.Paper().GetHeight(), 2 * h);
  EXPECT_EQ(view.GetVertRange(), 2 * h + 100);
  EXPECT_EQ(view.GetHorzRange(), 2 * w + 100);
  EXPECT_EQ(view.GetVertPage(), view.GetClientHeight() - 4);
  // Scrolling moves the paper; its top is 50 less the position.
  view.ScrollTo(300, SB_VERT);
  EXPECT_EQ(view.Paper().Widget()->y(), 50 - 300);
  view.ScrollTo(1000000, SB_VERT);
  EXPECT_EQ(view.GetVertPos(), view.GetVertRange() - view.GetVertPage());
  // A small zoom centres the paper in the window.
  form.SetZoom(0.1);
  EXPECT_EQ(platform::fromQ(zoom->currentText()), "10%");
  EXPECT_EQ(view.GetVertRange(), view.GetClientHeight() - 1);
  EXPECT_EQ(view.Paper().Widget()->x(), (view.GetClientWidth() - view.Paper().GetWidth()) / 2);
}

TEST_F(PreviewTest, ZoomIsKeptAndAPageIsGrabbed) {
  IntfPtr<IReport> report = ManyPages();
  struct {
    int stored;
    double opened;
  } cases[] = {{0, 1.0}, {-20, 1.0}, {150, 1.5}};
  for (const auto& c : cases) {
    kit::GetRpProperty().setInt("preview.viewrate", c.stored);
    double opened = 0;
    std::string title;
    TModalWatcher previews([&](QWidget* w) {
      auto* form = dynamic_cast<TPreviewForm*>(kit::FindWindow(kit::HandleOfWidget(w)));
      if (!form) return;
      opened = form->Zoom();
      title = platform::fromQ(w->windowTitle());
      form->SetZoom(0.7);
      if (c.stored == 150) {
        // The first page as the preview paints it, for people to look at.
        form->SetZoom(1);
        EXPECT_TRUE(form->PreviewWindow().Paper().Widget()->grab().save(Own("print_preview_page1.png")));
        form->SetZoom(0.7);
      }
      w->close();  // the close box is the close command
    });
    ShowPrintPreview(0, Task(), report);
    EXPECT_DOUBLE_EQ(opened, c.opened) << c.stored;
    EXPECT_EQ(title, "打印预览");
    EXPECT_EQ(kit::GetRpProperty().getInt("preview.viewrate", 0), 70);
  }
  const QImage page(Own("print_preview_page1.png"));
  ASSERT_FALSE(page.isNull());
  levyra_test::ShowCopy(dir_.path() / "print_preview_page1.png", "print_preview_page1.png");
  EXPECT_EQ(page.pixelColor(2, 2), QColor(Qt::white));
}

TEST_F(PreviewTest, CurrentPagePrintsThePageInView) {
  TPreviewForm form;
  form.Create(0, Task());
  form.ShowReport(ManyPages(), 1);
  const int pages = form.PreviewWindow().PageCount();
  std::string none;
  form.Execute(nullptr, "nextPage", none);
  const QString pdf = Own("print_preview_current.pdf");
  kit::Printer().setOutputFileName(pdf);
  TModalWatcher forms([&](QWidget* w) {
    if (auto* f = dynamic_cast<TFrmPrintSelectPage*>(w)) {
      f->RbtnCurPage->click();
      f->Button1->click();
    }
  });
  form.Execute(nullptr, "print", none);
  kit::Printer().setOutputFileName(QString());
  const QString info = QString::fromStdString(Tool("pdfinfo", {pdf}));
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  const std::string text = Tool("pdftotext", {pdf, "-"});
  const std::string second = "第2页共" + std::to_string(pages) + "页";
  EXPECT_NE(text.find(Utf8(second)), std::string::npos) << "the page in view printed";
  EXPECT_EQ(text.find(Utf8("第1页")), std::string::npos);
  levyra_test::ShowCopy(dir_.path() / "print_preview_current.pdf", "print_preview_current.pdf");
}

// A report of our own beside the sample's: a check-group cell of the
// taxpayer kinds and a chart of three months drawn in a merged cell.
class SpecialCellsTest : public test::PrintUiTask {
 protected:
  void PrepareTask(const std::filesystem::path& dir) override {
    std::filesystem::copy_file(std::filesystem::path(LEVYRA_TEST_DATA) / "folium" / "facade" / "TJB.rpt",
                               dir / "_Reports" / "TJB.rpt");
    std::string task = levyra_test::ReadBytes(dir / "Task.TSK");
    task.insert(task.find("</reports>"),
                "<report>\r\nname=TJB\r\ntype=basic\r\ncaption=销售统计表\r\nalias=销售统计表\r\ngrp=测试\r\n"
                "fn=_Reports\\TJB.rpt\r\n</report>\r\n");
    levyra_test::WriteBytes(dir / "Task.TSK", task);
  }
  void SetUp() override {
    test::PrintUiTask::SetUp();
    RegisterCheckGroupBoxes();
    report_ = Task()->GetReportObject("TJB");
    ASSERT_NE(report_, nullptr);
    for (const auto& [cell, value] : {std::pair{"B2", "1,3"}, {"B3", "120"}, {"B4", "80"}, {"B5", "160"}})
      dynamic_cast<TDataCell*>(report_->FindCell(cell))->SetValue(value);
    IntfPtr<IReport> r = Report("TJB");
    TrpfPrintOption o = r->getPrintOption();
    o.PrintMode = 0;  // at 100 %, as the editor shows it
    o.PrintRate = 1;
    o.PrinterName = kit::kPdfPrinterName;
    r->setPrintOption(o);
  }
  static QString Out(const char* name) {
    return QString::fromStdString((platform::ProgramFolder() / name).string());
  }
  // A window as the screen shows it: the controls over the cells are windows
  // of their own, each painted over the grid where it stands.
  static QImage OnScreen(QWidget* w) {
    QImage image = w->grab().toImage();
    QPainter p(&image);
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) p.drawPixmap(child->pos(), child->grab());
    return image;
  }
  // Pixels of the chart's red bars.
  static int RedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++n;
      }
    return n;
  }
  TReport* report_ = nullptr;
};

TEST_F(SpecialCellsTest, ChartAndCheckGroupPrintAsTheEditorShowsThem) {
  const QString pdf = Own("print_special_cells.pdf");
  kit::Printer().setOutputFileName(pdf);
  TPrintSelectInfo all;
  InitPrintSelectInfo(all);
  all.PrinterName = kit::kPdfPrinterName;
  PrintReport(*Report("TJB"), all, false);
  kit::Printer().setOutputFileName(QString());
  const std::string text = Tool("pdftotext", {pdf, "-"});
  // The check group with its boxes, each code's name beside its box.
  for (const char* caption : {"一般纳税人", "小规模纳税人", "辅导期一般纳税人"})
    EXPECT_NE(text.find(Utf8(caption)), std::string::npos) << caption;
  EXPECT_EQ(text.find("1,3"), std::string::npos) << "the value printed as its text";
  // The chart as its renderer draws it, with its title.
  EXPECT_NE(text.find(Utf8("一季度销售")), std::string::npos) << text;
  Tool("pdftoppm", {"-png", "-r", "96", "-singlefile", pdf, Own("print_special_cells")});
  EXPECT_GT(RedPixels(QImage(Own("print_special_cells.png"))), 2000) << "the bars on paper";
  levyra_test::ShowCopy(dir_.path() / "print_special_cells.pdf", "print_special_cells.pdf");
  levyra_test::ShowCopy(dir_.path() / "print_special_cells.png", "print_special_cells.png");

  // The preview's page and the editor's screen, side by side for people to
  // compare: the same bars in both.
  TPreviewForm form;
  form.Create(0, Task());
  form.ShowReport(Report("TJB"), 1);
  const QImage preview = form.PreviewWindow().Paper().Widget()->grab().toImage();
  preview.save(Out("print_special_cells_preview.png"));
  TReportEditor editor;
  editor.Create(0);
  editor.SetReport(report_);
  editor.SetBoundsRect(TRect{0, 0, 600, 480});
  editor.Widget()->show();
  editor.Widget()->grab();  // the first paint places the value boxes over their cells
  QApplication::processEvents();
  const QImage screen = OnScreen(editor.Widget());
  screen.save(Out("print_special_cells_screen.png"));
  const int onScreen = RedPixels(screen), onPaper = RedPixels(preview);
  EXPECT_GT(onScreen, 2000);
  EXPECT_NEAR(onPaper, onScreen, onScreen / 10) << "the chart drawn at the same size";
}

}  // namespace
}  // namespace folium
