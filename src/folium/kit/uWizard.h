#pragma once
// The engine's property sheet: pages are dialog resources; the sheet runs
// modally as a wizard (Back, Next, Finish, Cancel) or as a plain property
// sheet (tabs, OK, Cancel, Apply). Every page notification becomes an
// overridable operation of the wizard object:
//
//   page made           InitPage          (the page's WM_INITDIALOG)
//   page shown          PageActivated     (after the buttons are set: Back
//                                          above page 0, Next, Cancel)
//   Next                WizNext  (Allow false stays on the page)
//   Back                WizBack  (-1 stays on the page)
//   Finish              WizFinish
//   OK / Apply          Apply    (Allow false stays on the page)
//   Cancel / close box  QueryCancel (Allow false keeps the sheet open)
//   a page's WM_COMMAND PageCommand;   every page message: PageMessage first
//
// An exception from WizNext or Apply is shown in an error box and counts as
// Allow false; one from anywhere else in a page's handling is shown the
// same way.

#include "folium/base/winmsg.h"
#include "folium/base/wintypes.h"
#include "folium/kit/resource_dlg.h"
#include "rtl/Classes.h"

#include <QDialog>
#include <QPointer>

class QPushButton;
class QStackedWidget;
class QTabWidget;

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace folium::kit {

class TWizard;
class TWizardSheet;

struct TWzdPage {
  int32_t Index = 0;
  HWND Window = 0;  // filled in when the page is first shown
  std::string Name;
  TResName Template;
  TWizard* Wizard = nullptr;
};

enum : int32_t {
  PSN_SETACTIVE = -200,
  PSN_KILLACTIVE = -201,
  PSN_APPLY = -202,
  PSN_QUERYCANCEL = -209,
  PSN_WIZBACK = -206,
  PSN_WIZNEXT = -207,
  PSN_WIZFINISH = -208,
};

class TWizard : public rtl::TObject {
 public:
  static constexpr int32_t MaxPages = 21;

  TWizard();
  ~TWizard() override;

  // The page's index, or -1 when the sheet already holds MaxPages.
  int32_t AddPage(const std::string& name, const TResName& dialogTemplate);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return FCaption; }
  // Wizard mode only: which buttons are enabled, and whether Finish (enabled
  // or not) stands in place of Next.
  void SetWizardButtons(bool back, bool next, bool cancelEnabled, bool disabledFinish, bool finish);

  // Runs the sheet modally: 1 when finished (or closed with OK), 0 when
  // cancelled, -1 when it could not run (no pages, a missing template).
  int32_t Execute();
  // Switches wizard mode off and runs the sheet.
  int32_t ExecutePropertySheet();

  bool WizardMode() const { return FWizardMode; }
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TWzdPage* Page(int32_t index) const;
  // The running sheet (null outside Execute) and its window handle.
  TWizardSheet* Sheet() const { return FSheet; }
  HWND SheetWindow() const { return FSheetWindow; }
  const TWzdPage& CurrentPage() const { return FCurrent; }
  bool NextPressed() const { return FNext; }

  // Overridable page operations.
  virtual LRESULT QueryCancel(TWzdPage& page, bool& allow);
  virtual LRESULT InitPage(TWzdPage& page);
  virtual LRESULT DestroyPage(TWzdPage& page);
  virtual LRESULT PageActivated(TWzdPage& page);
  virtual LRESULT WizNext(TWzdPage& page, bool& allow);
  virtual LRESULT WizBack(TWzdPage& page);
  virtual LRESULT WizFinish(TWzdPage& page);
  virtual LRESULT Apply(TWzdPage& page, bool& allow);
  virtual LRESULT PageCommand(TWzdPage& page, int32_t itemId);
  virtual LRESULT PageMessage(TWzdPage& page, uint32_t msg, LPARAM lParam, WPARAM wParam);

 protected:
  // Shows a page's failure (an error box); a descendant may log instead.
  virtual void ShowPageError(const std::string& text);

 private:
  friend class TWizardSheet;
  // The one procedure of all pages; answers the message's result.
  LRESULT PageProc(TWzdPage& page, TMessage& msg);
  // Sends the notification to the page; false when the page said no.
  bool Notify(TWzdPage& page, int32_t code, LRESULT* result = nullptr);

  bool FWizardMode = true;
  std::vector<std::unique_ptr<TWzdPage>> FPages;
  std::string FCaption;
  HWND FSheetWindow = 0;
  TWzdPage FCurrent;
  bool FNext = false;
  TWizardSheet* FSheet = nullptr;
  bool FAllow = true;
};

// The running sheet. Its buttons press through the operations below, so a
// caller (or a test) can drive the sheet as a user would.
class TWizardSheet : public QDialog {
 public:
  TWizardSheet(TWizard* wizard, QWidget* owner);
  ~TWizardSheet() override;

  HWND Handle() const { return FHandle; }
  int32_t CurrentIndex() const { return FIndex; }
  // The page's widget (null until it was first shown).
  QWidget* PageWidget(int32_t index) const;

  void PressNext();
  void PressBack();
  void PressFinish();
  void PressCancel();
  void PressOk();
  void PressApply();

  // Buttons by caption role: "back", "next", "finish", "cancel", "ok", "apply".
  QPushButton* Button(const char* role) const;
  QTabWidget* Tabs() const { return FTabs; }

  void reject() override;

 private:
  friend class TWizard;
  class TPageTarget;
  void Start();
  void ShowPage(int32_t index);
  void MakePage(int32_t index);
  bool ApplyAll();
  void DestroyPages();
  void SetButtons(bool back, bool next, bool cancelEnabled, bool disabledFinish, bool finish);
  bool event(QEvent* e) override;

  TWizard* FWizard;
  HWND FHandle = 0;
  std::unique_ptr<TMessageTarget> FTarget;
  int32_t FIndex = -1;
  QStackedWidget* FStack = nullptr;
  QTabWidget* FTabs = nullptr;
  QPushButton* FBack = nullptr;
  QPushButton* FNextButton = nullptr;
  QPushButton* FFinish = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FApply = nullptr;
  std::vector<std::unique_ptr<TPageTarget>> FPages;
  bool FChanging = false;
};

}  // namespace folium::kit
