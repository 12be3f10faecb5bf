/*
 * Keeps one cancel hook in a function-local static; SetProgressCancelHook replaces it and
 * ProgressCancelled runs it when set. Also holds the step, dispatch and cancel-check helper.
 */
#include "folium/base/uProgress.h"

#include <utility>

namespace folium {

namespace {
std::function<void()>& CancelHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetProgressCancelHook(std::function<void()> hook) { CancelHook() = std::move(hook); }

void ProgressCancelled() {
  if (CancelHook()) CancelHook()();
}

void StepProgressCheckCancel(IProgress* progress) {
  if (!progress) return;
  progress->StepIt(0);
  progress->ProcessMessages();
  progress->CheckCancel();
}

}  // namespace folium
