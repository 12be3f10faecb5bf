#include "folium/model/urpClass_audit.h"

#include "folium/facade/uFoliumGlobalData.h"
#include "folium/model/urpClass.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

double NumberOf(const std::string& text) {
  double value = 0;
  return rtl::TryStrToFloat(text, value) ? value : 0.0;
}

// Switches the evaluator's reference collecting off however the pass ends.
struct TCollectGuard {
  TCalcExp& Calc;
  explicit TCollectGuard(TCalcExp& calc) : Calc(calc) { Calc.SetCollectRefs(true); }
  ~TCollectGuard() { Calc.SetCollectRefs(false); }
};

}  // namespace

std::string AuditNumberText(double value) {
  const std::string fixed = rtl::Format("%.5f", {value});
  return rtl::FloatToStr(NumberOf(fixed));
}

// Passes every question on to the report's provider and, while recording,
// remembers the cell names asked for.
class TReportAuditor::TRecordingProvider : public TMyInterfacedObject, public ICalcExp {
 public:
  explicit TRecordingProvider(IntfPtr<ICalcExp> inner) : FInner(std::move(inner)) {}

  void StartRecording() {
    FRecording = true;
    FNames.clear();
  }
  std::vector<std::string> StopRecording() {
    FRecording = false;
    return std::move(FNames);
  }

  void GetOtherBbqValue(int32_t offset, const std::string& name, TDataRec* result) override {
    if (FInner) FInner->GetOtherBbqValue(offset, name, result);
  }
  void GetValue(const std::string& name, TDataRec* result) override {
    if (FRecording) {
      bool seen = false;
      for (const auto& n : FNames) seen = seen || rtl::SameText(n, name);
      if (!seen) FNames.push_back(name);
    }
    if (FInner) FInner->GetValue(name, result);
  }
  void GetCellArray(const std::string& range, IntfPtr<IIterator>& cells) override {
    if (FInner) FInner->GetCellArray(range, cells);
  }
  void GetSelfName(std::string& name) override {
    if (FInner) FInner->GetSelfName(name);
  }
  void GetTextValue(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                    std::string& text) override {
    if (FInner)
      FInner->GetTextValue(a, b, c, d, text);
    else
      text = "NULL";
  }
  void CallFunction(int32_t number, const TExpParams* params, TDataRec* result) override {
    if (FInner) FInner->CallFunction(number, params, result);
  }
  bool IsCellName(const std::string& name) override { return FInner && FInner->IsCellName(name); }
  void SetReportName(const std::string& name) override {
    if (FInner) FInner->SetReportName(name);
  }

 private:
  IntfPtr<ICalcExp> FInner;
  bool FRecording = false;
  std::vector<std::string> FNames;
};

TReportAuditor::TReportAuditor(TReport* report, IntfPtr<ICalcExp> provider)
    : FReport(report),
      FReport2(dynamic_cast<TReport2*>(report)),
      FProvider(new TRecordingProvider(std::move(provider))) {
  FEvaluator.SetProvider(IntfPtr<ICalcExp>(FProvider.get()));
}

TReportAuditor::~TReportAuditor() = default;

std::string TReportAuditor::CalcExp(const std::string& hz) {
  if (FEvaluator.ReportName().empty()) FEvaluator.SetReportName(FReport->GetName());
  FProvider->SetReportName(FReport->GetName());
  return FEvaluator.EvalToStr(hz);
}

std::vector<std::string> TReportAuditor::NamesReadBy(const std::string& hz) {
  FProvider->StartRecording();
  try {
    CalcExp(hz);
  } catch (...) {
    FProvider->StopRecording();
    throw;
  }
  return FProvider->StopRecording();
}

IRpData* TReportAuditor::RecordData() const {
  if (IRpData* data = FReport->GetExpMgr()->RecordData()) return data;
  return dynamic_cast<IRpData*>(FReport);
}

void TReportAuditor::ClearTexts() {
  FLeftText.clear();
  FRightText.clear();
  FDiffText.clear();
}

std::vector<TReportAuditor::TFormula> TReportAuditor::FormulasOf(const TAuditItem& item) const {
  std::vector<TFormula> list;
  if (item.BatchItems.empty()) {
    list.push_back({-1, &item.zz, &item.hz, &item.lhz, &item.rhz});
  } else {
    for (size_t i = 0; i < item.BatchItems.size(); ++i) {
      const TBatchAuditItem& b = item.BatchItems[i];
      list.push_back({static_cast<int32_t>(i), &b.zz, &b.hz, &b.lhz, &b.rhz});
    }
  }
  return list;
}

bool TReportAuditor::AuditFormula(const TAuditItem& item, const TFormula& f, IOutputAuditInfo* output) {
  if (f.hz->empty()) throw rtl::Exception("审核公式:" + *f.zz + "没有后缀形式");
  if (CalcExp(*f.hz) == "T") return true;
  GetGlobalData().AddName(item.note);
  if (output) {
    ClearTexts();
    if (*f.lhz > " ") {
      FLeftText = AuditNumberText(NumberOf(CalcExp(*f.lhz)));
      FRightText = AuditNumberText(NumberOf(CalcExp(*f.rhz)));
      FDiffText = AuditNumberText(NumberOf(FLeftText) - NumberOf(FRightText));
    }
    FUsedNames = NamesReadBy(*f.hz);
    output->OutputAuditItem(item, f.BatchIndex, FReport->GetName(), FLeftText, FRightText, FDiffText,
                            FUsedNames);
  }
  return false;
}

bool TReportAuditor::AuditRule(const TAuditItem& item, IOutputAuditInfo* output) {
  if (item.interrow && FReport2) return true;
  bool ok = true;
  // Every sub-rule is audited, also after one failed.
  for (const TFormula& f : FormulasOf(item)) ok = AuditFormula(item, f, output) && ok;
  return ok;
}

bool TReportAuditor::AuditNullCells(IOutputAuditInfo* output) {
  IRpData* data = RecordData();
  bool filled = true;
  std::vector<std::string> names;
  for (int32_t i = 0; i < FReport->getDataCellCount(); ++i) {
    TDataCell* cell = FReport->getDataICell(i);
    if (!cell || cell->AllowNull() || cell->GetName().empty()) continue;
    if (data && !data->GetString(i).empty()) continue;
    filled = false;
    if (output) names.push_back(cell->GetName());
  }
  if (!names.empty()) output->OutputNullCells(FReport->GetName(), names);
  return filled;
}

bool TReportAuditor::CheckQuotes() {
  IRpData* data = RecordData();
  if (!data) return true;
  for (int32_t i = 0; i < FReport->getDataCellCount(); ++i) {
    TDataCell* cell = FReport->getDataICell(i);
    if (!cell || cell->GetName().empty()) continue;
    if (data->GetString(i).find('\'') != std::string::npos) return false;
  }
  return true;
}

bool TReportAuditor::FixedAudit(const TAuditKinds* kinds, IOutputAuditInfo* output, IProgress* progress) {
  FEvaluator.SetReportName(FReport->GetName());
  bool ok = true;
  if (!kinds || kinds->test(0)) {
    if (progress) {
      progress->StartRange(0, 1, 1, 0);
      progress->SetStatusText("正在审核非空表元");
    }
    ok = AuditNullCells(output);
    StepProgressCheckCancel(progress);
  }
  const std::vector<TAuditItem>& items = FReport->GetAuditMgr()->Items();
  if (progress) {
    progress->StartRange(0, static_cast<int32_t>(items.size()), 1, 0);
    progress->SetStatusText("正在对数据进行逐条审核...");
  }
  for (const TAuditItem& item : items) {
    const bool selected = !kinds || (item.kind >= 0 && item.kind <= 7 && kinds->test(item.kind));
    if (selected) ok = AuditRule(item, output) && ok;
    StepProgressCheckCancel(progress);
  }
  if (kinds)
    if (IRpData* data = RecordData()) data->SetShTag(ok);
  return ok;
}

std::string TReportAuditor::KeyText(TReport2* report) const {
  std::string key;
  IRpData* data = report->RecordSet();
  if (!data) return key;
  for (const std::string& name : report->KeyCells()) key += data->GetString(name);
  return key;
}

int32_t TReportAuditor::MarkRecord(const std::string& ref) {
  const size_t arrow = ref.find("->");
  if (arrow == std::string::npos) return 0;
  const std::string key = ref.substr(arrow + 2);
  auto* other = dynamic_cast<TReport2*>(FReport->FindOtherReport(ref.substr(0, arrow)));
  IRpData2* records = other ? other->RecordSet() : nullptr;
  if (!records) return 0;
  int32_t marked = 0;
  const int32_t recNo = records->GetRecNo();
  if (records->Seek(key) && KeyText(other) == key && records->IsShTagSet()) {
    records->SetShTag(false);
    marked = 1;
  }
  records->GotoRecNo(recNo);
  return marked;
}

int32_t TReportAuditor::InterRowPass(bool counting, const std::string& key, IOutputAuditInfo* output) {
  TCollectGuard collecting(FEvaluator);
  const std::string own = rtl::UpperCase(FReport->GetName()) + "->" + key;
  int32_t count = 0;
  for (const TAuditItem& item : FReport->GetAuditMgr()->Items()) {
    if (!item.interrow) continue;
    for (const TFormula& f : FormulasOf(item)) {
      if (f.hz->empty()) throw rtl::Exception("审核公式:" + *f.zz + "没有后缀形式");
      FEvaluator.Refs().Clear();
      if (CalcExp(*f.hz) == "T") continue;
      // Kept before the sides are calculated, which may read other records too.
      std::vector<std::string> refs;
      for (int32_t i = 0; i < FEvaluator.Refs().Count(); ++i) refs.push_back(FEvaluator.Refs()[i]);
      if (counting && FEvaluator.Refs().IndexOf(own) < 0) continue;
      ++FInterFailures;
      GetGlobalData().AddName(item.note);
      if (output) {
        ClearTexts();
        if (!f.lhz->empty()) {
          FLeftText = CalcExp(*f.lhz);
          FRightText = CalcExp(*f.rhz);
          FDiffText = AuditNumberText(NumberOf(FLeftText) - NumberOf(FRightText));
        }
        FUsedNames = NamesReadBy(*f.hz);
        output->OutputAuditItem(item, f.BatchIndex, FReport->GetName(), FLeftText, FRightText, FDiffText,
                                FUsedNames);
      }
      if (counting) {
        ++count;
      } else {
        for (const std::string& ref : refs) count += MarkRecord(ref);
      }
    }
  }
  return count;
}

bool TReportAuditor::PlanarAudit(const TAuditKinds* kinds, IOutputAuditInfo* output) {
  int32_t failed = 0;
  if (IRpData2* records = FReport2->RecordSet()) {
    records->First();
    while (!records->Eof()) {
      bool passed;
      if (kinds) {
        passed = FixedAudit(kinds, GetGlobalData().PlanarAudit ? output : nullptr, nullptr);
      } else {
        const std::string key = KeyText(FReport2);
        const bool rules = FixedAudit(nullptr, nullptr, nullptr);
        passed = InterRowPass(true, key, nullptr) == 0 && rules;
      }
      records->SetShTag(passed);
      if (!passed) ++failed;
      records->Next();
    }
  }
  FInterFailures = 0;
  const int32_t marked = InterRowPass(false, std::string(), output);
  if (failed + marked > 0 && output) output->OutputPlanarRows(FReport->GetName(), failed + marked);
  // A failure of the inter-record pass was reported above, so it fails the
  // audit too, also when the records it names had failed already or were
  // not found.
  return failed == 0 && FInterFailures == 0;
}

bool TReportAuditor::AuditAll(IOutputAuditInfo* output, IProgress* progress) {
  if (FReport2) return PlanarAudit(nullptr, output);
  return FixedAudit(nullptr, output, progress);
}

bool TReportAuditor::AuditByKinds(const TAuditKinds& kinds, IOutputAuditInfo* output, IProgress* progress) {
  if (FReport2) return PlanarAudit(&kinds, output);
  return FixedAudit(&kinds, output, progress);
}

bool TReportAuditor::AuditCurrentRecord(IOutputAuditInfo* output) {
  if (!FReport2) return FixedAudit(nullptr, output, nullptr);
  const std::string key = KeyText(FReport2);
  const bool rules = FixedAudit(nullptr, output, nullptr);
  const bool passed = InterRowPass(true, key, output) == 0 && rules;
  if (IRpData* data = RecordData()) data->SetShTag(passed);
  return passed;
}

}  // namespace folium
