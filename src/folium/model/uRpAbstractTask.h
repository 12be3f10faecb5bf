/*
 * Declares the interfaces through which tasks, reports, report data, cells, report geometry, unit
 * code formats and linked reports are reached. Each is a pure virtual class that derives virtually
 * from IInterface, and the table-listed ones each carry an IID string. Next to the declarations,
 * one std::array per engine interface lists that interface's own operation names in declaration
 * order. EngineInterfaces gathers each name, IID, parent name and operation list into one table,
 * which FindEngineInterface searches by GUID. A binding builds a child's full order by taking its
 * parent's row first. Model objects come back as raw pointers, wrappers as IntfPtr, and
 * IWrapperLink with DetachWrapper cuts a wrapper off from a model object that is gone.
 */
#pragma once
// The engine's interfaces: the stable contract through which scripts, views,
// printing, data exchange and the component facade reach tasks, reports,
// report data, report geometry and cells. Thin wrappers of the scripting
// layer implement them over the model; the model makes the wrapper of an
// object on the first request and keeps it for the object's lifetime.
//
// The order of the operations is part of the contract (scripts call them by
// position): the ...Operations tables below list them in order, checked
// against their counts, and the declarations follow the same order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpDef.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/uRpTaskReg.h"

namespace folium::kit {
// Only declared here: the interfaces name these drawing types in their signatures, and
// implementations include the full definitions.
class TCanvas;
class TFont;
struct TBorderLineRec;
struct TTextLayoutRec;
}  // namespace folium::kit

namespace folium {

// The model classes behind the interfaces.
class TTask;
// The interfaces hand these model objects out as raw pointers, for example GetTaskObject,
// GetReportObject and GetCellObject, next to the IntfPtr wrappers.
class TReport;
class TCell;
class TCodeDictionary;
class TRpBbq;
class TScriptMgr;
class IDataset;
class IUseridFormat;

// Declared ahead because the interfaces refer to one another before their definitions, for example
// ITask::getXxb returning IntfPtr<IReport>.
class ITask;
class IReport;
class IReportData;
class IReportData2;
class ICell;
class IContextCell;
class IReportDraw;
class IReportDraw2;

// Each constant is the Guid field of the EngineInterfaces row with the same name, so changing one
// changes what FindEngineInterface answers for that interface.
inline constexpr std::string_view IID_ITask = "{06822076-DAFC-427B-B5B4-0A213EF97988}";
inline constexpr std::string_view IID_IReport = "{567FA81D-46F6-4CF3-BC9E-7532D9DC1374}";
inline constexpr std::string_view IID_IReportData = "{733F7342-B0DF-4E8D-85B5-4934B228137A}";
inline constexpr std::string_view IID_IReportData2 = "{AC4FA1F4-FA7A-4E2B-ACDC-BD4E713D6D67}";
inline constexpr std::string_view IID_ICell = "{B74221AD-3EB2-4417-97A7-4E1F56CF1FF4}";
inline constexpr std::string_view IID_IContextCell = "{ABBF30F1-F142-408E-B8BE-90BF631AEE9A}";
inline constexpr std::string_view IID_IReportDraw = "{C5EDA58E-09D9-4ECF-93A7-0CF3641707FE}";
inline constexpr std::string_view IID_IReportDraw2 = "{2BC19D9E-3D03-4045-8018-0F2D97C075A6}";

// Values 0 to 3 in this order; IContextCell::getHeaderHoriAlign returns one of them.
enum THoriAlignOption : int32_t { alignmaManual = 0, alignleft, alignright, alignCenter };

// One data cell: unique id, name, data-type letter, field length, decimals.
struct TRpDataCellInfo {
  // Filled per data cell by getDataCellInfoByIndex, or through the out parameter of
  // getDataCellInfoByName.
  int32_t id = 0;
  std::string name;
  char type = 0;
  int32_t len = 0;
  int32_t dec = 0;
  // The defaulted comparison compares all five fields, so two infos differing only in dec are
  // unequal.
  friend bool operator==(const TRpDataCellInfo&, const TRpDataCellInfo&) = default;
};

// "-1 meaning all" of the border flags of advDraw.
inline constexpr int32_t AllBorders = 30;

// ---------------------------------------------------------------------------

class ITask : public virtual IInterface {
 public:
  // Position 0 of ITaskOperations. Each declaration below holds the same position as its name in
  // that table, so an insertion must go into both at the same place.
  virtual std::string getGuid() = 0;
  virtual std::string getMajorVersion() = 0;
  virtual std::string getMinorVersion() = 0;
  virtual std::string getCaption() = 0;
  virtual std::string getName() = 0;
  virtual std::string getTaskdir() = 0;
  virtual TBBQType getBbqtype() = 0;
  virtual std::string getRegUpid() = 0;
  virtual std::string getRegId() = 0;
  virtual std::string getRegName() = 0;
  virtual TTaskRegType getRegType() = 0;
  virtual bool isPasswordProtected() = 0;
  virtual std::string getTaskAdmin() = 0;
  virtual void setRegUpid(const std::string& value) = 0;
  virtual void setRegId(const std::string& value) = 0;
  virtual void setRegName(const std::string& value) = 0;
  virtual void setRegType(TTaskRegType value) = 0;
  virtual void setPasswordProtected(bool value) = 0;
  virtual void setTaskAdmin(const std::string& value) = 0;
  virtual bool isTaskAdmin(const std::string& id, const std::string& password) = 0;
  virtual TBbh getBbh() = 0;
  // Unlike IReportData::addBbh, this one also takes upid and returns nothing.
  virtual void addBbh(const std::string& bbq, const std::string& id, const std::string& type_,
                      const std::string& name, const std::string& upid) = 0;
  virtual bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) = 0;
  virtual bool firstBbh() = 0;
  virtual bool nextBbh() = 0;
  virtual std::string getCurrentBbq() = 0;
  virtual int32_t getBbqCount() = 0;
  virtual std::string getBbq(int32_t index) = 0;
  virtual void setCurrentBbq(const std::string& bbq) = 0;
  virtual std::string getBbqDisplayText(const std::string& bbq) = 0;
  virtual int32_t getReportCount() = 0;
  virtual int32_t getAnalysisReportCount() = 0;
  virtual IntfPtr<IReport> getXxb() = 0;
  virtual IntfPtr<IReport> getAnalysisReportbyIndex(int32_t index) = 0;
  virtual IntfPtr<IReport> getReportbyIndex(int32_t index) = 0;
  virtual IntfPtr<IReport> getReportByName(const std::string& name) = 0;
  virtual rtl::TObject* getTaskDatasetMgr() = 0;
  virtual IntfPtr<IUseridFormat> getUseridFormat() = 0;
  virtual rtl::TObject* getUserList() = 0;
  virtual TCodeDictionary* getCodeMgr() = 0;
  // Table names must match these spellings exactly, capitals included: ITask keeps getPropertyint
  // while IReport and ICell keep getPropertyInt.
  virtual TRpTaskRegInfo* GetRegInfo() = 0;
  virtual TTask* GetTaskObject() = 0;
  virtual rtl::TObject* GetSelf() = 0;
  virtual bool isTaskAdjust() = 0;
  virtual TScriptMgr* GetScriptMgr() = 0;
  virtual TRpBbq* GetRpBbq() = 0;
  virtual bool getReport2UseView() = 0;
  virtual void setReport2UseView(bool value) = 0;
  virtual std::string getProperty(const std::string& name) = 0;
  virtual int32_t getPropertyint(const std::string& name) = 0;
  virtual bool getPropertyBool(const std::string& name) = 0;
  virtual TReport* GetReportObject(const std::string& name) = 0;
  virtual std::string getRptParamValue(const std::string& name) = 0;
  virtual void setRptParamValue(const std::string& name, const std::string& value) = 0;
  // Keeps its slot in the order: removing it would shift every later ITask position by one.
  virtual bool ReservedFlag57() = 0;
  virtual bool HasRelationTasks() = 0;
  // The answer comes through the type out parameter; the bool result is separate from it.
  virtual bool GetRelationTaskBbqType(const std::string& alias, TBBQType& type) = 0;
  virtual void SetBbhOptionFlag(const std::string& bbq, const std::string& id, const std::string& type_,
                                bool flag) = 0;
  // Last ITask operation, position 58, which is why ITaskOperations holds 59 names.
  virtual std::string GetUsernameCellName() = 0;
};

// Root interface with 43 operations, so getName is at position 0 and GetDataRowIndex at 42.
class IReport : public virtual IInterface {
 public:
  virtual std::string getName() = 0;
  virtual std::string getCaption() = 0;
  virtual std::string getAlias() = 0;
  virtual std::string getType() = 0;
  virtual std::string GetGroup() = 0;
  virtual bool isReport2() = 0;
  virtual bool isXxb() = 0;
  virtual bool isDataReport() = 0;
  virtual IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> dataset) = 0;
  virtual IntfPtr<IReportData> getData() = 0;
  virtual IntfPtr<IReportData2> getData2() = 0;
  virtual IntfPtr<IReportData> getDataByDataset(const std::string& datasetName) = 0;
  virtual IntfPtr<IReportData2> getData2ByDataset(const std::string& datasetName) = 0;
  virtual IntfPtr<IReportDraw> getDraw() = 0;
  virtual IntfPtr<IReportDraw2> getDraw2() = 0;
  virtual std::string getStructureHash() = 0;
  virtual int32_t getDataCellCount() = 0;
  // Returns the info by value, while getDataCellInfoByName fills an out parameter and reports
  // success as a bool.
  virtual TRpDataCellInfo getDataCellInfoByIndex(int32_t index) = 0;
  virtual bool getDataCellInfoByName(const std::string& name, TRpDataCellInfo& info) = 0;
  virtual bool IsMemoDataCell(int32_t index) = 0;
  virtual int32_t getCellCount() = 0;
  virtual IntfPtr<ICell> getICellByIndex(int32_t index) = 0;
  virtual IntfPtr<ICell> getICellByName(const std::string& name) = 0;
  virtual IntfPtr<ICell> getICellByRowCol(int32_t row, int32_t col) = 0;
  virtual IntfPtr<ICell> getDataICell(int32_t index) = 0;
  virtual rtl::TObject* GetReportProxy() = 0;
  virtual rtl::TObject* GetSelf() = 0;
  virtual TrpfPrintOption getPrintOption() = 0;
  virtual void setPrintOption(const TrpfPrintOption& option) = 0;
  virtual std::string getProperty(const std::string& name) = 0;
  virtual int32_t getPropertyInt(const std::string& name) = 0;
  virtual bool getPropertyBool(const std::string& name) = 0;
  virtual std::string calcHzExp(const std::string& hz) = 0;
  virtual std::string ZzToHz(const std::string& zz) = 0;
  virtual IntfPtr<ITask> getTask() = 0;
  virtual bool HasHjRow() = 0;
  virtual IntfPtr<IReport> GetBasicCopy() = 0;
  virtual bool ReservedFlag40() = 0;
  virtual void HideNoPrintRowCols() = 0;
  virtual void RestoreNoPrintRowCols() = 0;
  virtual void setPlanarDataDisplayCondition(const std::string& zz) = 0;
  virtual bool IsVisible() = 0;
  // Position 42, the last of the 43 names in IReportOperations.
  virtual int32_t GetDataRowIndex() = 0;
};

// Root interface with 48 operations; IReportData2 places its own ones after these.
class IReportData : public virtual IInterface {
 public:
  // Takes another report-data interface as the source, so assignFields is its own parameter's
  // type.
  virtual void assignFields(IntfPtr<IReportData> source) = 0;
  virtual std::string getStringByName(const std::string& cellName) = 0;
  virtual void setStringByName(const std::string& cellName, const std::string& value) = 0;
  virtual std::string getStringByIndex(int32_t index) = 0;
  virtual void setStringByIndex(int32_t index, const std::string& value) = 0;
  virtual std::string getCellValueByIndex(int32_t index) = 0;
  virtual std::string getCellValueByName(const std::string& cellName) = 0;
  virtual int32_t getFieldCount() = 0;
  virtual std::string getOption() = 0;
  virtual std::string getShTag() = 0;
  virtual void setOption(const std::string& value) = 0;
  virtual void setShTag(const std::string& value) = 0;
  virtual void setUpid(const std::string& value) = 0;
  virtual std::string getUpid() = 0;
  virtual void setUsername(const std::string& value) = 0;
  virtual std::string getUsername() = 0;
  virtual std::string getAllReportShTag() = 0;
  virtual void setAllReportShTag(const std::string& value) = 0;
  virtual void setUserid(const std::string& value) = 0;
  virtual std::string getUserid() = 0;
  virtual void setBtype(const std::string& value) = 0;
  virtual std::string getBtype() = 0;
  virtual void setBbq(const std::string& value) = 0;
  virtual std::string getBbq() = 0;
  virtual int32_t GetBookMark() = 0;
  virtual bool gotoBookmark(int32_t bookmark) = 0;
  // Unlike ITask::addBbh, this one has no upid parameter and returns a bool.
  virtual bool addBbh(const std::string& bbq, const std::string& id, const std::string& type_,
                      const std::string& name) = 0;
  virtual bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) = 0;
  virtual void post() = 0;
  // delete is a C++ keyword, so the method is declared as delete_ while the table keeps the name
  // "delete" at position 29. A binding must map one to the other.
  virtual void delete_() = 0;  // "delete"
  virtual bool firstBbh(const std::string& bbq) = 0;
  virtual bool nextBbh(const std::string& bbq) = 0;
  virtual bool Seek(const std::string& key) = 0;
  virtual bool SeekNext(const std::string& key) = 0;
  virtual bool rawFirst() = 0;
  virtual bool rawNext() = 0;
  virtual void MoveBy(int32_t count) = 0;
  virtual int32_t RecordCount() = 0;
  virtual bool seekChild(const std::string& bbq, const std::string& upid) = 0;
  virtual bool seekChildNext(const std::string& bbq, const std::string& upid) = 0;
  virtual bool useTreeTag() = 0;
  virtual bool useMainTag() = 0;
  // Reserved45 to Reserved50 hold the last six positions, 42 to 47; removing any would leave the
  // declared count of 48 out of step with the table.
  virtual void Reserved45() = 0;
  virtual void Reserved46() = 0;
  virtual void Reserved47() = 0;
  virtual void Reserved48() = 0;
  virtual void Reserved49() = 0;
  virtual void Reserved50() = 0;
};

// Its seven own operations follow the parent's 48, so First sits at overall position 48 and clear
// at 54.
class IReportData2 : public virtual IReportData {
 public:
  virtual bool First() = 0;
  virtual bool next() = 0;
  // Adds a four-argument seekBbh. The using-declaration after it keeps IReportData's
  // three-argument seekBbh visible, since without it C++ name lookup would hide that overload
  // here.
  virtual bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_, bool withHj) = 0;
  using IReportData::seekBbh;
  virtual bool SeekHjBbh(const std::string& bbq, const std::string& id, const std::string& type_, bool create) = 0;
  virtual std::string getHjTag() = 0;
  virtual void setHjTag(const std::string& value) = 0;
  virtual void clear() = 0;
};

// Root interface with 22 operations, getname at 0 and getPropertyBool at 21.
class ICell : public virtual IInterface {
 public:
  virtual std::string getname() = 0;
  virtual std::string getCaption() = 0;
  virtual bool isHeader() = 0;
  virtual bool isVirtual() = 0;
  virtual bool isDataCell() = 0;
  virtual bool isFixCell() = 0;
  virtual bool IsFixTextCell() = 0;
  virtual bool IsImageCell() = 0;
  virtual bool IsLineCell() = 0;
  virtual bool ReservedFlag12() = 0;
  virtual bool isCanNull() = 0;
  virtual int32_t getDataLen() = 0;
  virtual int32_t getDecLen() = 0;
  virtual std::string getDataType() = 0;
  virtual int32_t getUniqueId() = 0;
  virtual std::string getFieldName() = 0;
  virtual TCell* GetCellObject() = 0;
  virtual rtl::TObject* GetSelf() = 0;
  virtual std::string getProperty(const std::string& name) = 0;
  virtual void setProperty(const std::string& name, const std::string& value) = 0;
  virtual int32_t getPropertyInt(const std::string& name) = 0;
  virtual bool getPropertyBool(const std::string& name) = 0;
};

// Its 41 own operations follow ICell's 22, so getRow sits at overall position 22.
class IContextCell : public virtual ICell {
 public:
  virtual int32_t getRow() = 0;
  virtual int32_t getCol() = 0;
  virtual int32_t GetEndRow() = 0;
  virtual int32_t GetEndCol() = 0;
  virtual int32_t getRowSpan() = 0;
  virtual int32_t getColSpan() = 0;
  virtual void draw(kit::TCanvas& canvas) = 0;
  // borderFlags selects which borders to draw; AllBorders is the value named for all of them.
  virtual void advDraw(kit::TCanvas& canvas, int32_t state, const TRect& rect, const std::string& text,
                       int32_t borderFlags) = 0;
  // The four border records come in left, top, right, bottom order, the same order GetBorders
  // fills.
  virtual void AdvDrawWithBorders(kit::TCanvas& canvas, int32_t state, const TRect& rect, const std::string& text,
                                  int32_t borderFlags, const kit::TBorderLineRec& left,
                                  const kit::TBorderLineRec& top, const kit::TBorderLineRec& right,
                                  const kit::TBorderLineRec& bottom) = 0;
  virtual std::string FormatDisplayText(const std::string& value) = 0;
  virtual std::string getDisplayText() = 0;
  virtual bool canEdit() = 0;
  virtual bool isRightMost() = 0;
  virtual bool isLeftMost() = 0;
  virtual bool IsFirstRow() = 0;
  virtual bool IsLastRow() = 0;
  virtual bool isTopHeader() = 0;
  virtual bool isBottomHeader() = 0;
  virtual bool isHjCell() = 0;
  virtual IntfPtr<IContextCell> GetHjDataCell() = 0;
  virtual bool isCodeInput() = 0;
  virtual bool isEnumInput() = 0;
  virtual TRect GetRect() = 0;
  virtual void SetHeaderRect(const TRect& rect) = 0;
  virtual kit::TFont* GetFont() = 0;
  virtual kit::TBorderLineRec GetBorder(int32_t side) = 0;
  virtual void SetBorder(int32_t side, const kit::TBorderLineRec& border) = 0;
  virtual void GetBorders(kit::TBorderLineRec& left, kit::TBorderLineRec& top, kit::TBorderLineRec& right,
                          kit::TBorderLineRec& bottom) = 0;
  virtual IntfPtr<IReport> getReport() = 0;
  virtual IntfPtr<IReportDraw> getReportDraw() = 0;
  virtual rtl::TObject* GetLinkReport() = 0;
  virtual kit::TTextLayoutRec GetStyleFlags() = 0;
  // Own position 32. The next line re-declares isHeader at own position 33, overall 55. In C++
  // that is the same virtual function ICell declares at position 2, so both table entries reach
  // one implementation.
  virtual THoriAlignOption getHeaderHoriAlign() = 0;
  // Its own place in the order; the same answer as ICell's.
  bool isHeader() override = 0;
  virtual bool IsBiasCell() = 0;
  // Reserved60 to Reserved63 keep own positions 35 to 38, so setDetailName stays at 39 and
  // getDetailName at 40.
  virtual void Reserved60() = 0;
  virtual void Reserved61() = 0;
  virtual void Reserved62() = 0;
  virtual void Reserved63() = 0;
  virtual void setDetailName(const std::string& name) = 0;
  virtual std::string getDetailName() = 0;
};

// Root interface with 31 operations, GetColWidth at 0 and GetReport at 30.
class IReportDraw : public virtual IInterface {
 public:
  virtual int32_t GetColWidth(int32_t index) = 0;
  virtual void SetColWidth(int32_t index, int32_t value) = 0;
  virtual int32_t GetRowHeight(int32_t index) = 0;
  virtual void SetRowHeight(int32_t index, int32_t value) = 0;
  virtual TPoint GetTopLeftPt() = 0;
  virtual void SetTopLeftPt(const TPoint& pt) = 0;
  virtual void setZoomh(double value) = 0;
  virtual double getZoomh() = 0;
  virtual void setZoomv(double value) = 0;
  virtual double getZoomv() = 0;
  virtual int32_t GetColsWidth() = 0;
  virtual int32_t GetRowsHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t getColCount() = 0;
  virtual int32_t getRowCount() = 0;
  virtual void SetFixRowCol(int32_t row, int32_t col) = 0;
  virtual int32_t GetFixRow() = 0;
  virtual int32_t GetFixCol() = 0;
  virtual IntfPtr<IContextCell> getContextCell(int32_t row, int32_t col) = 0;
  // Takes x and y coordinates, while getContextCell takes a row and a column.
  virtual IntfPtr<IContextCell> getContextCellByPos(int32_t x, int32_t y) = 0;
  virtual int32_t getHeaderCount() = 0;
  virtual IntfPtr<IContextCell> getContextHeader(int32_t index) = 0;
  virtual IntfPtr<IContextCell> getContextHeaderByPos(int32_t x, int32_t y) = 0;
  virtual IntfPtr<IContextCell> getContextCellByName(const std::string& name) = 0;
  virtual TRect getHeadRect(int32_t index) = 0;
  virtual void setHeadRect(int32_t index, const TRect& rect) = 0;
  virtual int32_t GetHeadAlign(int32_t index) = 0;
  virtual int32_t getHeadAlignWithInt(int32_t index) = 0;
  virtual rtl::TObject* GetSelf() = 0;
  virtual IntfPtr<IReport> GetReport() = 0;
};

// Its eight own operations follow the parent's 31, so getDataRow sits at overall position 31.
class IReportDraw2 : public virtual IReportDraw {
 public:
  virtual int32_t getDataRow() = 0;
  virtual int32_t getDataRowHeight() = 0;
  virtual void setdatarowHeight(int32_t value) = 0;
  virtual int32_t getOneDataRowHeight() = 0;
  virtual void setOneDataRowHeight(int32_t value) = 0;
  virtual TRect getDataRowRect() = 0;
  // Declared separately from IReport::HasHjRow; the two are different interfaces and different
  // table entries.
  virtual bool HasHjRow() = 0;
  virtual int32_t GetHjRow() = 0;
};

// The reporting-unit code format of a task: code sections, checks of unit
// and parent codes, computed sections. Sections are numbered from 0.
class IUseridFormat : public virtual IInterface {
 public:
  // Not listed in EngineInterfaces and has no IID constant here, so FindEngineInterface never
  // returns it.
  virtual int32_t count() = 0;
  virtual int32_t getLength(int32_t index) = 0;
  virtual std::string getCode(int32_t index) = 0;
  virtual bool isIDc(int32_t index) = 0;
  virtual std::string GetIdcCode(const std::string& btype, const std::string& upid, int32_t index) = 0;
  // The bool result reports validity; on a false answer the reason comes back through errormsg.
  virtual bool checkUseridValid(const std::string& userid, const std::string& btype, const std::string& username,
                                const std::string& upid, std::string& errormsg) = 0;
  virtual bool checkUpidValid(const std::string& userid, const std::string& btype, const std::string& username,
                              const std::string& upid, std::string& errormsg) = 0;
  // Answers only through the isBase out parameter, not through a return value.
  virtual void isBaseUser(const std::string& userid, bool& isBase) = 0;
  virtual bool allowEditUpid() = 0;
  virtual std::string getUseridNote() = 0;
};

// The report a link-report cell points to.
class ICellLink : public virtual IInterface {
 public:
  virtual bool IsValid() = 0;
};
// Extends ICellLink, so a caller can check IsValid before asking for the linked report.
class ICellLinkReport : public virtual ICellLink {
 public:
  virtual IntfPtr<IReport> GetLinkedReport() = 0;
};

// A wrapper over a model object is told when that object goes away: callers
// may still hold the wrapper, which must then refuse to reach the object.
class IWrapperLink : public virtual IInterface {
 public:
  // Called through DetachWrapper once the model object is gone. After it, the wrapper must not
  // reach that object, even though callers may still hold it.
  virtual void ModelGone() = 0;
};
// Tells the wrapper behind intf, if it is one (null does nothing).
void DetachWrapper(IInterface* intf);

// ---------------------------------------------------------------------------
// The operations of each interface in their order (the interface's own ones,
// after its parent's). A script binding walks these.

inline constexpr std::array<std::string_view, 59> ITaskOperations = {
    "getGuid", "getMajorVersion", "getMinorVersion", "getCaption", "getName", "getTaskdir", "getBbqtype",
    "getRegUpid", "getRegId", "getRegName", "getRegType", "isPasswordProtected", "getTaskAdmin", "setRegUpid",
    "setRegId", "setRegName", "setRegType", "setPasswordProtected", "setTaskAdmin", "isTaskAdmin", "getBbh",
    "addBbh", "seekBbh", "firstBbh", "nextBbh", "getCurrentBbq", "getBbqCount", "getBbq", "setCurrentBbq",
    "getBbqDisplayText", "getReportCount", "getAnalysisReportCount", "getXxb", "getAnalysisReportbyIndex",
    "getReportbyIndex", "getReportByName", "getTaskDatasetMgr", "getUseridFormat", "getUserList", "getCodeMgr",
    "GetRegInfo", "GetTaskObject", "GetSelf", "isTaskAdjust", "GetScriptMgr", "GetRpBbq", "getReport2UseView",
    "setReport2UseView", "getProperty", "getPropertyint", "getPropertyBool", "GetReportObject",
    "getRptParamValue", "setRptParamValue", "ReservedFlag57", "HasRelationTasks", "GetRelationTaskBbqType",
    "SetBbhOptionFlag", "GetUsernameCellName"};

// The size 43 must equal the number of names. Adding an operation means raising the count and
// placing the name where its declaration stands in IReport.
inline constexpr std::array<std::string_view, 43> IReportOperations = {
    "getName", "getCaption", "getAlias", "getType", "GetGroup", "isReport2", "isXxb", "isDataReport",
    "SetDataset", "getData", "getData2", "getDataByDataset", "getData2ByDataset", "getDraw", "getDraw2",
    "getStructureHash", "getDataCellCount", "getDataCellInfoByIndex", "getDataCellInfoByName", "IsMemoDataCell",
    "getCellCount", "getICellByIndex", "getICellByName", "getICellByRowCol", "getDataICell", "GetReportProxy",
    "GetSelf", "getPrintOption", "setPrintOption", "getProperty", "getPropertyInt", "getPropertyBool",
    "calcHzExp", "ZzToHz", "getTask", "HasHjRow", "GetBasicCopy", "ReservedFlag40", "HideNoPrintRowCols",
    "RestoreNoPrintRowCols", "setPlanarDataDisplayCondition", "IsVisible", "GetDataRowIndex"};

// Spells "delete" where the declaration is delete_; the other 47 names match the declarations
// exactly.
inline constexpr std::array<std::string_view, 48> IReportDataOperations = {
    "assignFields", "getStringByName", "setStringByName", "getStringByIndex", "setStringByIndex",
    "getCellValueByIndex", "getCellValueByName", "getFieldCount", "getOption", "getShTag", "setOption",
    "setShTag", "setUpid", "getUpid", "setUsername", "getUsername", "getAllReportShTag", "setAllReportShTag",
    "setUserid", "getUserid", "setBtype", "getBtype", "setBbq", "getBbq", "GetBookMark", "gotoBookmark",
    "addBbh", "seekBbh", "post", "delete", "firstBbh", "nextBbh", "Seek", "SeekNext", "rawFirst", "rawNext",
    "MoveBy", "RecordCount", "seekChild", "seekChildNext", "useTreeTag", "useMainTag", "Reserved45",
    "Reserved46", "Reserved47", "Reserved48", "Reserved49", "Reserved50"};

// Only IReportData2's own operations. seekBbh appears here again because its four-argument form is
// a new operation, not the parent's.
inline constexpr std::array<std::string_view, 7> IReportData2Operations = {
    "First", "next", "seekBbh", "SeekHjBbh", "getHjTag", "setHjTag", "clear"};

// The 22 names of ICell, matching the declarations one for one.
inline constexpr std::array<std::string_view, 22> ICellOperations = {
    "getname", "getCaption", "isHeader", "isVirtual", "isDataCell", "isFixCell", "IsFixTextCell", "IsImageCell",
    "IsLineCell", "ReservedFlag12", "isCanNull", "getDataLen", "getDecLen", "getDataType", "getUniqueId",
    "getFieldName", "GetCellObject", "GetSelf", "getProperty", "setProperty", "getPropertyInt",
    "getPropertyBool"};

// Lists isHeader a second time, at own position 33, to match the re-declaration in IContextCell.
inline constexpr std::array<std::string_view, 41> IContextCellOperations = {
    "getRow", "getCol", "GetEndRow", "GetEndCol", "getRowSpan", "getColSpan", "draw", "advDraw",
    "AdvDrawWithBorders", "FormatDisplayText", "getDisplayText", "canEdit", "isRightMost", "isLeftMost",
    "IsFirstRow", "IsLastRow", "isTopHeader", "isBottomHeader", "isHjCell", "GetHjDataCell", "isCodeInput",
    "isEnumInput", "GetRect", "SetHeaderRect", "GetFont", "GetBorder", "SetBorder", "GetBorders", "getReport",
    "getReportDraw", "GetLinkReport", "GetStyleFlags", "getHeaderHoriAlign", "isHeader", "IsBiasCell",
    "Reserved60", "Reserved61", "Reserved62", "Reserved63", "setDetailName", "getDetailName"};

// The 31 names of IReportDraw, GetColWidth first and GetReport last.
inline constexpr std::array<std::string_view, 31> IReportDrawOperations = {
    "GetColWidth", "SetColWidth", "GetRowHeight", "SetRowHeight", "GetTopLeftPt", "SetTopLeftPt", "setZoomh",
    "getZoomh", "setZoomv", "getZoomv", "GetColsWidth", "GetRowsHeight", "GetWidth", "GetHeight",
    "getColCount", "getRowCount", "SetFixRowCol", "GetFixRow", "GetFixCol", "getContextCell",
    "getContextCellByPos", "getHeaderCount", "getContextHeader", "getContextHeaderByPos",
    "getContextCellByName", "getHeadRect", "setHeadRect", "GetHeadAlign", "getHeadAlignWithInt", "GetSelf",
    "GetReport"};

// Only IReportDraw2's own operations. HasHjRow here is distinct from IReport's.
inline constexpr std::array<std::string_view, 8> IReportDraw2Operations = {
    "getDataRow", "getDataRowHeight", "setdatarowHeight", "getOneDataRowHeight", "setOneDataRowHeight",
    "getDataRowRect", "HasHjRow", "GetHjRow"};

// Interface name, GUID, parent ('' for the root) and own operations.
struct TEngineInterfaceInfo {
  // Printable interface name, which is also how a child's Parent field names it.
  std::string_view Name;
  std::string_view Guid;
  // Holds the empty string for a root interface, or the Name of another row for a child.
  std::string_view Parent;
  // Points into one of the arrays above. Those are inline constexpr objects with static storage,
  // so the pointer stays valid for the whole program.
  const std::string_view* Operations;
  // The size of the pointed-to array, so a binding can walk Operations[0] to
  // Operations[OperationCount - 1].
  std::size_t OperationCount;
};

// Eight rows, each parent listed before its children. A child's full order is its parent's
// operations followed by its own, for example IContextCell with 22 + 41 = 63 positions.
inline constexpr TEngineInterfaceInfo EngineInterfaces[] = {
    {"ITask", IID_ITask, "", ITaskOperations.data(), ITaskOperations.size()},
    {"IReport", IID_IReport, "", IReportOperations.data(), IReportOperations.size()},
    {"IReportData", IID_IReportData, "", IReportDataOperations.data(), IReportDataOperations.size()},
    {"IReportData2", IID_IReportData2, "IReportData", IReportData2Operations.data(), IReportData2Operations.size()},
    {"ICell", IID_ICell, "", ICellOperations.data(), ICellOperations.size()},
    {"IContextCell", IID_IContextCell, "ICell", IContextCellOperations.data(), IContextCellOperations.size()},
    {"IReportDraw", IID_IReportDraw, "", IReportDrawOperations.data(), IReportDrawOperations.size()},
    {"IReportDraw2", IID_IReportDraw2, "IReportDraw", IReportDraw2Operations.data(), IReportDraw2Operations.size()},
};

// The interface of a GUID (any letter case, braces required); null when unknown.
const TEngineInterfaceInfo* FindEngineInterface(std::string_view guid);

}  // namespace folium
