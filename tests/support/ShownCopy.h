#pragma once
// Pictures and prints a test leaves for a person to look at land in the build
// folder beside the test binaries. A test that reads what it made reads its
// own copy in a folder of its own: several runs of one build may write the
// same name here at once. The person's copy is written whole under a name of
// its own and renamed into place, so it is never seen half written.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace levyra_test {

inline void ShowCopy(const std::filesystem::path& file, const std::string& name) {
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path part =
      folder / ("." + name + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".part");
  std::error_code ec;
  if (std::filesystem::copy_file(file, part, std::filesystem::copy_options::overwrite_existing, ec))
    std::filesystem::rename(part, folder / name, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    ADD_FAILURE() << "the copy for a person to look at was not made: " << (folder / name).string();
  }
}

}  // namespace levyra_test
