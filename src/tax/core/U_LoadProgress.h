#pragma once
// The progress window: a message with a progress bar, or with two gauges
// (file and archive) while a ZIP operation runs. Every change processes
// pending events, so the program stays responsive on the GUI thread.
//
// The window can be closed (its close button or Escape): that is the user
// cancelling. StepIt and ZipProgress then answer false, and CheckCancel
// raises ECancelException, so the operation stops at its next step.

#include <QDialog>
#include <QPointer>

#include <string_view>

class QLabel;
class QProgressBar;

namespace tax {

class TF_Progress : public QDialog {
 public:
  // Stays in front of `owner` (by default the window active when it is
  // made) without belonging to it: the caller owns the window.
  explicit TF_Progress(QWidget* owner = nullptr);

  // Sets the message, readies the bar (0 of maximum) and shows the window.
  void Start(std::string_view message, int maximum);
  // False once the user has cancelled.
  bool StepIt();
  // Gauge1 := per-file percent, Gauge2 := per-archive percent. The caller
  // hides the bar and shows the gauges first. False once cancelled.
  bool ZipProgress(QObject* sender, int filePercent, int archivePercent);

  bool Cancelled() const { return FCancelled; }
  // Raises ECancelException once the user has cancelled.
  void CheckCancel() const;

  QLabel* lblMsg = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QProgressBar* Gauge1 = nullptr;
  QProgressBar* Gauge2 = nullptr;

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> FOwner;
  bool FCancelled = false;
};

}  // namespace tax
