/*
 * TListenerMgr keeps (callback, kind) registrations in a vector and calls the matching ones at
 * once when Notify runs. TAsynListenerMgr queues posted notifications and folds a new one into a
 * queued one with an equal key and a compatible kind. For each newly queued entry it posts message
 * 3024 to its hidden window. The first of these messages that the event loop delivers drains the
 * whole queue into FInner, which holds the queued-notification listeners; any later messages find
 * the queue empty.
 */
#include "folium/base/uListener.h"

namespace folium {

TListenerMgr::~TListenerMgr() = default;

// A kind of -1 here matches a registration of proc under any kind. A registration made under -1
// matches only a request for -1.
int32_t TListenerMgr::IndexOfListener(int32_t kind, const TListenerProc& proc) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Proc == proc && KindMatches(FList[i], kind)) return static_cast<int32_t>(i);
  return -1;
}

void TListenerMgr::AddListener(int32_t kind, const TListenerProc& proc) {
  if (IndexOfListener(kind, proc) < 0) FList.push_back({proc, kind});
}

void TListenerMgr::RemoveListener(int32_t kind, const TListenerProc& proc) {
  int32_t i = IndexOfListener(kind, proc);
  // Only the first match is erased, so with kind -1 this is the earliest registration of proc
  // under any kind.
  if (i >= 0) FList.erase(FList.begin() + i);
}

void TListenerMgr::Notify(INotifyInfo* info, int32_t kind) {
  for (size_t i = 0; i < FList.size(); ++i) {
    // Notify(info, -1) reaches every registration; Notify(info, 5) skips one registered under -1.
    if (!KindMatches(FList[i], kind)) continue;
    try {
      FList[i].Proc(info);
    } catch (...) {
      // A failing listener must not keep the others from hearing about it.
    }
  }
}

void TListenerMgr::Clear() { FList.clear(); }

TAsynListenerMgr::TAsynListenerMgr()
    : FUtilWindow(std::make_unique<TUtilWindow>()), FInner(std::make_unique<TListenerMgr>()) {
  // The lambda captures this, so the destructor resets FUtilWindow first. Nothing can then reach
  // DeliverQueued on a half-destroyed manager.
  FUtilWindow->SetOnMessage([this](TMessage& msg) { DeliverQueued(msg); });
}

TAsynListenerMgr::~TAsynListenerMgr() {
  FUtilWindow.reset();  // nothing more is delivered
  // Drops the references held by the queued notifications.
  ClearQueue();
  FInner.reset();
}

void TAsynListenerMgr::AddListener(int32_t kind, const TListenerProc& proc) { FInner->AddListener(kind, proc); }

void TAsynListenerMgr::RemoveListener(int32_t kind, const TListenerProc& proc) {
  FInner->RemoveListener(kind, proc);
}

TAsynListenerMgr::TAsynEventInfo* TAsynListenerMgr::FindQueued(IAsynNotifyInfo* info, int32_t kind) {
  if (!info) return nullptr;
  const std::string key = info->GetKey();
  for (auto& entry : FQueue) {
    if (!entry.Info) continue;
    // Kind -1 on either side folds with any kind.
    if (!(kind == -1 || entry.Kind == -1 || entry.Kind == kind)) continue;
    if (entry.Info->GetKey() == key) return &entry;
  }
  return nullptr;
}

void TAsynListenerMgr::PostNotify(IAsynNotifyInfo* info, int32_t kind) {
  if (TAsynEventInfo* queued = FindQueued(info, kind)) {
    // When the newcomer cannot replace, it is dropped and the queued one is delivered. Either way
    // the entry keeps its place. Three posts keyed "grid" before the loop runs give one delivery.
    if (info && info->CanReplace()) queued->Info = info;
    return;
  }
  // Take the reference before posting, so a notification made with count 0
  // lives while it is queued.
  FQueue.push_back({IntfPtr<IAsynNotifyInfo>(info), kind});
  // The result is not checked. Without a window the entry stays queued until another 3024 arrives
  // or ClearQueue runs.
  PostMessage(FUtilWindow->Handle(), WM_ASYN_NOTIFY, 0, 0);
}

void TAsynListenerMgr::DeliverQueued(TMessage& msg) {
  if (msg.Msg != WM_ASYN_NOTIFY) return;
  while (!FQueue.empty()) {
    // Moved out first: a listener may queue more while it is served.
    TAsynEventInfo entry = std::move(FQueue.front());
    FQueue.pop_front();
    FInner->Notify(entry.Info.get(), entry.Kind);
  }
}

void TAsynListenerMgr::ClearQueue() { FQueue.clear(); }

}  // namespace folium
