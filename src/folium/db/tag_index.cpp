#include "folium/db/tag_index.h"

#include "folium/db/xbase_codes.h"

namespace folium::db {

std::unique_ptr<TagIndex> TagIndex::Make(const TagDef& def, const RecordLayout& layout,
                                         int& error) {
  error = 0;
  if (def.name.empty() || def.name.size() > 10) {
    error = e4tagInfo;
    return nullptr;
  }
  auto tag = std::make_unique<TagIndex>();
  if (!ParseTagFilter(def.filter, tag->notDeleted_)) {
    error = e4tagInfo;
    return nullptr;
  }
  tag->expr_ = KeyExpr::Parse(def.expression, layout, error);
  if (!tag->expr_) return nullptr;
  if (tag->expr_->Length() == 0 || tag->expr_->Length() > 240) {
    error = e4tagInfo;
    return nullptr;
  }
  tag->def_ = def;
  return tag;
}

void TagIndex::Key(const RecordLayout& layout, const char* rec, std::string& out) const {
  expr_->Render(layout, rec, out);
  if (def_.descending)
    for (char& c : out) c = static_cast<char>(~c);
}

std::string TagIndex::StoredForm(std::string_view key) const {
  std::string k(key.substr(0, std::min(key.size(), KeyLength())));
  if (def_.descending)
    for (char& c : k) c = static_cast<char>(~c);
  return k;
}

}  // namespace folium::db
