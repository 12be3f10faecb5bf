/*
 * Builds a menu from the tag text described in uRpMenu.h. The lines are copied into FLines, and
 * one cursor, FNext, walks them once: each "<item" line adds an item, and an opening item
 * recursively takes the following lines as its sub-items until its "</item>". Icon names are
 * prefixed with the menu file's folder, and pictures that fail to load are dropped without an
 * error.
 */
#include "folium/kit/uRpMenu.h"

#include "folium/kit/dcfunc.h"
#include "platform/fs/path.h"
#include "rtl/Classes.h"
#include "rtl/exceptions.h"

#include <QImage>
#include <QString>

#include <filesystem>

namespace folium::kit {

// The tag must be followed by at least one more character, so a bare "<item" is not a tag line.
// "<items>" is not one either, because the next character must be a blank or ">".
bool IsMenuTagLine(const std::string& line, const std::string& tag) {
  if (line.size() <= tag.size() || line.compare(0, tag.size(), tag) != 0) return false;
  const char next = line[tag.size()];
  return next == ' ' || next == '>';
}

namespace {

// A self-closing "<item .../>" has no sub-items; only other item lines open a block.
bool IsOpeningItem(const std::string& line) { return IsMenuTagLine(line, "<item") && !line.ends_with("/>"); }

QImage LoadIcon(const std::string& stored) {
  const std::filesystem::path path = platform::ResolveStoredPath(stored);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return QImage();
  QImage image;
  if (!image.load(QString::fromStdU16String(path.u16string()))) return QImage();
  return image;
}

}  // namespace

void TRpMenuLoader::LoadFromFile(const std::string& fileName) {
  rtl::TStringList lines;
  lines.LoadFromFile(fileName);
  FLines.clear();
  for (int32_t i = 0; i < lines.Count(); ++i) FLines.push_back(lines.Strings(i));
  const std::size_t slash = fileName.find_last_of("\\/");
  // Keeps the trailing separator, so "menus/audit.txt" gives "menus/" and icon names are appended
  // directly; a name with no folder leaves it empty.
  FBaseDir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  Load(true);
}

void TRpMenuLoader::LoadFromText(const std::string& text) {
  rtl::TStringList lines;
  lines.SetText(text);
  FLines.clear();
  for (int32_t i = 0; i < lines.Count(); ++i) FLines.push_back(lines.Strings(i));
  FBaseDir.clear();
  Load(false);
}

void TRpMenuLoader::Load(bool withHeader) {
  // FNext is shared with AddItemLine, which moves it past every sub-line it consumes, so this loop
  // resumes after each closed block.
  FNext = 0;
  while (FNext < FLines.size()) {
    const std::string line = FLines[FNext++];
    if (IsMenuTagLine(line, "<item")) {
      AddItemLine(FMenu, line, 0);
    } else if (withHeader && IsMenuTagLine(line, "<?")) {
      FMenu->SetCommand(GetAttr(GetAttrText(line), "command"));
    }
  }
}

void TRpMenuLoader::AddItemLine(TMenuItem* parent, const std::string& line, int32_t depth) {
  const std::string attrs = GetAttrText(line);
  TMenuItem* item = parent ? parent->AddItem(GetAttr(attrs, "caption")) : nullptr;
  if (item) {
    item->SetCommand(GetAttr(attrs, "command"));
    if (GetAttr(attrs, "enabled") == "false") item->SetEnabled(false);
    item->SetHint(GetAttr(attrs, "hint"));
    LoadIcons(item, attrs);
  }
  if (!IsOpeningItem(line)) return;
  // depth is 0 for a top-level item, so the throw comes before any sub-line of a too-deep item is
  // read.
  if (depth >= MaxDepth) throw rtl::Exception("菜单层次太深!");
  // Only the exact closing line ends the item; an item the menu refused
  // still consumes its lines.
  while (FNext < FLines.size()) {
    const std::string sub = FLines[FNext++];
    if (sub == "</item>") break;
    AddItemLine(item, sub, depth + 1);
  }
}

void TRpMenuLoader::LoadIcons(TMenuItem* item, const std::string& attrs) const {
  try {
    const std::string icon = GetAttr(attrs, "icon");
    const std::string iconChecked = GetAttr(attrs, "iconchecked");
    const QImage unchecked = icon.empty() ? QImage() : LoadIcon(FBaseDir + icon);
    const QImage checked = iconChecked.empty() ? QImage() : LoadIcon(FBaseDir + iconChecked);
    if (!unchecked.isNull() || !checked.isNull()) item->SetBitmaps(unchecked, checked);
  } catch (...) {
    // A picture that cannot be read leaves the item without pictures.
  }
}

}  // namespace folium::kit
