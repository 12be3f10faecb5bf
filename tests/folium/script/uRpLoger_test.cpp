// The engine logs: time-stamped lines, plain writes, and the engine log's
// fallback names when "log.txt" is held, bounded, ending in the data folder.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "folium/script/uRpLoger.h"
#include "support/TempDir.h"

using namespace folium;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The name of the file a logger writes to, found by what it wrote.
std::string Holder(const IntfPtr<IRpLoger>& log, const std::vector<fs::path>& folders) {
  static int n = 0;
  std::string mark = "mark" + std::to_string(++n);
  log->WriteLine(mark);
  for (const fs::path& d : folders)
    for (auto& e : fs::directory_iterator(d))
      if (ReadAll(e.path()).find(mark) != std::string::npos) return d.filename().string() + "/" + e.path().filename().string();
  return "?";
}

TEST(RpLogerTest, LinesAndWrites) {
  levyra_test::TempDir dir;
  fs::path file = dir.path() / "x.txt";
  {
    std::ofstream(file, std::ios::binary) << "old\r\n";
    IntfPtr<IRpLoger> log(new TRpLoger(file));
    log->Write("");
    EXPECT_EQ(ReadAll(file), "old\r\n");  // appends, empty text writes nothing
    log->WriteLine("");
    log->Log(std::string("生成事件") + "onCalcReport" + "出错：" + "编译错误!");
  }
  std::string text = ReadAll(file);
  ASSERT_EQ(text.substr(0, 7), "old\r\n\r\n");
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:)");
  std::string rest = text.substr(7);
  EXPECT_TRUE(std::regex_search(rest, line, std::regex_constants::match_continuous)) << rest;
  EXPECT_EQ(rest.substr(20), std::string("生成事件onCalcReport出错：编译错误!") + "\r\n");
}

TEST(RpLogerTest, HeldNamesFallBackInOrderThenToTheDataFolder) {
  levyra_test::TempDir dir;
  fs::path prog = dir.path() / "prog", data = dir.path() / "data";
  fs::create_directories(prog);
  std::vector<IntfPtr<IRpLoger>> held;
  std::vector<std::string> want = {"prog/log.txt", "prog/log0.txt", "prog/log1.txt"};
  for (int i = 2; i < kLogFallbackNames; ++i) want.push_back("prog/log" + std::to_string(i) + ".txt");
  want.push_back("data/log.txt");  // every name of the program folder held
  want.push_back("data/log0.txt");
  for (const std::string& w : want) {
    SCOPED_TRACE(w);
    IntfPtr<IRpLoger> log = OpenRpLoger(prog, data);
    ASSERT_TRUE(log);
    EXPECT_EQ(Holder(log, {prog, data}), w);
    held.push_back(log);
  }
  // a released name is taken again
  held[1] = nullptr;
  EXPECT_EQ(Holder(OpenRpLoger(prog, data), {prog, data}), "prog/log0.txt");
}

TEST(RpLogerTest, UnwritableProgramFolderLogsIntoTheDataFolder) {
  // A file standing where the folder must be refuses every write, root's too.
  levyra_test::TempDir dir;
  fs::path prog = dir.path() / "prog", data = dir.path() / "data" / "sub";
  std::ofstream(prog, std::ios::binary) << "not a folder";
  IntfPtr<IRpLoger> log = OpenRpLoger(prog, data);
  ASSERT_TRUE(log);
  EXPECT_EQ(Holder(log, {data}), "sub/log.txt");
  EXPECT_EQ(ReadAll(prog), "not a folder");
  // neither folder writable: no log, and no endless search
  log = nullptr;
  fs::path blocked = dir.path() / "blocked";
  std::ofstream(blocked, std::ios::binary) << "not a folder";
  EXPECT_FALSE(OpenRpLoger(prog, blocked / "sub"));
}

}  // namespace
