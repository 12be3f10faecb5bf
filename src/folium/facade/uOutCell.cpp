/*
 * Reads one cell's value from another installed task's data table for cell formulas, and copies
 * whole report tables between tasks during an upgrade. OutCellValue resolves the alias to a task
 * file through the task registry. It converts the period code to that task's period type, opens
 * the table through the process-wide TOutCellDatasets cache, and seeks a main-index key built from
 * period, unit and row. CopyWholeTables picks the reports whose correspondence sources are all
 * absolute and hands each one to CopyTableFiles. CopyTableFiles commits the journal and then
 * replaces every table file through a ".part" copy followed by a rename.
 */
#include "folium/facade/uOutCell.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/base/uProgress.h"
#include "folium/db/journal.h"
#include "folium/facade/urpTaskCorresponding.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTaskRegMgr.h"
#include "platform/fs/changes.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Keeps the trailing separator so callers can append a relative path directly: "C:\t\task.ini"
// gives "C:\t\", and a name with no separator gives "".
std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

bool StoredFileExists(const std::string& stored) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(stored), ec);
}

// A report name that stays a plain file name inside the data folder.
bool IsPlainName(const std::string& name) {
  // Rejects names that would leave the folder once joined into a path, such as "..", "a\b" or
  // "x:y", and rejects control characters below 0x20.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// The dataset cache -------------------------------------------------------------------

IntfPtr<IDataset> TOutCellDatasets::GetDataset(const std::string& fileName) {
  // The cache key is lower-cased, so "A.DBF" and "a.dbf" share one dataset. A failed factory or
  // creation caches nothing, so the next call tries again.
  const std::string key = rtl::LowerCase(fileName);
  if (auto it = FDatasets.find(key); it != FDatasets.end()) return it->second;
  IntfPtr<IDatasetFactory> factory = GetDatasetFactory();
  if (!factory) return nullptr;
  IntfPtr<IDataset> dataset = factory->CreateDataset();
  if (!dataset) return nullptr;
  dataset->Open(fileName);
  dataset->setTag("MAININDEX");
  FDatasets.emplace(key, dataset);
  return dataset;
}

TOutCellDatasets& GetOutCellDatasets() {
  // The cache is never deleted, so its datasets stay open until the process exits and no
  // destructor touches them during static teardown.
  static auto* datasets = new TOutCellDatasets();  // lives to the end of the process
  return *datasets;
}

// Related tasks ---------------------------------------------------------------------------

std::string GetRelatedTaskFile(TTask& task, const std::string& taskAlias) {
  const TRelTaskInfo* rel = task.FindRelationTask(taskAlias);
  if (!rel) return {};
  TTaskEntry entry;
  // Prefers the entry with the relation's major version; otherwise it falls back to whichever
  // registered entry with that GUID comes first.
  if (taskRegMgr().FindEntry(rel->guid, rel->majorVersion, entry)) return entry.FileName;
  const std::vector<TTaskEntry> all = taskRegMgr().FindAllByGuid(rel->guid);
  return all.empty() ? std::string() : all.front().FileName;
}

bool GetTaskBbqType(TTask& task, const std::string& taskAlias, int32_t& periodType) {
  // A blank or whitespace-only alias means the task itself; only the low seven bits of the stored
  // type are used.
  if (rtl::Trim(taskAlias).empty()) {
    periodType = task.getBbqType() & 0x7F;
    return true;
  }
  const std::string file = GetRelatedTaskFile(task, taskAlias);
  if (file.empty() || !StoredFileExists(file)) return false;
  TTask other;
  other.LoadFromDir(FolderOf(file), nullptr, false, false);
  periodType = other.getBbqType() & 0x7F;
  return true;
}

std::string ConvertBbq(const std::string& period, int32_t fromType, int32_t toType) {
  // The code is cut or padded to 8 characters with '-': "2024" becomes "2024----", and characters
  // 4-5 hold the sub-period.
  std::string code = period.substr(0, std::min<size_t>(period.size(), 8));
  code.resize(8, '-');
  const std::string year = code.substr(0, 4);
  std::string p = code.substr(4, 2);
  switch (toType) {
    case 0:
      return year + "----";
    case 1:
    case 3:
      return year + p + "--";
    case 2:
      // A month from a type 1, 4 or 5 period becomes a quarter: "07" gives (7-1)/3+1 = 3, so
      // "20240715" turns into "202403--". A non-numeric sub-period is kept as it is.
      if ((fromType == 1 || fromType == 4 || fromType == 5) && isIntStr(p))
        p = "0" + rtl::IntToStr((rtl::StrToIntDef(p, 1) - 1) / 3 + 1);
      return year + p + "--";
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return code;
    default:
      return {};
  }
}

// The lookup -------------------------------------------------------------------------------

void OutCellValue(TTask& task, const std::string& taskAlias, const std::string& reportRef,
                  const std::string& cellName, const std::string& periodSpec, const std::string& unitSpec,
                  TDataRec* value) {
  // The result starts as null, so every early return below leaves a null value.
  DataRecSetNull(value);
  std::string reportName = reportRef, row;
  // "12@B01" gives row "12" and report "B01"; without '@' the whole text is the report name.
  if (const size_t at = reportRef.find('@'); at != std::string::npos) {
    row = reportRef.substr(0, at);
    reportName = reportRef.substr(at + 1);
  }

  int32_t targetType = 0;
  if (!GetTaskBbqType(task, taskAlias, targetType)) return;
  const int32_t ownType = task.getBbqType() & 0x7F;
  std::string bbq;
  // "@" alone uses the current period; "@-1" moves it back one period of the target type. At most
  // 10 characters after '@' are parsed, and an unparsable offset counts as 0.
  if (periodSpec.empty() || periodSpec[0] == '@') {
    bbq = ConvertBbq(task.getCurrentBbq(), ownType, targetType);
    if (periodSpec.size() > 1) {
      const int32_t offset = rtl::StrToIntDef(periodSpec.substr(1, 10), 0);
      if (offset != 0) bbq = OffsetBbq(bbq, targetType, offset);
    }
  } else {
    bbq = ConvertBbq(periodSpec, ownType, targetType);
  }

  IntfPtr<IDataset> related;
  if (!taskAlias.empty()) {
    // The name comes from a formula: it must stay inside the data folder.
    if (!IsPlainName(reportName)) return;
    const std::string file = GetRelatedTaskFile(task, taskAlias);
    if (file.empty()) return;
    const std::string dataFile = FolderOf(file) + "data\\main\\" + reportName + ".DBF";
    if (!StoredFileExists(dataFile)) return;
    related = GetOutCellDatasets().GetDataset(platform::ResolveStoredPath(dataFile).string());
  }

  std::string field = cellName;
  // The username cell of the task's own xxb report is read from the "username" field instead of
  // its cell name.
  if (TReportProxy* xxb = task.GetXxbProxy();
      xxb && rtl::SameText(xxb->getName(), reportName) && rtl::SameText(cellName, task.GetITask()->GetUsernameCellName()))
    field = "username";

  std::string id = task.GetCurrentBbh().id, kind = task.GetCurrentBbh().type_;
  // "*" alone keeps the current unit id with kind "9"; "*123" uses id "123". A plain "123" uses
  // kind "0".
  if (!unitSpec.empty() && unitSpec[0] == '*') {
    if (unitSpec.size() > 1) id = unitSpec.substr(1);
    kind = "9";
  } else if (!unitSpec.empty()) {
    id = unitSpec;
    kind = "0";
  }

  IDataset* dataset = taskAlias.empty() ? task.GetReportDataset(reportName) : related.get();
  if (!dataset) return;
  std::string key = MakeMainKey(bbq, id, kind);
  // Row "HJH", in any case, appends "1" to the key, and any other row appends "0" plus the row
  // text.
  if (rtl::SameText(row, "HJH"))
    key += "1";
  else if (!row.empty())
    key += "0" + row;

  // TBack's destructor puts the cursor back on every return below, including failed seeks, so
  // lookups do not move the dataset's current record.
  const int32_t saved = dataset->GetRecNo();
  struct TBack {
    IDataset* Set;
    int32_t RecNo;
    ~TBack() { Set->GotoRecNo(RecNo); }
  } back{dataset, saved};
  // The field is the expression's leading name; without it in the table
  // there is nothing to read.
  size_t n = 0;
  while (n < field.size() && std::isalnum(static_cast<unsigned char>(field[n]))) ++n;
  // Only the leading alphanumeric run is checked against the table: for "A1*2" the field "A1" must
  // exist, while expValue evaluates the whole expression.
  const std::string fieldName = rtl::UpperCase(field.substr(0, n));
  TFieldInfo info;
  IntfPtr<IMetaData> meta = dataset->GetMetaData();
  if (fieldName.empty() || !meta || !meta->GetFieldInfoByName(fieldName, &info)) return;
  if (!dataset->Seek(key)) return;
  const std::string text = rtl::Trim(dataset->expValue(field));
  if (text.empty()) return;
  // Text that is blank after trimming leaves the value null; otherwise it is converted to the
  // field's declared type.
  TypedValue(text, info.FieldType, value);
}

// Whole tables -------------------------------------------------------------------------------

bool CopyTableFiles(const std::string& sourceBase, const std::string& destBase) {
  bool ok = true;
  // A missing file of an extension is skipped and does not count as a failure, so a table without
  // a .fpt still copies.
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    namespace fs = std::filesystem;
    const fs::path from = platform::ResolveStoredPath(sourceBase + ext);
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) continue;
    // Copied beside the target and renamed over it: a table still open on
    // the old file never writes into the new one.
    const fs::path to = platform::ResolveStoredPath(destBase + ext);
    fs::path part = to;
    part += ".part";
    // What the journal keeps of the file it replaces must not be played
    // back into the copy.
    ec = db::CommitFileChanges(to) ? platform::CopyFileAtomic(from, part) : std::make_error_code(std::errc::io_error);
    if (!ec) ec = platform::RenamePath(part, to);
    // On any failure the partial copy is removed and the remaining extensions are still tried; the
    // result reports only whether all of them succeeded.
    if (ec) {
      platform::RemovePath(part);
      ok = false;
    }
  }
  return ok;
}

bool CopyWholeTables(ITask& sourceTask, ITask& destTask, const TTaskCorresponding& correspondence,
                     IProgress* progress) {
  std::vector<std::string> whole, cellwise;
  // Names are collected case-insensitively and without duplicates.
  auto add = [](std::vector<std::string>& list, const std::string& name) {
    if (std::none_of(list.begin(), list.end(), [&](const std::string& n) { return rtl::SameText(n, name); }))
      list.push_back(name);
  };
  for (const auto& c : correspondence.Couples)
    for (const auto& s : c->Sources) add(s->Absolute ? whole : cellwise, s->SrcName);
  auto listed = [](const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return rtl::SameText(n, name); });
  };

  // Any trailing backslash is stripped first, so a task dir "D:\t\" and "D:\t" both give
  // "D:\t\data\main\".
  const std::string from = ensureNotEndWith(sourceTask.getTaskdir(), "\\") + "\\data\\main\\";
  const std::string to = ensureNotEndWith(destTask.getTaskdir(), "\\") + "\\data\\main\\";
  if (!ForceDir(to)) return false;
  const int32_t count = sourceTask.getReportCount();
  if (progress) {
    progress->CheckCancel();
    // The range is at least 1, so a task with no reports still gets a valid progress range.
    progress->StartRange(0, std::max(1, count), 1, 0);
  }
  bool ok = true;
  for (int32_t i = 0; i < count; ++i) {
    IntfPtr<IReport> report = sourceTask.getReportbyIndex(i);
    const std::string name = report ? report->getName() : std::string();
    // A report named by both absolute and cell-wise sources is not copied whole.
    if (report && listed(whole, name) && !listed(cellwise, name)) {
      // A name that fails IsPlainName is counted as a copy failure instead of being joined into a
      // path.
      if (!IsPlainName(name) || !CopyTableFiles(from + name, to + name)) {
        ok = false;
        if (progress) progress->AddLogLine("报表" + name + "复制失败！");
      } else if (progress) {
        progress->AddLogLine("报表" + name + "复制完毕！");
      }
    }
    if (progress) {
      // Cancellation is checked once per report, after its copy, and the step advances for every
      // report, copied or not.
      progress->CheckCancel();
      progress->StepIt(0);
    }
  }
  return ok;
}

}  // namespace folium
