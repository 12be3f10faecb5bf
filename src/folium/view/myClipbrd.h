#pragma once
// The process's clipboard for the views' copy and the edits' paste check:
// plain text, GBK in memory, converted at the system clipboard's edge.
// Every operation opens the clipboard (nested openings only count) and
// closes it whatever happens; the first one fails with "Cannot open
// clipboard" where there is no clipboard to open.

#include <cstdint>
#include <string>

namespace folium {

class TClipboard {
 public:
  void Open();
  void Close();
  int32_t OpenCount() const { return FOpenRefCount; }
  // "" when the clipboard holds no text.
  std::string GetAsText();
  // Replaces whatever the clipboard held.
  void SetAsText(const std::string& text);

 private:
  int32_t FOpenRefCount = 0;
  bool FEmptied = false;
};

TClipboard& Clipboard();

}  // namespace folium
