#pragma once
// Key and value expressions over a table's fields: field names joined by
// "+", ASCEND(...) and parentheses, and the tag filters DELETED() and
// .NOT. DELETED().
//
// A key renders each field at its full width: character fields as stored,
// dates as their eight characters, logicals as one character, datetimes as
// "YYYYMMDDhhmmss", and every number (N F B I Y) as 16 hex digits that sort
// as the numbers do; a null number renders as sixteen "0", below every value.
// ASCEND leaves that rendering as it is, so the keys compare byte by byte.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folium/db/record.h"

namespace folium::db {

class KeyExpr {
 public:
  // Null and `error` set (e4fieldName, e4expression) when the text does not
  // parse against the fields.
  static std::unique_ptr<KeyExpr> Parse(std::string_view text, const RecordLayout& layout,
                                        int& error);

  const std::string& Text() const { return text_; }
  // 'C' for a concatenation or ASCEND; a lone field gives its own type.
  char Type() const { return type_; }
  size_t Length() const { return length_; }
  const std::vector<int>& FieldIndexes() const { return parts_; }

  void Render(const RecordLayout& layout, const char* rec, std::string& out) const;
  // A lone numeric field: its value; otherwise 0.
  double Value(const RecordLayout& layout, const char* rec) const;

 private:
  std::string text_;
  std::vector<int> parts_;
  char type_ = 'C';
  size_t length_ = 0;
};

// The tag filter: true for ".NOT. DELETED()" (and "!DELETED()", "NOT
// DELETED()"), false for an empty one. Any other filter is refused.
bool ParseTagFilter(std::string_view text, bool& notDeleted);

// The width a field occupies in a key.
size_t KeyWidth(const Field& f);

}  // namespace folium::db
