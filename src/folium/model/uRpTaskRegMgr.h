#pragma once
// The tasks installed on the machine, as the registry lists them:
//
//   HKEY_LOCAL_MACHINE\SOFTWARE\Corvane\Tabulo\TaskLists\<yyyymmddhhnnsszzz>
//       Caption, FileName, Guid, MainVersion, SecondVersion   (strings)
//
// Sub-keys are named by the local time they were written; older
// installations named them "Task...", which the manager renames once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Classes.h"

namespace folium {

inline constexpr std::string_view TaskListsKey = "SOFTWARE\\Corvane\\Tabulo\\TaskLists";

struct TTaskEntry {
  std::string Caption;
  std::string FileName;
  std::string Guid;
  std::string MainVersion;
  std::string SecondVersion;
  friend bool operator==(const TTaskEntry&, const TTaskEntry&) = default;
};

// 17 digits of the current local time: year, month, day, hour, minute,
// second, milliseconds.
std::string MakeTaskListKeyName();

class TTaskRegMgr : public rtl::TObject {
 public:
  // Gives old "Task..." sub-keys time-stamp names.
  TTaskRegMgr();
  ~TTaskRegMgr() override;

  // Reads the list anew.
  int32_t Count();
  // From the list last read (read first when never read); empty outside it.
  TTaskEntry GetTaskEntry(int32_t index);
  // Reads the list anew; -1 when no entry has that Guid and MainVersion.
  int32_t Find(std::string_view guid, std::string_view mainVersion);
  // In registry order, straight from the registry.
  bool FindEntry(std::string_view guid, std::string_view mainVersion, TTaskEntry& entry);
  std::vector<TTaskEntry> FindAllByGuid(std::string_view guid);

  // Sub-key names of the list last read, newest first.
  const std::vector<std::pair<std::string, TTaskEntry>>& Items() const { return FItems; }

 private:
  void ReadList();
  void RenameOldKeys();

  std::vector<std::pair<std::string, TTaskEntry>> FItems;
  bool FRead = false;
};

// The process-wide manager, made on first request.
TTaskRegMgr& taskRegMgr();

}  // namespace folium
