#pragma once
// The one implementation of ITask and IReport: thin wrappers over a loaded
// task and one of its report proxies. The model makes them on first use and
// keeps one per task and per proxy (InstallWrapers hands it the factories).
//
// A wrapper may outlive what it wraps when a caller keeps a reference: the
// model tells it when the task, proxy or cell goes (IWrapperLink), and from
// then on every operation raises instead of reaching freed objects. The
// objects a wrapper hands out share its life token for the same reason.

#include <memory>
#include <string>

#include "folium/base/intlist.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask_xxb.h"

namespace folium {

class TTask;
class TReportProxy;
class TRpReportWraper;

// Shared between a wrapper and whatever it hands out: false once the model
// object is gone.
using TWrapperLife = std::shared_ptr<bool>;
inline TWrapperLife NewWrapperLife() { return std::make_shared<bool>(true); }
// Raises "脚本对象已失效" when the life has ended.
void CheckWrapperLife(const TWrapperLife& life);

class TRpTaskWraper : public TMyInterfacedObject, public ITask, public IWrapperLink {
 public:
  explicit TRpTaskWraper(TTask* task);
  ~TRpTaskWraper() override;

  // The task, or a raise when it is gone.
  TTask& Task() const;
  const TWrapperLife& Life() const { return FLife; }
  // Persists registration and protection changes made through the setters,
  // then lets go of the task.
  void ModelGone() override;
  // Scripts change a protected task's protection and registration only
  // after one of them proved the task administrator (isTaskAdmin).
  bool AdminProven() const { return FAdminProven; }
  void ProveAdmin() { FAdminProven = true; }

  std::string getGuid() override;
  std::string getMajorVersion() override;
  std::string getMinorVersion() override;
  std::string getCaption() override;
  std::string getName() override;
  std::string getTaskdir() override;
  TBBQType getBbqtype() override;
  std::string getRegUpid() override;
  std::string getRegId() override;
  std::string getRegName() override;
  TTaskRegType getRegType() override;
  bool isPasswordProtected() override;
  std::string getTaskAdmin() override;
  void setRegUpid(const std::string& value) override;
  void setRegId(const std::string& value) override;
  void setRegName(const std::string& value) override;
  void setRegType(TTaskRegType value) override;
  void setPasswordProtected(bool value) override;
  void setTaskAdmin(const std::string& value) override;
  bool isTaskAdmin(const std::string& id, const std::string& password) override;
  TBbh getBbh() override;
  void addBbh(const std::string& bbq, const std::string& id, const std::string& type_, const std::string& name,
              const std::string& upid) override;
  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) override;
  bool firstBbh() override;
  bool nextBbh() override;
  std::string getCurrentBbq() override;
  int32_t getBbqCount() override;
  std::string getBbq(int32_t index) override;
  void setCurrentBbq(const std::string& bbq) override;
  std::string getBbqDisplayText(const std::string& bbq) override;
  int32_t getReportCount() override;
  int32_t getAnalysisReportCount() override;
  IntfPtr<IReport> getXxb() override;
  IntfPtr<IReport> getAnalysisReportbyIndex(int32_t index) override;
  IntfPtr<IReport> getReportbyIndex(int32_t index) override;
  IntfPtr<IReport> getReportByName(const std::string& name) override;
  rtl::TObject* getTaskDatasetMgr() override { return nullptr; }
  IntfPtr<IUseridFormat> getUseridFormat() override;
  rtl::TObject* getUserList() override { return nullptr; }
  TCodeDictionary* getCodeMgr() override;
  TRpTaskRegInfo* GetRegInfo() override;
  TTask* GetTaskObject() override;
  rtl::TObject* GetSelf() override { return this; }
  bool isTaskAdjust() override { return false; }
  TScriptMgr* GetScriptMgr() override;
  TRpBbq* GetRpBbq() override;
  bool getReport2UseView() override { return FReport2UseView; }
  void setReport2UseView(bool value) override { FReport2UseView = value; }
  std::string getProperty(const std::string& name) override;
  int32_t getPropertyint(const std::string& name) override;
  bool getPropertyBool(const std::string& name) override;
  TReport* GetReportObject(const std::string& name) override;
  std::string getRptParamValue(const std::string& name) override;
  void setRptParamValue(const std::string& name, const std::string& value) override;
  bool ReservedFlag57() override { return false; }
  bool HasRelationTasks() override;
  bool GetRelationTaskBbqType(const std::string& alias, TBBQType& type) override;
  void SetBbhOptionFlag(const std::string& bbq, const std::string& id, const std::string& type_, bool flag) override;
  std::string GetUsernameCellName() override;

 private:
  void Persist();

  TTask* FTask;
  TWrapperLife FLife = NewWrapperLife();
  bool FReport2UseView = false;
  bool FAdminProven = false;
  std::unique_ptr<TRpTaskRegInfo> FRegSnapshot;
  IntfPtr<IBbhBrowser> FBrowser;
};

class TRpReportWraper : public TMyInterfacedObject, public IReport, public IWrapperLink {
 public:
  explicit TRpReportWraper(TReportProxy* proxy);
  ~TRpReportWraper() override;

  TReportProxy& Proxy() const;
  // The loaded report definition.
  TReport& Report() const;
  TRpTaskWraper& TaskWraper() const;
  void SetTaskWraper(IntfPtr<ITask> task);
  const TWrapperLife& Life() const { return FLife; }
  void ModelGone() override;
  // Lets the task's report lookup see the report after a change of its data.
  void TouchReport();
  // Whether the planar table wrapper's last First or next stood on a row.
  bool PlanarRowFlag() const { return FPlanarRow; }
  void SetPlanarRowFlag(bool value) { FPlanarRow = value; }

  std::string getName() override;
  std::string getCaption() override;
  std::string getAlias() override;
  std::string getType() override;
  std::string GetGroup() override;
  bool isReport2() override;
  bool isXxb() override;
  bool isDataReport() override;
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> dataset) override;
  IntfPtr<IReportData> getData() override;
  IntfPtr<IReportData2> getData2() override;
  IntfPtr<IReportData> getDataByDataset(const std::string&) override { return nullptr; }
  IntfPtr<IReportData2> getData2ByDataset(const std::string&) override { return nullptr; }
  IntfPtr<IReportDraw> getDraw() override;
  IntfPtr<IReportDraw2> getDraw2() override;
  std::string getStructureHash() override;
  int32_t getDataCellCount() override;
  TRpDataCellInfo getDataCellInfoByIndex(int32_t index) override;
  bool getDataCellInfoByName(const std::string& name, TRpDataCellInfo& info) override;
  bool IsMemoDataCell(int32_t index) override;
  int32_t getCellCount() override;
  IntfPtr<ICell> getICellByIndex(int32_t) override { return nullptr; }
  IntfPtr<ICell> getICellByName(const std::string& name) override;
  IntfPtr<ICell> getICellByRowCol(int32_t row, int32_t col) override;
  IntfPtr<ICell> getDataICell(int32_t index) override;
  rtl::TObject* GetReportProxy() override;
  rtl::TObject* GetSelf() override { return this; }
  TrpfPrintOption getPrintOption() override;
  void setPrintOption(const TrpfPrintOption& option) override;
  std::string getProperty(const std::string& name) override;
  int32_t getPropertyInt(const std::string& name) override;
  bool getPropertyBool(const std::string& name) override;
  std::string calcHzExp(const std::string& hz) override;
  std::string ZzToHz(const std::string& zz) override;
  IntfPtr<ITask> getTask() override;
  bool HasHjRow() override;
  IntfPtr<IReport> GetBasicCopy() override;
  bool ReservedFlag40() override { return false; }
  void HideNoPrintRowCols() override;
  void RestoreNoPrintRowCols() override;
  void setPlanarDataDisplayCondition(const std::string& zz) override;
  bool IsVisible() override;
  int32_t GetDataRowIndex() override;

 private:
  TReportProxy* FProxy;
  TWrapperLife FLife = NewWrapperLife();
  IntfPtr<ITask> FTask;  // counted: the task wrapper outlives every report wrapper that reaches it
  TIntList FHiddenRows, FHiddenCols, FRowHeights, FColWidths;
  std::unique_ptr<rtl::TStringList> FHeaderShifts;
  IntfPtr<IReportData> FData;
  IntfPtr<IReportData2> FData2, FData2View;
  IntfPtr<IReportDraw> FDraw;
  bool FPlanarRow = false;
};

// The factories the model calls, and the script classes over the wrappers.
void InstallWrapers(TScriptFactories& factories);

}  // namespace folium
