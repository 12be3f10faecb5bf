#pragma once
// A restore is settled by a start that works. The restore window swaps the
// restored data in with the replaced data waiting beside it until the
// program has started on it (platform::SwapInStagedFolder keeping the old
// folder). A program killed before that start leaves the decision to its
// next start, which tries the restored data as the restore's restart does
// and keeps it only when the program serves on it; until then, across any
// number of kills, both stay whole.

#include "platform/fs/datalock.h"

#include <filesystem>
#include <string>

namespace tax {

// Where the restore window extracts an archive, below the program data
// folder (stored paths).
std::string RestoreExtractDir(const std::string& programDir);

// Whether the global object just started serves: a taxpayer open and the
// administrator's record one the login can check (LoginCheckable), so that
// the next start can log in.
bool GlobalServes();

// The folder whose restored data waits for a start to decide: the data root
// itself or one of its folders; empty when none.
std::filesystem::path WaitingRestore(const std::filesystem::path& dataRoot);

// Why another restore cannot begin while `waiting` (WaitingRestore) waits,
// naming where the old data waits.
std::string WaitingRestoreRefusal(const std::filesystem::path& waiting);

// The start's part, after EnsureDataRoot and before StartGlobal, with the
// program's parts installed and the single-instance lock held (it removes
// what only a dead program of ours can have left): what a killed restore
// left in the program's temporary folder goes (the extracted set, the
// extraction's working folders); then restored data that waits for a start
// (the data root, or one taxpayer's folder) is decided, with the data
// root's lock held alone (platform::DataRootLock: never while the taxpayer
// manager has the data open; a holder that lets go within a moment is
// waited for): it is started on as the restore's restart
// does (no login, the taxpayer in use); when that serves (GlobalServes) the
// replaced data goes, else it comes back first and then what the restore
// had carried over. The object is freed either way. The long file work runs
// off the calling thread while its events are processed.
//
// What to tell the user, empty when nothing waited: completed, not
// completed and put back, or not decided and why, with what stays behind
// and where. `startable` is false when the program must not start: the
// decision could not be made, or the old data could not be put back.
std::string SettleRestore(const std::filesystem::path& dataRoot, bool* startable = nullptr);

// What a program's start made of the data root.
struct TDataRootStart {
  enum class TOutcome { Ready, Refused, Failed };
  TOutcome Outcome = TOutcome::Ready;
  // Ready: what to tell the user (how a swap a crash cut short was
  // settled), mostly nothing; Refused: why the program does not start now;
  // Failed: why the data root could not be made usable.
  std::string Text;
  bool Ready() const { return Outcome == TOutcome::Ready; }
};

// The lock a start holds alone, besides the data root's, while it prepares
// the data root: a start that finds the data root's lock held waits for
// such a holder, which ends soon, and only a moment for another (a restore
// being made or decided).
inline constexpr const char* kPreparingLockName = "prepare";

// Tax's start on the data root, with the single-instance lock held and
// before SettleRestore. One program at a time changes the data root's
// layout: what the start finds to prepare (DataRootToPrepare: a first
// start, a swap a crash cut short) is made by EnsureDataRoot with the data
// root's lock held alone, and looked at again once it is held, so that a
// start after another that prepared it finds nothing and says nothing.
// Nothing to prepare, the start takes no lock (CheckDataRoot). Another
// start preparing it is waited for; a holder that is none (a restore being
// made or decided) only a moment. Held shared (the taxpayer manager runs),
// what is left to settle waits for a later start, unless the data root is
// not whole (refused).
TDataRootStart TaxStartOn(const std::filesystem::path& templateFolder, const std::filesystem::path& dataRoot);

// The taxpayer manager's start: refused at once, taking no lock, while a
// restore waits for Tax's start to decide it (so that it never stands in
// the way of that start); else the data root prepared as Tax's start
// prepares it, and the data root's lock held shared in `lock` for as long
// as the manager runs (Ready only), so that no restore is made or decided
// under it: a restore that runs or is being decided refuses the start.
TDataRootStart ManagerStartOn(const std::filesystem::path& templateFolder, const std::filesystem::path& dataRoot,
                              platform::DataRootLock& lock);

// What a backup of the whole data root holds while it packs, so that the
// data does not change under it: the data root's lock alone (never while
// the taxpayer manager has the data open, and no manager starts
// meanwhile), and a lock of its own name, taken first and let go last, by
// which one kept out tells a backup from a restore.
class TBackupHold {
 public:
  explicit TBackupHold(const std::filesystem::path& dataRoot);
  // Empty when held (or when there is no data root to hold); else why the
  // backup cannot pack now, nothing held.
  std::string Take();

 private:
  std::filesystem::path FRoot;
  platform::DataRootLock FMark;  // before FData: let go after it
  platform::DataRootLock FData;
};

// Why a lock of the data root cannot be taken when no program holds it
// (platform::DataRootLock::Holder::Unusable).
std::string DataRootLockText(const std::filesystem::path& dataRoot);

}  // namespace tax
