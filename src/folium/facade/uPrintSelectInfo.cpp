/*
 * Decides which pages a print choice selects, and lists the installed printers for the form that
 * makes the choice. IsPageSelected reads the mode and hands a page list to PageInList. PageInList
 * cuts that list at commas and tests each item with PageItemMatches, and the first item that
 * matches ends the search.
 */
#include "folium/facade/uPrintSelectInfo.h"

#include <algorithm>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/kit/printfunc.h"
#include "rtl/AnsiText.h"
#include "rtl/Classes.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

void InitPrintSelectInfo(TPrintSelectInfo& info) { info = TPrintSelectInfo{}; }

bool IsPageSelected(const TPrintSelectInfo& info, int32_t page) {
  if (rtl::SameText(info.PageMode, "pageRange")) return PageInList(info.PageRange, page);
  if (rtl::SameText(info.PageMode, "pageCurrent")) return page == (info.CurrentPage > 0 ? info.CurrentPage : 1);
  return true;
}

bool PageInList(const std::string& list, int32_t page) {
  rtl::TStringList items;
  CutStrToList(list, ",", items);
  for (int32_t i = 0; i < items.Count(); ++i)
    if (PageItemMatches(items.Strings(i), page)) return true;
  return false;
}

bool PageItemMatches(const std::string& item, int32_t page) {
  const size_t dash = item.find('-');
  if (dash == std::string::npos) return item == rtl::IntToStr(page);
  // Both ends are read with -1 as the fallback. So "5-12" gives 5 and 12 and matches page 7, while
  // "5-x" gives -1 for its end and matches no page.
  const int32_t first = rtl::StrToIntDef(item.substr(0, dash), -1);
  const int32_t last = rtl::StrToIntDef(rtl::Trim(item.substr(dash + 1)), -1);
  if (first == -1 || last == -1) return false;
  return first <= page && page <= last;
}

std::string GetPrinterListText() {
  try {
    std::vector<std::string> names = kit::InstalledPrinters();
    const std::string current = kit::GetCurrentPrinterName();
    auto it = std::find(names.begin(), names.end(), current);
    // Rotating only the range up to the current name moves that name to the front and keeps the
    // others in their order: {A, B, C} with C current gives {C, A, B}.
    if (it != names.end()) std::rotate(names.begin(), it, it + 1);
    std::string text;
    for (const std::string& name : names) text += name + "\r\n";
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace folium
