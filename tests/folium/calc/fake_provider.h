/*
 * Holds a fake value source and a fake type checker for the formula tests. Load parses a spec into
 * Cells through ParseValue. Each ICalcExp call first records itself in Log and then answers
 * through Serve, which looks up one key in Cells: the plain name, "@offset:name" for another
 * period, or "fnN" for a function number. GetCellArray returns the expanded names of a range as a
 * TCellIterator, so the evaluator then asks for each cell through GetValue. TFakeChecker answers
 * the compiler's type questions from its own map and never looks at the provider.
 */
#pragma once
// A value provider for the evaluator's tests: serves cells given in a small
// syntax and logs every call it receives.
//
//   A1=5; B1=2.5; S='text'; D1=#2024-01-05#; L1=T; N1=null; E1=err;
//   @1:R->A1=7 (a cell of another period); fn106='20240301' (what
//   CallFunction(106) answers); self=A1 (GetSelfName)
//
// Log entries: v:NAME, o:OFFSET:NAME, a:RANGE, s, fN(arg|arg) or fN when no
// parameter array was passed; byte 1 shows as a backquote.

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/calc/uRpCalcExp.h"
#include "folium/calc/uRpZz2Hz.h"

namespace calctest {

using namespace folium;

// Compiled forms separate their tokens with byte 1. Turning that byte into a backquote lets
// results be compared against readable strings such as "N`A1`1`+".
inline std::string Visible(std::string s) {
  for (char& c : s)
    if (c == '\x01') c = '`';
  return s;
}

// The checks run in order, and the first match decides. "null" or an empty value gives a default
// record, and "err" gives an error. A value wrapped in quotes becomes text and one wrapped in
// hashes becomes a date, each with its outer pair removed. T or F becomes a logical. A value of
// only digits and minus signs becomes an integer; anything else goes to stod, so "2.5" and "1e3"
// become floats.
inline TDataRec ParseValue(const std::string& v) {
  TDataRec r;
  if (v == "null" || v.empty()) return r;
  if (v == "err") {
    DataRecSetError(&r);
  } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    DataRecSetStr(&r, v.substr(1, v.size() - 2));
  } else if (v.size() >= 2 && v.front() == '#' && v.back() == '#') {
    DataRecSetDate(&r, v.substr(1, v.size() - 2));
  } else if (v == "T" || v == "F") {
    DataRecSetBool(&r, v == "T");
  } else if (v.find_first_not_of("-0123456789") == std::string::npos) {
    DataRecSetInt(&r, std::stoll(v));
  } else {
    DataRecSetFloat(&r, std::stod(v));
  }
  return r;
}

// Next hands out pointers into the iterator's own strings, so they stay valid only while the
// iterator lives. Remove does nothing.
class TCellIterator : public TMyInterfacedObject, public IIterator {
 public:
  explicit TCellIterator(std::vector<std::string> names) : FNames(std::move(names)) {}
  bool HasNext() override { return FPos < FNames.size(); }
  void* Next() override { return const_cast<char*>(FNames[FPos++].c_str()); }
  void Remove() override {}

 private:
  std::vector<std::string> FNames;
  size_t FPos = 0;
};

class TFakeProvider : public TMyInterfacedObject, public ICalcExp {
 public:
  // Keys are plain cell names, "@offset:name" for GetOtherBbqValue and "fnN" for CallFunction, as
  // Serve builds them.
  std::map<std::string, TDataRec> Cells;
  std::string SelfName;
  std::vector<std::string> Log;
  // Only GetValue consults this flag, and it throws after logging, so the log still shows which
  // cell was asked for.
  bool ThrowOnGet = false;

  // "A1=5; B1='x'"
  void Load(const std::string& spec) {
    // Items are split at ';' and only their outer spaces are trimmed. For example, "A1=5; B1=2.5"
    // gives "A1=5" and "B1=2.5", while spaces around '=' stay part of the name or value. Items
    // that are blank or lack '=' are skipped.
    size_t pos = 0;
    while (pos < spec.size()) {
      size_t end = spec.find(';', pos);
      if (end == std::string::npos) end = spec.size();
      std::string item = spec.substr(pos, end - pos);
      pos = end + 1;
      const size_t b = item.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      item = item.substr(b, item.find_last_not_of(' ') - b + 1);
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
      if (name == "self")
        SelfName = value;
      else
        Cells[name] = ParseValue(value);
    }
  }

  // Entries are joined by single spaces, as in "v:A1 v:A1".
  std::string LogText() const {
    std::string s;
    for (const std::string& e : Log) s += (s.empty() ? "" : " ") + e;
    return s;
  }

  // An offset of -1 and the name A1 look up the key "@-1:A1".
  void GetOtherBbqValue(int32_t offset, const std::string& name, TDataRec* result) override {
    Log.push_back("o:" + std::to_string(offset) + ":" + name);
    Serve("@" + std::to_string(offset) + ":" + name, result);
  }
  void GetValue(const std::string& name, TDataRec* result) override {
    Log.push_back("v:" + name);
    if (ThrowOnGet) throw std::runtime_error("provider failed");
    Serve(name, result);
  }
  // Rows of one column: A1:A3.
  void GetCellArray(const std::string& range, IntfPtr<IIterator>& cells) override {
    Log.push_back("a:" + range);
    const size_t colon = range.find(':');
    const std::string from = range.substr(0, colon), to = range.substr(colon + 1);
    const size_t d1 = from.find_first_of("0123456789"), d2 = to.find_first_of("0123456789");
    if (d1 == std::string::npos || d2 == std::string::npos) return;
    std::vector<std::string> names;
    const int last = std::min(std::stoi(to.substr(d2)), 1000);
    for (int row = std::stoi(from.substr(d1)); row <= last; ++row)
      names.push_back(from.substr(0, d1) + std::to_string(row));
    cells = MakeIntf<TCellIterator>(std::move(names));
  }
  void GetSelfName(std::string& name) override {
    Log.push_back("s");
    name = SelfName;
  }
  // Always answers "NULL" and, unlike the other calls, adds nothing to the log.
  void GetTextValue(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string& text) override {
    text = "NULL";
  }
  // Arguments are logged as their text forms joined by '|', with byte 1 made visible, so a call on
  // 1 and "x" logs as f106(1|x).
  void CallFunction(int32_t number, const TExpParams* params, TDataRec* result) override {
    std::string e = "f" + std::to_string(number);
    if (params) {
      e += "(";
      for (int32_t i = 0; i < params->Count(); ++i) e += (i ? "|" : "") + Visible(DataRecToText((*params)[i]));
      e += ")";
    }
    Log.push_back(e);
    Serve("fn" + std::to_string(number), result);
  }
  // Every name counts as a cell, so name checks never reject a formula here.
  bool IsCellName(const std::string&) override { return true; }
  void SetReportName(const std::string&) override {}

 private:
  // A missing key leaves result untouched, so the caller's default null record is what an unknown
  // cell evaluates to.
  void Serve(const std::string& key, TDataRec* result) {
    auto it = Cells.find(key);
    if (it != Cells.end()) DataRecCopy(&it->second, result);
  }
};

}  // namespace calctest

namespace calctest {

// Cell types for the compiler: given names, then a fallback.
class TFakeChecker : public folium::TMyInterfacedObject, public folium::Izz2hzCheck {
 public:
  // "NULL" is answered with 'Z' before the map is consulted, so an entry for it in Types has no
  // effect. Other names not in Types get Fallback.
  std::map<std::string, char> Types;
  char Fallback = 'N';
  char GetCellDataType(const std::string& name) override {
    if (name == "NULL") return 'Z';
    auto it = Types.find(name);
    return it == Types.end() ? Fallback : it->second;
  }
};

}  // namespace calctest
