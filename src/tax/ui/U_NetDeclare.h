#pragma once
// The small progress window shown while declaration packages are sent.

#include <QDialog>

#include "tax/declare/U_NetDeclare.h"

class QLabel;
class QProgressBar;

namespace tax {

class TF_NetDeclare : public QDialog, public INetDeclareView {
 public:
  explicit TF_NetDeclare(QWidget* parent = nullptr);

  void ShowView() override;
  void CloseView() override;
  void SetMessage(const std::string& text) override;
  void SetProgressMax(int max) override;
  void StepProgress() override;
  QWidget* Owner() override { return this; }

  QLabel* lblMessage = nullptr;
  QProgressBar* pgbrDeclare = nullptr;
};

// The network-call object declares through this window.
void InstallNetDeclareWindow();

}  // namespace tax
