#pragma once
// A data root made from the shipped template with two taxpayers, the second
// one in use; and a stand-in for a running Tax that takes message 1134.

#include "platform/fs/path.h"
#include "platform/ipc/single_instance.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_PyrManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/TempDir.h"

namespace levyra_test {

inline std::string Stored(const std::filesystem::path& p) { return platform::FromNativePath(p) + "\\"; }

class PyrRoot : public ::testing::Test {
 protected:
  static constexpr const char* kFirst = "110101000000001";
  static constexpr const char* kInUse = "110101000000002";

  void SetUp() override {
    // the stand-in's socket lies in a runtime folder of the test's
    run_ = std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", tmp_.path().string());
    MakeRoot("TaxReport");
  }

  // A fresh data root in the named folder of the temporary one.
  void MakeRoot(const std::string& folder) {
    root_ = tmp_.path() / folder;
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(DataTemplate(), root_, &reason)) << reason;
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(Stored(root_ / "system"), false));
    tax::TPyrManager pyrs(db);
    pyrs.FProgramDir = Stored(tmp_.path());
    pyrs.FDataRoot = Stored(root_);
    pyrs.Load();
    pyrs.Add(kFirst, "甲公司");
    pyrs.SetUsed(pyrs.Add(kInUse, ""));
  }

  std::string ProgramDir() const { return Stored(tmp_.path()); }
  std::string DataRoot() const { return Stored(root_); }
  bool FolderExists(const std::string& name) const { return std::filesystem::is_directory(root_ / name); }
  // The rows of the system database as they are now: "id|name|folder", "" when missing.
  std::string Row(const std::string& id) const {
    tax::TDBBase db;
    if (!db.Open(Stored(root_ / "system"), false)) return "<no database>";
    tax::TDBQuery q(db.Connection());
    q.Open("select C_Pyrsbh, C_Pyrmc, C_Path from B_pyr where C_Pyrsbh = :id collate binary", {id});
    if (q.Eof()) return {};
    return q.Fields(0).AsString() + "|" + q.Fields(1).AsString() + "|" + q.Fields(2).AsString();
  }

  TempDir tmp_;
  std::unique_ptr<EnvGuard> run_;
  std::filesystem::path root_;
};

// Holds a name on the data root the way Tax does, on a thread of its own,
// and counts the messages it takes; `onMessage` runs on that thread. With
// `ends`, it lets the name go on the first message, as Tax does when it
// closes.
class FakeTax {
 public:
  FakeTax(const std::filesystem::path& root, bool ends, std::function<void()> onMessage = {})
      : name_("LevyraTestTax" + std::to_string(::getpid()) + "_" + std::to_string(++serial_)) {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [this, root, ends, onMessage] {
          instance_ = new platform::SingleInstance(name_, root);
          held_ = instance_->Acquire();
          instance_->SetOnMessage([this, ends, onMessage](int message) {
            if (message != 1134) return;
            ++messages_;
            if (onMessage) onMessage();
            if (ends && instance_) {
              instance_->deleteLater();
              instance_ = nullptr;
            }
          });
        },
        Qt::BlockingQueuedConnection);
  }
  ~FakeTax() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          delete instance_;
          instance_ = nullptr;
          context_.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  FakeTax(const FakeTax&) = delete;
  FakeTax& operator=(const FakeTax&) = delete;

  const std::string& Name() const { return name_; }
  bool Held() const { return held_; }
  int Messages() const { return messages_; }

 private:
  static inline std::atomic<int> serial_{0};
  std::string name_;
  QThread thread_;
  QObject context_;
  platform::SingleInstance* instance_ = nullptr;
  bool held_ = false;
  std::atomic<int> messages_{0};
};

}  // namespace levyra_test
