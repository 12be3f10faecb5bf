#pragma once
// The program's printer: chosen by name among the installed printers, with a
// PDF printer always present, and its paper set by the Windows paper-size
// codes (256: a size of the user's own, in tenths of a millimetre).

#include <QPageSize>

#include <cstdint>
#include <string>
#include <vector>

class QPrinter;

namespace folium::kit {

// The name of the printer that is always there and writes PDF files.
inline constexpr const char* kPdfPrinterName = "PDF";
inline constexpr int32_t DMPAPER_USER = 256;

// The program's printer object.
QPrinter& Printer();
std::vector<std::string> InstalledPrinters();

// True when found; otherwise the start-up printer (or the system default)
// becomes current. Failure raises "不支持打印机:" + name.
bool SelectPrinterByName(const std::string& name);
std::string GetCurrentPrinterName();
// The start-up printer's name.
std::string StartupPrinterName();
int32_t GetPrinterPaperSize();
// Tenths of a millimetre; -1 each when there is no printer.
void GetPrinterPaperDims(int32_t& width, int32_t& length);
bool IsPredefinedPaperSize(int32_t code);
void SetPrinterPaperSize(int32_t code);
void SetPrinterUserPaper(int32_t width, int32_t length);
// Printer pixels per inch / 96.
void GetPrinterDpiScale(double& factorX, double& factorY);
// The printable page in 96-per-inch units.
void GetPrinterPageSize96(int32_t& width, int32_t& height);
// flag set and no printer: a warning "尚未安装打印机！", then an error with an
// empty message (which the engine's boxes show as nothing).
void CheckPrinterInstalled(bool flag);

// The current printer's papers: code and name, in the printer's order (the
// PDF printer offers every paper with a code of its own).
struct TPrinterPaper {
  int32_t Code = 0;
  std::string Name;
};
std::vector<TPrinterPaper> GetPrinterPapers();

// Paper codes and page sizes.
QPageSize PageSizeOfPaperCode(int32_t code, int32_t width = 0, int32_t length = 0);
int32_t PaperCodeOfPageSize(const QPageSize& size);

}  // namespace folium::kit
