#pragma once
// Code tables shown in tree views and combo boxes, and the tree loader
// interface the code editors fill trees through.

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "folium/kit/treefunc.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace folium::kit {

// What the trees and lists read of a code table. The model's code tables
// fill it; the kit knows nothing else of them.
class ICodeSource {
 public:
  virtual int32_t count() const = 0;
  virtual std::string getCode(int32_t index) const = 0;
  virtual int32_t indexOf(std::string_view code) const = 0;
  virtual std::string GetCodeTextByindex(int32_t index, int32_t column) const = 0;
  virtual bool IsFlatCode() const = 0;
  virtual bool IsShowTopCode() const = 0;
  virtual int32_t getNextSilbing(int32_t index) const = 0;
  virtual int32_t getFirstChild(int32_t index) const = 0;
  virtual std::string getCodeParent(std::string_view code) const = 0;
  virtual bool CheckCodeCondition(const std::string& code, const std::string& reportName) const = 0;
  virtual std::string CalcTopCode(const std::string& reportName) const = 0;

 protected:
  ~ICodeSource() = default;
};

// {C9A4F305-B1DF-4E65-BFF7-685B416A48D9}
inline constexpr std::string_view IID_ITreeLoader = "{C9A4F305-B1DF-4E65-BFF7-685B416A48D9}";

class ITreeLoader : public virtual IInterface {
 public:
  virtual void Clear() = 0;
  // A new last child of parent (null: at the root).
  virtual HTREEITEM AddItems(HTREEITEM parent, const std::string& text) = 0;
};

class Ttreeviewload : public TMyInterfacedObject, public ITreeLoader {
 public:
  explicit Ttreeviewload(HWND tree, bool refCounted = true) : TMyInterfacedObject(refCounted), FTree(tree) {}
  void Clear() override;
  HTREEITEM AddItems(HTREEITEM parent, const std::string& text) override;

 private:
  HWND FTree;
};

// Adds "code text" of every code that passes the table's condition for the
// report, in table order, to a combo box or list (any widget that is one).
void FillComboWithCodes(HWND combo, const ICodeSource& code, int32_t column, const std::string& reportName);

// Fills the tree from the table (from topCode, or the table's own top code
// when empty), down to maxDepth levels below the first (0: one level), and
// expands the root item.
void LoadCodeTree(HWND tree, const ICodeSource& code, const std::string& topCode, const std::string& reportName,
                  int32_t maxDepth, int32_t column);

// Expands the path to the code's item, selects it and scrolls to it; null
// when the tree does not show it. An item stands for a code when its text
// is the code, or the code followed by a blank.
HTREEITEM SelectCodeInTree(HWND tree, const std::string& codeValue, const ICodeSource& code);

}  // namespace folium::kit
