#pragma once
// The tax categories the taxpayer declares (B_BBDL), their items (B_SZXM)
// with options (B_SZXM_ZX), and the taxpayer's choices (B_SZXM_DATA). An
// option may put other items of its category in use, enable declaration
// reports and set a parameter (a registration-form cell or an application
// value).

#include "tax/core/U_DBBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tax {

class TSzxx;
class TRS_NSBBList;

// One option of a tax item.
struct TOptionValue {
  int32_t FNo = 0;
  std::string FText;
  std::string FRelateValue;
  std::string FRelateOption;   // comma list of item numbers in use while chosen
  std::string FRelateReports;  // comma list of report ids enabled while chosen
};

// One tax item of a category.
class TSZOption {
 public:
  int32_t ValueCount() const { return static_cast<int32_t>(FValues.size()); }
  TOptionValue* GetValue(int32_t index) { return FValues.at(index).get(); }
  // First option with the number; null when none.
  TOptionValue* FindValueByNo(int32_t no) const;
  TOptionValue* ValueByNo(int32_t no) const { return FindValueByNo(no); }
  bool IsListKind() const { return FKind == 1; }
  bool IsCheckBoxKind() const { return FKind == 2; }
  bool IsRadioKind() const { return FKind == 3; }
  bool IsChecked() const { return (IsCheckBoxKind() || IsRadioKind()) && FSelected == 1; }

  void SetSelected(int32_t no);
  // Items listed by the chosen option come in use; items listed only by
  // other options go out of use.
  void ApplyRelatedOptions(int32_t no);
  // The items that option `no` puts in use (true) and those only other
  // options of this item list (false); the window shows and hides them.
  void WalkRelatedItems(int32_t no, const std::function<void(TSZOption& item, bool inUse)>& apply) const;
  // Sets the related parameter to the chosen option's value. Raises when
  // the parameter's kind is not a number.
  void ApplyRelateParam(bool forced);
  bool InsertData(TDBBase& db);
  bool Save(TDBBase& db);
  void AddRelatedReports(std::vector<std::string>& ids) const;

  int32_t FNo = 0;
  std::string FName;
  int32_t FKind = 0;
  int32_t FDefault = 0;
  std::string FRelateParam;  // "kind:name"
  std::vector<std::unique_ptr<TOptionValue>> FValues;
  int32_t FSelected = -1;
  TSzxx* FOwner = nullptr;
  bool FEnabled = true;
  QWidget* FLabel = nullptr;
  QWidget* FControl = nullptr;
};

// One tax category.
class TSzxx {
 public:
  int32_t OptionCount() const { return static_cast<int32_t>(FOptions.size()); }
  TSZOption* GetOption(int32_t index) const { return FOptions.at(index).get(); }
  // Last item with the number; null when none.
  TSZOption* FindOption(int32_t no) const;
  bool Save(TDBBase& db);
  void AddRelatedReports(std::vector<std::string>& ids) const;

  int32_t FNo = 0;
  std::string FName;
  std::string FTaxCode;
  bool FEnabled = false;
  std::vector<std::unique_ptr<TSZOption>> FOptions;
  int32_t FDisplayOrder = 0;
  QWidget* FCheckBox = nullptr;
  QWidget* FPanel = nullptr;
  QWidget* FItemPanel = nullptr;
};

class TSzxxList {
 public:
  // Reads and writes db; Save hands the reports to enable to reports (may
  // be null: no report is enabled).
  TSzxxList(TDBBase& db, TRS_NSBBList* reports) : FDB(db), FReports(reports) {}

  void Load();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSzxx* GetItem(int32_t index) const { return FItems.at(index).get(); }
  TSzxx* FindByNo(int32_t no) const;  // the last one; null when none
  std::string GetCategoryName(int32_t no) const;
  bool AnyEnabled() const;
  void Clear() { FItems.clear(); }
  void DisableAll();

  // Stores the enabled categories and the choices of their items, and with
  // enableReports enables the reports their chosen options name; one
  // transaction.
  bool Save(bool enableReports);
  bool SaveEnabledCategories();
  // Every stored choice.
  bool ClearItemData();
  bool ClearReportBoundItemData();
  // Replaces the stored choices of the enabled categories; the choices of
  // other categories and the rows the application keeps stay.
  bool SaveItemData();
  void EnableRelatedReports();
  bool SetItemOption(int32_t category, int32_t item, int32_t option);

 private:
  void LoadCategories();
  void LoadItems();
  void LoadOptionValues();
  TSzxx& CategoryOf(int32_t no) const;  // raises when none

  TDBBase& FDB;
  TRS_NSBBList* FReports;
  std::vector<std::unique_ptr<TSzxx>> FItems;
};

// Installs the maker of T_Global's tax-category list.
void InstallSzxxPart();

}  // namespace tax
