#include "tax/ui/U_SysForm.h"

#include "folium/base/filefunc.h"
#include "folium/base/winmsg.h"
#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "platform/db/database.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/zip/archive.h"
#include "tax/core/RestoreSet.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_AppPubFunc.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DBLog.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_LoadProgress.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <system_error>

namespace tax {

namespace fs = std::filesystem;

namespace {

// Kept while there is no global object: what the freed one stood on.
std::string GKeptTaxpayerId;
std::string GKeptDataRoot;

fs::path Native(std::string_view stored) { return platform::ResolveStoredPath(stored); }

bool IsDir(std::string_view stored) { return folium::DirExists(stored); }

// A folder's stored path without the separator at its end: the swap puts
// its folders beside it.
std::string FolderName(std::string folder) {
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool MakeDirs(std::string_view stored) { return !stored.empty() && !platform::CreateFolders(Native(stored)); }

bool HasAnyFile(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) return true;
  return false;
}

std::string RoomText(std::uint64_t expanded) {
  const std::uint64_t mb = (RestoreRoomNeeded(expanded) + (std::uint64_t{1} << 20) - 1) >> 20;
  return "磁盘空间不足，恢复数据需要" + std::to_string(mb) + "MB可用空间";
}

// Why the extraction refused the archive, in the user's words; empty when
// the failure was none of the archive's.
std::string ExtractionRefusal(const std::string& why, std::uint64_t expanded) {
  std::string name;
  switch (platform::UnzipRefusalOf(why, &name)) {
    case platform::UnzipRefusal::Damaged: return "备份文件已损坏";
    case platform::UnzipRefusal::TooLarge: return "备份文件过大";
    case platform::UnzipRefusal::NoRoom: return RoomText(expanded);
    case platform::UnzipRefusal::NameRefused:
      return name.empty() ? "备份文件中含有不允许的文件名" : "备份文件中含有不允许的文件名：" + platform::Utf8ToGbk(name);
    case platform::UnzipRefusal::Other: break;
  }
  return {};
}

// The outcome of a backup or restore stands even when the log's database
// is not open.
void LogQuietly(int kind, std::string_view text) {
  try {
    WriteDBLog(kind, text);
  } catch (const std::exception&) {
  }
}

}  // namespace

namespace {

// The names of the folder's entries that begin with `prefix` and end with
// `suffix` (letter case ignored), greatest first; `ec` says why the folder
// could not be read whole.
std::vector<std::string> EntryNamesLatestFirst(const std::string& folder, std::string_view prefix,
                                               std::string_view suffix, std::error_code& ec) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(Native(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string stored = platform::FromNativePath(it->path());
    std::string name = stored.substr(stored.find_last_of('\\') + 1);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.size() < prefix.size() + suffix.size() ||
        !platform::SameNameNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix))
      continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

}  // namespace

std::string FindLatestEntryName(const std::string& folder, std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  const std::vector<std::string> names = EntryNamesLatestFirst(folder, prefix, suffix, ec);
  return names.empty() ? std::string() : names.front();
}

TBackupListing ListBackups(const std::string& folder, platform::ZipBudget& budget) {
  TBackupListing listed;
  std::error_code ec;
  std::vector<std::string> names = EntryNamesLatestFirst(folder, "Backup", ".zip", ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    listed.Unreadable = true;
    return listed;
  }
  for (std::string& name : names) {
    std::string reason;
    if (!platform::ZipEntryNames(Native(JoinPath(folder, name)), budget, &reason).empty()) {
      listed.Latest = std::move(name);
      break;
    }
    if (reason == platform::kArchiveTooLarge) listed.TooLarge.push_back(std::move(name));
    else if (reason == platform::kArchiveUnread) listed.Unread.push_back(std::move(name));
  }
  return listed;
}

std::string FindLatestBackup(const std::string& folder, std::vector<std::string>* tooLarge,
                             std::vector<std::string>* unread) {
  platform::ZipBudget budget;
  TBackupListing listed = ListBackups(folder, budget);
  if (tooLarge) *tooLarge = std::move(listed.TooLarge);
  if (unread) *unread = std::move(listed.Unread);
  return listed.Latest;
}

std::string DataVersionOf(const std::string& dataFolder) {
  std::error_code ec;
  if (!fs::is_regular_file(Native(DatabaseFileOf(dataFolder)), ec)) return {};
  TDBBase db;
  if (!db.Open(dataFolder, false)) return {};
  try {
    auto q = db.NewQuery();
    q->Open("select C_VERSION from B_INFO");
    return q->IsEmpty() ? std::string() : q->Fields(0).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

bool ReplaceFolderWith(const std::string& source, const std::string& target, const std::vector<std::string>& keep) {
  const fs::path live = Native(FolderName(target));
  if (live.empty() || !IsDir(source)) return false;
  // Copied beside the target and swapped in by renames: the next start
  // finds the old folder or the new one whatever moment the program dies.
  return platform::StageFolderCopy(Native(source), live) && !platform::SwapInStagedFolder(live, keep);
}

std::string WholeRestoreRefusal(const fs::path& dataRoot) {
  const fs::path folder = dataRoot.has_filename() ? dataRoot : dataRoot.parent_path();
  const std::string shown = platform::Utf8ToGbk(folder.string());
  switch (platform::SwapHindranceOf(folder)) {
    case platform::SwapHindrance::None: break;
    case platform::SwapHindrance::MountPoint:
      return "数据目录" + shown + "是一个挂载点，无法整体替换，不能恢复全部数据；可以恢复当前用户的数据。";
    case platform::SwapHindrance::Link:
      return "数据目录" + shown + "是一个链接，无法整体替换，不能恢复全部数据；可以恢复当前用户的数据。";
    case platform::SwapHindrance::ParentLocked:
      return "数据目录所在的目录" + platform::Utf8ToGbk(folder.parent_path().string()) +
             "不允许写入，无法整体替换数据目录，不能恢复全部数据；可以恢复当前用户的数据。";
  }
  return {};
}

std::uint64_t RestoreRoomNeeded(std::uint64_t expanded) {
  constexpr std::uint64_t kMargin = std::uint64_t{16} << 20;
  constexpr std::uint64_t kMost = (UINT64_MAX - kMargin) / 2;
  return std::min(expanded, kMost) * 2 + kMargin;
}

TF_SysForm::TF_SysForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TF_SysForm");
  setModal(true);
  ShowBox = [](QWidget* owner, std::string_view text, int kind) { return ShowMessageBox(owner, text, kind); };
  RebuildSystem = [] {
    if (G_MainForm) return folium::SendMessage(G_MainForm, folium::WM_RELOAD_GLOBAL, 0, 0) == 1;
    return RebuildGlobal();
  };
  RoomOnDisk = [](const std::string& folder) -> std::uint64_t {
    std::error_code ec;
    const fs::space_info room = fs::space(Native(folder), ec);
    return ec ? 0 : room.available;
  };
  ChoosePath = [this](const std::string& start) {
    const QString dir = QString::fromStdString(Native(start).string());
    const QString chosen =
        FMode == 1 ? QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录"), dir)
                   : QFileDialog::getOpenFileName(this, QString(), dir, QStringLiteral("Zip Files (*.zip)"));
    return chosen.isEmpty() ? std::string() : platform::FromNativePath(fs::path(chosen.toStdString()));
  };

  auto* layout = new QVBoxLayout(this);
  lblSelect = new QLabel(this);
  layout->addWidget(lblSelect);
  auto* row = new QHBoxLayout;
  edtDirectory = new QLineEdit(this);
  spbOpen = new QToolButton(this);
  spbOpen->setText(QStringLiteral("..."));
  row->addWidget(edtDirectory, 1);
  row->addWidget(spbOpen);
  layout->addLayout(row);
  auto* choice = new QHBoxLayout;
  rbAll = new QRadioButton(platform::toQ("全部数据"), this);
  rbcur = new QRadioButton(platform::toQ("当前用户"), this);
  rbAll->setChecked(true);
  choice->addWidget(rbAll);
  choice->addWidget(rbcur);
  choice->addStretch();
  layout->addLayout(choice);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnStart = new QPushButton(platform::toQ("开始"), this);
  btnStart->setDefault(true);
  btnClose = new QPushButton(platform::toQ("退出"), this);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  pnlInfo = new QWidget(this);
  auto* info = new QVBoxLayout(pnlInfo);
  info->setContentsMargins(0, 0, 0, 0);
  mmoInfo = new QPlainTextEdit(pnlInfo);
  mmoInfo->setReadOnly(true);
  info->addWidget(mmoInfo);
  layout->addWidget(pnlInfo);

  connect(spbOpen, &QToolButton::clicked, this, [this] { Browse(); });
  connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });

  SetProgramDir(T_Global::GetProgramDataDir());
}

TF_SysForm::~TF_SysForm() {
  if (FListing.valid()) {
    FListingBudget->Stop();
    FListing.wait();
  }
}

void TF_SysForm::SetProgramDir(const std::string& programDir) {
  FProgramDir = programDir;
  FTempDir = JoinPath(programDir, "temp");
  FExtractDir = RestoreExtractDir(programDir);
}

std::string TF_SysForm::DefaultFolder() const {
  std::string dir = FProgramDir;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return JoinPath(dir, "Backup");
}

void TF_SysForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TF_SysForm::FormShow() {
  const std::string folder = DefaultFolder();
  if (FMode == 1) {
    setWindowTitle(platform::toQ("数据备份"));
    lblSelect->setText(platform::toQ("请选择数据备份的目录："));
    edtDirectory->setText(platform::toQ(platform::ToDisplayPath(folder)));
  } else {
    setWindowTitle(platform::toQ("数据恢复"));
    lblSelect->setText(platform::toQ("请选择数据恢复的文件："));
    edtDirectory->setText(platform::toQ(platform::ToDisplayPath(folder)));
    FListingShown = edtDirectory->text();
    FListedFolder = folder;
    FListingBudget = std::make_shared<platform::ZipBudget>();
    // The window shows at once and is filled in when the listing ends; the
    // window waits for it when it goes.
    FListing = std::async(std::launch::async, [this, folder, budget = FListingBudget] {
      TBackupListing listed;
      try {
        listed = ListBackups(folder, *budget);
      } catch (...) {
        // told as a folder that could not be read, never in the exception's words
        listed = TBackupListing();
        listed.Unreadable = true;
      }
      QMetaObject::invokeMethod(this, [this] { ShowListing(); }, Qt::QueuedConnection);
      return listed;
    });
  }
  pnlInfo->setVisible(!mmoInfo->toPlainText().isEmpty());
  adjustSize();
}

void TF_SysForm::WaitForListing() {
  // The showing the listing posts may run among these events and take the
  // result first: then there is nothing left to wait for.
  while (FListing.valid() && FListing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ShowListing();
}

void TF_SysForm::ShowListing() {
  if (!FListing.valid()) return;
  const TBackupListing listed = FListing.get();
  const std::string& folder = FListedFolder;
  if (listed.Unreadable) mmoInfo->appendPlainText(platform::toQ("无法读取备份目录：" + platform::ToDisplayPath(folder)));
  // a path the user chose meanwhile stays
  if (!listed.Latest.empty() && edtDirectory->text() == FListingShown)
    edtDirectory->setText(platform::toQ(platform::ToDisplayPath(JoinPath(folder, listed.Latest))));
  // a backup passed over is named, not left unsaid
  for (const std::string& name : listed.TooLarge)
    mmoInfo->appendPlainText(
        platform::toQ("备份文件过大，无法读取：" + platform::ToDisplayPath(JoinPath(folder, name))));
  for (const std::string& name : listed.Unread)
    mmoInfo->appendPlainText(
        platform::toQ("备份文件未检查（读取限额已用完）：" + platform::ToDisplayPath(JoinPath(folder, name))));
  pnlInfo->setVisible(!mmoInfo->toPlainText().isEmpty());
  adjustSize();
}

void TF_SysForm::Browse() {
  std::string start;
  try {
    start = IsDir(FTempDir) ? FTempDir : T_Global::GetDataRoot();
  } catch (const std::exception&) {
    start = FProgramDir;
  }
  const std::string chosen = ChoosePath(start);
  if (!chosen.empty()) edtDirectory->setText(platform::toQ(platform::ToDisplayPath(chosen)));
}

void TF_SysForm::Info(std::string_view line) {
  mmoInfo->appendPlainText(platform::toQ(line));
  QApplication::processEvents();
}

std::vector<std::string> TF_SysForm::InfoLines() const {
  std::vector<std::string> lines;
  const QString text = mmoInfo->toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(platform::fromQ(line));
  return lines;
}

void TF_SysForm::SetRunning(bool running) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnClose, btnStart, spbOpen, edtDirectory})
    w->setEnabled(!running);
}

void TF_SysForm::Start() {
  if (FListing.valid()) {
    // The listing ends first, the window closed to a second start meanwhile:
    // the restore takes what it proposes.
    SetRunning(true);
    WaitForListing();
    SetRunning(false);
  }
  mmoInfo->clear();
  SetRunning(true);
  pnlInfo->show();
  adjustSize();
  QApplication::processEvents();
  bool closeAfter = false;
  try {
    if (FMode == 1) Backup();
    else closeAfter = Restore();
  } catch (const std::exception& e) {
    Info(e.what());
  }
  SetRunning(false);
  if (closeAfter) accept();
}

bool TF_SysForm::Backup() {
  // the data stays as it is until it is packed: no taxpayer manager beside
  const std::string root = T_Global::GetDataRoot();
  TBackupHold hold(Native(root));
  if (const std::string refusal = hold.Take(); !refusal.empty()) {
    Info(refusal);
    return false;
  }
  const std::string folder = platform::FromDisplayPath(platform::fromQ(edtDirectory->text()));
  if (folder.empty() || !MakeDirs(folder)) {
    Info("无法创建所指定的目录！");
    return false;
  }
  Info("开始备份数据...");
  const std::string archive = BackupFolderTo(root, folder, JoinPath(FProgramDir, "ziptemp"));
  if (!archive.empty()) {
    Info("数据备份成功！备份文件名为" + platform::ToDisplayPath(archive));
    LogQuietly(LOG_INFO, "数据备份成功！");
    return true;
  }
  Info("数据备份失败！");
  LogQuietly(LOG_ERROR, "数据备份失败！");
  return false;
}

bool TF_SysForm::Restore() {
  const std::string taxpayerDir = G_Global ? G_Global->FTaxpayerDir : std::string();
  if (ShowBox(this, "数据备份操作将覆盖所有现有数据和配置文件，确定继续吗？", 2) != IDYES) return false;
  const std::string archive = platform::FromDisplayPath(platform::fromQ(edtDirectory->text()));
  std::error_code ec;
  if (archive.empty() || !fs::is_regular_file(Native(archive), ec)) {
    Info("指定位置的文件不存在！");
    return false;
  }
  // one restore at a time, and none under the taxpayer manager
  const fs::path root = Native(T_Global::GetDataRoot());
  if (const fs::path waiting = WaitingRestore(root); !waiting.empty()) {
    Info(WaitingRestoreRefusal(waiting));
    return false;
  }
  platform::DataRootLock alone(root);
  if (!alone.Take(platform::DataRootLock::Kind::Alone)) {
    using Holder = platform::DataRootLock::Holder;
    Info(alone.Blocker() == Holder::Shared  ? "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再恢复数据。"
         : alone.Blocker() == Holder::Alone ? "系统正在恢复数据，请在数据恢复结束后再恢复数据。"
                                            : DataRootLockText(root));
    return false;
  }
  if (rbAll->isChecked()) {
    if (const std::string refusal = WholeRestoreRefusal(root); !refusal.empty()) {
      Info(refusal);
      return false;
    }
  }
  if (!RoomFor(archive)) return false;
  Info("开始恢复数据...");
  Info("正在关闭系统...");
  FSwapped.clear();
  FProgress = std::make_unique<TF_Progress>(this);
  FProgress->Start("系统文件恢复中", 10);
  try {
    GKeptDataRoot = T_Global::GetDataRoot();
    GKeptTaxpayerId = G_Global ? G_Global->FTaxpayerId : std::string();
    FreeGlobal();
  } catch (const std::exception&) {
    FProgress.reset();
    Info("系统关闭时出错，请保存工作后重新打开软件。");
    return false;
  }
  bool ok = false;
  try {
    ok = rbAll->isChecked() ? FullRestore(archive, taxpayerDir) : TaxpayerRestore(archive, taxpayerDir);
  } catch (const std::exception&) {
    // the live data was replaced whole or not at all; the user learns only
    // that the restore failed
    ok = false;
  }
  // the extracted backup holds the data root's key
  DeleteFolder(FExtractDir);
  Info("重新启动系统...");
  const bool started = Restart();
  if (!FSwapped.empty()) {
    // The old data goes only once the program runs on the restored data;
    // else it comes back and the program starts on it again.
    const fs::path swapped = Native(FSwapped);
    std::error_code dropped;
    fs::path left;
    if (started && ok) {
      Step("正在删除恢复前的数据...");
      RunLive([&] { dropped = platform::DropSwappedOutFolder(swapped, &left); });
    }
    if (started && ok && !dropped) {
      Info("系统重新启动完毕");
      if (!left.empty())
        Info("恢复前的数据留在" + platform::Utf8ToGbk(left.string()) + "，可以手工删除。");
    } else {
      ok = false;
      Info(dropped ? "无法移除恢复前的数据，正在还原原有数据..." : "系统无法使用恢复的数据启动，正在还原原有数据...");
      try {
        FreeGlobal();
      } catch (const std::exception&) {
      }
      Step("正在还原原有数据...");
      std::error_code back;
      RunLive([&] { back = platform::SwapBackOldFolder(swapped, FSwapCarried, &left); });
      if (back) {
        Info("原有数据还原失败，仍在" + platform::Utf8ToGbk(platform::KeptOldFolder(swapped).string()) +
             "，请重新打开软件。");
      } else {
        ProtectDataRoot(Native(GKeptDataRoot));
        Info("原有数据已还原");
        if (!left.empty())
          Info("恢复时留下的目录" + platform::Utf8ToGbk(left.string()) + "无法删除，可以手工删除。");
      }
      Info("重新启动系统...");
      Info(Restart() ? "系统重新启动完毕" : "系统重新启动时出错，请重新打开软件。");
    }
    FSwapped.clear();
  } else {
    Info(started ? "系统重新启动完毕" : "系统重新启动时出错，请重新打开软件。");
  }
  FProgress.reset();
  if (ok) {
    Info("数据恢复成功！");
    LogQuietly(LOG_INFO, "数据恢复成功！");
  } else {
    Info("数据恢复失败！");
    Info("请与Brellix联系");
    LogQuietly(LOG_ERROR, "数据恢复失败！");
  }
  return ok;
}

void TF_SysForm::Step(std::string_view text) {
  if (!FProgress) return;
  FProgress->lblMsg->setText(platform::toQ(text));
  FProgress->StepIt();
  QApplication::processEvents();
}

void TF_SysForm::RunLive(const std::function<void()>& work) {
  std::future<void> done = std::async(std::launch::async, work);
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  done.get();
}

bool TF_SysForm::Restart() {
  Step("系统重新启动中...");
  try {
    // the same test as the next start's when a kill comes first (SettleRestore)
    return RebuildSystem() && GlobalServes();
  } catch (const std::exception&) {
    return false;
  }
}

// The archive and the copy the swap makes of it fit on the data root's
// disk. Its directory is read here once, off the window's thread and
// within what a listing may cost, and kept for the extraction; one past
// that is refused before anything is written. Any other archive that does
// not open is left to the extraction to refuse.
bool TF_SysForm::RoomFor(const std::string& archive) {
  FExpanded = 0;
  FArchive = std::make_unique<platform::ZipReading>();
  platform::ZipEntryRead opened = platform::ZipEntryRead::NoArchive;
  RunLive([&] {
    platform::ZipBudget budget;
    opened = FArchive->Open(Native(archive), budget);
  });
  if (opened == platform::ZipEntryRead::TooLarge || opened == platform::ZipEntryRead::NoMemory ||
      opened == platform::ZipEntryRead::TooManyEntries) {
    FArchive.reset();
    Info("备份文件过大");
    return false;
  }
  if (opened != platform::ZipEntryRead::Read) return true;
  FExpanded = FArchive->ExpandedSize();
  std::string root;
  try {
    root = T_Global::GetDataRoot();
  } catch (const std::exception&) {
    root = FProgramDir;
  }
  if (RestoreRoomNeeded(FExpanded) <= RoomOnDisk(root)) return true;
  FArchive.reset();
  Info(RoomText(FExpanded));
  return false;
}

bool TF_SysForm::SwapIn(const std::string& source, const std::string& target, const std::vector<std::string>& keep) {
  const std::string t = FolderName(target);
  const fs::path live = Native(t);
  if (live.empty() || !IsDir(source)) return false;
  Step("正在复制恢复的数据...");
  // the extracted files are on the disk already: the copy needs the rest
  const auto roomForCopy = [&] { return RestoreRoomNeeded(FExpanded) / 2 <= RoomOnDisk(t); };
  if (!roomForCopy()) {
    Info(RoomText(FExpanded));
    return false;
  }
  std::error_code ec;
  RunLive([&] {
    const platform::TreeResult staged = platform::StageFolderCopy(Native(source), live);
    ec = staged ? platform::SwapInStagedFolder(live, keep, true) : std::make_error_code(std::errc::io_error);
  });
  if (ec) {
    // what the failed copy wrote is gone again: a disk still short of room
    // was filled by something else meanwhile
    if (!roomForCopy()) Info(RoomText(FExpanded));
    return false;
  }
  FSwapped = t;
  FSwapCarried = keep;
  return true;
}

bool TF_SysForm::Extract(const std::string& archive) {
  const auto failed = [this] {
    Info("解压文件失败！");
    return false;
  };
  DeleteFolder(FExtractDir);
  if (!MakeDirs(FExtractDir)) return failed();
  std::error_code ec;
  fs::permissions(Native(FExtractDir), fs::perms::owner_all, ec);  // it holds the data root's key
  Step("正在解压备份文件...");
  // An entry that would leave the folder refuses the whole archive; the
  // archive writes no more than it declares, for which there is room.
  platform::UnzipLimits limits;
  limits.maxTotal = limits.maxEntry = FExpanded;
  bool unzipped = false;
  std::string why;
  // the directory the room check read; gone with the extraction
  const std::unique_ptr<platform::ZipReading> opened = std::move(FArchive);
  RunLive([&] {
    unzipped = opened ? platform::UnzipTo(*opened, Native(FExtractDir), &why, limits)
                      : platform::UnzipTo(Native(archive), Native(FExtractDir), &why, limits);
  });
  if (!unzipped) {
    failed();
    if (const std::string refusal = ExtractionRefusal(why, FExpanded); !refusal.empty()) Info(refusal);
    return false;
  }
  Step("正在检查备份数据...");
  // The program's own folder is never taken from an archive: the live one,
  // with the local backups in it, stays.
  for (fs::directory_iterator it(Native(FExtractDir), ec), end; !ec && it != end; it.increment(ec))
    if (platform::SameNameNoCase(it->path().filename().string(), platform::kProgramDataName) &&
        !platform::DeleteTree(it->path()))
      return failed();
  return (!ec && HasAnyFile(Native(FExtractDir))) || failed();
}

bool TF_SysForm::FullRestore(const std::string& archive, const std::string& /*taxpayerDir*/) {
  Info("开始解压数据...");
  if (!Extract(archive)) return false;
  // databases only: the window stays live while they are read
  std::string refusal;
  RunLive([&] { refusal = PrepareWholeRestore(FExtractDir, GKeptDataRoot); });
  if (refusal.empty()) refusal = OpenWholeRestoreTasks(FExtractDir);
  if (!refusal.empty()) {
    Info(refusal);
    return false;
  }
  Info("开始还原数据...");
  // what the program keeps for itself (the backups among it) is no part of
  // a backup and stays
  if (!SwapIn(FExtractDir, GKeptDataRoot, {platform::kProgramDataName})) {
    Info("恢复系统数据库失败！");
    return false;
  }
  ProtectDataRoot(Native(GKeptDataRoot));
  return true;
}

bool TF_SysForm::TaxpayerRestore(const std::string& archive, const std::string& taxpayerDir) {
  if (!Extract(archive)) return false;
  if (const std::string refusal = PrepareTaxpayerRestore(FExtractDir, GKeptDataRoot, taxpayerDir, GKeptTaxpayerId);
      !refusal.empty()) {
    Info(refusal);
    return false;
  }
  if (!SwapIn(JoinPath(FExtractDir, taxpayerDir), JoinPath(GKeptDataRoot, taxpayerDir), {})) {
    Info("恢复系统数据库失败！");
    return false;
  }
  return true;
}

void TF_SysForm::closeEvent(QCloseEvent* event) {
  // a running backup or restore keeps the window
  if (!btnClose->isEnabled()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TF_SysForm::reject() {
  if (!btnClose->isEnabled()) return;
  QDialog::reject();
}

}  // namespace tax
