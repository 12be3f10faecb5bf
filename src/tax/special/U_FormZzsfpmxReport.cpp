/*
 * Implements the dialog that edits one invoice-detail instance, together with helpers that read
 * and write single columns of the instance's B_ZZSFPMXINDEX row, keyed by report code, year and
 * month. On first show the dialog loads the report template and the stored data, builds the frame,
 * saves once and enables actions from the stored state. Import merges a package and sets state 1.
 * Audit sets state 2, and clear returns state 1 to 0. Every state change re-reads REPORTSTATUS
 * from the database rather than caching it.
 */
#include "tax/special/U_FormZzsfpmxReport.h"

#include <QAction>
#include <QFileDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "tax/core/HHCtrlAPI.h"
#include "tax/core/U_About.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/special/U_FrameZzsfpmxRpt.h"
#include "tax/ui/XmlDataSet.h"

namespace fs = std::filesystem;

namespace tax {

namespace {

using platform::fromQ;
using platform::toQ;

// Appended to every query here, so the last three parameters must always be code, year and month,
// in that order.
constexpr const char* kIndexKey = " where REPORTCODE=? and SSQYEAR=? and SSQMONTH=?";

// Returns the first column of the first matching row, or "" when no row matches, so a missing row
// and an empty value look the same to callers.
std::string IndexField(const char* field, const std::string& code, const std::string& year,
                       const std::string& month) {
  TDBQuery q(FpmxDb().Connection());
  q.Open(std::string("select ") + field + " from B_ZZSFPMXINDEX" + kIndexKey, {code, year, month});
  return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

// The error_code overload makes any filesystem error count as "not there" instead of throwing.
bool FileExists(const std::string& stored) {
  std::error_code ec;
  return fs::exists(platform::ResolveStoredPath(stored), ec);
}

}  // namespace

std::string GetFpmxReportStatus(const std::string& code, const std::string& year, const std::string& month) {
  return IndexField("REPORTSTATUS", code, year, month);
}

void SetFpmxReportStatus(const std::string& code, const std::string& year, const std::string& month,
                         const std::string& state) {
  // Only "0" and "1" touch the other columns; for example, "2" produces just "update
  // B_ZZSFPMXINDEX set REPORTSTATUS=? where REPORTCODE=? ...".
  std::string sql = "update B_ZZSFPMXINDEX set REPORTSTATUS=?";
  if (state == "0") sql += ", IMPFILE='', QUERYID='', CHECKMESSAGE=''";
  else if (state == "1") sql += ", QUERYID='', CHECKMESSAGE=''";
  FpmxDb().ExecParams(sql + kIndexKey, {state, code, year, month});
}

void SetFpmxCheckMessage(const std::string& code, const std::string& year, const std::string& month,
                         const std::string& text) {
  FpmxDb().ExecParams(std::string("update B_ZZSFPMXINDEX set CHECKMESSAGE=?") + kIndexKey, {text, code, year, month});
}

void SetFpmxImpFile(const std::string& code, const std::string& year, const std::string& month,
                    const std::string& text) {
  FpmxDb().ExecParams(std::string("update B_ZZSFPMXINDEX set IMPFILE=?") + kIndexKey, {text, code, year, month});
}

std::string GetFpmxImpFile(const std::string& code, const std::string& year, const std::string& month) {
  return IndexField("IMPFILE", code, year, month);
}

std::string GetFpmxFileTemplate(const std::string& code) {
  TDBQuery q(FpmxDb().Connection());
  q.Open("select EXP_XML from B_ZZSFPMXREPORT where REPORTCODE=?", {code});
  return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

TFormZzsfpmxRepoprt::TFormZzsfpmxRepoprt(QWidget* parent) : QDialog(parent) {
  setObjectName("FormZzsfpmxRepoprt");
  setWindowTitle(toQ("增值税发票明细管理"));
  resize(900, 680);
  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  tlbMain = new QToolBar(this);
  tlbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  actImport = tlbMain->addAction(toQ("导入(&I)"));
  actExport = tlbMain->addAction(toQ("导出(&E)"));
  actExport->setVisible(false);  // there is nothing to export to
  actAudit = tlbMain->addAction(toQ("审核(&S)"));
  actClear = tlbMain->addAction(toQ("清除数据(&C)"));
  QAction* actClose = tlbMain->addAction(toQ("关闭(&X)"));
  layout->addWidget(tlbMain);

  QMenu* view = menus->addMenu(toQ("查看(&V)"));
  QAction* mniToolBar = view->addAction(toQ("  工具栏(&T)"));
  mniToolBar->setCheckable(true);
  mniToolBar->setChecked(true);
  mniHelpText = view->addAction(toQ("  填表说明(&M)"));
  mniHelpText->setCheckable(true);
  QAction* mniLabels = view->addAction(toQ("  文本标签(&E)"));
  mniLabels->setCheckable(true);
  mniLabels->setChecked(true);
  QAction* mniHints = view->addAction(toQ("  显示按钮的提示文字(&H)"));
  mniHints->setCheckable(true);
  QMenu* help = menus->addMenu(toQ("帮助(&H)"));
  QAction* mniHelp = help->addAction(toQ("帮助主题(&H)"));
  QAction* mniAbout = help->addAction(toQ("关于(&A)..."));

  splitter = new QSplitter(Qt::Vertical, this);
  auto* scroll = new QScrollArea(splitter);
  scroll->setWidgetResizable(true);
  pnlReport = new QWidget(scroll);
  pnlReport->setLayout(new QVBoxLayout());
  scroll->setWidget(pnlReport);
  pcInfo = new QTabWidget(splitter);
  mmoHelp = new QPlainTextEdit(pcInfo);
  mmoHelp->setReadOnly(true);
  lvError = new QListWidget(pcInfo);
  pcInfo->addTab(mmoHelp, toQ("填表说明"));
  pcInfo->addTab(lvError, toQ("错误信息"));
  // Closing either tab hides the whole panel through ShowInfoPanel; the panel starts hidden until
  // help is toggled or an audit fails.
  pcInfo->setTabsClosable(true);
  pcInfo->setVisible(false);
  // The report area gets four parts of any extra height for each one part the info panel gets.
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  connect(actImport, &QAction::triggered, this, [this] { Import(); });
  connect(actAudit, &QAction::triggered, this, [this] { AuditReport(); });
  connect(actClear, &QAction::triggered, this, [this] { ClearReportData(); });
  connect(actClose, &QAction::triggered, this, &QDialog::close);
  connect(mniToolBar, &QAction::toggled, tlbMain, &QToolBar::setVisible);
  connect(mniHelpText, &QAction::triggered, this, [this] { ShowInfoPanel(!pcInfo->isVisible(), 0); });
  connect(pcInfo, &QTabWidget::tabCloseRequested, this, [this] { ShowInfoPanel(!pcInfo->isVisible(), 0); });
  // The help item stays checked only while the help tab, index 0, is current.
  connect(pcInfo, &QTabWidget::currentChanged, this, [this](int tab) { mniHelpText->setChecked(tab == 0); });
  connect(mniLabels, &QAction::toggled, this, [this](bool on) {
    tlbMain->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // With labels the buttons are 79x37; icon-only they shrink to 29x26.
    for (QAction* a : tlbMain->actions())
      if (QWidget* w = tlbMain->widgetForAction(a)) w->setFixedSize(on ? QSize(79, 37) : QSize(29, 26));
  });
  connect(mniHints, &QAction::toggled, this, [this](bool on) {
    // With hints on, each tooltip repeats the action's text; off, it is emptied.
    for (QAction* a : tlbMain->actions()) a->setToolTip(on ? a->text() : QString());
  });
  connect(mniHelp, &QAction::triggered, this, [] { ShowHelpTopic("46"); });
  connect(mniAbout, &QAction::triggered, this, [] { ShowAbout(); });
}

TFormZzsfpmxRepoprt::~TFormZzsfpmxRepoprt() = default;

void TFormZzsfpmxRepoprt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent fires on every show, including after a hide, so FShown limits FormShow to the first
  // one.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormZzsfpmxRepoprt::FormShow() {
  // FReportCode, FYear, FMonth and the taxpayer fields must already be set before the dialog is
  // shown.
  FTemplate = GetFpmxFileTemplate(FReportCode);
  // A new instance starts from the structure of the report's packets.
  std::error_code ec;
  // A failure to create the folder is ignored here; the import copy later surfaces it as a failed
  // copy.
  fs::create_directories(platform::ToNativePath(FpmxInstanceFolder(FReportCode, FYear, FMonth)), ec);
  FData = TFpmxData();
  // When no data is stored and the transform file is missing, FData stays default-constructed;
  // Clear runs in both cases.
  if (!LoadFpmxData(FpmxDb(), FReportCode, FYear, FMonth, FData)) {
    const std::string xtr = FpmxConfigFolder() + FReportCode + "_ToDp.xtr";
    if (FileExists(xtr)) FData = TFpmxData::FromPacket(ReadTransformSkeleton(xtr));
    FData.Clear();
  }
  // The frame is built once and reused; if CreateFpmxFrame yields null, SetActionsByState keeps
  // import, audit and clear disabled.
  if (!FFrame) {
    FFrame = CreateFpmxFrame(FReportCode, pnlReport);
    if (FFrame) pnlReport->layout()->addWidget(FFrame.get());
  }
  // Without G_Global the prefix is empty and the path becomes relative.
  const std::string helpFile =
      (G_Global ? G_Global->FDataPath : std::string()) + "CONFIG\\XML_INTERFACE\\" + FReportName + ".dat";
  const bool help = FileExists(helpFile);
  mniHelpText->setVisible(help);
  if (help) {
    mniHelpText->setChecked(false);
    mmoHelp->setPlainText(toQ(ReadWholeFile(helpFile)));
  }
  if (FFrame) FFrame->Load(FTaxpayerId, FTaxpayerName, &FData, FPeriodKind, FTemplate, FReportCode, FPeriod);
  // Saving right after loading stores the data rows even for a brand-new instance.
  SaveData();
  SetActionsByState();
}

void TFormZzsfpmxRepoprt::SaveData() {
  try {
    // The save runs in a transaction that commits only after SaveFpmxData returns.
    TFpmxTransaction t(FpmxDb());
    SaveFpmxData(FpmxDb(), FReportCode, FYear, FMonth, FData);
    t.Commit();
  } catch (...) {
    // the data stays in the window; the next save writes it
  }
}

void TFormZzsfpmxRepoprt::SetActionsByState() {
  // Everything starts disabled, so a missing row or a non-numeric status (TryStrToInt fails, e.g.
  // on "") leaves all four disabled.
  for (QAction* a : {actImport, actExport, actAudit, actClear}) a->setEnabled(false);
  int state = -1;
  if (!rtl::TryStrToInt(GetFpmxReportStatus(FReportCode, FYear, FMonth), state)) return;
  // States 4 and 6 match neither branch and enable nothing; 2, 3 and 5 enable only the hidden
  // export.
  if (state == 0 || state == 1) {
    for (QAction* a : {actImport, actAudit, actClear}) a->setEnabled(FFrame != nullptr);
  } else if (state == 2 || state == 3 || state == 5) {
    actExport->setEnabled(true);
  }
}

void TFormZzsfpmxRepoprt::Import() {
  // A cancelled dialog returns an empty string and ends the import.
  const QString file = QFileDialog::getOpenFileName(this);
  if (file.isEmpty()) return;
  ImportFile(platform::FromNativePath(fs::path(file.toStdString())));
}

void TFormZzsfpmxRepoprt::ImportFile(const std::string& file) {
  // The destructor runs on every exit below, including early returns and swallowed exceptions, so
  // the actions always match the state afterwards.
  struct TAtEnd {
    TFormZzsfpmxRepoprt* form;
    ~TAtEnd() { form->SetActionsByState(); }
  } atEnd{this};
  if (!FFrame) return;
  if (!FFrame->CheckFileName(file)) {
    MsgInfoOwned(this, "导入文件的文件名格式错误！");
    return;
  }
  const std::string name = StoredFileName(file);
  // The duplicate check applies only when data exists and compares names case-insensitively, so
  // "A.XML" blocks "a.xml".
  if (!FData.IsEmpty())
    for (const std::string& imported : ImportedFileNames(FFrame->GetImportedFiles()))
      if (rtl::SameText(imported, name)) {
        MsgInfoOwned(this, "该文件已被导入，请重新选择文件！");
        return;
      }
  try {
    TFpmxData source =
        TFpmxData::FromPacket(TransformXmlFile(file, FpmxConfigFolder() + FReportCode + "_ToDp.xtr"));
    if (source.IsEmpty()) return;
    // The package's "pyrsbh" must equal the taxpayer id exactly.
    if (source.Value("pyrsbh") != FTaxpayerId) {
      MsgInfoOwned(this, "导入文件的纳税人识别号不正确！");
      return;
    }
    // The merged data, the state and the file list are written together:
    // a failure leaves neither, so the package can be imported again.
    TFpmxData merged = FData;
    MergeFpmxData(merged, source);
    const std::string folder = FpmxInstanceFolder(FReportCode, FYear, FMonth) + "import\\";
    const std::string copy = folder + name;
    // Recorded before copying, so a failed commit deletes only a copy this import created, never
    // one left by an earlier import.
    const bool existed = FileExists(copy);
    {
      TFpmxTransaction t(FpmxDb());
      SaveFpmxData(FpmxDb(), FReportCode, FYear, FMonth, merged);
      // The new name is appended after a comma; for example, "a.xml" becomes "a.xml,b.xml".
      const std::string list = GetFpmxImpFile(FReportCode, FYear, FMonth) + "," + name;
      SetFpmxReportStatus(FReportCode, FYear, FMonth, "1");
      SetFpmxImpFile(FReportCode, FYear, FMonth, list);
      std::error_code ec;
      fs::create_directories(platform::ToNativePath(folder), ec);
      // A failed copy throws before Commit, so nothing written in this block is committed; the
      // outer catch then ends the import.
      if (!CopyFileReplace(file, copy)) throw rtl::Exception("无法复制导入文件");
      try {
        t.Commit();
      } catch (...) {
        if (!existed) fs::remove(platform::ResolveStoredPath(copy), ec);
        throw;
      }
    }
    // FData is replaced only after the commit succeeds, so on any failure the window keeps its
    // previous data.
    FData = std::move(merged);
    FFrame->Load(FTaxpayerId, FTaxpayerName, &FData, FPeriodKind, FTemplate, FReportCode, FPeriod);
  } catch (...) {
    // a package that cannot be read or stored ends the import as it is
  }
}

void TFormZzsfpmxRepoprt::ShowInfoPanel(bool shown, int tab) {
  pcInfo->setVisible(shown);
  if (shown) {
    pcInfo->setCurrentIndex(tab);
    const int height = splitter->height();
    // The panel gets a quarter of the current height; for example, 400 pixels are split into 300
    // and 100.
    splitter->setSizes({height * 3 / 4, height / 4});
  }
  // The help item is checked only when the panel is shown on the help tab.
  mniHelpText->setChecked(shown && tab == 0);
}

void TFormZzsfpmxRepoprt::AuditReport() {
  if (!FFrame) return;
  std::string message;
  // The frame fills message with one error per line when the audit fails.
  const bool ok = FFrame->Audit(message);
  lvError->clear();
  if (ok) {
    // A passing audit hides the panel only if it was showing errors; the help tab is left open.
    if (pcInfo->currentIndex() == 1) ShowInfoPanel(false, 0);
    SetFpmxReportStatus(FReportCode, FYear, FMonth, "2");
    SetActionsByState();
    MsgInfoOwned(this, "审核成功！");
    return;
  }
  // A failed audit opens the error tab and lists each line of the message as one item; the state
  // is left unchanged.
  ShowInfoPanel(true, 1);
  for (const std::string& line : rtl::SplitLines(message)) lvError->addItem(toQ(line));
  MsgErrorOwned(this, "审核失败！");
}

void TFormZzsfpmxRepoprt::ClearReportData() {
  // Clearing applies only in state "1" with non-empty data; in every other case the frame is just
  // reloaded from the current data.
  if (FFrame && !FData.IsEmpty() && GetFpmxReportStatus(FReportCode, FYear, FMonth) == "1") {
    FFrame->ClearData();
    SaveData();
    // State "0" also empties IMPFILE, so after the import and send folders are deleted, earlier
    // packages can be imported again.
    SetFpmxReportStatus(FReportCode, FYear, FMonth, "0");
    const std::string folder = FpmxInstanceFolder(FReportCode, FYear, FMonth);
    DeleteFolder(folder + "import");
    DeleteFolder(folder + "send");
  }
  if (FFrame) FFrame->Load(FTaxpayerId, FTaxpayerName, &FData, FPeriodKind, FTemplate, FReportCode, FPeriod);
  SetActionsByState();
}

}  // namespace tax
