#pragma once
// The backup and restore window: the whole data root into one ZIP file, and
// back from such a file, either whole or only the current taxpayer's folder.
// A backup packs data that does not change under it (TBackupHold): it is
// refused while the taxpayer manager has the data open, and no manager
// starts while it packs.
// A restore frees the global object, replaces the files and has the main
// window build a new one (message 1124).
//
// A restore never deletes before it has the new files: the archive is
// extracted whole (entries that would leave the folder refuse it), copied
// beside the folder it replaces and only then swapped in, so a failure
// leaves the old data as it was. Only data this program starts on replaces
// anything (RestoreSet.h): what a backup holds and nothing else. The
// program's own folder is never taken from an archive, and the extracted
// files go when the restore ends.
//
// The restore is one step, undone whole: the replaced data waits beside
// the restored data until the program has started on it and serves
// (GlobalServes), and comes back (the program started again on it) when
// that start fails. A program killed before it knew leaves the decision to
// its next start, which tries the restored data the same way
// (SettleRestore). A restore is refused at once while another waits for
// that start, and while the taxpayer manager has the data open (the window
// holds the data root's lock alone for the restore's length). An archive
// whose files, and the copy the swap makes of them, would not fit on the
// data root's disk is refused before anything is written; what it may
// write follows from what it declares, not from a fixed size. Its directory
// is read once, for that check and the extraction, within what a listing of
// the backup folder may cost; one past that is refused as too large,
// nothing written.

#include "platform/zip/budget.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace platform {
class ZipReading;
}

namespace tax {

class TF_Progress;

// The name of the folder's entry (file or folder, stored name) that begins
// with `prefix`, ends with `suffix` (letter case ignored) and is greatest in
// byte order; empty when there is none.
std::string FindLatestEntryName(const std::string& folder, std::string_view prefix = {},
                                std::string_view suffix = {});
// The backups of a folder ("Backup*.zip") looked at newest first (the
// greatest name), all within one budget, so that a folder of any number of
// large or damaged archives costs about what one does.
struct TBackupListing {
  // The newest that opens as an archive with entries: an empty or partial
  // file is passed over, unnamed. Empty when none does.
  std::string Latest;
  // Newer ones passed over unread, newest first (older ones too when none
  // opened): those whose directory alone would hold more than a listing may
  // (platform::kMaxListingBytes), and those the budget, spent on newer
  // ones, left unread.
  std::vector<std::string> TooLarge, Unread;
  // The folder could not be read (no folder at all is no failure: there is
  // no backup yet); nothing else is listed then.
  bool Unreadable = false;
};
TBackupListing ListBackups(const std::string& folder, platform::ZipBudget& budget);
// ListBackups within a budget of its own; the newest backup's name, or empty.
std::string FindLatestBackup(const std::string& folder, std::vector<std::string>* tooLarge = nullptr,
                             std::vector<std::string>* unread = nullptr);

// C_VERSION of B_INFO in the data folder's database; empty when it cannot be
// read.
std::string DataVersionOf(const std::string& dataFolder);

// Replaces the folder `target` by a copy of `source`: the copy is made
// beside the target first and swapped in by renaming, so a failed copy
// leaves the target untouched, and the start-up after a crash finds the old
// folder or the new one (platform::RecoverFolderSwap). A missing target is
// simply created. The entries of the target named in `keep` stay in it.
bool ReplaceFolderWith(const std::string& source, const std::string& target,
                       const std::vector<std::string>& keep = {});

// Why a whole restore cannot replace the data root where it is (a mount
// point, a link, a parent folder the user may not change), asked before
// anything is extracted; empty when it can.
std::string WholeRestoreRefusal(const std::filesystem::path& dataRoot);

// The room on the disk that a restore of an archive whose entries declare
// `expanded` bytes needs: the extracted files, the copy of them that is
// swapped in, and a margin for the start on them.
std::uint64_t RestoreRoomNeeded(std::uint64_t expanded);

class TF_SysForm : public QDialog {
 public:
  explicit TF_SysForm(QWidget* parent = nullptr);
  ~TF_SysForm() override;

  int FMode = 1;  // 1 backup, 2 restore; set before the window is shown

  // Shows a box (kinds of ShowMessageBox); tests answer it themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  // The rebuild of the global object after a restore: message 1124 to the
  // main window (a rebuild of our own when there is none). True when the
  // program started on the data.
  std::function<bool()> RebuildSystem;
  // The bytes free for the user on the disk of the folder (stored path);
  // tests give less.
  std::function<std::uint64_t(const std::string& folder)> RoomOnDisk;
  // The browse dialogs: a folder (backup) or a ZIP file (restore) from the
  // start folder; empty when cancelled.
  std::function<std::string(const std::string& start)> ChoosePath;

  // The folders the window works in; the program data folder by default.
  void SetProgramDir(const std::string& programDir);
  const std::string& TempDir() const { return FTempDir; }
  const std::string& ExtractDir() const { return FExtractDir; }

  // What showing the window does: caption, label and proposed path. The
  // backup folder is listed off the window's thread; the newest backup is
  // proposed when the listing ends, unless another path was chosen
  // meanwhile, and the backups it passed over unread, or the folder when it
  // could not be read, are named in the memo.
  void FormShow();
  // Waits for that listing, the windows live, and shows what it found,
  // unless the listing's own showing came first.
  void WaitForListing();
  void Browse();
  void Start();
  bool Backup();
  bool Restore();
  // The memo's lines.
  std::vector<std::string> InfoLines() const;

  QLabel* lblSelect = nullptr;
  QLineEdit* edtDirectory = nullptr;
  QToolButton* spbOpen = nullptr;
  QRadioButton* rbAll = nullptr;
  QRadioButton* rbcur = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnClose = nullptr;
  QWidget* pnlInfo = nullptr;
  QPlainTextEdit* mmoInfo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Info(std::string_view line);
  void SetRunning(bool running);
  void Step(std::string_view text);
  // Runs `work` off the window's thread while the windows stay live.
  void RunLive(const std::function<void()>& work);
  // The rebuild; true when the program serves on the data (GlobalServes).
  bool Restart();
  void ShowListing();
  bool RoomFor(const std::string& archive);
  bool SwapIn(const std::string& source, const std::string& target, const std::vector<std::string>& keep);
  bool Extract(const std::string& archive);
  bool FullRestore(const std::string& archive, const std::string& taxpayerDir);
  bool TaxpayerRestore(const std::string& archive, const std::string& taxpayerDir);
  std::string DefaultFolder() const;

  std::string FProgramDir;
  std::string FTempDir;
  std::string FExtractDir;
  bool FShown = false;
  std::unique_ptr<TF_Progress> FProgress;
  // The backup folder's listing, its budget (stopped when the window goes)
  // and the path shown while it runs.
  std::shared_ptr<platform::ZipBudget> FListingBudget;
  std::future<TBackupListing> FListing;
  std::string FListedFolder;
  QString FListingShown;
  // The archive being restored, its directory read once for the room check
  // and the extraction.
  std::unique_ptr<platform::ZipReading> FArchive;
  std::uint64_t FExpanded = 0;  // what the archive being restored declares
  // The folder swapped for the restored one, waiting beside it until the
  // program has started, and what the swap carried into the restored one.
  std::string FSwapped;
  std::vector<std::string> FSwapCarried;
};

}  // namespace tax
