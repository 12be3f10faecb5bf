#pragma once
// One index tag kept in memory: the keys of the records that pass its
// filter, ordered byte by byte, equal keys by record number.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "folium/db/key_expr.h"
#include "folium/db/record.h"

namespace folium::db {

struct TagDef {
  std::string name;
  std::string expression;
  std::string filter;
  int unique = 0;  // 0, r4unique (refuse), r4uniqueContinue (keep out of the tag), e4unique
  bool descending = false;

  bool operator==(const TagDef&) const = default;
};

class TagIndex {
 public:
  struct Entry {
    std::string key;
    uint32_t rec;
  };
  struct Probe {
    std::string_view key;
    uint32_t rec;
  };
  struct Less {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      int c = std::string_view(a.key).compare(std::string_view(b.key));
      return c < 0 || (c == 0 && a.rec < b.rec);
    }
  };
  using Set = std::set<Entry, Less>;

  // Null and `error` set when the expression or the filter is refused.
  static std::unique_ptr<TagIndex> Make(const TagDef& def, const RecordLayout& layout, int& error);

  const TagDef& Def() const { return def_; }
  const KeyExpr& Expr() const { return *expr_; }
  size_t KeyLength() const { return expr_->Length(); }
  bool Qualifies(const char* rec) const { return !notDeleted_ || rec[0] != '*'; }
  // The key as stored: descending tags keep every byte inverted.
  void Key(const RecordLayout& layout, const char* rec, std::string& out) const;
  // A key text as callers give it, turned into the stored form.
  std::string StoredForm(std::string_view key) const;

  Set entries;

 private:
  TagDef def_;
  std::unique_ptr<KeyExpr> expr_;
  bool notDeleted_ = false;
};

}  // namespace folium::db
