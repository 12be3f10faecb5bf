#pragma once
// Which cells may be edited: the static rules of "ReadOnlyCtrl.ini" (six
// sections: writable and read-only cells online, offline and always; a line
// per report id listing its cells) and the dynamic rules of
// "DynamicReadOnlyCtrl.ini" (cells read only while a control cell holds a
// value), both in "CONFIG\XML_CONTROL\" of the work folder.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tax {

class IReportInstance;

class TEditControler {
 public:
  void Load(const std::string& dataPath);
  bool Loaded() const { return FLoaded; }
  const std::string& LoadedPath() const { return FLoadedPath; }
  // The online (or offline) pair first, then the pair that always applies;
  // in a pair a line for the report in the writable section hides the
  // read-only section. Unlisted cells keep the answer they came with.
  void Apply(bool online, std::string_view reportId, std::string_view cell, bool& editable) const;

 private:
  using TSection = std::vector<std::pair<std::string, std::vector<std::string>>>;
  enum { WriteNet, WriteClient, WriteShare, ReadNet, ReadClient, ReadShare, SectionCount };
  const std::vector<std::string>* FindLine(int section, std::string_view reportId) const;
  void ApplyPair(int writable, int readOnly, std::string_view reportId, std::string_view cell, bool& editable) const;

  bool FLoaded = false;
  std::string FLoadedPath;
  TSection FSections[SectionCount];
};

// The process-wide static rules for the current work folder (read again
// when the work folder changed) applied to the cell.
void ApplyReadOnlyCtrl(bool online, std::string_view reportId, std::string_view cell, bool& editable);

// The dynamic rules of the work folder, online only: the cell (a name of the
// report, or link cell ":" cell) becomes read only while one of the report's
// control cells holds a value whose line lists it. Read at every question.
void ApplyDynamicReadOnlyCtrlIn(const std::string& dataPath, bool online, IReportInstance& instance,
                                std::string_view reportId, std::string_view name, bool& editable);
void ApplyDynamicReadOnlyCtrl(bool online, IReportInstance& instance, std::string_view reportId,
                              std::string_view name, bool& editable);

}  // namespace tax
