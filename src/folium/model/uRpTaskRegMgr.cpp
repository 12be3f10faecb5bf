/*
 * Keeps the list of installed tasks, read from sub-keys under TaskListsKey in HKEY_LOCAL_MACHINE.
 * Each sub-key holds five string values, which ReadEntry and WriteEntry always handle together.
 * The single manager from taskRegMgr renames old "Task..." sub-keys to time-stamp names when it is
 * constructed. Count and Find reread the registry into FItems, reversing the key order
 * RegListKeyNames returns. GetTaskEntry reuses that cached list, so an index holds only for the
 * list last read. FindEntry and FindAllByGuid read the registry directly and ignore the cache.
 */
#include "folium/model/uRpTaskRegMgr.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "folium/base/regfunc.h"
#include "folium/base/strfunc.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

std::string SubKey(std::string_view name) { return std::string(TaskListsKey) + "\\" + std::string(name); }

TTaskEntry ReadEntry(std::string_view name) {
  const std::string key = SubKey(name);
  TTaskEntry e;
  e.Caption = RegReadStr(HKEY_LOCAL_MACHINE, key, "Caption");
  e.FileName = RegReadStr(HKEY_LOCAL_MACHINE, key, "FileName");
  e.Guid = RegReadStr(HKEY_LOCAL_MACHINE, key, "Guid");
  e.MainVersion = RegReadStr(HKEY_LOCAL_MACHINE, key, "MainVersion");
  e.SecondVersion = RegReadStr(HKEY_LOCAL_MACHINE, key, "SecondVersion");
  return e;
}

void WriteEntry(std::string_view name, const TTaskEntry& e) {
  const std::string key = SubKey(name);
  RegWriteStr(HKEY_LOCAL_MACHINE, key, "Caption", e.Caption);
  RegWriteStr(HKEY_LOCAL_MACHINE, key, "FileName", e.FileName);
  RegWriteStr(HKEY_LOCAL_MACHINE, key, "Guid", e.Guid);
  RegWriteStr(HKEY_LOCAL_MACHINE, key, "MainVersion", e.MainVersion);
  RegWriteStr(HKEY_LOCAL_MACHINE, key, "SecondVersion", e.SecondVersion);
}

}  // namespace

std::string MakeTaskListKeyName() {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(rtl::Now(), y, mo, d, h, mi, s, ms);
  // Each part is zero-padded to a fixed width, so the name is always 17 digits; a time of
  // 9:05:03.007 contributes "090503007".
  return rtl::Format("%.4d%.2d%.2d%.2d%.2d%.2d%.3d", y, mo, d, h, mi, s, ms);
}

TTaskRegMgr::TTaskRegMgr() { RenameOldKeys(); }

TTaskRegMgr::~TTaskRegMgr() = default;

void TTaskRegMgr::RenameOldKeys() {
  const TStringArray names = RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey);
  // Only the first name is tested. Once it no longer starts with "Task", nothing is renamed, which
  // is why the renaming happens only once.
  if (names.empty() || !startWith(names.front(), "Task")) return;
  // taken starts with every existing name, so a new time-stamp name can never equal a sub-key that
  // is still waiting to be renamed.
  TStringArray taken = names;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const TTaskEntry e = ReadEntry(*it);
    // The entry was read before its key is deleted, and it is written back under the new name
    // below.
    RegDelKey(HKEY_LOCAL_MACHINE, SubKey(*it));
    // The wait keeps successive names apart; a clock that did not move is waited out.
    std::string name;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      name = MakeTaskListKeyName();
    } while (std::find(taken.begin(), taken.end(), name) != taken.end());
    taken.push_back(name);
    WriteEntry(name, e);
  }
}

void TTaskRegMgr::ReadList() {
  const TStringArray names = RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey);
  FItems.clear();
  for (auto it = names.rbegin(); it != names.rend(); ++it) FItems.emplace_back(*it, ReadEntry(*it));
  FRead = true;
}

int32_t TTaskRegMgr::Count() {
  ReadList();
  return static_cast<int32_t>(FItems.size());
}

TTaskEntry TTaskRegMgr::GetTaskEntry(int32_t index) {
  if (!FRead) ReadList();
  // An index outside the cached list gives an entry whose strings are all empty.
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) return {};
  return FItems[static_cast<std::size_t>(index)].second;
}

int32_t TTaskRegMgr::Find(std::string_view guid, std::string_view mainVersion) {
  ReadList();
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].second.Guid == guid && FItems[i].second.MainVersion == mainVersion) return static_cast<int32_t>(i);
  return -1;
}

bool TTaskRegMgr::FindEntry(std::string_view guid, std::string_view mainVersion, TTaskEntry& entry) {
  // This walks the registry in its own order, not reversed, so with duplicates it may return a
  // different entry than the one Find's index points to.
  for (const auto& name : RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey)) {
    TTaskEntry e = ReadEntry(name);
    if (e.Guid == guid && e.MainVersion == mainVersion) {
      entry = std::move(e);
      return true;
    }
  }
  return false;
}

std::vector<TTaskEntry> TTaskRegMgr::FindAllByGuid(std::string_view guid) {
  std::vector<TTaskEntry> r;
  for (const auto& name : RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey)) {
    TTaskEntry e = ReadEntry(name);
    if (e.Guid == guid) r.push_back(std::move(e));
  }
  return r;
}

TTaskRegMgr& taskRegMgr() {
  static TTaskRegMgr instance;
  return instance;
}

}  // namespace folium
