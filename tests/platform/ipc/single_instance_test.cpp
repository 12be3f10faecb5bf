#include "platform/ipc/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Env.h"
#include "support/TempDir.h"

namespace {

std::string UniqueName(const char* what) { return std::string("LevyraTest") + what + std::to_string(::getpid()); }

namespace fs = std::filesystem;

// The names of these tests live in a runtime folder of their own, held on
// a data root of their own.
class TRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override { run_ = std::make_unique<levyra_test::EnvGuard>("XDG_RUNTIME_DIR", tmp_.path().string()); }
  void TearDown() override { run_.reset(); }

 private:
  levyra_test::TempDir tmp_;
  std::unique_ptr<levyra_test::EnvGuard> run_;
};
[[maybe_unused]] ::testing::Environment* const kRuntimeFolder = ::testing::AddGlobalTestEnvironment(new TRuntimeFolder);

class SingleInstance : public ::testing::Test {
 protected:
  levyra_test::TempDir data_;
  const fs::path root_ = data_.path() / "TaxReport";
};

TEST_F(SingleInstance, TheSecondHolderIsRefusedUntilTheFirstEnds) {
  const std::string name = UniqueName("Hold");
  {
    platform::SingleInstance first(name, root_);
    ASSERT_TRUE(first.Acquire());
    platform::SingleInstance second(name, root_);
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Blocker(), platform::DataRootLock::Holder::Alone);
  }
  platform::SingleInstance third(name, root_);
  EXPECT_TRUE(third.Acquire());
}

TEST_F(SingleInstance, AnotherProcessHandsTheRunningOneAMessage) {
  const std::string name = UniqueName("Send");
  EXPECT_FALSE(platform::SingleInstance::Send(name, root_, 1134, 200));  // nobody listens yet

  platform::SingleInstance running(name, root_);
  ASSERT_TRUE(running.Acquire());
  int received = 0;
  running.SetOnMessage([&](int message) { received = message; });
  std::atomic<int> sent{-1};
  std::thread sender([&] { sent = platform::SingleInstance::Send(name, root_, 1134) ? 1 : 0; });
  QDeadlineTimer deadline(10000);
  while (sent < 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(received, 1134);
}

TEST_F(SingleInstance, WaitingForReleaseEndsWhenTheHolderLetsGo) {
  const std::string name = UniqueName("Release");
  EXPECT_TRUE(platform::SingleInstance::WaitForRelease(name, root_, 0));  // never held

  auto holder = std::make_unique<platform::SingleInstance>(name, root_);
  ASSERT_TRUE(holder->Acquire());
  EXPECT_FALSE(platform::SingleInstance::WaitForRelease(name, root_, 50));

  std::atomic<int> released{-1};
  std::thread waiter([&] { released = platform::SingleInstance::WaitForRelease(name, root_, 10000) ? 1 : 0; });
  holder.reset();
  waiter.join();
  EXPECT_EQ(released, 1);
  // the name is free for the next holder
  platform::SingleInstance next(name, root_);
  EXPECT_TRUE(next.Acquire());
}

// Messages sent under the current runtime folder until one is taken or the
// time is up; whether it arrived.
bool Delivered(const std::string& name, const fs::path& root, int& received) {
  std::atomic<int> sent{-1};
  std::thread sender([&] { sent = platform::SingleInstance::Send(name, root, 1134, 2000) ? 1 : 0; });
  QDeadlineTimer deadline(10000);
  while (sent < 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  return sent == 1 && received == 1134;
}

// A folder under `base`, made, whose path is `length` bytes long; empty
// when `base` is too long for it.
fs::path FolderOfLength(fs::path base, size_t length) {
  if (base.string().size() + 2 > length) return {};
  while (base.string().size() < length) {
    const size_t left = length - base.string().size() - 1;  // past the separator
    base /= std::string(left > 250 ? 200 : left, 'd');
  }
  fs::create_directories(base);
  return base;
}

// Messages reach the holder however deep its runtime folder lies: the
// socket's path as long as Qt lets a local socket's address be, one byte
// past that, and far past it. The socket lies in that folder all the same, where
// every program of the user started under it looks, and goes with its
// holder.
TEST_F(SingleInstance, AMessageReachesTheHolderHoweverDeepTheRuntimeFolder) {
  levyra_test::TempDir tmp;
  const std::string name = UniqueName("Deep");
  for (const size_t socketPath : {size_t{106}, size_t{107}, size_t{2000}}) {
    SCOPED_TRACE(socketPath);
    const fs::path run =
        FolderOfLength(tmp.path() / std::to_string(socketPath), socketPath - (name.size() + 17) - 8);  // "/levyra/"
    if (run.empty()) continue;  // the temporary folder alone is deeper
    levyra_test::EnvGuard runtime("XDG_RUNTIME_DIR", run.string());
    fs::path socket;
    {
      platform::SingleInstance holder(name, root_);
      ASSERT_TRUE(holder.Acquire());
      socket = holder.SocketPath();
      EXPECT_EQ(socket.string().size(), socketPath);
      EXPECT_TRUE(holder.Listening());
      int received = 0;
      holder.SetOnMessage([&](int message) { received = message; });
      EXPECT_TRUE(Delivered(name, root_, received));
      EXPECT_TRUE(fs::is_socket(fs::symlink_status(run / "levyra" / socket.filename())));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
  }
}

// One holder per data root, whatever runtime folder a program was started
// under (a terminal without a login session has another or none); a data
// root of its own is another name, and its messages reach only its holder.
// Nothing lies in the shared temporary folder.
TEST_F(SingleInstance, OneHolderPerDataRootWhateverTheRuntimeFolder) {
  levyra_test::TempDir tmp;
  const fs::path first = tmp.path() / "run-first", second = tmp.path() / "run-second", shared = tmp.path() / "tmp";
  for (const fs::path& p : {first, second, shared}) fs::create_directories(p);
  levyra_test::EnvGuard temp("TMPDIR", shared.string());
  const std::string name = UniqueName("Roots");
  const fs::path other = data_.path() / "Other";

  std::unique_ptr<platform::SingleInstance> firstRoot;
  int firstReceived = 0;
  {
    levyra_test::EnvGuard run("XDG_RUNTIME_DIR", first.string());
    firstRoot = std::make_unique<platform::SingleInstance>(name, root_);
    ASSERT_TRUE(firstRoot->Acquire());
    firstRoot->SetOnMessage([&](int message) { firstReceived = message; });
  }
  {
    levyra_test::EnvGuard run("XDG_RUNTIME_DIR", second.string());
    platform::SingleInstance again(name, root_);
    EXPECT_FALSE(again.Acquire()) << "one data root, another runtime folder";
    EXPECT_FALSE(platform::SingleInstance::WaitForRelease(name, root_, 0));
    platform::SingleInstance otherRoot(name, other);
    ASSERT_TRUE(otherRoot.Acquire());
    int received = 0;
    otherRoot.SetOnMessage([&](int message) { received = message; });
    EXPECT_TRUE(Delivered(name, other, received));
    EXPECT_EQ(firstReceived, 0) << "the program on another data root is not asked to close";
  }
  {
    levyra_test::EnvGuard run("XDG_RUNTIME_DIR", first.string());
    EXPECT_TRUE(Delivered(name, root_, firstReceived));
  }
  EXPECT_TRUE(fs::is_empty(shared));
  struct stat st {};
  ASSERT_EQ(::stat((first / "levyra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder of the user's that others could enter is closed first; one
// that is a link to elsewhere is not used at all: the name is held all the
// same, only no message reaches its holder.
TEST_F(SingleInstance, TheRuntimeFolderIsTheUsersAlone) {
  levyra_test::TempDir tmp;
  const std::string name = UniqueName("Folder");
  const fs::path open = tmp.path() / "open", linked = tmp.path() / "linked", elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(open / "levyra");
  fs::permissions(open / "levyra", fs::perms::all);
  fs::create_directories(linked);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, linked / "levyra");
  {
    levyra_test::EnvGuard run("XDG_RUNTIME_DIR", open.string());
    platform::SingleInstance instance(name, root_);
    EXPECT_TRUE(instance.Acquire());
    EXPECT_TRUE(instance.Listening());
    EXPECT_EQ(fs::status(open / "levyra").permissions(), fs::perms::owner_all);
  }
  {
    levyra_test::EnvGuard run("XDG_RUNTIME_DIR", linked.string());
    platform::SingleInstance instance(name, root_);
    EXPECT_TRUE(instance.Acquire());
    EXPECT_FALSE(instance.Listening());
    platform::SingleInstance second(name, root_);
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

}  // namespace
