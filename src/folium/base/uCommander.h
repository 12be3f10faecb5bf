#pragma once
// Commands by name: views, browsers and the preview run them and report
// their state to the menus and bars that show them. Menus and bars hold one
// without owning it and ask it each time they open.

#include "folium/base/uInterface.h"

#include <string>
#include <string_view>

namespace folium {

// {BAF3A49E-B2E2-4518-BD86-875AC65025BD}
inline constexpr std::string_view IID_ICommander = "{BAF3A49E-B2E2-4518-BD86-875AC65025BD}";

class ICommander : public virtual IInterface {
 public:
  // Sender is the bar, picture or menu item that asks.
  virtual void Execute(rtl::TObject* sender, const std::string& command, std::string& result) = 0;
  virtual bool IsEnabled(rtl::TObject* sender, const std::string& command) = 0;
  virtual bool IsVisible(rtl::TObject* sender, const std::string& command) = 0;
  virtual bool IsChecked(rtl::TObject* sender, const std::string& command) = 0;
};

}  // namespace folium
