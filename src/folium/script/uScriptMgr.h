#pragma once
// Script managers: the program's and each task's. A manager finds the event
// scripts of its "_script" folder, compiles each once and keeps it (or the
// fact that there is none) in its event cache, raises a child routine of an
// event directly or by its full name "event.child" with the parameters of
// the supported-event list, and writes the template of a new script.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "folium/base/uInterface.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/script/uRpLoger.h"
#include "folium/script/uScriptEngine.h"
#include "folium/script/uSupportEvent.h"
#include "rtl/Classes.h"
#include "rtl/Variants.h"

namespace folium {

class TTask;
class TScriptFolderMgr;

// Script kinds and their sub-folders.
enum TScriptKind : int32_t { skEvent = 0, skProc = 1, skUnit = 2 };

// One compiled event script; its routines are the event's children.
class TScriptEvent : public TMyInterfacedObject, public IScriptEvent {
 public:
  // Compiles the text; raises "编译错误!" when it has errors.
  TScriptEvent(TScriptFolderMgr& mgr, const std::string& name, const std::string& text);
  ~TScriptEvent() override;

  // The child routine, or null when the script declares none.
  IntfPtr<IScriptMethod> GetMethod(const std::string& childName);
  IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& childName) override;

  const std::string& Name() const { return FName; }
  TScriptEngine& Engine() { return *FEngine; }

 private:
  TScriptFolderMgr& FMgr;
  std::string FName;
  std::unique_ptr<TScriptEngine> FEngine;
};

// What the program's and the tasks' managers share: the folder, the task,
// the event cache and the two ways of raising an event.
class TScriptFolderMgr : public TScriptMgr {
 public:
  explicit TScriptFolderMgr(std::string folder);
  ~TScriptFolderMgr() override;

  void SetTask(TTask* task) { FTask = task; }
  TTask* Task() const { return FTask; }
  const std::string& Folder() const { return FFolder; }

  // Compiled once per name (without regard to case); a script that fails
  // to compile is logged and cached as no event.
  IntfPtr<IScriptEvent> GetEvent(const std::string& eventName) override;
  TScriptEvent* GetScriptEvent(const std::string& eventName);
  void ExecuteEvent(const std::string& fullName, const TScriptArgs& args) override;
  // A by-reference boolean comes back as the byte 0 or 1.
  void ExecuteEvent(const std::string& fullName, TScriptArgs& args, rtl::Variant& result) override;
  void ClearCache() { FCache.clear(); }

  // folder\event\, folder\proc\, folder\unit\; "?error?" for another kind.
  std::string ScriptFolder(int32_t kind) const;
  std::string ScriptPath(int32_t kind, const std::string& name) const;
  bool ScriptExists(int32_t kind, const std::string& name) const;
  bool LoadScript(int32_t kind, const std::string& name, std::string& text) const;
  bool LoadEventScript(const std::string& name, std::string& text) const { return LoadScript(skEvent, name, text); }
  bool LoadUnitScript(const std::string& name, std::string& text) const { return LoadScript(skUnit, name, text); }

  // The manager's section of the supported-event list: null in the base.
  virtual const TScriptEventInfo* FindSupportedEvent(const std::string& eventName) const;
  // The parameter list of a child in the manager's section, or null.
  const TEventParams* GetChildParams(const std::string& eventName, const std::string& childName) const;
  bool IsSupportedEvent(const std::string& eventName) const { return FindSupportedEvent(eventName) != nullptr; }
  virtual void ListEvents(rtl::TStrings& list) const;
  std::string GetTemplate(int32_t kind, const std::string& name) const;

  // The text of an include unit: this folder's, else the program's.
  void ResolveInclude(const std::string& name, std::string& text) const;
  virtual bool IsProgramMgr() const { return false; }

  // Where compilations and failed events are written; the engine log
  // unless set.
  void SetLoger(IntfPtr<IRpLoger> loger) { FLoger = std::move(loger); }
  IntfPtr<IRpLoger> Loger() const;

 private:
  std::string FFolder;
  TTask* FTask = nullptr;
  std::unordered_map<std::string, IntfPtr<TScriptEvent>> FCache;  // upper-cased name; null: none
  IntfPtr<IRpLoger> FLoger;
};

// The program's manager, over the "sysevent" section.
class TScriptSysMgr : public TScriptFolderMgr {
 public:
  using TScriptFolderMgr::TScriptFolderMgr;
  const TScriptEventInfo* FindSupportedEvent(const std::string& eventName) const override;
  void ListEvents(rtl::TStrings& list) const override;
  bool IsProgramMgr() const override { return true; }
};

// A task's manager, over the "taskevent" section.
class TScriptTaskMgr : public TScriptFolderMgr {
 public:
  using TScriptFolderMgr::TScriptFolderMgr;
  const TScriptEventInfo* FindSupportedEvent(const std::string& eventName) const override;
  void ListEvents(rtl::TStrings& list) const override;
};

// The program's manager on the folder of the running program + "_script".
TScriptSysMgr& ScriptSysMgr();

// Installs the task managers and the script classes that stand for tasks,
// reports and cells; the program calls it once at start.
void InstallScripting();

}  // namespace folium
