#pragma once
// A bound on every test of a binary. A test still running after it (a wait
// that never ends, a modal window nobody answers, a thread never joined)
// ends the binary at once, naming the test, long before CTest's timeout
// would, and so does a binary that hangs before its first test or after its
// last. LEVYRA_TEST_BOUND sets the bound in seconds for slower builds (the
// sanitizers', say).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace levyra_test {

class TestBound : public ::testing::EmptyTestEventListener {
 public:
  // Minutes: the longest tests take a minute on a quiet machine and three
  // times that beside other builds and test runs.
  static constexpr int kDefaultSeconds = 600;

  // Arms the bound from now on; called once, before RUN_ALL_TESTS.
  static void Install() {
    int seconds = kDefaultSeconds;
    if (const char* v = std::getenv("LEVYRA_TEST_BOUND"); v && std::atoi(v) > 0) seconds = std::atoi(v);
    // Never freed: the watchdog may still look at it while the process exits.
    auto* state = new State(std::chrono::seconds(seconds));
    state->Arm("the start of the binary");
    std::thread([state] { state->Watch(); }).detach();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestBound(state));
  }

 private:
  struct State {
    explicit State(std::chrono::seconds bound) : Bound(bound) {}
    const std::chrono::seconds Bound;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::string What;
    std::chrono::steady_clock::time_point Deadline;

    void Arm(std::string what) {
      {
        std::lock_guard lock(Mutex);
        What = std::move(what);
        Deadline = std::chrono::steady_clock::now() + Bound;
      }
      Changed.notify_one();
    }
    void Watch() {
      std::unique_lock lock(Mutex);
      for (;;) {
        const auto deadline = Deadline;
        if (Changed.wait_until(lock, deadline) == std::cv_status::timeout && Deadline == deadline) {
          std::fprintf(stderr, "\n%s: still running after %lld s, stopped by the test bound\n", What.c_str(),
                       static_cast<long long>(Bound.count()));
          std::fflush(stderr);
          std::abort();
        }
      }
    }
  };

  explicit TestBound(State* state) : FState(state) {}

  static std::string Name(const ::testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
  }
  void OnTestStart(const ::testing::TestInfo& test) override { FState->Arm(Name(test)); }
  void OnTestEnd(const ::testing::TestInfo& test) override { FState->Arm("what follows " + Name(test)); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { FState->Arm("the end of the binary"); }

  State* FState;
};

}  // namespace levyra_test
