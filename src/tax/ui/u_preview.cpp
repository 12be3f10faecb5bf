/*
 * Implements the template preview window and the scroll area that draws a report's prepared pages.
 * importxml checks the data file, reads its parameters into a name=value list, loads the
 * transformed data into the data set and loads the template; the report then asks
 * frxReport1GetValue for its variables. ShowReportInPreview prepares the pages and points the
 * scroll area at the report's own vector. printreport prepares the pages itself when none exist.
 * Closing the window closes the data set and deletes the data file.
 */
#include "tax/ui/u_preview.h"

#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "tax/ui/printsetup.h"
#include "tax/ui/uShowMessage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace tax {

namespace {

// The space between pages and around them, used alike by layout and painting.
constexpr int kPageGap = 10;

// Paper millimetres to pixels at a zoom: a page 210 mm wide at zoom 0.5 takes 105 times
// kFrxPixelsPerMm, rounded to the nearest pixel.
QSize PageSize(const TPreparedPage& p, double zoom) {
  return QSize(static_cast<int>(std::lround(p.PaperWidth * kFrxPixelsPerMm * zoom)),
               static_cast<int>(std::lround(p.PaperHeight * kFrxPixelsPerMm * zoom)));
}

bool FileThere(const std::string& file) {
  std::error_code ec;
  // The stored path is resolved first; the error_code form yields false instead of throwing when
  // the path cannot be read.
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(file), ec);
}

}  // namespace

class TfrxPreview::TPagesWidget : public QWidget {
 public:
  explicit TPagesWidget(TfrxPreview& owner) : FOwner(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (!FOwner.FPages) return;
    int y = kPageGap;
    for (const TPreparedPage& page : *FOwner.FPages) {
      const QSize size = PageSize(page, FOwner.FZoom);
      // Pages are centred but never closer than kPageGap to the left edge; Relayout widens the
      // canvas so the widest page still fits.
      const int x = std::max(kPageGap, (width() - size.width()) / 2);
      painter.fillRect(QRect(QPoint(x, y), size), Qt::white);
      // Save and restore keep each page's translation from adding to the next.
      painter.save();
      painter.translate(x, y);
      PaintPreparedPage(painter, page, FOwner.FZoom);
      painter.restore();
      y += size.height() + kPageGap;
    }
  }

 private:
  TfrxPreview& FOwner;
};

TfrxPreview::TfrxPreview(QWidget* parent) : QScrollArea(parent) {
  FCanvas = new TPagesWidget(*this);
  setWidget(FCanvas);
  // Not resizable: Relayout sets the canvas size itself, so the scroll bars follow the total
  // height of the pages.
  setWidgetResizable(false);
  setFocusPolicy(Qt::StrongFocus);
  Relayout();
}

void TfrxPreview::ShowPages(const std::vector<TPreparedPage>* pages) {
  FPages = pages;
  Relayout();
}

void TfrxPreview::SetZoom(double zoom) {
  // Zero, negative, NaN and infinite zooms are ignored, so page sizes stay finite and positive.
  if (zoom <= 0 || !std::isfinite(zoom)) return;
  FZoom = zoom;
  Relayout();
}

int32_t TfrxPreview::PageCount() const { return FPages ? static_cast<int32_t>(FPages->size()) : 0; }

void TfrxPreview::Relayout() {
  int w = 0, h = kPageGap;
  if (FPages)
    for (const TPreparedPage& page : *FPages) {
      const QSize size = PageSize(page, FZoom);
      w = std::max(w, size.width());
      h += size.height() + kPageGap;
    }
  // The canvas is at least the viewport's size so the grey fills it; pages 500 and 700 px high
  // give h = 10 + 510 + 710 = 1230.
  FCanvas->resize(std::max(w + 2 * kPageGap, viewport()->width()), std::max(h, viewport()->height()));
  FCanvas->update();
}

void TfrxPreview::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Relayout();
}

void TfrxPreview::mousePressEvent(QMouseEvent* event) {
  // A click hands the focus on, so the wheel keeps scrolling the pages.
  QScrollArea::mousePressEvent(event);
  focusNextChild();
}

TPreviewFormnew::TPreviewFormnew(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("PreviewFormnew"));
  setWindowState(Qt::WindowMaximized);

  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(41);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(4, 2, 4, 2);
  bar->addWidget(new QLabel(platform::toQ(" 报表"), Panel1));
  lblreportname = new QLabel(Panel1);
  lblreportname->setWordWrap(true);
  lblreportname->setMinimumWidth(160);
  bar->addWidget(lblreportname, 1);
  Button1 = new QPushButton(platform::toQ("打印"), Panel1);
  Button2 = new QPushButton(platform::toQ("设置"), Panel1);
  Button3 = new QPushButton(platform::toQ("关闭"), Panel1);
  bar->addWidget(Button1);
  bar->addWidget(Button2);
  bar->addWidget(Button3);
  bar->addWidget(new QLabel(platform::toQ("显示比例"), Panel1));
  ComboBox1 = new QComboBox(Panel1);
  // The second "100" is the last item and is selected at start, matching the preview's initial
  // zoom of 1.
  for (const char* item : {"10", "30", "50", "70", "80", "90", "100", "110", "130", "150", "200", "100"})
    ComboBox1->addItem(QString::fromLatin1(item));
  ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
  bar->addWidget(ComboBox1);
  bar->addWidget(new QLabel(QStringLiteral("%"), Panel1));

  frxPreview1 = new TfrxPreview(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(frxPreview1, 1);

  frxReport1.SetDataSet(kTemplateDataSetName, &XmlDataSet);
  // Every variable the template asks for is answered from the data file's parameters.
  frxReport1.SetOnGetValue([this](const std::string& name) { return frxReport1GetValue(name); });

  connect(Button1, &QPushButton::clicked, this, [this] {
    Button1->setEnabled(false);
    printreport();
    Button1->setEnabled(true);
  });
  connect(Button2, &QPushButton::clicked, this, [this] { ShowSetup(); });
  connect(Button3, &QPushButton::clicked, this, [this] { close(); });
  connect(ComboBox1, &QComboBox::textActivated, this, [this](const QString& t) { ZoomChosen(t); });
}

TPreviewFormnew::~TPreviewFormnew() = default;

bool TPreviewFormnew::importxml(const std::string& reportName, const std::string& reportId,
                                const std::string& templateFile, const std::string& transformFile,
                                const std::string& dataFile) {
  // A missing data file stops before anything changes, so the previous file and parameters remain.
  if (!FileThere(dataFile)) {
    ShowMessage("数据文件不存在");
    return false;
  }
  // Recorded before parsing, so done still deletes the file when loading fails below.
  FDataFile = dataFile;
  lblreportname->setText(platform::toQ(reportName));
  try {
    platform::XmlDocument doc;
    doc.LoadFromFile(dataFile);
    const platform::XmlNode root = doc.DocumentElement();
    // A null root gives a null node, which ends in the format error.
    const platform::XmlNode params =
        root ? root.FirstChildElement(reportId).FirstChildElement("param") : platform::XmlNode();
    if (!params) throw rtl::Exception("数据模版格式错误");
    // Only element children count; text and comments between them are skipped, and repeated names
    // are all kept.
    FParams.Clear();
    for (platform::XmlNode p = params.FirstChild(); p; p = p.NextSibling())
      if (p.IsElement()) FParams.Add(p.Name() + "=" + p.Text());

    // The data set is closed before new data goes in, then must be active after opening or loading
    // fails.
    XmlDataSet.Close();
    XmlDataSet.SetData(TransformXmlFile(dataFile, transformFile));
    XmlDataSet.Open();
    if (!XmlDataSet.Active()) throw rtl::Exception("数据集加载失败");

    if (!frxReport1.LoadFromFile(templateFile)) throw rtl::Exception("加载模版失败");
    return true;
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
    return false;
  }
}

std::optional<std::string> TPreviewFormnew::frxReport1GetValue(const std::string& name) const {
  std::optional<std::string> value;
  // Every entry is scanned, so with "A=1" and "a=2" the name "A" gets "2"; no match leaves the
  // optional empty. "x&y" comes back as "x& y".
  for (int32_t i = 0; i < FParams.Count(); ++i)
    if (rtl::SameText(FParams.Names(i), name))
      value = rtl::StringReplace(FParams.ValueFromIndex(i), "&", "& ", rtl::rfReplaceAll);
  return value;
}

void TPreviewFormnew::ShowReportInPreview() {
  frxReport1.PrepareReport();
  // The preview only points at the report's vector, so it must be shown again whenever the report
  // prepares new pages.
  frxPreview1->ShowPages(&frxReport1.PreparedPages());
}

void TPreviewFormnew::showpreview() {
  try {
    ShowReportInPreview();
    exec();
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
  }
}

void TPreviewFormnew::printreport() {
  const std::vector<std::string> printers = folium::kit::InstalledPrinters();
  if (printers.empty()) {
    ShowMessage("您还没有安装打印机");
    return;
  }
  try {
    // A printer chosen in set-up wins; otherwise the first installed one is chosen, and only when
    // none is current.
    if (!frxReport1.PrintOptionsPrinter.empty()) folium::kit::SelectPrinterByName(frxReport1.PrintOptionsPrinter);
    else if (folium::kit::GetCurrentPrinterName().empty()) folium::kit::SelectPrinterByName(printers.front());
    // Printed as loaded: the pages are prepared here when nobody showed them.
    if (frxReport1.PreparedPages().empty()) ShowReportInPreview();
    frxReport1.Print(folium::kit::Printer());
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
  }
}

void TPreviewFormnew::Deletetemplate(const std::string& file) {
  std::error_code ec;
  const auto path = platform::ResolveStoredPath(file);
  if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

void TPreviewFormnew::initialsetup() {
  const TfrxReportPage* page = frxReport1.FindPage("page1");
  if (!page) return;
  folium::kit::Printer().setPageOrientation(page->Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void TPreviewFormnew::ZoomChosen(const QString& item) {
  bool ok = false;
  const double percent = item.trimmed().toDouble(&ok);
  // Items that are not numbers, zero or negative are ignored; "150" becomes zoom 1.5.
  if (!ok || percent <= 0) return;
  frxPreview1->SetZoom(percent / 100);
  frxPreview1->show();
}

void TPreviewFormnew::ShowSetup() {
  TPrintSetupForm setup(*this);
  // The printer takes page1's orientation before the modal set-up runs.
  initialsetup();
  setup.exec();
}

void TPreviewFormnew::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  frxPreview1->setFocus();
}

void TPreviewFormnew::done(int result) {
  // Closing through accept or reject ends here: the data set is closed before its data file is
  // deleted.
  XmlDataSet.Close();
  if (!FDataFile.empty()) Deletetemplate(FDataFile);
  QDialog::done(result);
}

}  // namespace tax
