#pragma once
// The engine's progress window (dialog 8800): status line, log, bar and a
// Cancel button. While it is shown every other window of the program is
// disabled; shows nest, and only the outermost show and hide act.
//
// The object does not count interface references: its creator frees it.

#include "folium/base/uProgress.h"
#include "folium/kit/myForms.h"
#include "folium/kit/uDlgRes.h"

#include <cstdint>
#include <string>

namespace folium::kit {

class TResProgress : public TDlgRes, public IProgress {
 public:
  // Status label, log, bar 0 and the Cancel button of the dialog; bar 1
  // names a control the dialog does not have.
  enum : int32_t {
    idStatus = 100,
    idLog = 101,
    idBar0 = 102,
    idBar1 = 1012,
    idText = 103,
    idCancel = 104,
  };
  // The log is emptied before a line is added once it holds more lines.
  static constexpr int32_t kMaxLogLines = 500;
  // The bar control counts to this at most; larger ranges are scaled down.
  static constexpr int32_t kMaxBarRange = 65535;

  TResProgress();
  ~TResProgress() override;

  void ShowDlg() override;
  void HideDlg() override;
  int32_t ShowCount() const { return FShowCount; }

  // IProgress
  void SetCaption(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void AddLogLine(const std::string& text) override;
  void StartRange(int32_t minimum, int32_t maximum, int32_t step, int32_t bar) override;
  void MoveBy(int32_t amount, int32_t bar) override;
  void StepIt(int32_t bar) override;
  void SetPosition(int32_t position, int32_t bar) override;
  bool GetCancelled() override { return FCancelled; }
  void CheckCancel() override;
  void SetCancelButton(bool show, TCancelEvent onCancel) override;
  void ShowTimeLeft(bool show, int32_t bar) override;
  void ProcessMessages() override;
  HWND GetHandle() override { return TWindow::GetHandle(); }

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // The factor by which a bar's positions are scaled down for its control.
  int32_t Divisor(int32_t bar) const { return FBars[bar & 1].Divisor; }
  int32_t Position(int32_t bar) const { return FBars[bar & 1].Position; }

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  struct TBar {
    int32_t Minimum = 0;
    int32_t Maximum = 0;
    int32_t Position = 0;
    int32_t Divisor = 1;
    int32_t Step = 0;
    // Milliseconds of a steady clock; 16 bits would wrap after 65 seconds.
    uint32_t StartTick = 0;
    uint32_t LastTick = 0;
    bool TimeLeft = false;
  };

  void ShowPosition(int32_t bar);
  void UpdateTimeLeft(int32_t bar);
  void EmptyLog();

  int32_t FShowCount = 0;
  TWindowList FDisabled;
  bool FCancelled = false;
  TCancelEvent FOnCancel;
  TBar FBars[2];
};

// The remaining-time text of a bar after elapsedMs since its start: the
// time per unit so far times the units left, e.g. "估计剩余时间：1分5秒".
std::string TimeLeftText(uint32_t elapsedMs, int32_t minimum, int32_t position, int32_t maximum);

}  // namespace folium::kit
