#include "tax/core/RestoreSettle.h"

#include "platform/codec/codec.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/zip/archive.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tax {

namespace fs = std::filesystem;

namespace {

std::string Display(const fs::path& p) { return platform::Utf8ToGbk(p.string()); }

// The file work of a decision runs off the thread of the windows, which
// meanwhile answer.
template <typename Work>
auto Answering(Work work) {
  if (!QCoreApplication::instance()) return work();
  auto done = std::async(std::launch::async, work);
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done.get();
}

// The start of the restore's restart, on what is in place now.
bool StartsAndServes() {
  TStartupHooks& hooks = StartupHooks();
  // the notice says what became of the restore; the failed start's own
  // error would only stand in its way
  const auto shown = std::exchange(hooks.ShowError, [](const std::string&) {});
  bool serves = false;
  try {
    serves = RebuildGlobal() && GlobalServes();
  } catch (...) {
    serves = false;
  }
  hooks.ShowError = shown;
  FreeGlobal();
  return serves;
}

// A manager's start that finds a restore waiting lets go at once (it takes
// the lock only after a first look, ManagerStartOn): a holder that
// brief is waited for.
bool TakeForDecision(platform::DataRootLock& lock) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!lock.Take(platform::DataRootLock::Kind::Alone)) {
    if (lock.Blocker() != platform::DataRootLock::Holder::Shared || std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The lock a backup holds alone for as long as it holds the data root's.
constexpr const char* kBackupMark = "backup";

// How long a start waits for a holder of the data root's lock that is no
// start preparing it (one that lets go at once) ...
constexpr auto kBriefWait = std::chrono::seconds(1);
// ... and at most for a start that prepares it.
constexpr auto kPreparingWait = std::chrono::seconds(60);

TDataRootStart Refused(std::string why) { return {TDataRootStart::TOutcome::Refused, std::move(why)}; }

// Why a start gives way to one that holds the data root alone and is no
// start preparing it: a backup packing, else a restore.
std::string HeldAloneRefusal(const fs::path& dataRoot, bool manager) {
  if (platform::DataRootLock(dataRoot, kBackupMark).HeldBy() == platform::DataRootLock::Holder::Alone)
    return manager ? "系统正在备份数据，请在数据备份结束后再打开纳税人管理。"
                   : "系统正在备份数据，请在数据备份结束后重新启动系统。";
  return manager ? "系统正在恢复数据，请在数据恢复结束后再打开纳税人管理。"
                 : "系统正在恢复数据，请在数据恢复结束后重新启动系统。";
}

// The data root prepared alone (`lock` held alone); then `lock` is held
// shared by a manager, let go by Tax.
TDataRootStart PrepareAlone(const fs::path& templateFolder, const fs::path& dataRoot, platform::DataRootLock& lock,
                            bool manager) {
  platform::DataRootLock preparing(dataRoot, kPreparingLockName);
  preparing.Take(platform::DataRootLock::Kind::Alone);
  std::string reason, notice;
  const bool made = EnsureDataRoot(templateFolder, dataRoot, &reason, &notice);
  preparing.Release();
  if (made && manager && lock.Share()) return {TDataRootStart::TOutcome::Ready, notice};
  lock.Release();
  if (!made) return {TDataRootStart::TOutcome::Failed, reason};
  return manager ? Refused(DataRootLockText(dataRoot)) : TDataRootStart{TDataRootStart::TOutcome::Ready, notice};
}

// The start's part on the layout (TaxStartOn, ManagerStartOn): `lock` held
// shared on Ready for a manager, let go for Tax.
TDataRootStart PrepareAtStart(const fs::path& templateFolder, const fs::path& dataRoot, platform::DataRootLock& lock,
                              bool manager) {
  using Holder = platform::DataRootLock::Holder;
  using Kind = platform::DataRootLock::Kind;
  const auto checked = [&] {
    std::string reason;
    if (CheckDataRoot(dataRoot, &reason)) return TDataRootStart{};
    lock.Release();
    return TDataRootStart{TDataRootStart::TOutcome::Failed, reason};
  };
  const platform::DataRootLock preparing(dataRoot, kPreparingLockName);
  const auto begun = std::chrono::steady_clock::now();
  for (;;) {
    Holder blocker = Holder::None;
    if (!DataRootToPrepare(dataRoot, templateFolder)) {
      if (!manager) return checked();
      if (lock.Take(Kind::Shared)) {
        if (!DataRootToPrepare(dataRoot, templateFolder)) return checked();
        // left to prepare by a start killed meanwhile
        lock.Release();
      } else {
        blocker = lock.Blocker();
      }
    } else if (lock.Take(Kind::Alone)) {
      // looked at again by PrepareAlone: what another start prepared meanwhile is not prepared again
      return PrepareAlone(templateFolder, dataRoot, lock, manager);
    } else if ((blocker = lock.Blocker()) == Holder::Shared) {
      // A manager keeps the data open, prepared by its start; what is still
      // to settle waits for a start that finds the data alone.
      if (DataRootToPrepare(dataRoot, templateFolder)) {
        if (!DataRootWhole(dataRoot))
          return Refused(manager ? "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再打开纳税人管理。"
                                 : "纳税人管理程序正在使用数据，请关闭纳税人管理程序后重新启动系统。");
        if (!manager) return checked();
        if (lock.Take(Kind::Shared)) return checked();
        blocker = lock.Blocker();
      }
    }
    if (blocker == Holder::Unusable) return Refused(DataRootLockText(dataRoot));
    const auto waited = std::chrono::steady_clock::now() - begun;
    if (blocker == Holder::Alone &&
        (waited > kPreparingWait || (waited > kBriefWait && preparing.HeldBy() != Holder::Alone)))
      return Refused(HeldAloneRefusal(dataRoot, manager));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string StaysText(const fs::path& left) {
  return "恢复时留下的目录" + Display(left) + "无法删除，可以手工删除。";
}

}  // namespace

std::string RestoreExtractDir(const std::string& programDir) { return JoinPath(JoinPath(programDir, "temp"), "backup"); }

bool GlobalServes() {
  return G_Global && !G_Global->FTaxpayerDir.empty() && LoginCheckable(G_Global->SysDB(), "admin");
}

fs::path WaitingRestore(const fs::path& dataRoot) {
  if (platform::OldFolderWaits(dataRoot)) return dataRoot;
  std::error_code ec;
  for (fs::directory_iterator it(dataRoot, ec), end; !ec && it != end; it.increment(ec))
    if (platform::OldFolderWaits(it->path())) return it->path();
  return {};
}

std::string WaitingRestoreRefusal(const fs::path& waiting) {
  return "上次的数据恢复尚未确定（恢复前的数据在" + Display(platform::KeptOldFolder(waiting)) +
         "），请重新启动系统后再恢复数据。";
}

std::string SettleRestore(const fs::path& dataRoot, bool* startable) {
  if (startable) *startable = true;
  // the extracted set holds the data root's key
  const fs::path extracted =
      platform::ResolveStoredPath(RestoreExtractDir(platform::FromNativePath(dataRoot / platform::kProgramDataName)));
  platform::DeleteTree(extracted);
  platform::SettleStaleExtractions(extracted);

  const fs::path waiting = WaitingRestore(dataRoot);
  if (waiting.empty()) return {};
  const fs::path kept = platform::KeptOldFolder(waiting);
  const auto refuse = [&](std::string text) {
    if (startable) *startable = false;
    return text;
  };
  platform::DataRootLock lock(dataRoot);
  if (!TakeForDecision(lock)) {
    using Holder = platform::DataRootLock::Holder;
    const std::string why = lock.Blocker() == Holder::Shared
                                ? "纳税人管理程序正在使用数据，请关闭纳税人管理程序后重新启动系统。"
                            : lock.Blocker() == Holder::Alone ? "系统正在恢复数据，请在数据恢复结束后重新启动系统。"
                                                              : DataRootLockText(dataRoot);
    return refuse("上次的数据恢复尚未确定：" + why);
  }
  if (StartsAndServes()) {
    fs::path left;
    // said completed only once that holds for every later start
    if (Answering([&] { return platform::DropSwappedOutFolder(waiting, &left); }))
      return refuse("上次的数据恢复尚未确定：无法移除恢复前的数据" + Display(kept) + "，系统无法启动。");
    std::string notice = "上次的数据恢复已经完成，系统使用恢复后的数据。";
    if (!left.empty()) notice += "恢复前的数据留在" + Display(left) + "，可以手工删除。";
    return notice;
  }
  fs::path left;
  const std::vector<std::string> carried = {platform::kProgramDataName};
  const bool whole = waiting == dataRoot;
  if (Answering([&] { return platform::SwapBackOldFolder(waiting, whole ? carried : std::vector<std::string>{}, &left); }))
    return refuse("上次的数据恢复没有完成，恢复前的数据无法放回，仍在" + Display(kept) + "。");
  ProtectDataRoot(dataRoot);
  std::string notice = "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。";
  std::error_code ec;
  if (!left.empty() && whole && fs::exists(left / platform::kProgramDataName, ec) &&
      !fs::exists(dataRoot / platform::kProgramDataName, ec))
    notice += "程序数据目录无法移回，仍在" + Display(left / platform::kProgramDataName) + "。";
  else if (!left.empty())
    notice += StaysText(left);
  return notice;
}

std::string DataRootLockText(const fs::path& dataRoot) {
  return "无法锁定数据目录" + Display(dataRoot) + "，请检查其中的program目录。";
}

TDataRootStart TaxStartOn(const fs::path& templateFolder, const fs::path& dataRoot) {
  platform::DataRootLock lock(dataRoot);
  return PrepareAtStart(templateFolder, dataRoot, lock, false);
}

TDataRootStart ManagerStartOn(const fs::path& templateFolder, const fs::path& dataRoot, platform::DataRootLock& lock) {
  const auto waits = [&dataRoot] {
    const fs::path waiting = WaitingRestore(dataRoot);
    return waiting.empty() ? std::string()
                           : "上次的数据恢复尚未确定（恢复前的数据在" + Display(platform::KeptOldFolder(waiting)) +
                                 "），请先启动系统，由它确定后再打开纳税人管理。";
  };
  if (std::string refusal = RootStartRefusal(dataRoot); !refusal.empty()) return Refused(refusal);
  if (std::string refusal = waits(); !refusal.empty()) return {TDataRootStart::TOutcome::Refused, refusal};
  TDataRootStart start = PrepareAtStart(templateFolder, dataRoot, lock, true);
  // a restore swapped in meanwhile by a program killed since
  if (std::string refusal = waits(); start.Ready() && !refusal.empty()) {
    lock.Release();
    return {TDataRootStart::TOutcome::Refused, refusal};
  }
  return start;
}

TBackupHold::TBackupHold(const fs::path& dataRoot) : FRoot(dataRoot), FMark(dataRoot, kBackupMark), FData(dataRoot) {}

std::string TBackupHold::Take() {
  using Holder = platform::DataRootLock::Holder;
  // a lock would make the data root: with none there, the backup fails on
  // its own
  std::error_code ec;
  if (!fs::is_directory(FRoot, ec)) return {};
  if (!FMark.Take(platform::DataRootLock::Kind::Alone)) {
    if (FMark.Blocker() == Holder::Unusable) return DataRootLockText(FRoot);
    return "系统正在备份数据，请在数据备份结束后再备份数据。";
  }
  if (FData.Take(platform::DataRootLock::Kind::Alone)) return {};
  FMark.Release();
  switch (FData.Blocker()) {
    case Holder::Shared: return "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再备份数据。";
    case Holder::Alone: return "系统正在恢复数据，请在数据恢复结束后再备份数据。";
    default: return DataRootLockText(FRoot);
  }
}

}  // namespace tax
