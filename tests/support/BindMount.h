#pragma once
// A folder that no rename moves, as a user who keeps the data root on a
// mount of its own has it: a bind mount of the folder onto itself, made in
// a mount namespace of the calling process's own (call it in a child: the
// rest of that process sees it, nothing else does, and it goes with the
// process). It needs root; where it cannot be made, a test says so and
// skips.

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace levyra_test {

// False when it could not be made (not root, or a sandbox refuses).
inline bool BindMountOntoItself(const std::filesystem::path& folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// The exit code of a child that could not make it.
inline constexpr int kNoBindMount = 77;

}  // namespace levyra_test
