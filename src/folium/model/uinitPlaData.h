#pragma once
// Fill plans of variable-length reports: each <initdata> section of a report
// definition is one plan, a name=value text whose "type" names its kind.
// A plan fills one reporting unit's rows when run (Fill): one row per code
// of a code table, rows typed into the plan, rows copied from another
// report, or rows of a fetched tab-separated text.
//
// The registry (InitplaDataPlanClasses) maps kind names to plan classes; a
// report's plans live in a TinitplaDataPlans the report owns. The two
// row-copying kinds hand their candidate rows to TCopyCellsCalcFactory,
// which appends rows whose key the unit lacks and updates those it has.
//
// Rows are reached through the report data (IRpData / IRpData2) given to a
// plan as Data, or the planar report's record set; a table-backed one
// (TReportDataImpl) is bound to the unit being filled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/db/memoGrid.h"
#include "rtl/Classes.h"

namespace folium {

class TReport;
class TTask;
class TDataCell;
class TCode;
class IRpData;
class IRpData2;
class TinitplaDataPlans;

// When-types, bit i of a plan's When for member i.
enum TinitWhenType : uint8_t { wNewUser = 0, wrptChange = 1, WManual = 2 };
// Unit scope.
enum TinitWhenBbh : uint8_t { whenBasic = 0, whenHuizong = 1, whenAll = 2 };

inline constexpr uint8_t WhenBit(TinitWhenType t) { return static_cast<uint8_t>(1u << t); }

using TPlanRowAddedEvent = std::function<void(rtl::TObject* report)>;

// ---------------------------------------------------------------------------
class TinitplaDataPlan : public rtl::TObject {
 public:
  explicit TinitplaDataPlan(TinitplaDataPlans* collection);
  ~TinitplaDataPlan() override;

  // Raises "can not assign to " + the class name of dest when dest is no
  // plan of the same kind.
  virtual void AssignTo(rtl::TObject& dest) const;
  virtual std::string SaveToText() const;
  virtual void LoadFromText(const std::string& text);
  // Adds the plan's rows for one unit; the number of rows added or updated.
  virtual int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
                       const std::string& bType) = 0;
  virtual std::string TypeName() const = 0;
  virtual std::string ClassName() const = 0;
  virtual std::string Describe() const { return {}; }
  virtual std::string Caption() const { return {}; }
  virtual std::string Hint() const { return {}; }

  bool AppliesTo(const std::string& bType) const;
  // Calls OnRowAdded with the report and returns to the record it stood on,
  // also when the handler raises.
  void RowAdded();

  TinitplaDataPlans* Collection() const { return FCollection; }

  uint8_t When = 0;
  TinitWhenBbh WhenBbh = whenAll;
  TReport* Report = nullptr;  // not owned
  bool RptChangeDataExists = false;
  TPlanRowAddedEvent OnRowAdded;
  // The rows to fill (not owned); the planar report's record set when unset.
  IRpData* Data = nullptr;

  // The rows to fill as a cursor over the unit's rows; null when there are none.
  IRpData2* Rows() const;

 protected:
  friend class TinitplaDataPlans;
  TinitplaDataPlans* FCollection;
  // Which <initdata> section of the definition the plan came from (-1: made later).
  int32_t FSection = -1;
};

class TinitplaDataPlan_CODEGROUP : public TinitplaDataPlan {
 public:
  explicit TinitplaDataPlan_CODEGROUP(TinitplaDataPlans* collection);
  static std::string ClassTypeName() { return "_codegroup"; }
  std::string TypeName() const override { return ClassTypeName(); }
  std::string ClassName() const override { return "TinitplaDataPlan_CODEGROUP"; }
  std::string SaveToText() const override;
  void LoadFromText(const std::string& text) override;
  int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
               const std::string& bType) override;
  std::string Describe() const override;
  std::string Caption() const override;
  std::string Hint() const override;

  TDataCell* CodeCell() const;
  TCode* CodeTable() const;
  bool Accept(int32_t index) const;
  void BuildCodeList();

  rtl::TStringList Codes;  // sorted
  int32_t CellId = -1;
  rtl::TStringList Selected;
  std::string FilterZz;
  std::string FilterHz;
  bool SelectByExp = false;
  bool LeafOnly = false;
};

// Rows of a fetched text; the text comes from the registry's OnFetchText.
class TinitplaDataPlan_URL : public TinitplaDataPlan {
 public:
  explicit TinitplaDataPlan_URL(TinitplaDataPlans* collection);
  static std::string ClassTypeName() { return "URL"; }
  std::string TypeName() const override { return ClassTypeName(); }
  std::string ClassName() const override { return "TinitplaDataPlan_URL"; }
  std::string SaveToText() const override;
  void LoadFromText(const std::string& text) override;
  int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
               const std::string& bType) override;
  std::string Describe() const override;
  std::string Caption() const override;
  std::string Hint() const override;

  std::string DataSource;
  rtl::TStringList SourceCols, TargetCols;
  std::string Options;
  std::string Mapping;
};

class TinitBasicDataPlan_URL : public TinitplaDataPlan {
 public:
  explicit TinitBasicDataPlan_URL(TinitplaDataPlans* collection);
  static std::string ClassTypeName() { return "basicurl"; }
  std::string TypeName() const override { return ClassTypeName(); }
  std::string ClassName() const override { return "TinitBasicDataPlan_URL"; }
  std::string SaveToText() const override;
  void LoadFromText(const std::string& text) override;
  int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
               const std::string& bType) override;
  std::string Describe() const override;
  std::string Caption() const override;
  std::string Hint() const override;

  std::string DataSource;
  std::string RectFrom, RectTo;
  rtl::TStringList KeyCols, SourceCols, TargetCols;
  std::string Options;
  std::string Mapping;
  std::string Rect;
};

// ---------------------------------------------------------------------------
// Row-copying plans.

struct TCopyCellinfo {
  std::string Source;
  std::string Target;
  bool Key = false;
};
using TCopyCellinfos = std::vector<TCopyCellinfo>;
// "[*]source[>target]".
TCopyCellinfo ParseCopyCellinfo(const std::string& entry);

class TCopyCellsCalcFactory;
using TFillGridEvent = std::function<void(TCopyCellsCalcFactory& factory, TMemoGrid& grid)>;

class TCopyCellsCalcFactory : public rtl::TObject {
 public:
  explicit TCopyCellsCalcFactory(TinitplaDataPlan* plan);
  void Reset();
  int32_t Execute();
  std::string BuildKey(const rtl::TStrings& values) const;
  // Every row of the unit (total row excluded) keyed once; a blank condition always holds.
  void FillFromReport(TMemoGrid& grid, const std::string& conditionHz, bool bySource);

  TinitplaDataPlan* Plan;
  TReport* Report = nullptr;
  std::string Bbq, UserId, BType, UserName;
  TMemoGrid SourceGrid;
  TMemoGrid ExistingGrid;
  TCopyCellinfos CellInfos;
  TFillGridEvent OnFillSource;
  TFillGridEvent OnFillExisting;

 private:
  IRpData2* UnitRows() const;
  int32_t AddRows();
  void WriteRow(IRpData2* rows, const rtl::TStrings& values);
  bool RowMatches(IRpData2* rows, const rtl::TStrings& values) const;
  // Positions (record numbers) updated in this run, so two source rows never update one row.
  std::vector<int32_t> FClaimed;
};

class TinitplaDataPlan_FixRows : public TinitplaDataPlan {
 public:
  explicit TinitplaDataPlan_FixRows(TinitplaDataPlans* collection);
  static std::string ClassTypeName() { return "_fixrows"; }
  std::string TypeName() const override { return ClassTypeName(); }
  std::string ClassName() const override { return "TinitplaDataPlan_FixRows"; }
  std::string SaveToText() const override;
  void LoadFromText(const std::string& text) override;
  int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
               const std::string& bType) override;
  std::string Describe() const override;
  std::string Caption() const override;
  std::string Hint() const override;

  void PrepareFixedRows(TCopyCellsCalcFactory& factory, TMemoGrid& grid) const;

  std::string Bbq, UserId, BType;
  rtl::TStringList Cells;
  TMemoGrid Datas;
};

// The row provider of other-table plans: task, other task, source report,
// period, source unit id and type, the grid to fill, the source cell names
// ("*" before a key column) and the selection expression.
using TFetchOtherRowsEvent =
    std::function<void(TTask* task, const std::string& otherTask, const std::string& reportName,
                       const std::string& fromBbq, const std::string& unitId, const std::string& unitType,
                       TMemoGrid& grid, const rtl::TStrings& cellNames, const std::string& selection)>;

class TinitplaDataPlan_othertable : public TinitplaDataPlan {
 public:
  explicit TinitplaDataPlan_othertable(TinitplaDataPlans* collection);
  static std::string ClassTypeName() { return "outtable"; }
  std::string TypeName() const override { return ClassTypeName(); }
  std::string ClassName() const override { return "TinitplaDataPlan_othertable"; }
  void AssignTo(rtl::TObject& dest) const override;
  std::string SaveToText() const override;
  void LoadFromText(const std::string& text) override;
  int32_t Fill(const std::string& bbq, const std::string& userId, const std::string& userName,
               const std::string& bType) override;
  std::string Describe() const override;
  std::string Caption() const override;
  std::string Hint() const override;

  std::string ComputeFromBbq(const std::string& bbq);
  void FetchOtherRows(TCopyCellsCalcFactory& factory, TMemoGrid& grid);

  std::string Bbq, FromBbq, UserId, BType, UserName;
  std::string OtherTask, OtherRpt, SrcId;
  std::string FromBbqZz, FromBbqHz;
  std::string SltExpZz, SltExpHz;
  rtl::TStringList Cells;
  TFetchOtherRowsEvent OnFetchOtherRows;
};

// ---------------------------------------------------------------------------
// A report's plans, in the order of their sections.
class TinitplaDataPlans : public rtl::TObject {
 public:
  TinitplaDataPlans();
  ~TinitplaDataPlans() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TinitplaDataPlan* Items(int32_t index) const;
  TinitplaDataPlan* Add(std::unique_ptr<TinitplaDataPlan> plan);
  void Delete(int32_t index);
  void Clear();

  // Reading a report definition: one call per <initdata> section, in order,
  // with where the section lies in the report's preserved text. The plan it
  // made, or null for an unknown type (the section is kept as read).
  TinitplaDataPlan* LoadSection(const std::string& content, size_t placeStart = std::string::npos,
                                size_t placeLength = 0);
  int32_t SectionCount() const { return static_cast<int32_t>(FSections.size()); }
  size_t SectionStart(int32_t section) const { return FSections.at(static_cast<size_t>(section)).Start; }
  size_t SectionLength(int32_t section) const { return FSections.at(static_cast<size_t>(section)).Length; }
  const std::string& SectionRead(int32_t section) const { return FSections.at(static_cast<size_t>(section)).Content; }
  // The content to write for a section as read: byte for byte when its plan
  // did not change since, the plan's settings when it did, the section as
  // read when it made no plan; false when its plan was deleted.
  bool SectionText(int32_t section, std::string& content) const;
  // Settings of the plans made after reading, in order.
  std::vector<std::string> NewSectionTexts() const;

 private:
  struct TSection {
    std::string Content;   // as read
    std::string Settings;  // the plan's text right after reading it
    bool HadPlan = false;
    size_t Start = std::string::npos;
    size_t Length = 0;
  };
  std::vector<std::unique_ptr<TinitplaDataPlan>> FItems;
  std::vector<TSection> FSections;
};

// ---------------------------------------------------------------------------
// The registry of plan classes.
struct TinitplaDataPlanClassitem {
  std::string ClassName;
  std::string TypeName;
  std::function<std::unique_ptr<TinitplaDataPlan>(TinitplaDataPlans*)> Create;
};

// Text of a data-source plan's source: data source, options.
using TFetchPlanTextEvent = std::function<std::string(const std::string& dataSource, const std::string& options)>;

class TinitplaDataPlanClasses : public rtl::TObject {
 public:
  // Raises the class name + " already exists!" for a kind name already registered.
  void Register(TinitplaDataPlanClassitem item);
  const TinitplaDataPlanClassitem* FindClass(const std::string& typeName) const;
  const TinitplaDataPlanClassitem& GetClass(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

  TFetchOtherRowsEvent OnFetchOtherRows;
  // Where data-source plans get their text; without it they add nothing.
  TFetchPlanTextEvent OnFetchText;

 private:
  std::vector<TinitplaDataPlanClassitem> FItems;
};

// The process's registry, made on first use with the five kinds.
TinitplaDataPlanClasses& InitplaDataPlanClasses();

// A plan of the kind Text's "type" names (ignoring case), created in plans
// and loaded from text; null when no kind has that name.
TinitplaDataPlan* CreateFillPlan(TinitplaDataPlans& plans, const std::string& text);

}  // namespace folium
