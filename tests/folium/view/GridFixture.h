/*
 * Builds a planar report of three rows and three columns in a temporary folder, opens its table
 * file and wraps it in a TReportData2Impl so grid tests can append rows and read them back in view
 * order. Open must run first: it loads the FYXM code table, places the cells, sets the option text
 * and hooks code lookup to the fixture's TCode before the table is opened. AddRow and Codes then
 * work through data_. TLostRecord can sit over any IRpData2 and forwards each call except
 * GotoRecNo for the one record it is told to refuse.
 */
#pragma once
// A variable-length report with its rows in a real table, for the grid
// tests: header row, data row (A2 code C6, B2 name C60, C2 amount N16.2),
// total row; code table FYXM with two levels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/Classes.h"
#include "support/TempDir.h"

namespace folium {

// Rows that cannot find one record again: GotoRecNo of Lost answers false
// and leaves the cursor where it was, as a record gone behind the grid's back.
class TLostRecord : public TMyInterfacedObject, public IRpData2 {
 public:
  // Keeps only a raw pointer and never deletes it, so the wrapped rows must outlive this object.
  explicit TLostRecord(IRpData2* rows) : FRows(rows) {}
  // Stays -1 until a test sets it; only a record number equal to this value is refused.
  int32_t Lost = -1;

  std::string GetString(const std::string& n) override { return FRows->GetString(n); }
  void SetString(const std::string& n, const std::string& v) override { FRows->SetString(n, v); }
  std::string GetString(int32_t i) override { return FRows->GetString(i); }
  void SetString(int32_t i, const std::string& v) override { FRows->SetString(i, v); }
  double GetFloat(const std::string& n) override { return FRows->GetFloat(n); }
  void SetFloat(const std::string& n, double v) override { FRows->SetFloat(n, v); }
  double GetFloat(int32_t i) override { return FRows->GetFloat(i); }
  void SetFloat(int32_t i, double v) override { FRows->SetFloat(i, v); }
  int32_t GetFieldCount() override { return FRows->GetFieldCount(); }
  void Clear() override { FRows->Clear(); }
  bool IsShTagSet() override { return FRows->IsShTagSet(); }
  void SetShTag(bool v) override { FRows->SetShTag(v); }
  std::string GetOption() override { return FRows->GetOption(); }
  void SetOption(const std::string& v) override { FRows->SetOption(v); }
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> d) override { return FRows->SetDataset(d); }
  // The only member that does nothing and does not reach the wrapped rows.
  void Reserved18() override {}
  bool First() override { return FRows->First(); }
  bool Last() override { return FRows->Last(); }
  void MoveBy(int32_t n) override { FRows->MoveBy(n); }
  bool Next() override { return FRows->Next(); }
  bool Prior() override { return FRows->Prior(); }
  bool Eof() override { return FRows->Eof(); }
  bool Bof() override { return FRows->Bof(); }
  int32_t GetRecNo() override { return FRows->GetRecNo(); }
  // The comparison comes first, so for the refused record the inner GotoRecNo is never called and
  // its cursor cannot move.
  bool GotoRecNo(int32_t r) override { return r != Lost && FRows->GotoRecNo(r); }
  bool SeekHjRow(bool c) override { return FRows->SeekHjRow(c); }
  bool Seek(const std::string& k) override { return FRows->Seek(k); }
  bool IsOptionFlagSet() override { return FRows->IsOptionFlagSet(); }
  bool SeekCodeRow(const std::string& c, bool create) override { return FRows->SeekCodeRow(c, create); }
  void Delete() override { FRows->Delete(); }
  void AppendRow() override { FRows->AppendRow(); }
  void InsertRow() override { FRows->InsertRow(); }
  void Cancel() override { FRows->Cancel(); }
  void Post() override { FRows->Post(); }
  void Lock() override { FRows->Lock(); }
  void Unlock() override { FRows->Unlock(); }

 private:
  IRpData2* FRows;
};

class PlanarFixture : public ::testing::Test {
 protected:
  // data_ was made over table_, so it is released before the table, and both before the engine is
  // closed.
  void TearDown() override {
    data_.reset();
    table_.reset();
    CloseCodeBaseEngine();
  }

  // Makes a data cell from its type letter through the cell factory, sets type, length and
  // decimals, names it from its row and column, and uses that name as the field name so the table
  // column matches the cell.
  static TDataCell* AddData(TReport& r, int32_t row, int32_t col, char type, int32_t len, int32_t dec,
                            const std::string& props = {}) {
    auto cell = CellFactory().CreateCell(std::string(1, type), props);
    // Relies on the factory returning a TDataCell for a data type letter.
    auto* d = static_cast<TDataCell*>(cell.get());
    d->SetDataType(type);
    d->SetDataLen(len);
    d->SetDecLen(dec);
    d->SetName(GetCellNameByRowCol(row, col));
    d->SetFieldName(d->GetName());
    // PlaceCell takes ownership; the returned pointer is the cell as the report holds it.
    return static_cast<TDataCell*>(r.PlaceCell(std::move(cell), row, col));
  }
  static void AddFix(TReport& r, int32_t row, int32_t col, const std::string& text) {
    // An empty type gives a fixed cell whose only property is its text.
    r.PlaceCell(CellFactory().CreateCell("", "text=" + text), row, col);
  }

  // options: the report's option text (code cell, subtotals, keys).
  void Open(const std::string& options, const std::string& amountProps = {}) {
    // A leading line, then two top-level codes, 01 and 02, each followed by its four-digit
    // children, as code and name split by a tab.
    rtl::TStringList lines;
    for (const char* line : {"2\t2", "01\t管理类", "0101\t管理费用", "0102\t办公费用", "02\t销售类", "0201\t销售费用"})
      lines.Add(line);
    codes_.LoadFromStrings(lines, "FYXM", false);
    auto base = CreateReportOfType("planar");
    // The report made for type "planar" is taken as a TReport2; ownership moves from base to
    // report_.
    report_.reset(static_cast<TReport2*>(base.release()));
    report_->SetName("MX");
    report_->SetType("planar");
    report_->SetRowCount(3);
    report_->SetColCount(3);
    AddFix(*report_, 0, 0, "项目代码");
    AddFix(*report_, 0, 1, "项目名称");
    AddFix(*report_, 0, 2, "本期金额");
    AddData(*report_, 1, 0, 'C', 6, 0, "input.type=code\r\ninput.CodeName=FYXM");
    AddData(*report_, 1, 1, 'C', 60, 0);
    // Lets a test give the amount cell its own properties.
    AddData(*report_, 1, 2, 'N', 16, 2, amountProps);
    AddFix(*report_, 2, 0, "合计");
    report_->SetOptionText(options);
    report_->GetReportDraw()->ColWidths() = {80, 160, 120};
    // The data row is taller than the header and total rows.
    report_->GetReportDraw()->RowHeights() = {24, 125, 24};
    report_->OnFindCode = [this](TReport*, const std::string& name) {
      // Matches only FYXM, ignoring case; any other code name finds nothing.
      return rtl::SameText(name, "FYXM") ? &codes_ : static_cast<TCode*>(nullptr);
    };
    // The table file lies at data\main\MX.dbf under the temporary folder.
    table_ = OpenReportTable(report_.get(), platform::FromNativePath(dir_.path()) + "\\data\\main\\MX.dbf");
    data_ = MakeIntf<TReportData2Impl>(nullptr, table_, report_.get());
    // Binds the view to one unit, so Codes and AddRow see that unit's rows only.
    data_->BindUnit("2024-06-", MakeBbh("U1", "", "0", ""));
  }
  void AddRow(const std::string& code, const std::string& name, double amount) {
    // Fields 0, 1 and 2 are the code, name and amount cells of the data row; Post stores the row.
    data_->AppendRow();
    data_->SetString(0, code);
    data_->SetString(1, name);
    data_->SetFloat(2, amount);
    data_->Post();
  }
  // Codes of the unit's rows in view order.
  std::vector<std::string> Codes() {
    std::vector<std::string> out;
    // On an empty unit First answers false and the result stays empty.
    for (bool on = data_->First(); on; on = data_->Next()) out.push_back(data_->GetString(0));
    return out;
  }

  // Members are destroyed in reverse order, so report_, codes_ and the folder outlive the table
  // and the data view that refer to them.
  levyra_test::TempDir dir_;
  TCode codes_;
  std::unique_ptr<TReport2> report_;
  IntfPtr<IDataset> table_;
  IntfPtr<TReportData2Impl> data_;
};

}  // namespace folium
