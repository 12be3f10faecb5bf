/*
 * Keeps a list of sort keys, each paired with a physical record number, over a dataset, and moves
 * the dataset to the record of the current entry. Keys are joined from encoded pieces whose
 * case-insensitive text order matches the values' order, and each key ends with the record number
 * so that no two are equal. The list is rebuilt lazily: changes of scope or sort settings mark it
 * dirty. The next navigation, or Eof or Bof check, rebuilds it after posting any edit made through
 * SetString. Posting an append, or an edit in a sorted view, inserts or moves only that record's
 * entry. TrpSortDataset builds keys from the report's sort fields and code table, and serves the
 * row-number column from the entry index.
 */
#include "folium/db/urpSortDataset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rtl/AnsiText.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// The fixed width of zero-padded digits makes text order equal numeric order for unsigned values.
std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string Hex16(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// Two's complement negation without signed overflow.
uint32_t Neg32(uint32_t v) { return 0u - v; }
uint64_t Neg64(uint64_t v) { return uint64_t{0} - v; }

// Ignores letter case, so ascending text pieces sort without regard to case.
bool KeyLess(const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; }

}  // namespace

// The prefix letter picks the side, then the bits follow as unsigned hex. Ascending: -2 gives
// aFFFFFFFE, -1 aFFFFFFFF, 0 b00000000, 5 c00000005. Descending negates the bits and swaps the
// sides: 2 gives aFFFFFFFE, 1 aFFFFFFFF, -1 c00000001, -2 c00000002.
std::string EncodeInt(int32_t value, bool descending) {
  const uint32_t v = static_cast<uint32_t>(value);
  if (value == 0) return "b" + Hex8(0);
  if (!descending) return (value < 0 ? "a" : "c") + Hex8(v);
  return (value > 0 ? "a" : "c") + Hex8(Neg32(v));
}

std::string EncodeFloat(double value, bool descending) {
  const double whole = std::trunc(value);
  const uint64_t intPart = static_cast<uint64_t>(std::fabs(whole));
  // Keeps five decimal digits of the fraction, truncated: 2.5 gives 50000, while 1.000001 and
  // 1.000002 encode alike.
  const uint32_t frac = static_cast<uint32_t>(std::trunc(std::fabs(value - whole) * 100000));
  if (value == 0 || std::isnan(value)) return "c" + Hex16(0) + Hex8(0);
  // The side that sorts first gets its magnitude inverted, so larger
  // magnitudes come earlier there. The fraction is inverted bitwise: a
  // negated zero fraction would put -2 before -2.5.
  const bool first = descending ? value > 0 : value < 0;
  // Ascending, -3 gets a and ...FFFD, so it sorts before -2 with ...FFFE; -2.5 carries ~50000,
  // below the FFFFFFFF of -2. A zero whole part gets b, so -0.5 sorts after -1 and below, where a
  // negated zero would have sorted first.
  if (first) return (intPart != 0 ? "a" : "b") + Hex16(Neg64(intPart)) + Hex8(~frac);
  // The letter d stays above the zero encoding c, so every positive value sorts after zero.
  return "d" + Hex16(intPart) + Hex8(frac);
}

std::string EncodeText(const std::string& text, bool descending) {
  if (!descending) return text;
  static constexpr char kLetters[] = "abcdefghijklmnop";
  std::string out;
  out.reserve(text.size() * 2);
  // Each byte's inverse becomes two letters from a to p: A (0x41) inverts to 0xBE and becomes lo,
  // while B becomes ln, so B sorts first. This order goes by byte value, letter case included.
  for (unsigned char b : text) {
    const unsigned inv = 255u - b;
    out += kLetters[inv >> 4];
    out += kLetters[inv & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------
// TSortDataset

TSortDataset::TSortDataset(IntfPtr<IDataset> dataset) : FDataset(std::move(dataset)) {}

TSortDataset::~TSortDataset() = default;

void TSortDataset::SetDataset(IntfPtr<IDataset> dataset) {
  if (!(dataset == FDataset)) FDataset = std::move(dataset);
}

// Turning sorting on also activates the view; turning it off leaves the view active, in insertion
// order.
void TSortDataset::SetSorted(bool value) {
  FSorted = value;
  if (value) FActive = true;
}

void TSortDataset::SetScope(const std::string& low, const std::string& high, bool force) {
  // The dataset always gets the range. The keys are marked for rebuilding only when the range
  // changed or force is set, and the rebuild waits for the next navigation.
  if (low != FScopeLow || high != FScopeHigh || force) FDirty = true;
  FDataset->SetScope(low, high);
  FScopeLow = low;
  FScopeHigh = high;
}

void TSortDataset::MarkDirty(bool now) {
  FDirty = true;
  if (now) RebuildIfDirty();
}

void TSortDataset::FlushEdit() {
  if (FEdited) Post();
}

void TSortDataset::RebuildIfDirty() {
  if (!FDirty) return;
  // The flag is cleared before rebuilding because Rebuild ends with First, which checks the flag
  // again.
  FDirty = false;
  Rebuild();
}

int32_t TSortDataset::IndexOfRecNo(int32_t recNo) const {
  // A linear scan, so each lookup costs the length of the list.
  for (size_t i = 0; i < FKeys.size(); ++i)
    if (FKeys[i].RecNo == recNo) return static_cast<int32_t>(i);
  return -1;
}

void TSortDataset::GotoEntry(int32_t index) {
  // A record the dataset refuses leaves the cursor where the dataset put it.
  FDataset->GotoRecNo(FKeys[static_cast<size_t>(index)].RecNo);
}

void TSortDataset::SortKeys() {
  // Stable, so equal keys keep table order; the record-number suffix of TrpSortDataset keys leaves
  // no ties there.
  std::stable_sort(FKeys.begin(), FKeys.end(),
                   [](const TKeyEntry& a, const TKeyEntry& b) { return KeyLess(a.Key, b.Key); });
}

int32_t TSortDataset::AddKey(std::string key, int32_t recNo) {
  if (!FSorted) {
    FKeys.push_back(TKeyEntry{std::move(key), recNo});
    return static_cast<int32_t>(FKeys.size()) - 1;
  }
  // lower_bound places a new key before any equal ones.
  auto it = std::lower_bound(FKeys.begin(), FKeys.end(), key,
                             [](const TKeyEntry& e, const std::string& k) { return KeyLess(e.Key, k); });
  it = FKeys.insert(it, TKeyEntry{std::move(key), recNo});
  return static_cast<int32_t>(it - FKeys.begin());
}

// Walks the whole dataset in its own order, under its scope and filter, and keeps only records
// that IsVisible accepts; the First call at the end then moves the cursor to entry 0.
void TSortDataset::Rebuild() {
  if (!FActive) return;
  FKeys.clear();
  FDataset->First();
  std::string key;
  while (!FDataset->Eof()) {
    if (IsVisible()) {
      GetSortKey(key);
      FKeys.push_back(TKeyEntry{key, FDataset->GetRecNo()});
    }
    FDataset->Next();
  }
  if (FSorted) SortKeys();
  First();
}

void TSortDataset::AddCurrentKey() {
  if (!FActive || !IsVisible()) return;
  std::string key;
  GetSortKey(key);
  const int32_t recNo = FDataset->GetRecNo();
  // An unsorted view inserting a row puts the entry at the insert position, before the row that
  // was current; otherwise the entry goes to the end, or to its key's place.
  if (!FSorted && FAppending && FInsertAt >= 0 && FInsertAt < KeyCount()) {
    FKeys.insert(FKeys.begin() + FInsertAt, TKeyEntry{std::move(key), recNo});
    FPosition = FInsertAt;
    return;
  }
  FPosition = AddKey(std::move(key), recNo);
}

// A record whose ISHJ field reads 1 gets no entry when posted.
bool TSortDataset::IsTotalRow() {
  // A table without the total-row field has no total row.
  IntfPtr<IMetaData> meta = FDataset->GetMetaData();
  if (!meta || !meta->GetFieldInfoByName("ISHJ", nullptr)) return false;
  return FDataset->GetString("ISHJ") == "1";
}

void TSortDataset::First() {
  if (!FActive) {
    FDataset->First();
    return;
  }
  FlushEdit();
  RebuildIfDirty();
  // An empty list leaves position -1, which Eof treats as the end.
  if (FKeys.empty()) {
    FPosition = -1;
    return;
  }
  GotoEntry(0);
  FPosition = 0;
}

void TSortDataset::Last() {
  if (!FActive) {
    FDataset->Last();
    return;
  }
  FlushEdit();
  RebuildIfDirty();
  if (FKeys.empty()) {
    FPosition = -1;
    return;
  }
  FPosition = KeyCount() - 1;
  GotoEntry(FPosition);
}

int32_t TSortDataset::MoveBy(int32_t n) {
  if (!FActive) return FDataset->MoveBy(n);
  FlushEdit();
  RebuildIfDirty();
  // Position -1 means the dataset's record has no entry, as after a Seek to a hidden record, so
  // the move goes to the dataset itself.
  if (FPosition == -1) return FDataset->MoveBy(n);
  if (FKeys.empty()) return 0;
  // Clamped to the list: from entry 3 of 5, MoveBy(10) stops at entry 4 and answers 1; the 64-bit
  // sum cannot overflow.
  const int64_t target = std::clamp<int64_t>(int64_t{FPosition} + n, 0, KeyCount() - 1);
  const int32_t old = FPosition;
  FPosition = static_cast<int32_t>(target);
  GotoEntry(FPosition);
  return FPosition - old;
}

void TSortDataset::Next() {
  if (!FActive) {
    if (!FDataset->Eof()) FDataset->Next();
    return;
  }
  if (Eof()) return;
  FlushEdit();
  RebuildIfDirty();
  if (FPosition == -1) {
    FDataset->MoveBy(1);
    return;
  }
  // The view's order, not the table's: past the last entry the view is at
  // its end.
  if (FPosition + 1 >= KeyCount()) {
    // A position past the end makes Eof true while the dataset stays on the last entry's record.
    FPosition = KeyCount();
    return;
  }
  GotoEntry(++FPosition);
}

void TSortDataset::Prior() {
  if (!FActive) {
    FDataset->Prior();
    return;
  }
  if (Bof()) return;
  // At entry 0, MoveBy moves nothing; stepping the dataset back to its Bof is what makes Bof true,
  // since Bof asks the dataset.
  if (MoveBy(-1) != 0) return;
  while (!FDataset->Bof()) FDataset->Prior();
}

bool TSortDataset::Eof() {
  if (!FActive) return FDataset->Eof();
  RebuildIfDirty();
  return FKeys.empty() || FDataset->Eof() || FPosition < 0 || FPosition >= KeyCount();
}

bool TSortDataset::Bof() {
  if (!FActive) return FDataset->Bof();
  RebuildIfDirty();
  return FKeys.empty() || FDataset->Bof();
}

int32_t TSortDataset::GetRecNo() { return FDataset->GetRecNo(); }

bool TSortDataset::GotoRecNo(int32_t recNo) {
  if (!FActive) return FDataset->GotoRecNo(recNo);
  // A pending edit belongs to the record being left.
  FlushEdit();
  RebuildIfDirty();
  // Answers false when the dataset refuses the number or the record has no entry; position is then
  // -1.
  const bool found = FDataset->GotoRecNo(recNo);
  FPosition = IndexOfRecNo(recNo);
  if (!found || FPosition < 0) return false;
  GotoEntry(FPosition);
  return true;
}

bool TSortDataset::Seek(const std::string& key) {
  if (!FActive) return FDataset->Seek(key);
  FlushEdit();
  RebuildIfDirty();
  // Searches by the dataset's selected tag, not by sort key, then maps the record found to its
  // entry.
  const bool found = FDataset->Seek(key);
  FPosition = found ? IndexOfRecNo(FDataset->GetRecNo()) : -1;
  return found;
}

void TSortDataset::Append() {
  if (FActive) {
    FlushEdit();
    RebuildIfDirty();
    // A second Append posts the first new record before starting another.
    if (FAppending) Post();
    FAppending = true;
  }
  FDataset->Append();
  FInsertAt = -1;
}

void TSortDataset::InsertRow() {
  Append();
  // Taken after Append, whose posting of an earlier new row may move the position; in an unsorted
  // view, Post inserts the new entry at this index.
  FInsertAt = FPosition;
}

void TSortDataset::Post() {
  // The dataset posts first, so the key is built from the saved values.
  FDataset->Post();
  if (FActive) {
    if (FAppending) {
      if (!IsTotalRow()) AddCurrentKey();
      FAppending = false;
    } else if (FSorted) {
      const int32_t i = IndexOfRecNo(FDataset->GetRecNo());
      if (i >= 0) FKeys.erase(FKeys.begin() + i);
      if (!IsTotalRow()) AddCurrentKey();
    }
  }
  FEdited = false;
}

void TSortDataset::Cancel() {
  FDataset->Cancel();
  FAppending = false;
  FEdited = false;
}

void TSortDataset::Delete() {
  if (FActive) {
    RebuildIfDirty();
    // The entry is erased before the record is deleted; FPosition keeps its index, which now holds
    // the following entry.
    FPosition = IndexOfRecNo(FDataset->GetRecNo());
    if (FPosition >= 0) FKeys.erase(FKeys.begin() + FPosition);
  }
  FDataset->Delete();
}

int32_t TSortDataset::Lock() { return FDataset->Lock(); }
int32_t TSortDataset::Unlock() { return FDataset->Unlock(); }

std::string TSortDataset::GetString(int32_t index) { return FDataset->GetString(index); }
std::string TSortDataset::GetString(const std::string& name) { return FDataset->GetString(name); }

void TSortDataset::SetString(int32_t index, const std::string& value) {
  FDataset->SetString(index, value);
  // Marks the record as edited, so the next navigation posts it.
  FEdited = true;
}

void TSortDataset::SetString(const std::string& name, const std::string& value) {
  FDataset->SetString(name, value);
  FEdited = true;
}

// ---------------------------------------------------------------------------
// TrpSortDataset

bool TrpSortDataset::FindField(const std::string&, int32_t&, int32_t&, int32_t&, char&) { return false; }
// The default hooks find no field, use every sort field and name no code table; a subclass
// overrides them.
bool TrpSortDataset::UseSortField(const std::string&) { return true; }
void TrpSortDataset::GetCodeField(std::string& fieldName, ISortCodeTable*& codeTable) {
  fieldName.clear();
  codeTable = nullptr;
}

// Resolves the settings into field indexes. A code field or sort field that cannot be found throws
// before the keys are marked dirty.
void TrpSortDataset::SetSortInfo(const TReport2SortInfo& info) {
  FSortInfo = info;
  FCodeTable = nullptr;
  FCodeFieldName.clear();
  FCodeFieldIndex = -1;

  std::string codeField;
  ISortCodeTable* codeTable = nullptr;
  GetCodeField(codeField, codeTable);
  if (!codeField.empty() && codeTable) {
    FCodeFieldName = codeField;
    FCodeTable = codeTable;
    int32_t decimals = 0, length = 0;
    char type = 0;
    if (!FindField(codeField, FCodeFieldIndex, decimals, length, type)) FCodeFieldIndex = -1;
    if (FCodeFieldIndex == -1)
      throw rtl::Exception("字段不存在：" + codeField + " (pub\\urpSortDataset.pas, line 800)");
  }

  FSortFields.clear();
  for (const TSortFieldInfo& f : FSortInfo.Fields) {
    if (!UseSortField(f.FieldName)) continue;
    TRpSortField field;
    field.Name = f.FieldName;
    // Any nonzero Direction means descending.
    field.Descending = f.Direction != 0;
    int32_t decimals = 0;
    if (!FindField(f.FieldName, field.FieldIndex, decimals, field.Length, field.FieldType))
      throw rtl::Exception("can not find field :" + f.FieldName);
    FSortFields.push_back(field);
  }

  FRowNoFieldIndex = -1;
  // A row-number cell that cannot be found, even by a thrown exception, leaves no row-number
  // column instead of failing.
  if (!FSortInfo.IndexCell.empty()) {
    try {
      int32_t index = -1, decimals = 0, length = 0;
      char type = 0;
      if (FindField(FSortInfo.IndexCell, index, decimals, length, type)) FRowNoFieldIndex = index;
    } catch (const std::exception&) {
      FRowNoFieldIndex = -1;
    }
  }
  MarkDirty(false);
}

void TrpSortDataset::GetSortKey(std::string& key) {
  key.clear();
  // An unsorted view gets empty keys, so its list keeps table order.
  if (!Sorted()) return;
  IDataset* ds = Dataset();
  if (FCodeFieldIndex != -1 && FCodeTable) {
    int32_t i = FCodeTable->indexOf(GetString(FCodeFieldIndex));
    if (FSortInfo.SortByCodeCell) {
      // A code missing from the table has index -1, so it sorts before all codes.
      key += EncodeInt(i, false);
    } else if (FSortInfo.SortInCodeCell) {
      // A leaf sorts with its parent's group; a root leaf gets group 0.
      if (i != -1 && FCodeTable->getFirstChild(i) == -1) i = FCodeTable->getParent(i) + 1;
      key += EncodeInt(i, false);
    }
  }
  for (const TRpSortField& f : FSortFields) {
    switch (f.FieldType) {
      case 'B':
      case 'N':
        key += EncodeFloat(ds->GetFloat(f.FieldIndex), f.Descending);
        break;
      case 'I':
        key += EncodeInt(ds->GetInteger(f.FieldIndex), f.Descending);
        break;
      default: {
        std::string text = ds->GetString(f.FieldIndex);
        // Padding or cutting to the field length keeps each following piece at a fixed offset:
        // with length 4, ab becomes ab plus two spaces and sorts before abc plus one space,
        // whatever comes next.
        text.resize(static_cast<size_t>(std::max(f.Length, 0)), ' ');
        key += EncodeText(text, f.Descending);
        break;
      }
    }
  }
  // The record number ends every key, so keys are unique and otherwise equal rows fall in
  // record-number order.
  key += EncodeInt(ds->GetRecNo(), false);
}

// The 1-based place of the current record in the key list; empty for a record without an entry.
std::string TrpSortDataset::RowNoText() {
  const int32_t i = IndexOfRecNo(Dataset()->GetRecNo());
  return i < 0 ? std::string() : std::to_string(i + 1);
}

std::string TrpSortDataset::GetString(int32_t index) {
  if (FRowNoFieldIndex != -1 && index == FRowNoFieldIndex) return RowNoText();
  return TSortDataset::GetString(index);
}

std::string TrpSortDataset::GetString(const std::string& name) {
  // The name must match IndexCell exactly, letter case included.
  if (!FSortInfo.IndexCell.empty() && name == FSortInfo.IndexCell) return RowNoText();
  return TSortDataset::GetString(name);
}

}  // namespace folium
