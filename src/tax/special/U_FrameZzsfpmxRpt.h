#pragma once
// The frames that show one invoice-detail instance: the base frame with the
// checks every report shares (package file names, completeness of a package
// set, the zero-declaration file, the audit) and one frame per report code,
// "FB5YGZ" (issued invoices) and "FB6YGZ" (input-tax deductions).

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace tax {

class TFpmxData;

class TFrameZzsfpmxRpt : public QFrame {
 public:
  // One detail set with its totals (count, amount, tax) in the main record.
  struct TSetInfo {
    const char* Set;
    const char* Count;
    const char* Amount;  // "" for a set without amounts
    const char* Tax;
  };

  explicit TFrameZzsfpmxRpt(QWidget* parent = nullptr);

  // Stores the fields; each report frame then builds its display, giving the
  // data its main record when it has none.
  virtual void Load(const std::string& taxpayerId, const std::string& taxpayerName, TFpmxData* data, int periodKind,
                    const std::string& fileTemplate, const std::string& reportCode, const std::string& period);
  virtual void ClearData() = 0;
  // No record in any detail set.
  virtual bool IsEmpty() const = 0;
  // The path of the file written; raises after the box "生成零申报文件失败！".
  virtual std::string MakeZeroFile() = 0;

  // A package's file name (folder ignored) against the template.
  bool CheckFileName(const std::string& file) const;
  // Whether the imported packages make one complete set; the problems are
  // added as lines to `message`.
  bool CheckPackages(std::string& message) const;
  std::string MakeZeroFileName() const;
  // IMPFILE of the instance's index row ("" when none).
  std::string GetImportedFiles() const;
  bool Audit(std::string& message);

  std::string FTaxpayerId;
  std::string FTaxpayerName;
  std::string FPeriod;
  std::string FYear;
  std::string FMonth;
  int FPeriodKind = 1;
  std::string FStartDate;
  std::string FEndDate;
  std::string FReportCode;
  std::string FTemplate;
  TFpmxData* FData = nullptr;

 protected:
  // Gives the data its main record, and zero totals to every empty set.
  void PrepareRecord(const std::vector<TSetInfo>& sets);
  void EmptySets(const std::vector<TSetInfo>& sets);
  bool SetsEmpty(const std::vector<TSetInfo>& sets) const;
  std::string WriteZeroFile(const std::string& reportNode);
  QTableWidget* AddGrid(int columns, const std::vector<std::string>& row, bool fixedRow);
  void ShowDetail(QTableWidget* grid, const std::string& set);

  QLabel* lblTitle = nullptr;
  QLabel* lblSubTitle = nullptr;
  QLabel* lblPeriod = nullptr;
  QLabel* lblDate = nullptr;
  QLabel* lblId = nullptr;
  QLabel* lblName = nullptr;
};

class TFrameZzsfpmxRpt_FB5YGZ : public TFrameZzsfpmxRpt {
 public:
  explicit TFrameZzsfpmxRpt_FB5YGZ(QWidget* parent = nullptr);
  void Load(const std::string& taxpayerId, const std::string& taxpayerName, TFpmxData* data, int periodKind,
            const std::string& fileTemplate, const std::string& reportCode, const std::string& period) override;
  void ClearData() override;
  bool IsEmpty() const override;
  std::string MakeZeroFile() override;

  QTableWidget* sgHeader = nullptr;
  QTableWidget* sgTotal[3] = {nullptr, nullptr, nullptr};  // special, ordinary, both
  QTableWidget* dgDetail[2] = {nullptr, nullptr};
};

class TFrameZzsfpmxRpt_FB6YGZ : public TFrameZzsfpmxRpt {
 public:
  explicit TFrameZzsfpmxRpt_FB6YGZ(QWidget* parent = nullptr);
  void Load(const std::string& taxpayerId, const std::string& taxpayerName, TFpmxData* data, int periodKind,
            const std::string& fileTemplate, const std::string& reportCode, const std::string& period) override;
  void ClearData() override;
  bool IsEmpty() const override;
  std::string MakeZeroFile() override;

  QTableWidget* sgHeader = nullptr;
  QTableWidget* sgTotal[4] = {nullptr, nullptr, nullptr, nullptr};
  QTableWidget* sgSum = nullptr;
  QTableWidget* sgCustoms = nullptr;
  QTableWidget* sgCustomsTotal = nullptr;
  QTableWidget* dgDetail[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// The frame of a report code; null for a code without one.
std::unique_ptr<TFrameZzsfpmxRpt> CreateFpmxFrame(const std::string& reportCode, QWidget* parent);

}  // namespace tax
