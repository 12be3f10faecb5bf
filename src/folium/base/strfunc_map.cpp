// TStringMap and TFloatPlanar.

#include <algorithm>

#include "folium/base/strfunc.h"
#include "folium/base/strfunc_internal.h"
#include "rtl/AnsiText.h"
#include "rtl/Classes.h"

namespace folium {

namespace {

// TStringMap keeps name/value pairs in a vector, ordered by case-insensitive rtl::CompareText
// while sorted, so Find can use lower_bound and encode a missing name's insertion point for
// setValue. The by-name methods take a Guard, which locks a recursive mutex only when the map was
// built with sync. The mutex's recursion lets mergeStr and merge call setValue while they already
// hold the lock. tostring and mergeStr write and read the same text form. TFloatPlanar keeps named
// rows of fixed-width float arrays and a current-row index: AddRow, Locate and SetRowIndex move
// it, and the value and tag accessors read it.
constexpr auto npos = std::string_view::npos;

// Shared by the index checks of both classes; the message carries the offending index.
[[noreturn]] void ListIndexError(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// Locks on construction and unlocks on destruction, so a throwing Find or allocation still
// releases the lock.
struct TStringMap::Guard {
  explicit Guard(const TStringMap& m) : FMap(m) { FMap.Lock(); }
  ~Guard() { FMap.Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  const TStringMap& FMap;
};

TStringMap::TStringMap(std::string_view ssep, std::string_view sequal, bool sync)
    : FSync(sync), FSsep(ssep), FSequal(sequal) {
  // Without sync FLock stays null and Lock and Unlock do nothing.
  if (FSync) FLock = std::make_unique<std::recursive_mutex>();
}

TStringMap::~TStringMap() { clear(); }

void TStringMap::Lock() const {
  if (FLock) FLock->lock();
}

void TStringMap::Unlock() const {
  if (FLock) FLock->unlock();
}

// Sorted example: with items "Alpha", "Gamma" and name "beta", lower_bound stops at 1 with no
// match, so the result is -2, which setValue decodes back to insertion index 1. Unsorted, a miss
// gives -(size)-1 and setValue appends.
int TStringMap::Find(std::string_view name) const {
  if (FSorted) {
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), name, [](const auto& item, std::string_view n) {
      return rtl::CompareText(item.first, n) < 0;
    });
    const int i = static_cast<int>(it - FItems.begin());
    if (it != FItems.end() && rtl::CompareText(it->first, name) == 0) return i;
    return -i - 1;
  }
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::CompareText(FItems[i].first, name) == 0) return static_cast<int>(i);
  return -static_cast<int>(FItems.size()) - 1;
}

void TStringMap::clear() {
  Guard g(*this);
  FItems.clear();
}

bool TStringMap::exists(std::string_view name) const {
  Guard g(*this);
  return Find(name) >= 0;
}

std::string TStringMap::getValueDef(std::string_view name, std::string_view def) const {
  Guard g(*this);
  const int i = Find(name);
  return i >= 0 ? FItems[static_cast<std::size_t>(i)].second : std::string(def);
}

const std::string& TStringMap::getValue(int index) const {
  // An index outside 0..count()-1 throws EListError.
  if (index < 0 || index >= count()) ListIndexError(index);
  return FItems[static_cast<std::size_t>(index)].second;
}

const std::string& TStringMap::getValueName(int index) const {
  if (index < 0 || index >= count()) ListIndexError(index);
  return FItems[static_cast<std::size_t>(index)].first;
}

std::string TStringMap::setValue(std::string_view name, std::string_view value) {
  if (name.empty()) return {};
  // Values are kept as NUL-terminated texts.
  value = value.substr(0, value.find('\0'));
  Guard g(*this);
  const int i = Find(name);
  if (i >= 0) {
    std::string& v = FItems[static_cast<std::size_t>(i)].second;
    // The old value is moved out and returned. An existing entry keeps its stored name spelling;
    // only its value changes.
    std::string prev(std::move(v));
    v.assign(value);
    return prev;
  }
  // Decodes -i-1 back to the insertion index so the order is kept; an unsorted map appends.
  const auto at = FSorted ? FItems.begin() + (-i - 1) : FItems.end();
  FItems.emplace(at, std::string(name), std::string(value));
  return {};
}

std::string TStringMap::remove(std::string_view name) {
  Guard g(*this);
  const int i = Find(name);
  if (i < 0) return {};
  // Absent and empty-valued names both return ''.
  std::string v(std::move(FItems[static_cast<std::size_t>(i)].second));
  FItems.erase(FItems.begin() + i);
  return v;
}

bool TStringMap::getBool(std::string_view name, bool def) const {
  // "true" and "false" in any case are read; anything else, absence included, gives def.
  const std::string v = rtl::LowerCase(getValueDef(name));
  if (v == "true") return true;
  if (v == "false") return false;
  return def;
}

bool TStringMap::setbool(std::string_view name, bool value) {
  // Reports whether the previous value was exactly "true". Unlike getBool this is case-sensitive,
  // so a previous "TRUE" gives false.
  return setValue(name, PickFromPair(value, "true|false")) == "true";
}

int32_t TStringMap::getInt(std::string_view name, int32_t def) const {
  int32_t v;
  return detail::TryIntText(getValueDef(name), v) ? v : def;
}

int32_t TStringMap::setInt(std::string_view name, int32_t value) {
  int32_t v;
  // The previous value as an integer, or 0 when it was absent or not an integer text.
  return detail::TryIntText(setValue(name, detail::IntText(value)), v) ? v : 0;
}

long double TStringMap::getFlt(std::string_view name, long double def) const {
  return StrToExtDef(getValueDef(name), def);
}

long double TStringMap::setFlt(std::string_view name, long double value) {
  // The previous value as a float, 0 when absent or unreadable.
  return StrToExtDef(setValue(name, detail::FloatText(value)), 0);
}

// Text form: entries joined by ssep, name sequal value. A value holding ssep
// or a double quote is quoted. A name is quoted only when it holds ssep or
// sequal or begins with a double quote, which reading could not split back;
// every other name is written as it is.
std::string TStringMap::tostring() const {
  Guard g(*this);
  std::string r;
  for (const auto& [name, value] : FItems) {
    if (!r.empty()) r += FSsep;
    // setValue rejects empty names, so front() always has a character. With sequal "=", the name
    // a=b is written quoted so reading does not split it at its own "=".
    if (detail::FindMbcs(name, FSsep) != npos || detail::FindMbcs(name, FSequal) != npos || name.front() == '"')
      r += QuoteStr(name);
    else
      r += name;
    r += FSequal;
    if (detail::FindMbcs(value, FSsep) != npos || value.find('"') != npos)
      r += QuoteStr(value);
    else
      r += value;
  }
  return r;
}

void TStringMap::mergeStr(std::string_view text) {
  Guard g(*this);
  const std::string_view ssep = FSsep, sequal = FSequal;
  std::size_t c = 0;
  for (;;) {
    while (!ssep.empty() && c < text.size() && text.compare(c, ssep.size(), ssep) == 0) c += ssep.size();
    if (c >= text.size()) return;
    std::string name;
    std::size_t eq = npos;
    if (text[c] == '"') {
      // A quoted name counts only when sequal follows its closing quote.
      std::size_t q = c;
      std::string n = ExtractQuoted(text, q);
      // Without sequal right after the closing quote, the name is rescanned below as plain text
      // from c, quote included.
      if (q < text.size() && text.compare(q, sequal.size(), sequal) == 0) {
        name = std::move(n);
        eq = q;
      }
    }
    if (eq == npos) {
      eq = detail::FindMbcs(text, sequal, c);
      // A trailing piece with no sequal is dropped and parsing stops.
      if (eq == npos) return;
      name.assign(text.substr(c, eq - c));
    }
    std::size_t v = eq + sequal.size();
    // ExtractQuoted leaves v just after the closing quote. Parsing resumes there, so anything
    // between that quote and the next ssep starts the next entry's name.
    if (v < text.size() && text[v] == '"') {
      std::string value = ExtractQuoted(text, v);
      setValue(name, value);
      c = v;
      continue;
    }
    const std::size_t next = detail::FindMbcs(text, ssep, v);
    if (next == npos) {
      // The last entry's value runs to the end of the text.
      setValue(name, text.substr(std::min(v, text.size())));
      return;
    }
    setValue(name, text.substr(v, next - v));
    c = next;
  }
}

void TStringMap::merge(const TStringMap& other) {
  // Merging a map into itself returns at once. Otherwise this map is locked first, then other.
  // Each of other's entries is added or overwrites the same name here through setValue, which
  // relocks this map recursively.
  if (&other == this) return;
  Guard g1(*this);
  Guard g2(other);
  for (const auto& [name, value] : other.FItems) setValue(name, value);
}

void TStringMap::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  // Switching sorting on re-sorts the items; names are unique without regard to case, so the order
  // is fully determined. Switching it off keeps the present order, and later inserts append.
  if (FSorted)
    std::sort(FItems.begin(), FItems.end(),
              [](const auto& a, const auto& b) { return rtl::CompareText(a.first, b.first) < 0; });
}

// ---------------------------------------------------------------------------

TFloatPlanar::TFloatPlanar(int colCount) : FColCount(std::max(colCount, 0)) {}

TFloatPlanar::~TFloatPlanar() { Clear(); }

int TFloatPlanar::AddRow(std::string_view rowName, int32_t tag) {
  TFloatPlanarRow row;
  row.Tag = tag;
  // Every row gets FColCount zeros, so CheckCol's bound equals each row's size.
  row.Values.assign(static_cast<std::size_t>(FColCount), 0.0L);
  std::size_t at = FRows.size();
  if (FSorted) {
    // upper_bound places a new row after any rows of the same name. Duplicate names are accepted,
    // and Locate returns the first of them.
    const auto it = std::upper_bound(FRows.begin(), FRows.end(), rowName, [](std::string_view n, const auto& r) {
      return rtl::CompareText(n, r.first) < 0;
    });
    at = static_cast<std::size_t>(it - FRows.begin());
  }
  FRows.emplace(FRows.begin() + static_cast<std::ptrdiff_t>(at), std::string(rowName), std::move(row));
  // The new row becomes current; in a sorted planar its index can shift earlier rows' indices by
  // one.
  FCurrent = static_cast<int>(at);
  return FCurrent;
}

bool TFloatPlanar::Locate(std::string_view rowName) {
  // Linear even when sorted. On a miss the current row is left as it was.
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (rtl::CompareText(FRows[i].first, rowName) == 0) {
      FCurrent = static_cast<int>(i);
      return true;
    }
  return false;
}

bool TFloatPlanar::SetRowIndex(int index) {
  if (index < 0 || index >= RowCount()) return false;
  FCurrent = index;
  return true;
}

const TFloatPlanarRow& TFloatPlanar::CurrentRow() const {
  if (FCurrent < 0 || FCurrent >= RowCount()) ListIndexError(FCurrent);
  return FRows[static_cast<std::size_t>(FCurrent)].second;
}

TFloatPlanarRow& TFloatPlanar::CurrentRow() {
  return const_cast<TFloatPlanarRow&>(static_cast<const TFloatPlanar&>(*this).CurrentRow());
}

const std::string& TFloatPlanar::GetRowName() const {
  // Called only for its bound check on the current row.
  CurrentRow();
  return FRows[static_cast<std::size_t>(FCurrent)].first;
}

int32_t TFloatPlanar::GetRowTag() const { return CurrentRow().Tag; }

void TFloatPlanar::SetRowTag(int32_t tag) { CurrentRow().Tag = tag; }

// A column outside the row would write past its values.
void TFloatPlanar::CheckCol(int col) const {
  if (col < 0 || col >= FColCount) ListIndexError(col);
}

long double TFloatPlanar::GetValue(int col) const {
  CheckCol(col);
  return CurrentRow().Values[static_cast<std::size_t>(col)];
}

void TFloatPlanar::SetValue(int col, long double value) {
  CheckCol(col);
  CurrentRow().Values[static_cast<std::size_t>(col)] = value;
}

void TFloatPlanar::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  if (!FSorted) return;
  // The current row's name is saved before sorting and located again afterwards. stable_sort keeps
  // equal names in insertion order, so Locate then picks the first of any duplicates.
  const std::string current = (FCurrent >= 0 && FCurrent < RowCount()) ? FRows[static_cast<std::size_t>(FCurrent)].first : std::string();
  const bool hadCurrent = FCurrent >= 0 && FCurrent < RowCount();
  std::stable_sort(FRows.begin(), FRows.end(),
                   [](const auto& a, const auto& b) { return rtl::CompareText(a.first, b.first) < 0; });
  if (hadCurrent) Locate(current);
}

void TFloatPlanar::Clear() {
  FRows.clear();
  FCurrent = -1;
}

}  // namespace folium
