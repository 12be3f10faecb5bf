/*
 * Runs a set of dialog-resource pages as one modal sheet, either a stacked wizard or a tabbed
 * property sheet. TWizard owns the page records and the overridable operations. Execute builds a
 * TWizardSheet on the stack, which makes each page's widget only when the page is first shown and
 * gives it a window handle whose messages reach TWizard::PageProc. Buttons call the sheet's Press
 * operations, which send PSN notifications to the current page through Notify; PageProc turns
 * these into the virtual calls and leaves its verdict in FAllow, which Notify returns. FSheet,
 * FSheetWindow and the page handles are set only while Execute runs.
 */
#include "folium/kit/uWizard.h"

#include "folium/kit/dlgfunc.h"
#include "folium/kit/myForms.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace folium::kit {

// ---------------------------------------------------------------- TWizard

TWizard::TWizard() = default;
TWizard::~TWizard() = default;

int32_t TWizard::AddPage(const std::string& name, const TResName& dialogTemplate) {
  // The sheet's page array holds 21 pages; more are refused, not written past it.
  if (PageCount() >= MaxPages) return -1;
  auto page = std::make_unique<TWzdPage>();
  // PageCount is read before the push, so a page's Index always equals its position in FPages: the
  // third page added gets 2.
  page->Index = PageCount();
  page->Name = name;
  page->Template = dialogTemplate;
  page->Wizard = this;
  FPages.push_back(std::move(page));
  return PageCount() - 1;
}

TWzdPage* TWizard::Page(int32_t index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return FPages[index].get();
}

void TWizard::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (FSheet) FSheet->setWindowTitle(platform::toQ(caption));
}

void TWizard::SetWizardButtons(bool back, bool next, bool cancelEnabled, bool disabledFinish, bool finish) {
  // Outside Execute there is no sheet, and a property sheet has no wizard buttons, so the call is
  // then ignored.
  if (!FWizardMode || !FSheet) return;
  FSheet->SetButtons(back, next, cancelEnabled, disabledFinish, finish);
}

LRESULT TWizard::QueryCancel(TWzdPage&, bool&) { return 0; }
LRESULT TWizard::InitPage(TWzdPage&) { return 0; }
LRESULT TWizard::DestroyPage(TWzdPage&) { return 0; }
LRESULT TWizard::PageActivated(TWzdPage&) { return 0; }
LRESULT TWizard::WizNext(TWzdPage&, bool&) { return 0; }
LRESULT TWizard::WizBack(TWzdPage&) { return 0; }
LRESULT TWizard::WizFinish(TWzdPage&) { return -1; }
LRESULT TWizard::Apply(TWzdPage&, bool&) { return 0; }
LRESULT TWizard::PageCommand(TWzdPage&, int32_t) { return 0; }
LRESULT TWizard::PageMessage(TWzdPage&, uint32_t, LPARAM, WPARAM) { return 0; }

void TWizard::ShowPageError(const std::string& text) { ShowError(text, FSheetWindow); }

bool TWizard::Notify(TWzdPage& page, int32_t code, LRESULT* result) {
  NMHDR hdr;
  hdr.hwndFrom = FSheetWindow;
  hdr.code = code;
  // FAllow is reset before each send. PageProc writes it only for Next, Back, Apply and
  // QueryCancel, so every other code comes back as allowed.
  FAllow = true;
  const LRESULT r = SendMessage(page.Window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  if (result) *result = r;
  return FAllow;
}

LRESULT TWizard::PageProc(TWzdPage& page, TMessage& msg) {
  LRESULT result = 0;
  try {
    // PageMessage sees every message first, but its result stands only for messages the cases
    // below do not answer, since they overwrite it.
    result = PageMessage(page, msg.Msg, msg.LParam, msg.WParam);
    switch (msg.Msg) {
      case WM_INITDIALOG:
        // FCurrent holds a copy of the page record, not a reference to it.
        FCurrent = page;
        result = InitPage(page);
        // A SetCaption made before Execute had no sheet to title, so the caption reaches the
        // window here, after InitPage may have changed it.
        if (FSheet) FSheet->setWindowTitle(platform::toQ(FCaption));
        break;
      case WM_DESTROY:
        result = DestroyPage(page);
        break;
      case WM_COMMAND:
        result = PageCommand(page, LoWord(msg.WParam));
        break;
      case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(msg.LParam);
        if (!hdr) break;
        bool allow = true;
        switch (hdr->code) {
          case PSN_SETACTIVE:
            // Defaults are set first so PageActivated can override them: Back only above page 0,
            // Next and Cancel enabled, no Finish.
            SetWizardButtons(page.Index > 0, true, true, false, false);
            result = PageActivated(page);
            FCurrent = page;
            break;
          case PSN_WIZNEXT:
            FNext = true;
            try {
              result = WizNext(page, allow);
            } catch (const std::exception& e) {
              // An exception counts as a refusal: a throwing WizNext shows the error box and the
              // sheet stays on the page.
              ShowPageError(e.what());
              allow = false;
            }
            FAllow = allow;
            break;
          case PSN_WIZBACK:
            FNext = false;
            result = WizBack(page);
            // WizBack has no allow flag; returning -1 is its refusal, and PressBack then stays on
            // the page.
            FAllow = result != -1;
            break;
          case PSN_WIZFINISH:
            result = WizFinish(page);
            break;
          case PSN_APPLY:
            try {
              result = Apply(page, allow);
            } catch (const std::exception& e) {
              ShowPageError(e.what());
              allow = false;
            }
            FAllow = allow;
            break;
          case PSN_QUERYCANCEL:
            result = QueryCancel(page, allow);
            FAllow = allow;
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    // FAllow is left as Notify set it, so a throwing QueryCancel or WizBack still lets the sheet
    // close or move back.
    ShowPageError(e.what());
    result = 0;
  }
  return result;
}

int32_t TWizard::Execute() {
  // Every template is checked before any widget is made, so a missing one gives -1 without showing
  // anything.
  if (FPages.empty()) return -1;
  for (const auto& page : FPages)
    if (!HasDialogResource(page->Template)) return -1;
  // The QPointer becomes null if that window is destroyed while the sheet runs, so the
  // reactivation below skips it.
  QPointer<QWidget> active = QApplication::activeWindow();
  int32_t result = 0;
  {
    TWizardSheet sheet(this, active);
    FSheet = &sheet;
    // Cleared so the first page MakePage builds records the sheet's handle, then sizes and centres
    // the sheet.
    FSheetWindow = 0;
    FNext = false;
    {
      TModalRun run(&sheet);
      sheet.Start();
      result = sheet.exec() == QDialog::Accepted ? 1 : 0;
      // Built pages get WM_DESTROY, and so DestroyPage, while their widgets and handles still
      // exist.
      sheet.DestroyPages();
    }
    FSheet = nullptr;
    FSheetWindow = 0;
    // The page records outlive the sheet, but their handles are freed with it, so Window is
    // cleared.
    for (auto& page : FPages) page->Window = 0;
  }
  if (active) active->activateWindow();
  return result;
}

int32_t TWizard::ExecutePropertySheet() {
  // Nothing here turns wizard mode back on, so later Execute calls on this object also run as a
  // property sheet.
  FWizardMode = false;
  return Execute();
}

// ---------------------------------------------------------------- TWizardSheet

// One page: its widget and the handle its messages go to.
class TWizardSheet::TPageTarget : public TMessageTarget {
 public:
  // Ties one page record to its widget; every message to its handle goes to PageProc with that
  // record.
  TPageTarget(TWizard* wizard, TWzdPage* page) : FWizard(wizard), FPage(page) {}
  ~TPageTarget() override {
    // The handle exists only after Attach, so a page never shown frees nothing.
    if (FHandle) FreeWindowHandle(FHandle);
  }
  void Attach(TResDialogWidget* widget) {
    FWidget = widget;
    FHandle = AllocWindowHandle(this);
    // The widget carries the handle both through SetHandle and under the same folium.hwnd property
    // the sheet uses.
    widget->SetHandle(FHandle);
    widget->setProperty("folium.hwnd", FHandle);
  }
  void DispatchMessage(TMessage& msg) override { msg.Result = FWizard->PageProc(*FPage, msg); }
  QObject* MessageObject() const override { return FWidget.data(); }

  TWizard* FWizard;
  TWzdPage* FPage;
  QPointer<TResDialogWidget> FWidget;
  HWND FHandle = 0;
};

namespace {

// The sheet's own handle: messages to it are not interpreted.
class TSheetTarget : public TMessageTarget {
 public:
  explicit TSheetTarget(QDialog* sheet) : FSheet(sheet) {}
  // Every message to the sheet's own handle answers 0; the handle gives pages a sheet to name, as
  // hdr.hwndFrom in Notify.
  void DispatchMessage(TMessage& msg) override { msg.Result = 0; }
  QObject* MessageObject() const override { return FSheet; }

 private:
  QDialog* FSheet;
};

}  // namespace

TWizardSheet::TWizardSheet(TWizard* wizard, QWidget* owner) : QDialog(owner), FWizard(wizard) {
  setObjectName(QStringLiteral("PropertySheet"));
  FTarget = std::make_unique<TSheetTarget>(this);
  FHandle = AllocWindowHandle(FTarget.get());
  setProperty("folium.hwnd", FHandle);

  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout();
  // Each button is found later by object name through Button, is never an auto default, and calls
  // its Press operation, so clicking it and calling Press do the same.
  auto add = [this, buttons](const char* caption, const char* role, void (TWizardSheet::*press)()) {
    auto* b = new QPushButton(platform::toQ(caption), this);
    b->setObjectName(QString::fromLatin1(role));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, press] { (this->*press)(); });
    buttons->addWidget(b);
    return b;
  };
  buttons->addStretch();
  if (wizard->WizardMode()) {
    FStack = new QStackedWidget(this);
    layout->addWidget(FStack);
    FBack = add("< 上一步(&B)", "back", &TWizardSheet::PressBack);
    FNextButton = add("下一步(&N) >", "next", &TWizardSheet::PressNext);
    FFinish = add("完成", "finish", &TWizardSheet::PressFinish);
    FCancel = add("取消", "cancel", &TWizardSheet::PressCancel);
    // Finish starts hidden; SetButtons shows it in place of Next.
    FFinish->hide();
    FNextButton->setDefault(true);
  } else {
    FTabs = new QTabWidget(this);
    layout->addWidget(FTabs);
    FOk = add("确定", "ok", &TWizardSheet::PressOk);
    FCancel = add("取消", "cancel", &TWizardSheet::PressCancel);
    FApply = add("应用(&A)", "apply", &TWizardSheet::PressApply);
    FOk->setDefault(true);
  }
  layout->addLayout(buttons);
  for (int32_t i = 0; i < wizard->PageCount(); ++i)
    FPages.push_back(std::make_unique<TPageTarget>(wizard, wizard->Page(i)));
  if (FTabs) {
    // Tabs start as empty placeholders so all page names show before any page is built; MakePage
    // swaps each one for the real widget.
    for (int32_t i = 0; i < wizard->PageCount(); ++i)
      FTabs->addTab(new QWidget(), platform::toQ(wizard->Page(i)->Name));
    connect(FTabs, &QTabWidget::currentChanged, this, [this](int index) {
      // FChanging is set around tab changes the code makes itself, so only a user's tab click
      // builds and activates a page here.
      if (!FChanging) ShowPage(index);
    });
  }
}

TWizardSheet::~TWizardSheet() {
  // Page targets go first, freeing the page handles before the sheet's own handle.
  FPages.clear();
  FreeWindowHandle(FHandle);
}

bool TWizardSheet::event(QEvent* e) {
  if (DeliverPostedMessage(e)) return true;
  return QDialog::event(e);
}

QWidget* TWizardSheet::PageWidget(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(FPages.size())) return nullptr;
  return FPages[index]->FWidget.data();
}

QPushButton* TWizardSheet::Button(const char* role) const { return findChild<QPushButton*>(QString::fromLatin1(role)); }

void TWizardSheet::MakePage(int32_t index) {
  TPageTarget& target = *FPages[index];
  // A page is built once; coming back to it only shows it again, and WM_INITDIALOG is not sent
  // twice.
  if (target.FWidget) return;
  TWzdPage& page = *target.FPage;
  auto* widget = new TResDialogWidget(nullptr, Qt::Widget);
  BuildDialogResource(page.Template, widget);
  // Read before the widget is added to the stack or tabs, so it is the built template's own size.
  const QSize size = widget->size();
  target.Attach(widget);
  page.Window = target.FHandle;
  if (FStack) {
    FStack->addWidget(widget);
  } else {
    // Swapping the placeholder changes the current tab, which without FChanging would re-enter
    // ShowPage.
    FChanging = true;
    QWidget* placeholder = FTabs->widget(index);
    FTabs->removeTab(index);
    delete placeholder;
    FTabs->insertTab(index, widget, platform::toQ(page.Name));
    FChanging = false;
  }
  QWidget* area = FStack ? static_cast<QWidget*>(FStack) : FTabs;
  // The page area grows to the largest page built so far and never shrinks: pages of 300x200 then
  // 250x260 leave a minimum of 300x260.
  area->setMinimumSize(area->minimumSize().expandedTo(size));
  if (!FWizard->FSheetWindow) {
    // The first page to start records the sheet and centres it.
    FWizard->FSheetWindow = FHandle;
    adjustSize();
    CenterWidgetOn(this, nullptr);
  }
  // Sent last, so InitPage already sees the page's Window and the wizard's SheetWindow.
  SendMessage(page.Window, WM_INITDIALOG, 0, 0);
}

void TWizardSheet::Start() { ShowPage(0); }

void TWizardSheet::ShowPage(int32_t index) {
  // Out-of-range indexes are ignored, which keeps Next on the last page from moving anywhere.
  if (index < 0 || index >= static_cast<int32_t>(FPages.size())) return;
  MakePage(index);
  // FIndex is set before PSN_SETACTIVE, so the page's activation handler sees itself as current.
  FIndex = index;
  FChanging = true;
  if (FStack) FStack->setCurrentWidget(FPages[index]->FWidget);
  else FTabs->setCurrentIndex(index);
  FChanging = false;
  FWizard->Notify(*FPages[index]->FPage, PSN_SETACTIVE);
}

void TWizardSheet::SetButtons(bool back, bool next, bool cancelEnabled, bool disabledFinish, bool finish) {
  if (!FStack) return;
  FBack->setEnabled(back);
  // Finish replaces Next when either flag is set: disabledFinish true with finish false shows
  // Finish greyed out; both false show Next.
  const bool showFinish = finish || disabledFinish;
  FNextButton->setVisible(!showFinish);
  FNextButton->setEnabled(next);
  FFinish->setVisible(showFinish);
  FFinish->setEnabled(finish);
  // Cancel is matched by its caption, the one the constructor gave to FCancel.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (platform::fromQ(b->text()) == "取消") b->setEnabled(cancelEnabled);
}

void TWizardSheet::PressNext() {
  // The checks mirror what a user could press, so a caller driving the sheet can't go through a
  // hidden or disabled Next.
  if (!FStack || !FNextButton->isVisible() || !FNextButton->isEnabled() || FIndex < 0) return;
  if (!FWizard->Notify(*FPages[FIndex]->FPage, PSN_WIZNEXT)) return;
  ShowPage(FIndex + 1);
}

void TWizardSheet::PressBack() {
  if (!FStack || !FBack->isEnabled() || FIndex <= 0) return;
  if (!FWizard->Notify(*FPages[FIndex]->FPage, PSN_WIZBACK)) return;
  ShowPage(FIndex - 1);
}

void TWizardSheet::PressFinish() {
  if (!FStack || !FFinish->isVisible() || !FFinish->isEnabled() || FIndex < 0) return;
  FWizard->Notify(*FPages[FIndex]->FPage, PSN_WIZFINISH);
  // The sheet closes as accepted whatever WizFinish answered, since Notify's result is not
  // consulted here.
  done(QDialog::Accepted);
}

void TWizardSheet::PressCancel() {
  if (FIndex < 0 || !FCancel->isEnabled()) return;
  if (!FWizard->Notify(*FPages[FIndex]->FPage, PSN_QUERYCANCEL)) return;
  done(QDialog::Rejected);
}

bool TWizardSheet::ApplyAll() {
  for (auto& target : FPages) {
    // Only pages built at least once get PSN_APPLY, in page order; the first refusal stops the
    // rest.
    if (!target->FWidget) continue;
    if (!FWizard->Notify(*target->FPage, PSN_APPLY)) {
      // The page that said no stays in front.
      if (target->FPage->Index != FIndex) ShowPage(target->FPage->Index);
      return false;
    }
  }
  return true;
}

void TWizardSheet::PressOk() {
  if (!FTabs) return;
  // The sheet stays open unless every built page accepted; Apply alone never closes it.
  if (ApplyAll()) done(QDialog::Accepted);
}

void TWizardSheet::PressApply() {
  if (FTabs) ApplyAll();
}

// QDialog routes Escape and the close box to reject, so they ask QueryCancel just as the Cancel
// button does.
void TWizardSheet::reject() { PressCancel(); }

void TWizardSheet::DestroyPages() {
  for (auto& target : FPages)
    if (target->FWidget) SendMessage(target->FHandle, WM_DESTROY, 0, 0);
}

}  // namespace folium::kit
