// The facade's network object on the sample task: the data package of one
// report instance (head, zlib body, structure and data lines), the unit
// iterator, the connection parameters, the size limit and the upload to the
// loopback report server with its status codes.

#include "folium/facade/uReportComponents_net.h"

#include "folium/facade/uRpDataPackage.h"
#include "folium/facade/uRpServer.h"
#include "folium/model/uRpTask.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"

#include "peers/report_server.h"
#include "support/ErrorOf.h"
#include "support/Files.h"
#include "support/SharedTemp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace folium {
namespace {

namespace fs = std::filesystem;
using levyra_test::ErrorOf;

// A package split into its text head and its inflated body.
struct TPackage {
  std::string head, body;
};

// The plain head and the inflated body of a package.
TPackage ReadPackage(const std::string& bytes) {
  // The head runs up to and including the first "</head>\r\n". Without that marker the whole input
  // counts as head and the body is empty.
  const std::string end = "</head>\r\n";
  const size_t at = bytes.find(end);
  if (at == std::string::npos) return {bytes, {}};
  TPackage p{bytes.substr(0, at + end.size()), {}};
  const std::string zipped = bytes.substr(at + end.size());
  // The inflate buffer is 64 << 20 = 67108864 bytes. A body that inflates beyond that, or bytes
  // that are not a zlib stream, yield the marker text instead of a body.
  std::string out(64 << 20, '\0');
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(zipped.data()),
                 zipped.size()) != Z_OK)
    return {p.head, "<not a zlib stream>"};
  out.resize(size);
  p.body = out;
  return p;
}

// The lines of text from the one starting with `from` to the one starting with `to`.
std::vector<std::string> Between(const std::string& text, const std::string& from, const std::string& to) {
  // Collection starts at the first line that begins with `from` and stops after the next line that
  // begins with `to`. The size check keeps the opening line from ending the range when it also
  // begins with `to`. With no closing line, everything to the end is returned.
  std::vector<std::string> lines, all = rtl::SplitLines(text);
  bool in = false;
  for (const std::string& l : all) {
    if (!in && l.rfind(from, 0) == 0) in = true;
    if (in) lines.push_back(l);
    if (in && l.rfind(to, 0) == 0 && lines.size() > 1) break;
  }
  return lines;
}

// Each test works on a fresh copy of the sample task in a temporary folder. Prepare may edit that
// copy before it is opened with omAll, and the task's current period is kept in bbq_ for building
// report infos.
class FoliumNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), tmp_.path() / "task", fs::copy_options::recursive);
    Prepare(tmp_.path() / "task");
    task_ = std::make_unique<TFoliumTask>();
    ASSERT_TRUE(task_->OpenTask(platform::FromNativePath(tmp_.path() / "task"), TFoliumTask::omAll, true))
        << GetFoliumLastError();
    bbq_ = task_->GetCurBbq();
  }
  // The network object was built from *task_, so it is released before the task.
  void TearDown() override {
    net_.reset();
    task_.reset();
    GetFoliumLastError();
  }
  // Changes the task copy before it is opened.
  virtual void Prepare(const fs::path&) {}
  // A report instance in the current period, by default group 1, index 1.
  TFoliumInfo Info(const char* report, int32_t group = 1, int32_t multiIndex = 1) const {
    return {report, bbq_, group, multiIndex};
  }
  // Selects the instance's unit, writes one cell at row -1, then saves the report so that a
  // package built later reads the stored value.
  void Fill(const TFoliumInfo& info, const char* cell, const std::string& value) {
    ASSERT_TRUE(task_->SelectReportUser(info, true));
    ASSERT_TRUE(task_->SetCellValue(info, cell, -1, value));
    TFoliumInfos saved;
    ASSERT_TRUE(task_->SaveReport(info, saved, true));
  }
  // Built on first use, so a test can fill and save its reports before the network object exists.
  TFoliumNetwork& Net() {
    if (!net_) net_ = std::make_unique<TFoliumNetwork>(*task_);
    return *net_;
  }
  std::string File(const char* name) const { return platform::FromNativePath(tmp_.path() / name); }

  levyra_test::TempDir tmp_;
  std::unique_ptr<TFoliumTask> task_;
  std::unique_ptr<TFoliumNetwork> net_;
  std::string bbq_;
};

TEST_F(FoliumNetworkTest, APackageHoldsTheInstancesReportForEveryUnit) {
  // Two instances of the same report get different values, so the package for group 2, index 3 can
  // be shown to carry 1000 and not 7.
  Fill(Info("ZZSXGM", 2, 3), "C5", "1000");
  Fill(Info("ZZSXGM"), "C5", "7");
  Fill(Info("SWDJB", 2, 3), "B1", "甲,乙\n丙");
  ASSERT_TRUE(Net().MakeDataPackage(Info("ZZSXGM", 2, 3), File("p.pkg"), true));
  const TPackage p = ReadPackage(levyra_test::ReadBytes(tmp_.path() / "p.pkg"));
  EXPECT_EQ(p.head,
            std::string("<head>\r\nID={8289FDC7-3AA6-4EF6-85FE-5B94A234BA0A}\r\nversion=3.0\r\nformat=zip\r\n") +
                "guid=" + task_->Task().getGuid() + "\r\nmajorVersion=1\r\nuserid=" +
                task_->Task().GetITask()->getRegId() + "\r\nusername=" + task_->Task().GetITask()->getRegName() +
                "\r\ncaption=" + task_->Task().GetITask()->getCaption() + "\r\nbbq=" + bbq_ + "\r\n</head>\r\n");

  const auto structure = Between(p.body, "<structure>", "</structure>");
  // Six lines run from <structure> to </structure>: the report line, its hash line and a
  // descriptor line that holds C5 as numeric.
  ASSERT_EQ(structure.size(), 6u) << p.body;
  EXPECT_EQ(structure[1], "<report name=ZZSXGM type=basic>");
  EXPECT_EQ(structure[2].rfind("hash=", 0), 0u);
  EXPECT_NE(structure[3].find("C5/N/"), std::string::npos) << structure[3];

  // Only the instance's record is written; the other units keep their user line.
  const auto data = Between(p.body, "<data>", "</data>");
  int users = 0, reports = 0;
  // Each report header found is followed by its one record line and then its closing tag.
  for (size_t i = 0; i < data.size(); ++i) {
    users += data[i].rfind("<user ", 0) == 0;
    if (data[i].rfind("<report ", 0) != 0) continue;
    ++reports;
    EXPECT_EQ(data[i], "<report name=ZZSXGM type=basic shtag=0 batch=2 index=3>");
    EXPECT_NE(data[i + 1].find(",1000,"), std::string::npos) << data[i + 1];
    EXPECT_EQ(data[i + 2], "</report>");
  }
  EXPECT_EQ(reports, 1);
  EXPECT_GE(users, 2);
  // The instance's unit is named from its group and index, as in TAXUSER@@2__3.
  EXPECT_NE(p.body.find("<user id=TAXUSER@@2__3 name=TAXUSER@@2__3 bbq=" + bbq_ + " type="), std::string::npos);

  // The text cell's value, quoted for its comma and escaped for its line break.
  ASSERT_TRUE(Net().MakeDataPackage(Info("SWDJB", 2, 3), File("s.pkg"), true));
  const std::string swdjb = ReadPackage(levyra_test::ReadBytes(tmp_.path() / "s.pkg")).body;
  // The comma forces the value into quotes and the line break is written as the two characters \n.
  EXPECT_NE(swdjb.find("\"甲,乙\\n丙\","), std::string::npos) << swdjb;
}

TEST_F(FoliumNetworkTest, APlanarReportWritesEveryRowWithItsMarks) {
  const TFoliumInfo info = Info("QJFYMXB", 2);
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 0, "100.5"));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(info, saved, true));
  ASSERT_TRUE(Net().MakeDataPackage(info, File("q.pkg"), true));
  const std::string body = ReadPackage(levyra_test::ReadBytes(tmp_.path() / "q.pkg")).body;
  // Starts at the planar report's header in the data section, not at its line in the structure
  // section.
  const auto lines = Between(body, "<report name=QJFYMXB type=planar batch=", "</report>");
  ASSERT_GE(lines.size(), 4u) << body;
  EXPECT_EQ(lines[0], "<report name=QJFYMXB type=planar batch=2 index=1>");
  // Each row: its fields, then SHTAG, ISHJ and OPTION.
  std::vector<std::string> marks;
  // The first and last lines are the report's tags. Only text before each comma is kept, so the
  // trailing OPTION field drops out and the last kept field is ISHJ. For "0101,100.5,0,0,x",
  // fields ends with the 0 before x.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> fields;
    size_t from = 0, comma;
    while ((comma = lines[i].find(',', from)) != std::string::npos) {
      fields.push_back(lines[i].substr(from, comma - from));
      from = comma + 1;
    }
    ASSERT_GE(fields.size(), 2u) << lines[i];
    marks.push_back(fields[fields.size() - 1]);  // ISHJ
  }
  // Both filled rows carry ISHJ 0; a row marked 1 is a total row, and at most one may appear.
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "0"), 2) << body;
  EXPECT_LE(std::count(marks.begin(), marks.end(), "1"), 1) << "the total row, when the report has one";
  std::string rows;
  for (const std::string& l : lines) rows += l + "\n";
  EXPECT_NE(rows.find("0101,"), std::string::npos) << rows;
  EXPECT_NE(rows.find("0204,"), std::string::npos) << rows;
}

// The registration form with a memo cell (B9).
class FoliumMemoPackageTest : public FoliumNetworkTest {
 protected:
  // Changes the cell element at r=8 c=1, which the class comment names B9, from type C with length
  // 200 to type M with length 10, before the task is opened.
  void Prepare(const fs::path& task) override {
    const fs::path rpt = task / "_Reports" / "SWDJB.rpt";
    std::string text = levyra_test::ReadBytes(rpt);
    const std::string cell = "<cl r=8 c=1 stl=2 t=C l=200>";
    ASSERT_NE(text.find(cell), std::string::npos);
    text.replace(text.find(cell), cell.size(), "<cl r=8 c=1 stl=2 t=M l=10>");
    levyra_test::WriteBytes(rpt, text);
  }
  std::string Package(const TFoliumInfo& info) {
    EXPECT_TRUE(Net().MakeDataPackage(info, File("m.pkg"), true));
    return ReadPackage(levyra_test::ReadBytes(tmp_.path() / "m.pkg")).body;
  }
};

TEST_F(FoliumMemoPackageTest, MemoValuesFollowTheirRecordWithTheirLength) {
  const std::string memo = "第一行\r\n第二行,\"引号\"";
  Fill(Info("SWDJB", 2), "B9", memo);
  Fill(Info("SWDJB", 3), "B1", "x");
  // A text cut inside its last character loses the lone lead byte.
  Fill(Info("SWDJB", 2), "B4", std::string(79, 'x') + "中");

  const std::string body = Package(Info("SWDJB", 2));
  const auto lines = Between(body, "<report name=SWDJB type=basic shtag=", "</report>");
  // Seven lines: the header, the record, the opening <cell> element, the memo split by its \r\n
  // into two lines, </cell> and </report>.
  ASSERT_EQ(lines.size(), 7u) << body;
  // B4's value is cut within its last, multi-byte character; the record keeps only the 79 x
  // characters before the comma.
  EXPECT_NE(lines[1].find("," + std::string(79, 'x') + ","), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("第一行"), std::string::npos) << "the memo's field is empty in the record line";
  // length is the byte count of the std::string holding the memo.
  EXPECT_EQ(lines[2], "<cell name=B9 length=" + std::to_string(memo.size()) + ">");
  EXPECT_EQ(lines[3] + "\r\n" + lines[4], memo) << "the value as it is";
  EXPECT_EQ(lines[5], "</cell>");

  // Group 3 never filled B9, so its package carries no memo element.
  EXPECT_EQ(Package(Info("SWDJB", 3)).find("<cell "), std::string::npos) << "an empty memo has no cell element";
}

TEST_F(FoliumNetworkTest, TheUnitIteratorWalksTheCurrentPeriod) {
  Fill(Info("ZZSXGM", 2), "C5", "1");
  TFoliumUserIterator units(&task_->Task());
  std::vector<std::string> ids;
  while (units.HasNext()) ids.push_back(static_cast<TBbh*>(units.Next())->id);
  EXPECT_EQ(ids.size(), static_cast<size_t>(task_->GetUserCount()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "TAXUSER@@2"), ids.end());
  // After the last unit, Next returns null rather than starting over.
  EXPECT_EQ(units.Next(), nullptr);

  // A period with no data leaves the iterator empty from the start, with position -1.
  task_->Task().setCurrentBbq("20991231");
  TFoliumUserIterator none(&task_->Task());
  EXPECT_FALSE(none.HasNext());
  EXPECT_EQ(none.Next(), nullptr);
  EXPECT_EQ(none.Position(), -1);
}

TEST_F(FoliumNetworkTest, ConnectReadsItsParameters) {
  levyra_peers::TReportServer server;
  struct {
    const char* limit;
    int32_t expect;
  } limits[] = {{"", 10}, {";maxdatapackeg=0.5", 10}, {";maxdatapackeg=2.6", 3}, {";maxdatapackeg=x", 10},
                {";maxdatapackeg=1", 10}};
  for (const auto& c : limits) {
    SCOPED_TRACE(c.limit);
    TFoliumNetwork net(*task_);
    net.Connect(std::string("serverurl=") + server.BaseUrl() + c.limit, true);
    EXPECT_EQ(net.MaxPackageMB, c.expect);
  }
  Net().Connect("serverurl=" + server.BaseUrl() +
                    ";dataSetName=ds1;sourceurl=src;auth_user=au;pwd=ap;reginfo=\"userid=U9;btype=2\"",
                true);
  EXPECT_EQ(Net().Server().Url(), server.BaseUrl());
  EXPECT_EQ(Net().Server().DataSetName(), "ds1");
  EXPECT_EQ(Net().Server().SourceUrl(), "src");
  EXPECT_EQ(Net().Server().UnitId(), "U9");
  EXPECT_EQ(Net().Server().UnitType(), "2");
  // Without a session id in the parameters, Connect sends no request to the server.
  EXPECT_TRUE(server.Requests().empty()) << "no session named, no login";

  // A named session that the server does not know makes Connect raise an error whose text starts
  // with the login message.
  EXPECT_EQ(ErrorOf([&] { Net().Connect("serverurl=" + server.BaseUrl() + ";sessionId=JSESSIONID;sessionValue=nobody", true); }).rfind("无法获得用户登陆信息", 0), 0u);
}

TEST_F(FoliumNetworkTest, ThePackageLimitIsInclusive) {
  const auto sized = [&](const char* name, uintmax_t size) {
    levyra_test::WriteBytes(tmp_.path() / name, "");
    fs::resize_file(tmp_.path() / name, size);
    return File(name);
  };
  // The limit is compared in bytes: 10 << 20 = 10485760 bytes passes, and one byte more does not.
  // A file that does not exist never passes.
  EXPECT_TRUE(Net().PackageFitsLimit(sized("exact", 10u << 20)));
  EXPECT_FALSE(Net().PackageFitsLimit(sized("over", (10u << 20) + 1)));
  EXPECT_FALSE(Net().PackageFitsLimit(File("missing")));
}

TEST_F(FoliumNetworkTest, UploadSendsThePackageAndSaysWhatFailed) {
  levyra_peers::TReportServer server;
  server.AddUser({"T1", "u01", "secret", "tp", "张三", "会计", "财务部"});
  // The session cookie from a real login is passed to Connect, so the upload runs as that user.
  TRpServer login;
  login.SetUrl(server.BaseUrl());
  login.LoginTask("T1", "u01", "secret", "");
  const std::string session = login.Session().GetCookie("JSESSIONID");
  ASSERT_FALSE(session.empty());

  Fill(Info("ZZSXGM"), "C5", "5");
  Net().Connect("serverurl=" + server.BaseUrl() + ";dataSetName=ds;sessionId=JSESSIONID;sessionValue=" + session,
                true);
  // Another user's links and files wait in the shared temporary folder at
  // the names the package file once took there ("1.tmp", ...).
  std::vector<std::string> planted;
  // Files 1.tmp to 40.tmp belong to another user; every upload below must leave them unchanged and
  // must leave none of its own files behind.
  for (int n = 1; n <= 40; ++n) planted.push_back(std::to_string(n) + ".tmp");
  levyra_test::SharedTempFolder shared(planted);
  const auto untouched = [&] {
    EXPECT_EQ(shared.Changes(), "");
    EXPECT_EQ(shared.OwnTempLeft(), "") << "the package file is removed";
  };
  ASSERT_TRUE(Net().UploadData(Info("ZZSXGM"), true));
  EXPECT_EQ(GetFoliumLastError(), 0);
  const auto upload = server.Last("uploaddata.jsp");
  std::string package;
  for (const auto& part : upload.Files)
    if (part.Name == "pkg") package = part.Content;
  EXPECT_EQ(package.rfind("<head>\r\nID={8289FDC7", 0), 0u);
  EXPECT_EQ(upload.Params.find("taskid")->second, task_->Task().getGuid());
  EXPECT_EQ(upload.Params.find("datasetname")->second, "ds");
  untouched();

  // With a limit of 0 MB the package is refused before sending, with kFoliumPackageTooLarge; the
  // limit is then set back to 10.
  Net().MaxPackageMB = 0;
  EXPECT_FALSE(Net().UploadData(Info("ZZSXGM"), true));
  EXPECT_EQ(GetFoliumLastError(), kFoliumPackageTooLarge);
  Net().MaxPackageMB = 10;
  untouched();

  // A server answer that is not OK becomes an exception with the rejection message, and the last
  // error is kFoliumUploadFailed.
  server.SetFault("uploaddata.jsp", levyra_peers::TReportFault::NotOk);
  EXPECT_EQ(ErrorOf([&] { Net().UploadData(Info("ZZSXGM"), true); }), "服务器拒绝了请求");
  EXPECT_EQ(GetFoliumLastError(), kFoliumUploadFailed);
  untouched();

  task_->Task().setCurrentBbq("20991231");
  // In a period with no data nothing is packed, so the upload stops with kFoliumNothingPacked.
  EXPECT_FALSE(Net().UploadData(Info("ZZSXGM"), true));
  EXPECT_EQ(GetFoliumLastError(), kFoliumNothingPacked);
  untouched();
}

}  // namespace
}  // namespace folium
