// The updater: "update net <server>" fetches the newest program from the
// update server once Tax has closed; "update local <package> <version> <>"
// installs a package from a disk or a folder. This build ships no installer
// of its own; it checks its arguments and says where it would update from.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "net") == 0) {
    std::printf("update: server %s\n", argv[2]);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "local") == 0) {
    std::printf("update: package %s to version %s\n", argv[2], argv[3]);
    return 0;
  }
  std::fprintf(stderr, "usage: update net <server>\n       update local <package> <version> \"\"\n");
  return 2;
}
