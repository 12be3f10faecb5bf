#pragma once
// The rules that decide which of the main window's menus, menu items, actions
// and tool-bar separators are visible and enabled, and what some of them are
// called. They run over a handful of conditions only, so they are a plain
// function over a table of states that the window then applies to its
// widgets.

#include <map>
#include <string>
#include <vector>

namespace tax {

// What the rules look at, read at the moment they run.
struct TActionConditions {
  bool R0 = false;          // right 0 of the logged-in user (or the administrator)
  bool R1 = false;          // right 1
  bool Ready = false;       // the taxpayer's registration and tax categories are there
  bool On = false;          // online declaration switched on
  bool Net = false;         // switched on, server and declaration password set
  bool Online = false;      // Net and the taxpayer's id known
  bool Configured = false;  // switched on and a server set
  bool Upd = false;         // update server, port and folder set
  bool D13 = false;         // the registration form's D13 answered yes
  bool Portal = false;      // online declaration goes through the authority's portal
  bool Debug = false;       // developer functions unlocked
  bool VatPayerKind = false;
};

struct TActionState {
  bool Visible = true;
  bool Enabled = true;
  std::string Caption;
};

// The states of every named entry: actions ("act..."), menus and menu items
// ("mni..."), separators. A menu item bound to an action follows the action
// when the action changes, and may be changed on its own afterwards.
class TActionStates {
 public:
  TActionStates();

  const TActionState& Get(const std::string& name) const;
  void SetVisible(const std::string& name, bool visible);
  void SetEnabled(const std::string& name, bool enabled);
  void SetCaption(const std::string& name, const std::string& caption);
  const std::map<std::string, TActionState>& All() const { return FStates; }
  // The action a menu item is bound to; empty for none.
  std::string ActionOf(const std::string& item) const;

 private:
  TActionState& At(const std::string& name);
  template <class F>
  void Apply(const std::string& name, F change);

  std::map<std::string, TActionState> FStates;
  std::map<std::string, std::vector<std::string>> FItemsOf;  // action -> bound items
  std::map<std::string, std::string> FActionOf;
};

// One entry of the main window: its name, its caption at start and the
// action a menu item is bound to. The window makes one command per entry.
struct TActionEntry {
  const char* Name;
  const char* Caption;
  const char* Action;
};
const std::vector<TActionEntry>& MainActionEntries();

// Every rule; the network rules are part of it.
void UpdateActionStates(const TActionConditions& c, TActionStates& states);
// The network rules only.
void UpdateNetActionStates(const TActionConditions& c, TActionStates& states);

// The conditions of the running program: the logged-in user, the global
// object, the network options. Nothing loaded reads as false.
TActionConditions CurrentActionConditions();

}  // namespace tax
