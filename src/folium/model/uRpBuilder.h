#pragma once
// The report builder: scripts describe a report on a light grid of their own
// (cells, headers, merged areas, sizes) and turn it into a model report that
// the task keeps as a run-time report, or copy an existing report into the
// grid first and change it.
//
// Kinds of a builder cell, as the cell factory knows them: '' fixed text,
// one data-type letter a data cell (C D I L M N T), "bias" a diagonal header
// cell; any other kind a script sets is handed to the factory as it is.
//
// Ownership: the builder owns its cells, headers and merged areas; every
// report it builds belongs to the task.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"

namespace folium {

class TTask;
class TReport;
class TReportProxy;
class TContextCell;
class TCell;

// {9425E367-5BBF-4AA1-92D2-A5ECC1BDCE58}
class IReportBuilder : public virtual IInterface {
 public:
  virtual std::string getType() = 0;
  // Answers an empty text, as it always has.
  virtual std::string setType(const std::string& typ) = 0;
  virtual std::string getName() = 0;
  // Made unique among the task's reports; raises "错误表名或者表名重复：" + name.
  virtual void setName(const std::string& name) = 0;
  virtual std::string getCaption() = 0;
  virtual void setCaption(const std::string& caption) = 0;
  virtual std::string addHead(const std::string& text, const std::string& align, const std::string& fontName,
                              int32_t fontSize, const std::string& fontStyle) = 0;
  virtual void setHeaderPos(const std::string& headerName, int32_t x, int32_t y) = 0;
  virtual void moveHeader(const std::string& headName, int32_t offsetX, int32_t offsetY) = 0;
  virtual void moveHeaderTo(const std::string& headName, int32_t x, int32_t y) = 0;
  virtual void setFont(int32_t row, int32_t col, const std::string& fontName, int32_t size,
                       const std::string& style) = 0;
  virtual int32_t getRateIndex() = 0;
  virtual void setRateIndex(int32_t rate) = 0;
  virtual void deleteDataHead(const std::string& nm) = 0;
  virtual int32_t getHeaderCount() = 0;
  virtual std::string getHeader(int32_t i) = 0;
  virtual int32_t getRowCount() = 0;
  virtual int32_t getColCount() = 0;
  virtual int32_t getColWidth(int32_t col) = 0;
  virtual void setColWidth(int32_t col, int32_t w) = 0;
  virtual int32_t getPerfectWidth(int32_t col) = 0;
  virtual int32_t getPerfectHeight(int32_t row) = 0;
  virtual int32_t getRowHeight(int32_t row) = 0;
  virtual void setRowHeight(int32_t row, int32_t h) = 0;
  virtual void setGridPos(int32_t x, int32_t y) = 0;
  virtual int32_t getGridX() = 0;
  virtual int32_t getGridY() = 0;
  virtual std::string getFormula(int32_t i, int32_t j) = 0;
  virtual void setFormula(int32_t i, int32_t j, const std::string& formula) = 0;
  virtual bool addRow(int32_t row, int32_t cnt) = 0;
  virtual bool addCol(int32_t col, int32_t cnt) = 0;
  virtual void deleteRow(int32_t rowNo, int32_t count) = 0;
  virtual void deleteCol(int32_t colNo, int32_t count) = 0;
  virtual void setToDefault(int32_t row, int32_t col) = 0;
  virtual std::string getCellType(int32_t row, int32_t col) = 0;
  virtual void setCellType(int32_t row, int32_t col, const std::string& typ) = 0;
  virtual void setCellProperty(int32_t row, int32_t col, const std::string& pptName, const std::string& ppt) = 0;
  virtual std::string getCellProperty(int32_t row, int32_t col, const std::string& pptName) = 0;
  virtual void setFixCell(int32_t row, int32_t col, const std::string& text, const std::string& align) = 0;
  virtual void setDataCell(int32_t row, int32_t col, const std::string& typ, int32_t size, int32_t dec) = 0;
  virtual void setToBiasCell(int32_t row, int32_t col, const std::string& labels, int32_t biasCount,
                             bool upOrDown) = 0;
  virtual bool merge(int32_t fbr, int32_t tbr, int32_t fbc, int32_t tbc) = 0;
  virtual bool unMerge(int32_t r, int32_t c) = 0;
  // The report built and added to the task; null without a task.
  virtual TReport* createReport() = 0;
  virtual void cloneReport(TReport* src) = 0;
  virtual void copyCell(TContextCell* srcCell, int32_t row, int32_t col) = 0;
  virtual void copyHeader(TContextCell* srcCell) = 0;
};

class TReportBuilder : public TMyInterfacedObject, public IReportBuilder {
 public:
  // One grid place or one header.
  struct TBuilderCell {
    uint8_t IsHeader = 0;
    std::string Name;
    TRect Rect{0, 0, 0, 0};  // headers: layout units
    std::string Kind = "N";
    uint8_t DataLen = 12;
    uint8_t DecLen = 2;
    uint8_t Direction = 1;  // 0 vertical text
    uint8_t HeaderAlign = 3;  // against the grid: 0 none, 1 left, 2 right, 3 centre
    uint8_t HAlign = 2;       // 0 left, 1 right, 2 centre
    uint8_t VAlign = 2;       // 0 top, 1 bottom, 2 centre
    uint8_t WordWrap = 0;
    uint8_t Byte1 = 1;
    std::string Formula;
    std::string Text;
    std::string FontName = "宋体";
    int32_t FontSize = 9;
    uint8_t FontStyle = 0;  // kit::fsBold ...
    std::vector<std::string> Labels;
    std::string Props;  // the cell's property text (name=value lines)
  };
  // Columns Left..Right and rows Top..Bottom, inclusive.
  struct TMergeArea {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int32_t row, int32_t col) const { return row >= Top && row <= Bottom && col >= Left && col <= Right; }
    friend bool operator==(const TMergeArea&, const TMergeArea&) = default;
  };

  // task may be null: names stay as given and nothing can be built.
  explicit TReportBuilder(TTask* task, bool refCounted = true);
  ~TReportBuilder() override;

  // IReportBuilder
  std::string getType() override { return FType; }
  std::string setType(const std::string& typ) override;
  std::string getName() override { return FName; }
  void setName(const std::string& name) override;
  std::string getCaption() override { return FCaption; }
  void setCaption(const std::string& caption) override { FCaption = caption; }
  std::string addHead(const std::string& text, const std::string& align, const std::string& fontName,
                      int32_t fontSize, const std::string& fontStyle) override;
  void setHeaderPos(const std::string& headerName, int32_t x, int32_t y) override;
  void moveHeader(const std::string& headName, int32_t offsetX, int32_t offsetY) override;
  void moveHeaderTo(const std::string& headName, int32_t x, int32_t y) override;
  void setFont(int32_t row, int32_t col, const std::string& fontName, int32_t size,
               const std::string& style) override;
  int32_t getRateIndex() override { return FRateIndex; }
  void setRateIndex(int32_t rate) override { FRateIndex = rate; }
  void deleteDataHead(const std::string& nm) override;
  int32_t getHeaderCount() override { return static_cast<int32_t>(FHeaders.size()); }
  std::string getHeader(int32_t i) override;
  int32_t getRowCount() override { return FRowCount; }
  int32_t getColCount() override { return FColCount; }
  int32_t getColWidth(int32_t col) override;
  void setColWidth(int32_t col, int32_t w) override;
  int32_t getPerfectWidth(int32_t) override { return 0; }
  int32_t getPerfectHeight(int32_t) override { return 0; }
  int32_t getRowHeight(int32_t row) override;
  void setRowHeight(int32_t row, int32_t h) override;
  void setGridPos(int32_t x, int32_t y) override;
  int32_t getGridX() override { return FGridX; }
  int32_t getGridY() override { return FGridY; }
  std::string getFormula(int32_t i, int32_t j) override;
  void setFormula(int32_t i, int32_t j, const std::string& formula) override;
  bool addRow(int32_t row, int32_t cnt) override;
  bool addCol(int32_t col, int32_t cnt) override;
  void deleteRow(int32_t rowNo, int32_t count) override;
  void deleteCol(int32_t colNo, int32_t count) override;
  void setToDefault(int32_t row, int32_t col) override;
  std::string getCellType(int32_t row, int32_t col) override;
  void setCellType(int32_t row, int32_t col, const std::string& typ) override;
  void setCellProperty(int32_t row, int32_t col, const std::string& pptName, const std::string& ppt) override;
  std::string getCellProperty(int32_t row, int32_t col, const std::string& pptName) override;
  void setFixCell(int32_t row, int32_t col, const std::string& text, const std::string& align) override;
  void setDataCell(int32_t row, int32_t col, const std::string& typ, int32_t size, int32_t dec) override;
  void setToBiasCell(int32_t row, int32_t col, const std::string& labels, int32_t biasCount,
                     bool upOrDown) override;
  bool merge(int32_t fbr, int32_t tbr, int32_t fbc, int32_t tbc) override;
  bool unMerge(int32_t r, int32_t c) override;
  TReport* createReport() override;
  void cloneReport(TReport* src) override;
  void copyCell(TContextCell* srcCell, int32_t row, int32_t col) override;
  void copyHeader(TContextCell* srcCell) override;

  TTask* Task() const { return FTask; }
  // The report last built and its proxy (null before).
  TReport* Report() const { return FReport; }
  TReportProxy* ReportProxy() const { return FReportProxy; }
  double ZoomH() const { return FZoomH; }
  double ZoomV() const { return FZoomV; }
  void SetZoom(double h, double v) {
    FZoomH = h;
    FZoomV = v;
  }
  const std::vector<TMergeArea>& Merges() const { return FMerges; }
  // Null outside the grid / for an unknown header.
  TBuilderCell* Cell(int32_t row, int32_t col);
  TBuilderCell* Header(const std::string& name);

 private:
  int32_t IndexOfHeader(const std::string& name) const;
  bool InGrid(int32_t row, int32_t col) const {
    return row >= 0 && col >= 0 && row < FRowCount && col < FColCount;
  }
  // Everything copyCell takes from a cell, without merging.
  void FillFromContext(TBuilderCell& cell, TContextCell& src);
  std::unique_ptr<TCell> MakeModelCell(TReport& report, const TBuilderCell& cell, const std::string& dataName);

  std::string FName, FType, FCaption;
  std::vector<std::unique_ptr<TBuilderCell>> FHeaders;  // names in their cells
  std::vector<TMergeArea> FMerges;
  TTask* FTask;
  TReport* FReport = nullptr;
  TReportProxy* FReportProxy = nullptr;
  std::vector<std::vector<TBuilderCell>> FGrid;
  int32_t FRowCount = 0, FColCount = 0;
  int32_t FRateIndex = 0;
  int32_t FGridX = 0, FGridY = 0;
  double FZoomH = 1, FZoomV = 1;
  std::vector<int32_t> FRowHeights, FColWidths;
};

}  // namespace folium
