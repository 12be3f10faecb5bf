#pragma once
// Command bars described by tag text, run by command name through an
// ICommander (not owned: the window that owns the bar):
//
//   tool-bar text                          cool-bar text
//   <? image=a.bmp list=true showhint=true>  <? bkgrd=b.bmp contextmenu=m.txt autocontextmenu=false>
//   <button caption="打印" image=0 command="print"/>
//   <button type=sep/>                       <band name=tb type=toolbar fn=bar.txt width=300 fixed=true/>
//   <button type=dropdown menu=sub\m.txt/>   types: menubar toolbar combobox static bitmap webtoolbar
//
// Lines are taken as they stand: blank lines, lines beginning with "#" and
// lines that are neither a header nor the element are skipped. Files named
// in a text are relative to the text's own file.

#include "folium/base/uCommander.h"
#include "folium/kit/uRpMenu.h"
#include "folium/kit/uStatic.h"
#include "folium/kit/uToolBar2.h"
#include "folium/base/uTextLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace folium::kit {

class TRpToolBar : public TToolBar2 {
 public:
  static constexpr int32_t kRefreshTimer = 234;
  static constexpr int32_t kRefreshMs = 500;

  TRpToolBar();
  ~TRpToolBar() override;
  void Create(HWND parent) override;
  void LoadFromFile(const std::string& fileName);
  void LoadFromText(const std::string& text, const std::string& folder);
  ICommander* GetCommander() const { return FCommander; }
  void SetCommander(ICommander* commander);
  // Enabled states from the commander.
  void UpdateButtons();
  // Takes a button's menu.
  void AddMenu(std::unique_ptr<TRpPopupMenu> menu) { FMenus.push_back(std::move(menu)); }

 protected:
  void Dispatch(TMessage& msg) override;
  void ButtonClick(int32_t index) override;

 private:
  std::vector<std::unique_ptr<TRpPopupMenu>> FMenus;
  ICommander* FCommander = nullptr;
};

class TrpMenuBar : public TMenuToolBar {
 public:
  TrpMenuBar();
  ~TrpMenuBar() override;
  TRpPopupMenu& Menu() { return *FMenu; }
  void BuildButtons();
  void SetCommander(ICommander* commander);
  void UpdateItems();

 private:
  std::unique_ptr<TRpPopupMenu> FMenu;
  ICommander* FCommander = nullptr;
};

class TRpStaticText : public TStaticText {
 public:
  void SetCommand(std::string command) { FCommand = std::move(command); }
  const std::string& Command() const { return FCommand; }
  void SetCommander(ICommander* commander) { FCommander = commander; }
  void Click() override;

 private:
  std::string FCommand;
  ICommander* FCommander = nullptr;
};

class TRpCoolBar : public TCoolBar2 {
 public:
  TRpCoolBar();
  ~TRpCoolBar() override;

  // Bands and header settings; files named in the text are taken relative
  // to folder ('' : as written).
  void LoadFromText(const std::string& text, const std::string& folder = {});
  void LoadFromFile(const std::string& fileName);
  TWindow* FindBand(const std::string& name) const;
  std::string GetBandName(int32_t index) const;
  void ShowBandByName(const std::string& name, bool show);
  void LoadContextMenu(const std::string& fileName);
  ICommander* GetCommander() const { return FCommander; }
  void SetCommander(ICommander* commander);
  void UpdateButtons();
  bool AutoContextMenu() const { return FAutoContextMenu; }
  void SetAutoContextMenu(bool on) { FAutoContextMenu = on; }
  // The context menu, the band switch made when needed; null when none.
  TRpPopupMenu* ContextMenu();
  // Takes the window as the band's.
  void AddNamedBand(const std::string& name, std::unique_ptr<TWindow> window, const std::string& caption,
                    int32_t width, bool brk, bool fixed);

 protected:
  void Dispatch(TMessage& msg) override;
  void SizeChanged() override;

 private:
  struct TNamedBand {
    std::string Name;
    std::unique_ptr<TWindow> Window;
  };
  std::vector<TNamedBand> FBands;
  std::unique_ptr<TRpPopupMenu> FContextMenu;
  bool FAutoContextMenu = true;
  ICommander* FCommander = nullptr;
};

class TRpToolBarLoader : public TTextLoader {
 public:
  TRpToolBarLoader(TRpToolBar* bar, std::string folder) : FBar(bar), FFolder(std::move(folder)) {}
  void Load(const std::string& text);

 private:
  void Header(const std::string& line);
  void ButtonLine(const std::string& line);
  TRpToolBar* FBar;
  std::string FFolder;
};

class TRpCoolBarLoader : public TTextLoader {
 public:
  TRpCoolBarLoader(TRpCoolBar* bar, std::string folder) : FBar(bar), FFolder(std::move(folder)) {}
  // "unknown band type:" + type stops the loading; earlier bands stay.
  void Load(const std::string& text);

 private:
  void Header(const std::string& line);
  void BandLine(const std::string& line);
  std::string Path(const std::string& value) const;
  TRpCoolBar* FBar;
  std::string FFolder;
};

// "<?" followed by a blank or ">" at the very start of the line.
bool IsHeaderLine(const std::string& line);

}  // namespace folium::kit
