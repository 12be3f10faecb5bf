#pragma once
// Tax started for a measurement of its start-up: LEVYRA_START_TIMES names a
// file. Tax then logs in as the administrator with the empty password,
// through the login dialog's own check, to the taxpayer in use; it writes
// the moment each stage of the start-up ended into that file ("stage
// nanoseconds" lines, on the system's monotonic clock, so that the caller
// compares them with its own) and ends after the main window's first paint.
// Nothing is shown that would wait for a person: the boxes' texts go to the
// error output, answered as a closed box answers.

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace tax {

class TStartTimes : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  // Null unless the setting names a file; `entered` is main's first moment.
  static std::unique_ptr<TStartTimes> FromEnvironment(Clock::time_point entered);

  // The stage ends now.
  void Mark(const char* stage);
  // What a box would show, on the error output.
  static void Tell(std::string_view text);
  // The start-up's login (and its error boxes) without a person.
  void InstallStartupHooks();
  // At the end of the window's first paint: the stages written, the
  // program's event loop left (with 1 when the file was not written).
  void WatchFirstPaint(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TStartTimes(std::string file, Clock::time_point entered);
  bool Write() const;

  std::string FFile;
  QWidget* FWindow = nullptr;
  bool FPainted = false;
  std::vector<std::pair<const char*, Clock::time_point>> FMarks;
};

}  // namespace tax
