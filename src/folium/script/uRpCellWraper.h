#pragma once
// The one implementation of IReportDraw / IReportDraw2 over a report's
// layout, and of ICell / IContextCell over a private copy of a context cell.
// Every grid cell has one cell wrapper for its life, kept on the cell.

#include <memory>

#include "folium/model/uRpAbstractTask.h"
#include "folium/script/uRpTaskWraper.h"

namespace folium {

class TReportDraw;
class TReportDraw2;
class TContextCell;

class TRpReportDrawWraper : public TMyInterfacedObject, public virtual IReportDraw {
 public:
  TRpReportDrawWraper(TReportDraw* draw, TRpReportWraper* report);

  // The layout, or a raise when the report is gone.
  TReportDraw& Draw() const;
  TRpReportWraper& ReportWraper() const;
  const TWrapperLife& Life() const { return FLife; }

  int32_t GetColWidth(int32_t index) override;
  void SetColWidth(int32_t index, int32_t value) override;
  int32_t GetRowHeight(int32_t index) override;
  void SetRowHeight(int32_t index, int32_t value) override;
  TPoint GetTopLeftPt() override;
  void SetTopLeftPt(const TPoint& pt) override;
  void setZoomh(double value) override;
  double getZoomh() override;
  void setZoomv(double value) override;
  double getZoomv() override;
  int32_t GetColsWidth() override;
  int32_t GetRowsHeight() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t getColCount() override;
  int32_t getRowCount() override;
  void SetFixRowCol(int32_t row, int32_t col) override;
  int32_t GetFixRow() override;
  int32_t GetFixCol() override;
  IntfPtr<IContextCell> getContextCell(int32_t row, int32_t col) override;
  IntfPtr<IContextCell> getContextCellByPos(int32_t x, int32_t y) override;
  int32_t getHeaderCount() override;
  IntfPtr<IContextCell> getContextHeader(int32_t index) override;
  IntfPtr<IContextCell> getContextHeaderByPos(int32_t x, int32_t y) override;
  IntfPtr<IContextCell> getContextCellByName(const std::string& name) override;
  TRect getHeadRect(int32_t index) override;
  void setHeadRect(int32_t index, const TRect& rect) override;
  int32_t GetHeadAlign(int32_t index) override;
  int32_t getHeadAlignWithInt(int32_t index) override;
  rtl::TObject* GetSelf() override { return this; }
  IntfPtr<IReport> GetReport() override;

 protected:
  TReportDraw* FDraw;
  TRpReportWraper* FReport;  // keeps this wrapper, so not counted here
  TWrapperLife FLife;        // the report wrapper's
};

class TRpReportDrawWraper2 : public TRpReportDrawWraper, public IReportDraw2 {
 public:
  TRpReportDrawWraper2(TReportDraw* draw, TRpReportWraper* report);

  int32_t getDataRow() override;
  int32_t getDataRowHeight() override;
  void setdatarowHeight(int32_t value) override;
  int32_t getOneDataRowHeight() override { return FOneDataRowHeight; }
  void setOneDataRowHeight(int32_t value) override { FOneDataRowHeight = value; }
  TRect getDataRowRect() override;
  bool HasHjRow() override;
  int32_t GetHjRow() override;

 private:
  TReportDraw2& Draw2() const;
  int32_t FOneDataRowHeight = 25;
};

class TRpCellWraper : public TMyInterfacedObject, public IContextCell, public IWrapperLink {
 public:
  // Keeps a copy of cell as it is now.
  TRpCellWraper(TRpReportDrawWraper* draw, const TContextCell& cell);
  ~TRpCellWraper() override;

  // The copy, or a raise when its cell or report is gone.
  TContextCell& Cell() const;
  TRpReportDrawWraper& DrawWraper() const { return *FDrawWraper; }
  void ModelGone() override { *FLife = false; }

  std::string getname() override;
  std::string getCaption() override;
  bool isHeader() override;
  bool isVirtual() override;
  bool isDataCell() override;
  bool isFixCell() override;
  bool IsFixTextCell() override;
  bool IsImageCell() override;
  bool IsLineCell() override;
  bool ReservedFlag12() override { return true; }
  bool isCanNull() override;
  int32_t getDataLen() override;
  int32_t getDecLen() override;
  std::string getDataType() override;
  int32_t getUniqueId() override;
  std::string getFieldName() override;
  TCell* GetCellObject() override;
  rtl::TObject* GetSelf() override { return this; }
  std::string getProperty(const std::string& name) override;
  void setProperty(const std::string& name, const std::string& value) override;
  int32_t getPropertyInt(const std::string& name) override;
  bool getPropertyBool(const std::string& name) override;

  int32_t getRow() override;
  int32_t getCol() override;
  int32_t GetEndRow() override;
  int32_t GetEndCol() override;
  int32_t getRowSpan() override;
  int32_t getColSpan() override;
  void draw(kit::TCanvas& canvas) override;
  void advDraw(kit::TCanvas& canvas, int32_t state, const TRect& rect, const std::string& text,
               int32_t borderFlags) override;
  void AdvDrawWithBorders(kit::TCanvas& canvas, int32_t state, const TRect& rect, const std::string& text,
                          int32_t borderFlags, const kit::TBorderLineRec& left, const kit::TBorderLineRec& top,
                          const kit::TBorderLineRec& right, const kit::TBorderLineRec& bottom) override;
  std::string FormatDisplayText(const std::string& value) override;
  std::string getDisplayText() override;
  bool canEdit() override;
  bool isRightMost() override;
  bool isLeftMost() override;
  bool IsFirstRow() override;
  bool IsLastRow() override;
  bool isTopHeader() override;
  bool isBottomHeader() override;
  bool isHjCell() override;
  IntfPtr<IContextCell> GetHjDataCell() override;
  bool isCodeInput() override;
  bool isEnumInput() override;
  TRect GetRect() override;
  void SetHeaderRect(const TRect& rect) override;
  kit::TFont* GetFont() override;
  kit::TBorderLineRec GetBorder(int32_t side) override;
  void SetBorder(int32_t side, const kit::TBorderLineRec& border) override;
  void GetBorders(kit::TBorderLineRec& left, kit::TBorderLineRec& top, kit::TBorderLineRec& right,
                  kit::TBorderLineRec& bottom) override;
  IntfPtr<IReport> getReport() override;
  IntfPtr<IReportDraw> getReportDraw() override;
  rtl::TObject* GetLinkReport() override;
  kit::TTextLayoutRec GetStyleFlags() override;
  THoriAlignOption getHeaderHoriAlign() override;
  bool IsBiasCell() override;
  void Reserved60() override {}
  void Reserved61() override {}
  void Reserved62() override {}
  void Reserved63() override {}
  void setDetailName(const std::string& name) override;
  std::string getDetailName() override;

 private:
  TDataCell* DataCell() const;

  TRpReportDrawWraper* FDrawWraper;
  IntfPtr<IReportDraw> FDrawRef;  // keeps the drawing wrapper while this one lives
  std::unique_ptr<TContextCell> FCell;
  TWrapperLife FLife = NewWrapperLife();
  IntfPtr<IInterface> FLink;  // the last GetLinkReport answer, alive while this wrapper is
};

// The cell wrapper of the grid cell (or header) cell stands for, made
// through draw on the first request and kept on that cell; null for a null
// cell or drawing wrapper.
IntfPtr<IContextCell> MakeContextCellWrapper(TRpReportDrawWraper* draw, TContextCell* cell);

}  // namespace folium
