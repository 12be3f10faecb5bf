#pragma once
// The list of script events the system raises ("SUPPORTEVENT" in the
// program's script folder): each event with its description and its child
// routines, their declarations in the script language, descriptions and
// parameter lists. Script managers take from it which parameters of a child
// are objects or passed by reference, the events they offer and the text of
// a new event script.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folium {

struct TEventParam {
  std::string Name;
  std::string TypeName;
  uint8_t ByRef = 0;
};
using TEventParams = std::vector<TEventParam>;

struct TChildScriptEventInfo {
  std::string Name;
  std::string Declaration;
  std::string Description;
  TEventParams Params;
};

struct TScriptEventInfo {
  std::string Name;
  std::string Description;
  std::vector<TChildScriptEventInfo> Children;
};
using TarrayEventInfo = std::vector<TScriptEventInfo>;

class TScriptSupportEvent {
 public:
  // Empties both sections and reads the file. A missing or unreadable file
  // is no error: what was read so far stays.
  void LoadFromFile(const std::string& path);
  // The same over a text already in memory (lines by CR LF or LF).
  void LoadFromText(std::string_view text);

  int32_t GetSysEventCount() const { return int32_t(FSysEvents.size()); }
  TScriptEventInfo GetSysEvent(int32_t index) const;
  bool FindSysEvent(const std::string& name, TScriptEventInfo& info) const;

  int32_t GetTaskEventCount() const { return int32_t(FTaskEvents.size()); }
  TScriptEventInfo GetTaskEvent(int32_t index) const;
  bool FindTaskEvent(const std::string& name, TScriptEventInfo& info) const;

  // Without copying: nullptr when the section has no such event.
  const TScriptEventInfo* SysEvent(const std::string& name) const;
  const TScriptEventInfo* TaskEvent(const std::string& name) const;

 private:
  TarrayEventInfo FTaskEvents;
  TarrayEventInfo FSysEvents;
};

// The process-wide list, read from the program's script folder on first use.
TScriptSupportEvent& ScriptSupportEvent();

// The child of that name in an event (without regard to case), or nullptr.
const TChildScriptEventInfo* FindChildEvent(const TScriptEventInfo& event, const std::string& childName);

// A child's parameters from its declaration: the parameter text between the
// first "(" and the next ")" read as a routine's parameter list.
TEventParams ReadEventParams(const std::string& declaration);

// The routine name of a declaration line: after the first blank, up to "(",
// else ":", else ";".
std::string ReadRoutineName(const std::string& line);

}  // namespace folium
