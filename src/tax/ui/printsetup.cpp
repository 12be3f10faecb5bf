/*
 * Builds the print set-up dialog of a template preview and copies the printer's settings into that
 * preview's report. The orientation buttons turn page "page1" and prepare the report again. The
 * detail button first gives the printer the page's orientation, then opens the page set-up dialog.
 * A confirmed dialog or OK runs saveconfig, which writes the printer's orientation, paper code and
 * size into "page1", its name into the print options and the same paper into every prepared page,
 * then shows those pages again.
 */
#include "tax/ui/printsetup.h"

#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"
#include "tax/ui/u_preview.h"
#include "tax/ui/uShowMessage.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tax {

// With no parent given, the preview itself becomes the parent, so the dialog opens over it.
TPrintSetupForm::TPrintSetupForm(TPreviewFormnew& preview, QWidget* parent)
    : QDialog(parent ? parent : &preview), FPreview(preview) {
  resize(480, 310);
  PageControl1 = new QTabWidget(this);
  auto* page = new QWidget;
  PageControl1->addTab(page, platform::toQ("页面"));

  auto* direction = new QGroupBox(platform::toQ("方向"), page);
  RadioButton1 = new QRadioButton(platform::toQ("纵向"), direction);
  RadioButton2 = new QRadioButton(platform::toQ("横向"), direction);
  RadioButton2->setChecked(true);
  auto* dl = new QVBoxLayout(direction);
  dl->addWidget(RadioButton1);
  dl->addWidget(RadioButton2);

  auto* mode = new QGroupBox(platform::toQ("方式设置"), page);
  Button1 = new QPushButton(platform::toQ("详细设置"), mode);
  auto* ml = new QVBoxLayout(mode);
  ml->addWidget(Button1);
  ml->addStretch();

  auto* pl = new QHBoxLayout(page);
  pl->addWidget(direction);
  pl->addWidget(mode);

  Button2 = new QPushButton(platform::toQ("确定"), this);
  Button3 = new QPushButton(platform::toQ("取消"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);

  // The page set-up dialog edits the kit's shared printer object, so a confirmed dialog leaves its
  // choices there for saveconfig to read.
  PrinterSetupDialog1 = [](QWidget* owner) {
    QPageSetupDialog dialog(&folium::kit::Printer(), owner);
    return dialog.exec() == QDialog::Accepted;
  };

  connect(RadioButton1, &QRadioButton::clicked, this, [this] { SetOrientation(false); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { SetOrientation(true); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    // The printer takes page1's orientation first, so the set-up dialog opens with the template's
    // current direction.
    FPreview.initialsetup();
    showprintersetup();
  });
  connect(Button2, &QPushButton::clicked, this, [this] {
    // OK saves even when the set-up dialog was never opened, so the printer's current settings
    // reach the report whenever a printer is installed.
    saveconfig();
    close();
  });
  connect(Button3, &QPushButton::clicked, this, [this] { close(); });
}

void TPrintSetupForm::SetOrientation(bool landscape) {
  // Only "page1" is turned; a template without it is just prepared again. A failure while
  // preparing becomes a message and the dialog stays open.
  if (TfrxReportPage* page = FPreview.frxReport1.FindPage("page1")) page->SetOrientation(landscape);
  try {
    FPreview.ShowReportInPreview();
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
  }
}

void TPrintSetupForm::showprintersetup() {
  if (PrinterSetupDialog1 && PrinterSetupDialog1(this)) saveconfig();
}

void TPrintSetupForm::saveconfig() {
  // With no printer installed, the message is the only effect; the report is left as it was.
  if (folium::kit::InstalledPrinters().empty()) {
    ShowMessage("您还没有安装打印机");
    return;
  }
  QPrinter& printer = folium::kit::Printer();
  const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
  const int32_t code = folium::kit::GetPrinterPaperSize();
  int32_t width = 0, length = 0;
  // The dimensions arrive in tenths of a millimetre and the pages hold millimetres, so 2100 by
  // 2970 becomes 210.0 by 297.0.
  folium::kit::GetPrinterPaperDims(width, length);
  // One writer serves both the design page and each prepared page, so they cannot disagree on
  // orientation or paper.
  auto apply = [&](bool& pageLandscape, int32_t& paperSize, double& paperWidth, double& paperHeight) {
    pageLandscape = landscape;
    paperSize = code;
    paperWidth = width / 10.0;
    paperHeight = length / 10.0;
  };
  if (TfrxReportPage* page = FPreview.frxReport1.FindPage("page1"))
    apply(page->Landscape, page->PaperSize, page->PaperWidth, page->PaperHeight);
  FPreview.frxReport1.PrintOptionsPrinter = folium::kit::GetCurrentPrinterName();
  // Pending events run between pages and may prepare the report again.
  std::vector<TPreparedPage>& pages = FPreview.frxReport1.PreparedPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    QApplication::processEvents();
    // The pages are a reference to the report's vector, so its size is read again after the
    // events; if preparing shrank it, the loop stops rather than index past the end.
    if (i >= pages.size()) break;
    apply(pages[i].Landscape, pages[i].PaperSize, pages[i].PaperWidth, pages[i].PaperHeight);
  }
  // The vector is fetched again so the preview points at the report's current pages, which the
  // events may have replaced.
  FPreview.frxPreview1->ShowPages(&FPreview.frxReport1.PreparedPages());
}

}  // namespace tax
