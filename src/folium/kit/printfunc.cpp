/*
 * Keeps one process-wide QPrinter and the settings applied to it. A state built on first use holds
 * the current and start-up printer names and a Windows paper code, with user dimensions for code
 * 256. Every setter changes that state and then reapplies all of it to the QPrinter through one
 * routine. The paper table converts codes to Qt page sizes in both directions, and the PDF printer
 * switches the QPrinter to PDF output instead of naming a device.
 */
#include "folium/kit/printfunc.h"

#include "folium/kit/dlgfunc.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>
#include <memory>

namespace folium::kit {

namespace {

// One row of the paper table. Several codes may share a page size (1, 2 and 54 all give Letter),
// so the reverse lookup returns the first matching code in table order.
struct TPaper {
  int32_t Code;
  QPageSize::PageSizeId Id;
};

// Windows paper codes with a page size of their own.
constexpr TPaper kPapers[] = {
    {1, QPageSize::Letter},      {2, QPageSize::Letter},      {3, QPageSize::Tabloid},
    {4, QPageSize::Ledger},      {5, QPageSize::Legal},       {6, QPageSize::Statement},
    {7, QPageSize::Executive},   {8, QPageSize::A3},          {9, QPageSize::A4},
    {10, QPageSize::A4Small},    {11, QPageSize::A5},         {12, QPageSize::JisB4},
    {13, QPageSize::JisB5},      {14, QPageSize::Folio},      {15, QPageSize::Quarto},
    {16, QPageSize::Imperial10x14}, {17, QPageSize::Tabloid}, {18, QPageSize::Note},
    {19, QPageSize::Envelope9},  {20, QPageSize::Envelope10}, {21, QPageSize::Envelope11},
    {22, QPageSize::Envelope12}, {23, QPageSize::Envelope14}, {24, QPageSize::AnsiC},
    {25, QPageSize::AnsiD},      {26, QPageSize::AnsiE},      {27, QPageSize::EnvelopeDL},
    {28, QPageSize::EnvelopeC5}, {29, QPageSize::EnvelopeC3}, {30, QPageSize::EnvelopeC4},
    {31, QPageSize::EnvelopeC6}, {32, QPageSize::EnvelopeC65}, {33, QPageSize::EnvelopeB4},
    {34, QPageSize::EnvelopeB5}, {35, QPageSize::EnvelopeB6}, {36, QPageSize::EnvelopeItalian},
    {37, QPageSize::EnvelopeMonarch}, {38, QPageSize::EnvelopePersonal}, {39, QPageSize::FanFoldUS},
    {40, QPageSize::FanFoldGerman}, {41, QPageSize::FanFoldGermanLegal}, {42, QPageSize::B4},
    {50, QPageSize::LetterExtra}, {51, QPageSize::LegalExtra},
    {52, QPageSize::TabloidExtra}, {53, QPageSize::A4Extra}, {54, QPageSize::Letter},
    {55, QPageSize::A4},         {57, QPageSize::SuperA},     {58, QPageSize::SuperB},
    {59, QPageSize::LetterPlus}, {60, QPageSize::A4Plus},     {61, QPageSize::A5},
    {62, QPageSize::JisB5},      {63, QPageSize::A3Extra},    {64, QPageSize::A5Extra},
    {65, QPageSize::B5Extra},    {66, QPageSize::A2},         {67, QPageSize::A3},
    {68, QPageSize::A3Extra},    {69, QPageSize::DoublePostcard}, {70, QPageSize::A6},
    {88, QPageSize::JisB6},      {93, QPageSize::Prc16K},     {94, QPageSize::Prc32K},
    {95, QPageSize::Prc32KBig},  {96, QPageSize::EnvelopePrc1}, {97, QPageSize::EnvelopePrc2},
    {98, QPageSize::EnvelopePrc3}, {99, QPageSize::EnvelopePrc4}, {100, QPageSize::EnvelopePrc5},
    {101, QPageSize::EnvelopePrc6}, {102, QPageSize::EnvelopePrc7}, {103, QPageSize::EnvelopePrc8},
    {104, QPageSize::EnvelopePrc9}, {105, QPageSize::EnvelopePrc10},
};

// The single printer state behind every public function here; it is reached only through State(),
// which builds it on first use.
struct TPrinterState {
  std::unique_ptr<QPrinter> printer;
  std::string current;
  // The printer chosen when the state was built; SelectPrinterByName falls back to it.
  std::string startup;
  // Starts at 9, which the table maps to A4, and is replaced at start-up by the code of the size
  // the printer actually takes.
  int32_t paperCode = 9;
  // This and userLength are in tenths of a millimetre and are used only while paperCode is
  // DMPAPER_USER.
  int32_t userWidth = 0;
  int32_t userLength = 0;
};

TPrinterState& State();

// Returns the system default printer's name, or the PDF printer's name when the system reports
// none.
std::string DefaultPrinterName() {
  const QPrinterInfo def = QPrinterInfo::defaultPrinter();
  if (!def.isNull()) return platform::fromQ(def.printerName());
  return kPdfPrinterName;
}

// Pushes the whole state onto the QPrinter: output format and device first, then the page size.
// Because of this, every setter can change one field and then call this.
void Apply(TPrinterState& s) {
  QPrinter& p = *s.printer;
  if (s.current == kPdfPrinterName) {
    p.setOutputFormat(QPrinter::PdfFormat);
  } else {
    p.setOutputFormat(QPrinter::NativeFormat);
    p.setPrinterName(platform::toQ(s.current));
  }
  p.setPageSize(PageSizeOfPaperCode(s.paperCode, s.userWidth, s.userLength));
}

TPrinterState& State() {
  // A function-local static built by an immediately invoked lambda, so it is constructed once, on
  // the first call from any public function, and the language runs that initialisation once even
  // with concurrent callers.
  static TPrinterState state = [] {
    TPrinterState s;
    s.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    s.current = DefaultPrinterName();
    s.startup = s.current;
    // Applies the default A4 paper and then reads back the size the printer holds, so the stored
    // code matches the device. A size with no table code yields DMPAPER_USER with zero dimensions,
    // which the next Apply turns into A4.
    Apply(s);
    const int32_t code = PaperCodeOfPageSize(s.printer->pageLayout().pageSize());
    if (code > 0) s.paperCode = code;
    return s;
  }();
  return state;
}

}  // namespace

// Code 256 takes width and length in tenths of a millimetre, so 2100 x 2970 becomes an exact 210 x
// 297 mm size. A non-positive dimension, or any code absent from the table, gives A4.
QPageSize PageSizeOfPaperCode(int32_t code, int32_t width, int32_t length) {
  if (code == DMPAPER_USER) {
    if (width <= 0 || length <= 0) return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(width / 10.0, length / 10.0), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
  }
  for (const auto& p : kPapers)
    if (p.Code == code) return QPageSize(p.Id);
  return QPageSize(QPageSize::A4);
}

// Compares only the Qt page-size id. An exact custom size, or any id not in the table, maps to
// DMPAPER_USER; for Letter the first row, code 1, wins.
int32_t PaperCodeOfPageSize(const QPageSize& size) {
  for (const auto& p : kPapers)
    if (p.Id == size.id()) return p.Code;
  return DMPAPER_USER;
}

QPrinter& Printer() { return *State().printer; }

// Lists every system printer name followed by the PDF printer's name, so the list is never empty
// and the PDF entry is always last.
std::vector<std::string> InstalledPrinters() {
  std::vector<std::string> names;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(platform::fromQ(n));
  names.push_back(kPdfPrinterName);
  return names;
}

// Looks the name up among InstalledPrinters, so the PDF name is always found. An unknown name
// falls back to the start-up printer if it is still installed, else to the current system default.
// The state is reapplied either way, and the result says only whether the requested name was
// found.
bool SelectPrinterByName(const std::string& name) {
  TPrinterState& s = State();
  try {
    bool found = false;
    for (const auto& n : InstalledPrinters())
      if (n == name) found = true;
    if (found) {
      s.current = name;
    } else {
      bool startupThere = false;
      for (const auto& n : InstalledPrinters())
        if (n == s.startup) startupThere = true;
      s.current = startupThere ? s.startup : DefaultPrinterName();
    }
    Apply(s);
    return found;
  } catch (...) {
    throw rtl::Exception("不支持打印机:" + name);
  }
}

std::string GetCurrentPrinterName() { return State().current; }

std::string StartupPrinterName() { return State().startup; }

int32_t GetPrinterPaperSize() { return State().paperCode; }

// Reads the page size the QPrinter holds now, not the stored code, and swaps the sides in
// landscape. For example, A4 gives 2100 x 2970, and landscape A4 gives 2970 x 2100.
void GetPrinterPaperDims(int32_t& width, int32_t& length) {
  TPrinterState& s = State();
  const QSizeF mm = s.printer->pageLayout().pageSize().size(QPageSize::Millimeter);
  const bool landscape = s.printer->pageLayout().orientation() == QPageLayout::Landscape;
  width = static_cast<int32_t>(std::lround((landscape ? mm.height() : mm.width()) * 10));
  length = static_cast<int32_t>(std::lround((landscape ? mm.width() : mm.height()) * 10));
}

// Any code other than 256 counts as predefined, including codes missing from the table.
bool IsPredefinedPaperSize(int32_t code) { return code != DMPAPER_USER; }

void SetPrinterPaperSize(int32_t code) {
  TPrinterState& s = State();
  // A code missing from the table is stored as given, but Apply sets A4 on the printer.
  s.paperCode = code;
  Apply(s);
}

void SetPrinterUserPaper(int32_t width, int32_t length) {
  TPrinterState& s = State();
  // Selecting code 256 makes Apply use these dimensions; zero or negative values end up as A4.
  s.paperCode = DMPAPER_USER;
  s.userWidth = width;
  s.userLength = length;
  Apply(s);
}

void GetPrinterDpiScale(double& factorX, double& factorY) {
  QPrinter& p = Printer();
  // At 600 dpi both factors are 6.25; at 96 dpi they are 1.
  factorX = p.logicalDpiX() / 96.0;
  factorY = p.logicalDpiY() / 96.0;
}

void GetPrinterPageSize96(int32_t& width, int32_t& height) {
  double fx = 1, fy = 1;
  GetPrinterDpiScale(fx, fy);
  // Takes the paint rectangle in printer pixels and divides it by the scale factors, so 4800
  // pixels at 600 dpi give 768.
  const QRect page = Printer().pageLayout().paintRectPixels(Printer().resolution());
  width = static_cast<int32_t>(std::lround(page.width() / fx));
  height = static_cast<int32_t>(std::lround(page.height() / fy));
}

std::vector<TPrinterPaper> GetPrinterPapers() {
  std::vector<TPrinterPaper> papers;
  // Skips an entry whose code or page-size name is already listed. As a result, the PDF list holds
  // each table size once under its first code.
  auto add = [&papers](int32_t code, const QPageSize& size) {
    for (const TPrinterPaper& p : papers)
      if (p.Code == code || p.Name == platform::fromQ(size.name())) return;
    papers.push_back({code, platform::fromQ(size.name())});
  };
  const std::string current = State().current;
  if (current == kPdfPrinterName) {
    for (const auto& p : kPapers) add(p.Code, QPageSize(p.Id));
  } else {
    for (const QPageSize& size : QPrinterInfo::printerInfo(platform::toQ(current)).supportedPageSizes()) {
      const int32_t code = PaperCodeOfPageSize(size);
      // Sizes the printer supports that have no code in the table are left out.
      if (code != DMPAPER_USER) add(code, size);
    }
  }
  return papers;
}

void CheckPrinterInstalled(bool flag) {
  // Returns at once when flag is false or some printer is listed; otherwise it warns and then
  // raises an exception with an empty message.
  if (!flag || !InstalledPrinters().empty()) return;
  ShowWarning("尚未安装打印机！");
  throw rtl::Exception("");
}

}  // namespace folium::kit
