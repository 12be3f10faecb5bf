#pragma once
// A bar that shows a web page, taking the first reachable address of a
// list. The page view is a QTextBrowser (it runs no scripts): local files
// are shown as HTML, a remote address as its link.

#include "folium/kit/uToolBar2.h"

class QTextBrowser;

namespace folium::kit {

class TWebToolBar : public TToolBar2 {
 public:
  void Create(HWND parent) override;
  // The first line naming an existing file or an address answering 200.
  void LoadUrlList(const std::string& fileName);
  void SetUrl(const std::string& url);
  const std::string& GetUrl() const { return FUrl; }
  void RefreshPage();
  QTextBrowser* Browser() const { return FBrowser; }

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  std::string FUrl;
  QTextBrowser* FBrowser = nullptr;  // a child of the bar's widget
};

// True when a file of that name exists, or the address answers status 200.
// The wait keeps the program's events running; never raises.
bool UrlAvailable(const std::string& url);

}  // namespace folium::kit
