#pragma once
// The taxpayer manager's main window: the installation's taxpayers in a list,
// with the buttons to add, change and delete them.
//
// The command line says who started the program: "Login" (Tax's login
// dialog; Tax is started again when this window closes) or "MainForm" and
// Tax's window handle (Tax's main window; Tax is asked to close, message
// 1134, before the taxpayer it works on is changed or deleted). Started any
// other way, the taxpayer a running Tax works on is neither changed nor
// deleted.

#include "tax/core/U_DBBase.h"
#include "tax/core/U_PyrManager.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace pyr {

class TF_Pyrmc;

// The name Tax runs under on a data root (platform::SingleInstance).
inline constexpr const char* kTaxInstanceName = "SingleTaxApp";

class TF_Main : public QDialog {
 public:
  // `programDir` and `dataRoot` are stored paths ending in "\"; the system
  // database under the data root's "system\" is opened here. `params` are
  // the command line's parameters after the program.
  TF_Main(const std::string& programDir, const std::string& dataRoot, std::vector<std::string> params = {},
          QWidget* parent = nullptr);
  ~TF_Main() override;

  // False when the system database could not be opened.
  bool Connected() const { return FDB.Connected(); }
  tax::TPyrManager& Manager() { return *FManager; }

  // One row per taxpayer of the list.
  void FillList();

  void btnAddClick();
  void btnDeleteClick();
  void btnModifyClick();
  // Started from Tax's main window: asks Tax to close and waits until it
  // has ended. False when Tax is still running then (the action stops);
  // a handle that is not a number raises.
  bool NotifyTax();
  // Started from Tax's login: starts Tax again.
  void FormClose();
  // The taxpayer is the one marked in use now (read again: Tax may have
  // switched since the list was filled).
  bool InUse(const tax::TPyrInfo& pyr);
  // A Tax that did not start this window runs on the taxpayer: said so,
  // true (the action stops).
  bool RefusedWhileTaxHolds(const tax::TPyrInfo& pyr);

  // What the window asks and starts; tests answer them themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  // Shows the taxpayer dialog modal; true on OK.
  std::function<bool(TF_Pyrmc& dialog)> ShowPyrmc;
  // Asks for the administrator's login; true when it was given.
  std::function<bool(QWidget* owner)> AskAdminLogin;
  // Starts a program of the installation detached; false when it did not start.
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> StartProgram;
  std::string TaxInstanceName = kTaxInstanceName;
  int TaxEndTimeoutMs = 15000;

  QTreeWidget* lvwPyr = nullptr;
  QWidget* pnlRight = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnModify = nullptr;
  QPushButton* btnClose = nullptr;

  void done(int result) override;

 private:
  void AddListItem(tax::TPyrInfo* pyr);
  void ShowItem(QTreeWidgetItem* item, const tax::TPyrInfo& pyr);
  QTreeWidgetItem* SelectedItem() const;
  int Box(std::string_view text, int kind);
  // The data root the list belongs to, on which Tax runs once.
  std::filesystem::path TaxDataRoot() const;
  // Runs one of the buttons' actions; what it raises is shown, and the
  // list stays as it was.
  void Guarded(const std::function<void()>& action);

  std::string FProgramDir;
  std::vector<std::string> FParams;
  tax::TDBBase FDB;
  std::unique_ptr<tax::TPyrManager> FManager;
  bool FClosed = false;
};

// The main window's taxpayer list (null while there is no window).
tax::TPyrManager* GetPyrManager();

// The wait window "请稍候" with `message` (a message given while it is
// shown is not taken); hiding it frees it.
void ShowPyrWait(std::string_view message);
void HidePyrWait();
// The wait window's message, empty while none is shown.
std::string PyrWaitMessage();

}  // namespace pyr
