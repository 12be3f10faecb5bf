// Test main for tests that need the Qt application object: widgets, fonts,
// painting. Runs on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestStart.h"

namespace {

// Threads of the pool still in the process, by the name Qt gives them.
int PoolThreads() {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "Thread (pooled)") ++count;
  }
  return count;
}

// A child process a test forks has the forking thread alone, where the
// painter would wait for pool threads that are not there: the pool lets its
// threads go first, and the child starts its own. Qt's wait for a thread
// ends before the thread does, and what is left of its end (a library
// giving back the thread's memory, such as GLib's slice allocator under its
// global lock) must not be cut off by the fork: a lock held there stays held
// in the child for ever, and the child's first pool thread waits on it.
void LetThePoolGo() {
  QThreadPool::globalInstance()->waitForDone();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PoolThreads() > 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // before Qt looks at the home folder
  levyra_test::StartTests();
  QApplication app(argc, argv);
  pthread_atfork(LetThePoolGo, nullptr, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
