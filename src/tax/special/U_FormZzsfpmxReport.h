#pragma once
// The window that edits one invoice-detail instance: its data shown by the
// report's frame, packages imported into it, the audit with the package
// checks, clearing, and the instance's state moved on. Also the operations on
// the instance's index row that the module window and the send wizard share.
//
// States of an instance (REPORTSTATUS):
//   0 新报表   --import-->          1 未审核
//   1 未审核   --audit passed-->    2 已审核
//   2 已审核   --declared-->        3 已申报
//   3 已申报   --status query-->    4 比对成功 / 5 比对失败
//   2..5       --设置为未审核-->    1
//   1..5       --删除数据/清除数据--> 0
//   6 申报成功 is set by nothing here.

#include <QDialog>

#include <memory>
#include <string>

#include "tax/special/ZzsfpmxData.h"

class QAction;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QWidget;

namespace tax {

class TFrameZzsfpmxRpt;

// The index row (code, year, month); each does nothing when it is missing.
std::string GetFpmxReportStatus(const std::string& code, const std::string& year, const std::string& month);
// State "0" also empties IMPFILE, QUERYID and CHECKMESSAGE; "1" empties
// QUERYID and CHECKMESSAGE.
void SetFpmxReportStatus(const std::string& code, const std::string& year, const std::string& month,
                         const std::string& state);
void SetFpmxCheckMessage(const std::string& code, const std::string& year, const std::string& month,
                         const std::string& text);
void SetFpmxImpFile(const std::string& code, const std::string& year, const std::string& month,
                    const std::string& text);
std::string GetFpmxImpFile(const std::string& code, const std::string& year, const std::string& month);
// EXP_XML of the report ("" when the report is missing).
std::string GetFpmxFileTemplate(const std::string& code);

class TFormZzsfpmxRepoprt : public QDialog {
 public:
  explicit TFormZzsfpmxRepoprt(QWidget* parent = nullptr);
  ~TFormZzsfpmxRepoprt() override;

  std::string FReportCode;
  std::string FReportName;
  std::string FPeriod;
  std::string FYear;
  std::string FMonth;
  std::string FTaxpayerId;
  std::string FTaxpayerName;
  int FPeriodKind = 1;

  // Reads the template and the data, builds the frame and saves once.
  void FormShow();
  // "导入(&I)" with the file chosen.
  void ImportFile(const std::string& file);
  // "审核(&S)", "清除数据(&C)".
  void AuditReport();
  void ClearReportData();
  void SetActionsByState();

  TFrameZzsfpmxRpt* Frame() const { return FFrame.get(); }
  TFpmxData& Data() { return FData; }
  const std::string& FileTemplate() const { return FTemplate; }

  QToolBar* tlbMain = nullptr;
  QAction* actImport = nullptr;
  QAction* actExport = nullptr;
  QAction* actAudit = nullptr;
  QAction* actClear = nullptr;
  QAction* mniHelpText = nullptr;
  QSplitter* splitter = nullptr;
  QWidget* pnlReport = nullptr;
  QTabWidget* pcInfo = nullptr;
  QListWidget* lvError = nullptr;
  QPlainTextEdit* mmoHelp = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Import();
  void SaveData();
  void ShowInfoPanel(bool shown, int tab);

  TFpmxData FData;
  std::unique_ptr<TFrameZzsfpmxRpt> FFrame;
  std::string FTemplate;
  bool FShown = false;
};

}  // namespace tax
