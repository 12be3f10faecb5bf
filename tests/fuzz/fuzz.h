#pragma once
// Fuzz targets: one entry point per parser of outside input.
//
// An entry takes any bytes and answers whether the parser accepted them. It
// catches what the program's own caller of that parser catches (the
// system's errors, shown to the user as a message), so whatever else
// happens is a finding: a crash or sanitizer report, an exception of another
// kind escaping, a hang.
//
// The same entries run in two places: the regression test of every build
// (each target's seeds and the inputs under tests/data/fuzz/<name>/) and
// the fuzz driver of scripts/fuzz.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exceptions.h"

namespace levyra_fuzz {

using TEntry = bool (*)(std::string_view input);

struct TTarget {
  std::string Name{};
  TEntry Entry = nullptr;
  // Seed files or folders (every file below them), relative to the source
  // tree; "file#lines" makes each line of the file a seed of its own (lines
  // starting with "#" left out).
  std::vector<std::string> Seeds{};
  // Seeds made by the target itself (files no fixture holds), and the form
  // a seed file takes as this target's input (a workbook's parts, say).
  std::vector<std::string> (*MakeSeeds)() = nullptr;
  std::string (*FromSeed)(const std::string& bytes) = nullptr;
  // Words the mutator splices in: the format's tags, keys and markers.
  std::vector<std::string> Words{};
  // Inputs grow no larger while fuzzing.
  size_t MaxSize = 64 * 1024;
};

// Registers a target while the program starts (one per target file).
struct TRegister {
  explicit TRegister(TTarget target);
};

// Every target, by name.
const std::vector<TTarget>& Targets();
const TTarget* FindTarget(std::string_view name);

// The source tree, and the folder of a target's regression inputs in it.
std::filesystem::path SourceDir();
std::filesystem::path RegressionDir(std::string_view target);
// The seeds of a target, and its regression inputs, in name order.
std::vector<std::string> SeedInputs(const TTarget& target);
std::vector<std::filesystem::path> RegressionFiles(const TTarget& target);

// A folder of this process for the files parsers read, removed at exit.
const std::filesystem::path& ScratchDir();
// The bytes written to that name in the scratch folder ("target/file": a
// folder per target keeps the targets of one process apart).
std::filesystem::path WriteScratch(const std::string& name, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);

// Answers every dialog a parser's caller shows (a message box with the
// parser's error, say) as soon as it opens. Needs the Qt application.
void AnswerDialogs();
// How many dialogs were answered so far.
int DialogsAnswered();

// Runs a parse; false when it raises one of the system's errors, which the
// program shows its user.
template <class F>
bool Accepts(F&& parse) {
  try {
    parse();
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

// What a parse that writes files may touch: nothing outside `target` that
// was not there before, neither in `tree` (the target's working folder,
// looked at whole) nor in any folder above `target` that can be listed.
// Made before the parse; Check after it raises std::logic_error naming
// what appeared, went or changed. Above the process's scratch folder other
// programs make files too: there only a name the input holds counts (a
// written file's name comes from the input's bytes).
class TOutsideWatch {
 public:
  TOutsideWatch(std::filesystem::path target, std::filesystem::path tree, std::string_view input);
  void Check() const;

 private:
  // Each thing by its path: whether it is a folder, and a file's size and time.
  struct TSeen {
    bool Folder = false;
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Time{};
    bool operator==(const TSeen&) const = default;
  };
  using TState = std::map<std::string, TSeen>;
  TState Look() const;

  std::filesystem::path FTarget, FTree;
  std::string FInput;
  TState FBefore;
};

// Splits an input into parts at a line that is exactly the separator, for
// targets that read several files at once.
std::vector<std::string_view> SplitParts(std::string_view input, std::string_view separator, size_t count);

}  // namespace levyra_fuzz
