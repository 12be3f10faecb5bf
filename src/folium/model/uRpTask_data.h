#pragma once
// A data report's values in its table: data\main\ + report name + ".dbf" in
// the task folder, one record per unit and period (a planar report: one per
// row plus one total row per unit).
//
// TDefineRpDataset fixes the table's fields and index tags and creates,
// opens and checks tables. TReportDataImpl reads and writes one unit's
// record (IRpData); TReportData2Impl the rows of a planar report through a
// sorted view (IRpData2). The unit helpers at the end move a fixed report's
// values between the table and any IRpData, and delete a unit's data.
//
// A unit's record is made only when a value is written: reading a unit that
// has none answers empty values and leaves the table as it was, so units
// nobody touched never look filled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/db/uDataSet.h"
#include "folium/db/urpSortDataset.h"
#include "folium/model/uRpData.h"
#include "folium/model/uRpTaskPub.h"
#include "rtl/Classes.h"

namespace folium {

class TReport;
class TDataReport;
class TReport2;
class TCode;
class TReportData2Impl;
class TCodeBaseDataSet;

// Fields ahead of the data cells: 8 for the info table and planar reports
// (ISHJ or UPID), 7 for the others.
inline constexpr int32_t kRpSysFieldsBasic = 7;
inline constexpr int32_t kRpSysFieldsExtended = 8;

// "N" is stored as "B", "T" as "C"; other letters as they are.
char MapFieldType(char cellType);
bool IsInfoTableReport(const TReport* report);
// Raises "unknown rpt" for a null report.
int32_t GetSystemFieldCount(const TReport* report);
// The MAININDEX expression of a report and whether the tag is unique.
std::string MainIndexExpression(TReport* report, bool* unique = nullptr);

// How a report's formula manager evaluates a postfix text; the formula
// layer registers it once. Without one, view conditions count as met.
using TRpExpEvaluator = std::function<std::string(TReport* report, const std::string& hz)>;
void SetRpDataExpEvaluator(TRpExpEvaluator evaluator);
const TRpExpEvaluator& GetRpDataExpEvaluator();

// ---------------------------------------------------------------------------
class TDefineRpDataset : public rtl::TObject {
 public:
  // A new, closed dataset from the process-wide factory.
  IntfPtr<IDataset> NewDataset();
  // Fields and tags of the report's layout; with create the file is made.
  void DefineTable(TReport* report, IDataset* table, bool create, const std::string& fileName);
  void DefineTags(TReport* report, IDataset* table);
  void OpenTable(TReport* report, IDataset* table, bool check, const std::string& fileName);
  // Raises "数据结构不符(报表：..." when the fields differ; rebuilds differing
  // tags, and raises " 索引结构不符" when they still differ.
  void CheckTable(TReport* report, IDataset* table, const std::string& fileName);
};

// Opens the report's table at fileName (checked), or creates it there with
// its folder; tag MAININDEX selected. What a proxy does to open its table.
IntfPtr<IDataset> OpenReportTable(TReport* report, const std::string& fileName);

// ---------------------------------------------------------------------------
// One unit's record of a fixed report or the info table.
class TReportDataImpl : public TMyInterfacedObject, public virtual IRpData {
 public:
  // task is kept, not used here; raises "unknown rpt" without a report.
  TReportDataImpl(rtl::TObject* task, IntfPtr<IDataset> table, TReport* report);
  ~TReportDataImpl() override;

  // IRpData. Reads of a unit without a record answer '' / 0 / false and
  // create nothing; writes create the record first (not for an empty
  // period or unit id: those writes are dropped, as a unit save drops them).
  std::string GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override;
  std::string GetString(int32_t index) override;
  void SetString(int32_t index, const std::string& value) override;
  double GetFloat(const std::string& name) override;
  void SetFloat(const std::string& name, double value) override;
  double GetFloat(int32_t index) override;
  void SetFloat(int32_t index, double value) override;
  int32_t GetFieldCount() override;
  void Clear() override;
  // True only for "1": a blank SHTAG (a new record) is not audited.
  bool IsShTagSet() override;
  void SetShTag(bool value) override;
  std::string GetOption() override;
  void SetOption(const std::string& value) override;
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> dataset) override;
  void Reserved18() override {}

  // Binds the record to a unit of a period; its record is found on the next access.
  virtual void BindUnit(const std::string& period, const TBbh& unit);

  // The info table answers its name cell as USERNAME.
  void SetNameCell(const std::string& cellName) { FNameCell = cellName; }
  // Whether the bound unit has a record (never creates one).
  bool HasRecord();

  IDataset* Dataset() const { return FDataset.get(); }
  TReport* Report() const { return FReport; }
  rtl::TObject* Task() const { return FTask; }
  int32_t SystemFieldCount() const { return FSysFieldCount; }
  const std::string& UnitKey() const { return FPendingKey; }
  const std::string& Period() const { return FBbq; }
  const TBbh& Unit() const { return FBbh; }
  bool IsBound() const { return FBound; }

 protected:
  // Puts the table on the bound unit's record; false when there is none and
  // create is off (or the unit cannot own a record).
  virtual bool EnsurePositioned(bool create);
  std::string FieldNameOf(const std::string& name) const;
  // Whether the current record is the bound unit's.
  bool OnUnitRecord();

  IntfPtr<IDataset> FDataset;
  rtl::TObject* FTask;
  TReport* FReport;
  int32_t FDataCellCount = -1;
  int32_t FSysFieldCount;
  std::string FPendingKey;
  std::string FBbq;
  TBbh FBbh;
  bool FIsXxb = false;
  bool FSeekPending = false;
  bool FBound = false;
  std::string FNameCell;
};

// ---------------------------------------------------------------------------
// The sorted view of a planar report's rows: the report data answers field
// lookup, code table and visibility.
class TmySortDataset : public TrpSortDataset {
 public:
  TmySortDataset(TReportData2Impl* owner, IntfPtr<IDataset> dataset);
  ~TmySortDataset() override;

  // Deletes every row of the view.
  void DeleteAll();

 protected:
  bool IsVisible() override;
  bool FindField(const std::string& name, int32_t& fieldIndex, int32_t& decimals, int32_t& length,
                 char& fieldType) override;
  void GetCodeField(std::string& fieldName, ISortCodeTable*& codeTable) override;

 private:
  class TCodeAdapter;
  TReportData2Impl* FOwner;
  std::unique_ptr<TCodeAdapter> FCodes;
};

// The rows of one unit of a planar report.
class TReportData2Impl : public TReportDataImpl, public IRpData2 {
 public:
  TReportData2Impl(rtl::TObject* task, IntfPtr<IDataset> table, TReport2* report);
  ~TReportData2Impl() override;

  // Reads go through the view (its row-number field answers); writes go to
  // the record the view stands on.
  std::string GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override;
  std::string GetString(int32_t index) override;
  void SetString(int32_t index, const std::string& value) override;
  void SetFloat(const std::string& name, double value) override;
  void SetFloat(int32_t index, double value) override;
  // Deletes every detail row of the unit (its total row stays).
  void Clear() override;
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> dataset) override;
  void Reserved18() override {}
  void BindUnit(const std::string& period, const TBbh& unit) override;

  // IRpData2. First, Last, Next and Prior answer whether the view stands on a row.
  bool First() override;
  bool Last() override;
  void MoveBy(int32_t count) override;
  bool Next() override;
  bool Prior() override;
  bool Eof() override;
  bool Bof() override;
  int32_t GetRecNo() override;
  bool GotoRecNo(int32_t recNo) override;
  bool SeekHjRow(bool create) override;
  bool Seek(const std::string& key) override;
  bool IsOptionFlagSet() override;
  bool SeekCodeRow(const std::string& code, bool create) override;
  void Delete() override;
  void AppendRow() override;
  void InsertRow() override;
  void Cancel() override;
  void Post() override;
  void Lock() override;
  void Unlock() override;

  // Puts the view on the row-th row (0 the first, in the view's order), as
  // a walk from the first row would; false when the unit has fewer rows.
  // In the table's own order the row is reached from the nearest place
  // known: the first or the last row, or the row found last, kept while the
  // table changes only by the writes posted here after finding a row.
  bool GotoRow(int32_t row);

  // Hands the report's sort settings to the view again.
  void ConfigureSort();
  TReport2* Report2() const { return FReport2; }
  TmySortDataset* View() const { return FView.get(); }

 protected:
  bool EnsurePositioned(bool create) override;

 private:
  // What walks of the table's order learnt, valid while the table's walk
  // stamp is Stamp.
  struct TRowMark {
    uint64_t Stamp = ~uint64_t{0};
    int32_t Count = -1;  // the unit's rows, -1 unknown
    int32_t Row = -1;    // a row found, -1 none
    int32_t RecNo = -1;  // its record
    std::string Key;     // its key then
    bool Appending = false;
    int32_t Records = 0;  // the table's records when the append began
  };
  // Nothing known of the rows but the table's stamp.
  void ForgetRows(uint64_t stamp) {
    FMark = {};
    FMark.Stamp = stamp;
  }

  void FillNewRow();
  TCodeBaseDataSet* WalkedTable() const;
  void NotePosted();
  void NoteAppending();

  TReport2* FReport2;
  std::unique_ptr<TmySortDataset> FView;
  TRowMark FMark;
};

// Appends a planar record of a unit: BBQ, USERID, BTYPE, SHTAG and OPTION
// blank, ISHJ "1" for a total row else "0"; posted when asked.
void AppendPlanarRecord(IDataset* table, const std::string& period, const std::string& unitId, bool post,
                        bool total, const std::string& kind);
void ClearRpData(IRpData* data);

// ---------------------------------------------------------------------------
// A fixed report's unit in its table, for the factory that keeps values in
// the report's cells. The table keeps its selected tag (MAININDEX).

// Seeks the unit's record; true when found.
bool SeekUnitRecord(IDataset* table, const std::string& period, const std::string& unitId,
                    const std::string& kind);
// When the unit has a record: every data cell's field text is set into data
// under the cell's name, data's audited flag from SHTAG ("1" only), and for
// the info table data's OPTION. False (data untouched) when there is none.
bool LoadUnitRecord(IDataset* table, TReport* report, IRpData* data, const std::string& period,
                    const std::string& unitId, const std::string& kind);
// Writes data's values by cell name and SHTAG from data's audited flag into
// the unit's record (appended when missing) and posts. Nothing for an empty
// period or unit id (false). A failure cancels the pending changes and is
// raised again.
bool SaveUnitRecord(IDataset* table, TReport* report, IRpData* data, const std::string& period,
                    const std::string& unitId, const std::string& kind);
// Deletes the unit's record (a planar report: every row, detail and total);
// answers the number of records deleted.
int32_t DeleteUnitData(IDataset* table, TReport* report, const std::string& period, const std::string& unitId,
                       const std::string& kind);

}  // namespace folium
