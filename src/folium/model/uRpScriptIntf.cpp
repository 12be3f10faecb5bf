/*
 * Keeps one process-wide set of scripting factories and passes each wrapper or manager request to
 * the matching member, answering null while that member is empty. SetScriptFactories replaces the
 * whole set, so requests made before it runs answer null.
 */
#include "folium/model/uRpScriptIntf.h"

namespace folium {

namespace {

// A function-local static, so the set is built on first use whatever the order in which
// translation units are initialized.
TScriptFactories& Factories() {
  static TScriptFactories f;
  return f;
}

}  // namespace

void IScriptSubEvent::SetCanvasParam(const std::string&, kit::TCanvas*) {}

TScriptMgr::~TScriptMgr() = default;

// The base version clears result and runs the by-value overload, leaving args as they were passed.
void TScriptMgr::ExecuteEvent(const std::string& fullName, TScriptArgs& args, rtl::Variant& result) {
  result = rtl::Variant();
  ExecuteEvent(fullName, static_cast<const TScriptArgs&>(args));
}

void SetScriptFactories(TScriptFactories factories) { Factories() = std::move(factories); }

IntfPtr<ITask> CreateRpTaskWraper(TTask* task) {
  const auto& f = Factories().CreateRpTaskWraper;
  return f ? f(task) : nullptr;
}

IntfPtr<IReport> GetReportWrapper(TReportProxy* proxy) {
  const auto& f = Factories().GetReportWrapper;
  return f ? f(proxy) : nullptr;
}

IntfPtr<IContextCell> GetContextCellWrapper(rtl::TObject* drawWrapper, TContextCell* cell) {
  const auto& f = Factories().GetContextCellWrapper;
  return f ? f(drawWrapper, cell) : nullptr;
}

std::unique_ptr<TScriptMgr> CreateScriptTaskMgr(const std::string& scriptDir, TTask* task) {
  const auto& f = Factories().CreateScriptTaskMgr;
  return f ? f(scriptDir, task) : nullptr;
}

bool RunScriptEvent(TScriptMgr* mgr, const std::string& eventName, const std::string& subEventName) {
  // The event is checked first, so an undefined event is skipped and reported as false instead of
  // reaching ExecuteEvent.
  if (!mgr || !mgr->GetEvent(eventName)) return false;
  mgr->ExecuteEvent(eventName + "." + subEventName, {});
  return true;
}

}  // namespace folium
