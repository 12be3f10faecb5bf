#pragma once
// Listener managers: tell interested objects about changes.
//
// TListenerMgr delivers at once, on the notifier's stack. TAsynListenerMgr
// can also queue notifications and deliver them from the event loop (message
// 3024 to its hidden window), folding repeated notifications with the same
// key into one, so that many changes in one operation cause one repaint.
// Everything runs on the GUI thread; callbacks must not add or remove
// registrations of the manager that is notifying them.

#include "folium/base/uInterface.h"
#include "folium/base/uUtilWindow.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folium {

// {12EEB5C3-1731-47CB-8565-9AF1277BDD0F}
inline constexpr std::string_view IID_INotifyInfo = "{12EEB5C3-1731-47CB-8565-9AF1277BDD0F}";

class INotifyInfo : public virtual IInterface {
 public:
  // The implementing object; a listener casts it to the class it expects.
  virtual rtl::TObject* GetSelf() = 0;
};

class IAsynNotifyInfo : public INotifyInfo {
 public:
  // Queued notifications with equal keys (case-sensitive) are folded.
  virtual std::string GetKey() = 0;
  virtual bool CanReplace() = 0;
};

// A callback bound to an object. Its identity is (object, code): two
// TListenerProc made from the same object and member function are equal.
class TListenerProc {
 public:
  TListenerProc() = default;

  template <class T>
  TListenerProc(T* object, void (T::*method)(INotifyInfo*))
      : FObject(object), FCall(&Thunk<T>) {
    static_assert(sizeof(method) <= sizeof(FCode), "member pointer too large");
    std::memcpy(FCode, &method, sizeof(method));
    FCodeSize = sizeof(method);
  }

  void operator()(INotifyInfo* info) const {
    if (FCall) FCall(FObject, FCode, info);
  }
  explicit operator bool() const { return FCall != nullptr; }
  bool operator==(const TListenerProc& other) const {
    return FObject == other.FObject && FCall == other.FCall && FCodeSize == other.FCodeSize &&
           std::memcmp(FCode, other.FCode, FCodeSize) == 0;
  }

 private:
  using Caller = void (*)(void* object, const unsigned char* code, INotifyInfo* info);
  template <class T>
  static void Thunk(void* object, const unsigned char* code, INotifyInfo* info) {
    void (T::*method)(INotifyInfo*);
    std::memcpy(&method, code, sizeof(method));
    (static_cast<T*>(object)->*method)(info);
  }

  void* FObject = nullptr;
  Caller FCall = nullptr;
  unsigned char FCode[2 * sizeof(void*)] = {};
  size_t FCodeSize = 0;
};

class TListenerMgr {
 public:
  TListenerMgr() = default;
  TListenerMgr(const TListenerMgr&) = delete;
  TListenerMgr& operator=(const TListenerMgr&) = delete;
  virtual ~TListenerMgr();

  // Nothing when the same callback is already registered for a matching kind.
  void AddListener(int32_t kind, const TListenerProc& proc);
  void RemoveListener(int32_t kind, const TListenerProc& proc);
  int32_t IndexOfListener(int32_t kind, const TListenerProc& proc) const;
  // Calls every matching callback in registration order; an exception in one
  // is dropped and the next one is served.
  void Notify(INotifyInfo* info, int32_t kind);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }

 private:
  struct TRegistration {
    TListenerProc Proc;
    int32_t Kind;
  };
  static bool KindMatches(const TRegistration& reg, int32_t kind) { return kind == reg.Kind || kind == -1; }

  std::vector<TRegistration> FList;
};

class TAsynListenerMgr : public TListenerMgr {
 public:
  TAsynListenerMgr();
  ~TAsynListenerMgr() override;

  // Listeners of queued notifications. The inherited operations keep serving
  // synchronous ones: mgr.TListenerMgr::AddListener(kind, proc).
  void AddListener(int32_t kind, const TListenerProc& proc);
  void RemoveListener(int32_t kind, const TListenerProc& proc);

  void PostNotify(IAsynNotifyInfo* info, int32_t kind);
  void ClearQueue();
  int32_t QueueCount() const { return static_cast<int32_t>(FQueue.size()); }
  HWND UtilWindowHandle() const { return FUtilWindow ? FUtilWindow->Handle() : 0; }

 private:
  struct TAsynEventInfo {
    IntfPtr<IAsynNotifyInfo> Info;
    int32_t Kind;
  };
  TAsynEventInfo* FindQueued(IAsynNotifyInfo* info, int32_t kind);
  void DeliverQueued(TMessage& msg);

  std::deque<TAsynEventInfo> FQueue;
  std::unique_ptr<TUtilWindow> FUtilWindow;
  std::unique_ptr<TListenerMgr> FInner;
};

}  // namespace folium
