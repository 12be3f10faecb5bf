#pragma once
// The program's help: HTML pages in the program folder's "help" folder, one
// per topic ("<topic>.htm"), shown in one help window kept for the run.

#include <string>
#include <string_view>

class QTextBrowser;

namespace tax {

// The page of a topic below the program folder (stored path).
std::string HelpTopicFile(const std::string& programDir, std::string_view topic);

// Shows the topic in the help window, made on first use. Raises
// "未安装相关工具，无法显示帮助文件！" when there is no help folder and
// "无法加载帮助文件！" when the topic has no page.
void ShowHelpTopic(std::string_view topic);
void ShowHelpTopicIn(const std::string& programDir, std::string_view topic);

// The help window while there is one.
QTextBrowser* HelpWindow();

}  // namespace tax
