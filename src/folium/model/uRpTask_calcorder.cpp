/*
 * Works out the order in which a task's cell formulas are calculated. TExpSequenceCalclator scans
 * the formula of every data cell in the task's calculating reports and records, for each cell, the
 * full names of the cells it references. Build then orders these entries depth first, so that each
 * cell follows the cells it names, and throws on a cycle. TExpCalcSequence holds the entries with
 * a name index, a reverse index of dependants and per-report shares; the dependants and shares are
 * rebuilt lazily after changes. BindCalcSequence keeps the stored order while IsCurrent finds it
 * still matches the formulas, rebuilds it otherwise, then binds each entry to its data cell.
 */
#include "folium/model/uRpTask_calcorder.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "folium/base/strfunc.h"
#include "folium/calc/uRpZz2Hz.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

IReportExpTask* ReportExpTaskOf(const TReport* report) {
  // Gives null when the report is null or when its task does not implement IReportExpTask.
  return report ? dynamic_cast<IReportExpTask*>(report->Task()) : nullptr;
}

std::string CalcNameKey(const std::string& fullName) { return rtl::UpperCase(fullName); }

namespace {

void SortUniqueByKey(std::vector<std::string>& names) {
  // Duplicates that differ only in case are removed, and because the sort is stable the first
  // spelling is kept: {"b","A","a"} becomes {"A","b"}.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return rtl::SameText(a, b); }),
              names.end());
}

std::vector<std::string> Keys(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& n : names) keys.push_back(CalcNameKey(n));
  return keys;
}

}  // namespace

// ---------------------------------------------------------------------------
TExpCell::TExpCell(std::string name, std::vector<std::string> refs) : FName(std::move(name)), FRefs(std::move(refs)) {
  SortUniqueByKey(FRefs);
}

bool TExpCell::RefersTo(const std::string& fullName) const {
  // The binary search is valid only because FRefs is always kept sorted by the same CompareText
  // order.
  return std::binary_search(FRefs.begin(), FRefs.end(), fullName,
                            [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
}

void TExpCell::AddRefs(const std::vector<std::string>& refs) {
  FRefs.insert(FRefs.end(), refs.begin(), refs.end());
  SortUniqueByKey(FRefs);
}

// ---------------------------------------------------------------------------
void TExpCalcSequence::Add(std::unique_ptr<TExpCell> entry) {
  // An entry's position is its index at the moment it is added. A repeated name overwrites
  // FByName, so Find then returns the later entry. Both lazy caches are marked stale.
  entry->SetPosition(Count());
  FByName[CalcNameKey(entry->Name())] = entry.get();
  FItems.push_back(std::move(entry));
  FDependantsValid = false;
  FSharesValid = false;
}

TExpCell* TExpCalcSequence::AddEntry(std::string fullName, std::vector<std::string> refs) {
  auto e = std::make_unique<TExpCell>(std::move(fullName), std::move(refs));
  TExpCell* p = e.get();
  Add(std::move(e));
  return p;
}

void TExpCalcSequence::Clear() {
  FItems.clear();
  FByName.clear();
  FDependants.clear();
  FDependantsValid = false;
  FShares.clear();
  FUnbound.clear();
  FSharesValid = false;
}

TExpCell* TExpCalcSequence::Find(const std::string& fullName) const {
  auto it = FByName.find(CalcNameKey(fullName));
  return it == FByName.end() ? nullptr : it->second;
}

void TExpCalcSequence::SortByIndex() {
  // After Build has set positions 0..n-1, this sort makes each entry's index equal its position.
  // The shares hold indices, so they are marked stale.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->Position() < b->Position(); });
  FSharesValid = false;
}

// Each share lists indices into FItems in ascending order, because i only grows. Entries with no
// bound cell are collected in FUnbound.
void TExpCalcSequence::SplitShares() {
  FShares.clear();
  FUnbound.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const TDataCell* cell = FItems[size_t(i)]->Cell();
    if (cell)
      FShares[cell->Report()].push_back(i);
    else
      FUnbound.push_back(i);
  }
  // Entries bound to no cell stay in every share, where the whole order had them.
  if (!FUnbound.empty())
    for (auto& [report, share] : FShares) {
      std::vector<int32_t> merged;
      merged.reserve(share.size() + FUnbound.size());
      // Both lists are ascending, so merging keeps the calculation order: a share {1,4} with
      // unbound {2} becomes {1,2,4}.
      std::merge(share.begin(), share.end(), FUnbound.begin(), FUnbound.end(), std::back_inserter(merged));
      share = std::move(merged);
    }
  FSharesValid = true;
}

const std::vector<int32_t>& TExpCalcSequence::ShareOf(const TCellHost* report) {
  if (!FSharesValid) SplitShares();
  auto it = FShares.find(report);
  // A report with no share gets only the unbound entries.
  return it == FShares.end() ? FUnbound : it->second;
}

// Maps each referenced name's key to the entries whose formulas name it; CollectDependants walks
// this map.
void TExpCalcSequence::Reindex() {
  FDependants.clear();
  for (const auto& e : FItems)
    for (const std::string& r : e->Refs()) FDependants[CalcNameKey(r)].push_back(e.get());
  FDependantsValid = true;
}

// This collects every entry that depends on fullName, directly or through others, using a stack of
// names still to follow. Entries already in result are neither repeated nor followed. The new ones
// are sorted into calculation order and appended after the existing contents.
void TExpCalcSequence::CollectDependants(const std::string& fullName, std::vector<TExpCell*>& result) {
  if (!FDependantsValid) Reindex();
  // Each dependant once, however many paths lead to it.
  std::set<TExpCell*> seen(result.begin(), result.end());
  std::vector<TExpCell*> found;
  std::vector<std::string> pending{CalcNameKey(fullName)};
  while (!pending.empty()) {
    const std::string key = std::move(pending.back());
    pending.pop_back();
    auto it = FDependants.find(key);
    if (it == FDependants.end()) continue;
    for (TExpCell* d : it->second)
      if (seen.insert(d).second) {
        found.push_back(d);
        pending.push_back(CalcNameKey(d->Name()));
      }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const TExpCell* a, const TExpCell* b) { return a->Position() < b->Position(); });
  result.insert(result.end(), found.begin(), found.end());
}

void TExpCalcSequence::SortNamesByIndex(std::vector<std::string>& names) const {
  auto pos = [this](const std::string& n) {
    const TExpCell* e = Find(n);
    // Names with no entry sort last and keep their relative order, because the sort is stable.
    return e ? e->Position() : INT32_MAX;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return pos(a) < pos(b); });
}

// Writes one line per entry in the form "name=ref1,ref2", joined by CRLF with no break after the
// last line; LoadFromText reads this form back.
std::string TExpCalcSequence::ToText() const {
  std::string text;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i) text += "\r\n";
    text += FItems[i]->Name();
    text += '=';
    const auto& refs = FItems[i]->Refs();
    for (size_t j = 0; j < refs.size(); ++j) {
      if (j) text += ',';
      text += refs[j];
    }
  }
  return text;
}

// Both LF and CRLF line ends are accepted and empty lines are skipped. A line without "=" gives an
// entry with no references, and empty pieces as in "a,,b" are dropped. Positions follow the line
// order.
void TExpCalcSequence::LoadFromText(const std::string& text) {
  Clear();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      const size_t eq = line.find('=');
      const std::string name = line.substr(0, eq);
      std::vector<std::string> refs;
      if (eq != std::string::npos) {
        const std::string rest = line.substr(eq + 1);
        size_t p = 0;
        while (p <= rest.size()) {
          size_t comma = rest.find(',', p);
          if (comma == std::string::npos) comma = rest.size();
          if (comma > p) refs.push_back(rest.substr(p, comma - p));
          p = comma + 1;
        }
      }
      AddEntry(name, refs);
    }
    // Leaving here once the last line is done stops the loop from reading past the text's end.
    if (end == text.size()) break;
  }
}

// ---------------------------------------------------------------------------
std::vector<std::string> TExpSequenceCalclator::FormulaRefs(TReport& report, const std::string& zz) {
  // Collects the full names of the cells a formula names, including every cell inside a range,
  // sorted and without duplicates.
  std::vector<std::string> refs;
  TRpParser parser;
  parser.SetText(zz);
  std::string previous;  // the identifier before a ":"
  bool range = false;
  try {
    for (char kind = parser.NextToken(); kind != tkEnd; kind = parser.NextToken()) {
      if (kind == tkOperator) {
        // A colon right after an identifier marks a range, and the next identifier is joined with
        // the one before as "previous:token".
        range = parser.GetOperatorIndex() == opColon && !previous.empty();
        if (!range) previous.clear();
        continue;
      }
      if (kind != tkIdentifier) {
        previous.clear();
        range = false;
        continue;
      }
      const std::string token = parser.GetTokenText();
      // A token containing "@-" adds no reference and ends any range in progress.
      if (token.find("@-") != std::string::npos) {
        previous.clear();
        range = false;
        continue;
      }
      // A single cell is named directly; the corners of a range are also added here, before the
      // range itself is expanded.
      if (TCell* cell = report.FindCell(token)) refs.push_back(cell->GetFullName());
      // A range depends on every cell inside it, not only on its corners.
      if (range || token.find(':') != std::string::npos) {
        TCellArrayIterator cells(&report, range ? previous + ":" + token : token);
        for (const std::string& n : cells.Names())
          if (TCell* cell = report.FindCell(n)) refs.push_back(cell->GetFullName());
      }
      previous = token;
      range = false;
    }
  } catch (const rtl::Exception&) {
    // A formula the tokenizer cannot read names what it named so far; the
    // compiler reports the fault itself.
  }
  SortUniqueByKey(refs);
  return refs;
}

template <class Visit>
void TExpSequenceCalclator::ForEachFormula(Visit visit) {
  const int32_t n = FTask->GetCalcReportCount();
  for (int32_t i = 0; i < n; ++i) {
    TReport* report = FTask->GetCalcReport(i);
    if (!report) continue;
    for (int32_t j = 0; j < report->getDataCellCount(); ++j) {
      TDataCell* cell = report->getDataICell(j);
      const TCellExp* f = cell ? cell->Formula() : nullptr;
      // Cells with no formula, or with a formula that is only blanks, get no entry and so take no
      // place in the order.
      if (!f || rtl::Trim(f->Exp.zz).empty()) continue;
      visit(cell->GetFullName(), FormulaRefs(*report, f->Exp.zz));
    }
  }
}

void TExpSequenceCalclator::Build(TExpCalcSequence& sequence) {
  // The entries are made once, where they stay: a list of them built first
  // and copied would leave the heap strewn with its freed pieces, among
  // which the formulas compiled later would lie scattered.
  sequence.Clear();
  ForEachFormula([&](std::string name, std::vector<std::string> refs) {
    sequence.AddEntry(std::move(name), std::move(refs));
  });
  const size_t count = size_t(sequence.Count());

  // Depth first over the references: a cell is placed after everything it
  // names, and a reference back into the cells being visited is a cycle.
  // Until the order is known an entry's position is where it was added.
  enum : uint8_t { white, grey, black };
  // white means not yet visited, grey means on the current stack, and black means already placed.
  // The vector is indexed by position, which still equals the index at this point.
  std::vector<uint8_t> state(count, white);
  std::vector<TExpCell*> order;
  order.reserve(count);
  struct TFrame {
    TExpCell* Entry;
    size_t Ref;
  };
  auto at = [](const TExpCell* e) { return size_t(e->Position()); };
  std::vector<TFrame> stack;
  for (size_t start = 0; start < count; ++start) {
    if (state[start] != white) continue;
    TExpCell* first = sequence.Items(int32_t(start));
    std::vector<std::string> path{first->Name()};
    stack.assign(1, {first, 0});
    state[start] = grey;
    while (!stack.empty()) {
      TFrame& top = stack.back();
      const std::vector<std::string>& refs = top.Entry->Refs();
      if (top.Ref == refs.size()) {
        state[at(top.Entry)] = black;
        order.push_back(top.Entry);
        stack.pop_back();
        continue;
      }
      // A name that has no entry, such as a cell without a formula, needs no place in the order
      // and is skipped.
      TExpCell* next = sequence.Find(refs[top.Ref++]);
      if (!next) continue;
      path.push_back(next->Name());
      // A grey entry is still on the stack, so reaching it again closes a cycle.
      if (state[at(next)] == grey) {
        // Named after the cell that follows the repeated one on the way.
        size_t on = 0;
        while (stack[on].Entry != next) ++on;
        // With stack A,B,C and C naming A, the culprit is B. When an entry names itself, the
        // culprit is that entry.
        const TExpCell* culprit = on + 1 < stack.size() ? stack[on + 1].Entry : next;
        std::string joined;
        for (const std::string& p : path) joined += (joined.empty() ? "" : " ") + p;
        throw rtl::Exception(culprit->Name() + "公式出现循环引用:" + joined);
      }
      if (state[at(next)] == black) continue;
      state[at(next)] = grey;
      stack.push_back({next, 0});
    }
  }
  // order is filled as each entry finishes, so referenced cells come first: if A names B, B
  // finishes first and gets position 0, and A gets 1.
  for (size_t pos = 0; pos < order.size(); ++pos) order[pos]->SetPosition(int32_t(pos));
  sequence.SortByIndex();
}

// The order is current when every formula has an entry with the same references, each referenced
// entry sits before it, and the sequence holds no extra entries.
bool TExpSequenceCalclator::IsCurrent(const TExpCalcSequence& sequence) {
  int32_t seen = 0;
  bool current = true;
  ForEachFormula([&](const std::string& name, const std::vector<std::string>& refs) {
    if (!current) return;
    ++seen;
    const TExpCell* s = sequence.Find(name);
    // Keys compares the upper-cased names, so a reference whose spelling differs only in case does
    // not count as a change.
    if (!s || Keys(s->Refs()) != Keys(refs)) {
      current = false;
      return;
    }
    for (const std::string& r : refs)
      if (const TExpCell* dep = sequence.Find(r); dep && dep->Position() >= s->Position()) current = false;
  });
  return current && seen == sequence.Count();
}

// ---------------------------------------------------------------------------
void BuildCalcSequence(IReportExpTask& task) {
  TExpCalcSequence& seq = task.GetCalcSequence();
  TExpSequenceCalclator(&task).Build(seq);
  task.StoreCalcSequenceText(seq.ToText());
}

void BindCalcSequence(IReportExpTask& task) {
  TExpCalcSequence& seq = task.GetCalcSequence();
  // The sequence is rebuilt when there is something to order and it is either empty or stale. A
  // task without formulas that still holds an old sequence fails IsCurrent, because 0 formulas are
  // seen against a nonzero count, and is rebuilt to an empty sequence.
  if ((task.TaskHasFormulas() || seq.Count() > 0) && (seq.Count() == 0 || !TExpSequenceCalclator(&task).IsCurrent(seq)))
    BuildCalcSequence(task);
  for (int32_t i = 0; i < seq.Count(); ++i) {
    TExpCell* e = seq.Items(i);
    std::string reportName, cellName;
    // An entry whose report or cell cannot be found is bound to no cell, and SplitShares then
    // counts it as unbound.
    SplitRptCellRef(e->Name(), reportName, cellName);
    TReport* report = reportName.empty() ? nullptr : task.FindCalcReport(reportName);
    e->SetCell(report ? report->GetDataCellByName(cellName) : nullptr);
  }
  seq.CellsRebound();
}

}  // namespace folium
