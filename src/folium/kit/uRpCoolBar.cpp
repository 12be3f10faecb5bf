/*
 * Builds command bars from line-based tag text and runs their buttons, menu items and pictures by
 * command name through an ICommander. A cool bar owns each band window under a name: a menu bar,
 * tool bar, web tool bar, combo box, static text or clickable picture. A loader reads the text one
 * line at a time: header lines set bar-wide options, element lines add buttons or bands, and file
 * names are resolved against the text's folder. While a band loads, only picture bands copy the
 * cool bar's commander, so SetCommander must be called after loading for menu bars and tool bars
 * to get it. Enabled states are polled, because each tool bar's timer posts a refresh message
 * every kRefreshMs.
 */
#include "folium/kit/uRpCoolBar.h"

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/kit/dcfunc.h"
#include "folium/kit/ucombobox.h"
#include "folium/kit/uWebToolBar.h"
#include "platform/fs/path.h"
#include "rtl/Classes.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace folium::kit {

namespace {

// An empty name counts as missing. Filesystem errors land in ec rather than throwing, so an
// unreadable path also answers false.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(platform::ResolveStoredPath(name), ec);
}

// Stored paths may carry "\\"; the files are opened by their native form.
std::string Native(std::string path) {
  // Backslashes become slashes and runs of slashes collapse to one, so "sub\\\\m.txt" and
  // "sub//m.txt" both give "sub/m.txt".
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string out;
  for (char c : path)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  return out;
}

// Keeps the trailing separator, so "cfg\\bar.txt" gives "cfg\\" and a bare "bar.txt" gives "".
// Callers can then join a folder and a name by plain concatenation.
std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// Only plain decimal digits count. At most 9 of them keeps std::stoi inside int32_t. So "300"
// gives 300, while "-1", "+3", "12px" or "" give def.
int32_t NumberOr(const std::string& text, int32_t def) {
  if (text.empty() || text.size() > 9) return def;
  for (char c : text)
    if (c < '0' || c > '9') return def;
  return std::stoi(text);
}

// Does nothing for a window that has no widget yet.
void DefaultGuiFont(TWindow* w) {
  if (w->Widget()) w->Widget()->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

}  // namespace

// "<? image=a.bmp>" and "<?>" are headers; "<?xml" is not, and neither is a bare "<?", which is
// too short.
bool IsHeaderLine(const std::string& line) {
  return line.size() >= 3 && line.compare(0, 2, "<?") == 0 && (line[2] == ' ' || line[2] == '>');
}

// ---------------------------------------------------------------- tool bar

TRpToolBar::TRpToolBar() = default;

// Stops the timer so that no refresh message is posted for a destroyed bar.
TRpToolBar::~TRpToolBar() { FTimers.Kill(kRefreshTimer); }

// The base must create the window first, because the lambda captures its handle by value. The
// timer posts WM_TOOLBAR_REFRESH with the timer id as WParam and a 31-bit clock reading as LParam.
// If the timer cannot be set, the bar beeps and works without periodic refresh.
void TRpToolBar::Create(HWND parent) {
  TToolBar2::Create(parent);
  const HWND self = GetHandle();
  if (!FTimers.Set(kRefreshTimer, kRefreshMs, [self] {
        PostMessage(self, WM_TOOLBAR_REFRESH, kRefreshTimer, static_cast<LPARAM>(QDateTime::currentMSecsSinceEpoch() & 0x7FFFFFFF));
      }))
    QApplication::beep();
}

// A file that cannot be read leaves the bar without buttons and throws nothing. The cool bar's
// LoadFromFile, by contrast, lets the error through.
void TRpToolBar::LoadFromFile(const std::string& fileName) {
  std::string text;
  try {
    text = file2str(fileName);
  } catch (const std::exception&) {
    return;  // no buttons
  }
  LoadFromText(text, FolderOf(fileName));
}

void TRpToolBar::LoadFromText(const std::string& text, const std::string& folder) {
  TRpToolBarLoader(this, folder).Load(text);
}

// The commander also goes to every button menu taken by AddMenu, and the states are refreshed at
// once.
void TRpToolBar::SetCommander(ICommander* commander) {
  FCommander = commander;
  for (auto& m : FMenus) m->SetCommander(commander);
  UpdateButtons();
}

// Without a commander nothing changes. Buttons with no name stay enabled. If the commander throws
// for one button, that button keeps its state and the loop goes on.
void TRpToolBar::UpdateButtons() {
  if (!FCommander) return;
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    const std::string name = GetButtonName(i);
    try {
      SetButtonEnabled(i, name.empty() || FCommander->IsEnabled(this, name));
    } catch (const std::exception&) {
      // this button keeps its state
    }
  }
}

// The base click runs first. The result text is ignored, and states are refreshed afterwards
// because a command may change what is enabled.
void TRpToolBar::ButtonClick(int32_t index) {
  TToolBar2::ButtonClick(index);
  const std::string name = GetButtonName(index);
  if (FCommander && !name.empty()) {
    std::string result;
    FCommander->Execute(this, name, result);
    UpdateButtons();
  }
}

// The refresh message is consumed here and never reaches the base. Only the refresh timer's id
// triggers an update.
void TRpToolBar::Dispatch(TMessage& msg) {
  if (msg.Msg == WM_TOOLBAR_REFRESH) {
    if (msg.WParam == kRefreshTimer) UpdateButtons();
    return;
  }
  TToolBar2::Dispatch(msg);
}

// ---------------------------------------------------------------- menu bar

TrpMenuBar::TrpMenuBar() : FMenu(std::make_unique<TRpPopupMenu>()) {}
TrpMenuBar::~TrpMenuBar() = default;

// Adds one push button per top-level menu item, with no image (-1). The item's handle is attached
// to the button just added (ButtonCount() - 1) as its drop-down. Call it after the menu has been
// loaded.
void TrpMenuBar::BuildButtons() {
  for (int32_t i = 0; i < FMenu->GetCount(); ++i) {
    TMenuItem* item = FMenu->GetItem(i);
    AddPushButton(item->GetCommand(), -1, item->GetCaption(), "");
    SetButtonMenu(ButtonCount() - 1, item->GetHandle(), FMenu->MenuWindow());
  }
}

void TrpMenuBar::SetCommander(ICommander* commander) {
  FCommander = commander;
  FMenu->SetCommander(commander);
}

// Button i is paired with item i, up to the shorter of the two counts. Items without a command are
// left as they are.
void TrpMenuBar::UpdateItems() {
  if (!FCommander) return;
  for (int32_t i = 0; i < FMenu->GetCount() && i < ButtonCount(); ++i) {
    TMenuItem* item = FMenu->GetItem(i);
    if (item->GetCommand().empty()) continue;
    SetButtonVisible(i, FCommander->IsVisible(item, item->GetCommand()));
    SetButtonEnabled(i, FCommander->IsEnabled(item, item->GetCommand()));
  }
}

// ---------------------------------------------------------------- picture

void TRpStaticText::Click() {
  // The command runs only when a commander has been set; the result is ignored.
  TStaticText::Click();
  if (FCommander) {
    std::string result;
    FCommander->Execute(this, FCommand, result);
  }
}

// ---------------------------------------------------------------- cool bar

TRpCoolBar::TRpCoolBar() = default;

// The context menu is released and the commander dropped before the band windows are destroyed.
TRpCoolBar::~TRpCoolBar() {
  FContextMenu.reset();
  FCommander = nullptr;
  FBands.clear();
}

void TRpCoolBar::LoadFromText(const std::string& text, const std::string& folder) {
  TRpCoolBarLoader(this, folder).Load(text);
}

// Errors from reading the file and the loader's unknown-type exception both reach the caller.
void TRpCoolBar::LoadFromFile(const std::string& fileName) { LoadFromText(file2str(fileName), FolderOf(fileName)); }

// The first band whose name matches by rtl::SameText wins if names repeat; with no match the
// result is null.
TWindow* TRpCoolBar::FindBand(const std::string& name) const {
  for (const auto& b : FBands)
    if (rtl::SameText(b.Name, name)) return b.Window.get();
  return nullptr;
}

// An index out of range gives an empty name.
std::string TRpCoolBar::GetBandName(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(FBands.size()) ? FBands[index].Name : std::string();
}

// Only the first matching band is shown or hidden; an unknown name does nothing.
void TRpCoolBar::ShowBandByName(const std::string& name, bool show) {
  for (size_t i = 0; i < FBands.size(); ++i)
    if (rtl::SameText(FBands[i].Name, name)) {
      ShowBand(static_cast<int32_t>(i), show);
      return;
    }
}

// A missing file keeps the current menu. A loaded one replaces it and takes the current commander.
void TRpCoolBar::LoadContextMenu(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  auto menu = std::make_unique<TRpPopupMenu>();
  menu->LoadFromFile(fileName);
  menu->SetCommander(FCommander);
  FContextMenu = std::move(menu);
}

// Bands are told apart by dynamic_cast. Combo boxes, plain static texts and web tool bars receive
// no commander.
void TRpCoolBar::SetCommander(ICommander* commander) {
  FCommander = commander;
  if (FContextMenu) FContextMenu->SetCommander(commander);
  for (auto& b : FBands) {
    if (auto* m = dynamic_cast<TrpMenuBar*>(b.Window.get())) m->SetCommander(commander);
    else if (auto* t = dynamic_cast<TRpToolBar*>(b.Window.get())) t->SetCommander(commander);
    else if (auto* s = dynamic_cast<TRpStaticText*>(b.Window.get())) s->SetCommander(commander);
  }
}

// A menu bar updates itself with its own commander. Tool bar buttons get both visibility and
// enabled state from the cool bar's commander, whereas TRpToolBar::UpdateButtons sets only the
// enabled state. Unnamed buttons are skipped.
void TRpCoolBar::UpdateButtons() {
  for (auto& b : FBands) {
    if (auto* m = dynamic_cast<TrpMenuBar*>(b.Window.get())) {
      m->UpdateItems();
    } else if (auto* t = dynamic_cast<TRpToolBar*>(b.Window.get()); t && FCommander) {
      for (int32_t i = 0; i < t->ButtonCount(); ++i) {
        const std::string name = t->GetButtonName(i);
        if (name.empty()) continue;
        t->SetButtonVisible(i, FCommander->IsVisible(t, name));
        t->SetButtonEnabled(i, FCommander->IsEnabled(t, name));
      }
    }
  }
}

// With no loaded menu and the auto option on, builds a menu once, with one item per band. Each
// item takes the band text, or the band name when the text is empty, and the command
// "showbandSwitch <name>". Because the built menu is kept, bands added later do not appear in it.
// An empty menu is reported as null.
TRpPopupMenu* TRpCoolBar::ContextMenu() {
  if (!FContextMenu && FAutoContextMenu) {
    auto menu = std::make_unique<TRpPopupMenu>();
    for (int32_t i = 0; i < BandCount(); ++i) {
      std::string caption = GetBandText(i);
      if (caption.empty()) caption = GetBandName(i);
      if (TMenuItem* item = menu->AddItem(caption)) item->SetCommand("showbandSwitch " + GetBandName(i));
    }
    menu->SetCommander(FCommander);
    FContextMenu = std::move(menu);
  }
  return FContextMenu && FContextMenu->GetCount() > 0 ? FContextMenu.get() : nullptr;
}

// The raw pointer is taken before the move. FBands becomes the owner, and AddBand receives only
// the pointer.
void TRpCoolBar::AddNamedBand(const std::string& name, std::unique_ptr<TWindow> window, const std::string& caption,
                              int32_t width, bool brk, bool fixed) {
  TWindow* w = window.get();
  FBands.push_back({name, std::move(window)});
  AddBand(-1, w, caption, width, brk, fixed);
}

// The menu pops up at the cursor, and the message still goes on to the base afterwards.
void TRpCoolBar::Dispatch(TMessage& msg) {
  if (msg.Msg == WM_CONTEXTMENU) {
    if (TRpPopupMenu* menu = ContextMenu()) {
      const QPoint p = QCursor::pos();
      menu->PopupAt(p.x(), p.y());
    }
  }
  TCoolBar2::Dispatch(msg);
}

void TRpCoolBar::SizeChanged() {
  // The owner lays itself out again.
  PostMessage(GetParentHandle(), WM_SIZE, 0, 0);
}

// ---------------------------------------------------------------- loaders

void TRpToolBarLoader::Load(const std::string& text) {
  // Splits the text into lines and skips blank lines and lines starting with "#". Headers and
  // button lines may come in any order.
  for (const std::string& line : rtl::SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    if (IsHeaderLine(line)) Header(line);
    else if (IsMenuTagLine(line, "<button")) ButtonLine(line);
  }
}

// Only the exact value "true" turns on list style or hints. If the main image is absent or
// missing, the bitmaps are untouched and images stay off. The disabled and hot images are optional
// and become null images when they are missing.
void TRpToolBarLoader::Header(const std::string& line) {
  const std::string attrs = GetAttrText(line);
  FBar->SetListStyle(GetAttr(attrs, "list") == "true");
  FBar->SetShowHint(GetAttr(attrs, "showhint") == "true");
  const std::string image = GetAttr(attrs, "image");
  if (image.empty()) return;
  const std::string normal = Native(ResolveRelativePath(FFolder, image));
  if (!FileExists(normal)) return;
  auto picture = [&](const char* name) {
    const std::string v = GetAttr(attrs, name);
    if (v.empty()) return QImage();
    const std::string f = Native(ResolveRelativePath(FFolder, v));
    return FileExists(f) ? LoadPictureBitmap(f) : QImage();
  };
  FBar->SetBitmaps(LoadPictureBitmap(normal), picture("image_disable"), picture("image_hot"));
  FBar->SetShowImages(true);
}

// An absent or non-numeric image gives -1. Unknown types become push buttons.
void TRpToolBarLoader::ButtonLine(const std::string& line) {
  const std::string attrs = GetAttrText(line);
  const std::string type = GetAttr(attrs, "type");
  const std::string command = GetAttr(attrs, "command");
  const std::string caption = GetAttr(attrs, "caption");
  const std::string hint = GetAttr(attrs, "hint");
  const int32_t image = NumberOr(GetAttr(attrs, "image"), -1);
  if (type == "dropdown") FBar->AddDropDownButton(command, image, caption, hint);
  else if (type == "check") FBar->AddCheckButton(command, image, caption, hint);
  else if (type == "sep") FBar->AddSeparator();
  else FBar->AddPushButton(command, image, caption, hint);
  const std::string menuFile = GetAttr(attrs, "menu");
  // The menu path is the folder joined to the name by plain concatenation. It is checked even
  // after a separator.
  const std::string menuPath = Native(FFolder + menuFile);
  if (menuFile.empty() || !FileExists(menuPath)) return;
  auto menu = std::make_unique<TRpPopupMenu>();
  menu->LoadFromFile(menuPath);
  // The menu attaches to the button just added, and the bar then takes ownership of it. At load
  // time the bar's commander may still be null; a later SetCommander reaches every menu in FMenus.
  FBar->SetButtonMenu(FBar->ButtonCount() - 1, menu->GetHandle(), menu->MenuWindow());
  menu->SetCommander(FBar->GetCommander());
  FBar->AddMenu(std::move(menu));
}

// An empty value, or an empty folder, keeps the value as written and only normalizes its
// separators.
std::string TRpCoolBarLoader::Path(const std::string& value) const {
  return Native(value.empty() || FFolder.empty() ? value : ResolveRelativePath(FFolder, value));
}

void TRpCoolBarLoader::Load(const std::string& text) {
  for (const std::string& line : rtl::SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    if (IsHeaderLine(line)) Header(line);
    else if (IsMenuTagLine(line, "<band")) BandLine(line);
  }
}

// A background is set only if its file exists. A context menu loads only when one is named. The
// auto context menu stays on unless the value is exactly "false".
void TRpCoolBarLoader::Header(const std::string& line) {
  const std::string attrs = GetAttrText(line);
  const std::string bkgrd = Path(GetAttr(attrs, "bkgrd"));
  if (FileExists(bkgrd)) FBar->SetBackground(LoadPictureBitmap(bkgrd));
  const std::string menu = Path(GetAttr(attrs, "contextmenu"));
  if (!menu.empty()) FBar->LoadContextMenu(menu);
  FBar->SetAutoContextMenu(GetAttr(attrs, "autocontextmenu") != "false");
}

// A width that is absent or not a plain number is -1 and means natural width. Combo boxes and
// pictures always take their own width, whatever was written. An unknown type throws before
// anything is added for that line, so earlier bands stay.
void TRpCoolBarLoader::BandLine(const std::string& line) {
  const std::string attrs = GetAttrText(line);
  const std::string name = GetAttr(attrs, "name");
  const std::string type = GetAttr(attrs, "type");
  const std::string fn = Path(GetAttr(attrs, "fn"));
  const std::string caption = GetAttr(attrs, "caption");
  const bool brk = GetAttr(attrs, "break") == "true";
  const bool fixed = GetAttr(attrs, "fixed") == "true";
  const std::string widthText = GetAttr(attrs, "width");
  // Every band window is created as a child of the cool bar.
  const HWND parent = FBar->GetHandle();
  int32_t width = NumberOr(widthText, -1);
  std::unique_ptr<TWindow> window;
  bool guiFontAfter = false;
  if (type == "menubar") {
    auto bar = std::make_unique<TrpMenuBar>();
    bar->Create(parent);
    bar->Menu().LoadFromFile(fn);
    bar->BuildButtons();
    // The menu bar gets its font before its ideal width is read. Tool bars, web tool bars and
    // combo boxes get it only after their band is added, through guiFontAfter.
    DefaultGuiFont(bar.get());
    bar->SetShowText(true);
    bar->SetAutoSize(true);
    if (width < 0) width = bar->IdealWidth();
    window = std::move(bar);
  } else if (type == "toolbar") {
    auto bar = std::make_unique<TRpToolBar>();
    bar->Create(parent);
    bar->LoadFromFile(fn);
    bar->SetShowText(true);
    bar->SetAutoSize(true);
    if (width < 0) width = bar->IdealWidth();
    window = std::move(bar);
    guiFontAfter = true;
  } else if (type == "webtoolbar") {
    auto bar = std::make_unique<TWebToolBar>();
    bar->Create(parent);
    bar->LoadUrlList(fn);
    bar->SetShowText(true);
    bar->SetAutoSize(true);
    if (width < 0) width = bar->IdealWidth();
    window = std::move(bar);
    guiFontAfter = true;
  } else if (type == "combobox") {
    auto box = std::make_unique<TMyCombobox>();
    box->Create(parent, GetAttr(attrs, "readonly") == "true");
    if (width >= 0) box->SetWidth(width);
    width = box->GetWidth();  // the band always takes the box's width
    window = std::move(box);
    guiFontAfter = true;
  } else if (type == "static") {
    auto text = std::make_unique<TStaticText>();
    text->CreateText(parent);
    text->SetCaption(GetAttr(attrs, "text"));
    if (width < 0) width = text->GetWidth();
    window = std::move(text);
  } else if (type == "bitmap") {
    auto picture = std::make_unique<TRpStaticText>();
    picture->CreateBitmap(parent);
    picture->LoadBitmapFile(fn);
    // The hand cursor is shown only when the bitmap actually loaded.
    if (!picture->Bitmap().isNull()) picture->SetCursor(IDC_HAND);
    const std::string command = GetAttr(attrs, "command");
    if (!command.empty()) {
      picture->SetCommand(command);
      picture->SetCommander(FBar->GetCommander());
    }
    width = picture->GetWidth();
    window = std::move(picture);
  } else {
    throw rtl::Exception("unknown band type:" + type);
  }
  TWindow* w = window.get();
  FBar->AddNamedBand(name, std::move(window), caption, width, brk, fixed);
  if (guiFontAfter) DefaultGuiFont(w);
  // A band marked visible=false is added first and then hidden by name. With duplicate names, the
  // first band of that name is the one hidden.
  if (GetAttr(attrs, "visible") == "false") FBar->ShowBandByName(name, false);
}

}  // namespace folium::kit
