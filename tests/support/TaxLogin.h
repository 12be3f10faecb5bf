#pragma once
// The start-up's login answered without a window: the administrator logs in
// and takes the taxpayer `choose` names (added when the list lacks it); an
// empty `choose` cancels. Every ask counts in `logins`.

#include <functional>
#include <string>

#include "tax/core/U_Global.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_User.h"

namespace levyra_test {

inline std::function<bool(tax::T_Global&, std::string&)> LoginAs(const std::string& choose, int& logins) {
  return [&choose, &logins](tax::T_Global& g, std::string& dir) {
    ++logins;
    if (choose.empty()) return false;
    if (!g.FUser->Login("admin", "")) return false;
    tax::TPyrManager& list = *g.PyrManager();
    tax::TPyrInfo* pyr = list.Find(choose);
    if (!pyr) pyr = list.Add(choose, "");
    list.SetUsed(pyr);
    g.SetTaxpayerId(pyr->FPyrsbh);
    dir = pyr->FPath;
    return true;
  };
}

}  // namespace levyra_test
