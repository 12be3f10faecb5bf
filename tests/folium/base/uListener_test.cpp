/*
 * TListenerMgr calls the callbacks registered for a notification's kind at once. There, -1 acts as
 * a wildcard only on the notifying side, registrations are unique per callback and kind, and
 * delivery goes on past a listener that throws. TAsynListenerMgr queues posted notifications and
 * folds those with the same key and kind into one entry. It hands them out when the Qt event loop
 * sends posted events. TInfo counts its live instances, so the tests can see when the queue
 * releases replaced, delivered or abandoned notifications. The last test checks
 * StepProgressCheckCancel against a progress object that cancels on its third step.
 */
#include "folium/base/uListener.h"

#include "folium/base/uProgress.h"
#include "folium/base/winmsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>
#include <string>
#include <vector>

namespace folium {
namespace {

// A notification about one thing (its key); counts the live ones.
class TInfo : public TMyInterfacedObject, public IAsynNotifyInfo {
 public:
  // Reset in SetUp. The count drops only as instances are destroyed, so it shows how many
  // notifications the queue still holds.
  static inline int Live = 0;
  TInfo(std::string key, std::string tag) : FKey(std::move(key)), FTag(std::move(tag)) { ++Live; }
  ~TInfo() override { --Live; }
  rtl::TObject* GetSelf() override { return this; }
  std::string GetKey() override { return FKey; }
  bool CanReplace() override { return true; }
  const std::string& Tag() const { return FTag; }

 private:
  std::string FKey, FTag;
};

class TListener {
 public:
  std::vector<std::string> Heard;
  std::string Name;
  bool Throws = false;
  void OnEvent(INotifyInfo* info) {
    // The notification is cast back through GetSelf to read its tag. A null one is recorded as
    // "(none)".
    Heard.push_back(info ? static_cast<TInfo*>(info->GetSelf())->Tag() : "(none)");
    if (Throws) throw std::runtime_error("listener failed");
  }
  void Other(INotifyInfo*) { Heard.push_back("other"); }
};

TEST(ListenerMgr, DeliversByKindWithOneWayWildcard) {
  struct Case {
    const char* Name;
    int32_t Registered, Notified;
    bool Reached;
  } cases[] = {
      {"same kind", 5, 5, true},
      {"other kind", 5, 6, false},
      {"notification of any kind reaches all", 5, -1, true},
      {"registration of any kind is reached only by -1", -1, 5, false},
      {"both any", -1, -1, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    // Each case uses a fresh manager, so registrations do not carry over between cases.
    TListenerMgr mgr;
    TListener l;
    mgr.AddListener(k.Registered, {&l, &TListener::OnEvent});
    IntfPtr<TInfo> info = MakeIntf<TInfo>("A1", "n");
    mgr.Notify(info.get(), k.Notified);
    EXPECT_EQ(l.Heard.size(), k.Reached ? 1u : 0u);
  }
}

TEST(ListenerMgr, RegistrationsAreUniquePerCallbackAndKind) {
  TListenerMgr mgr;
  TListener a, b;
  mgr.AddListener(1, {&a, &TListener::OnEvent});
  // Adding the same callback for the same kind again does not add a second registration.
  mgr.AddListener(1, {&a, &TListener::OnEvent});
  EXPECT_EQ(mgr.Count(), 1);
  mgr.AddListener(2, {&a, &TListener::OnEvent});
  mgr.AddListener(1, {&a, &TListener::Other});
  mgr.AddListener(1, {&b, &TListener::OnEvent});
  // A different kind, method or object each makes a separate registration.
  EXPECT_EQ(mgr.Count(), 4);
  // Removing with -1 takes the first registration of the callback, whatever its kind.
  mgr.RemoveListener(-1, {&a, &TListener::OnEvent});
  EXPECT_EQ(mgr.IndexOfListener(1, {&a, &TListener::OnEvent}), -1);
  // After the removal, a's kind-2 registration is first in the list.
  EXPECT_EQ(mgr.IndexOfListener(2, {&a, &TListener::OnEvent}), 0);
  mgr.RemoveListener(7, {&b, &TListener::OnEvent});  // nothing of that kind
  EXPECT_EQ(mgr.Count(), 3);
}

TEST(ListenerMgr, FailingListenerDoesNotStopTheOthers) {
  TListenerMgr mgr;
  TListener a, b, c;
  b.Throws = true;
  for (TListener* l : {&a, &b, &c}) mgr.AddListener(3, {l, &TListener::OnEvent});
  IntfPtr<TInfo> info = MakeIntf<TInfo>("k", "x");
  EXPECT_NO_THROW(mgr.Notify(info.get(), 3));
  // Each listener heard once, including b, which records before it throws.
  EXPECT_EQ(a.Heard.size() + b.Heard.size() + c.Heard.size(), 3u);
}

class AsynListenerTest : public ::testing::Test {
 public:
  void SetUp() override { TInfo::Live = 0; }
  void Post(const char* key, const char* tag, int32_t kind) {
    // The temporary IntfPtr is gone once the call returns, so only the manager's queue keeps the
    // TInfo alive.
    mgr->PostNotify(IntfPtr<TInfo>(new TInfo(key, tag)).get(), kind);
  }
  // Keeps the notification alive across the call, as notifiers do.
  std::unique_ptr<TAsynListenerMgr> mgr = std::make_unique<TAsynListenerMgr>();
  TListener l;
};

TEST_F(AsynListenerTest, FoldedPerKeyAndKindAndDeliveredOnceByTheEventLoop) {
  mgr->AddListener(1, {&l, &TListener::OnEvent});
  mgr->AddListener(2, {&l, &TListener::OnEvent});
  Post("A1", "first", 1);
  Post("B2", "b", 1);
  Post("A1", "second", 1);  // takes the place of "first"
  Post("A1", "kind 2", 2);  // another kind: its own entry
  EXPECT_TRUE(l.Heard.empty());
  // Three entries remain: A1 of kind 1 holding "second", B2, and A1 of kind 2. The folded entry
  // keeps the place of the first post, so "second" is heard before "b".
  EXPECT_EQ(mgr->QueueCount(), 3);
  EXPECT_EQ(TInfo::Live, 3);  // "first" was released when replaced
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(l.Heard, (std::vector<std::string>{"second", "b", "kind 2"}));
  EXPECT_EQ(mgr->QueueCount(), 0);
  EXPECT_EQ(TInfo::Live, 0);
  QCoreApplication::sendPostedEvents();  // the later 3024 messages find nothing
  EXPECT_EQ(l.Heard.size(), 3u);
}

TEST_F(AsynListenerTest, QueuedAnyKindAbsorbsLaterKinds) {
  TListener any;
  mgr->AddListener(-1, {&any, &TListener::OnEvent});
  mgr->AddListener(4, {&l, &TListener::OnEvent});
  Post("C3", "any", -1);
  Post("C3", "four", 4);  // folded into the -1 entry, which keeps its kind
  QCoreApplication::sendPostedEvents();
  // The folded entry reaches both the -1 listener and the kind-4 listener, and carries the later
  // "four" notification.
  EXPECT_EQ(any.Heard, (std::vector<std::string>{"four"}));
  EXPECT_EQ(l.Heard, (std::vector<std::string>{"four"}));
}

TEST_F(AsynListenerTest, SynchronousAndQueuedListenersOnOneManager) {
  TListener sync;
  // The base class's AddListener makes a synchronous registration. Notify reaches only that
  // listener, and the queued one hears nothing.
  mgr->TListenerMgr::AddListener(1, {&sync, &TListener::OnEvent});
  mgr->AddListener(1, {&l, &TListener::OnEvent});
  IntfPtr<TInfo> now = MakeIntf<TInfo>("D", "now");
  mgr->Notify(now.get(), 1);
  EXPECT_EQ(sync.Heard, (std::vector<std::string>{"now"}));
  EXPECT_TRUE(l.Heard.empty());
}

TEST_F(AsynListenerTest, NotificationQueuedDuringDeliveryIsNotLost) {
  struct TRequeue {
    AsynListenerTest* Test;
    int Calls = 0;
    void OnEvent(INotifyInfo* info) {
      Test->l.Heard.push_back(static_cast<TInfo*>(info->GetSelf())->Tag());
      // A listener that changes the same cell again while being told.
      if (++Calls == 1) Test->Post("E5", "again", 1);
    }
  } requeue{this};
  mgr->AddListener(1, {&requeue, &TRequeue::OnEvent});
  Post("E5", "first", 1);
  QCoreApplication::sendPostedEvents();
  // The repost made during delivery is not lost in the entry being delivered. It is delivered too,
  // within the same sendPostedEvents.
  EXPECT_EQ(l.Heard, (std::vector<std::string>{"first", "again"}));
}

TEST_F(AsynListenerTest, DestroyedManagerReleasesWithoutDelivery) {
  mgr->AddListener(1, {&l, &TListener::OnEvent});
  Post("F6", "never", 1);
  // Destroying the manager destroys its helper window and releases the queued notification. Later
  // posted events then deliver nothing.
  const HWND window = mgr->UtilWindowHandle();
  EXPECT_TRUE(IsWindow(window));
  mgr.reset();
  EXPECT_EQ(TInfo::Live, 0);
  EXPECT_FALSE(IsWindow(window));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(l.Heard.empty());
}

// A progress object that cancels on the third step.
class TStepProgress : public TMyInterfacedObject, public IProgress {
 public:
  TStepProgress() : TMyInterfacedObject(false) {}
  int Steps = 0, Pumps = 0;
  void SetCaption(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  void AddLogLine(const std::string&) override {}
  void StartRange(int32_t, int32_t, int32_t, int32_t) override {}
  void MoveBy(int32_t, int32_t) override {}
  // Only bar 0 counts as a step.
  void StepIt(int32_t bar) override { Steps += bar == 0; }
  void SetPosition(int32_t, int32_t) override {}
  bool GetCancelled() override { return Steps >= 3; }
  void CheckCancel() override {
    if (GetCancelled()) throw ECancelException();
  }
  void SetCancelButton(bool, TCancelEvent) override {}
  void ShowTimeLeft(bool, int32_t) override {}
  void ProcessMessages() override { ++Pumps; }
  HWND GetHandle() override { return 0; }
};

TEST(Progress, StepCheckCancel) {
  // A null progress is accepted without a throw.
  EXPECT_NO_THROW(StepProgressCheckCancel(nullptr));
  TStepProgress p;
  StepProgressCheckCancel(&p);
  StepProgressCheckCancel(&p);
  try {
    StepProgressCheckCancel(&p);
    FAIL() << "not cancelled";
  } catch (const ECancelException& e) {
    EXPECT_EQ(e.Message(), "cancel");
  }
  // The third call still steps and pumps messages before the cancel check throws.
  EXPECT_EQ(p.Steps, 3);
  EXPECT_EQ(p.Pumps, 3);
}

}  // namespace
}  // namespace folium
