/*
 * Parses a key expression into the ordered list of field indexes it concatenates, checked against
 * the record layout, and renders a record's key from them. Parser works by recursive descent: Sum
 * reads Primary terms joined by '+', and Primary takes a parenthesised sum, an ASCEND(...) call or
 * a field name. KeyExpr::Parse then refuses memo fields, takes the key's type from a lone field
 * and sums KeyWidth for the length. That length matches what Render appends for each part.
 */
#include "folium/db/key_expr.h"

#include <cctype>
#include <cstring>

#include "folium/db/xbase_codes.h"

namespace folium::db {

namespace {

// Nesting limit for parentheses and ASCEND: each one adds one to depth, so a 33rd nested level is
// refused with e4expression before recursing further.
constexpr int kMaxDepth = 32;

bool IsNumericType(char t) {
  return t == 'N' || t == 'F' || t == 'B' || t == 'I' || t == 'Y';
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

class Parser {
 public:
  Parser(std::string_view text, const RecordLayout& layout) : s_(text), layout_(layout) {}

  // Text left after a complete sum, as in "A B", is an error, so the whole text must be one sum.
  bool ParseAll(std::vector<int>& parts, int& lone, int& error) {
    if (!Sum(parts, lone, 0, error)) return false;
    SkipSpace();
    if (pos_ != s_.size()) {
      error = e4expression;
      return false;
    }
    return true;
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool Eat(char c) {
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // May return an empty view, which Primary turns into e4expression.
  std::string_view Ident() {
    SkipSpace();
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // lone: the field index when the whole sum is one bare field, else -1.
  bool Sum(std::vector<int>& parts, int& lone, int depth, int& error) {
    if (depth > kMaxDepth) {
      error = e4expression;
      return false;
    }
    size_t before = parts.size();
    int primLone = -1;
    if (!Primary(parts, primLone, depth, error)) return false;
    int terms = 1;
    while (Eat('+')) {
      int dummy;
      if (!Primary(parts, dummy, depth, error)) return false;
      ++terms;
    }
    // Lone survives only when a single term added exactly one field: "(A)" keeps A's index, while
    // "A+B" or "ASCEND(A)" give -1.
    lone = (terms == 1 && parts.size() == before + 1) ? primLone : -1;
    return true;
  }

  bool Primary(std::vector<int>& parts, int& lone, int depth, int& error) {
    lone = -1;
    if (Eat('(')) {
      if (!Sum(parts, lone, depth + 1, error)) return false;
      if (!Eat(')')) {
        error = e4expression;
        return false;
      }
      return true;
    }
    std::string_view id = Ident();
    if (id.empty()) {
      error = e4expression;
      return false;
    }
    // A name followed by '(' is a call, and ASCEND in any letter case is the only one accepted.
    if (Eat('(')) {
      if (Upper(id) != "ASCEND") {
        error = e4expression;
        return false;
      }
      int inner;
      if (!Sum(parts, inner, depth + 1, error)) return false;
      if (!Eat(')')) {
        error = e4expression;
        return false;
      }
      return true;  // ASCEND gives a character key: never a lone field
    }
    std::string name = Upper(id);
    // Field names compare without regard to letter case, and the first match in layout order wins.
    for (size_t i = 0; i < layout_.fields.size(); ++i) {
      if (Upper(layout_.fields[i].name) == name) {
        parts.push_back(static_cast<int>(i));
        lone = static_cast<int>(i);
        return true;
      }
    }
    error = e4fieldName;
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  const RecordLayout& layout_;
};

}  // namespace

// Example: a C field of length 10 plus an N field gives a key length of 10+16 = 26.
size_t KeyWidth(const Field& f) {
  if (IsNumericType(f.type)) return 16;
  if (f.type == 'T') return 14;
  if (f.IsMemo()) return 0;
  return f.len;
}

std::unique_ptr<KeyExpr> KeyExpr::Parse(std::string_view text, const RecordLayout& layout,
                                        int& error) {
  error = 0;
  std::vector<int> parts;
  int lone = -1;
  Parser p(text, layout);
  if (!p.ParseAll(parts, lone, error)) return nullptr;
  // Memos are checked only after a successful parse, so a memo field's name yields e4expression,
  // not e4fieldName.
  for (int i : parts) {
    if (layout.fields[static_cast<size_t>(i)].IsMemo()) {
      error = e4expression;  // memos have no key
      return nullptr;
    }
  }
  auto e = std::make_unique<KeyExpr>();
  e->text_ = std::string(text);
  e->parts_ = std::move(parts);
  e->type_ = lone >= 0 ? layout.fields[static_cast<size_t>(lone)].type : 'C';
  for (int i : e->parts_) e->length_ += KeyWidth(layout.fields[static_cast<size_t>(i)]);
  return e;
}

void KeyExpr::Render(const RecordLayout& layout, const char* rec, std::string& out) const {
  out.clear();
  for (int i : parts_) {
    const Field& f = layout.fields[static_cast<size_t>(i)];
    // Each part appends exactly KeyWidth bytes, so out.size() equals Length(): 16 hex digits,
    // FieldText's 14 characters for a datetime, or the raw stored bytes.
    if (IsNumericType(f.type)) {
      if (FieldIsNull(layout, rec, f)) out.append(16, '0');
      else AppendSortableNumber(FieldDouble(rec, f), out);
    } else if (f.type == 'T') {
      out += FieldText(rec, f);
    } else {
      out.append(rec + f.offset, f.len);
    }
  }
}

double KeyExpr::Value(const RecordLayout& layout, const char* rec) const {
  // A lone character field has type 'C' and so also gives 0.
  if (parts_.size() != 1 || type_ == 'C') return 0;
  const Field& f = layout.fields[static_cast<size_t>(parts_[0])];
  return FieldIsNull(layout, rec, f) ? 0 : FieldDouble(rec, f);
}

bool ParseTagFilter(std::string_view text, bool& notDeleted) {
  std::string compact;
  // Spaces are dropped everywhere and letters uppercased, so ".not. deleted()" and "not deleted()"
  // both match below; on refusal notDeleted is left unchanged.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      compact.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (compact.empty()) {
    notDeleted = false;
    return true;
  }
  if (compact == ".NOT.DELETED()" || compact == "!DELETED()" || compact == "NOTDELETED()") {
    notDeleted = true;
    return true;
  }
  return false;
}

}  // namespace folium::db
