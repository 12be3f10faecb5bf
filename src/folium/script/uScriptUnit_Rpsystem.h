#pragma once
// The script unit "Rpsystem": text, file, folder, registry, service and
// command routines for report scripts, the printer, the name=value map
// "TStringMap" and the print-option record "TPrintOption".

#include <memory>

#include "folium/base/strfunc.h"
#include "folium/script/uScriptUnit.h"
#include "rtl/Classes.h"

namespace folium {

std::unique_ptr<TScriptUnit> CreateRpsystemScriptUnit();

namespace rpsystem {

// The native object behind a script's "TStringMap" (named so, as scripts
// know it): a map of its own (made by "create") or one the engine keeps (a
// task's use information).
class TStringMap : public rtl::TObject {
 public:
  explicit TStringMap(folium::TStringMap* kept) : FMap(kept) {}
  explicit TStringMap(std::unique_ptr<folium::TStringMap> own) : FOwn(std::move(own)), FMap(FOwn.get()) {}
  folium::TStringMap& Map() const { return *FMap; }

 private:
  std::unique_ptr<folium::TStringMap> FOwn;
  folium::TStringMap* FMap;
};

}  // namespace rpsystem
}  // namespace folium
