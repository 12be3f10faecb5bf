#pragma once
// Runs a call that would never return by itself on a thread of its own and
// asks it to stop, every millisecond, until it has returned. Asking
// repeatedly keeps the test free of a race with the call's start.

#include <atomic>
#include <chrono>
#include <thread>

namespace levyra_test {

void StopWhile(auto&& run, auto&& stop) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    run();
    done = true;
  });
  while (!done) {
    stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runner.join();
}

}  // namespace levyra_test
