/*
 * Shows a page inside a toolbar through a QTextBrowser. LoadUrlList takes the first line of a file
 * that names an existing local file or answers HTTP 200, and hands it to SetUrl. SetUrl stores the
 * address and calls RefreshPage, which creates the browser when first needed. A local file is
 * loaded as the browser's source; any other address appears as a single link. WM_SIZE keeps the
 * browser covering the client area.
 */
#include "folium/kit/uWebToolBar.h"

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/http/HttpSession.h"
#include "rtl/Classes.h"

#include <QTextBrowser>
#include <QUrl>

namespace folium::kit {

namespace {

bool FileExists(const std::string& name) {
  std::error_code ec;
  // The error code turns filesystem errors into "not a file" instead of an exception.
  return !name.empty() && std::filesystem::is_regular_file(platform::ResolveStoredPath(name), ec);
}

}  // namespace

bool UrlAvailable(const std::string& url) {
  try {
    // An existing local file counts as available without any network request.
    if (!url.empty() && FileExists(url)) return true;
    platform::THttpSession session;
    // The check must not freeze the program; the code, not the phrase, decides.
    session.SetProcessMessages(true);
    session.SetTimeout(15);
    session.RequestPageStr(url);
    // Only status 200 counts; any exception, such as a timeout, gives false.
    return session.StatusCode() == 200;
  } catch (...) {
    return false;
  }
}

void TWebToolBar::Create(HWND parent) {
  FUrl.clear();
  TToolBar2::Create(parent);
}

void TWebToolBar::LoadUrlList(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  rtl::TStringList lines;
  lines.SetText(file2str(fileName));
  // Lines are tried in order and the first available one wins. A missing file, or no available
  // line, leaves the current URL as it was.
  for (int32_t i = 0; i < lines.Count(); ++i) {
    if (UrlAvailable(lines[i])) {
      SetUrl(lines[i]);
      return;
    }
  }
}

void TWebToolBar::SetUrl(const std::string& url) {
  // Setting the same address again does not reload the page.
  if (url == FUrl) return;
  FUrl = url;
  RefreshPage();
}

void TWebToolBar::RefreshPage() {
  if (FUrl.empty() || !Widget()) return;
  if (!FBrowser) {
    FBrowser = new QTextBrowser(Widget());
    FBrowser->setOpenExternalLinks(false);
    FBrowser->setGeometry(0, 0, GetClientWidth(), GetClientHeight());
    FBrowser->show();
  }
  if (FileExists(FUrl)) {
    FBrowser->setSource(QUrl::fromLocalFile(QString::fromStdString(platform::ResolveStoredPath(FUrl).string())));
  } else {
    // The address is HTML-escaped so that it cannot break the link's markup.
    const QString u = platform::toQ(FUrl).toHtmlEscaped();
    FBrowser->setHtml(QStringLiteral("<a href=\"") + u + QStringLiteral("\">") + u + QStringLiteral("</a>"));
  }
}

void TWebToolBar::Dispatch(TMessage& msg) {
  if (msg.Msg == WM_SIZE) {
    // The page fills the bar; no height goes to the parent.
    TWindow::Dispatch(msg);
    if (FBrowser) FBrowser->setGeometry(0, 0, GetClientWidth(), GetClientHeight());
    return;
  }
  TToolBar2::Dispatch(msg);
}

}  // namespace folium::kit
