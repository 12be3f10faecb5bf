/*
 * Checks the messages TVennexLib gives when the library or its exports are missing, and that the
 * real libvennex.so exposes its six entry points but not the compiled-in units. A missing
 * InitExporter fails at construction, while a missing import export fails only when ImportData is
 * called.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "rtl/exceptions.h"
#include "vennex/VennexBackend.h"

namespace vennex_test {
namespace {

// Returns the message thrown while constructing the loader, or an empty string when loading
// succeeds.
std::string LoadError(const std::string& folder) {
  try {
    TVennexLib lib(folder);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

TEST(VennexLoader, MissingLibraryOrExportsGiveTheSystemsMessages) {
  EXPECT_EQ(LoadError("/nonexistent/folder"), "无法找到动态链接库libvennex.so，程序将退出！");
  EXPECT_EQ(LoadError(std::string(VENNEX_FAKE_DIR) + "/noinit"), "非法的动态链接库libvennex.so，程序将退出！");

  // This library loads; the missing import export shows up only on the ImportData call below.
  TVennexLib noImport(std::string(VENNEX_FAKE_DIR) + "/noimport");
  try {
    noImport.ImportData("a/", "b.xml", "c.xml", [](const std::string&, const std::string&, int32_t) {}, "");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "在动态连接库Vennex.dll中无法找到指定的方法！");
  }
}

TEST(VennexLoader, TheLibraryExportsExactlyItsSixNames) {
  // RTLD_NOW resolves every symbol at load, so a broken library fails this assertion instead of a
  // later lookup.
  void* h = dlopen((std::string(VENNEX_LIB_DIR) + "/libvennex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  for (const char* name : {"InitExporter", "BuildXml", "DeleteXmlNullNode", "ImportData", "ImportData2", "ImportCodeXml"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  // The units stay inside: the host's compiled-in copy never binds to them.
  EXPECT_EQ(dlsym(h, "_ZN6vennex9TaxModuleEv"), nullptr);
  dlclose(h);
}

}  // namespace
}  // namespace vennex_test
