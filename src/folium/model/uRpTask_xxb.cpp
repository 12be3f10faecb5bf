#include "folium/model/uRpTask_xxb.h"

#include <cstdlib>

#include "folium/model/uRpTask.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

constexpr const char* MainTag = "MAININDEX";
constexpr const char* TreeTag = "TREEINDEX";

std::string Fit(const std::string& text, size_t length, char fill) {
  std::string r = text.substr(0, length);
  r.resize(length, fill);
  return r;
}

std::string FitBbq(const std::string& bbq) { return Fit(bbq, 8, '-'); }

IntfPtr<IDataset> XxbDataset(TXXb* xxb) {
  TTask* task = xxb ? xxb->GetTask() : nullptr;
  IDataset* table = task ? task->GetReportDataset(xxb->GetName()) : nullptr;
  if (!table) throw rtl::Exception("can not get the xxb's IDataset");
  return IntfPtr<IDataset>(table);
}

}  // namespace

void InitColorPlan(TColorPlan& plan) { plan = TColorPlan{}; }

// ---------------------------------------------------------------------------
// TBBhBrowser

TBBhBrowser::TBBhBrowser(const std::string& bbq, TXXb* xxb)
    : FBbq(FitBbq(bbq)), FXxb(xxb), FDataset(XxbDataset(xxb)) {
  FDataset->setTag(MainTag);
}

void TBBhBrowser::First() {
  const bool found = FDataset->Seek(FBbq);
  FAtStart = FAtEnd = !found;
}

void TBBhBrowser::Last() {
  if (!FDataset->Seek(FBbq)) {
    FAtStart = FAtEnd = true;
    return;
  }
  int32_t last = FDataset->GetRecNo();
  // Bounded by the table's size, so that a dataset whose SeekNext does not
  // advance cannot hold us here.
  for (int32_t left = FDataset->RecordCount(); left > 0 && FDataset->SeekNext(FBbq); --left)
    last = FDataset->GetRecNo();
  FDataset->GotoRecNo(last);
  FAtStart = false;
  FAtEnd = true;
}

int32_t TBBhBrowser::MoveBy(int32_t n) {
  if (n == 0) return 0;
  const int32_t d = n > 0 ? 1 : -1;
  const int64_t wanted = std::llabs(static_cast<int64_t>(n));
  int64_t moved = 0;
  while (moved < wanted) {
    if (FDataset->MoveBy(d) == 0) break;
    // The table stays on the other period's record.
    if (TXXb::ReadBbq(FDataset.get()) != FBbq) break;
    ++moved;
  }
  const bool isShort = moved < wanted;
  if (d < 0) {
    FAtStart = isShort;
    if (moved > 0) FAtEnd = false;
  } else {
    FAtEnd = isShort;
    if (moved > 0) FAtStart = false;
  }
  return static_cast<int32_t>(d * moved);
}

bool TBBhBrowser::Eof() { return FAtEnd || FDataset->Eof(); }
bool TBBhBrowser::Bof() { return FAtStart || FDataset->Bof(); }

int32_t TBBhBrowser::GetBookmark() { return FDataset->GetRecNo(); }

// Back on a unit the walk is no longer at an edge; left set, the flags would
// report Eof on a valid unit.
void TBBhBrowser::GotoBookmark(int32_t recNo) {
  if (FDataset->GotoRecNo(recNo)) FAtStart = FAtEnd = false;
}

bool TBBhBrowser::SeekBbh(const std::string& id, const std::string& type_) {
  const bool found = FDataset->Seek(MakeMainKey(FBbq, id, type_));
  if (found) FAtStart = FAtEnd = false;
  return found;
}

TBbh TBBhBrowser::GetBbh() {
  TXXb::ReadBbhRecord(FDataset.get(), FBbh);
  return FBbh;
}

// ---------------------------------------------------------------------------
// TXxbChildrenIterator

TXxbChildrenIterator::TXxbChildrenIterator(const std::string& bbq, const std::string& upid, TXXb* xxb)
    : FBbq(FitBbq(bbq)), FXxb(xxb), FDataset(XxbDataset(xxb)), FKey(FBbq + Fit(upid, 18, ' ')) {}

bool TXxbChildrenIterator::HasNext() {
  // Once past the last child a further call must not start over: SeekNext
  // from a record outside the key would seek the first child again.
  if (FDone) return false;
  FDataset->setTag(TreeTag);
  bool found;
  if (FFirst) {
    found = FDataset->Seek(FKey);
    FFirst = false;
  } else {
    found = FDataset->GotoRecNo(FLastRecNo) && FDataset->SeekNext(FKey);
  }
  if (found)
    FLastRecNo = FDataset->GetRecNo();
  else
    FDone = true;
  FDataset->setTag(MainTag);
  return found;
}

void* TXxbChildrenIterator::Next() {
  FDataset->setTag(TreeTag);
  TXXb::ReadBbhRecord(FDataset.get(), FBbh);
  FDataset->setTag(MainTag);
  return &FBbh;
}

// ---------------------------------------------------------------------------
// TXXb: walking and counting

IntfPtr<IBbhBrowser> TXXb::GetBbhBrowser(const std::string& bbq) {
  return IntfPtr<IBbhBrowser>(new TBBhBrowser(bbq, this));
}

IntfPtr<IIterator> TXXb::GetChildrenIterator(const std::string& bbq, const std::string& upid) {
  return IntfPtr<IIterator>(new TXxbChildrenIterator(bbq, upid, this));
}

int32_t TXXb::CountPeriodRecords(const std::string& bbq) {
  IntfPtr<IDataset> table = XxbDataset(this);
  const std::string key = FitBbq(bbq);
  table->setTag(MainTag);
  if (!table->Seek(key)) return 0;
  int32_t count = 0;
  int32_t before = 0;
  for (;;) {
    before = table->GetRecNo();
    if (table->Skip(500) != 0 || table->Eof() || ReadBbq(table.get()) != key) break;
    count += 500;
  }
  // A record skipped onto may since have been deleted: count the whole run then.
  if (!table->GotoRecNo(before)) {
    count = 0;
    table->Seek(key);
  }
  for (; !table->Eof(); table->Next()) ++count;
  return count;
}

std::string TXXb::ReadUserName(IDataset* table) { return rtl::TrimRight(table->GetString("USERNAME")); }
std::string TXXb::ReadUpid(IDataset* table) { return rtl::TrimRight(table->GetString("UPID")); }

}  // namespace folium
