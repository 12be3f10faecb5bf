#pragma once
// The backup and restore window driven as a user drives it, over a started
// program on a fresh data root.

#include "platform/codec/qtext.h"
#include "platform/fs/datalock.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "tax/core/U_DBBase.h"
#include "tax/ui/U_SysForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StartedTax.h"

namespace levyra_test {

inline std::string Stored(const std::filesystem::path& p) { return platform::FromNativePath(p); }

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The first column of the first row a query gives on a data folder's
// database, opened as the program opens it; "" for no row.
inline std::string FirstValue(const std::filesystem::path& dataFolder, const std::string& sql) {
  tax::TDBBase db;
  if (!db.Open(Stored(dataFolder), false)) return "no database";
  try {
    auto q = db.NewQuery();
    q->Open(sql);
    return q->IsEmpty() ? std::string() : q->Fields(0).AsString();
  } catch (const std::exception&) {
    return "unreadable";
  }
}

// Adds entries (name, bytes) to an existing archive, the names' bytes as
// they are.
inline void AddEntries(const std::filesystem::path& archive,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), 0, &err);
  ASSERT_TRUE(z);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The names whose bytes differ or that only one side has.
inline std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                            const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SysFormFixture : public StartedTax {
 protected:
  void SetUp() override {
    StartedTax::SetUp();
    // the data root's lock file, as the first program that took the lock
    // left it: no change of a restore's
    platform::DataRootLock lock(root_);
    ASSERT_TRUE(lock.Take(platform::DataRootLock::Kind::Shared));
  }
  // The window shown; with `listed`, once its listing of the backup folder
  // has ended and been shown.
  std::unique_ptr<tax::TF_SysForm> Window(int mode, bool listed = true) {
    auto w = std::make_unique<tax::TF_SysForm>();
    w->FMode = mode;
    w->ShowBox = Boxes();
    w->SetProgramDir(Stored(programDir_.empty() ? tmp_.path() / "prog" : programDir_) + "\\");
    if (roomOnDisk_) w->RoomOnDisk = roomOnDisk_;
    w->show();
    QApplication::processEvents();
    // the backup folder is listed off the window's thread
    if (listed) w->WaitForListing();
    return w;
  }
  // A backup through the window; the archive's native path.
  std::filesystem::path Backup() {
    auto w = Window(1);
    // typed as the platform writes it
    w->edtDirectory->setText(QString::fromStdString((tmp_.path() / "bk").string()));
    w->btnStart->click();
    w->grab().save(QString::fromStdString((platform::ProgramFolder() / "sysform_backup.png").string()));
    const std::vector<std::string> lines = w->InfoLines();
    EXPECT_EQ(lines.front(), "开始备份数据...");
    EXPECT_EQ(lines.back().rfind("数据备份成功！备份文件名为" + (tmp_.path() / "bk").string() + "/Backup", 0), 0u)
        << lines.back();
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path() / "bk")) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::filesystem::path() : found.front();
  }
  // Runs a restore of the archive; the memo's lines.
  std::vector<std::string> Restore(const std::filesystem::path& archive, bool whole,
                                   const std::function<void(tax::TF_SysForm&)>& beforeRebuild = {}) {
    auto w = Window(2);
    w->edtDirectory->setText(platform::toQ(Stored(archive)));
    (whole ? w->rbAll : w->rbcur)->setChecked(true);
    tax::TF_SysForm* raw = w.get();
    w->RebuildSystem = [raw, beforeRebuild, rebuild = w->RebuildSystem] {
      if (beforeRebuild) beforeRebuild(*raw);
      return rebuild();
    };
    w->btnStart->click();
    closed_ = !w->isVisible();
    extractLeft_ = std::filesystem::exists(platform::ResolveStoredPath(w->ExtractDir()));
    return w->InfoLines();
  }
  std::filesystem::path Taxpayer() const { return root_ / kFirst; }

  std::filesystem::path programDir_;  // the window's program folder, when not the test's own
  // the room on the disk the window sees, when not the disk's
  std::function<std::uint64_t(const std::string&)> roomOnDisk_;
  bool closed_ = false;
  bool extractLeft_ = false;  // the extracted backup, the data root's key among it
};

}  // namespace levyra_test
