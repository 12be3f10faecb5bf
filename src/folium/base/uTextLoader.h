#pragma once
// The tag layer of the engine's line-based definition texts (reports, tasks,
// report parameters, menus, bars, charts):
//
//   <body rowCount=12 colCount=8>      start tag: name, blank, attributes
//   ...content lines...                taken as they stand
//   </body>                            close tag, alone and exact on its line
//   <item caption="Open ""a"""/>       empty element: no content, no close tag
//
// Attributes are name=value entries separated by blanks; a value beginning
// with a double quote runs to its closing quote, inner quotes doubled.
// Readers split lines at LF, drop CR and stop a line at NUL (StreamReadLine)
// and read a section's content with StreamReadUntil up to GetCloseTag.
// Every operation is a pure function of its arguments; any instance, or
// none, serves any reader.

#include <string>
#include <string_view>

#include "rtl/Classes.h"

namespace folium {

class TTextLoader : public rtl::TObject {
 public:
  ~TTextLoader() override;

  // Longer than 2, "<" ... ">", and not a close tag. The caller trims.
  static bool IsStartTag(std::string_view line);
  // tag is given with brackets ("<cl>"): matches "<cl>" and "<cl r=1>", not "<clx>".
  static bool IsTag(std::string_view line, std::string_view tag);
  // After the first blank, without the final ">" and one trailing "/".
  static std::string GetAttrText(std::string_view line);
  // The unquoted value; def when absent or empty.
  static std::string GetAttr(std::string_view attrText, std::string_view name, std::string_view def = {});
  // "</name>"; a line without a blank gives "</" + all after "<".
  static std::string GetCloseTag(std::string_view line);
  static bool IsEmptyElement(std::string_view line);
};

}  // namespace folium
