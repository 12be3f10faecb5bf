#pragma once
// The progress interface that long operations report to, and its cancel
// exception. A missing progress object (null) is allowed everywhere.

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "rtl/exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

namespace folium {

// Raised with the message "cancel" when the user cancels; callers end the
// operation and drop it without a message.
using ECancelException = rtl::ECancelException;

class IProgress : public virtual IInterface {
 public:
  using TCancelEvent = std::function<void()>;

  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void AddLogLine(const std::string& text) = 0;
  virtual void StartRange(int32_t minimum, int32_t maximum, int32_t step, int32_t bar) = 0;
  virtual void MoveBy(int32_t amount, int32_t bar) = 0;
  virtual void StepIt(int32_t bar) = 0;
  virtual void SetPosition(int32_t position, int32_t bar) = 0;
  virtual bool GetCancelled() = 0;
  // Raises ECancelException when cancelled.
  virtual void CheckCancel() = 0;
  virtual void SetCancelButton(bool show, TCancelEvent onCancel) = 0;
  virtual void ShowTimeLeft(bool show, int32_t bar) = 0;
  // Keeps the program responsive: dispatches pending events.
  virtual void ProcessMessages() = 0;
  virtual HWND GetHandle() = 0;
};

// Advances bar 0 by one step, dispatches pending events and raises
// ECancelException when the user cancelled. Nothing for no progress object.
void StepProgressCheckCancel(IProgress* progress);

// What a progress window calls when its user cancels, besides its own
// cancel event: work the progress cannot see, such as a running script, is
// told to stop. The scripting layer installs the hook; none by default.
void SetProgressCancelHook(std::function<void()> hook);
void ProgressCancelled();

}  // namespace folium
