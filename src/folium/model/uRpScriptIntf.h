#pragma once
// What the model asks of the scripting layer: the wrapper objects that
// implement the engine interfaces over tasks, report proxies and context
// cells, and a task's script manager through which it raises script events.
//
// Until the scripting layer installs its factories every request answers
// none: a task without a script manager skips its events, and the model
// hands out no wrappers.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/model/uRpAbstractTask.h"
#include "rtl/Variants.h"

namespace folium {

class TReportProxy;
class TContextCell;

// A sub-event of a script event: parameters set by name, run, read back.
class IScriptSubEvent : public virtual IInterface {
 public:
  virtual void SetParam(const std::string& name, const rtl::Variant& value) = 0;
  virtual void SetObjectParam(const std::string& name, rtl::TObject* object) = 0;
  // A canvas goes to scripts as "TCanvas"; nothing where scripts know no
  // such class.
  virtual void SetCanvasParam(const std::string& name, kit::TCanvas* canvas);
  // An exception raised by the script reaches the caller.
  virtual void Execute() = 0;
  virtual rtl::Variant GetParam(const std::string& name) = 0;
};

class IScriptEvent : public virtual IInterface {
 public:
  // Null when the event has no such sub-event.
  virtual IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& name) = 0;
};

// One argument of an event raised by its full name: a value, or an object
// (or a canvas) for a parameter of an object type.
struct TScriptArg {
  rtl::Variant Value;
  rtl::TObject* Object = nullptr;
  kit::TCanvas* Canvas = nullptr;
  TScriptArg() = default;
  TScriptArg(rtl::Variant value) : Value(std::move(value)) {}
  TScriptArg(rtl::TObject* object) : Object(object) {}
  TScriptArg(kit::TCanvas* canvas) : Canvas(canvas) {}
};
// In the order of the child's parameter list in the supported-event list.
using TScriptArgs = std::vector<TScriptArg>;

// A script manager over a "_script" folder (the program's or a task's).
class TScriptMgr : public rtl::TObject {
 public:
  ~TScriptMgr() override;
  // Null for an event the scripts do not define.
  virtual IntfPtr<IScriptEvent> GetEvent(const std::string& eventName) = 0;
  // "event.child" with one argument per parameter of the child; a failure
  // other than "cancel" is raised wrapped with the full name.
  virtual void ExecuteEvent(const std::string& fullName, const TScriptArgs& args) = 0;
  // The same, with by-reference parameters read back into args (integer,
  // boolean or string values) and the child's result (unassigned for a
  // procedure).
  virtual void ExecuteEvent(const std::string& fullName, TScriptArgs& args, rtl::Variant& result);
};

// The factories the scripting layer installs.
struct TScriptFactories {
  std::function<IntfPtr<ITask>(TTask*)> CreateRpTaskWraper;
  std::function<IntfPtr<IReport>(TReportProxy*)> GetReportWrapper;
  std::function<IntfPtr<IContextCell>(rtl::TObject* drawWrapper, TContextCell*)> GetContextCellWrapper;
  // Made by the task over task folder + "\_script", then given the task.
  std::function<std::unique_ptr<TScriptMgr>(const std::string& scriptDir, TTask*)> CreateScriptTaskMgr;
};

// Replaces the installed factories; empty members answer none.
void SetScriptFactories(TScriptFactories factories);

IntfPtr<ITask> CreateRpTaskWraper(TTask* task);
IntfPtr<IReport> GetReportWrapper(TReportProxy* proxy);
IntfPtr<IContextCell> GetContextCellWrapper(rtl::TObject* drawWrapper, TContextCell* cell);
std::unique_ptr<TScriptMgr> CreateScriptTaskMgr(const std::string& scriptDir, TTask* task);

// Runs eventName.subEventName without arguments when the manager and the
// event exist; answers whether it ran.
bool RunScriptEvent(TScriptMgr* mgr, const std::string& eventName, const std::string& subEventName);

}  // namespace folium
