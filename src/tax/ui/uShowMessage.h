#pragma once
// The plain message box of the application's windows (a text and OK). Tests
// and headless callers replace the box with a hook of their own.

#include <functional>
#include <string>

namespace tax {

void ShowMessage(const std::string& text);

using TShowMessageHook = std::function<void(const std::string& text)>;
// Installs a hook (an empty one restores the box); returns the one before.
TShowMessageHook SetShowMessageHook(TShowMessageHook hook);

}  // namespace tax
