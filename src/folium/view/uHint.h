#pragma once
// One balloon hint at a screen point, known by a number so that the code that
// showed it can hide it again (and nobody else's). It hides itself after
// five seconds and when clicked.

#include <cstdint>
#include <memory>
#include <string>

#include <QFont>

#include "folium/base/wintypes.h"

class QLabel;
class QTimer;

namespace folium {

class THintWindow {
 public:
  THintWindow();
  ~THintWindow();

  void ShowHint(int32_t x, int32_t y, int32_t id, const std::string& text);
  // Only the shown hint's id, or 0 for any.
  void HideHint(int32_t id);

  void SetHintBkColor(TColor c);
  void SetHintTextColor(TColor c);
  void SetHintFontName(const std::string& name);
  void SetHintFontSize(int32_t size);
  void SetHintFontStyle(uint8_t style);

  bool Visible() const;
  int32_t ShownId() const { return FShownId; }
  // Where the balloon stands and how wide it may grow.
  TPoint Position() const;
  int32_t MaxTipWidth() const { return FMaxTipWidth; }
  // How often the balloon was (re)shown: a repeat that changes nothing is not.
  int32_t ShowCount() const { return FShowCount; }
  QLabel* Widget() const { return FLabel.get(); }
  int32_t HideDelay() const { return FHideDelay; }

 private:
  void ApplyLook();

  std::unique_ptr<QLabel> FLabel;
  std::unique_ptr<QTimer> FTimer;
  int32_t FShownId = 0;
  TPoint FPoint{-1, -1};
  std::string FText;
  int32_t FHideDelay = 5000;
  int32_t FScreenWidth = 0, FScreenHeight = 0;
  int32_t FMaxTipWidth = 0;
  int32_t FShowCount = 0;
  TColor FBkColor, FTextColor;
  QFont FFont;
};

THintWindow& GetHintWindow();
void HideHintById(int32_t id);

}  // namespace folium
