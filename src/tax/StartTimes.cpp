/*
 * Records startup timing marks and writes them to a file named by an environment variable.
 * FromEnvironment builds the recorder only when LEVYRA_START_TIMES is set, and the constructor
 * records "main" at the entry time. InstallStartupHooks swaps in an error display that prints to
 * stderr and a scripted login that signs in as admin with an empty password, then marks "login".
 * WatchFirstPaint filters the window's events; its first paint schedules a "painted" mark, writes
 * the file and ends the application.
 */
#include "tax/StartTimes.h"

#include "platform/codec/codec.h"
#include "platform/fs/tree.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_Login.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tax {

std::unique_ptr<TStartTimes> TStartTimes::FromEnvironment(Clock::time_point entered) {
  const char* file = std::getenv("LEVYRA_START_TIMES");
  // An unset or empty variable means no timing run, and the caller gets nullptr.
  if (!file || !*file) return nullptr;
  return std::unique_ptr<TStartTimes>(new TStartTimes(file, entered));
}

TStartTimes::TStartTimes(std::string file, Clock::time_point entered) : FFile(std::move(file)) {
  FMarks.emplace_back("main", entered);
}

void TStartTimes::Mark(const char* stage) { FMarks.emplace_back(stage, Clock::now()); }

void TStartTimes::Tell(std::string_view text) {
  std::fprintf(stderr, "tax: %s\n", platform::GbkToUtf8(text).c_str());
}

void TStartTimes::InstallStartupHooks() {
  TStartupHooks& hooks = StartupHooks();
  hooks.ShowError = [](const std::string& text) { Tell(text); };
  hooks.Login = [this](T_Global& global, std::string& taxpayerDir) {
    TF_Login dialog;
    dialog.Mode = 0;
    dialog.User = global.FUser;
    dialog.Pyrs = global.PyrManager();
    dialog.ShowBox = [](QWidget*, std::string_view text, int kind) {
      Tell(text);
      // Message box kind 2 answers No, kinds 3 and 8 Cancel, all others OK, so no dialog waits for
      // a user.
      return kind == 2 ? IDNO : kind == 3 || kind == 8 ? IDCANCEL : IDOK;
    };
    dialog.FormShow();
    dialog.edtname->setText(QStringLiteral("admin"));
    dialog.edtpass->clear();
    dialog.btbtMainClick();
    if (dialog.result() != QDialog::Accepted) return false;
    taxpayerDir = dialog.ChosenTaxpayerDir;
    Mark("login");
    return true;
  };
}

void TStartTimes::WatchFirstPaint(QWidget* window) {
  FWindow = window;
  window->installEventFilter(this);
}

bool TStartTimes::eventFilter(QObject* watched, QEvent* event) {
  // FPainted keeps later paints from scheduling a second write and exit.
  if (watched == FWindow && event->type() == QEvent::Paint && !FPainted) {
    FPainted = true;
    // the window's children paint in the same pass, after it
    QTimer::singleShot(0, this, [this] {
      Mark("painted");
      QApplication::exit(Write() ? 0 : 1);
    });
  }
  return QObject::eventFilter(watched, event);
}

bool TStartTimes::Write() const {
  std::string text;
  // Each mark becomes one line: the stage name, a space, then nanoseconds since the clock's epoch.
  for (const auto& [stage, moment] : FMarks)
    text += std::string(stage) + ' ' +
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count()) +
            '\n';
  if (!platform::WriteFileAtomic(FFile, text)) return true;
  std::fprintf(stderr, "tax: cannot write %s\n", FFile.c_str());
  return false;
}

}  // namespace tax
