#pragma once
// A loaded task: the task folder with Task.TSK, one report proxy per report
// it lists, the info table of units and periods, options, calculation items,
// related tasks, report parameters, registration and protection, the code
// dictionary, and the current period and reporting unit that every report
// shows.
//
// Opening, in the order the component facade uses:
//   LoadFromDir (no reports, no data) -> LoadReports -> BindCalcSequence
//   -> RunClassAction<TDefineTaskDataset> (every data table, then the default
//   factory binds) -> info table RefreshBbqList(true) -> setCurrentBbq(last)
//   -> SetCurrentBbh.
//
// Where values live while a unit is current: the default factory keeps a
// fixed report's values in its cells and copies them from and to the table
// (LoadUnit/SaveUnit); the table-backed factory reads and writes the record
// directly. Planar reports always read and write their table rows.
//
// Ownership: the task owns its proxies; a proxy owns its report once loaded
// and keeps it and its table until the task is destroyed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/base/uIterator.h"
#include "folium/base/uProgress.h"
#include "folium/base/uRecordMap.h"
#include "folium/db/uDataSet.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpAnalysis.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpCells.h"
#include "folium/model/uRpData.h"
#include "folium/model/uRpDef.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/uRpTaskReg.h"
#include "folium/model/uRpTask_calcorder.h"
#include "folium/model/uRpTask_xxb.h"
#include "folium/model/uTextIO.h"
#include "folium/model/urpClass.h"

namespace folium {

class TTask;
class TReportProxy;
class TCodeDictionary;
class TRptParamList;
class TRpBbq;
class TScriptMgr;
class TTaskExpProvider;

inline constexpr std::string_view TaskFileName = "Task.TSK";
inline constexpr std::string_view RegInfoFileName = "task.reginfo";
inline constexpr std::string_view UserInfoFileName = "task.userinfo";

// Period-type names by the header's bbqType ('' out of range).
std::string GetTaskBbqTypeName(int32_t type);

// ---------------------------------------------------------------------------
// The info table: a fixed report with one record per unit and period.
class TXXb : public TDataReport {
 public:
  TXXb();
  ~TXXb() override;

  TTask* GetTask() const { return FXxbTask; }
  void SetXxbTask(TTask* task) { FXxbTask = task; }

  // Raises "报表期已经存在！" for a period already listed.
  void AddBbq(const std::string& bbq);
  bool HasBbq(const std::string& bbq) const;
  int32_t GetBbqCount() const { return static_cast<int32_t>(FBbqList.size()); }
  std::string GetBbq(int32_t index) const;
  // Rebuilds the list from the table in MAININDEX order, crossing long runs
  // of one period 1000 records at a time; with fillWhenEmpty an empty list
  // gets today's period of the task's type.
  void RefreshBbqList(bool fillWhenEmpty);
  // The units of a period; the children of a unit in unit-id order. Both
  // raise "can not get the xxb's IDataset" when the table is not open.
  IntfPtr<IBbhBrowser> GetBbhBrowser(const std::string& bbq);
  IntfPtr<IIterator> GetChildrenIterator(const std::string& bbq, const std::string& upid);
  // At least the number of units of the period, to size a list before they
  // are listed; 0 when the period has none.
  int32_t CountPeriodRecords(const std::string& bbq);

  // Raises "can not find data cell :" + name; the cell's field becomes USERNAME.
  void SetNameCell(const std::string& cellName);
  const std::string& NameCellName() const { return FNameCell; }

  static void ReadBbhRecord(IDataset* table, TBbh& bbh);
  static std::string ReadBbq(IDataset* table);
  static std::string ReadUserName(IDataset* table);
  static std::string ReadUpid(IDataset* table);

 private:
  TTask* FXxbTask = nullptr;
  std::vector<std::string> FBbqList;  // sorted
  std::string FNameCell;
};

// Analysis reports have no table of their own.
class TAnalysisReport : public TDataReport {};
class TAnalysisReport_view : public TAnalysisReport {};
class TAnalysisReport_FormatCal : public TAnalysisReport {};

// ---------------------------------------------------------------------------
// Report data factories: where a fixed report's values live while a unit is
// current. Arrays are indexed like the task's data report proxies.
class TReportDataFactory : public rtl::TObject {
 public:
  explicit TReportDataFactory(TTask* task);
  ~TReportDataFactory() override;

  virtual IntfPtr<IRpData> CreateData(TReportProxy& proxy, IntfPtr<IDataset> table) = 0;
  virtual IntfPtr<IRpData> CreatePlanarData(TReportProxy& proxy, IntfPtr<IDataset> table);
  virtual void BindUnit(const std::string& bbq, const TBbh& bbh, bool planarOnly);

  void BindAll();
  // The record data of the data report of that name (exact name), else null.
  IRpData* GetReportData2(const std::string& reportName) const;
  IRpData* DataAt(int32_t index) const;

 protected:
  TTask* FTask;
  std::vector<IntfPtr<IRpData>> FIntfs;
};

class TReportDataFactory_default : public TReportDataFactory {
 public:
  using TReportDataFactory::TReportDataFactory;
  IntfPtr<IRpData> CreateData(TReportProxy& proxy, IntfPtr<IDataset> table) override;
  void BindUnit(const std::string& bbq, const TBbh& bbh, bool planarOnly) override;
};

class TReportDataFactory_db : public TReportDataFactory {
 public:
  using TReportDataFactory::TReportDataFactory;
  IntfPtr<IRpData> CreateData(TReportProxy& proxy, IntfPtr<IDataset> table) override;
  void BindUnit(const std::string& bbq, const TBbh& bbh, bool planarOnly) override;
};

// ---------------------------------------------------------------------------
class TReportProxy : public rtl::TObject {
 public:
  TReportProxy(TTask* task, std::string name, std::string type, std::string caption, std::string alias,
               std::string grp, std::string fn);
  ~TReportProxy() override;

  TTask* GetTask() const { return FTask; }
  const std::string& getName() const { return FName; }
  const std::string& getType() const { return FType; }
  const std::string& getCaption() const { return FCaption; }
  const std::string& getAlias() const { return FAlias; }
  const std::string& GetGroup() const { return FGrp; }
  const std::string& GetFileName() const { return FFn; }
  void SetType(const std::string& type) { FType = type; }
  bool IsXxb() const;
  bool IsPlanar() const;
  bool IsDataReport() const;
  int32_t GetSystemFieldCount() const;

  // Loads the definition on first use; a failed load is retried next time.
  TReport* GetReport();
  TReport* GetLoadedReport() const { return FReport.get(); }
  bool IsLoaded() const { return FReport != nullptr; }
  void EnsureLoaded();
  // fileName '' is task folder + "\" + the entry's file.
  void LoadDefinition(const std::string& fileName = {});
  // Takes a report built elsewhere (run-time objects).
  void SetReport(std::unique_ptr<TReport> report);
  TReport2* GetReport2() const;
  TDataReport* GetDataReport() const;
  IntfPtr<IReport> GetReportIntf();

  // Data table.
  void OpenDataset();
  IDataset* GetDataset() const { return FDataset.get(); }
  IntfPtr<IDataset> GetDatasetIntf() const { return FDataset; }
  void SetDataset(IntfPtr<IDataset> table);
  std::string GetDataFileName() const;
  bool SeekBbh(const std::string& bbq, const std::string& id, TBbh* bbh, const std::string& type_);
  void SavePosition();
  void RestorePosition();

  // Unit data of fixed reports ("xxb", "basic").
  void LoadUnit(const std::string& bbq, const std::string& id, const std::string& type_);
  void LoadCurrentUnit();
  void SaveUnit(const std::string& bbq, const std::string& id, const std::string& type_);
  void SaveCurrentData();
  void DeleteData(const std::string& bbq, const std::string& id, const std::string& type_);
  bool IsDataModified() const;
  bool IsCurrentRecordFilled();
  void RefreshData();

  // Shown for the current unit; recalculates when it becomes shown.
  bool CheckVisible();
  bool IsShown() const { return FShown; }
  void CalcReport(IProgress* progress = nullptr);
  const TExp& DisplayCondition() const { return FDispCondition; }
  void SetDisplayCondition(const TExp& exp) { FDispCondition = exp; }
  bool AutoSum() const { return FAutoSum; }
  void SetAutoSum(bool value);
  // The analysis regions of the report's "fxqs" section (null without one).
  TFxqs* GetFxqs() const { return FFxqs.get(); }
  void SetFxqs(std::unique_ptr<TFxqs> regions) { FFxqs = std::move(regions); }
  // Fills the regions' rectangles for the current unit (nothing without regions).
  void CalcFxqs();

  // The record-data object the active factory made for this report.
  IRpData* GetReportData() const;

  // A table of this report's structure without a file (MAININDEX selected);
  // the caller owns it. Needs the table engine's nameless tables: until it
  // has them, creating one raises the engine's error.
  IntfPtr<IDataset> CreateScratchTable();
  // A fixed copy of a planar report with the current unit's rows spread over
  // the grid; the task keeps it among its run-time proxies. Null for any
  // other type; raises "转换变长表:%s失败!" when the copy cannot be made.
  TReportProxy* ConvertPlanar();
  // Writes the loaded report's definition as type "basic".
  void SaveAsBasic(const std::string& fileName);
  // An infix expression calculated for the current unit ('' without a formula layer).
  std::string CalcZzExp(const std::string& zz);

 private:
  void CopyFieldsToReport(IRpData* data);
  void ClearAndCalc();

  TTask* FTask;
  std::string FGrp, FType, FAlias, FName, FCaption, FFn;
  std::unique_ptr<TReport> FReport;
  IntfPtr<IDataset> FDataset;
  std::unique_ptr<TFxqs> FFxqs;
  TExp FDispCondition;
  bool FAutoSum = true;
  IntfPtr<IReport> FReportIntf;
  bool FShown = true;
  int32_t FSavedRecNo = 0;
};

// ---------------------------------------------------------------------------
// The task's calculation items under their names (case ignored); a new
// item of a known name replaces it in place.
class TCalcItemMgr {
 public:
  void Add(const TCalcItem& item);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TCalcItem& Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  const TCalcItem* Find(std::string_view name) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<TCalcItem> FItems;
};

struct TRelTaskInfo {
  std::string guid, majorVersion, caption, alias, bbqtype;
};

// Hooks for the layers above the model: the calculation order and the
// formula calculation of a report. Unset hooks do nothing.
struct TTaskCalcHooks {
  // Binds (building when missing) the task's calculation order.
  std::function<void(TTask&)> BindCalcSequence;
  // Calculates a report's formula cells in calculation order.
  std::function<void(TReportProxy&, IProgress*)> CalcReport;
  // Every data cell's default-value formula.
  std::function<void(TReportProxy&)> CalcDefaultValues;
  // A postfix condition of the info table, "T" for true.
  std::function<std::string(TTask&, const std::string& hz)> CalcInfoTableExp;
  // An infix expression calculated with a report's formula manager.
  std::function<std::string(TReportProxy&, const std::string& zz)> CalcZzExp;
};
void SetTaskCalcHooks(TTaskCalcHooks hooks);
const TTaskCalcHooks& TaskCalcHooks();

class TTask : public rtl::TObject, public TCellTask, public IReportExpTask {
 public:
  TTask();
  ~TTask() override;
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  // Opening and saving.
  void LoadFromDir(const std::string& folder, IProgress* progress, bool openData, bool loadReports);
  void LoadReports(IProgress* progress);
  // '' saves into the task folder. Reports and data are not written.
  void SaveTask(const std::string& folder = {});
  void SaveRegInfo();
  // Runs Action().Execute(this, progress).
  template <class Action>
  void RunClassAction(IProgress* progress) {
    Action action;
    action.Execute(this, progress);
  }
  // Opens every data report's table and binds the default factory.
  void OpenData(IProgress* progress);
  static bool ReadTaskHeader(const std::string& folder, std::string& guid, std::string& majorVersion,
                             std::string& minorVersion, std::string& caption);
  std::string GetTaskFileName() const;

  // Reports.
  TReportProxy* AddReportProxy(const std::string& name, const std::string& type, const std::string& fn,
                               const std::string& grp, const std::string& alias, const std::string& caption);
  // Raises "报表不存在:" + name when mustExist.
  TReportProxy* FindReportProxy(const std::string& name, bool mustExist = false) const;
  int32_t getReportCount();
  TReportProxy* GetDataReportProxy(int32_t index);
  // Index of the first data report of the name (letter case counts); -1 when none.
  int32_t DataReportIndex(const std::string& name);
  int32_t GetAllReportCount() const { return static_cast<int32_t>(FListed.size()); }
  TReportProxy* GetListedProxy(int32_t index) const;
  TReport* GetReportByIndex(int32_t index);
  TReport* GetReportByName(const std::string& name);
  IDataset* GetReportDataset(const std::string& name);
  IntfPtr<IIterator> CreateReportIterator(const std::vector<std::string>& types);
  IntfPtr<IIterator> GetReportIterator() { return CreateReportIterator({}); }
  IntfPtr<IIterator> GetDataReportIterator() { return CreateReportIterator({"xxb", "basic", "planar"}); }
  TReportProxy* AddReportObject(const std::string& name, const std::string& type, std::unique_ptr<TReport> report,
                                const std::string& grp, const std::string& alias, const std::string& caption);
  void AddRuntimeProxy(std::unique_ptr<TReportProxy> proxy);
  // The index of the first data report whose current record is unfilled,
  // -1 when every one is filled.
  int32_t FindFirstUnfilledReport();
  TReportProxy* GetXxbProxy() const { return FXxbProxy; }
  TXXb* GetXxb() const { return FXxb; }
  void SetXxb(TXXb* xxb) { FXxb = xxb; }

  // Periods and units.
  void setCurrentBbq(const std::string& bbq) { FCurrentBbq = bbq; }
  const std::string& getCurrentBbq() const { return FCurrentBbq; }
  const TBbh& GetCurrentBbh() const { return FBbh; }
  void SetCurrentBbh(const std::string& bbq, const std::string& id, const std::string& type_);
  bool SeekBbhInXxb(const std::string& bbq, const std::string& id, const std::string& type_, TBbh* bbh = nullptr);
  // Raises "报表户已存在!" when the info table holds the unit.
  void addBbh(const std::string& bbq, const std::string& id, const std::string& type_, const std::string& name,
              const std::string& upid, bool makeCurrent = true);
  void CopyPreviousPeriodUnit(bool fillEmptyOnly);
  void SetAuditFlag(const std::string& bbq, const std::string& id, bool set, const std::string& type_);
  bool HasNoCurrentUnit() const;

  // Formulas, parameters, colours.
  void BindCalcSequence();
  TRptParamList& GetRptParams();
  std::string getRptParamValue(const std::string& name);
  void setRptParamValue(const std::string& name, const std::string& value);
  std::string GetRptParamType(const std::string& name);
  std::string ApplyRptParams(const std::string& formula, const std::string& reportName);
  TColor GetAuditErrColor() override;
  TColor GetAuditInfColor() override;

  // Other services.
  TCodeDictionary* getCodeMgr();
  TCode* FindCodeTable(TReport* report, const std::string& name);
  const std::string& getGuid() const { return FGuid; }
  const std::string& getMajorVersion() const { return FMajorVersion; }
  const std::string& getMinorVersion() const { return FMinorVersion; }
  const std::string& getName() const { return FName; }
  const std::string& getCaption() const { return FCaption; }
  const std::string& getTaskDir() const { return FTaskDir; }
  int32_t getBbqType() const { return FBbqType; }
  int32_t GetRelationTaskCount() const { return static_cast<int32_t>(FRelTasks.size()); }
  const TRelTaskInfo* GetRelationTask(int32_t index) const;
  const TRelTaskInfo* FindRelationTask(const std::string& alias) const;
  TScriptMgr* GetScriptMgr();
  void RunScriptEvent(const std::string& name);
  TStringMap& GetUseInfo();
  TRpBbq& GetRpBbq();
  IntfPtr<ITask> GetITask(bool flag = false);
  // The wrapper object behind GetITask (null without a scripting layer).
  rtl::TObject* GetTaskWrapper();
  // A context cell's IContextCell, made through its report's draw wrapper
  // and cached on the cell at its place; null without a scripting layer.
  IntfPtr<IContextCell> GetContextCellIntf(TContextCell* cell);
  // Its wrapper object; raises "无法获得表元" + report->cell + "的IContextCell接口" when none.
  rtl::TObject* GetCellWrapper(TContextCell* cell);
  TStringMap& Options() { return *FOptions; }
  const TStringMap& Options() const { return *FOptions; }
  TCalcItemMgr& CalcItems() { return *FCalcItems; }
  TIDFormat& IDFormat() { return FIDFormat; }
  TTaskVisibleAndEditCondition& VisibleAndEditCondition() { return FVisCond; }
  TStringMap& RowVisibleMap() { return *FRowVisible; }
  TStringMap& ColVisibleMap() { return *FColVisible; }
  std::string& PreservedSections() { return FPreserved; }
  bool HasFormulas() const { return FHasFormulas; }
  void SetHasFormulas(bool v) { FHasFormulas = v; }

  // Registration and protection. The protection value never leaves the
  // task: scripts get a registration copy without it, and a password is
  // checked here.
  TRpTaskRegInfo& GetRegInfo() { return *FRegInfo; }
  const TRpTaskRegInfo& GetRegInfoForScripts();
  // True when the task is not password protected, or id is the task
  // administrator and password matches the protection value.
  bool IsTaskAdmin(const std::string& id, const std::string& password) const;
  // Whether password is the one the protection value keeps (an empty value
  // keeps the empty password).
  bool MatchesProtectionPassword(const std::string& password) const;
  // Stores a one-way form of the password as the protection value.
  void SetProtectionPassword(const std::string& password);
  std::string EncodeProtectionInfo() const;
  void DecodeProtectionInfo(std::string text);

  // Data factories.
  void UseDefaultDataFactory();
  void UseDbDataFactory();
  TReportDataFactory* ActiveDataFactory() const { return FActiveFactory; }

  // TCellTask
  bool SetSuspended(bool value) override;
  std::string CalcReportExp(const std::string& reportName, const std::string& expression) override;
  QImage GetResPicture(const std::string& id) override;

  // IReportExpTask
  TExpCalcSequence& GetCalcSequence() override { return *FCalcSequence; }
  int32_t GetCalcReportCount() override { return GetAllReportCount(); }
  TReport* GetCalcReport(int32_t index) override { return GetReportByIndex(index); }
  TReport* FindCalcReport(const std::string& name) override { return GetReportByName(name); }
  bool IsReportShown(TReport* report) override;
  IntfPtr<ICalcExp> GetTaskExpProvider() override { return FExpProvider; }
  bool TaskHasFormulas() override { return FHasFormulas; }
  void StoreCalcSequenceText(const std::string& text) override;
  // The provider behind GetTaskExpProvider (the facade installs its other-task cell handler there).
  TTaskExpProvider& ExpProvider() { return *FExpProviderObj; }

  // Lets report texts of this task hold "linkrpt" and "image" cells; it is
  // registered with the cell factory only while one of its reports loads,
  // so two open tasks never lend each other their cells.
  TTaskCellCreator* CellCreator();

  // Loader callbacks.
  void AddRelationTask(const TRelTaskInfo& info);
  void SetHead(const std::string& guid, const std::string& majorVersion, const std::string& minorVersion,
               const std::string& name, const std::string& caption, int32_t bbqType);
  void MergeOptions(const std::string& text);

 private:
  void BindLoadedReport(TReportProxy& proxy);
  friend class TReportProxy;

  std::vector<std::unique_ptr<TReportProxy>> FAll;  // every proxy, in order added
  std::vector<TReportProxy*> FListed;
  std::vector<std::unique_ptr<TReportProxy>> FRuntime;
  // Lookups the formulas make for every cell. FListed only grows, so the
  // name index takes in its new proxies when asked; the first of a name wins.
  mutable std::unordered_map<std::string, TReportProxy*> FListedByName;  // by upper-case name
  mutable size_t FListedIndexed = 0;
  std::unordered_map<const TReport*, TReportProxy*> FListedByReport;  // checked on each use
  int32_t FDataReportCount = -1;
  std::vector<TReportProxy*> FDataProxies;
  std::unordered_map<std::string, int32_t> FDataIndexByName;  // built with FDataProxies
  std::unique_ptr<TCodeDictionary> FCodeMgr;
  TReportProxy* FXxbProxy = nullptr;
  TXXb* FXxb = nullptr;
  std::unique_ptr<TCalcItemMgr> FCalcItems;
  std::unique_ptr<TStringMap> FOptions;
  std::unique_ptr<TStringMap> FUseInfo;
  std::unique_ptr<TRpTaskRegInfo> FRegInfo;
  std::unique_ptr<TRpTaskRegInfo> FRegInfo2;  // the copy scripts see
  std::string FGuid, FMajorVersion, FMinorVersion, FName, FCaption, FTaskDir, FCurrentBbq;
  TBbh FBbh;
  int32_t FBbqType = 0;
  TIDFormat FIDFormat;
  TTaskVisibleAndEditCondition FVisCond;
  std::unique_ptr<TStringMap> FRowVisible, FColVisible;
  std::string FPreserved;
  std::vector<TRelTaskInfo> FRelTasks;
  std::unique_ptr<TRptParamList> FRptParams;
  bool FHasFormulas = false;
  bool FSuspended = false;
  std::unique_ptr<TReportDataFactory> FDefaultFactory, FDbFactory;
  TReportDataFactory* FActiveFactory = nullptr;
  std::map<std::string, std::shared_ptr<const QImage>> FPictures;  // by resource id, loaded once
  IntfPtr<ITask> FITask;
  std::unique_ptr<TScriptMgr> FScriptMgr;
  std::unique_ptr<TRpBbq> FRpBbq;
  std::unique_ptr<TTaskCellCreator> FCellCreator;
  std::unique_ptr<TExpCalcSequence> FCalcSequence;
  TTaskExpProvider* FExpProviderObj = nullptr;  // counted through FExpProvider
  IntfPtr<ICalcExp> FExpProvider;
};

// The index of the first listed report whose definition is not loaded yet,
// -1 when every one is loaded.
int32_t FindUnloadedReport(const TTask& task);

// ---------------------------------------------------------------------------
// Task definition reader and writer bound to a TTask.
class TTaskLoader : public TAbstractTaskLoader {
 public:
  // Clears the task's preserved sections; a null task makes the loader create one.
  explicit TTaskLoader(TTask* task = nullptr, IProgress* progress = nullptr);
  ~TTaskLoader() override;
  TTask* LoadTask(const std::string& fileName);

 protected:
  void OnCalcItem(const TCalcItem& item) override;
  void OnHead(const std::string& guid, const std::string& majorVersion, const std::string& headText,
              const std::string& caption, const std::string& name, const std::string& minorVersion) override;
  void OnRelationTask(const TRelationTaskInfo& info) override;
  void OnReport(const TTaskReportEntry& entry) override;
  void OnOptions(const std::string& optionText) override;
  void OnUnknownSection(const std::string& startLine, const std::string& content) override;
  rtl::TObject* CreateTask() override;
  void AbandonTask(rtl::TObject* task) override;

 private:
  TTask* FTaskObj;
  std::unique_ptr<TTask> FOwnTask;
};

class TTaskSaver : public TAbstractTaskSaver {
 protected:
  void Prepare(rtl::TStream& stream, rtl::TObject* task) override;
  std::string GetOptionText() override;
  TTaskHeadValues GetHeadValues() override;
  void IterateCalcItems(const std::function<void(const TCalcItem&)>& proc) override;
  void IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>& proc) override;
  void IterateReports(const std::function<void(const TTaskReportEntry&)>& proc) override;
  void WriteExtraSections() override;

 private:
  TTask* FTaskObj = nullptr;
};

}  // namespace folium
