#pragma once
// The code groups that the report server offers for download. The code
// dictionary falls back to them for a table that its task folder lacks. The
// server client installs its manager; until then the process holds one that
// offers no group.

#include <memory>
#include <string>

namespace folium {

class TServerCodeMgr {
 public:
  virtual ~TServerCodeMgr();
  virtual bool HasCodeGroup(const std::string& name) = 0;
  // Writes the group's lines (a level-coded table text) into the file.
  virtual void SaveCodeGroup(const std::string& name, const std::string& fileName) = 0;
};

// Holds no group: HasCodeGroup is false, SaveCodeGroup writes nothing.
class TEmptyServerCodeMgr : public TServerCodeMgr {
 public:
  bool HasCodeGroup(const std::string& name) override;
  void SaveCodeGroup(const std::string& name, const std::string& fileName) override;
};

// The process-wide manager, made on the first call.
TServerCodeMgr& GetServerCodeMgr();
// Replaces the process-wide manager; null puts back one without groups.
void SetServerCodeMgr(std::unique_ptr<TServerCodeMgr> mgr);

}  // namespace folium
