#include "platform/ipc/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string UniqueName(const char* what) { return std::string("LevyraTest") + what + std::to_string(::getpid()); }

TEST(SingleInstance, TheSecondHolderIsRefusedUntilTheFirstEnds) {
  const std::string name = UniqueName("Hold");
  {
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Acquire());
    platform::SingleInstance second(name);
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());
  }
  platform::SingleInstance third(name);
  EXPECT_TRUE(third.Acquire());
}

TEST(SingleInstance, AnotherProcessHandsTheRunningOneAMessage) {
  const std::string name = UniqueName("Send");
  EXPECT_FALSE(platform::SingleInstance::Send(name, 1134, 200));  // nobody listens yet

  platform::SingleInstance running(name);
  ASSERT_TRUE(running.Acquire());
  int received = 0;
  running.SetOnMessage([&](int message) { received = message; });
  std::atomic<int> sent{-1};
  std::thread sender([&] { sent = platform::SingleInstance::Send(name, 1134) ? 1 : 0; });
  QDeadlineTimer deadline(10000);
  while (sent < 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(received, 1134);
}

TEST(SingleInstance, WaitingForReleaseEndsWhenTheHolderLetsGo) {
  const std::string name = UniqueName("Release");
  EXPECT_TRUE(platform::SingleInstance::WaitForRelease(name, 0));  // never held

  auto holder = std::make_unique<platform::SingleInstance>(name);
  ASSERT_TRUE(holder->Acquire());
  EXPECT_FALSE(platform::SingleInstance::WaitForRelease(name, 50));

  std::atomic<int> released{-1};
  std::thread waiter([&] { released = platform::SingleInstance::WaitForRelease(name, 10000) ? 1 : 0; });
  holder.reset();
  waiter.join();
  EXPECT_EQ(released, 1);
  // the name is free for the next holder
  platform::SingleInstance next(name);
  EXPECT_TRUE(next.Acquire());
}

}  // namespace
