#pragma once
// Dialog resources: each dialog the program lays out is a builder registered
// under its resource number (or name). A builder fills an empty dialog
// widget with its controls; every control carries its integer id
// (SetDlgItemId), so GetDlgItem and WM_COMMAND name it as before.
//
// Most dialogs are a fixed list of items in dialog units (TDlgTemplate);
// a unit that needs more registers a builder function of its own.
// Push buttons report a click as WM_COMMAND (id, BN_CLICKED) to the dialog;
// the dialog manager's keys work as always: Enter clicks the default
// button, Esc sends IDCANCEL, the close box sends WM_SYSCOMMAND SC_CLOSE
// and, when that is not handled, IDCANCEL.

#include "folium/base/wintypes.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace folium::kit {

enum : uint32_t {
  WM_INITDIALOG = 0x0110,
  WM_SYSCOMMAND = 0x0112,
};

enum : int32_t { SC_CLOSE = 0xF060, BN_CLICKED = 0 };

// A resource name, or a resource number given in its place.
struct TResName {
  int32_t Id = 0;
  std::string Name;

  TResName() = default;
  TResName(int32_t id) : Id(id) {}  // NOLINT: numbers stand for names
  TResName(std::string name) : Name(std::move(name)) {}  // NOLINT
  TResName(const char* name) : Name(name ? name : "") {}  // NOLINT
  bool Empty() const { return Id == 0 && Name.empty(); }
  // "#8800" for a number; names compare without regard to letter case.
  std::string Key() const;
};

enum class TDlgItemKind : uint8_t {
  Static,      // text; Align 0 left, 1 centre, 2 right
  Edit,        // single-line edit
  Memo,        // multi-line edit
  Button,      // push button
  DefButton,   // default push button
  CheckBox,
  ProgressBar,
  Bitmap,      // the picture of bitmap resource Picture
  EtchedFrame, // sunken band drawn behind other items
};

// One control; position and size in dialog units.
struct TDlgItem {
  TDlgItemKind Kind = TDlgItemKind::Static;
  int32_t Id = 0;
  std::string Text;
  int32_t X = 0, Y = 0, Cx = 0, Cy = 0;
  bool ReadOnly = false;
  int32_t Align = 0;
  int32_t Picture = 0;
};

struct TDlgTemplate {
  std::string Caption;
  int32_t Cx = 0, Cy = 0;  // dialog units
  std::string FontName = "宋体";
  int32_t FontSize = 9;
  std::vector<TDlgItem> Items;
};

// Fills the dialog with its controls, font, caption and client size.
using TDialogBuilder = std::function<void(QDialog* dialog)>;

// A later registration under the same name replaces the earlier one.
void RegisterDialogResource(const TResName& name, TDialogBuilder builder);
void RegisterDialogResource(const TResName& name, TDlgTemplate layout);
bool HasDialogResource(const TResName& name);
// False (dialog untouched) when the resource does not exist.
bool BuildDialogResource(const TResName& name, QDialog* dialog);
// Lays out a template's items on the dialog.
void BuildDialogTemplate(const TDlgTemplate& layout, QDialog* dialog);

// Pixels of dialog units of the dialog font ("宋体" 9: 6 x 12 pixels per
// character, 4 x 8 units).
int32_t DialogUnitsX(int32_t units);
int32_t DialogUnitsY(int32_t units);

// The widget dialogs are built on. Its handle is the one its messages go
// to: the kit window that owns it, or one set by a modal runner.
class TResDialogWidget : public QDialog {
 public:
  explicit TResDialogWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);

  HWND Handle() const;
  void SetHandle(HWND handle) { FHandle = handle; }
  // Sends WM_COMMAND (MakeLong(id, code), 0) to the dialog's handle.
  LRESULT SendCommand(int32_t id, int32_t code = BN_CLICKED);

  void reject() override;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  HWND FHandle = 0;
};

// Resource numbers of the dialogs the kit itself lays out.
inline constexpr int32_t kProgressDialogId = 8800;

}  // namespace folium::kit
