#pragma once
// The one implementation of IReportData (the current record of a report's
// table), IReportData2 (the rows of one unit of a planar report, over the
// table or over the record view the report shows), IUseridFormat (the
// task's unit-code format and checks) and ICellLinkReport.

#include <string>

#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpData.h"
#include "folium/script/uRpTaskWraper.h"

namespace folium {

class TLinkRptCell;

class TRpReportWraperData : public TMyInterfacedObject, public virtual IReportData {
 public:
  explicit TRpReportWraperData(TRpReportWraper* report);

  void assignFields(IntfPtr<IReportData>) override {}
  std::string getStringByName(const std::string& cellName) override;
  void setStringByName(const std::string& cellName, const std::string& value) override;
  std::string getStringByIndex(int32_t index) override;
  void setStringByIndex(int32_t index, const std::string& value) override;
  std::string getCellValueByIndex(int32_t) override { return {}; }
  std::string getCellValueByName(const std::string&) override { return {}; }
  int32_t getFieldCount() override;
  std::string getOption() override;
  std::string getShTag() override;
  void setOption(const std::string& value) override;
  void setShTag(const std::string& value) override;
  void setUpid(const std::string& value) override;
  std::string getUpid() override;
  void setUsername(const std::string& value) override;
  std::string getUsername() override;
  std::string getAllReportShTag() override;
  void setAllReportShTag(const std::string&) override {}
  void setUserid(const std::string& value) override;
  std::string getUserid() override;
  void setBtype(const std::string& value) override;
  std::string getBtype() override;
  void setBbq(const std::string& value) override;
  std::string getBbq() override;
  int32_t GetBookMark() override;
  bool gotoBookmark(int32_t bookmark) override;
  bool addBbh(const std::string& bbq, const std::string& id, const std::string& type_,
              const std::string& name) override;
  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) override;
  void post() override;
  void delete_() override;
  bool firstBbh(const std::string& bbq) override;
  bool nextBbh(const std::string& bbq) override;
  bool Seek(const std::string& key) override;
  bool SeekNext(const std::string& key) override;
  bool rawFirst() override;
  bool rawNext() override;
  void MoveBy(int32_t count) override;
  int32_t RecordCount() override;
  bool seekChild(const std::string& bbq, const std::string& upid) override;
  bool seekChildNext(const std::string& bbq, const std::string& upid) override;
  bool useTreeTag() override;
  bool useMainTag() override;
  void Reserved45() override {}
  void Reserved46() override {}
  void Reserved47() override {}
  void Reserved48() override {}
  void Reserved49() override {}
  void Reserved50() override {}
  rtl::TObject* GetSelf() { return this; }

 protected:
  // The table, or a raise when the report is gone or has none.
  IDataset& Table() const;
  TRpReportWraper& Report() const;
  void Set(const std::string& field, const std::string& value);

  TRpReportWraper* FReport;  // keeps this wrapper, so not counted here
  TWrapperLife FLife;        // the report wrapper's
  int32_t FSystemFieldCount;
  int32_t FDataCellCount;
  IntfPtr<IDataset> FTable;
};

class TRpReportWraperData2 : public TRpReportWraperData, public IReportData2 {
 public:
  using TRpReportWraperData::TRpReportWraperData;

  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) override;
  bool First() override;
  bool next() override;
  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_, bool withHj) override;
  bool SeekHjBbh(const std::string& bbq, const std::string& id, const std::string& type_, bool create) override;
  std::string getHjTag() override;
  void setHjTag(const std::string& value) override;
  // Deletes the rows of the unit of the last seekBbh; refused before any,
  // since an empty unit key would match every row of the table.
  void clear() override;

 protected:
  bool HasUnit() const { return !FKey.empty(); }

 private:
  bool SkipTotals(bool found);
  bool Positioned(bool found);

  std::string FKey, FBbq, FId, FType;
  bool FIncludeHj = true;
  bool FPositioned = false;
};

// Over the rows the report shows for the task's current unit.
class TRpReportData2ViewImpl : public TRpReportWraperData2 {
 public:
  explicit TRpReportData2ViewImpl(TRpReportWraper* report);

  std::string getStringByName(const std::string& cellName) override;
  std::string getStringByIndex(int32_t index) override;
  bool gotoBookmark(int32_t bookmark) override;
  bool addBbh(const std::string& bbq, const std::string& id, const std::string& type_,
              const std::string& name) override;
  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_) override;
  bool First() override;
  bool next() override;
  bool seekBbh(const std::string& bbq, const std::string& id, const std::string& type_, bool withHj) override;
  bool SeekHjBbh(const std::string&, const std::string&, const std::string&, bool) override { return false; }
  std::string getHjTag() override;
  void setHjTag(const std::string&) override {}
  // Deletes the detail rows of the task's current unit (its total row stays).
  void clear() override;

 private:
  IRpData2& View() const;
  bool IsCurrentUnit(const std::string& bbq, const std::string& id, const std::string& type_);

  IntfPtr<IRpData2> FView;
  bool FViewIncludeHj = true;
};

class TRpUseridFormat : public TMyInterfacedObject, public IUseridFormat {
 public:
  TRpUseridFormat(TTask* task, TWrapperLife life) : FTask(task), FLife(std::move(life)) {}

  int32_t count() override;
  int32_t getLength(int32_t index) override;
  std::string getCode(int32_t index) override;
  bool isIDc(int32_t index) override;
  std::string GetIdcCode(const std::string& btype, const std::string& upid, int32_t index) override;
  bool checkUseridValid(const std::string& userid, const std::string& btype, const std::string& username,
                        const std::string& upid, std::string& errormsg) override;
  bool checkUpidValid(const std::string& userid, const std::string& btype, const std::string& username,
                      const std::string& upid, std::string& errormsg) override;
  void isBaseUser(const std::string& userid, bool& isBase) override;
  bool allowEditUpid() override;
  std::string getUseridNote() override;

 private:
  TTask& Task() const;
  const TIDSectionFormat* Section(int32_t index) const;

  TTask* FTask;
  TWrapperLife FLife;
};

// The compiled unit-code expression with its placeholders (@Id, @UpId,
// @Btype, any letter case) filled in as string literals: a placeholder token
// becomes a quoted literal and a placeholder inside a literal takes the bare
// value. False when a value could break out of its literal (a quote or a
// control character), which no unit code holds.
bool FillUnitCodeExp(const std::string& hz, const std::string& userid, const std::string& btype,
                     const std::string& upid, std::string& filled);

class TCellLinkReport2 : public TMyInterfacedObject, public ICellLinkReport {
 public:
  TCellLinkReport2(TLinkRptCell* cell, IntfPtr<ITask> task, TWrapperLife life)
      : FCell(cell), FTask(std::move(task)), FLife(std::move(life)) {}
  bool IsValid() override { return true; }
  IntfPtr<IReport> GetLinkedReport() override;

 private:
  TLinkRptCell* FCell;
  IntfPtr<ITask> FTask;
  TWrapperLife FLife;  // the cell wrapper's
};

}  // namespace folium
