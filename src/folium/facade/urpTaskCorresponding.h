#pragma once
// Which report and cell of a new task version takes its data from which
// report and cell of the old one: built from report names, types, structure
// hashes and cell ids, written as an update script, and used to copy the
// data of the reports whose structure changed. Works through the engine's
// interfaces only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/model/uRpAbstractTask.h"

namespace folium {

class IProgress;
class TTaskCorresponding;
class TReportCouple;

struct TCellCouple {
  std::string DstField;
  std::string SrcReport;
  std::string SrcField;
  std::string Hz;  // a compiled expression; empty for automatic couples
};

// One source report of a destination report.
class TReportSource {
 public:
  TReportSource(TReportCouple* couple, std::string srcName, std::string dstName, bool absolute)
      : Absolute(absolute), Couple(couple), SrcName(std::move(srcName)), DstName(std::move(dstName)) {}

  // Replaces an earlier couple of the same destination field.
  void AddCellCouple(const std::string& dstField, const std::string& srcField);
  const TCellCouple* FindCellCouple(const std::string& dstField) const;

  bool Absolute = false;  // same structure: the table files are taken over whole
  bool Matched = false;
  TReportCouple* Couple;
  std::vector<TCellCouple> CellCouples;
  std::string SrcName, DstName;
  IntfPtr<IReport> SrcReport;  // set by the validation
};

// One destination report and its sources.
class TReportCouple {
 public:
  TReportCouple(TTaskCorresponding* owner, std::string dstName, std::string dstType)
      : Owner(owner), DstName(std::move(dstName)), DstType(std::move(dstType)) {}

  TReportSource* FindSource(const std::string& srcName) const;
  // Whether any source maps the field.
  bool FieldMapped(const std::string& dstField) const;
  // The system fields onto themselves, in the first source.
  void MapSystemFields();

  TTaskCorresponding* Owner;
  std::string DstName, DstType;
  std::vector<std::unique_ptr<TReportSource>> Sources;
  IntfPtr<IReport> DstReport;  // set by the validation
};

class TTaskCorresponding {
 public:
  static constexpr const char* kScriptId = "{C2CB1038-D0D2-403C-A3D1-56035189F979}";

  void SetTasks(IntfPtr<ITask> source, IntfPtr<ITask> destination);
  void AutoBuild();
  void BuildCouples();
  // Raises "两报表类型不匹配！"; null when the destination had a couple
  // already (the source is then added to it).
  TReportCouple* AddCouple(const std::string& srcName, const std::string& dstName, bool sameStructure,
                           const std::string& dstType, const std::string& srcType);
  void MatchAllCells();
  void MatchCells(TReportSource& source, bool force = false);
  // The update script, lines ended by CR LF.
  std::string ScriptText() const;
  void SaveToFile(const std::string& fileName) const;
  // Validates once, then copies every source not taken over whole (every
  // source with force).
  void CopyData(IProgress* progress, bool force);
  // Checks the couples against both tasks once, dropping cell couples whose
  // destination cell is gone; raises the first problem found.
  void Validate();
  TReportCouple* GetCouple(int32_t index) const;
  int32_t GetCoupleCount() const { return static_cast<int32_t>(Couples.size()); }
  TReportCouple* FindCouple(const std::string& dstName) const;
  void Clear() { Couples.clear(); }

  std::vector<std::unique_ptr<TReportCouple>> Couples;
  IntfPtr<ITask> Source, Destination;
  std::string SrcGuid, SrcMajorVersion, SrcCaption, SrcDir;
  std::string DstGuid, DstMajorVersion, DstCaption, DstDir;
  bool NeedConvert = false;
  bool AutoConvert = false;
  bool Prepared = false;

 private:
  bool CheckCouple(TReportCouple& couple);
  void ResolveCouple(TReportCouple& couple);
  void CopySource(TReportSource& source, IProgress* progress);
};

}  // namespace folium
