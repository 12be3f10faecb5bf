#pragma once
// Value boxes for cells entered by ticking: a text cell whose codes come
// from a code table, shown as check boxes (several codes, joined with ",")
// or radio buttons (one code), and a logical cell shown as one check box or
// as a pair of radio buttons. Both register with the box-class registry.

#include <cstdint>
#include <string>
#include <vector>

#include "folium/kit/CheckGroupbox.h"

namespace folium {

class TDataCell;

struct TCheckInfo {
  int32_t Index = 0;
  std::string Code;
  std::string Text;
};

class TCodeCheckGroupbox : public kit::TCheckGroupBox {
 public:
  // At most this many codes are shown.
  static constexpr int32_t kMaxItems = 51;

  // A text cell whose input mode is check boxes (1) or radio buttons (2).
  static bool CanBindCell(TCell* cell);
  // Raises "can not bind to TCodeCheckGroupbox" for another cell, and
  // "没有找到代码组:" + name when the code table is missing.
  void BindCell(TCell* cell) override;
  void SetValueText(const std::string& text) override;
  bool GetEditable() override { return TCheckGroupBox::GetEditable(); }
  void LoadCodeItems();
  const std::vector<TCheckInfo>& CheckInfos() const { return FInfos; }

 protected:
  void Changed() override;

 private:
  TDataCell* BoundCell() const;
  void CheckFromValue(const std::string& text);

  std::vector<TCheckInfo> FInfos;
  bool FUpdating = false;
};

class TBoolCheckbox : public kit::TCheckGroupBox {
 public:
  // A logical cell whose input mode is check boxes (1) or radio buttons (2).
  static bool CanBindCell(TCell* cell);
  void BindCell(TCell* cell) override;
  // "T" or "F"; a text that begins the logic format before its "," counts as "T".
  void SetValueText(const std::string& text) override;

 protected:
  void Changed() override;

 private:
  TDataCell* BoundCell() const;
  std::string LogicFormat() const;
  bool FUpdating = false;
};

// Registers both classes once (code group first).
void RegisterCheckGroupBoxes();

}  // namespace folium
