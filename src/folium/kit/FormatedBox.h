#pragma once
// Formatted boxes: small kit windows that show (and descendants may edit)
// one cell's value in the cell's font, colour, text layout and zoom, and
// the process-wide registry of box classes the views pick from.
//
// A box is two-phase like every kit window: construct, then Create(parent).
// Handed out as IFormatedBox it lives as long as references to it exist
// (the last _Release frees it); an owner that uses it only through the
// class keeps it in a unique_ptr instead.

#include "folium/base/uInterface.h"
#include "folium/kit/Graphics.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/kit/winctrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace folium {
class TCell;  // the report model's cell; boxes only keep a pointer
}

namespace folium::kit {

struct TSinglePoint {
  float X = 0;
  float Y = 0;
  friend bool operator==(const TSinglePoint&, const TSinglePoint&) = default;
};

inline TSinglePoint SinglePoint(float x, float y) { return TSinglePoint{x, y}; }

// Name, height, size, style and colour agree; false when either is missing.
bool FontsEqual(const TFont* a, const TFont* b);

class IFormatedBox : public virtual IInterface {
 public:
  using TChangeEvent = std::function<void(IFormatedBox* box, std::string& value, bool& done)>;
  // Asks the owner to act: '' (move on), "left", "up", "right", "down".
  using TBoxNotifyEvent = std::function<void(rtl::TObject* sender, const std::string& what)>;
  using TCanEditEvent = std::function<void(rtl::TObject* sender, bool& allow)>;

  virtual void SetFocus() = 0;
  virtual void SetOnNotify(TBoxNotifyEvent e) = 0;
  virtual void SetOnCanEdit(TCanEditEvent e) = 0;
  virtual TColor GetColor() = 0;
  virtual void SetColor(TColor color) = 0;
  virtual TTextLayoutRec GetTextLayout() = 0;
  virtual void SetTextLayout(const TTextLayoutRec& layout) = 0;
  // Repaints when the flags change.
  virtual void SetLayoutFlags(uint16_t flags) = 0;
  virtual const TFont& GetFont() = 0;
  virtual void SetFont(const TFont& font) = 0;
  virtual std::string GetValueText() = 0;
  virtual void SetValueText(const std::string& text) = 0;
  virtual void ShowBox() = 0;
  virtual void BindCell(TCell* cell) = 0;
  virtual TCell* GetCell() = 0;
  // Repaints when either factor changes.
  virtual void SetScale(TSinglePoint scale) = 0;
  virtual TSinglePoint GetScale() = 0;
  virtual void SetScaleY(float y) = 0;
  virtual float GetScaleY() = 0;
  virtual void SetScaleX(float x) = 0;
  virtual float GetScaleX() = 0;
  virtual HWND GetParentHandle() = 0;
  virtual void SetParentHandle(HWND parent) = 0;
  virtual void DrawContent(TCanvas& canvas, const TRect& rect, float scaleX, float scaleY, uint16_t flags) = 0;
  virtual void SetOnChange(TChangeEvent e) = 0;
  // The box's kit window.
  virtual TWindow* GetWindow() = 0;
};

class TFormatedBox : public TWindow, public IFormatedBox {
 public:
  // Property bits of PropChanged.
  enum : uint32_t { pcColor = 1, pcLayout = 2, pcFont = 4 };

  TFormatedBox();
  ~TFormatedBox() override;

  // Creates the hidden window (InitStyles) at 0, 0, 100 x 100 with the box
  // font "宋体" 9.
  virtual void Create(HWND parent);

  int32_t _AddRef() noexcept override;
  // Frees the box at the last release when FreeOnRelease is set.
  int32_t _Release() noexcept override;
  int32_t RefCount() const { return FRefCount.load(); }
  bool FreeOnRelease() const { return FFreeOnRelease; }
  void SetFreeOnRelease(bool v) { FFreeOnRelease = v; }

  // True unless OnCanEdit says otherwise.
  virtual bool GetEditable();

  // IFormatedBox
  void SetFocus() override;
  void SetOnNotify(TBoxNotifyEvent e) override { FOnNotify = std::move(e); }
  void SetOnCanEdit(TCanEditEvent e) override { FOnCanEdit = std::move(e); }
  TColor GetColor() override;
  void SetColor(TColor color) override;
  TTextLayoutRec GetTextLayout() override { return FTextLayout; }
  void SetTextLayout(const TTextLayoutRec& layout) override;
  void SetLayoutFlags(uint16_t flags) override;
  uint16_t LayoutFlags() const { return FLayoutFlags; }
  const TFont& GetFont() override { return FFont; }
  void SetFont(const TFont& font) override;
  using TWindow::SetFont;
  std::string GetValueText() override { return FValueText; }
  void SetValueText(const std::string& text) override;
  void ShowBox() override;
  void BindCell(TCell* cell) override { FCell = cell; }
  TCell* GetCell() override { return FCell; }
  void SetScale(TSinglePoint scale) override;
  TSinglePoint GetScale() override { return {FScaleX, FScaleY}; }
  void SetScaleY(float y) override;
  float GetScaleY() override { return FScaleY; }
  void SetScaleX(float x) override;
  float GetScaleX() override { return FScaleX; }
  HWND GetParentHandle() override { return TWindow::GetParentHandle(); }
  void SetParentHandle(HWND parent) override { TWindow::SetParentHandle(parent); }
  void DrawContent(TCanvas& canvas, const TRect& rect, float scaleX, float scaleY, uint16_t flags) override;
  void SetOnChange(TChangeEvent e) override { FOnChange = std::move(e); }
  TWindow* GetWindow() override { return this; }

 protected:
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void LayoutChanged();
  // Fires OnChange with the value text.
  virtual void Changed();
  // Extended style 0, style WS_CHILD.
  virtual void InitStyles();
  // pcColor, pcLayout, pcFont, in this order.
  virtual void PropChanged(uint32_t flags);
  virtual void PaintBox();
  void Dispatch(TMessage& msg) override;

  // The styles InitStyles chooses for the window.
  uint32_t FInitExStyle = 0;
  uint32_t FInitStyle = 0;
  TBoxNotifyEvent FOnNotify;

 private:
  void PassMouseToParent(const TMessage& msg);

  std::string FValueText;
  TTextLayoutRec FTextLayout;
  TFont FFont;
  float FScaleX = 1.0f;
  float FScaleY = 1.0f;
  uint16_t FLayoutFlags = 0;
  bool FFreeOnRelease = true;
  std::atomic<int32_t> FRefCount{0};
  TCell* FCell = nullptr;
  TChangeEvent FOnChange;
  TCanEditEvent FOnCanEdit;
};

// A box class: makes boxes of its kind and says which cells it can show.
class TFormatedBoxClass {
 public:
  virtual ~TFormatedBoxClass() = default;
  virtual std::string ClassName() const = 0;
  virtual bool CanBindCell(TCell* cell) const = 0;
  // A new box, not yet created.
  virtual std::unique_ptr<TFormatedBox> NewBox() const = 0;
  // A new box with its window.
  std::unique_ptr<TFormatedBox> Create(HWND parent) const;
};

// The class of box T: T() makes it, static T::CanBindCell(cell) decides.
template <class T>
class TFormatedBoxClassOf : public TFormatedBoxClass {
 public:
  explicit TFormatedBoxClassOf(std::string name) : FName(std::move(name)) {}
  std::string ClassName() const override { return FName; }
  bool CanBindCell(TCell* cell) const override { return T::CanBindCell(cell); }
  std::unique_ptr<TFormatedBox> NewBox() const override { return std::make_unique<T>(); }

 private:
  std::string FName;
};

// The registry of box classes, filled at start-up, one for the program.
class TFormatedBoxClassCollection {
 public:
  void RegisterBoxClass(std::shared_ptr<const TFormatedBoxClass> boxClass);
  // The first class, in registration order, that can show the cell; null
  // when none can.
  const TFormatedBoxClass* FindClassFor(TCell* cell) const;
  size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::shared_ptr<const TFormatedBoxClass>> FItems;
};

TFormatedBoxClassCollection& FormatedBoxClasses();
void RegisterBoxClass(std::shared_ptr<const TFormatedBoxClass> boxClass);
const TFormatedBoxClass* FindClassFor(TCell* cell);

}  // namespace folium::kit
