/*
 * Splits a text into lines, and each line into values, and serves them through the read-only
 * browse and metadata interfaces. The constructor splits all lines once and names the columns from
 * the first line's values. Moving loads only the reached line's values into FValues, which every
 * typed getter reads, so the field count and values follow the current line. Name lookups ignore
 * letter case. Tags, seeking, filters, ranges, expressions, listeners and the by-name numeric
 * getters throw instead of answering.
 */
#include "folium/db/uTxtDataset.h"

#include <cmath>

#include "folium/base/strfunc.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Marked noreturn so that the unsupported methods below that return a value need no return
// statement.
[[noreturn]] void NotSupported(const char* operation) {
  throw rtl::Exception(std::string("not surported method :") + operation);
}

}  // namespace

TTxtDataset::TTxtDataset(const std::string& text, const std::string& rowSeparator,
                         const std::string& columnSeparator, bool refCounted)
    : TMyInterfacedObject(refCounted), FSeparator(columnSeparator) {
  SplitToStrArray(FLines, text, rowSeparator);
  GotoLine(0);
  for (size_t i = 0; i < FValues.size(); ++i) {
    TFieldInfo info;
    info.Number = 0;
    info.Name = "column" + std::to_string(i + 1);
    info.FieldType = 'C';
    info.Length = 100;
    info.Decimals = 0;
    info.Nullable = true;
    FFieldInfos.push_back(std::move(info));
  }
}

// FPosition takes any value, so Eof and Bof can report leaving the ends; values reload only for a
// line that exists.
void TTxtDataset::GotoLine(int32_t line) {
  FPosition = line;
  if (line >= 0 && line < RecordCount()) {
    FValues.clear();
    SplitToStrArray(FValues, FLines[static_cast<size_t>(line)], FSeparator);
  }
}

int32_t TTxtDataset::MoveBy(int32_t n) {
  GotoLine(FPosition + n);
  return n;
}

// The position moves even to a missing record; the result only tells whether that record exists.
bool TTxtDataset::GotoRecNo(int32_t recNo) {
  GotoLine(recNo);
  return recNo >= 0 && recNo < RecordCount();
}

const std::string& TTxtDataset::Value(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FValues.size())
    throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
  return FValues[static_cast<size_t>(index)];
}

int32_t TTxtDataset::GetFieldCount() { return static_cast<int32_t>(FValues.size()); }

bool TTxtDataset::GetFieldInfoByName(const std::string& name, TFieldInfo* info) {
  for (const TFieldInfo& f : FFieldInfos)
    if (rtl::CompareText(f.Name, name) == 0) {
      if (info) *info = f;
      return true;
    }
  return false;
}

std::string TTxtDataset::GetString(int32_t index) { return Value(index); }

// Maps the name to a column through the first line's field infos, then reads that column of the
// current line; a shorter line or an unknown name gives an empty text.
std::string TTxtDataset::GetString(const std::string& name) {
  for (size_t i = 0; i < FFieldInfos.size(); ++i)
    if (rtl::CompareText(FFieldInfos[i].Name, name) == 0)
      return i < FValues.size() ? FValues[i] : std::string();
  return {};
}

double TTxtDataset::GetFloat(int32_t index) {
  return static_cast<double>(rtl::StrToFloat(rtl::Trim(Value(index))));
}

// Truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t TTxtDataset::GetInteger(int32_t index) { return static_cast<int32_t>(std::trunc(GetFloat(index))); }

bool TTxtDataset::GetBoolean(int32_t index) {
  const std::string v = rtl::Trim(Value(index));
  // Only 1 or true, in any letter case, count as true; yes or 0 give false.
  return v == "1" || rtl::CompareText(v, "true") == 0;
}

void TTxtDataset::getFieldInfo(int32_t, TFieldInfo&) { NotSupported("getFieldInfo"); }
int32_t TTxtDataset::getTagCount() { NotSupported("getTagCount"); }
void TTxtDataset::getTagInfo(int32_t, TTagInfo&) { NotSupported("getTagInfo"); }
bool TTxtDataset::getTagInfoByName(const std::string&, TTagInfo*) { NotSupported("getTagInfoByName"); }
void TTxtDataset::setFilter(const TDatasetFilter&) { NotSupported("setFilter"); }
void TTxtDataset::SetScope(const std::string&, const std::string&) { NotSupported("SetScope"); }
bool TTxtDataset::Seek(const std::string&) { NotSupported("Seek"); }
bool TTxtDataset::SeekNext(const std::string&) { NotSupported("SeekNext"); }
bool TTxtDataset::setTag(const std::string&) { NotSupported("setTag"); }
std::string TTxtDataset::expValue(const std::string&) { NotSupported("expValue"); }
void TTxtDataset::addListener(bool, const TListenerProc&) { NotSupported("addListener"); }
void TTxtDataset::delListener(const TListenerProc&) { NotSupported("delListener"); }
int32_t TTxtDataset::GetInteger(const std::string&) { NotSupported("GetInteger"); }
double TTxtDataset::GetFloat(const std::string&) { NotSupported("GetFloat"); }
bool TTxtDataset::GetBoolean(const std::string&) { NotSupported("GetBoolean"); }

}  // namespace folium
