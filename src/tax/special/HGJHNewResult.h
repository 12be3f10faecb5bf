#pragma once
// The customs audit answers: the server's replies for a month (audit detail,
// notice download, notice query) kept in the taxpayer's database, read back
// into four lists of payment books by outcome, the notice texts built from
// them, and the result window that shows a notice above the lists.

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "rtl/DateUtils.h"

class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace platform {
class XmlNode;
}

namespace tax {

// The three kinds of reply, each with its own element names.
enum class THgDialect { Upload, Monthly, Notice };

// One payment book of a list.
struct THgBook {
  int Index = 0;  // position among the list element's children
  std::string Number, Date, Amount, Result, Reason;
};

// Fills the category's books from the reply's root; false when the list
// element is missing. Numbers, dates and amounts are cut to the grid's 20
// bytes.
bool FillHgCategory(const platform::XmlNode& root, THgDialect dialect, int category, std::vector<THgBook>& books);
// The reason of a category-1 book whose code is in `code`, present or not.
std::string HgReasonOfCode(bool present, const std::string& code);
// The data receipt notice of an upload, from its HEAD element.
std::string HgReceiptNotice(const platform::XmlNode& head);
// The audit result notice of the month "yyyymm", from its HGJH_YTJ element;
// `today` gives the month by which the books must be declared.
std::string HgAuditNotice(const platform::XmlNode& ytj, const std::string& month, rtl::TDateTime today);

// Keeps the reply as the month's only row of the table (B_HGAUTHMONTH,
// B_HGNoticeMONTH or B_HGNoticeQuery); false with the database's text when
// it could not be written (the previous row stays).
bool StoreHgReply(const std::string& table, const std::string& month, const std::string& reply,
                  std::string& error);
// The stored reply of the month; false when there is no row.
bool ReadHgReply(const std::string& table, const std::string& month, std::string& reply);
// The stored audit result of an upload batch.
bool ReadHgUploadReply(const std::string& period, int batch, std::string& reply);

class THFJHResultForm : public QDialog {
 public:
  explicit THFJHResultForm(QWidget* parent = nullptr);
  ~THFJHResultForm() override;

  // Hides and disables "查询" (the window shows one answer only).
  void SetFixed(bool fixed);
  // Notice text and four lists from a reply; false (after the box) when the
  // reply says it failed or cannot be read. `key` is the month or the period
  // key the messages name.
  bool FillFromReply(const std::string& reply, THgDialect dialect, const std::string& key);
  // Puts the notice and the lists into the window; a "null" caption hides
  // its tab.
  void RefreshView();
  // "查询": the monthly audit detail of a chosen month.
  void Search();
  // The month chooser; tests answer it. Empty result: cancelled.
  std::function<std::string()> ChooseMonth;

  std::string FNotice;
  std::array<std::string, 4> FCaptions{"null", "null", "null", "null"};
  std::array<std::vector<THgBook>, 4> FBooks;

  QPushButton* BnSearchdata = nullptr;
  QPlainTextEdit* mmoNotice = nullptr;
  QTabWidget* pcData = nullptr;
  std::array<QTableView*, 4> FGrids{};
  std::array<QStandardItemModel*, 4> FModels{};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ClearData();
  bool FFixed = false;
};

// The month chooser in month mode; "" when cancelled.
std::string ChooseHgMonth(QWidget* owner);

// The module's three queries and the detail of one upload. Each asks the
// month first unless given one (tests give it).
void HgMonthlyAuditQuery(QWidget* owner);
void HgDownloadNotice(QWidget* owner, const std::string& month = {});
void HgQueryNotice(QWidget* owner, const std::string& month = {});
void HgShowUploadDetail(QWidget* owner, const std::string& period, int batch);

// How the result window is shown modally; tests replace it.
std::function<void(THFJHResultForm&)>& HgResultRunner();

}  // namespace tax
