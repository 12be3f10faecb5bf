/*
 * Tests TPreviewFormnew. importxml loads a report template (.fr3), a transformation (.xtr) and a
 * data file. The data's param values become report variables, its rows fill XmlDataSet, and the
 * form then prints, previews or opens TPrintSetupForm. Three fixtures keep the tests apart.
 * Messages captures ShowMessage text in place of boxes. PdfPrinter points the program-wide printer
 * at a PDF file and restores it afterwards. Config builds a CONFIG folder from the shipped report
 * templates, plus a data file. Printed output is checked with the pdfinfo and pdftotext tools; the
 * preview is checked from inside its own event loop through single-shot timers.
 */
#include "tax/ui/u_preview.h"

#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"
#include "tax/ui/printsetup.h"
#include "tax/ui/uShowMessage.h"

#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/ShownCopy.h"
#include "support/TempDir.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tax::TPreviewFormnew;
using tax::TPrintSetupForm;

using levyra_test::Tool;
using levyra_test::Utf8;

// Messages instead of boxes, for one test.
struct Messages {
  std::vector<std::string> seen;
  tax::TShowMessageHook before;
  Messages() {
    // The hook captures this, so a Messages object must stay where it is while installed. The
    // destructor puts back whatever hook was there before, so nested objects unwind in reverse
    // order.
    before = tax::SetShowMessageHook([this](const std::string& t) { seen.push_back(t); });
  }
  ~Messages() { tax::SetShowMessageHook(before); }
};

// The printer's state is the program's: each test leaves it as it found it.
struct PdfPrinter {
  // Both members are captured before the constructor switches to the PDF printer. The destructor
  // clears the output file first, then reselects the old printer, then sets the layout, so the
  // saved layout lands on the printer that is current at the end.
  std::string printer = folium::kit::GetCurrentPrinterName();
  QPageLayout layout = folium::kit::Printer().pageLayout();
  explicit PdfPrinter(const QString& file) {
    folium::kit::SelectPrinterByName(folium::kit::kPdfPrinterName);
    folium::kit::Printer().setOutputFileName(file);
  }
  ~PdfPrinter() {
    folium::kit::Printer().setOutputFileName(QString());
    folium::kit::SelectPrinterByName(printer);
    folium::kit::Printer().setPageLayout(layout);
  }
};

// A taxpayer's CONFIG folder with our templates and a data file of the
// value-added tax return.
struct Config {
  levyra_test::TempDir dir;
  // report and data are built from dir, which is declared first, so its path already exists here.
  fs::path report = dir.path() / "CONFIG" / "XML_REPORT";
  std::string data = (dir.path() / "CONFIG" / "ZZSXGM.xml").string();
  Config() {
    fs::create_directories(report);
    fs::copy(levyra_test::DataTemplate() / "base" / "state" / "CONFIG" / "XML_REPORT", report);
    // param holds a value with an escaped &, and two names that differ only in case (name and
    // Name). There are three rows.
    WriteData(
        "<DATA><ZZSXGM><param><PYRSBH>110101199001011234</PYRSBH><NSRMC>北京甲乙商贸有限公司</NSRMC>"
        "<SSQ_Q>2026-10-01</SSQ_Q><SSQ_Z>2026-12-31</SSQ_Z><TBRQ>2027-01-10</TBRQ><name>A&amp;B</name>"
        "<Name>second</Name></param>"
        "<row><hc>1</hc><xm>应征增值税不含税销售额</xm><bys>123456.78</bys><bnlj>500000</bnlj></row>"
        "<row><hc>9</hc><xm>免税销售额</xm><bys>0</bys><bnlj>0</bnlj></row>"
        "<row><hc>15</hc><xm>本期应纳税额</xm><bys>3703.70</bys><bnlj>15000</bnlj></row>"
        "</ZZSXGM></DATA>");
  }
  void WriteData(const std::string& body) const {
    // Every body gets the GBK declaration, so the test bodies stay short.
    levyra_test::WriteBytes(data, "<?xml version=\"1.0\" encoding=\"GBK\"?>" + body);
  }
  std::string File(const std::string& name) const { return (report / name).string(); }
  bool Import(TPreviewFormnew& f, const std::string& id = "ZZSXGM") const {
    // The id names both template files and is the data's expected root child; the report title is
    // fixed.
    return f.importxml("增值税小规模申报表", id, File(id + ".fr3"), File(id + ".xtr"), data);
  }
};

// Each case spoils one input and expects exactly its one message, with the form never shown. A
// data file whose block lacks param gives the template-format message, and so does one with
// another root child. A transformation with an empty Transform gives the dataset-load message. A
// missing .fr3, or one holding only <x/>, gives the template-load message.
TEST(PreviewImport, FailuresSayWhatIsWrong) {
  struct Case {
    const char* message;
    std::function<void(Config&)> spoil;
    const char* fr3;
  } cases[] = {
      {"数据文件不存在", [](Config& c) { fs::remove(c.data); }, "ZZSXGM.fr3"},
      {"数据模版格式错误", [](Config& c) { c.WriteData("<DATA><ZZSXGM><row/></ZZSXGM></DATA>"); }, "ZZSXGM.fr3"},
      {"数据模版格式错误", [](Config& c) { c.WriteData("<DATA><OTHER><param/></OTHER></DATA>"); }, "ZZSXGM.fr3"},
      {"数据集加载失败",
       [](Config& c) {
         levyra_test::WriteBytes(c.report / "ZZSXGM.xtr", "<XmlTransformation><Transform/></XmlTransformation>");
       },
       "ZZSXGM.fr3"},
      {"加载模版失败", [](Config&) {}, "NONE.fr3"},
      {"加载模版失败", [](Config& c) { levyra_test::WriteBytes(c.report / "ZZSXGM.fr3", "<x/>"); }, "ZZSXGM.fr3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.message));
    Config config;
    c.spoil(config);
    // Messages is installed after spoil has run and before the form exists, so it catches only
    // messages from importxml.
    Messages m;
    TPreviewFormnew f;
    EXPECT_FALSE(f.importxml("r", "ZZSXGM", config.File(c.fr3), config.File("ZZSXGM.xtr"), config.data));
    EXPECT_EQ(m.seen, std::vector<std::string>{c.message});
    EXPECT_FALSE(f.isVisible());
  }
}

TEST(PreviewImport, ParametersBecomeVariables) {
  Config config;
  TPreviewFormnew f;
  ASSERT_TRUE(config.Import(f));
  EXPECT_EQ(f.lblreportname->text(), platform::toQ("增值税小规模申报表"));
  // Seven params: the six distinct names plus the duplicated name. Params keeps both copies, and
  // frxReport1GetValue matches names regardless of case and takes the last match. So NAME is
  // "second" until Delete(6) removes that entry, and the earlier "A&B" is found with a blank after
  // the &. An unknown name gives nullopt, not an empty string.
  EXPECT_EQ(f.Params().Count(), 7);
  // Names without regard to case, the last of equal names wins; "&" gets a blank.
  EXPECT_EQ(f.frxReport1GetValue("PYRSBH"), "110101199001011234");
  EXPECT_EQ(f.frxReport1GetValue("NAME"), "second");
  f.Params().Delete(6);
  EXPECT_EQ(f.frxReport1GetValue("NAME"), "A& B");
  EXPECT_EQ(f.frxReport1GetValue("unknown"), std::nullopt);
  EXPECT_EQ(f.XmlDataSet.RecordCount(), 3);
}

// Each template prints to its own PDF. pdfinfo reports the page size in points: width first, so
// 842 x 595 is the landscape case. pdftotext with -layout must contain each listed text.
TEST(PreviewPrint, TemplatePrintsTheFieldsToPdf) {
  struct Case {
    const char* id;
    const char* pdf;
    const char* pageSize;
    std::vector<std::string> texts;
  } cases[] = {
      {"ZZSXGM", "template_zzsxgm.pdf", "595 x 842",
       {"增值税纳税申报表", "110101199001011234", "北京甲乙商贸有限公司", "2026-10-01", "应征增值税不含税销售额",
        "123456.78", "本期应纳税额", "第1页 共1页"}},
      {"QJFYMXB", "template_qjfymxb.pdf", "842 x 595", {"期间费用明细表", "业务招待费", "8800.5", "利息支出"}},
      {"SWDJB", "template_swdjb.pdf", "595 x 842", {"税务登记表", "法定代表人", "张三", "北京市海淀区", "2027-01-10"}},
  };
  const std::map<std::string, std::string> data = {
      {"QJFYMXB",
       "<DATA><QJFYMXB><param><PYRSBH>110101199001011234</PYRSBH></param>"
       "<row><dm>01</dm><xm>业务招待费</xm><bqje>8800.5</bqje><bnljje>9000</bnljje><bz/></row>"
       "<row><dm>02</dm><xm>利息支出</xm><bqje>0</bqje><bnljje>120</bnljje><bz>银行</bz></row>"
       "</QJFYMXB></DATA>"},
      {"SWDJB",
       "<DATA><SWDJB><param><PYRSBH>110101199001011234</PYRSBH><TBRQ>2027-01-10</TBRQ></param>"
       "<row><xm1>法定代表人（负责人）</xm1><nr1>张三</nr1><xm2>联系电话</xm2><nr2>010-1</nr2></row>"
       "<row><xm1>生产经营地址</xm1><nr1>北京市海淀区中关村大街1号</nr1><xm2>邮政编码</xm2><nr2>100080</nr2></row>"
       "</SWDJB></DATA>"},
  };
  const levyra_test::TempDir out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Config config;
    // Only the data body changes; the file keeps the name ZZSXGM.xml whatever template id is used.
    if (data.count(c.id)) config.WriteData(data.at(c.id));
    const QString pdf = QString::fromStdString((out.path() / c.pdf).string());
    {
      // The block ends before the PDF is read, so the form is destroyed and PdfPrinter has cleared
      // the output file and restored the printer first.
      PdfPrinter printer(pdf);
      Messages m;
      TPreviewFormnew f;
      ASSERT_TRUE(config.Import(f, c.id));
      f.printreport();  // straight after the import, never shown
      EXPECT_TRUE(m.seen.empty());
      // Deletetemplate removes the data file it is given.
      f.Deletetemplate(config.data);
      EXPECT_FALSE(fs::exists(config.data));
    }
    const std::string info = Tool("pdfinfo", {pdf});
    EXPECT_NE(info.find(c.pageSize), std::string::npos) << info;
    const std::string text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const auto& t : c.texts) EXPECT_NE(text.find(Utf8(t)), std::string::npos) << Utf8(t) << "\n" << text;
    levyra_test::ShowCopy(out.path() / c.pdf, c.pdf);
  }
  // A picture of the first page for people to look at.
  Tool("pdftoppm", {"-png", "-r", "60", "-singlefile", QString::fromStdString((out.path() / "template_zzsxgm.pdf").string()),
                    QString::fromStdString((out.path() / "template_zzsxgm").string())});
  levyra_test::ShowCopy(out.path() / "template_zzsxgm.png", "template_zzsxgm.png");
}

TEST(PreviewWindow, ShowsZoomsAndDeletesTheDataFileOnClose) {
  Config config;
  TPreviewFormnew f;
  ASSERT_TRUE(config.Import(f));
  bool checked = false;
  // showpreview runs its own loop until the window closes. This zero-delay timer therefore runs
  // while the preview is up, and it ends the loop by clicking Button3.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("PreviewFormnew"));
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(f.ComboBox1->currentText(), QStringLiteral("100"));
    EXPECT_EQ(f.frxPreview1->PageCount(), 1);
    QApplication::processEvents();
    EXPECT_TRUE(f.frxPreview1->hasFocus() || QApplication::focusWidget() == nullptr);
    // "50" sets zoom 0.5. "abc" is no number and leaves 0.5 in place. Activating entry 6 of the
    // combo box returns to 1.0.
    f.ZoomChosen(QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(f.frxPreview1->Zoom(), 0.5);
    f.ZoomChosen(QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(f.frxPreview1->Zoom(), 0.5);
    f.ComboBox1->setCurrentIndex(6);
    emit f.ComboBox1->textActivated(f.ComboBox1->currentText());
    EXPECT_DOUBLE_EQ(f.frxPreview1->Zoom(), 1.0);
    f.resize(1000, 800);
    QApplication::processEvents();
    EXPECT_TRUE(f.grab().save(QStringLiteral("template_preview.png")));
    // The data file is still present while the preview is shown; closing through Button3 removes
    // it.
    EXPECT_TRUE(fs::exists(config.data));
    checked = true;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
  });
  f.showpreview();
  // checked proves the timer ran inside showpreview, before it returned.
  EXPECT_TRUE(checked);
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(fs::exists(config.data));
  // The file is already gone, and Deletetemplate on a missing file neither throws nor creates
  // anything.
  f.Deletetemplate(config.data);  // nothing there any more: nothing happens
  f.close();
  EXPECT_FALSE(fs::exists(config.data));
}

// The QJFYMXB template's page is landscape, and initialsetup copies that orientation to the
// printer. The setup form starts on RadioButton2 for landscape. RadioButton1 switches the template
// page and the first prepared page to portrait, with width 210.
TEST(PrintSetup, OrientationAndPrinterSettingsReachTheReport) {
  Config config;
  config.WriteData("<DATA><QJFYMXB><param/><row><dm>01</dm></row></QJFYMXB></DATA>");
  const levyra_test::TempDir out;
  const QString pdf = QString::fromStdString((out.path() / "template_setup.pdf").string());
  PdfPrinter printer(pdf);
  TPreviewFormnew f;
  ASSERT_TRUE(config.Import(f, "QJFYMXB"));
  f.ShowReportInPreview();
  tax::TfrxReportPage* page = f.frxReport1.FindPage("Page1");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->Landscape);

  f.initialsetup();
  EXPECT_EQ(folium::kit::Printer().pageLayout().orientation(), QPageLayout::Landscape);

  TPrintSetupForm setup(f);
  EXPECT_EQ(setup.size(), QSize(480, 310));
  setup.show();
  QApplication::processEvents();
  EXPECT_TRUE(setup.RadioButton2->isChecked());
  setup.RadioButton1->click();
  EXPECT_FALSE(page->Landscape);
  EXPECT_EQ(page->PaperWidth, 210);
  ASSERT_FALSE(f.frxReport1.PreparedPages().empty());
  EXPECT_FALSE(f.frxReport1.PreparedPages()[0].Landscape);

  // What the person chooses in the printer's dialog goes into the page and
  // every prepared page: A5 landscape the second time, after a refusal.
  int asked = 0;
  // The stub stands in for the printer dialog. It checks that the printer was first set to the
  // page's portrait orientation, then chooses paper size 11 in landscape. It returns false the
  // first time, which counts as refused, and true the second time.
  setup.PrinterSetupDialog1 = [&](QWidget*) {
    // The dialog opens on the page's own orientation.
    EXPECT_EQ(folium::kit::Printer().pageLayout().orientation(), QPageLayout::Portrait);
    folium::kit::SetPrinterPaperSize(11);
    folium::kit::Printer().setPageOrientation(QPageLayout::Landscape);
    return ++asked > 1;
  };
  QTest::mouseClick(setup.Button1, Qt::LeftButton);  // refused: nothing taken
  EXPECT_EQ(asked, 1);
  // After the refusal the page keeps its earlier paper size of 9.
  EXPECT_EQ(page->PaperSize, 9);
  QTest::mouseClick(setup.Button1, Qt::LeftButton);
  EXPECT_EQ(asked, 2);
  // An accepted dialog writes paper size 11 into the template page and into the prepared page
  // alike.
  for (const auto* p : {&page->PaperSize, &f.frxReport1.PreparedPages()[0].PaperSize}) EXPECT_EQ(*p, 11);
  EXPECT_TRUE(page->Landscape);
  EXPECT_NEAR(page->PaperWidth, 210, 0.5);
  // 210 by 148 mm in landscape; PrintOptionsPrinter also records the chosen printer's name.
  EXPECT_NEAR(page->PaperHeight, 148, 0.5);
  EXPECT_TRUE(f.frxReport1.PreparedPages()[0].Landscape);
  EXPECT_EQ(f.frxReport1.PrintOptionsPrinter, folium::kit::kPdfPrinterName);

  EXPECT_TRUE(setup.grab().save(QStringLiteral("template_print_setup.png")));
  QTest::mouseClick(setup.Button3, Qt::LeftButton);
  EXPECT_FALSE(setup.isVisible());

  f.printreport();
  // 210 mm × 72 / 25.4 ≈ 595 pt and 148 mm × 72 / 25.4 ≈ 420 pt, so the printed PDF keeps the
  // settings from the dialog.
  EXPECT_NE(Tool("pdfinfo", {pdf}).find("595 x 420"), std::string::npos);
  levyra_test::ShowCopy(out.path() / "template_setup.pdf", "template_setup.pdf");
}

TEST(PrintSetup, TheSettingsButtonOpensItModally) {
  Config config;
  TPreviewFormnew f;
  ASSERT_TRUE(config.Import(f));
  bool seen = false;
  // Button2 opens the setup form modally, so its click blocks. The timer runs inside that modal
  // loop, finds the form as the active modal widget, and closes it with Button3 so the click can
  // return.
  QTimer::singleShot(0, [&] {
    auto* setup = dynamic_cast<TPrintSetupForm*>(QApplication::activeModalWidget());
    ASSERT_NE(setup, nullptr);
    seen = true;
    QTest::mouseClick(setup->Button3, Qt::LeftButton);
  });
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  EXPECT_TRUE(seen);
}

}  // namespace
