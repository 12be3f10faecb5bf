#pragma once
// The data view of the customs payment report: the rows of its data file,
// read through the report's transformation, in a read-only grid sorted by a
// click on a column title.

#include "tax/ui/XmlDataSet.h"

#include <QDialog>

#include <string>

class QTableView;

namespace tax {

class TcheckhgForm : public QDialog {
 public:
  explicit TcheckhgForm(QWidget* parent = nullptr);
  ~TcheckhgForm() override;

  // False (after a message) when the data file is missing or the data set
  // does not open.
  bool LoadData(const std::string& transformFile, const std::string& dataFile);
  // Sorts by the column's field: ascending, then descending at the next
  // click, whichever column is clicked.
  void DBGrid1TitleClick(int column);

  TXmlDataSet XmlDataSet;
  QTableView* DBGrid1 = nullptr;

 public:
  void done(int result) override;

 private:
  class TGridModel;
  TGridModel* DataSource1 = nullptr;
  bool FDescending = false;
};

}  // namespace tax
