#pragma once
// The task's calculation order: every data cell with a value formula, by its
// full name ("REPORT->cell"), with the cells its formula names, sorted so that
// a cell comes after the cells it depends on. Built once, refused on cycles,
// stored in the task's options (expCalcSequence) and rebuilt when it no
// longer matches the formulas of the loaded reports.
//
// Names are compared without regard to case.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folium/calc/uRpCalcExp.h"
#include "folium/model/urpClass.h"

namespace folium {

class TExpCalcSequence;

// What the report formulas ask of their task. TTask implements it; a report
// finds it through its Task() object.
class IReportExpTask {
 public:
  virtual ~IReportExpTask() = default;
  virtual TExpCalcSequence& GetCalcSequence() = 0;
  // The listed reports, loading each (the order is built over them).
  virtual int32_t GetCalcReportCount() = 0;
  virtual TReport* GetCalcReport(int32_t index) = 0;
  // A report by name, loading it; null when the task has none.
  virtual TReport* FindCalcReport(const std::string& name) = 0;
  // Whether the report is shown for the current unit (its proxy's CheckVisible).
  virtual bool IsReportShown(TReport* report) = 0;
  // The task's provider that answers everything outside a report; may be null.
  virtual IntfPtr<ICalcExp> GetTaskExpProvider() = 0;
  // Whether any report of the task has formulas.
  virtual bool TaskHasFormulas() = 0;
  // Stores the order's text in the option expCalcSequence.
  virtual void StoreCalcSequenceText(const std::string& text) = 0;
};

// The task behind a report, when it serves the formulas.
IReportExpTask* ReportExpTaskOf(const TReport* report);

// The key names are compared by.
std::string CalcNameKey(const std::string& fullName);

class TExpCell : public rtl::TObject {
 public:
  TExpCell(std::string name, std::vector<std::string> refs);

  const std::string& Name() const { return FName; }
  // Sorted by key, each name once.
  const std::vector<std::string>& Refs() const { return FRefs; }
  bool RefersTo(const std::string& fullName) const;
  void AddRefs(const std::vector<std::string>& refs);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t v) { FPosition = v; }
  TDataCell* Cell() const { return FCell; }
  void SetCell(TDataCell* cell) { FCell = cell; }

 private:
  std::string FName;
  std::vector<std::string> FRefs;
  int32_t FPosition = -1;
  TDataCell* FCell = nullptr;
};

class TExpCalcSequence : public rtl::TObject {
 public:
  void Add(std::unique_ptr<TExpCell> entry);
  TExpCell* AddEntry(std::string fullName, std::vector<std::string> refs);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TExpCell* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  TExpCell* Find(const std::string& fullName) const;
  void SortByIndex();
  // Every entry that depends on the name, directly or through other entries,
  // each once, in calculation order.
  void CollectDependants(const std::string& fullName, std::vector<TExpCell*>& result);
  // Names of entries sorted by position; names without an entry go last.
  void SortNamesByIndex(std::vector<std::string>& names) const;
  // One line per entry: name "=" references joined by ","; CR LF between lines.
  std::string ToText() const;
  void LoadFromText(const std::string& text);
  // Indexes of the entries a report calculates: its own cells and the
  // entries bound to no cell, in calculation order. Split once per order,
  // so a report's calculation does not walk the whole task's order.
  const std::vector<int32_t>& ShareOf(const TCellHost* report);
  // To be called after entries were bound to other cells.
  void CellsRebound() { FSharesValid = false; }

 private:
  void Reindex();
  void SplitShares();
  std::vector<std::unique_ptr<TExpCell>> FItems;
  std::map<std::string, TExpCell*> FByName;  // by key
  // name key -> entries naming it directly; built on first use
  std::map<std::string, std::vector<TExpCell*>> FDependants;
  bool FDependantsValid = false;
  std::unordered_map<const TCellHost*, std::vector<int32_t>> FShares;  // by report; built on first use
  std::vector<int32_t> FUnbound;  // the share of a report with no cell in the order
  bool FSharesValid = false;
};

// Builds the order over every listed report of a task.
class TExpSequenceCalclator : public rtl::TObject {
 public:
  explicit TExpSequenceCalclator(IReportExpTask* task) : FTask(task) {}

  // Raises name + "公式出现循环引用:" + the search path for a cyclic formula;
  // the sequence then holds the entries unsorted.
  void Build(TExpCalcSequence& sequence);
  // Whether the order names exactly the formula cells of the reports, each
  // with the references its formula has now.
  bool IsCurrent(const TExpCalcSequence& sequence);

  // The full names a formula's infix text names (each once, sorted by key).
  static std::vector<std::string> FormulaRefs(TReport& report, const std::string& zz);

 private:
  // Calls visit(full name, references) for every formula cell of the
  // listed reports, in report and cell order.
  template <class Visit>
  void ForEachFormula(Visit visit);

  IReportExpTask* FTask;
};

// Builds (when the task has formulas and the order is empty or stale),
// stores the text, and binds every entry to its loaded cell.
void BindCalcSequence(IReportExpTask& task);
// Builds anew and stores the text.
void BuildCalcSequence(IReportExpTask& task);

}  // namespace folium
