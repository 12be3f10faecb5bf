// Test main for tests that need the Qt application object: widgets, fonts,
// painting. Runs on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <pthread.h>

#include <cstdlib>

#include "support/TestStart.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // before Qt looks at the home folder
  levyra_test::StartTests();
  QApplication app(argc, argv);
  // A child process a test forks has the forking thread alone, where the
  // painter would wait for pool threads that are not there: the pool lets
  // its threads go first, and the child starts its own.
  pthread_atfork([] { QThreadPool::globalInstance()->waitForDone(); }, nullptr, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
