#pragma once
// The text form of one hive file (see registry.h) and the key-name rules.

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct HiveValue {
  std::string name;  // GBK, "" for the unnamed value
  RegValue value;
};

// Lines that could not be read are kept as they stand (UTF-8, with any
// CR before their LF) and written back in their place, never read as values.
struct HiveKey {
  std::string path;                 // GBK, "" for the hive itself
  std::vector<HiveValue> values;    // in creation order
  std::vector<std::string> unread;  // lines after the key's values
  // Set for a key line whose name could not be read: the line itself. Such
  // a section only keeps its lines; no key is found in it.
  std::string unreadHeader;
};

struct Hive {
  std::vector<std::string> outside;  // lines before the first key line
  std::vector<HiveKey> keys;         // in creation order; parents before children

  HiveKey* Find(std::string_view path);
  // Creates the key and its missing parents.
  HiveKey& Ensure(std::string_view path);
};

// ASCII letters folded, the second byte of a GBK character left alone.
std::string FoldName(std::string_view gbk);
bool SameName(std::string_view a, std::string_view b);

// A key path without its outer "\", or nothing when a level is empty, too long
// or holds a control character.
std::optional<std::string> NormalizeKeyPath(std::string_view gbk);
// The parent's path ("" for a top-level key) and the last level's name.
std::string_view ParentPath(std::string_view path);
std::string_view LastName(std::string_view path);

Hive ParseHive(std::string_view utf8);
std::string FormatHive(const Hive& hive, std::string_view title);

}  // namespace platform::detail
