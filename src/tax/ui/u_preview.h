#pragma once
// Template printing: the preview window that reads a report's data file
// through its transformation, takes the file's parameters as the template's
// variables and prints or previews the template.
//
// The data file: the root element has a child named like the report id,
// whose child "param" holds the parameters (element name = variable name,
// element text = value); the rest is what the transformation reads.

#include "rtl/Classes.h"
#include "tax/ui/FrReport.h"
#include "tax/ui/XmlDataSet.h"

#include <QDialog>
#include <QScrollArea>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tax {

// The prepared pages of a report, one under the other, at a zoom.
class TfrxPreview : public QScrollArea {
 public:
  explicit TfrxPreview(QWidget* parent = nullptr);
  // Shows the report's prepared pages (the preview does not own them).
  void ShowPages(const std::vector<TPreparedPage>* pages);
  void SetZoom(double zoom);
  double Zoom() const { return FZoom; }
  int32_t PageCount() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TPagesWidget;
  friend class TPagesWidget;
  void Relayout();
  const std::vector<TPreparedPage>* FPages = nullptr;
  double FZoom = 1;
  TPagesWidget* FCanvas = nullptr;
};

class TPreviewFormnew : public QDialog {
 public:
  explicit TPreviewFormnew(QWidget* parent = nullptr);
  ~TPreviewFormnew() override;

  // Reads the data file through the transformation and loads the template;
  // false (after a message) when something is missing or wrong.
  bool importxml(const std::string& reportName, const std::string& reportId, const std::string& templateFile,
                 const std::string& transformFile, const std::string& dataFile);
  void showpreview();
  void printreport();
  // Deletes the file when it exists.
  void Deletetemplate(const std::string& file);
  // The printer's orientation becomes that of the template's page "page1".
  void initialsetup();
  // A variable of the template asked by name: the last parameter of that
  // name (without regard to case), every "&" followed by a blank.
  std::optional<std::string> frxReport1GetValue(const std::string& name) const;

  // Prepares the report and shows it in the preview.
  void ShowReportInPreview();
  // The zoom box's choice: an item that is not a number is ignored.
  void ZoomChosen(const QString& item);

  TfrxReport frxReport1;
  TXmlDataSet XmlDataSet;
  rtl::TStringList& Params() { return FParams; }

  QWidget* Panel1 = nullptr;
  QLabel* lblreportname = nullptr;
  QPushButton* Button1 = nullptr;  // 打印
  QPushButton* Button2 = nullptr;  // 设置
  QPushButton* Button3 = nullptr;  // 关闭
  QComboBox* ComboBox1 = nullptr;
  TfrxPreview* frxPreview1 = nullptr;

 public:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSetup();
  rtl::TStringList FParams;
  std::string FDataFile;
};

// The data set's name in the templates.
inline constexpr const char* kTemplateDataSetName = "frxDBDataset1";

}  // namespace tax
