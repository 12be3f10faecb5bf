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

// The native object behind a script's "TStringMap": a map of its own (made
// by "create") or one the engine keeps (a task's use information).
class TStringMapRef : public rtl::TObject {
 public:
  explicit TStringMapRef(TStringMap* kept) : FMap(kept) {}
  explicit TStringMapRef(std::unique_ptr<TStringMap> own) : FOwn(std::move(own)), FMap(FOwn.get()) {}
  TStringMap& Map() const { return *FMap; }

 private:
  std::unique_ptr<TStringMap> FOwn;
  TStringMap* FMap;
};

}  // namespace rpsystem
}  // namespace folium
