#pragma once
// A user's choice of printer, pages and copies for one print job, and the
// rule that decides whether a page is printed.

#include <cstdint>
#include <string>

namespace folium {

struct TPrintSelectInfo {
  bool Collate = true;  // copies as complete sets
  int32_t Copies = 1;
  std::string PrinterName;
  std::string PageMode = "pageAll";  // "pageAll", "pageCurrent" or "pageRange"
  std::string PageRange;             // "1,3,5-12" for "pageRange"
  int32_t CurrentPage = 0;           // 1-based page the preview shows; 0 elsewhere
};

void InitPrintSelectInfo(TPrintSelectInfo& info);
// page is 1-based; the mode is compared without regard to case. An unknown
// or empty mode prints every page; "pageCurrent" the page in CurrentPage,
// page 1 when that is 0.
bool IsPageSelected(const TPrintSelectInfo& info, int32_t page);
// Items cut at ","; an empty list selects nothing.
bool PageInList(const std::string& list, int32_t page);
// "n" matches page n written exactly so; "a-b" matches a to b, and nothing
// when either end does not read as a number.
bool PageItemMatches(const std::string& item, int32_t page);
// The installed printers one a line, the current one first; '' when they
// cannot be listed.
std::string GetPrinterListText();

}  // namespace folium
