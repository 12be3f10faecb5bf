#pragma once
// Menu tag text: one element per line, taken as it stands.
//
//   <? command="onOpen">                               header (files only):
//                                                      the menu's own command
//   <item caption="选择全部节点" command="treeSelectAll"/>
//   <item caption="视图">                               an item with sub-items,
//   <item caption="放大" command="zoomIn" icon="zoom.bmp"/>
//   </item>                                            closed by this exact line
//
// Attributes: caption ("-" a separator), command, enabled ("false" only
// disables), hint, icon and iconchecked (picture files relative to the
// menu file's folder). Other lines at the top level are skipped; every line
// inside an item is one of its sub-items.

#include "folium/kit/uMenu.h"
#include "folium/base/uTextLoader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace folium::kit {

class TRpPopupMenu : public TPopupMenu {};

class TRpMenuLoader : public TTextLoader {
 public:
  explicit TRpMenuLoader(TMenu* menu) : FMenu(menu) {}

  void LoadFromFile(const std::string& fileName);
  void LoadFromText(const std::string& text);

  // Deeper nesting is refused, so a hostile file cannot exhaust the stack.
  static constexpr int32_t MaxDepth = 32;

 private:
  void Load(bool withHeader);
  void AddItemLine(TMenuItem* parent, const std::string& line, int32_t depth);
  void LoadIcons(TMenuItem* item, const std::string& attrs) const;

  std::vector<std::string> FLines;
  std::size_t FNext = 0;
  TMenu* FMenu;
  std::string FBaseDir;
};

// A line that begins with the tag (e.g. "<item") followed by a blank or ">".
bool IsMenuTagLine(const std::string& line, const std::string& tag);

}  // namespace folium::kit
